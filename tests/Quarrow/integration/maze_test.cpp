// The engine as a game uses it, on the generated test maze (tests/data/maze): the built
// map's layers, bodies and names; culling and animation as the camera moves; destroy
// leaving nothing behind over many builds; and maps the front refuses, with their
// console errors and nothing half-built left on the stage.
// Leans on the engine front, the headless harness and the maze made by tools/make_maps.py.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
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
#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/testing/Harness.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Value;
using quarrow::Map;
using quarrow::Ref;
using quarrow::TileLayer;

constexpr int kWidth = 30, kHeight = 20, kTile = 32;
// The maze's animated floor cells and its holes (column, row).
const std::vector<std::pair<int, int>> kAnimated = {{3, 3}, {12, 6}, {27, 17}};

class Maze : public ::testing::Test {
 protected:
  void SetUp() override {
    enginetest::resetEngineState();
    dir_ = enginetest::scratchDirectory("quarrow_maze");
    fs::copy(fs::path(TEST_DATA_DIR) / "maze", dir_ / "maze");
    platform::testing::HarnessOptions options;
    options.resources = dir_;
    harness_ = std::make_unique<platform::testing::Harness>(options);
    harness_->physics().start();
    // The cell values of the maze's layers, as the file gives them.
    Value layers = quarrow::loadMap("maze/maze.json").mapData.get("layers");
    floorCells_ = layers.get(2).get("data");
    wallCells_ = layers.get(3).get("data");
  }
  void TearDown() override {
    harness_.reset();
    quarrow::settings::reset();
    fs::remove_all(dir_);
  }

  static TileLayer& tiles(const Map& map, const char* name) { return *static_cast<TileLayer*>(map.layer(name)); }

  static bool filled(const Value& cells, int x, int y) { return cells.get((y - 1) * kWidth + x).asNumber() != 0; }

  // With the viewpoint at (vx, vy) the layers stand at (240 - vx, 160 - vy): culling keeps
  // the columns and rows the 480 x 320 screen touches, one more on each side. Every cell
  // strictly inside that rectangle that holds a tile is drawn; none outside it is.
  static void expectCulled(const TileLayer& layer, const Value& cells, double vx, double vy, const std::string& where) {
    const double l = std::ceil((vx - 240) / kTile) - 1, r = std::ceil((vx + 240) / kTile) + 1;
    const double t = std::ceil((vy - 160) / kTile) - 1, b = std::ceil((vy + 160) / kTile) + 1;
    int wrong = 0;
    for (int x = 1; x <= kWidth; ++x)
      for (int y = 1; y <= kHeight; ++y) {
        const bool drawn = layer.drawnTile(x, y) != nullptr;
        const bool inside = x > l && x < r && y > t && y < b;
        const bool outside = x < l || x > r || y < t || y > b;
        if ((inside && filled(cells, x, y) && !drawn) || (outside && drawn)) {
          if (++wrong <= 5)
            ADD_FAILURE() << where << ": cell (" << x << "," << y << ") of " << layer.field("_name").toString()
                          << (drawn ? " is drawn" : " is not drawn") << " with the view at (" << vx << "," << vy << ")";
        }
      }
  }

  // Animated tiles drawn now, and the tiles their animation record holds.
  static std::vector<platform::Sprite*> animatedTilesDrawn(const Map& map) {
    std::vector<platform::Sprite*> out;
    for (auto [x, y] : kAnimated)
      if (auto* tile = tiles(map, "floor").drawnTile(x, y)) out.push_back(dynamic_cast<platform::Sprite*>(tile));
    return out;
  }

  fs::path dir_;
  std::unique_ptr<platform::testing::Harness> harness_;
  Value floorCells_, wallCells_;
};

TEST_F(Maze, LayersBodiesAndNamesAsBuilt) {
  Ref<Map> map = quarrow::buildMap(Value("maze/maze.json"));

  // Five active layers, the file's last one on top; the inactive layer is not made.
  ASSERT_EQ(map->numLayers(), 5);
  std::vector<std::string> names;
  for (int i = 1; i <= map->numLayers(); ++i) names.emplace_back(map->layer(i)->field("_name").asText());
  EXPECT_EQ(names, (std::vector<std::string>{"holes", "overlay", "walls", "floor", "backdrop"}));
  EXPECT_EQ(map->layer("hidden"), nullptr);
  EXPECT_EQ(map->data().get("numLayers"), Value(5));
  EXPECT_EQ(map->_getTileLayers(), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(map->_getObjectLayers(), (std::vector<int>{1}));
  EXPECT_EQ(map->_getImageLayers(), (std::vector<int>{5}));
  EXPECT_EQ(map->getField(Value("title")), Value("integration maze"));  // a map property becomes a field
  EXPECT_EQ(map->layer("overlay")->field("tileCullingEnabled"), Value(false));
  EXPECT_EQ(map->layer("walls")->field("tileCullingEnabled"), Value(true));

  // The picture of the image layer has its top-left corner at the layer's position.
  auto& backdrop = *static_cast<quarrow::ImageLayer*>(map->layer("backdrop"));
  ASSERT_TRUE(backdrop.image);
  EXPECT_DOUBLE_EQ(backdrop.image->x(), 32);
  EXPECT_DOUBLE_EQ(backdrop.image->y(), 16);

  // First view: columns 1..16 and rows 1..11 of the culled layers; the overlay whole.
  EXPECT_EQ(tiles(*map, "floor").drawnCount(), 16u * 11u);
  EXPECT_EQ(tiles(*map, "walls").drawnCount(), 36u);
  EXPECT_EQ(tiles(*map, "overlay").drawnCount(), 4u);
  EXPECT_NE(tiles(*map, "overlay").drawnTile(28, 18), nullptr);

  // Walls: a body for every wall cell of the map, drawn or not, named as the
  // tileset tile says, not a sensor.
  platform::DisplayObject* wall = tiles(*map, "walls").drawnTile(8, 5);
  ASSERT_NE(wall, nullptr);
  platform::DisplayObject* wallBody = tiles(*map, "walls").bodyOf(8, 5);
  ASSERT_NE(wallBody, nullptr);
  EXPECT_EQ(wallBody->getField(Value("name")), Value("wall"));
  EXPECT_EQ(wallBody->getField(Value("isSensor")), Value(false));
  EXPECT_EQ(wall->getField(Value("name")), Value("wall"));
  EXPECT_EQ(tiles(*map, "walls").drawnTile(2, 2), nullptr);  // floor only there
  // Every wall cell is covered by a body, and no other cell; neighbours share them.
  int wrong = 0;
  for (int x = 1; x <= kWidth; ++x)
    for (int y = 1; y <= kHeight; ++y)
      wrong += filled(wallCells_, x, y) != (tiles(*map, "walls").bodyOf(x, y) != nullptr) ? 1 : 0;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(tiles(*map, "walls").staticBodyRects(), 7u);
  const std::size_t wallBodies = 1;  // one holder for the one wall tile
  EXPECT_EQ(quarrow::countBodies(*map->layer("walls")), wallBodies);
  EXPECT_EQ(quarrow::countBodies(*map->layer("floor")), 0u);

  // Holes: sensor bodies on the three ellipses; the goal rectangle has none.
  auto& holes = *static_cast<quarrow::ObjectLayer*>(map->layer("holes"));
  ASSERT_EQ(holes.objectList.size(), 4u);
  for (std::size_t i = 1; i <= 3; ++i) {
    platform::DisplayObject* hole = holes.object(i);
    EXPECT_EQ(hole->getField(Value("_name")), Value("hole")) << i;
    EXPECT_EQ(hole->getField(Value("_objType")), Value("ellipse")) << i;
    ASSERT_NE(hole->body(), nullptr) << i;
    EXPECT_EQ(hole->getField(Value("isSensor")), Value(true)) << i;
  }
  EXPECT_EQ(holes.nameIs(Value("hole"), true).list.size(), 3u);
  ASSERT_NE(holes.object("g"), nullptr);
  EXPECT_EQ(holes.object("g")->body(), nullptr);
  EXPECT_EQ(harness_->bodies(), wallBodies + 3u);
  EXPECT_EQ(quarrow::countBodies(*map), harness_->bodies());

  // The animated floor tiles in view are sprites of one animation.
  std::vector<platform::Sprite*> animated = animatedTilesDrawn(*map);
  ASSERT_EQ(animated.size(), 2u);  // (3, 3) and (12, 6); (27, 17) is out of view
  for (platform::Sprite* tile : animated) {
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->getField(Value("isAnimated")), Value(true));
    EXPECT_EQ(tile->numFrames(), 2);
  }
  EXPECT_EQ(map->_animManager->animationList().size(), 1u);
  map->destroy();
}

TEST_F(Maze, CullingAndAnimationFollowTheCamera) {
  Ref<Map> map = quarrow::buildMap(Value("maze/maze.json"));
  TileLayer& floor = tiles(*map, "floor");
  TileLayer& walls = tiles(*map, "walls");
  auto [vx, vy] = map->getViewpoint();
  ASSERT_EQ(vx, 240);
  ASSERT_EQ(vy, 160);
  expectCulled(floor, floorCells_, vx, vy, "first view");
  expectCulled(walls, wallCells_, vx, vy, "first view");

  // A walk one tile per step: right, down, then back up and left diagonally, one view
  // update per step.
  struct Step {
    int dx, dy, count;
  };
  const Step walk[] = {{1, 0, 10}, {0, 1, 5}, {1, 1, 2}, {-1, -1, 6}, {-1, 0, 6}};
  int n = 0;
  for (const Step& s : walk)
    for (int i = 0; i < s.count; ++i) {
      vx += s.dx * kTile;
      vy += s.dy * kTile;
      map->setViewpoint(vx, vy);
      map->updateView();
      const std::string where = "step " + std::to_string(++n);
      expectCulled(floor, floorCells_, vx, vy, where);
      expectCulled(walls, wallCells_, vx, vy, where);
      // The layer that is not culled keeps all its tiles.
      EXPECT_EQ(tiles(*map, "overlay").drawnCount(), 4u) << where;
      // Wall bodies stay whatever culling draws.
      EXPECT_EQ(walls.staticBodyRects(), 7u) << where;
      EXPECT_EQ(harness_->bodies(), 1u + 3u) << where;
      // The animation holds exactly the animated tiles that are drawn.
      std::vector<platform::Sprite*> animated = animatedTilesDrawn(*map);
      const quarrow::AnimManager::Record* record =
          map->_animManager->record(map->_animManager->animationList().front());
      ASSERT_NE(record, nullptr) << where;
      EXPECT_EQ(record->tiles.size(), animated.size()) << where;
      if (n == 10) {
        // Ten tiles to the right: columns 9..26 are in the rectangle.
        EXPECT_EQ(floor.drawnTile(1, 1), nullptr);
        EXPECT_EQ(walls.drawnTile(8, 5), nullptr);
        EXPECT_NE(floor.drawnTile(25, 5), nullptr);
        EXPECT_NE(walls.drawnTile(22, 5), nullptr);
        EXPECT_EQ(animated.size(), 1u);  // only (12, 6)
      }
      if (n == 17) {
        EXPECT_NE(floor.drawnTile(27, 17), nullptr);  // the third animated cell came into view
      }
    }
  map->destroy();
}

TEST_F(Maze, AnimatedTilesPlayInStep) {
  Ref<Map> map = quarrow::buildMap(Value("maze/maze.json"));
  std::vector<platform::Sprite*> animated = animatedTilesDrawn(*map);
  ASSERT_EQ(animated.size(), 2u);
  std::vector<int> shown;
  // 400 ms a pass over two frames: a frame every 200 ms once the watch tile has started.
  for (int i = 0; i < 8; ++i) {
    harness_->advance(100);
    map->updateView();
    EXPECT_EQ(animated[0]->frame(), animated[1]->frame()) << "at " << harness_->now() << " ms";
    shown.push_back(animated[1]->frame());
  }
  EXPECT_NE(std::find(shown.begin(), shown.end(), 1), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), 2), shown.end());
  map->destroy();
}

TEST_F(Maze, DestroyLeavesNothingOverManyBuilds) {
  const std::size_t objects = harness_->liveObjects();
  const std::size_t bodies = harness_->bodies();
  const std::size_t children = harness_->stage().numChildren();
  for (int cycle = 1; cycle <= 100; ++cycle) {
    {
      Ref<Map> map = quarrow::buildMap(Value("maze/maze.json"));
      ASSERT_GT(harness_->liveObjects(), objects + 200);
      // Move a little so that culling and animation have made and dropped tiles.
      for (int step = 1; step <= cycle % 7; ++step) {
        map->setViewpoint(240 + step * kTile, 160 + step * kTile / 2);
        map->updateView();
      }
      harness_->advance(250);
      map->updateView();
      EXPECT_TRUE(map->destroy());
      EXPECT_EQ(map->parent(), nullptr);
      EXPECT_EQ(harness_->bodies(), bodies) << "cycle " << cycle;
    }
    ASSERT_EQ(harness_->liveObjects(), objects) << "cycle " << cycle;
    ASSERT_EQ(harness_->bodies(), bodies) << "cycle " << cycle;
    ASSERT_EQ(harness_->stage().numChildren(), children) << "cycle " << cycle;
  }
}

TEST_F(Maze, RefusedMapsReportTheirErrorAndLeaveNothingOnTheStage) {
  // Small maps on the maze's tileset. The wall layer on top is drawn first and the
  // hole object is made with the layers, so a refused build has bodies to take back.
  const std::string tileset = R"("tilesets": [{"name": "maze", "image": "../maze/maze.png", "imagewidth": 256,
    "imageheight": 32, "tilewidth": 32, "tileheight": 32, "margin": 0, "spacing": 0,
    "tileproperties": {"1": {"physics:enabled": "true"}}}])";
  const std::string hole = R"({"name": "hole", "ellipse": true, "x": 0, "y": 0, "width": 32, "height": 32,
    "properties": {"physics:enabled": "true", "physics:isSensor": "true"}})";
  auto layer = [](const std::string& name, const std::string& cells) {
    return R"({"type": "tilelayer", "name": ")" + name + R"(", "width": 4, "height": 2, "visible": true, "data": [)" +
           cells + "]}";
  };
  auto objects = [](const std::string& list) {
    return R"({"type": "objectgroup", "name": "things", "visible": true, "objects": [)" + list + "]}";
  };
  struct Case {
    const char* name;
    std::string layers;
    std::string tilesets;
    std::string error;  // the console line, without its styles
  };
  const std::string walls = layer("walls", "2, 2, 2, 2, 0, 0, 0, 2");
  const Case cases[] = {
      {"badgid", layer("ground", "1, 1, 1, 1, 1, 9, 1, 1") + "," + objects(hole) + "," + walls, tileset,
       "Error: Invalid GID at position [2,2] (index #6) - expected [0 <= GID <= 8] but got 9 instead.\n(aborting)"},
      {"flipped", layer("ground", "0, 0, 0, 3221225481, 0, 0, 0, 0") + "," + walls, tileset,
       "Error: Invalid GID at position [4,1] (index #4) - expected [0 <= GID <= 8] but got 9 instead.\n(aborting)"},
      {"noimage", walls,
       R"("tilesets": [{"name": "maze", "image": "../maze/maze.png", "imagewidth": 256, "imageheight": 32,
         "tilewidth": 32, "tileheight": 32, "margin": 0, "spacing": 0}, {"name": "gone", "image": "../gone.png",
         "imagewidth": 64, "imageheight": 32, "tilewidth": 32, "tileheight": 32, "margin": 0, "spacing": 0}])",
       "Error: Tileset image (\"gone.png\") not found (looked in " + dir_.string() + ").\n(aborting)"},
      {"holey", walls + "," + objects(hole + ", null, " + hole), tileset,
       "Error: Object data missing at index 2\n(aborting)"},
  };
  const std::size_t objectsBefore = harness_->liveObjects();
  const std::size_t bodiesBefore = harness_->bodies();
  const std::size_t childrenBefore = harness_->stage().numChildren();
  for (const Case& c : cases) {
    fs::create_directories(dir_ / "levels");
    std::ofstream(dir_ / "levels" / (std::string(c.name) + ".json"))
        << R"({"width": 4, "height": 2, "tilewidth": 32, "tileheight": 32, "orientation": "orthogonal", "layers": [)"
        << c.layers << "], " << c.tilesets << "}";
    harness_->clearConsole();
    // The map sits in levels/, so its tileset images are read relative to that folder.
    EXPECT_THROW(quarrow::buildMap(Value(std::string("levels/") + c.name + ".json")), quarrow::EngineError) << c.name;
    bool found = false;
    for (const std::string& line : harness_->consoleLines()) found = found || line.find(c.error) != std::string::npos;
    EXPECT_TRUE(found) << c.name << ": no console line holds " << c.error;
    EXPECT_EQ(harness_->liveObjects(), objectsBefore) << c.name;
    EXPECT_EQ(harness_->bodies(), bodiesBefore) << c.name;
    EXPECT_EQ(harness_->stage().numChildren(), childrenBefore) << c.name;
  }
}

}  // namespace
