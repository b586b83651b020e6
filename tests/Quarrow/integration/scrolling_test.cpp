// Scrolling the generated test maze (tests/data/maze: 30 x 20 tiles of 32, twice the
// screen each way) with the camera: after each single view update exactly the cells of
// the view, widened by one tile, are drawn in every culled layer, at scales 0.5, 1 and 2,
// after steps and jumps alike; the culled map looks as the same map built unculled,
// pixel for pixel; and a ball rolled against a wall stops at the wall wherever the
// camera has moved the map.
// Leans on the engine front, the headless harness and its renderer and physics world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../engine_test_support.hpp"
#include "Quarrow/Quarrow.hpp"
#include "Quarrow/quarrow_core/layer/tilelayer.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "quarrow_platform/physics/Physics.hpp"
#include "quarrow_platform/render/Renderer.hpp"
#include "quarrow_platform/testing/Harness.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Value;
using quarrow::Map;
using quarrow::Ref;
using quarrow::TileLayer;

constexpr int kWidth = 30, kHeight = 20, kTile = 32;
constexpr double kScreenWidth = 480, kScreenHeight = 320;

struct Viewpoint {
  double x, y;
};

class Scrolling : public ::testing::Test {
 protected:
  void SetUp() override {
    enginetest::resetEngineState();
    dir_ = enginetest::scratchDirectory("quarrow_scrolling");
    fs::copy(fs::path(TEST_DATA_DIR) / "maze", dir_ / "maze");
    platform::testing::HarnessOptions options;
    options.resources = dir_;
    harness_ = std::make_unique<platform::testing::Harness>(options);
    harness_->physics().start();
    harness_->physics().setGravity(0, 0);
    Value layers = quarrow::loadMap("maze/maze.json").mapData.get("layers");
    cells_ = {{"floor", layers.get(2).get("data")}, {"walls", layers.get(3).get("data")}};
  }
  void TearDown() override {
    harness_.reset();
    quarrow::settings::reset();
    fs::remove_all(dir_);
  }

  // The maze at `scale`, its camera following the viewpoint at that scale (as
  // `quarrow render` sets it up), culled unless `culled` is false.
  static Ref<Map> build(double scale, bool culled = true) {
    quarrow::settings::set("enableTileCulling", culled);
    Ref<Map> map = quarrow::buildMap(Value("maze/maze.json"));
    quarrow::settings::set("enableTileCulling", true);
    map->setScale(scale, scale);
    map->enableFocusTracking(true);
    return map;
  }

  // The cells of the culled layers that are drawn and should not be, or hold a tile
  // and are not drawn, with the viewpoint at `v`: the screen shows map pixels
  // v.x - 240 / scale to v.x + 240 / scale, and culling keeps the columns those
  // touch and one more on each side (column c covers (c - 1) * 32, exclusive, to
  // c * 32), likewise the rows. A few are described in `why`.
  int wrongCells(const Map& map, Viewpoint v, double scale, std::string& why) const {
    const double halfWidth = kScreenWidth / 2 / scale, halfHeight = kScreenHeight / 2 / scale;
    const double l = std::ceil((v.x - halfWidth) / kTile) - 1, r = std::ceil((v.x + halfWidth) / kTile) + 1;
    const double t = std::ceil((v.y - halfHeight) / kTile) - 1, b = std::ceil((v.y + halfHeight) / kTile) + 1;
    std::ostringstream out;
    int wrong = 0;
    for (const auto& [name, cells] : cells_) {
      const auto& layer = *static_cast<const TileLayer*>(map.layer(name.c_str()));
      for (int x = 1; x <= kWidth; ++x)
        for (int y = 1; y <= kHeight; ++y) {
          const bool filled = cells.get((y - 1) * kWidth + x).asNumber() != 0;
          const bool shouldBe = filled && x >= l && x <= r && y >= t && y <= b;
          const bool drawn = layer.drawnTile(x, y) != nullptr;
          if (drawn == shouldBe) continue;
          if (++wrong <= 4) out << " " << name << " (" << x << "," << y << ")" << (drawn ? " drawn" : " missing");
        }
    }
    why = out.str();
    return wrong;
  }

  // The screen as drawn with only `shown` of the maps visible.
  std::vector<std::uint8_t> picture(Map& shown, Map& hidden) {
    shown.setVisible(true);
    hidden.setVisible(false);
    harness_->render();
    return harness_->runtime().renderer()->readPixels();
  }

  static int differingPixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (std::size_t i = 0; i + 3 < a.size(); i += 4)
      if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] || a[i + 3] != b[i + 3]) ++n;
    return n;
  }

  fs::path dir_;
  std::unique_ptr<platform::testing::Harness> harness_;
  std::vector<std::pair<std::string, Value>> cells_;  // the culled layers' cell values
};

TEST_F(Scrolling, OneUpdateBringsEveryCulledLayerToTheNewView) {
  // The layer list holds the object layer above the tile layers, so a tile layer's
  // place among the tile layers is not its place in the list.
  struct Case {
    const char* what;
    double scale;
    std::vector<Viewpoint> views;  // one view update after each
  };
  const Case cases[] = {
      {"one tile right", 1, {{272, 160}}},
      {"a jump to the far corner as the first update", 1, {{800, 500}}},
      {"a jump there and back", 1, {{800, 500}, {200, 140}}},
      {"a jump left and up from the middle", 1, {{600, 400}, {100, 60}}},
      {"zoomed in: a jump", 2, {{500, 400}}},
      {"zoomed in: a jump there and back", 2, {{700, 480}, {150, 100}}},
      {"zoomed out: a jump off the map", 0.5, {{1100, 700}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<Map> map = build(c.scale);
    for (const Viewpoint& v : c.views) {
      map->setViewpoint(v.x, v.y);
      map->updateView();
      std::string why;
      EXPECT_EQ(wrongCells(*map, v, c.scale, why), 0) << "view (" << v.x << "," << v.y << "):" << why;
    }
    map->destroy();
  }
}

TEST_F(Scrolling, RandomWalkOfStepsAndJumpsDrawsExactlyTheViewAsAnUnculledMapDoes) {
  for (double scale : {0.5, 1.0, 2.0}) {
    SCOPED_TRACE(scale);
    Ref<Map> culled = build(scale);
    Ref<Map> whole = build(scale, false);
    ASSERT_GT(static_cast<TileLayer*>(whole->layer("floor"))->drawnCount(),
              static_cast<TileLayer*>(culled->layer("floor"))->drawnCount());

    std::mt19937 random(20250114);
    std::uniform_int_distribution<int> kind(0, 9), step(-40, 40);
    // Jumps reach ten tiles beyond the map on each side.
    std::uniform_int_distribution<int> jumpX(-10 * kTile, (kWidth + 10) * kTile);
    std::uniform_int_distribution<int> jumpY(-10 * kTile, (kHeight + 10) * kTile);
    Viewpoint v{240, 160};
    int wrongTotal = 0, pixelsTotal = 0, jumps = 0, reported = 0;
    for (int i = 0; i < 150; ++i) {
      if (kind(random) < 3) {
        v = {static_cast<double>(jumpX(random)), static_cast<double>(jumpY(random))};
        ++jumps;
      } else {
        v = {v.x + step(random), v.y + step(random)};
      }
      // At scale 0.5 an odd viewpoint puts the tile edges on half pixels, where the
      // renderer lets two neighbouring tiles share a row of pixels and the one drawn
      // later shows: which one that is depends on the order the cells were drawn in,
      // so there the pictures are compared at whole pixels only.
      if (scale < 1) v = {2 * std::floor(v.x / 2), 2 * std::floor(v.y / 2)};
      for (Map* map : {culled.get(), whole.get()}) {
        map->setViewpoint(v.x, v.y);
        map->updateView();
      }
      std::string why;
      const int wrong = wrongCells(*culled, v, scale, why);
      const int pixels = differingPixels(picture(*culled, *whole), picture(*whole, *culled));
      wrongTotal += wrong;
      pixelsTotal += pixels;
      if ((wrong != 0 || pixels != 0) && ++reported <= 5)
        ADD_FAILURE() << "step " << i << ", view (" << v.x << "," << v.y << "): " << wrong << " cells wrong," << why
                      << "; " << pixels << " pixels differ";
    }
    EXPECT_EQ(wrongTotal, 0);
    EXPECT_EQ(pixelsTotal, 0);
    EXPECT_GT(jumps, 20);
    culled->destroy();
    whole->destroy();
  }
}

TEST_F(Scrolling, ABallIsStoppedByAWallAtEveryCameraPosition) {
  // The maze's wall column 8 runs down rows 2 to 12; its left face lies at map x 224.
  // A ball of radius 10 in the object layer, starting in column 5 of row 5, is pushed
  // right each step (as the game moves its ball) and must come to rest against it.
  // The camera moves the map between the positions, the wall staying in view, so
  // the wall tile drawn at the first view is the one the ball meets at every one.
  constexpr double kRadius = 10, kWallFace = 7 * kTile, kRow = 4.5 * kTile;
  Ref<Map> map = build(1);
  TileLayer& walls = *static_cast<TileLayer*>(map->layer("walls"));
  platform::DisplayObject* wall = walls.drawnTile(8, 5);
  ASSERT_NE(wall, nullptr);
  auto* objects = static_cast<platform::Group*>(map->layer("holes"));

  const Viewpoint views[] = {{240, 160}, {300, 200}, {420, 120}, {130, 260}, {40, 40}, {240, 160}};
  for (const Viewpoint& v : views) {
    SCOPED_TRACE(::testing::Message() << "view (" << v.x << "," << v.y << ")");
    map->setViewpoint(v.x, v.y);
    map->updateView();
    ASSERT_EQ(walls.drawnTile(8, 5), wall);  // the same tile, drawn since the first view
    // The wall is drawn where the camera put its layer.
    const platform::Point face = walls.localToContent({kWallFace, kRow});
    EXPECT_DOUBLE_EQ(face.x, kWallFace + 240 - v.x);

    Ref<platform::Circle> ball = platform::display::newCircle(objects, 4.5 * kTile, kRow, kRadius);
    ASSERT_TRUE(harness_->physics().addBody(*ball, "dynamic", platform::makeTable({{"radius", kRadius}})));
    platform::PhysicsWorld::setBounceless(*ball, true);
    for (int i = 0; i < 90; ++i) {
      platform::PhysicsWorld::setLinearVelocity(*ball, 150, 0);
      harness_->physics().step(1 / 60.0);
      map->updateView();
    }
    // At rest against the wall's face, in the map's coordinates.
    EXPECT_NEAR(ball->x(), kWallFace - kRadius, 1.0);
    EXPECT_NEAR(ball->y(), kRow, 1.0);
    ball->removeSelf();
  }
  map->destroy();
}

TEST_F(Scrolling, AGameThatMovesALayerOrTheWholeMapTakesTheBodiesAlong) {
  // Moved by the game, not the camera: the walls' layer 64 pixels right of the
  // ball's layer, then the whole map 48 pixels right. A ball pushed right in the
  // object layer comes to rest against the wall where the wall is drawn.
  constexpr double kRadius = 10, kRow = 4.5 * kTile, kShift = 64;
  Ref<Map> map = build(1);
  TileLayer& walls = *map->tileLayer("walls");
  auto* objects = static_cast<platform::Group*>(map->layer("holes"));
  struct Move {
    const char* what;
    std::function<void()> apply;
  };
  const Move moves[] = {
      {"the walls' layer", [&] { quarrow::moveLayer(walls, walls.x() + kShift, walls.y()); }},
      {"the whole map",
       [&] {
         map->setPosition(map->x() + 48, map->y());
         quarrow::placeBodies(*map);
       }},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.what);
    move.apply();
    // The wall's left face in the ball's layer.
    const double face = objects->contentToLocal(walls.localToContent({7.0 * kTile, kRow})).x;
    ASSERT_DOUBLE_EQ(face, 7 * kTile + kShift);
    Ref<platform::Circle> ball = platform::display::newCircle(objects, 4.5 * kTile, kRow, kRadius);
    ASSERT_TRUE(harness_->physics().addBody(*ball, "dynamic", platform::makeTable({{"radius", kRadius}})));
    platform::PhysicsWorld::setBounceless(*ball, true);
    for (int i = 0; i < 90; ++i) {
      platform::PhysicsWorld::setLinearVelocity(*ball, 150, 0);
      harness_->physics().step(1 / 60.0);
    }
    EXPECT_NEAR(ball->x(), face - kRadius, 1.0);
    EXPECT_NEAR(ball->y(), kRow, 1.0);
    ball->removeSelf();
  }
  map->destroy();
}

}  // namespace
