// Map assembly and the engine front: which layers are made and in what order,
// their names and defaults, the kind lists and iterators, the coordinate
// functions, the background, registration, and what destroy leaves behind.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../engine_test_support.hpp"
#include "Quarrow/Quarrow.hpp"
#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/layer/imagelayer.hpp"
#include "Quarrow/quarrow_core/layer/objectlayer.hpp"
#include "Quarrow/quarrow_core/layer/tilelayer.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "Quarrow/quarrow_core/run/anim.hpp"
#include "Quarrow/quarrow_core/run/update.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/testing/Harness.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Value;
using quarrow::Map;
using quarrow::Ref;

// A map of W x H cells of 32 pixels with one 4-frame tileset, written as JSON.
struct MapFile {
  // The default map is 640 x 480 pixels, larger than the 480 x 320 view. The single tileset has
  // four tiles, so gids 1 to 4 are valid.
  int width = 20, height = 15;
  std::vector<std::string> layers;  // JSON objects of the "layers" list
  std::string extra;                // more top-level members, each followed by a comma
};

// Fills every cell with the same gid: a 2 x 1 layer of gid 3 gets the data "3,3". `more` is pasted
// in after the data, so it must begin with a comma and be valid JSON members; nothing is escaped.
std::string tileLayer(const std::string& name, int width, int height, int gid, const std::string& more = "") {
  std::string data;
  for (int i = 0; i < width * height; ++i) data += (i ? "," : "") + std::to_string(gid);
  return "{\"type\":\"tilelayer\",\"name\":\"" + name + "\",\"width\":" + std::to_string(width) +
         ",\"height\":" + std::to_string(height) + ",\"visible\":true,\"opacity\":1,\"x\":0,\"y\":0,\"data\":[" + data +
         "]" + more + "}";
}

// Gives an object layer with one 32 x 32 rectangle named "r" at the origin. As in tileLayer,
// `more` must start with a comma.
std::string objectLayer(const std::string& name, const std::string& more = "") {
  return "{\"type\":\"objectgroup\",\"name\":\"" + name +
         "\",\"visible\":true,\"opacity\":1,\"x\":0,\"y\":0,\"objects\":[{\"name\":\"r\",\"type\":\"\",\"x\":0,\"y\":0,"
         "\"width\":32,\"height\":32,\"rotation\":0,\"visible\":true}]" +
         more + "}";
}

// Googletest makes a new fixture object for each test, so every test starts with its own scratch
// directory, harness and running physics, and with the engine's state reset.
class BuildMap : public ::testing::Test {
 protected:
  void SetUp() override {
    enginetest::resetEngineState();
    dir_ = enginetest::scratchDirectory("quarrow_build");
    platform::testing::HarnessOptions options;
    options.resources = dir_;
    harness_ = std::make_unique<platform::testing::Harness>(options);
    harness_->physics().start();
    // The picture is 128 x 32, the size that write() declares for the tileset, which makes four
    // tiles of 32 pixels in one row.
    enginetest::writePicture(dir_ / "maps" / "tiles.bmp", 128, 32);
    enginetest::writePicture(dir_ / "maps" / "bg.bmp", 100, 50);
    enginetest::writePicture(dir_ / "bg.bmp", 100, 50);
  }
  void TearDown() override {
    // The harness goes before its resource directory is deleted, and before the settings and the
    // screen are reset.
    harness_.reset();
    quarrow::settings::reset();
    quarrow::screen::reset();
    fs::remove_all(dir_);
  }

  // Writes maps/NAME and gives its path relative to the resource directory.
  std::string write(const std::string& name, const MapFile& map) {
    std::string layers;
    for (std::size_t i = 0; i < map.layers.size(); ++i) layers += (i ? "," : "") + map.layers[i];
    std::string text = "{" + map.extra + "\"width\":" + std::to_string(map.width) +
                       ",\"height\":" + std::to_string(map.height) +
                       ",\"tilewidth\":32,\"tileheight\":32,\"orientation\":\"orthogonal\",\"version\":1,"
                       "\"tilesets\":[{\"firstgid\":1,\"name\":\"t\",\"image\":\"tiles.bmp\",\"imagewidth\":128,"
                       "\"imageheight\":32,\"tilewidth\":32,\"tileheight\":32,\"margin\":0,\"spacing\":0}],"
                       "\"layers\":[" +
                       layers + "]}";
    // An EXPECT, so a failed write is recorded but the path is still returned and the caller goes
    // on. Writing the same name again replaces the map, which the budget test relies on.
    EXPECT_TRUE(platform::files::writeTextAtomic(dir_ / "maps" / name, text));
    return "maps/" + name;
  }

  std::vector<std::string> names(const Map& map) {
    std::vector<std::string> out;
    // Layers are numbered from 1 at the top, so the names come out in the reverse of the file's
    // order.
    for (int i = 1; i <= map.numLayers(); ++i) out.emplace_back(map.layer(i)->field("_name").asText());
    return out;
  }

  fs::path dir_;
  std::unique_ptr<platform::testing::Harness> harness_;
};

TEST_F(BuildMap, InactiveLayersAreNeitherMadeNorCountedAndTheListCountsFromTheTop) {
  MapFile file;
  file.layers = {tileLayer("A", 20, 15, 1), tileLayer("B", 20, 15, 2, ",\"properties\":{\"!inactive!\":\"true\"}"),
                 tileLayer("C", 20, 15, 3)};
  Ref<Map> map = quarrow::buildMap(write("abc.json", file));
  // Three layers are in the file, but B carries `!inactive!`, so C becomes number 1 and A number
  // 2.
  ASSERT_EQ(map->numLayers(), 2);
  EXPECT_EQ(map->data().get("numLayers"), Value(2));
  EXPECT_EQ(names(*map), (std::vector<std::string>{"C", "A"}));
  auto* a = static_cast<quarrow::TileLayer*>(map->layer("A"));
  auto* c = static_cast<quarrow::TileLayer*>(map->layer("C"));
  ASSERT_TRUE(a && c);
  EXPECT_EQ(map->layer("B"), nullptr);
  // C lies above A in the map group, and each layer reads its own file position.
  EXPECT_EQ(map->child(0), a);
  EXPECT_EQ(map->child(1), c);
  ASSERT_NE(a->drawnTile(1, 1), nullptr);
  EXPECT_EQ(a->drawnTile(1, 1)->getField(Value("layerIndex")), Value(1));
  // C is layer 1 of the map but its tiles carry layerIndex 3, its place in the file counted from
  // 1. The skipped B still takes up place 2 there.
  EXPECT_EQ(c->drawnTile(1, 1)->getField(Value("layerIndex")), Value(3));
  EXPECT_EQ(c->drawnTile(1, 1)->getField(Value("gid")), Value(3));
}

// The tile layers of one map share a drawing budget: once it is spent, further
// tiles are not drawn and one warning says so. A tile counts with the tables its
// dotted names make on it; erasing gives its share back.
TEST_F(BuildMap, TileLayersShareADrawingBudget) {
  // The properties object is left open on purpose: a case closes it with "}" or adds more
  // properties first.
  const std::string unculled = ",\"properties\":{\"tileCullingEnabled\":\"false\"";
  struct Case {
    const char* name;
    std::vector<std::string> layers;
    double budget;
    std::vector<std::size_t> drawn;  // per tile layer, top first
    bool warned;
  };
  // A 20 x 15 layer has 300 cells. With a budget of 400 the upper layer b draws all 300 and the
  // lower a gets the 100 left. With three units to a tile, a budget of 300 pays for 100 tiles.
  const Case cases[] = {
      {"within the budget", {tileLayer("a", 20, 15, 1, unculled + "}")}, 300, {300}, false},
      {"one layer over it", {tileLayer("a", 20, 15, 1, unculled + "}")}, 250, {250}, true},
      {"two layers share it",
       {tileLayer("a", 20, 15, 1, unculled + "}"), tileLayer("b", 20, 15, 1, unculled + "}")},
       400,
       {300, 100},
       true},
      // Two tables (a, a.b) on every tile: three units each.
      {"dotted names count their tables",
       {tileLayer("a", 20, 15, 1, unculled + ",\"tiles:a.b.c\":\"1\"}")},
       300,
       {100},
       true},
      {"names stored as written count nothing",
       {tileLayer("a", 20, 15, 1, unculled + ",\"!nodot!tiles:a.b.c\":\"1\"}")},
       300,
       {300},
       false},
  };
  // Counts the matching lines in the whole console, so each case compares the count before its
  // build with the one after it; a second warning for the same map would fail as well.
  auto warnings = [&] {
    std::size_t n = 0;
    for (const std::string& line : harness_->consoleLines())
      n += line.find("drawn tiles (each counted with the tables") != std::string::npos;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The budget must be in place before the build, because building is what draws the unculled
    // layers.
    quarrow::settings::set("maxDrawnTiles", c.budget);
    const std::size_t before = warnings();
    MapFile file;
    file.layers = c.layers;
    Ref<Map> map = quarrow::buildMap(write("budget.json", file));
    std::vector<std::size_t> drawn;
    for (const quarrow::TileLayer& layer : map->layersOf<quarrow::TileLayer>()) drawn.push_back(layer.drawnCount());
    EXPECT_EQ(drawn, c.drawn);
    EXPECT_EQ(warnings() - before, c.warned ? 1u : 0u);
    map->destroy();
  }
  // What an erase gives back can be drawn again. Cells are drawn column by column:
  // the first 200 are columns 1 to 13 and five cells of column 14.
  quarrow::settings::set("maxDrawnTiles", 200);
  MapFile file;
  file.layers = {tileLayer("a", 20, 15, 1, unculled + "}")};
  Ref<Map> map = quarrow::buildMap(write("budget.json", file));
  auto* layer = static_cast<quarrow::TileLayer*>(map->layer(1));
  ASSERT_EQ(layer->drawnCount(), 200u);
  layer->erase(1, 5, 1, 15);  // 75 tiles
  // The erase leaves 125 tiles drawn, so 75 fit again. Columns 15 to 20 would need 90; drawn
  // column by column, the 75 fill columns 15 to 19, which makes (19, 15) the last one drawn and
  // leaves (20, 1) empty.
  layer->draw(15, 20, 1, 15);
  EXPECT_EQ(layer->drawnCount(), 200u);
  EXPECT_EQ(layer->drawnTile(1, 1), nullptr);
  EXPECT_NE(layer->drawnTile(19, 15), nullptr);
  EXPECT_EQ(layer->drawnTile(20, 1), nullptr);
  map->destroy();
}

TEST_F(BuildMap, NamesDefaultsAndDuplicates) {
  MapFile file;
  file.layers = {
      tileLayer("", 20, 15, 1), objectLayer("twin"),
      tileLayer("twin", 20, 15, 1, ",\"properties\":{\"tileCullingEnabled\":\"false\",\"parallax\":\"0.5\"}"),
      "{\"type\":\"imagelayer\",\"image\":\"bg.bmp\",\"x\":10,\"y\":20,\"visible\":false,\"opacity\":1}"};
  Ref<Map> map = quarrow::buildMap(write("names.json", file));
  // The first and the last record have no name. The first has no layer made before it and becomes
  // "layer0"; the image layer has three before it and becomes "layer3".
  ASSERT_EQ(map->numLayers(), 4);
  // "layer" + the number of active layers made before, counting named ones.
  EXPECT_EQ(names(*map), (std::vector<std::string>{"layer3", "twin", "twin", "layer0"}));
  EXPECT_EQ(map->layer("twin"), map->layer(2));  // the later (upper) one
  EXPECT_EQ(map->layer(2)->field("_type"), Value("tile"));
  EXPECT_EQ(map->layer(3)->field("_type"), Value("object"));

  // Layer 4 is the unnamed bottom one, which sets no properties and so shows the defaults; layer 2
  // is the upper "twin", which sets its own.
  quarrow::Layer* plain = map->layer(4);
  quarrow::Layer* culled = map->layer(2);
  EXPECT_EQ(plain->field("tileCullingEnabled"), Value(true));
  EXPECT_EQ(culled->field("tileCullingEnabled"), Value(false));
  EXPECT_EQ(plain->field("cameraTrackingEnabled"), Value(true));
  EXPECT_EQ(plain->field("xParallax"), Value(1));
  // The single property `parallax` sets both axes.
  EXPECT_EQ(culled->field("xParallax"), Value(0.5));
  EXPECT_EQ(culled->field("yParallax"), Value(0.5));
  // The field is absent on an object layer, not false: culling of tiles has no meaning there.
  EXPECT_TRUE(map->layer(3)->field("tileCullingEnabled").isAbsent());

  // The image layer is hidden as its record says, and placed by its top-left corner.
  auto* image = static_cast<quarrow::ImageLayer*>(map->layer(1));
  EXPECT_FALSE(image->isVisible());
  ASSERT_TRUE(image->image);
  // The object's position is its centre: the 100 x 50 picture with its corner at (10, 20) is
  // centred at 10 + 50 = 60 and 20 + 25 = 45.
  EXPECT_DOUBLE_EQ(image->image->x(), 60);
  EXPECT_DOUBLE_EQ(image->image->y(), 45);
}

TEST_F(BuildMap, KindListsAndIndependentIterators) {
  MapFile file;
  file.layers = {tileLayer("t1", 20, 15, 1), objectLayer("o1"), tileLayer("t2", 20, 15, 1),
                 "{\"type\":\"imagelayer\",\"name\":\"i1\",\"image\":\"bg.bmp\",\"x\":0,\"y\":0,\"visible\":true}"};
  Ref<Map> map = quarrow::buildMap(write("kinds.json", file));
  // The lists hold layer numbers, top first. In the file's order t1, o1, t2, i1 the numbers are 4,
  // 3, 2 and 1, so the tile layers are 2 and 4.
  EXPECT_EQ(map->_getTileLayers(), (std::vector<int>{2, 4}));
  EXPECT_EQ(map->_getObjectLayers(), (std::vector<int>{3}));
  EXPECT_EQ(map->_getImageLayers(), (std::vector<int>{1}));

  // Each call to tileLayers() gives an iterator with a position of its own. It returns a layer and
  // its place among the tile layers, counted from 1, and a null layer at the end.
  auto first = map->tileLayers();
  auto second = map->tileLayers();
  auto [a, pa] = first();
  auto [b, pb] = first();
  // `first` has already moved on twice, so getting layer 2 here shows that the two share no
  // position.
  auto [c, pc] = second();
  EXPECT_EQ(a, map->layer(2));
  EXPECT_EQ(pa, 1);
  EXPECT_EQ(b, map->layer(4));
  EXPECT_EQ(pb, 2);
  EXPECT_EQ(c, map->layer(2));
  EXPECT_EQ(pc, 1);
  EXPECT_EQ(first().first, nullptr);
}

TEST_F(BuildMap, UnknownLayerTypesAreLeftOutWithAWarning) {
  MapFile file;
  // (Groups are built: their layers become layers of their own.)
  file.layers = {tileLayer("below", 20, 15, 1), "{\"type\":\"portal\",\"name\":\"folder\",\"layers\":[]}",
                 tileLayer("above", 20, 15, 1)};
  Ref<Map> map = quarrow::buildMap(write("portal.json", file));
  EXPECT_EQ(names(*map), (std::vector<std::string>{"above", "below"}));
  EXPECT_TRUE(harness_->consoleHas("layer \"folder\" is of type \"portal\", which the engine does not build"));
  // The record that was left out takes no number either: the two tile layers are 1 and 2, with no
  // gap.
  EXPECT_EQ(map->_getTileLayers(), (std::vector<int>{1, 2}));
}

TEST_F(BuildMap, CoordinateFunctions) {
  MapFile file;
  file.layers = {tileLayer("t", 20, 15, 1)};
  Ref<Map> map = quarrow::buildMap(write("coords.json", file));
  using P = std::pair<double, double>;
  // A tile's position is its centre: (1 - 0.5) * 32 = 16, and for tile (2, 3) it is 1.5 * 32 = 48
  // and 2.5 * 32 = 80.
  EXPECT_EQ(map->tilesToPixels(1, 1), P(16, 16));
  EXPECT_EQ(map->tilesToLocalPixels(2, 3), P(48, 80));
  struct Case {
    double x, y;
    P tile;
  };
  // Pixels are divided by the tile size and rounded up, so a tile owns its right and lower edge:
  // 32 / 32 gives 1, 32.5 / 32 gives 2, and 0 gives 0, which is no cell of the map.
  for (const Case& c : {Case{16, 16, {1, 1}}, Case{32, 32, {1, 1}}, Case{32.5, 16, {2, 1}}, Case{0, 0, {0, 0}}})
    EXPECT_EQ(map->pixelsToTiles(c.x, c.y), c.tile) << c.x << "," << c.y;
  // A moved and scaled map converts through its own placement.
  map->setPosition(100, 50);
  map->setScale(2, 2);
  // The centre of tile (1, 1) is at 16 in the map, so in content coordinates it is 100 + 2 * 16 =
  // 132 and 50 + 2 * 16 = 82. The next line takes the same point back.
  EXPECT_EQ(map->tilesToContentPixels(1, 1), P(132, 82));
  EXPECT_EQ(map->pixelsToTiles(132, 82), P(1, 1));

  struct Within {
    double x, y;
    bool in;
  };
  // Cells run from 1 to 20 and from 1 to 15, both ends included; the cases step over an edge by
  // one on each side.
  for (const Within& w :
       {Within{0, 1, false}, Within{21, 1, false}, Within{20, 15, true}, Within{1, 16, false}, Within{1, 1, true}})
    EXPECT_EQ(map->isTileWithinMap(w.x, w.y), w.in) << w.x << "," << w.y;
  EXPECT_TRUE(map->tileWithinMap(3, 3));
  // Backquoted names are shown in the code colour, so only the plain words are matched.
  EXPECT_TRUE(harness_->consoleHas("tileWithinMap()"));
  EXPECT_TRUE(harness_->consoleHas("is deprecated in favor of"));

  // The deprecated table form warns; a missing coordinate stops the call.
  EXPECT_EQ(map->tilesToPixels(platform::makeTable({{"x", 1}, {"y", 1}})), P(16, 16));
  // The call before this one got (16, 16) although the map is now moved and scaled, since
  // tilesToPixels stays in the map's own coordinates.
  EXPECT_TRUE(harness_->consoleHas("Table-based XY location is deprecated"));
  EXPECT_THROW(map->tilesToPixels(1), quarrow::EngineError);
  EXPECT_TRUE(harness_->consoleHas("Missing X- or Y-argument."));
}

TEST_F(BuildMap, BackgroundRectangleOnlyWhenTheSettingAsks) {
  MapFile file;
  // The trailing comma is needed because write() puts `extra` directly before the "width" member.
  file.extra = "\"backgroundcolor\":\"#ff8000\",";
  file.layers = {tileLayer("t", 20, 15, 1)};
  const std::string path = write("bg.json", file);
  Ref<Map> plain = quarrow::buildMap(path);
  // With the setting untouched the layer itself is the lowest child, so no rectangle lies under
  // it.
  EXPECT_EQ(plain->child(0), plain->layer(1));
  plain->destroy();

  quarrow::setPreference("displayBackgroundRectangle", true);
  Ref<Map> map = quarrow::buildMap(path);
  auto* rect = dynamic_cast<platform::Rect*>(map->child(0));
  ASSERT_NE(rect, nullptr);
  EXPECT_DOUBLE_EQ(rect->fill().r, 1);
  // In "#ff8000" the channels are 255, 128 and 0, so green is 128 / 255, not exactly a half.
  EXPECT_DOUBLE_EQ(rect->fill().g, 128 / 255.0);
  EXPECT_DOUBLE_EQ(rect->fill().b, 0);
  // The rectangle has the size of the 480 x 320 view, not of the 640 x 480 map, and (240, 160) is
  // its centre.
  EXPECT_DOUBLE_EQ(rect->width(), 480);
  EXPECT_DOUBLE_EQ(rect->height(), 320);
  EXPECT_DOUBLE_EQ(rect->x(), 240);
  EXPECT_DOUBLE_EQ(rect->y(), 160);
}

TEST_F(BuildMap, CullingOffDrawsTheWholeLayerAndCullingOnOnlyTheView) {
  MapFile file;
  file.width = 60;
  file.height = 40;
  file.layers = {tileLayer("culled", 60, 40, 1),
                 tileLayer("whole", 60, 40, 1, ",\"properties\":{\"tileCullingEnabled\":\"false\"}")};
  Ref<Map> map = quarrow::buildMap(write("cull.json", file));
  auto* whole = static_cast<quarrow::TileLayer*>(map->layer("whole"));
  auto* culled = static_cast<quarrow::TileLayer*>(map->layer("culled"));
  // Without culling all 2400 cells are drawn at build time, whatever the view shows.
  EXPECT_EQ(whole->drawnCount(), 60u * 40u);
  // 480 x 320 at 32 pixels is 15 x 10 cells; the range is widened by one cell
  // each side, and the cells left of and above the map do not exist.
  EXPECT_EQ(culled->drawnCount(), 16u * 11u);
  EXPECT_FALSE(whole->_updateTileCulling);
  EXPECT_TRUE(culled->_updateTileCulling);

  // The view's centre moves 20 cells to the right, to x = 880, so it now spans 640 to 1120,
  // columns 21 to 35. That leaves column 1 far outside and has column 25 well inside.
  map->setViewpoint(240 + 32 * 20, 160);
  // The viewpoint takes effect on the drawn tiles with this update, so the checks have to follow
  // it.
  map->updateView();
  EXPECT_EQ(whole->drawnCount(), 60u * 40u);
  EXPECT_EQ(culled->drawnTile(1, 1), nullptr);
  EXPECT_NE(culled->drawnTile(25, 5), nullptr);
}

TEST_F(BuildMap, ViewUpdateFollowsTheSettings) {
  MapFile file;
  file.layers = {tileLayer("t", 20, 15, 1)};
  const std::string path = write("settings.json", file);
  struct Case {
    bool camera, culling;
  };
  // All four combinations are tried, because camera and culling are switched separately and
  // updateView and the animation manager must exist in each.
  for (const Case& c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    quarrow::setPreference("enableCamera", c.camera);
    quarrow::setPreference("enableTileCulling", c.culling);
    Ref<Map> map = quarrow::buildMap(path);
    // setViewpoint is a callable member that stays empty when the map is built without a camera,
    // so code has to test it before calling it.
    EXPECT_EQ(static_cast<bool>(map->setViewpoint), c.camera);
    EXPECT_EQ(static_cast<bool>(map->updateRecord->culling), c.culling);
    ASSERT_TRUE(map->updateView);
    ASSERT_TRUE(map->_animManager);
    map->updateView();
    map->snapCamera();  // without a camera it is one plain view update
    map->destroy();
  }
}

TEST_F(BuildMap, PathAndRecordBuildTheSameMap) {
  MapFile file;
  file.layers = {tileLayer("a", 20, 15, 2), objectLayer("o")};
  const std::string path = write("same.json", file);
  Ref<Map> fromPath = quarrow::buildMap(path);
  const std::size_t drawn = static_cast<quarrow::TileLayer*>(fromPath->layer("a"))->drawnCount();
  const std::size_t bodies = harness_->bodies();
  // The first map goes before the second is built, because the body count is the harness's total
  // and would otherwise cover both maps.
  fromPath->destroy();
  // loadMap gives the record that buildMap takes in place of a path, so this is the two-step form
  // of the same build.
  Ref<Map> fromRecord = quarrow::buildMap(quarrow::loadMap(path));
  EXPECT_EQ(names(*fromRecord), (std::vector<std::string>{"o", "a"}));
  EXPECT_EQ(static_cast<quarrow::TileLayer*>(fromRecord->layer("a"))->drawnCount(), drawn);
  EXPECT_EQ(harness_->bodies(), bodies);
}

TEST_F(BuildMap, MathVariablesComeFromTheStats) {
  MapFile file;
  file.width = 7;
  file.height = 5;
  file.layers = {tileLayer("t", 7, 5, 1)};
  // The returned map is dropped on purpose: the variables are read from the settings, not from the
  // map.
  quarrow::buildMap(write("math.json", file));
  Value vars = quarrow::settings::get("mathVariables");
  EXPECT_EQ(vars.get("mapWidth"), Value(7));
  // Five rows of 32 pixels give 160.
  EXPECT_EQ(vars.get("pixelHeight"), Value(160));
  EXPECT_EQ(vars.get("scaledTileWidth"), Value(32));
}

TEST_F(BuildMap, FailedBuildsLeaveNothingBehindAndDestroyCountsBack) {
  const std::size_t objects = harness_->liveObjects();
  const std::size_t bodies = harness_->bodies();

  MapFile bad;
  // The tileset ends at gid 4, so 99 belongs to no tile. A valid layer stands before the broken
  // one in the file, which lets the failure happen in a map with more than one layer.
  bad.layers = {tileLayer("fine", 20, 15, 1), tileLayer("broken", 20, 15, 99)};
  EXPECT_THROW(quarrow::buildMap(write("bad.json", bad)), quarrow::EngineError);
  EXPECT_TRUE(harness_->consoleHas("Invalid GID at position [1,1]"));
  // The counts are compared with those taken before the build, so whatever the harness itself owns
  // does not matter.
  EXPECT_EQ(harness_->liveObjects(), objects);
  EXPECT_EQ(harness_->stage().numChildren(), 0u);

  MapFile good;
  good.layers = {tileLayer("t", 20, 15, 1, ",\"properties\":{\"physics:enabled\":\"true\"}"), objectLayer("o")};
  const std::string path = write("good.json", good);
  // A hundred rounds show even a loss that does not come with every build; the ASSERTs stop at the
  // first round that leaves something, and the message names it.
  for (int cycle = 0; cycle < 100; ++cycle) {
    Ref<Map> map = quarrow::buildMap(path);
    // Shows that the map really made bodies; without this the equal count after destroy would
    // prove nothing.
    ASSERT_GT(harness_->bodies(), bodies);
    EXPECT_TRUE(map->destroy());
    ASSERT_EQ(harness_->liveObjects(), objects) << "cycle " << cycle;
    ASSERT_EQ(harness_->bodies(), bodies) << "cycle " << cycle;
  }
}

TEST_F(BuildMap, ObjectBodiesStayWithTheirObjectsOnAScreenThatDoesNotStartAtTheOrigin) {
  quarrow::screen::Metrics metrics;
  metrics.left = -20;
  metrics.top = -10;
  quarrow::screen::set(metrics);
  // With no gravity nothing should move the body, so a shift after the steps could only come from
  // converting between object and body positions.
  harness_->physics().setGravity(0, 0);
  MapFile file;
  file.layers = {objectLayer("o", ",\"properties\":{\"physics:enabled\":\"true\",\"objects:bodyType\":\"dynamic\"}")};
  Ref<Map> map = quarrow::buildMap(write("offset.json", file));
  auto* layer = static_cast<quarrow::ObjectLayer*>(map->layer(1));
  platform::DisplayObject* box = layer->object(1);
  ASSERT_NE(box->body(), nullptr);
  const platform::Point before = box->localToContent({0, 0});
  // The 32 x 32 object has its centre at 16 in the map, and the screen's left edge is at -20, so
  // the centre lies at -4 in content coordinates.
  EXPECT_DOUBLE_EQ(before.x, -20 + 16);
  // A dynamic body puts its object where the body is after every step.
  harness_->advance(100);
  const platform::Point after = box->localToContent({0, 0});
  EXPECT_NEAR(after.x, before.x, 1e-3);
  EXPECT_NEAR(after.y, before.y, 1e-3);
}

TEST_F(BuildMap, DeprecatedMathVariableNamesWarnAndWork) {
  quarrow::setEvalVariable("a", 2);
  EXPECT_TRUE(harness_->consoleHas("quarrow.setEvalVariable()"));
  EXPECT_TRUE(harness_->consoleHas("has been deprecated in favor of"));
  // The old name writes into the same `mathVariables` setting that the engine reads, so it still
  // works besides warning.
  EXPECT_EQ(quarrow::settings::get("mathVariables").get("a"), Value(2));
  quarrow::removeEvalVariable("a");
  EXPECT_TRUE(harness_->consoleHas("quarrow.removeEvalVariable()"));
  EXPECT_TRUE(quarrow::settings::get("mathVariables").get("a").isAbsent());
}

// Tiled's four orientations are laid out as Tiled lays them out, with no warning;
// one it does not know builds on a square grid, and the author is told.
TEST_F(BuildMap, OrientationsLayTheCellsOutOrWarn) {
  struct Case {
    const char* orientation;
    bool warns;
    double centreX, centreY;  // of cell (1, 1), in tiles
    double width;             // of the map, in tiles
  };
  // The isometric width is (20 + 15) / 2 = 17.5 tiles, as each column and each row adds half a
  // tile. The oblique row expects the same numbers as the orthogonal one, since that is the grid
  // it falls back to.
  const Case cases[] = {
      {"orthogonal", false, 0.5, 0.5, 20},
      {"isometric", false, 7.5, 0.5, 17.5},  // the top corner of cell (1, 1) lies 15 half-tiles in
      {"oblique", true, 0.5, 0.5, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    harness_->clearConsole();
    MapFile file;
    file.layers = {tileLayer("t", 20, 15, 1)};
    std::string path = write(std::string(c.orientation) + ".json", file);
    std::string text = platform::files::readText(dir_ / path).value();
    // write() knows one orientation, so the word is swapped in the finished text. The 10 is the
    // length of "orthogonal"; for the first case the swap changes nothing.
    text.replace(text.find("orthogonal"), 10, c.orientation);
    ASSERT_TRUE(platform::files::writeTextAtomic(dir_ / path, text));
    Ref<Map> map = quarrow::buildMap(path);
    EXPECT_EQ(map->numLayers(), 1);
    // Compared with c.warns rather than expected to be true, so the two known orientations also
    // prove that no such warning was printed.
    EXPECT_EQ(harness_->consoleHas("Warning: the map's orientation is \"" + std::string(c.orientation) +
                                   "\", which is not drawn; the engine lays the map out as an orthogonal grid."),
              c.warns);
    const double tw = map->tileWidth(), th = map->tileHeight();
    auto [x, y] = map->tilesToPixels(1, 1);
    EXPECT_DOUBLE_EQ(x, c.centreX * tw);
    EXPECT_DOUBLE_EQ(y, c.centreY * th);
    EXPECT_DOUBLE_EQ(map->data().get("width").asNumber(), c.width * tw);
    map->destroy();
  }
}

TEST_F(BuildMap, ARecordThatWasNotLoadedIsRefused) {
  // An empty table has none of the marks that loadMap leaves on a record, and it is refused with
  // an error instead of being built as an empty map.
  EXPECT_THROW(quarrow::buildMap(Value::table()), quarrow::EngineError);
  EXPECT_TRUE(harness_->consoleHas("is not a loaded map"));
}

}  // namespace

namespace {

// A 60 x 40 map whose bottom row is a floor of wall tiles with `physics:enabled`
// (the layer's), with `extra` more properties on the layer, the view at its top left.
std::string floorLayer(const std::string& props) {
  // Written row by row, as the format wants it: 39 rows of 0, which is no tile, then 60 times gid
  // 2. `props` continues the properties list, so it must begin with a comma.
  std::string data;
  for (int y = 1; y <= 40; ++y)
    for (int x = 1; x <= 60; ++x) data += std::string(data.empty() ? "" : ",") + (y == 40 ? "2" : "0");
  return R"({"type":"tilelayer","name":"floor","width":60,"height":40,"visible":true,"opacity":1,"x":0,"y":0,)"
         R"("properties":[{"name":"physics:enabled","type":"bool","value":true})" +
         props + R"(],"data":[)" + data + "]}";
}

}  // namespace

TEST_F(BuildMap, BallsFarOutOfViewRestOnTheFloorAndTheirContactNamesTheCell) {
  struct Case {
    const char* name;
    std::string props;
    bool merged;
  } cases[] = {
      {"floor cells with a box share one body", R"(,{"name":"tiles:name","type":"string","value":"floor"})", true},
      {"round floor cells have one each", R"(,{"name":"physics:radius","type":"int","value":16})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness_->physics().setGravity(0, 9.8);
    MapFile file;
    file.width = 60;
    file.height = 40;
    file.layers = {floorLayer(c.props)};
    Ref<Map> map = quarrow::buildMap(Value(write("floor.json", file)));
    auto& floor = *static_cast<quarrow::TileLayer*>(map->layer("floor"));
    // The floor's row lies 1280 px down, far below the 480 x 320 view: culling drew none of it.
    EXPECT_EQ(floor.drawnTile(50, 40), nullptr);
    // The cell has its tile record although nothing is drawn for it, and that is why bodies can
    // exist outside the view.
    ASSERT_NE(floor.tile(50, 40), nullptr);
    // Box-shaped cells side by side join into one rectangle over the whole row, while circles
    // cannot be joined, so the 60 cells count one by one.
    EXPECT_EQ(floor.staticBodyRects(), c.merged ? 1u : 60u);

    // Two balls dropped onto it far out of view, at columns 40 and 55.
    std::vector<platform::Ref<platform::Circle>> balls;
    std::vector<std::pair<int, int>> hits;
    // Each x is the centre of a column: 40 * 32 - 16 = 1264. The ball starts at y = 1208, 40
    // pixels above the floor's top at 39 * 32 = 1248, and with its radius of 10 it comes to rest
    // at 1238.
    for (double x : {40 * 32.0 - 16, 55 * 32.0 - 16}) {
      auto ball = platform::display::newCircle(map.get(), x, 39 * 32.0 - 40, 10);
      harness_->physics().addBody(*ball, "dynamic", platform::makeTable({{"radius", 10}}));
      balls.push_back(ball);
    }
    const platform::ListenerId listener =
        harness_->physics().addCollisionListener([&](const platform::CollisionEvent& e) {
          if (e.phase != platform::CollisionPhase::Began) return;
          // The floor may be on either side of the reported contact, so both are asked; cellHit
          // gives nothing for a pairing that does not fit.
          if (auto cell = floor.cellHit(*e.other, e.otherElement, *e.self)) hits.push_back(*cell);
          if (auto cell = floor.cellHit(*e.self, e.selfElement, *e.other)) hits.push_back(*cell);
        });
    harness_->advance(2000);
    for (const auto& ball : balls) EXPECT_NEAR(ball->y(), 39 * 32.0 - 10, 1.5);
    // Each contact names the cell under the ball, whether it has a body of its own or shares one.
    std::sort(hits.begin(), hits.end());
    // A ball that bounces can report the same cell more than once. unique removes equal neighbours
    // only, which is why the sort comes first.
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    EXPECT_EQ(hits, (std::vector<std::pair<int, int>>{{40, 40}, {55, 40}}));
    if (c.merged) {
      // Asked only in the merged case, because only that case gives the tiles a name. The shared
      // body still answers for the single cell.
      EXPECT_EQ(floor.bodyOf(55, 40)->getField(Value("name")), Value("floor"));
    }
    EXPECT_EQ(harness_->bodies(), 3u);  // the floor's holder and the two balls
    // The listener refers to `hits` and `floor`, which end with this round of the loop, so it must
    // not outlive them.
    harness_->physics().removeListener(listener);
    for (auto& ball : balls) ball->removeSelf();
    map->destroy();
    EXPECT_EQ(harness_->bodies(), 0u);
  }
}

TEST_F(BuildMap, ALargeLayersBodiesAreMadeWhereMovingBodiesMayReachThemAndGoWhenNoneDoes) {
  // A floor of 4200 round cells: a body part each, too many to make at once.
  constexpr int kWidth = 4200, kHeight = 12;
  std::string data;
  for (int y = 1; y <= kHeight; ++y)
    for (int x = 1; x <= kWidth; ++x) data += std::string(data.empty() ? "" : ",") + (y == kHeight ? "2" : "0");
  MapFile file;
  file.width = kWidth;
  file.height = kHeight;
  file.layers = {R"({"type":"tilelayer","name":"floor","width":4200,"height":12,"visible":true,"opacity":1,"x":0,)"
                 R"("y":0,"properties":[{"name":"physics:enabled","type":"bool","value":true},)"
                 R"({"name":"physics:radius","type":"int","value":16}],"data":[)" +
                 data + "]}"};
  harness_->physics().setGravity(0, 9.8);
  Ref<Map> map = quarrow::buildMap(Value(write("long.json", file)));
  auto& floor = *static_cast<quarrow::TileLayer*>(map->layer("floor"));
  // This counts the rectangles the layer stands for, not the parts made so far, so it is the full
  // 4200 from the start.
  EXPECT_EQ(floor.staticBodyRects(), static_cast<std::size_t>(kWidth));

  // One ball near the start, one 4100 columns on, and a third later.
  std::vector<platform::Ref<platform::Circle>> balls;
  // Drops a ball over the centre of a column: y is 11 * 32 - 40 = 312, the floor's top is at 352,
  // and the ball rests at 342.
  auto drop = [&](int column) {
    auto ball = platform::display::newCircle(map.get(), column * 32.0 - 16, (kHeight - 1) * 32.0 - 40, 10);
    harness_->physics().addBody(*ball, "dynamic", platform::makeTable({{"radius", 10}}));
    balls.push_back(ball);
  };
  drop(40);
  drop(4140);
  std::vector<std::pair<int, int>> hits;
  const platform::ListenerId listener =
      harness_->physics().addCollisionListener([&](const platform::CollisionEvent& e) {
        if (e.phase != platform::CollisionPhase::Began) return;
        if (auto cell = floor.cellHit(*e.other, e.otherElement, *e.self)) hits.push_back(*cell);
      });
  harness_->advance(1000);
  // The third, made beside the first, is moved by code to column 2100 before its first step.
  drop(40);
  // The jump goes 2060 columns past the place where the ball was made, to a stretch no ball has
  // been near. Parts must be made for where the body is at the step, or it would fall through.
  balls.back()->setX(2100 * 32.0 - 16);
  harness_->advance(2000);
  for (const auto& ball : balls) EXPECT_NEAR(ball->y(), (kHeight - 1) * 32.0 - 10, 1.5);
  std::sort(hits.begin(), hits.end());
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  // Three balls, three cells. The third one was made over column 40 too, but it adds no contact of
  // its own there.
  EXPECT_EQ(hits, (std::vector<std::pair<int, int>>{{40, kHeight}, {2100, kHeight}, {4140, kHeight}}));
  // Only the parts around the balls were made; asking for a cell's body makes its own.
  platform::DisplayObject* holder = floor.bodyOf(40, kHeight);
  ASSERT_NE(holder, nullptr);
  const int made = platform::PhysicsWorld::lastPartNumber(*holder);
  // Fewer than 2100 parts for 4200 cells shows that the row was not made as a whole.
  EXPECT_LT(made, kWidth / 2);
  EXPECT_EQ(floor.bodyOf(1000, kHeight), holder);
  // Nothing moves near column 1000, so the part comes from the bodyOf call itself, and the last
  // part number goes up.
  EXPECT_GT(platform::PhysicsWorld::lastPartNumber(*holder), made);
  // A cell locked erased away from every ball loses its part; unlocking gives it back.
  floor.lock(3000, kHeight, 3000, kHeight, "e");
  EXPECT_EQ(floor.bodyOf(3000, kHeight), nullptr);
  // Unlike a part that is merely not made yet, a cell locked as erased is taken out of the count,
  // so 4199 are left until it is unlocked.
  EXPECT_EQ(floor.staticBodyRects(), static_cast<std::size_t>(kWidth - 1));
  floor.lock(3000, kHeight, 3000, kHeight, "u");
  EXPECT_EQ(floor.bodyOf(3000, kHeight), holder);
  EXPECT_EQ(floor.staticBodyRects(), static_cast<std::size_t>(kWidth));
  // Parts no moving body comes near go back after a while; the balls' stay.
  auto partOf = [&](int x) {
    for (int p = 1; p <= platform::PhysicsWorld::lastPartNumber(*holder); ++p)
      if (floor.cellHit(*holder, p, *balls[0]) == std::make_pair(x, kHeight)) return p;
    return 0;
  };
  // Column 1000 got its part from the bodyOf call above and has no ball near it; column 2100
  // carries the third ball. The first should be given back and the second kept.
  const int far = partOf(1000), near = partOf(2100);
  ASSERT_NE(far, 0);
  ASSERT_NE(near, 0);
  harness_->advance(6000);
  // The old number now has no parameters, so a part number kept by a caller can go stale once the
  // part is given back.
  EXPECT_FALSE(platform::PhysicsWorld::partParameters(*holder, far).has_value());
  EXPECT_TRUE(platform::PhysicsWorld::partParameters(*holder, near).has_value());
  for (const auto& ball : balls) EXPECT_NEAR(ball->y(), (kHeight - 1) * 32.0 - 10, 1.5);
  // Giving parts back does not change the count of rectangles, and asking for the cell again makes
  // its part anew, as the next two lines show.
  EXPECT_EQ(floor.staticBodyRects(), static_cast<std::size_t>(kWidth));
  EXPECT_EQ(floor.bodyOf(1000, kHeight), holder);
  EXPECT_NE(partOf(1000), 0);
  harness_->physics().removeListener(listener);
  for (auto& ball : balls) ball->removeSelf();
  map->destroy();
  EXPECT_EQ(harness_->bodies(), 0u);
}

TEST_F(BuildMap, TiledCollisionShapesMakeTheBodyOfEveryCellTurnedByItsFlips) {
  // Tile 1's shapes: the bottom half, a round ellipse, a concave L-shaped polygon
  // and a sensor polyline along the top; cell 2 shows the tile mirrored.
  const std::string json =
      R"({"width":3,"height":1,"tilewidth":32,"tileheight":32,"orientation":"orthogonal","version":1,)"
      R"("layers":[{"type":"tilelayer","name":"ground","width":3,"height":1,"visible":true,"opacity":1,"x":0,"y":0,)"
      R"("data":[1,2147483649,0]},{"type":"objectgroup","name":"things","visible":true,"opacity":1,"x":0,"y":0,)"
      R"("objects":[{"id":9,"gid":1,"x":64,"y":32,"width":32,"height":32,"rotation":0,"visible":true}]}],)"
      R"("tilesets":[{"firstgid":1,"name":"t","image":"tiles.bmp","imagewidth":128,)"
      R"("imageheight":32,"tilewidth":32,"tileheight":32,"margin":0,"spacing":0,"tiles":[{"id":0,)"
      R"("properties":[{"name":"physics:friction","type":"float","value":0.7}],)"
      R"("objectgroup":{"type":"objectgroup","objects":[)"
      R"({"id":1,"x":0,"y":16,"width":32,"height":16,"rotation":0},)"
      R"({"id":2,"x":8,"y":0,"width":8,"height":8,"rotation":0,"ellipse":true},)"
      R"({"id":3,"x":16,"y":0,"width":0,"height":0,"rotation":0,"polygon":[{"x":0,"y":0},{"x":16,"y":0},)"
      R"({"x":16,"y":16},{"x":8,"y":16},{"x":8,"y":8},{"x":0,"y":8}]},)"
      R"({"id":4,"x":0,"y":0,"width":0,"height":0,"rotation":0,"polyline":[{"x":0,"y":0},{"x":32,"y":0}],)"
      R"("properties":[{"name":"physics:isSensor","type":"bool","value":true}]}]}}]}]})";
  // The same map in Tiled's XML form. The three texts have to stay equal in content, since one set
  // of expectations is checked against all of them.
  const std::string tmx =
      R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" orientation="orthogonal" renderorder="right-down" width="3" height="1" tilewidth="32" tileheight="32" infinite="0">
 <tileset firstgid="1" name="t" tilewidth="32" tileheight="32" tilecount="4" columns="4">
  <image source="tiles.bmp" width="128" height="32"/>
  <tile id="0">
   <properties><property name="physics:friction" type="float" value="0.7"/></properties>
   <objectgroup draworder="index">
    <object id="1" x="0" y="16" width="32" height="16"/>
    <object id="2" x="8" y="0" width="8" height="8"><ellipse/></object>
    <object id="3" x="16" y="0"><polygon points="0,0 16,0 16,16 8,16 8,8 0,8"/></object>
    <object id="4" x="0" y="0">
     <properties><property name="physics:isSensor" type="bool" value="true"/></properties>
     <polyline points="0,0 32,0"/>
    </object>
   </objectgroup>
  </tile>
 </tileset>
 <layer id="1" name="ground" width="3" height="1"><data encoding="csv">1,2147483649,0</data></layer>
 <objectgroup id="2" name="things"><object id="9" gid="1" x="64" y="32" width="32" height="32"/></objectgroup>
</map>
)";
  // Tiled's Lua export names the group `objectGroup` and each object's kind `shape`.
  const std::string lua = R"(return { version = "1.10", orientation = "orthogonal", width = 3, height = 1,
  tilewidth = 32, tileheight = 32,
  tilesets = { { firstgid = 1, name = "t", image = "tiles.bmp", imagewidth = 128, imageheight = 32,
    tilewidth = 32, tileheight = 32, margin = 0, spacing = 0, tilecount = 4, columns = 4,
    tiles = { { id = 0, properties = { ["physics:friction"] = 0.7 },
      objectGroup = { type = "objectgroup", draworder = "index", id = 2, name = "", visible = true, opacity = 1,
        offsetx = 0, offsety = 0, parallaxx = 1, parallaxy = 1, properties = {},
        objects = {
          { id = 1, name = "", type = "", shape = "rectangle", x = 0, y = 16, width = 32, height = 16,
            rotation = 0, visible = true, properties = {} },
          { id = 2, name = "", type = "", shape = "ellipse", x = 8, y = 0, width = 8, height = 8,
            rotation = 0, visible = true, properties = {} },
          { id = 3, name = "", type = "", shape = "polygon", x = 16, y = 0, width = 0, height = 0,
            rotation = 0, visible = true,
            polygon = { { x = 0, y = 0 }, { x = 16, y = 0 }, { x = 16, y = 16 }, { x = 8, y = 16 },
              { x = 8, y = 8 }, { x = 0, y = 8 } }, properties = {} },
          { id = 4, name = "", type = "", shape = "polyline", x = 0, y = 0, width = 0, height = 0,
            rotation = 0, visible = true, polyline = { { x = 0, y = 0 }, { x = 32, y = 0 } },
            properties = { ["physics:isSensor"] = true } } } } } } } },
  layers = {
    { type = "tilelayer", name = "ground", x = 0, y = 0, width = 3, height = 1, visible = true,
      opacity = 1, encoding = "lua", data = { 1, 2147483649, 0 } },
    { type = "objectgroup", name = "things", visible = true, opacity = 1, offsetx = 0, offsety = 0,
      objects = { { id = 9, name = "", type = "", shape = "rectangle", x = 64, y = 32, width = 32, height = 32,
        rotation = 0, gid = 1, visible = true, properties = {} } } } } }
)";
  // The text is held by reference, which is fine here because the three strings live to the end of
  // the test.
  struct Form {
    const char* name;
    const std::string& text;
  } forms[] = {{"shapes.json", json}, {"shapes.tmx", tmx}, {"shapes.lua", lua}};
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    ASSERT_TRUE(platform::files::writeTextAtomic(dir_ / "maps" / form.name, form.text));
    Ref<Map> map = quarrow::buildMap(Value(std::string("maps/") + form.name));
    auto& ground = *static_cast<quarrow::TileLayer*>(map->layer("ground"));
    // Counts the two cells with a body, not their shapes; the shapes are counted as parts below.
    EXPECT_EQ(ground.staticBodyRects(), 2u);
    platform::DisplayObject* holder = ground.bodyOf(1, 1);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(ground.bodyOf(2, 1), holder);
    EXPECT_EQ(ground.bodyOf(3, 1), nullptr);
    // Seven parts a cell: the box, the circle, four triangles of the L, the chain.
    ASSERT_EQ(platform::PhysicsWorld::lastPartNumber(*holder), 14);
    // Reads the parameters without testing the optional; the ASSERT on 14 parts just above is what
    // allows it.
    auto part = [&](int n) { return *platform::PhysicsWorld::partParameters(*holder, n); };
    auto expectBounds = [&](int n, double x1, double y1, double x2, double y2) {
      SCOPED_TRACE("part " + std::to_string(n));
      const platform::Bounds b = part(n).bounds;
      EXPECT_NEAR(b.xMin, x1, 1e-3);
      EXPECT_NEAR(b.yMin, y1, 1e-3);
      EXPECT_NEAR(b.xMax, x2, 1e-3);
      EXPECT_NEAR(b.yMax, y2, 1e-3);
    };
    expectBounds(1, 0, 16, 32, 32);   // the bottom half
    expectBounds(2, 8, 0, 16, 8);     // the circle of radius 4 around (12, 4)
    expectBounds(7, 0, 0, 32, 0);     // the chain along the top
    expectBounds(8, 32, 16, 64, 32);  // mirrored, the bottom half stays
    // Mirrored in a 32 pixel tile, 8..16 becomes 16..24, and the second cell starts at 32, which
    // gives 48..56.
    expectBounds(9, 48, 0, 56, 8);    // and the circle moves to the right
    // The L is cut into convex pieces that cover it and nothing else.
    platform::Bounds l = part(3).bounds;
    for (int n = 4; n <= 6; ++n) {
      const platform::Bounds b = part(n).bounds;
      l = {std::min(l.xMin, b.xMin), std::min(l.yMin, b.yMin), std::max(l.xMax, b.xMax), std::max(l.yMax, b.yMax)};
      EXPECT_GE(b.xMin, 16 - 1e-3);
    }
    EXPECT_NEAR(l.xMin, 16, 1e-3);
    EXPECT_NEAR(l.xMax, 32, 1e-3);
    EXPECT_NEAR(l.yMax, 16, 1e-3);
    // The tile's friction on every part; the polyline's own sensor flag on its own.
    EXPECT_NEAR(part(1).friction, 0.7, 1e-6);
    EXPECT_NEAR(part(7).friction, 0.7, 1e-6);
    EXPECT_FALSE(part(1).isSensor);
    EXPECT_TRUE(part(7).isSensor);
    // A polyline of two points is a single segment, so one fixture is enough.
    EXPECT_EQ(part(7).fixtures, 1);
    // A tile object showing the tile gets the same shapes around its centre.
    auto& things = *static_cast<quarrow::ObjectLayer*>(map->layer("things"));
    ASSERT_EQ(things.objectList.size(), 1u);
    platform::DisplayObject* thing = things.object(1);
    ASSERT_NE(thing->body(), nullptr);
    EXPECT_EQ(platform::PhysicsWorld::lastPartNumber(*thing), 7);
    // The same bottom half, measured from the object's centre and not the cell's corner: 0..32
    // becomes -16..16 across and 16..32 becomes 0..16 down.
    const platform::Bounds half = platform::PhysicsWorld::partParameters(*thing, 1)->bounds;
    EXPECT_NEAR(half.xMin, -16, 1e-3);
    EXPECT_NEAR(half.yMin, 0, 1e-3);
    EXPECT_NEAR(half.xMax, 16, 1e-3);
    EXPECT_NEAR(half.yMax, 16, 1e-3);
    map->destroy();
  }
}

TEST_F(BuildMap, TiledAnimationsPlayAsOurOwnDoAndOurPropertiesWin) {
  // Tile 1 steps through tiles 2 and 3, 100 ms each; tile 2 has an animation too but
  // says `anim:enabled` false; tile 3 shows tile 1 for 100 ms and tile 4 for 300 ms.
  const std::string json =
      R"({"width":3,"height":1,"tilewidth":32,"tileheight":32,"orientation":"orthogonal","version":1,)"
      R"("layers":[{"type":"tilelayer","name":"ground","width":3,"height":1,"visible":true,"opacity":1,"x":0,"y":0,)"
      R"("data":[1,2,3]}],"tilesets":[{"firstgid":1,"name":"t","image":"tiles.bmp","imagewidth":128,)"
      R"("imageheight":32,"tilewidth":32,"tileheight":32,"margin":0,"spacing":0,"tiles":[)"
      R"({"id":0,"animation":[{"tileid":1,"duration":100},{"tileid":2,"duration":100}]},)"
      R"({"id":1,"properties":[{"name":"anim:enabled","type":"bool","value":false}],)"
      R"("animation":[{"tileid":0,"duration":100},{"tileid":3,"duration":100}]},)"
      R"({"id":2,"animation":[{"tileid":0,"duration":100},{"tileid":3,"duration":300}]}]}]})";
  const std::string tmx = R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" orientation="orthogonal" renderorder="right-down" width="3" height="1" tilewidth="32" tileheight="32" infinite="0">
 <tileset firstgid="1" name="t" tilewidth="32" tileheight="32" tilecount="4" columns="4">
  <image source="tiles.bmp" width="128" height="32"/>
  <tile id="0"><animation><frame tileid="1" duration="100"/><frame tileid="2" duration="100"/></animation></tile>
  <tile id="1">
   <properties><property name="anim:enabled" type="bool" value="false"/></properties>
   <animation><frame tileid="0" duration="100"/><frame tileid="3" duration="100"/></animation>
  </tile>
  <tile id="2"><animation><frame tileid="0" duration="100"/><frame tileid="3" duration="300"/></animation></tile>
 </tileset>
 <layer id="1" name="ground" width="3" height="1"><data encoding="csv">1,2,3</data></layer>
</map>
)";
  const std::string lua = R"(return { version = "1.10", orientation = "orthogonal", width = 3, height = 1,
  tilewidth = 32, tileheight = 32,
  tilesets = { { firstgid = 1, name = "t", image = "tiles.bmp", imagewidth = 128, imageheight = 32,
    tilewidth = 32, tileheight = 32, margin = 0, spacing = 0,
    tiles = {
      { id = 0, animation = { { tileid = 1, duration = 100 }, { tileid = 2, duration = 100 } } },
      { id = 1, properties = { ["anim:enabled"] = false },
        animation = { { tileid = 0, duration = 100 }, { tileid = 3, duration = 100 } } },
      { id = 2, animation = { { tileid = 0, duration = 100 }, { tileid = 3, duration = 300 } } } } } },
  layers = { { type = "tilelayer", name = "ground", x = 0, y = 0, width = 3, height = 1, visible = true,
    opacity = 1, encoding = "lua", data = { 1, 2, 3 } } } }
)";
  struct Form {
    const char* name;
    const std::string& text;
  } forms[] = {{"anim.json", json}, {"anim.tmx", tmx}, {"anim.lua", lua}};
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    ASSERT_TRUE(platform::files::writeTextAtomic(dir_ / "maps" / form.name, form.text));
    Ref<Map> map = quarrow::buildMap(Value(std::string("maps/") + form.name));
    auto& ground = *static_cast<quarrow::TileLayer*>(map->layer("ground"));
    // An animated cell is drawn as a Sprite and a still one as an Image, so the cast gives null if
    // the animation was not picked up.
    auto* two = dynamic_cast<platform::Sprite*>(ground.drawnTile(1, 1));
    auto* slow = dynamic_cast<platform::Sprite*>(ground.drawnTile(3, 1));
    ASSERT_NE(two, nullptr);
    ASSERT_NE(slow, nullptr);
    EXPECT_EQ(ground.drawnTile(2, 1)->kind(), platform::ObjectKind::Image);  // our `anim:enabled` false wins
    EXPECT_EQ(two->getField(Value("isAnimated")), Value(true));
    EXPECT_EQ(two->numFrames(), 2);
    EXPECT_EQ(slow->numFrames(), 4);  // 100 ms of tile 1, then three steps of tile 4
    // Cells 1 and 3 are listed; the cell that turned its animation off must not be.
    EXPECT_EQ(map->_animManager->animationList().size(), 2u);
    // The animation manager's clock plays them: frame 3 of tile 3's sequence is
    // tile 4 again, reached after the start at 100 ms.
    std::vector<int> seen;
    // Eight steps of 50 ms make 400 ms, two full rounds of the 200 ms sequence, so each frame
    // comes up in several samples. The test asks that both were seen, not at which moment.
    for (int i = 0; i < 8; ++i) {
      harness_->advance(50);
      map->updateView();
      seen.push_back(two->frame());
    }
    EXPECT_NE(std::find(seen.begin(), seen.end(), 1), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), 2), seen.end());
    map->destroy();
  }
}

TEST_F(BuildMap, TiledAnimationsOfImageCollectionsShowEachFramesOwnPicture) {
  // An image collection of a red, a green and a blue tile, each its own picture; the
  // red one steps through the green and the blue, 100 ms each. The JSON and Lua
  // forms are Tiled's own exports of the TMX, where Tiled is installed.
  const SDL_Color red{200, 0, 0, 255}, green{0, 200, 0, 255}, blue{0, 0, 200, 255};
  ASSERT_TRUE(enginetest::writePicture(dir_ / "maps" / "red.bmp", 32, 32, red));
  ASSERT_TRUE(enginetest::writePicture(dir_ / "maps" / "green.bmp", 32, 32, green));
  ASSERT_TRUE(enginetest::writePicture(dir_ / "maps" / "blue.bmp", 32, 32, blue));
  ASSERT_TRUE(
      platform::files::writeTextAtomic(dir_ / "maps" / "collection.tmx", R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" orientation="orthogonal" renderorder="right-down" width="2" height="1" tilewidth="32" tileheight="32" infinite="0" nextlayerid="2" nextobjectid="1">
 <tileset firstgid="1" name="pictures" tilewidth="32" tileheight="32" tilecount="3" columns="0">
  <grid orientation="orthogonal" width="1" height="1"/>
  <tile id="0">
   <image source="red.bmp" width="32" height="32"/>
   <animation><frame tileid="1" duration="100"/><frame tileid="2" duration="100"/></animation>
  </tile>
  <tile id="1"><image source="green.bmp" width="32" height="32"/></tile>
  <tile id="2"><image source="blue.bmp" width="32" height="32"/></tile>
 </tileset>
 <layer id="1" name="ground" width="2" height="1"><data encoding="csv">1,2</data></layer>
</map>
)"));
  std::vector<std::string> forms{"collection.tmx"};
  // `command -v` ends with 0 when the shell finds the program, so the two exported forms are added
  // only where Tiled can be run.
  const bool tiled = std::system("command -v tiled >/dev/null 2>&1") == 0;
  if (tiled) {
    for (const char* format : {"json", "lua"}) {
      const std::string out = std::string("collection.") + format;
      // The offscreen platform lets Tiled, a Qt program, run without a display, and the timeout
      // keeps a stuck export from holding up the tests.
      const std::string command = "QT_QPA_PLATFORM=offscreen timeout 120 tiled --export-map " + std::string(format) +
                                  " '" + (dir_ / "maps" / "collection.tmx").string() + "' '" +
                                  (dir_ / "maps" / out).string() + "' >/dev/null 2>&1";
      // Once Tiled is installed, a failed export is a failure of the test and not a reason to
      // skip.
      ASSERT_EQ(std::system(command.c_str()), 0) << "Tiled could not export the map as " << format;
      forms.push_back(out);
    }
  }
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    Ref<Map> map = quarrow::buildMap(Value("maps/" + form));
    auto& ground = *static_cast<quarrow::TileLayer*>(map->layer("ground"));
    auto* animated = dynamic_cast<platform::Sprite*>(ground.drawnTile(1, 1));
    ASSERT_NE(animated, nullptr);
    EXPECT_EQ(animated->getField(Value("isAnimated")), Value(true));
    EXPECT_EQ(animated->numFrames(), 2);
    EXPECT_EQ(ground.drawnTile(2, 1)->kind(), platform::ObjectKind::Image);
    EXPECT_EQ(map->_animManager->animationList().size(), 1u);
    // The colour of the picture the sprite shows now, read from its sheet.
    auto shown = [&]() {
      const auto& sheet = animated->sheet();
      const platform::FrameRect& at = sheet->frame(animated->sheetFrame());
      const SDL_Surface* pixels = sheet->image()->surface;
      // Takes the middle pixel of the frame. Rows are `pitch` bytes apart, which may be more than
      // the width times the 4 bytes of a pixel, and the first three bytes are read as red, green
      // and blue.
      const auto* p = static_cast<const std::uint8_t*>(pixels->pixels) + (at.y + at.height / 2) * pixels->pitch +
                      (at.x + at.width / 2) * 4;
      return std::vector<int>{p[0], p[1], p[2]};
    };
    std::vector<std::vector<int>> seen;
    for (int i = 0; i < 8; ++i) {
      harness_->advance(50);
      map->updateView();
      seen.push_back(shown());
    }
    for (const SDL_Color& c : {green, blue})
      EXPECT_NE(std::find(seen.begin(), seen.end(), std::vector<int>{c.r, c.g, c.b}), seen.end());
    // The red tile's own picture is not one of its frames, so it must not show up in any sample
    // once the animation plays.
    EXPECT_EQ(std::find(seen.begin(), seen.end(), std::vector<int>{red.r, red.g, red.b}), seen.end());
    map->destroy();
  }
  // Stands at the end so that the TMX form is checked on every machine; the skip then tells that
  // the other two were not.
  if (!tiled) GTEST_SKIP() << "Tiled is not installed: only the TMX form was tried";
}

TEST_F(BuildMap, TheEngineScreenIsTheStageContentArea) {
  // A game whose content area is 960 x 640 gets tiles over all of it.
  platform::Stage::current().setContentSize(960, 640);
  // The reset makes the engine take the screen's size from the stage again, and it has to come
  // before the build, which draws for that size.
  quarrow::screen::reset();
  MapFile file;
  // At 40 x 30 cells the map is larger than the 30 x 20 cells of the view; otherwise (33, 20)
  // could be empty just for lying outside the map.
  file.width = 40;
  file.height = 30;
  file.layers = {tileLayer("ground", 40, 30, 1)};
  Ref<Map> map = quarrow::buildMap(Value(write("big.json", file)));
  auto& ground = *static_cast<quarrow::TileLayer*>(map->layer("ground"));
  EXPECT_EQ(quarrow::screen::current().width, 960);
  // 960 / 32 = 30 and 640 / 32 = 20. The margin of one cell reaches column 31, so 33 is clearly
  // past it.
  EXPECT_NE(ground.drawnTile(30, 20), nullptr);  // the bottom-right corner of the view
  EXPECT_EQ(ground.drawnTile(33, 20), nullptr);  // past it, with the margin
  map->destroy();
  platform::Stage::current().setContentSize(480, 320);
  // No reset comes between the two lines, so this shows that the engine's screen follows the stage
  // by itself.
  EXPECT_EQ(quarrow::screen::current().width, 480);
}

TEST_F(BuildMap, GroupsNestedTooDeepAreRefusedWithOneClearError) {
  // A tile layer and an object layer whose object comes from a template inside
  // `levels` groups: every pass over the layers reaches the innermost, and a map
  // nested deeper gets the same one error whatever its form.
  ASSERT_TRUE(platform::files::writeTextAtomic(dir_ / "maps" / "box.tx",
                                               R"(<template><object name="box" width="8" height="8"/></template>)"));
  auto json = [&](int levels) {
    // Two records joined by a comma, so they fit wherever one stands in a list of layers. The
    // object has no name or size of its own and must get them from the template.
    std::string inner = tileLayer("ground", 2, 2, 1) +
                        R"(,{"type":"objectgroup","name":"things","visible":true,"opacity":1,"x":0,"y":0,)"
                        R"("objects":[{"id":1,"template":"box.tx","x":4,"y":4}]})";
    // Wraps from the inside out, counting down, so g1 ends up outermost; the error text checked
    // below names the groups in that order.
    for (int i = levels; i >= 1; --i)
      inner = R"({"type":"group","name":"g)" + std::to_string(i) + R"(","visible":true,"opacity":1,"layers":[)" +
              inner + "]}";
    MapFile file;
    file.width = 2;
    file.height = 2;
    file.layers = {inner};
    return write("nested" + std::to_string(levels) + ".json", file);
  };
  auto tmx = [&](int levels) {
    std::string inner =
        R"(<layer id="1" name="ground" width="2" height="2"><data encoding="csv">1,1,1,1</data></layer>)"
        R"(<objectgroup id="2" name="things"><object id="1" template="box.tx" x="4" y="4"/></objectgroup>)";
    // The group ids start above 100 to stay clear of the layer ids 1 and 2.
    for (int i = levels; i >= 1; --i)
      inner = "<group id=\"" + std::to_string(100 + i) + "\" name=\"g" + std::to_string(i) + "\">" + inner + "</group>";
    const std::string name = "nested" + std::to_string(levels) + ".tmx";
    EXPECT_TRUE(platform::files::writeTextAtomic(
        dir_ / "maps" / name,
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<map version="1.10" orientation="orthogonal" width="2" height="2" tilewidth="32" tileheight="32">)"
        R"(<tileset firstgid="1" name="t" tilewidth="32" tileheight="32" tilecount="4" columns="4">)"
        R"(<image source="tiles.bmp" width="128" height="32"/></tileset>)" +
            inner + "</map>"));
    return "maps/" + name;
  };
  // Two lambdas never share a type, so both are wrapped in std::function to stand in one list.
  for (const auto& form : {std::function<std::string(int)>(json), std::function<std::string(int)>(tmx)}) {
    // 64 levels are the most that is accepted, so this build sits right on the limit and the later
    // one with 70 is beyond it.
    const std::string deep = form(64);
    SCOPED_TRACE(deep);
    Ref<Map> fine = quarrow::buildMap(Value(deep));
    EXPECT_NE(fine->layer("ground"), nullptr);
    auto* things = static_cast<quarrow::ObjectLayer*>(fine->layer("things"));
    ASSERT_NE(things, nullptr);
    ASSERT_EQ(things->objectList.size(), 1u);
    // The name is found only in box.tx, so reading it here proves that the template was applied at
    // the innermost level.
    EXPECT_EQ(things->object(1)->getField(Value("_name")), Value("box"));
    fine->destroy();
    // The console is emptied after the good build, so the exact count of one line below belongs to
    // the refused map alone.
    harness_->clearConsole();
    const std::string deeper = form(70);
    EXPECT_THROW(quarrow::buildMap(Value(deeper)), quarrow::EngineError);
    ASSERT_EQ(harness_->consoleLines().size(), 1u);
    const std::string line = harness_->consoleLines()[0];
    EXPECT_NE(line.find("nests group layers more than 64 deep (g1/g2/g3/...)"), std::string::npos) << line;
    // A tile layer at the bottom must not be half read and then blamed for its tiles: the depth is
    // the one thing reported.
    EXPECT_EQ(line.find("Invalid GID"), std::string::npos) << line;
  }
}

TEST_F(BuildMap, StillGroupsHearOfTheEnginesOwnEdits) {
  // Tile 2 animates between tiles 3 and 4; the game keeps the map in a still group.
  MapFile file;
  file.width = 3;
  file.height = 1;
  file.layers = {tileLayer("ground", 3, 1, 1)};
  const std::string path = write("still.json", file);
  std::string text = *platform::files::readText(dir_ / path);
  const std::string anim =
      R"("tiles":[{"id":1,"animation":[{"tileid":2,"duration":100},{"tileid":3,"duration":100}]}],)";
  // Replacing 0 characters inserts, so the animation goes in front of "margin" in the tileset; its
  // text ends with a comma for that reason.
  text.replace(text.find("\"margin\""), 0, anim);
  // The 14 is the length of the text that is searched for. Only the middle cell becomes gid 2, the
  // animated tile, so cell (1, 1) stays plain for the erase and the draw.
  text.replace(text.find("\"data\":[1,1,1]"), 14, "\"data\":[1,2,1]");
  ASSERT_TRUE(platform::files::writeTextAtomic(dir_ / path, text));
  Ref<platform::Group> still = platform::display::newGroup();
  Ref<Map> map = quarrow::buildMap(Value(path));
  still->insert(map);
  still->setStill(true);
  auto& ground = *static_cast<quarrow::TileLayer*>(map->layer("ground"));
  // The order matters: the erase empties cell (1, 1), which gives the draw after it something to
  // put back.
  struct Edit {
    const char* name;
    std::function<void()> run;
  } edits[] = {
      {"erase", [&] { ground.erase(1, 1, 1, 1); }},
      {"draw", [&] { ground.draw(1, 1, 1, 1); }},
      {"animate",
       [&] {
         // Six steps of 50 ms are 300 ms, well over the 100 ms of a frame, so the picture changes
         // at least once.
         for (int i = 0; i < 6; ++i) {
           harness_->advance(50);
           map->updateView();
         }
       }},
  };
  for (const Edit& e : edits) {
    const std::uint64_t before = still->stillVersion();
    e.run();
    // The group's version has to grow with each edit made below it; a still group whose version
    // stayed the same would have had no word of the change.
    EXPECT_GT(still->stillVersion(), before) << e.name;
  }
  map->destroy();
  still->removeSelf();
}
