// The object layer: the shapes made from ellipses, polygons, polylines, tile
// objects and rectangles, their bodies (six parameters, layer and object
// switches), entries, visibility, the object list and searches, callbacks,
// destroy and bad data. Layer records are written here as JSON; tile objects
// draw from a two-frame sheet written as a PNG into a private resource folder.
#include "Quarrow/quarrow_core/layer/objectlayer.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../engine_test_support.hpp"
#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/load/tilesets.hpp"
#include "Quarrow/quarrow_core/map/map.hpp"
#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "Quarrow/quarrow_core/misc/geometry.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "quarrow_platform/json/Json.hpp"
#include "quarrow_platform/testing/Harness.hpp"

namespace fs = std::filesystem;
using platform::DisplayObject;
using platform::PhysicsWorld;
using platform::Value;
using quarrow::ObjectLayer;
using quarrow::Ref;

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a parse
// failure the test goes on with whatever came back, and the quoted JSON shows which text was at
// fault.
Value decode(const std::string& json) {
  Value v = platform::json::decode(json);
  EXPECT_TRUE(v.isTable()) << json;
  return v;
}

// Script lists count from 1, hence the loop bounds. An entry that is not a number becomes NaN,
// which equals nothing, so a comparison with the expected list fails instead of passing by
// accident.
std::vector<double> numbers(const Value& list) {
  std::vector<double> out;
  for (std::size_t i = 1; i <= list.length(); ++i) out.push_back(list.get(static_cast<double>(i)).asNumber(NAN));
  return out;
}

// The ends of a line's outline in content coordinates.
std::vector<platform::Point> outline(const DisplayObject& object) {
  // The cast is unchecked, so callers must pass a line. Points are stored in the line's own space;
  // converting them brings in its position and turn, which is what the tests want to see.
  const auto& line = static_cast<const platform::Line&>(object);
  std::vector<platform::Point> out;
  for (platform::Point p : line.points()) out.push_back(line.localToContent(p));
  return out;
}

// Measures the first part that physics really made, not the parameters it was asked for. Without a
// part the result is NaN, and EXPECT_NEAR fails on NaN, so a missing body cannot pass as a radius.
double bodyRadius(const DisplayObject& object) {
  auto part = PhysicsWorld::partParameters(object, 1);
  return part ? part->bounds.width() / 2 : NAN;
}

// Tests go through build(), which writes a record, has the layer made from it and inserts it into
// the map. Settings and screen metrics live outside the fixture and are shared by the whole
// process, so they are reset both before and after a test; otherwise a zoom or a callback would
// carry over.
class ObjectLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    enginetest::resetEngineState();
    dir_ = enginetest::scratchDirectory("quarrow_objectlayer");
    platform::testing::HarnessOptions options;
    options.resources = dir_;
    harness_ = std::make_unique<platform::testing::Harness>(options);
    // Started here because a build that asks for a body throws while the world is stopped; the one
    // test about that stops it again.
    harness_->physics().start();
    map_ = quarrow::Map::create();
    mapData_ = decode(R"({"stats":{"tileWidth":32,"tileHeight":32}})");
  }
  // The map is released while the harness is still alive. Resetting the settings also drops
  // callbacks that captured a test's local variables by reference, and those variables are gone by
  // now.
  void TearDown() override {
    map_ = nullptr;
    harness_.reset();
    quarrow::settings::reset();
    quarrow::screen::reset();
    fs::remove_all(dir_);
  }

  // A layer record with the given objects (JSON objects, comma separated) and
  // property table; kept in record_ so tests can reach into it.
  Value layerRecord(const std::string& objects, const std::string& properties = "{}") {
    // Both arguments are spliced in as raw JSON: objects without the surrounding brackets,
    // properties as a complete table. The name "objects" is the one the text-object warning is
    // expected to quote.
    record_ = decode(R"({"type":"objectgroup","name":"objects","properties":)" + properties + R"(,"objects":[)" +
                     objects + "]}");
    return record_;
  }

  // The layer is inserted once it is complete. If createLayer throws, the insert is not reached
  // and the map keeps nothing of the failed build, which the tests that count live objects rely
  // on.
  Ref<ObjectLayer> buildRecord(const Value& record, std::shared_ptr<const quarrow::tilesets::Tilesets> sets = nullptr) {
    Ref<ObjectLayer> layer = ObjectLayer::createLayer(*map_, mapData_, record, 1, std::move(sets));
    map_->insert(layer);
    return layer;
  }
  Ref<ObjectLayer> build(const std::string& objects, const std::string& properties = "{}",
                         std::shared_ptr<const quarrow::tilesets::Tilesets> sets = nullptr) {
    return buildRecord(layerRecord(objects, properties), std::move(sets));
  }

  // One tileset of two 32 x 32 frames, global ids 1 and 2.
  std::shared_ptr<const quarrow::tilesets::Tilesets> twoFrameTileset() {
    // The surface is 64 x 32, room for two frames side by side. Both have the same colour, so
    // tests tell the frames apart by number and not by looks.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64, 32, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 40, 120, 200, 255));
    EXPECT_EQ(IMG_SavePNG(s, (dir_ / "tiles.png").c_str()), 0);
    SDL_FreeSurface(s);
    auto sets = std::make_shared<quarrow::tilesets::Tilesets>();
    // Loaded by a name relative to the resource folder, so the PNG has to be on disk before this
    // line.
    sets->sheets.push_back(platform::ImageSheet::fromGrid("tiles.png", 32, 32));
    EXPECT_TRUE(sets->sheets[0]);
    // Layouts and tile properties run parallel to the sheets, with one entry for each sheet at the
    // same position. Adding a second sheet means extending these lists too.
    sets->layouts.push_back(decode(R"({"sequence":{"name":"default","start":1,"count":2}})"));
    sets->tileProperties.push_back(Value::table());
    // The position in this table is the global id, counted from 1, and each entry is a sheet and a
    // frame, both counted from 1 as well. Id 2 is thus the second entry, {1, 2}: sheet 1, frame 2.
    sets->gidTable = {{1, 1}, {1, 2}};
    return sets;
  }

  fs::path dir_;
  std::unique_ptr<platform::testing::Harness> harness_;
  Ref<quarrow::Map> map_;
  Value mapData_;
  Value record_;
};

// ---- Shapes ------------------------------------------------------------------

TEST_F(ObjectLayerTest, EllipseIsACircleScaledToItsBoxAndCentredOnIt) {
  struct Case {
    double x, y, w, h, rotation, zoom;
    double radius, xScale, yScale, cx, cy;
  };
  // The radius is half the longer side and the shorter side is reached by scaling: 40 x 20 gives
  // radius 20 and yScale 20 / 40 = 0.5. For the quarter turn the half size (20, 10) becomes (-10,
  // 20), so the centre is (100 - 10, 50 + 20) = (90, 70).
  const Case cases[] = {
      {100, 50, 40, 20, 0, 1, 20, 1, 0.5, 120, 60},
      {100, 50, 20, 40, 0, 1, 20, 0.5, 1, 110, 70},
      {100, 50, 40, 20, 90, 1, 20, 1, 0.5, 90, 70},  // corner + (w/2, h/2) turned a quarter
      {100, 50, 40, 20, 0, 2, 40, 1, 0.5, 240, 120},
      {100, 50, 40, 20, 90, 2, 40, 1, 0.5, 180, 140},  // turned in scaled units
      {7, 9, 0, 0, 0, 1, 0, 1, 1, 7, 9},               // a point: radius 0, unscaled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " rot " + std::to_string(c.rotation) + " zoom " +
                 std::to_string(c.zoom));
    quarrow::screen::Metrics m;
    // Set before the build, because the zoom goes into the numbers while the shapes are made. With
    // zoom 2 the corner (100, 50) becomes (200, 100) and the radius 20 becomes 40.
    m.zoomX = m.zoomY = c.zoom;
    quarrow::screen::set(m);
    char json[200];
    std::snprintf(json, sizeof json, R"({"ellipse":true,"x":%g,"y":%g,"width":%g,"height":%g,"rotation":%g})", c.x, c.y,
                  c.w, c.h, c.rotation);
    Ref<ObjectLayer> layer = build(json);
    ASSERT_EQ(layer->objectList.size(), 1u);
    auto* circle = dynamic_cast<platform::Circle*>(layer->object(1));
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->getField(Value("_objType")), Value("ellipse"));
    EXPECT_DOUBLE_EQ(circle->radius(), c.radius);
    EXPECT_DOUBLE_EQ(circle->xScale(), c.xScale);
    EXPECT_DOUBLE_EQ(circle->yScale(), c.yScale);
    EXPECT_NEAR(circle->x(), c.cx, 1e-9);
    EXPECT_NEAR(circle->y(), c.cy, 1e-9);
    EXPECT_DOUBLE_EQ(circle->rotation(), c.rotation);
    EXPECT_EQ(circle->parent(), layer.get());
    // The map outlives the loop, so each case takes its layer away again before the next one is
    // built.
    layer->destroy();
  }
}

TEST_F(ObjectLayerTest, EllipseBodyRadiusFollowsTheRadiusMode) {
  struct Case {
    const char* mode;
    bool autoShapes;
    const char* ownRadius;  // a physics:radius property, or null
    double radius;
  };
  // For the 40 x 20 ellipse the half sides are 20 and 10, which gives min 10, max 20 and average
  // 15. The value 77 matches none of these, so it shows clearly whether the written radius or the
  // made one was used.
  const Case cases[] = {
      {"min", true, nullptr, 10},     {"max", true, nullptr, 20},
      {"average", true, nullptr, 15}, {"min", true, "77", 10},  // the made radius replaces the written one
      {"other", true, "77", 77},                                // an unknown mode makes none
      {"max", false, "77", 77},                                 // nor does a layer built without shape generation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.autoShapes ? " auto" : " manual"));
    quarrow::settings::set("ellipseRadiusMode", c.mode);
    // Both settings have to be in place before build(), which makes the body parameters.
    quarrow::settings::set("autoGenerateObjectShapes", c.autoShapes);
    std::string props = R"({"physics:enabled":"true")";
    if (c.ownRadius) props += R"(,"physics:radius":")" + std::string(c.ownRadius) + "\"";
    props += "}";
    Ref<ObjectLayer> layer =
        build(R"({"ellipse":true,"x":100,"y":50,"width":40,"height":20,"rotation":0,"properties":)" + props + "}");
    ASSERT_NE(layer->object(1)->body(), nullptr);
    // Checks first the parameter handed to physics, then the size of the circle that came of it.
    // The parameter is a number even when it was written as the text "77".
    EXPECT_EQ(layer->bodyParameters(1).get("radius"), Value(c.radius));
    EXPECT_NEAR(bodyRadius(*layer->object(1)), c.radius, 1e-3);
    layer->destroy();
  }
}

TEST_F(ObjectLayerTest, PolygonOutlineIsClosedAtTheObjectsPointsAndItsBodyMatchesIt) {
  // The first point is not at the object's origin: the outline must still sit
  // at (x, y) + each point, and the body on the outline.
  Ref<ObjectLayer> layer =
      build(R"({"x":100,"y":200,"name":"p","polygon":[{"x":5,"y":5},{"x":45,"y":5},{"x":45,"y":25},{"x":5,"y":25}],)"
            R"("properties":{"physics:enabled":"true"}})");
  DisplayObject* line = layer->object(1);
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->kind(), platform::ObjectKind::Line);
  EXPECT_EQ(line->getField(Value("_objType")), Value("polygon"));
  EXPECT_EQ(line->getField(Value("points")), record_.get("objects").get(1).get("polygon"));  // the record's own list
  // The object's position plus each point: (100, 200) + (5, 5) = (105, 205). The first point comes
  // again at the end, which closes the outline with a fifth entry.
  const std::vector<platform::Point> expected = {{105, 205}, {145, 205}, {145, 225}, {105, 225}, {105, 205}};
  std::vector<platform::Point> got = outline(*line);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, expected[i].x, 1e-9) << i;
    EXPECT_NEAR(got[i].y, expected[i].y, 1e-9) << i;
  }
  auto part = PhysicsWorld::partParameters(*line, 1);
  ASSERT_TRUE(part);
  // The part's bounds are in the line's own space, so the corner is converted before comparing. A
  // body shifted against its outline would have the right size and still fail here.
  platform::Point corner = line->localToContent({part->bounds.xMin, part->bounds.yMin});
  EXPECT_NEAR(corner.x, 105, 1e-3);
  EXPECT_NEAR(corner.y, 205, 1e-3);
  EXPECT_NEAR(part->bounds.width(), 40, 1e-3);
  EXPECT_NEAR(part->bounds.height(), 20, 1e-3);
}

TEST_F(ObjectLayerTest, TenPointPolygonGetsAClockwiseShapeOfItsFirstEightPoints) {
  // Counter-clockwise on screen; points 9 and 10 lie far outside the first eight.
  Ref<ObjectLayer> layer =
      build(R"({"x":0,"y":0,"polygon":[{"x":0,"y":0},{"x":0,"y":20},{"x":10,"y":30},{"x":20,"y":30},{"x":30,"y":20},)"
            R"({"x":30,"y":0},{"x":20,"y":-10},{"x":10,"y":-10},{"x":100,"y":-50},{"x":50,"y":80}],)"
            R"("properties":{"physics:enabled":"true"}})");
  const auto& line = static_cast<const platform::Line&>(*layer->object(1));
  // The ten points and the repeated first one. The limit of eight applies to the body and does not
  // shorten the line that is drawn.
  EXPECT_EQ(line.points().size(), 11u);
  Value shape = layer->bodyParameters(1).get("shape");
  // The first eight points in reverse, flattened to x, y pairs: the eighth, (10, -10), now leads
  // and the first, (0, 0), ends the list. Reversing is what turns the counter-clockwise input
  // clockwise.
  EXPECT_EQ(numbers(shape), (std::vector<double>{10, -10, 20, -10, 30, 0, 30, 20, 20, 30, 10, 30, 0, 20, 0, 0}));
  EXPECT_TRUE(quarrow::geometry::isPolyClockwise(shape));
  auto part = PhysicsWorld::partParameters(line, 1);
  ASSERT_TRUE(part);
  // Had point 9 or 10 got into the body, the bounds would reach x 100 and y from -50 to 80.
  // Staying within 30, 30 and -10 shows that they were left out.
  EXPECT_NEAR(part->bounds.xMax, 30, 1e-3);
  EXPECT_NEAR(part->bounds.yMax, 30, 1e-3);
  EXPECT_NEAR(part->bounds.yMin, -10, 1e-3);
}

TEST_F(ObjectLayerTest, PolylineGetsAClosedShapeButAnOpenLine) {
  Ref<ObjectLayer> layer = build(R"({"x":10,"y":10,"polyline":[{"x":0,"y":0},{"x":40,"y":0},{"x":40,"y":30}],)"
                                 R"("properties":{"physics:enabled":"true"}})");
  DisplayObject* line = layer->object(1);
  EXPECT_EQ(line->getField(Value("_objType")), Value("polyline"));
  std::vector<platform::Point> got = outline(*line);
  // Three points in and three out: unlike a polygon, the drawn line does not return to its start.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_DOUBLE_EQ(got[2].x, 50);
  EXPECT_DOUBLE_EQ(got[2].y, 40);
  // These points already run clockwise on the screen, right and then down, so their order is kept.
  // The first point is not repeated here; closing the outline is left to the shape.
  EXPECT_EQ(numbers(layer->bodyParameters(1).get("shape")), (std::vector<double>{0, 0, 40, 0, 40, 30}));
  auto part = PhysicsWorld::partParameters(*line, 1);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->fixtures, 1);  // one closed outline, not a chain of segments
}

TEST_F(ObjectLayerTest, PointListsWithFewerThanTwoPointsAreLeftOutWithAWarning) {
  Ref<ObjectLayer> layer =
      build(R"({"name":"a","x":0,"y":0,"polygon":[]},{"name":"","x":0,"y":0,"polyline":[{"x":1,"y":1}]},)"
            R"({"name":"c","x":0,"y":0,"polygon":5},{"name":"r","x":0,"y":0,"width":8,"height":8})");
  // Three ways to have too few points: an empty list, a single point, and a value that is not a
  // list. None of them stops the build, and the good object after them is still made.
  ASSERT_EQ(layer->objectList.size(), 1u);
  // The rectangle is fourth in the file but first in the layer: left-out objects leave no gap in
  // the object list, while the warnings count by file position. The two numbers differ once
  // something has been skipped.
  EXPECT_EQ(layer->object(1)->getField(Value("_name")), Value("r"));
  EXPECT_TRUE(harness_->consoleHas("Warning: object \"a\" at index 1 is a polygon with fewer than 2 points"));
  // The object's name is empty here, so the message leaves it out and the index alone identifies
  // the object.
  EXPECT_TRUE(harness_->consoleHas("Warning: object at index 2 is a polyline with fewer than 2 points"));
  EXPECT_TRUE(harness_->consoleHas("Warning: object \"c\" at index 3 is a polygon"));
}

// A tile object as Tiled draws it: its frame stretched to the object's box, the
// tileset's alignment point on the object's position, turned about that point,
// flipped within its box. Checked by where the box's corners land on the screen.
TEST_F(ObjectLayerTest, TileObjectFillsItsBoxTurnedAboutItsAlignmentPoint) {
  struct Case {
    const char* what;
    std::string object;  // the object's fields besides gid
    double gid, zoom;
    const char* alignment;  // the tileset's objectalignment, or null
    // Where the frame's own top-left, top-right and bottom-left corners land.
    platform::Point topLeft, topRight, bottomLeft;
  };
  // Tiled keeps the flips in high bits of the global id: 2 to the power 31, 30 and 29. They are
  // added to the tile's id, so a horizontally flipped tile 2 is 2147483650, which a double holds
  // exactly.
  constexpr double H = 2147483648.0, V = 1073741824.0, D = 536870912.0;
  // Sine and cosine of 45 degrees. The frame's left edge, 32 long and pointing up from the
  // position, ends at (32r, -32r) after the turn; adding the top edge (32r, 32r) gives the
  // top-right corner (64r, 0).
  const double r = std::sqrt(0.5);
  // Without an alignment the position is the box's bottom-left, so y 50 less a height of 32 puts
  // the top at 18. Centred and turned a quarter, the corner offset (-16, -16) becomes (16, -16),
  // which lands at (26, 34).
  const Case cases[] = {
      {"at the tile's size, standing on its position", R"("x":10,"y":50)", 2, 1, nullptr, {10, 18}, {42, 18}, {10, 50}},
      {"stretched to its box", R"("x":10,"y":50,"width":64,"height":16)", 2, 1, nullptr, {10, 34}, {74, 34}, {10, 50}},
      {"and zoomed", R"("x":10,"y":50,"width":64,"height":16)", 2, 2, nullptr, {20, 68}, {148, 68}, {20, 100}},
      {"turned about its bottom-left",
       R"("x":10,"y":50,"width":32,"height":32,"rotation":90)",
       2,
       1,
       nullptr,
       {42, 50},
       {42, 82},
       {10, 50}},
      {"turned by 45 degrees",
       R"("x":0,"y":0,"width":32,"height":32,"rotation":45)",
       2,
       1,
       nullptr,
       {32 * r, -32 * r},
       {64 * r, 0},
       {0, 0}},
      {"aligned at its centre",
       R"("x":10,"y":50,"width":32,"height":32,"rotation":90)",
       2,
       1,
       "center",
       {26, 34},
       {26, 66},
       {-6, 34}},
      {"aligned at its top-right",
       R"("x":10,"y":50,"width":32,"height":16)",
       2,
       1,
       "topright",
       {-22, 50},
       {10, 50},
       {-22, 66}},
      {"flipped horizontally", R"("x":10,"y":50)", H + 2, 1, nullptr, {42, 18}, {10, 18}, {42, 50}},
      {"flipped vertically", R"("x":10,"y":50)", V + 2, 1, nullptr, {10, 50}, {42, 50}, {10, 18}},
      // The axes swapped: the picture stretched to 64 x 16 is transposed into a
      // 16 x 64 footprint standing on the object's position.
      {"flipped diagonally",
       R"("x":10,"y":50,"width":64,"height":16)",
       D + 2,
       1,
       nullptr,
       {10, -14},
       {10, 50},
       {26, -14}},
      {"turned a quarter clockwise (diagonal and horizontal)",
       R"("x":10,"y":50,"width":64,"height":16)",
       D + H + 2,
       1,
       nullptr,
       {26, -14},
       {26, 50},
       {10, -14}},
  };
  auto sets = twoFrameTileset();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quarrow::screen::Metrics m;
    m.zoomX = m.zoomY = c.zoom;
    quarrow::screen::set(m);
    Value tileset = platform::makeTable({{"name", "t"}});
    if (c.alignment) tileset.set("objectalignment", c.alignment);
    // The alignment is read from the map data and not from the loaded sheets. The list is made
    // anew for each case, so that one case's alignment does not stay on for the next.
    Value tilesetList = Value::table();
    tilesetList.asTable()->append(tileset);
    mapData_.set("tilesets", tilesetList);
    // The id is written by formatNumber because a flipped one has ten digits. The %g used in other
    // tests keeps six, which would lose the tile number.
    Ref<ObjectLayer> layer = build("{" + c.object + R"(,"gid":)" + platform::formatNumber(c.gid) + "}", "{}", sets);
    auto* sprite = dynamic_cast<platform::Sprite*>(layer->object(1));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getField(Value("_objType")), Value("image"));
    // The flip bits must be gone before the frame is looked up, so every case shows frame 2.
    EXPECT_EQ(sprite->sheetFrame(), 2);
    const double w = sprite->width(), h = sprite->height();
    // The sprite's own space has its origin at the centre, so half the size is taken off first.
    // Flips show up through the conversion: the frame's top-left stays the same local point and
    // lands on the other side of the box.
    auto expectAt = [&](const char* corner, platform::Point local, platform::Point expected) {
      const platform::Point p = sprite->localToContent({local.x - w / 2, local.y - h / 2});
      EXPECT_NEAR(p.x, expected.x, 1e-9) << corner;
      EXPECT_NEAR(p.y, expected.y, 1e-9) << corner;
    };
    expectAt("top-left", {0, 0}, c.topLeft);
    expectAt("top-right", {w, 0}, c.topRight);
    expectAt("bottom-left", {0, h}, c.bottomLeft);
    layer->destroy();
  }
}

// On an isometric map objects lie where Tiled draws them: their coordinates, in a
// space of square cells tileheight a side, projected onto the diamonds. A rectangle
// is the diamond of its corners (a body of that shape), a tile object stands upright
// on its projected position, its bottom centre there.
TEST_F(ObjectLayerTest, IsometricObjectsLieInTheProjectedSpace) {
  // With these tiles a point (x, y) goes to 160 + (x - y) across and (x + y) / 2 down. The path's
  // start (32, 0) therefore lands at (192, 16).
  mapData_ = decode(R"({"orientation":"isometric","tilewidth":64,"tileheight":32,"width":5,"height":5,)"
                    R"("stats":{"tileWidth":64,"tileHeight":32}})");
  // The diamond's body is made from its generated points, so shape generation is switched on
  // before the build.
  quarrow::settings::set("autoGenerateObjectShapes", true);
  Ref<ObjectLayer> layer =
      build(R"({"name":"wall","x":0,"y":0,"width":32,"height":32,"properties":{"physics:enabled":"true"}},)"
            R"({"name":"path","x":32,"y":0,"polyline":[{"x":0,"y":0},{"x":32,"y":32}]},)"
            R"({"name":"tile","x":32,"y":32,"gid":2})",
            "{}", twoFrameTileset());
  platform::DisplayObject* wall = layer->object(1);
  ASSERT_NE(wall, nullptr);
  EXPECT_DOUBLE_EQ(wall->x(), 160);  // the map's top corner: 5 half-tiles in
  EXPECT_DOUBLE_EQ(wall->y(), 0);
  using Points = std::vector<std::pair<double, double>>;
  auto pointsOf = [](const platform::DisplayObject& object) {
    Points out;
    const Value list = object.getField(Value("points"));
    for (std::size_t i = 1; i <= list.length(); ++i)
      out.emplace_back(list.get(static_cast<double>(i)).get("x").asNumber(),
                       list.get(static_cast<double>(i)).get("y").asNumber());
    return out;
  };
  // The square's corners relative to its first one, each projected: (32, 0) gives (32, 16), (32,
  // 32) gives (0, 32) and (0, 32) gives (-32, 16). The diamond is 64 wide and 32 high, as the
  // body's bounds confirm.
  EXPECT_EQ(pointsOf(*wall), (Points{{0, 0}, {32, 16}, {0, 32}, {-32, 16}}));
  ASSERT_NE(wall->body(), nullptr);
  auto part = platform::PhysicsWorld::partParameters(*wall, 1);
  ASSERT_TRUE(part.has_value());
  EXPECT_NEAR(part->bounds.width(), 64, 1e-3);
  EXPECT_NEAR(part->bounds.height(), 32, 1e-3);
  platform::DisplayObject* path = layer->object(2);
  EXPECT_DOUBLE_EQ(path->x(), 192);
  EXPECT_DOUBLE_EQ(path->y(), 16);
  // Points are projected as offsets from the object's position. The map's top corner must not be
  // added again, so (32, 32) becomes (0, 32).
  EXPECT_EQ(pointsOf(*path), (Points{{0, 0}, {0, 32}}));
  platform::DisplayObject* tile = layer->object(3);
  EXPECT_DOUBLE_EQ(tile->x(), 160);
  // The position (32, 32) projects to (160, 32). The upright frame is 32 high and has its bottom
  // centre there, which puts its own centre 16 above, at y 16.
  EXPECT_DOUBLE_EQ(tile->y(), 16);
}

TEST_F(ObjectLayerTest, TileObjectWithAnUnknownGidIsLeftOutWithAWarning) {
  Ref<ObjectLayer> layer = build(R"({"name":"t","x":0,"y":0,"gid":99},{"x":0,"y":0,"gid":1})", "{}", twoFrameTileset());
  // The unknown id costs just that object; the next one, with id 1, is still made.
  EXPECT_EQ(layer->objectList.size(), 1u);
  EXPECT_TRUE(
      harness_->consoleHas("Warning: object \"t\" at index 1 shows the global tile id 99, which no tileset holds"));
  // The tilesets pointer is null here, which has to act like a set without tiles: the object is
  // dropped and the build goes on.
  Ref<ObjectLayer> without = build(R"({"x":0,"y":0,"gid":1})");  // no tilesets at all
  EXPECT_EQ(without->objectList.size(), 0u);
}

TEST_F(ObjectLayerTest, RectangleCentreSizeAndKind) {
  struct Case {
    double x, y, w, h, rotation, zoom;
    double cx, cy, width, height;
    const char* objType;  // null: none
  };
  // The centre is the corner plus half the size: 64 + 16 = 80 and 96 + 16 = 112. Equal sides make
  // a "square", a size of zero a "point", and 40 x 20 gets neither. The fourth case turns (20, 10)
  // into (-10, 20), hence (90, 70).
  const Case cases[] = {
      {64, 96, 32, 32, 0, 1, 80, 112, 32, 32, "square"},
      {5, 6, 0, 0, 0, 1, 5, 6, 0, 0, "point"},
      {10, 20, 40, 20, 0, 1, 30, 30, 40, 20, nullptr},
      {100, 50, 40, 20, 90, 1, 90, 70, 40, 20, nullptr},
      {64, 96, 32, 16, 0, 2, 160, 208, 64, 32, nullptr},
      {64, 96, 32, 32, 90, 2, 48, 112, 64, 64, "square"},  // turned about the unscaled corner
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " rot " + std::to_string(c.rotation) + " zoom " +
                 std::to_string(c.zoom));
    quarrow::screen::Metrics m;
    m.zoomX = m.zoomY = c.zoom;
    quarrow::screen::set(m);
    char json[200];
    std::snprintf(json, sizeof json, R"({"x":%g,"y":%g,"width":%g,"height":%g,"rotation":%g})", c.x, c.y, c.w, c.h,
                  c.rotation);
    Ref<ObjectLayer> layer = build(json);
    auto* rect = dynamic_cast<platform::Rect*>(layer->object(1));
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->getField(Value("_objType")), Value("rectangle"));
    EXPECT_NEAR(rect->x(), c.cx, 1e-9);
    EXPECT_NEAR(rect->y(), c.cy, 1e-9);
    EXPECT_DOUBLE_EQ(rect->width(), c.width);
    EXPECT_DOUBLE_EQ(rect->height(), c.height);
    EXPECT_DOUBLE_EQ(rect->rotation(), c.rotation);
    // `_objType` says rectangle in each of these cases, while the finer kind sits in a separate
    // field, `objType`. Where no kind applies the field is absent, which an empty Value stands
    // for.
    EXPECT_EQ(rect->getField(Value("objType")), c.objType ? Value(c.objType) : Value());
    layer->destroy();
  }
}

TEST_F(ObjectLayerTest, PointAndSquareKindsOnlyUnderTheirSetting) {
  const char* objects = R"({"x":0,"y":0,"width":0,"height":0},{"x":0,"y":0,"width":8,"height":8})";
  Ref<ObjectLayer> layer = build(objects);
  // The search goes by `_objType`, so the point and the square both count as rectangles and
  // "point" finds nothing. The finer kind is found by naming its field in a literal search.
  EXPECT_EQ(layer->objTypeIs("rectangle", true).list.size(), 2u);
  EXPECT_EQ(layer->objTypeIs("point", true).list.size(), 0u);
  EXPECT_EQ(layer->_literal("point", "objType", true).list, (std::vector<DisplayObject*>{layer->object(1)}));
  // Read during the build: the layer made above keeps its kinds, and just the one built after this
  // line goes without.
  quarrow::settings::set("objTypeRectPointSquare", false);
  Ref<ObjectLayer> plain = build(objects);
  EXPECT_TRUE(plain->object(1)->getField(Value("objType")).isAbsent());
  EXPECT_TRUE(plain->object(2)->getField(Value("objType")).isAbsent());
}

// ---- Bodies ------------------------------------------------------------------

TEST_F(ObjectLayerTest, OnlyTheSixBodyParametersReachTheBody) {
  // The values are written as texts and reach the body converted, "0.9" as a number and "true" as
  // a boolean. With radius and shape, seen in other tests, the four that pass here make up the
  // six.
  Ref<ObjectLayer> layer =
      build(R"({"x":0,"y":0,"width":32,"height":32,"properties":{"physics:enabled":"true","physics:friction":"0.9",)"
            R"("physics:density":"2.5","physics:isSensor":"true","physics:bounce":"0.4",)"
            R"("physics:filter":"!json!{\"groupIndex\":-1}","physics:bodyType":"dynamic"}})");
  Value params = layer->bodyParameters(1);
  ASSERT_TRUE(params.isTable());
  // Counting the entries catches an extra parameter that no line below names, such as the switch
  // itself or bodyType.
  EXPECT_EQ(params.asTable()->size(), 4u);
  EXPECT_EQ(params.get("friction"), Value(0.9));
  EXPECT_EQ(params.get("density"), Value(2.5));
  EXPECT_EQ(params.get("isSensor"), Value(true));
  EXPECT_EQ(params.get("bounce"), Value(0.4));
  EXPECT_TRUE(params.get("filter").isAbsent());
  auto part = PhysicsWorld::partParameters(*layer->object(1), 1);
  ASSERT_TRUE(part);
  EXPECT_NEAR(part->friction, 0.9, 1e-6);
  EXPECT_TRUE(part->isSensor);
  // The prefixed physics:bodyType is not one of the parameters, so the body stays static. A plain
  // bodyType property does change it, because it is applied to the finished object as an ordinary
  // field.
  EXPECT_EQ(layer->object(1)->getField(Value("bodyType")), Value("static"));
}

TEST_F(ObjectLayerTest, LayerPhysicsGivesBodiesUnlessAnObjectTurnsItsOwnOff) {
  Ref<ObjectLayer> layer = build(
      R"({"name":"plain","x":0,"y":0,"width":32,"height":32},)"
      R"({"name":"off","x":40,"y":0,"width":32,"height":32,"properties":{"physics:enabled":"false"}},)"
      R"({"name":"own","x":80,"y":0,"width":32,"height":32,"properties":{"physics:bounce":"0.9"}},)"
      R"({"name":"two","x":120,"y":0,"width":32,"height":32,"properties":{"physics:radius":"16","physics2:radius":"12"}})",
      R"({"physics:enabled":"true","physics:bounce":"0.5","physics:friction":"0.1"})");
  auto byName = [&](const char* n) { return layer->object(std::string_view(n)); };
  ASSERT_NE(byName("plain")->body(), nullptr);
  // The object has no physics property of its own, so both the switch and the bounce come from the
  // layer.
  EXPECT_NEAR(PhysicsWorld::partParameters(*byName("plain"), 1)->bounce, 0.5, 1e-6);
  EXPECT_EQ(byName("off")->body(), nullptr);
  EXPECT_TRUE(layer->bodyParameters(2).isAbsent());
  // Fallback works per parameter: the object's own bounce 0.9 wins over the layer's 0.5, while the
  // friction it does not mention is still taken from the layer.
  EXPECT_NEAR(PhysicsWorld::partParameters(*byName("own"), 1)->bounce, 0.9, 1e-6);
  EXPECT_NEAR(PhysicsWorld::partParameters(*byName("own"), 1)->friction, 0.1, 1e-6);
  // Two bodies in the object's set: one body of two parts, the first with the layer's fallbacks.
  Value two = layer->bodyParameters(4);
  // With several bodies the parameters are a list of tables instead of one table. The layer's
  // values go into the first entry alone, so the second has a radius but no bounce.
  ASSERT_EQ(two.length(), 2u);
  EXPECT_EQ(two.get(1).get("bounce"), Value(0.5));
  EXPECT_EQ(two.get(2).get("radius"), Value(12));
  EXPECT_TRUE(two.get(2).get("bounce").isAbsent());
  EXPECT_NEAR(PhysicsWorld::partParameters(*byName("two"), 2)->bounds.width(), 24, 1e-3);
  // The bodies of "plain", "own" and "two"; the two parts of "two" belong to one body and count
  // once.
  EXPECT_EQ(harness_->bodies(), 3u);

  // No switch anywhere: no body.
  Ref<ObjectLayer> none = build(R"({"x":0,"y":0,"width":32,"height":32,"properties":{"physics:bounce":"0.9"}})");
  // A physics parameter by itself does not ask for a body; the switch has to be on at the object
  // or at its layer.
  EXPECT_EQ(none->object(1)->body(), nullptr);
}

TEST_F(ObjectLayerTest, BodiesNeedAStartedPhysicsWorld) {
  harness_->physics().stop();
  Ref<ObjectLayer> fine = build(R"({"x":0,"y":0,"width":32,"height":32})");  // no body asked for
  EXPECT_EQ(fine->objectList.size(), 1u);
  // Counted after the first layer was built, so the comparison at the end measures just the failed
  // one.
  const std::size_t live = harness_->liveObjects();
  // The object that needs a body comes second, so the build fails with a finished object already
  // in the layer. This is what makes the clean-up worth checking.
  EXPECT_THROW(build(R"({"x":0,"y":0,"width":32,"height":32},{"x":0,"y":0,"width":32,"height":32,)"
                     R"("properties":{"physics:enabled":"true"}})"),
               quarrow::EngineError);
  EXPECT_TRUE(harness_->consoleHas("Error: An object has a physics body, but the physics world is not running: call "));
  EXPECT_EQ(harness_->liveObjects(), live);  // the half-made layer is gone
}

// ---- Entries, visibility, names ----------------------------------------------

TEST_F(ObjectLayerTest, EntriesComeAfterTheBodyAndBeforeVisibilityAndNames) {
  // The first object's properties deliberately collide with names the engine writes itself. Which
  // value survives tells which step came later.
  Ref<ObjectLayer> layer = build(
      R"({"name":"h1","type":"pit","x":0,"y":0,"width":32,"height":32,"properties":{"physics:enabled":"true",)"
      R"("name":"hole","kind":"door","bodyType":"dynamic","isVisible":"false","_name":"fake","_type":"fake",)"
      R"("props:score":"10","deep.er":"11","!nodot!a.b":"12"}},)"
      R"({"name":"h2","x":0,"y":0,"width":32,"height":32})",
      R"({"objects:kind":"wall","objects:self.layer":"true","props:level":"77","speed":"33","layer:mode":"fast"})");
  DisplayObject* h1 = layer->object(1);
  DisplayObject* h2 = layer->object(2);
  // A plain `name` property is an ordinary field and does not touch `_name`, which keeps the
  // object's name from the file.
  EXPECT_EQ(h1->getField(Value("name")), Value("hole"));
  EXPECT_EQ(h1->getField(Value("kind")), Value("door"));  // the object's own entries come after the layer's
  EXPECT_EQ(h2->getField(Value("kind")), Value("wall"));
  EXPECT_EQ(h2->getField(Value("self")).get("layer"), Value(true));
  EXPECT_EQ(h1->getField(Value("bodyType")), Value("dynamic"));  // the body was there to take it
  // Visibility is set after the entries and so overrides the isVisible property. `_name` and
  // `_type` are written after them as well, which is why "fake" is gone from both.
  EXPECT_TRUE(h1->isVisible());
  EXPECT_EQ(h1->getField(Value("_name")), Value("h1"));
  EXPECT_EQ(h1->getField(Value("_type")), Value("pit"));
  // The second object has no type in the file, so the field stays absent and is not set to an
  // empty text.
  EXPECT_TRUE(h2->getField(Value("_type")).isAbsent());
  EXPECT_EQ(h1->getField(Value("props")).get("score"), Value(10));
  // The props table is there even if no property fills it, so scripts can index it without a
  // check.
  EXPECT_TRUE(h2->getField(Value("props")).isTable());
  EXPECT_EQ(h1->getField(Value("deep")).get("er"), Value(11));
  // The "!nodot!" mark keeps the dot as part of this one name, whereas "deep.er" without a mark
  // made a table.
  EXPECT_EQ(h1->getField(Value("a.b")), Value(12));
  // Layer properties without the "objects:" prefix stay with the layer: "props:level" in its props
  // table, "speed" and "layer:mode" as its fields.
  EXPECT_EQ(layer->props().get("level"), Value(77));
  EXPECT_EQ(layer->field("speed"), Value(33));
  EXPECT_EQ(layer->field("mode"), Value("fast"));
}

TEST_F(ObjectLayerTest, DottedNamesFollowTheSettingAsItStoodWhenTheBuildBegan) {
  quarrow::settings::set("dotImpliesTable", false);
  // A callback that turns the setting on during the build does not change this build.
  quarrow::settings::set("onObj", Value(platform::Function([](std::span<const Value>) -> Value {
                           quarrow::settings::set("dotImpliesTable", true);
                           return {};
                         })));
  // The callback runs for the first object, before the second one is made. If the setting were
  // read per object, the second would get a table `a` instead of the field "a.b".
  Ref<ObjectLayer> layer = build(R"({"x":0,"y":0,"width":8,"height":8,"properties":{"a.b":"12","!dot!c.d":"13"}},)"
                                 R"({"x":0,"y":0,"width":8,"height":8,"properties":{"a.b":"12"}})");
  EXPECT_EQ(layer->object(1)->getField(Value("a.b")), Value(12));
  // The "!dot!" mark asks for a table for this one name, even though the setting is off.
  EXPECT_EQ(layer->object(1)->getField(Value("c")).get("d"), Value(13));
  EXPECT_EQ(layer->object(2)->getField(Value("a.b")), Value(12));
  EXPECT_TRUE(layer->object(2)->getField(Value("a")).isAbsent());
}

TEST_F(ObjectLayerTest, VirtualObjectsVisibleHidesShapesButNotTileObjects) {
  const std::string objects =
      R"({"ellipse":true,"x":0,"y":0,"width":8,"height":8},{"x":0,"y":0,"polygon":[{"x":0,"y":0},{"x":8,"y":0},{"x":8,"y":8}]},)"
      R"({"x":0,"y":0,"polyline":[{"x":0,"y":0},{"x":8,"y":0}]},{"x":0,"y":0,"width":8,"height":8},)"
      R"({"x":0,"y":0,"gid":1})";
  auto sets = twoFrameTileset();
  for (bool visible : {true, false}) {
    SCOPED_TRACE(visible);
    // Visibility is decided while the layer is built, so the setting is changed before each build
    // and a new layer is made for each value.
    quarrow::settings::set("virtualObjectsVisible", visible);
    Ref<ObjectLayer> layer = build(objects, "{}", sets);
    ASSERT_EQ(layer->objectList.size(), 5u);
    for (std::size_t i = 1; i <= 4; ++i) EXPECT_EQ(layer->object(i)->isVisible(), visible) << i;
    // A tile object has a picture of its own to show, so the switch for outline shapes leaves it
    // visible in both rounds.
    EXPECT_TRUE(layer->object(5)->isVisible());
    layer->destroy();
  }
}

TEST_F(ObjectLayerTest, ObjectsAreFiledByPositionAndByNameTheLaterOfOneNameWinning) {
  Ref<ObjectLayer> layer =
      build(R"({"name":"wall","type":"a","x":0,"y":0,"width":8,"height":8},)"
            R"({"name":"wall","type":"b","x":10,"y":0,"width":8,"height":8},)"
            R"({"name":"","x":20,"y":0,"width":8,"height":8},{"x":30,"y":0,"width":8,"height":8})");
  ASSERT_EQ(layer->objectList.size(), 4u);
  DisplayObject* first = layer->object(1);
  DisplayObject* second = layer->object(2);
  EXPECT_NE(first, second);
  // The name table has room for one object per name, so the second "wall" replaces the first
  // there. Both remain in the object list by position.
  EXPECT_EQ(layer->object(std::string_view("wall")), second);
  EXPECT_EQ(layer->objectByName.size(), 1u);  // the unnamed are not filed by name
  // Searches walk the object list and not the name table, which is why they find both objects of
  // the same name, in file order.
  EXPECT_EQ(layer->nameIs("wall", true).list, (std::vector<DisplayObject*>{first, second}));
  auto it = layer->nameIs("wall");
  EXPECT_EQ(it.next(), first);
  EXPECT_EQ(it.next(), second);
  EXPECT_EQ(it.next(), nullptr);
  // Asking again past the end gives null again; the iterator does not start over.
  EXPECT_EQ(it.next(), nullptr);
  // The same list as a field of the layer.
  Value list = layer->field("object");
  // The field holds positions and names in one table. Its length counts the positions, so the name
  // "wall" does not make it five.
  EXPECT_EQ(list.get("wall").asObject(), second);
  EXPECT_EQ(list.get(1).asObject(), first);
  EXPECT_EQ(list.length(), 4u);
  // Drawn in file order, each on top of the ones before.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(layer->child(i), layer->object(i + 1));
  EXPECT_EQ(layer->objects(true).list.size(), 4u);
}

TEST_F(ObjectLayerTest, SearchesByTypeKindFieldAndPattern) {
  Ref<ObjectLayer> layer =
      build(R"({"name":"w1","type":"wall","x":0,"y":0,"width":8,"height":8,"properties":{"num":"11","type":"x"}},)"
            R"({"name":"d1","type":"door","x":0,"y":0,"width":8,"height":8},)"
            R"({"name":"e1","x":0,"y":0,"ellipse":true,"width":8,"height":8})");
  DisplayObject* w1 = layer->object(1);
  DisplayObject* d1 = layer->object(2);
  DisplayObject* e1 = layer->object(3);
  using List = std::vector<DisplayObject*>;
  // Looks in `_type`, where "door" came from the file.
  EXPECT_EQ(layer->typeIs("door", true).list, List{d1});
  EXPECT_EQ(layer->typeMatches("al", true).list, List{w1});  // anywhere in the text
  EXPECT_EQ(layer->typeMatches("^(w|d)", true).list, (List{w1, d1}));
  EXPECT_EQ(layer->nameMatches("1$", true).list, (List{w1, d1, e1}));
  EXPECT_EQ(layer->typeMatches(".*", true).list, (List{w1, d1}));  // e1 has no type: no match
  EXPECT_EQ(layer->objTypeIs("ellipse", true).list, List{e1});
  EXPECT_EQ(layer->_literal("x", Value(), true).list, List{w1});  // the default field is `type`
  // The property "11" was converted when the object was made, so the literal search has to be
  // given the number.
  EXPECT_EQ(layer->_literal(11, "num", true).list, List{w1});
  EXPECT_EQ(layer->_match("11", "num", true).list, List{});  // a number is not a text
  // A test function can look at whatever the object offers. The 8-wide shapes at x 0 have their
  // centre at 4, the circle included, so all three match.
  EXPECT_EQ(layer->_newIterator([](const DisplayObject& o) { return o.x() == 4; }, true).list.size(), 3u);
  auto none = layer->typeIs("gate");
  EXPECT_EQ(none.next(), nullptr);
}

TEST_F(ObjectLayerTest, SearchWithoutValueOrPatternIsAnError) {
  Ref<ObjectLayer> layer = build(R"({"name":"w","x":0,"y":0,"width":8,"height":8})");
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  const char* literal = "Error: Nothing was passed to constructor of literal-match iterator";
  const char* pattern = "Error: Nothing was passed to constructor of pattern-based iterator";
  // Each call is wrapped so that it runs inside EXPECT_THROW. The error comes when the search is
  // made, not at the first next(), and applies to the list form (true) and the iterator form
  // alike.
  const Case cases[] = {
      {[&] { layer->nameIs(Value()); }, literal},
      {[&] { layer->typeIs(Value(), true); }, literal},
      {[&] { layer->objTypeIs(Value()); }, literal},
      {[&] { layer->_literal(Value(), "x"); }, literal},
      {[&] { layer->nameMatches(Value()); }, pattern},
      {[&] { layer->typeMatches(Value(), true); }, pattern},
      {[&] { layer->_match("(", "_name"); }, "is not a valid pattern"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    harness_->clearConsole();
    EXPECT_THROW(c.call(), quarrow::EngineError);
    EXPECT_TRUE(harness_->consoleHas(c.message));
  }
}

TEST_F(ObjectLayerTest, IteratorLooksItsObjectsUpWhenCalled) {
  Ref<ObjectLayer> layer = build(R"({"name":"a","x":0,"y":0,"width":8,"height":8},)"
                                 R"({"name":"b","x":0,"y":0,"width":8,"height":8})");
  // Made before the list is changed: had the iterator copied the objects at this point, it would
  // return the old first one.
  auto it = layer->objects();
  auto swapped = platform::display::newRect(layer.get(), 0, 0, 1, 1);
  layer->objectList[0] = swapped;
  EXPECT_EQ(it.next(), swapped.get());
  EXPECT_EQ(it.next(), layer->object(2));
  EXPECT_EQ(it.next(), nullptr);
}

TEST_F(ObjectLayerTest, ObjectMissingFromTheListStopsTheBuild) {
  // Taken before the first failing build, so equality afterwards means that nothing of a half-made
  // layer survived.
  const std::size_t live = harness_->liveObjects();
  struct Case {
    const char* objects;
    const char* message;
  };
  // In the first case an object with a body is finished before the null is met, so its body has to
  // be taken back too. In the second the entry is there but is not a table, which counts as
  // missing.
  const Case cases[] = {
      {R"({"x":0,"y":0,"width":8,"height":8,"properties":{"physics:enabled":"true"}},null,{"x":0,"y":0})",
       "Error: Object data missing at index 2"},
      {R"(5,{"x":0,"y":0})", "Error: Object data missing at index 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.objects);
    harness_->clearConsole();
    Value record = layerRecord(c.objects);
    EXPECT_THROW(buildRecord(record), quarrow::EngineError);
    EXPECT_TRUE(harness_->consoleHas(c.message));
    EXPECT_EQ(harness_->liveObjects(), live);
    EXPECT_EQ(harness_->bodies(), 0u);
  }
  // A hole made in a table by hand: the list's last position counts.
  Value record = layerRecord(R"({"x":0,"y":0},{"x":0,"y":0},{"x":0,"y":0})");
  record.get("objects").set(2, Value());
  harness_->clearConsole();
  EXPECT_THROW(buildRecord(record), quarrow::EngineError);
  EXPECT_TRUE(harness_->consoleHas("Error: Object data missing at index 2"));
}

// ---- Callbacks, destroy, bad data ---------------------------------------------

TEST_F(ObjectLayerTest, CallbacksSeeEachShapeAndThenTheObjectWithItsBody) {
  // One list for all callbacks, so the order between the different kinds can be checked and not
  // just the number of calls.
  std::vector<std::pair<std::string, DisplayObject*>> calls;
  std::vector<bool> hadBody, hadEntry;
  auto recorder = [&](std::string tag) {
    // The list is captured by reference and the tag by value: the tag is a parameter of recorder
    // and would be gone by the time the build calls the function.
    return Value(platform::Function([&calls, tag](std::span<const Value> args) -> Value {
      calls.emplace_back(tag, static_cast<DisplayObject*>(args[0].asObject()));
      return {};
    }));
  };
  quarrow::settings::set("onEllipse", recorder("ellipse"));
  quarrow::settings::set("onPointBased", recorder("point"));
  quarrow::settings::set("onImageObj", recorder("image"));
  quarrow::settings::set("onRect", recorder("rect"));
  quarrow::settings::set("onObj", Value(platform::Function([&](std::span<const Value> args) -> Value {
                           auto* o = static_cast<DisplayObject*>(args[0].asObject());
                           calls.emplace_back("obj", o);
                           // Noted at the moment of the call. Looking after the build would show
                           // the finished object and say nothing about the order of the steps.
                           hadBody.push_back(o->body() != nullptr);
                           hadEntry.push_back(!o->getField(Value("kind")).isAbsent());
                           return {};
                         })));
  Ref<ObjectLayer> layer = build(R"({"ellipse":true,"x":0,"y":0,"width":8,"height":8},)"
                                 R"({"x":0,"y":0,"polyline":[{"x":0,"y":0},{"x":8,"y":0},{"x":8,"y":8}]},)"
                                 R"({"x":0,"y":0,"gid":2},{"x":0,"y":0,"width":8,"height":8})",
                                 R"({"physics:enabled":"true","objects:kind":"k"})", twoFrameTileset());
  ASSERT_EQ(layer->objectList.size(), 4u);
  const std::vector<std::pair<std::string, DisplayObject*>> expected = {
      {"ellipse", layer->object(1)}, {"obj", layer->object(1)}, {"point", layer->object(2)}, {"obj", layer->object(2)},
      {"image", layer->object(3)},   {"obj", layer->object(3)}, {"rect", layer->object(4)},  {"obj", layer->object(4)}};
  // The two callbacks of one object come together, the shape's first, before the next object is
  // begun.
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(hadBody, (std::vector<bool>{true, true, true, true}));
  // The layer's "objects:kind" entry is meant for these objects but is applied after onObj, so a
  // callback cannot see it yet.
  EXPECT_EQ(hadEntry, (std::vector<bool>{false, false, false, false}));
}

TEST_F(ObjectLayerTest, DefaultCallbacksOutlineTheShapes) {
  Ref<ObjectLayer> layer = build(R"({"x":0,"y":0,"width":8,"height":8},)"
                                 R"({"x":0,"y":0,"polyline":[{"x":0,"y":0},{"x":8,"y":0}]})");
  // No callback is set in this test, so the looks checked below come from the defaults the
  // settings were reset to.
  auto* rect = static_cast<platform::Shape*>(layer->object(1));
  auto* line = static_cast<platform::Shape*>(layer->object(2));
  EXPECT_DOUBLE_EQ(rect->strokeWidth(), 5);
  EXPECT_EQ(rect->fill(), (platform::Color{0, 0, 0, 0}));
  EXPECT_EQ(line->stroke(), (platform::Color{1, 1, 1, 0.5}));
}

TEST_F(ObjectLayerTest, DestroyTakesEveryObjectAndBodyAway) {
  const std::size_t live = harness_->liveObjects();
  Ref<ObjectLayer> layer = build(R"({"name":"e","ellipse":true,"x":0,"y":0,"width":8,"height":8},)"
                                 R"({"x":0,"y":0,"polygon":[{"x":0,"y":0},{"x":8,"y":0},{"x":8,"y":8}]},)"
                                 R"({"x":0,"y":0,"gid":1},{"x":40,"y":0,"width":8,"height":8})",
                                 R"({"physics:enabled":"true"})", twoFrameTileset());
  // The layer itself and its four objects. The bodies number four because the group has none,
  // though its properties switch them on.
  EXPECT_EQ(harness_->liveObjects(), live + 5);
  EXPECT_EQ(harness_->bodies(), 4u);
  layer->destroy();
  EXPECT_EQ(harness_->liveObjects(), live);
  EXPECT_EQ(harness_->bodies(), 0u);
  EXPECT_TRUE(layer->removed());
  // The reference held here keeps the layer usable after destroy, and lookups and searches then
  // come back empty instead of returning removed objects.
  EXPECT_EQ(layer->object(1), nullptr);
  EXPECT_EQ(layer->nameIs("e").next(), nullptr);
}

TEST_F(ObjectLayerTest, BadNumbersAndHugePointListsDoNotCrash) {
  std::string huge = R"({"x":0,"y":0,"properties":{"physics:enabled":"true"},"polygon":[)";
  // The points lie on a circle of radius 100. The first eight are 45 degrees apart, so they make a
  // shape with real area; the fine steps from the ninth on would be nearly in one place.
  for (int i = 0; i < 100000; ++i) {
    // The first eight make an octagon (the body); the rest only make the line long.
    const double a = i < 8 ? i * M_PI / 4 : i * 2 * M_PI / 100000;
    huge += (i ? "," : "") + std::string(R"({"x":)") + std::to_string(100 * std::cos(a)) + R"(,"y":)" +
            std::to_string(100 * std::sin(a)) + "}";
  }
  huge += "]}";
  Value record =
      layerRecord(R"({"x":0,"y":0,"width":8,"height":8,"properties":{"physics:enabled":"true"}},)"
                  R"({"ellipse":true,"x":0,"y":0,"width":0,"height":8,"properties":{"physics:enabled":"true"}},)"
                  R"({"x":"left","y":[],"width":8,"height":8},)" +
                  huge);
  const double nan = std::nan("");
  // JSON cannot express NaN, so it is put into the parsed record. The nested tables are shared
  // with the record, which is why the change reaches the build.
  record.get("objects").get(1).set("x", nan);
  record.get("objects").get(2).set("width", nan);
  Ref<ObjectLayer> layer = buildRecord(record);
  ASSERT_EQ(layer->objectList.size(), 4u);
  EXPECT_EQ(layer->object(1)->body(), nullptr);  // the platform refuses a body at no position
  // The text and the list both count as 0, so the 8-wide rectangle has its centre at 4.
  EXPECT_DOUBLE_EQ(layer->object(3)->x(), 4);    // coordinates that are not numbers count as 0
  const auto& line = static_cast<const platform::Line&>(*layer->object(4));
  // The 100000 points and the repeated first one: a long outline is not cut short. The body still
  // takes eight points, 16 numbers.
  EXPECT_EQ(line.points().size(), 100001u);
  EXPECT_EQ(layer->bodyParameters(4).get("shape").length(), 16u);
  // Drawing and time steps come after the build, since a NaN that was stored without trouble could
  // still upset the code that uses it.
  harness_->render();
  harness_->advance(100);
  layer->destroy();
  EXPECT_EQ(harness_->bodies(), 0u);
}

}  // namespace

// Tiled draws the objects of a "topdown" layer by their y, highest first; "index"
// (and a layer that says nothing, as older files) keeps the file's order. The
// object list keeps the file's order either way.
TEST_F(ObjectLayerTest, TopdownLayersDrawTheirObjectsByY) {
  struct Case {
    const char* draworder;  // null: not given
    std::vector<std::string> drawn;
  };
  // The y values are 90, 20 and 60 in file order. Sorted upwards they give 20, 60, 90, which is
  // high, middle, low.
  const Case cases[] = {{"topdown", {"high", "middle", "low"}},
                        {"index", {"low", "high", "middle"}},
                        {nullptr, {"low", "high", "middle"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.draworder ? c.draworder : "none");
    Value record = layerRecord(R"({"name":"low","x":0,"y":90,"gid":1},{"name":"high","x":5,"y":20,"gid":2},)"
                               R"({"name":"middle","x":9,"y":60,"width":4,"height":4})");
    // Left out of the record when null, so the third case tests a missing entry and not an empty
    // one.
    if (c.draworder) record.set("draworder", c.draworder);
    Ref<ObjectLayer> layer = buildRecord(record, twoFrameTileset());
    std::vector<std::string> drawn;
    // The children are in drawing order, the first at the back, so their names show the order
    // directly.
    for (const auto& child : layer->children()) drawn.push_back(child->getField(Value("_name")).toString());
    EXPECT_EQ(drawn, c.drawn);
    // Sorting must not renumber the objects: position 1 is still the file's first object, though
    // in the topdown case it is drawn last.
    EXPECT_EQ(layer->object(1)->getField(Value("_name")), Value("low"));
    layer->destroy();
  }
}

// A text object's text is not drawn: the layer says so once, naming itself.
TEST_F(ObjectLayerTest, TextObjectsWarnThatTheirTextIsNotDrawn) {
  Ref<ObjectLayer> layer = build(R"({"name":"a","x":0,"y":0,"width":40,"height":10,"text":{"text":"hi"}},)"
                                 R"({"name":"b","x":0,"y":20,"width":40,"height":10,"text":{"text":"ho"}})");
  // The text is what is left out; the objects themselves are made, so they can be found and used
  // like other rectangles.
  EXPECT_EQ(layer->objectList.size(), 2u);
  EXPECT_TRUE(harness_->consoleHas("Warning: the text of 2 text objects in layer 'objects' is not drawn"));
  // One line for the layer and not one per object, so a map with many texts does not flood the
  // console.
  EXPECT_EQ(harness_->consoleLines().size(), 1u);
}
