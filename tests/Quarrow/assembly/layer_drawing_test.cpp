// What Tiled draws of a map's layers and tilesets, drawn by the engine: a layer's
// opacity and offset, group layers laid out as layers of their own (with their
// offsets, opacity, visibility and names handed down), tiles larger than the grid
// and tileset offsets, and a tileset's transparent colour. Checked on the built
// display tree and, where it shows the fault, on the pixels the harness draws.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../engine_test_support.hpp"
#include "Quarrow/Quarrow.hpp"
#include "Quarrow/quarrow_core/layer/tilelayer.hpp"
#include "Quarrow/quarrow_core/load/tilesets.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/testing/Harness.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Value;
using quarrow::Map;
using quarrow::Ref;

std::string cells(int count, int gid) {
  std::string data;
  for (int i = 0; i < count; ++i) data += (i ? "," : "") + std::to_string(gid);
  return data;
}

// A tile layer of the 4 x 2 test map, every cell `gid` unless `data` is given.
std::string tileLayer(const std::string& name, int gid, const std::string& more = "", const std::string& data = "") {
  return R"({"type":"tilelayer","name":")" + name + R"(","width":4,"height":2,"data":[)" +
         (data.empty() ? cells(8, gid) : data) + "]" + more + "}";
}

std::string group(const std::string& name, const std::string& layers, const std::string& more = "") {
  return R"({"type":"group","name":")" + name + R"(","layers":[)" + layers + "]" + more + "}";
}

class LayerDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    enginetest::resetEngineState();
    dir_ = enginetest::scratchDirectory("quarrow_layer_drawing");
    platform::testing::HarnessOptions options;
    options.resources = dir_;
    harness_ = std::make_unique<platform::testing::Harness>(options);
    harness_->physics().start();
    // Four 32 x 32 tiles: red, magenta (the transparent colour), green, blue; and
    // one 64 x 96 picture for tiles larger than the grid.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 128, 32, 32, SDL_PIXELFORMAT_RGBA32);
    const Uint32 colours[] = {SDL_MapRGBA(s->format, 200, 0, 0, 255), SDL_MapRGBA(s->format, 255, 0, 255, 255),
                              SDL_MapRGBA(s->format, 0, 200, 0, 255), SDL_MapRGBA(s->format, 0, 0, 200, 255)};
    for (int i = 0; i < 4; ++i) {
      SDL_Rect r{32 * i, 0, 32, 32};
      SDL_FillRect(s, &r, colours[i]);
    }
    ASSERT_EQ(SDL_SaveBMP(s, (dir_ / "tiles.bmp").c_str()), 0);
    SDL_FreeSurface(s);
    ASSERT_TRUE(enginetest::writePicture(dir_ / "tall.bmp", 64, 96, {0, 0, 200, 255}));
  }
  void TearDown() override {
    harness_.reset();
    enginetest::resetEngineState();
    fs::remove_all(dir_);
  }

  // A 4 x 2 map of 32-pixel cells; `tilesets` replaces the one 4-tile tileset.
  std::string write(const std::string& layers, const std::string& tilesetMore = "", const std::string& tilesets = "") {
    const std::string own = R"([{"firstgid":1,"name":"t","image":"tiles.bmp","imagewidth":128,"imageheight":32,)"
                            R"("tilewidth":32,"tileheight":32,"margin":0,"spacing":0)" +
                            tilesetMore + "}]";
    const std::string text = R"({"width":4,"height":2,"tilewidth":32,"tileheight":32,"orientation":"orthogonal",)"
                             R"("tilesets":)" +
                             (tilesets.empty() ? own : tilesets) + R"(,"layers":[)" + layers + "]}";
    EXPECT_TRUE(platform::files::writeTextAtomic(dir_ / "m.json", text));
    return "m.json";
  }

  std::vector<std::string> names(const Map& map) {
    std::vector<std::string> out;
    for (int i = map.numLayers(); i >= 1; --i) out.emplace_back(map.layer(i)->field("_name").asText());
    return out;  // bottom first, as Tiled lists them
  }

  platform::Color pixel(int x, int y) {
    harness_->runtime().render();
    return harness_->pixel(x, y);
  }

  fs::path dir_;
  std::unique_ptr<platform::testing::Harness> harness_;
};

bool near(double a, double b) { return std::abs(a - b) < 0.02; }

}  // namespace

TEST_F(LayerDrawing, OpacityAndOffsetOfALayer) {
  struct Case {
    const char* what;
    std::string more;
    bool camera;
    double alpha, x, y;
  };
  const Case cases[] = {
      {"plain", "", true, 1, 0, 0},
      {"half seen", R"(,"opacity":0.5)", true, 0.5, 0, 0},
      {"moved, camera on", R"(,"offsetx":10,"offsety":-6)", true, 1, 10, -6},
      {"moved, camera off", R"(,"offsetx":10,"offsety":-6)", false, 1, 10, -6},
      // A layer property that sets the alpha is taken times the opacity.
      {"alpha property", R"(,"opacity":0.5,"properties":{"alpha":"0.5"})", true, 0.25, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quarrow::settings::set("enableCamera", c.camera);
    Ref<Map> map = quarrow::buildMap(Value(write(tileLayer("ground", 1, c.more))));
    quarrow::Layer* layer = map->layer("ground");
    ASSERT_NE(layer, nullptr);
    EXPECT_DOUBLE_EQ(layer->alpha(), c.alpha);
    // The view update keeps the layer where the file puts it.
    map->updateView();
    map->updateView();
    EXPECT_DOUBLE_EQ(layer->x(), c.x);
    EXPECT_DOUBLE_EQ(layer->y(), c.y);
    EXPECT_TRUE(map->destroy());
    quarrow::settings::reset();
  }
}

TEST_F(LayerDrawing, OpacityBlendsWithWhatLiesBelow) {
  Ref<Map> map =
      quarrow::buildMap(Value(write(tileLayer("below", 4) + "," + tileLayer("above", 1, R"(,"opacity":0.5)"))));
  const platform::Color c = pixel(16, 16);  // red at half over blue
  EXPECT_TRUE(near(c.r, 100 / 255.0) && near(c.g, 0) && near(c.b, 100 / 255.0)) << c.r << "," << c.g << "," << c.b;
  map->destroy();
}

// Groups are laid out in Tiled's drawing order, their layers taking the groups'
// offsets (added), opacity (multiplied), visibility and names.
TEST_F(LayerDrawing, GroupLayersBecomeLayersOfTheirOwn) {
  const std::string layers = tileLayer("floor", 1) + "," +
                             group("house",
                                   tileLayer("walls", 3, R"(,"offsetx":2,"opacity":0.5)") + "," +
                                       group("roof", tileLayer("tiles", 4, R"(,"offsety":1,"visible":true)"),
                                             R"(,"offsetx":5,"offsety":7,"opacity":0.5,"visible":false)"),
                                   R"(,"offsetx":100,"offsety":10,"opacity":0.8,"parallaxx":0.5)") +
                             "," + tileLayer("top", 2);
  Ref<Map> map = quarrow::buildMap(Value(write(layers)));
  EXPECT_EQ(names(*map), (std::vector<std::string>{"floor", "walls", "tiles", "top"}));
  struct Expected {
    const char* name;
    double x, y, alpha;
    bool visible;
    std::vector<std::string> groups;
    double xParallax;
  };
  const Expected expected[] = {
      {"floor", 0, 0, 1, true, {}, 1},
      {"walls", 102, 10, 0.4, true, {"house"}, 0.5},
      {"tiles", 105, 18, 0.4, false, {"house", "roof"}, 0.5},
      {"top", 0, 0, 1, true, {}, 1},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    quarrow::Layer* layer = map->layer(e.name);
    ASSERT_NE(layer, nullptr);
    EXPECT_DOUBLE_EQ(layer->x(), e.x);
    EXPECT_DOUBLE_EQ(layer->y(), e.y);
    EXPECT_NEAR(layer->alpha(), e.alpha, 1e-12);
    EXPECT_EQ(layer->isVisible(), e.visible);
    EXPECT_DOUBLE_EQ(layer->field("xParallax").asNumber(0), e.xParallax);
    std::vector<std::string> groups;
    if (const platform::Table* list = layer->field("_group").asTable())
      for (const Value& name : list->positional()) groups.push_back(name.toString());
    EXPECT_EQ(groups, e.groups);
  }
  // Found by its path of groups too.
  EXPECT_EQ(map->layer("house/roof/tiles"), map->layer("tiles"));
  EXPECT_EQ(map->layer("house/walls"), map->layer("walls"));
  map->destroy();

  // The record lists the layers of the groups in their place, so inspect and the tile
  // bounds see them.
  quarrow::core::LoadedMap loaded = quarrow::loadMap("m.json");
  EXPECT_EQ(loaded.mapData.get("layers").length(), 4u);
  EXPECT_EQ(loaded.stats.get("numTiledLayers"), Value(4));
  EXPECT_EQ(loaded.mapData.get("_quarrow").get("layers").get(3).get("leftTile"), Value(1));
}

// Tint colours multiply the colours of a layer's tiles; a group's multiplies those
// of the layers inside it, its own tint with theirs. Pixels: the green tile (0, 200,
// 0) under a half-green-blue tint shows (0, 100, 0).
TEST_F(LayerDrawing, TintColoursMultiplyDownThroughGroups) {
  const std::string layers =
      tileLayer("plain", 3) + "," + tileLayer("tinted", 3, R"(,"tintcolor":"#ff8080")") + "," +
      group("outer", group("inner", tileLayer("deep", 3, R"(,"tintcolor":"#ffff00")"), R"(,"tintcolor":"#80ffff80")"),
            R"(,"tintcolor":"#80ff80")");
  Ref<Map> map = quarrow::buildMap(Value(write(layers)));
  struct Expected {
    const char* name;
    platform::Color tint;
  };
  const double half = 128.0 / 255;
  const Expected expected[] = {
      {"plain", {1, 1, 1, 1}},
      {"tinted", {1, half, half, 1}},
      {"deep", {half, 1, 0, half}},  // yellow, times the inner group's half-opaque cyan-ish, times outer green
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    auto* layer = static_cast<quarrow::TileLayer*>(map->layer(e.name));
    ASSERT_NE(layer, nullptr);
    auto* tile = dynamic_cast<platform::Image*>(layer->tile(1, 1));
    ASSERT_NE(tile, nullptr);
    EXPECT_NEAR(tile->tint().r, e.tint.r, 1.0 / 255);
    EXPECT_NEAR(tile->tint().g, e.tint.g, 1.0 / 255);
    EXPECT_NEAR(tile->tint().b, e.tint.b, 1.0 / 255);
    EXPECT_NEAR(tile->tint().a, e.tint.a, 1.0 / 255);
  }
  map->layer("plain")->setVisible(false);
  map->layer("deep")->setVisible(false);
  harness_->render();
  const platform::Color seen = harness_->pixel(16, 16);
  EXPECT_NEAR(seen.r, 0, 2.0 / 255);
  EXPECT_NEAR(seen.g, 100.0 / 255, 2.0 / 255);
  map->destroy();
}

TEST_F(LayerDrawing, GroupsThatAreInactiveOrMalformed) {
  // A group whose properties say "!inactive!" leaves its layers out, in the newer
  // property list form too (the reader leaves a group's own properties as they are).
  for (const std::string& properties : {std::string(R"({"!inactive!":"true"})"),
                                        std::string(R"([{"name":"!inactive!","type":"bool","value":true}])")}) {
    SCOPED_TRACE(properties);
    Ref<Map> map = quarrow::buildMap(Value(
        write(tileLayer("floor", 1) + "," + group("off", tileLayer("hidden", 2), R"(,"properties":)" + properties))));
    EXPECT_EQ(names(*map), (std::vector<std::string>{"floor"}));
    map->destroy();
  }
  struct Case {
    const char* what;
    std::string layers;
    std::string error;
  };
  const Case cases[] = {
      {"short layer in a group", group("g", R"({"type":"tilelayer","name":"short","width":4,"height":2,"data":[1]})"),
       "tile layer 'short' has 1 cells, expected 8"},
      {"layers not a list", R"({"type":"group","name":"g","layers":{"a":1}})", "of group 'g' must be a list"},
      {"bad encoding in a group", group("g", tileLayer("enc", 1, R"(,"encoding":"base64")", "1")),
       "Failed to decode map 'm.json'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness_->clearConsole();
    EXPECT_THROW(quarrow::buildMap(Value(write(c.layers))), quarrow::EngineError);
    std::string lines;
    for (const std::string& line : harness_->consoleLines()) lines += line + "\n";
    EXPECT_NE(lines.find(c.error), std::string::npos) << lines;
  }
}

// Group layers in their base64 form are decoded like the others (Tiled writes
// zlib-compressed base64 by default in some versions).
TEST_F(LayerDrawing, LayersOfGroupsAreReadInTheirNewerForms) {
  // Eight little-endian 32-bit cells of gid 3, base64.
  const std::string base64 = "AwAAAAMAAAADAAAAAwAAAAMAAAADAAAAAwAAAAMAAAA=";
  const std::string layer = R"({"type":"tilelayer","name":"enc","width":4,"height":2,"encoding":"base64","data":")" +
                            base64 + R"(","properties":[{"name":"props:kind","type":"string","value":"stone"}]})";
  Ref<Map> map = quarrow::buildMap(Value(write(group("g", layer))));
  auto* enc = static_cast<quarrow::TileLayer*>(map->layer("enc"));
  ASSERT_NE(enc, nullptr);
  ASSERT_NE(enc->drawnTile(4, 2), nullptr);
  EXPECT_EQ(enc->drawnTile(4, 2)->getField(Value("gid")), Value(3));
  EXPECT_EQ(enc->props().get("kind"), Value("stone"));
  map->destroy();
}

// A tile is drawn at its own size with its bottom-left corner on the cell's, moved
// by the tileset's offset, as Tiled draws it; one larger than the grid covers its
// neighbours in Tiled's order (later rows over earlier ones).
TEST_F(LayerDrawing, TilesAtTheirOwnSizeFromTheCellsBottomLeft) {
  const std::string tall = R"([{"firstgid":1,"name":"tall","image":"tall.bmp","imagewidth":64,"imageheight":96,)"
                           R"("tilewidth":64,"tileheight":96,"margin":0,"spacing":0)";
  struct Case {
    const char* what;
    std::string tilesets;
    std::string tilesetMore;
    double width, height, x, y;  // of the tile in cell (2, 2): its centre in the layer
  };
  const Case cases[] = {
      {"grid size", "", "", 32, 32, 48, 48},
      {"tileset offset", "", R"(,"tileoffset":{"x":-4,"y":6})", 32, 32, 44, 54},
      {"larger than the grid", tall + "}]", "", 64, 96, 64, 16},
      {"larger, with an offset", tall + R"(,"tileoffset":{"x":-32,"y":0}}])", "", 64, 96, 32, 16},
      {"fitted to the grid", tall + R"(,"tilerendersize":"grid"}])", "", 32, 32, 48, 48},
      // 64 x 96 kept in shape: 21.33 x 32, centred in the cell (32..64, 32..64).
      {"fitted, its shape kept", tall + R"(,"tilerendersize":"grid","fillmode":"preserve-aspect-fit"}])", "", 64.0 / 3,
       32, 48, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<Map> map = quarrow::buildMap(Value(write(tileLayer("ground", 1), c.tilesetMore, c.tilesets)));
    auto* ground = static_cast<quarrow::TileLayer*>(map->layer("ground"));
    platform::DisplayObject* tile = ground->drawnTile(2, 2);
    ASSERT_NE(tile, nullptr);
    EXPECT_DOUBLE_EQ(tile->width(), c.width);
    EXPECT_DOUBLE_EQ(tile->height(), c.height);
    EXPECT_DOUBLE_EQ(tile->x(), c.x);
    EXPECT_DOUBLE_EQ(tile->y(), c.y);
    map->destroy();
  }

  // Tall tiles: each row's tiles lie over those of the rows above, and each over its
  // left neighbour, whatever order the cells were drawn in.
  Ref<Map> map = quarrow::buildMap(Value(write(tileLayer("ground", 1), "", tall + "}]")));
  auto* ground = static_cast<quarrow::TileLayer*>(map->layer("ground"));
  auto order = [&](int x, int y) {
    for (std::size_t i = 0; i < ground->numChildren(); ++i)
      if (ground->child(i) == ground->drawnTile(x, y)) return static_cast<int>(i);
    return -1;
  };
  EXPECT_LT(order(1, 1), order(2, 1));
  EXPECT_LT(order(4, 1), order(1, 2));
  EXPECT_LT(order(3, 2), order(4, 2));
  ground->erase(1, 4, 1, 1);
  ground->draw(1, 4, 1, 1);  // the top row drawn again, last
  EXPECT_LT(order(4, 1), order(1, 2));
  EXPECT_LT(order(1, 1), order(2, 1));
  map->destroy();
}

// The tileset's transparent colour shows what lies below; the picture file and other
// tilesets of the same picture keep it.
TEST_F(LayerDrawing, TransparentColourOfATileset) {
  struct Case {
    const char* what;
    std::string tilesetMore;
    bool seeThrough;
  };
  const Case cases[] = {
      {"none", "", false},
      {"with #", R"(,"transparentcolor":"#ff00ff")", true},
      {"as TMX writes it", R"(,"transparentcolor":"FF00FF")", true},
      {"another colour", R"(,"transparentcolor":"#00ff00")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Blue below, magenta (tile 2) above, through a second tileset of the same picture.
    const std::string tilesets = R"([{"firstgid":1,"name":"plain","image":"tiles.bmp","imagewidth":128,)"
                                 R"("imageheight":32,"tilewidth":32,"tileheight":32,"margin":0,"spacing":0},)"
                                 R"({"firstgid":5,"name":"keyed","image":"tiles.bmp","imagewidth":128,)"
                                 R"("imageheight":32,"tilewidth":32,"tileheight":32,"margin":0,"spacing":0)" +
                                 c.tilesetMore + "}]";
    Ref<Map> map = quarrow::buildMap(Value(write(tileLayer("below", 4) + "," + tileLayer("above", 6), "", tilesets)));
    const platform::Color seen = pixel(16, 16);
    if (c.seeThrough)
      EXPECT_TRUE(near(seen.r, 0) && near(seen.b, 200 / 255.0)) << seen.r << "," << seen.g << "," << seen.b;
    else
      EXPECT_TRUE(near(seen.r, 1) && near(seen.b, 1)) << seen.r << "," << seen.g << "," << seen.b;
    map->destroy();
  }
  // A colour that is not one is said, and the picture drawn as it is.
  harness_->clearConsole();
  Ref<Map> map = quarrow::buildMap(Value(write(tileLayer("above", 2), R"(,"transparentcolor":"pink")")));
  std::string lines;
  for (const std::string& line : harness_->consoleLines()) lines += line + "\n";
  EXPECT_NE(lines.find("\"pink\" is not #rrggbb; the picture is drawn as it is"), std::string::npos) << lines;
  map->destroy();
}

// Tiled counts a tileset's whole tiles only and writes the count as `tilecount`; the
// next tileset's ids follow them. Without a count, a part tile at the edge counts too.
TEST_F(LayerDrawing, TileCountEndsATilesetsIds) {
  ASSERT_TRUE(enginetest::writePicture(dir_ / "ragged.bmp", 128, 40, {0, 200, 0, 255}));
  for (const bool counted : {true, false}) {
    SCOPED_TRACE(counted ? "with tilecount" : "without");
    const std::string tilesets = R"([{"firstgid":1,"name":"ragged","image":"ragged.bmp","imagewidth":128,)"
                                 R"("imageheight":40,"tilewidth":32,"tileheight":32,"margin":0,"spacing":0)" +
                                 std::string(counted ? R"(,"tilecount":4)" : "") +
                                 R"(},{"firstgid":5,"name":"t","image":"tiles.bmp","imagewidth":128,)"
                                 R"("imageheight":32,"tilewidth":32,"tileheight":32,"margin":0,"spacing":0}])";
    Ref<Map> map = quarrow::buildMap(Value(write(tileLayer("ground", 5), "", tilesets)));
    auto* ground = static_cast<quarrow::TileLayer*>(map->layer("ground"));
    ASSERT_NE(ground->drawnTile(1, 1), nullptr);
    EXPECT_EQ(ground->drawnTile(1, 1)->getField(Value("tileset")), Value(counted ? 2 : 1));
    EXPECT_EQ(map->tilesets->highestGID(), counted ? 8 : 12);
    map->destroy();
  }
}
