// The game's 25 level maps (assets/frogN.json, written by tools/make_levels.py), each
// built with the engine as the game builds it: the map fills the 480 x 320 screen, its
// walls have bodies, its holes are sensors named "hole", nothing with a body lies where
// the ball starts or where the goal stands, and destroying the map leaves nothing behind.
// Leans on the engine front, the headless harness and its physics world.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../Quarrow/engine_test_support.hpp"
#include "Quarrow/Quarrow.hpp"
#include "quarrow_platform/physics/Physics.hpp"
#include "quarrow_platform/testing/Harness.hpp"

namespace {

namespace fs = std::filesystem;
using platform::DisplayObject;
using platform::Point;
using platform::Value;

// Level number -> map file, goal centre, ball start centre.
struct LevelEntry {
  int level;
  const char* file;
  Point goal;
  Point start;
};

const LevelEntry kLevels[] = {
    {1, "frog1.json", {439, 31}, {49, 150}},   {2, "frog6.json", {439, 31}, {49, 100}},
    {3, "frog8.json", {439, 31}, {49, 150}},   {4, "frog3.json", {150, 190}, {49, 150}},
    {5, "frog5.json", {280, 80}, {49, 150}},   {6, "frog9.json", {439, 300}, {49, 50}},
    {7, "frog2.json", {439, 31}, {439, 300}},  {8, "frog7.json", {439, 31}, {49, 150}},
    {9, "frog4.json", {439, 31}, {49, 300}},   {10, "frog10.json", {100, 190}, {49, 50}},
    {11, "frog11.json", {439, 31}, {49, 150}}, {12, "frog12.json", {439, 31}, {49, 150}},
    {13, "frog13.json", {439, 31}, {49, 150}}, {14, "frog14.json", {439, 31}, {49, 150}},
    {15, "frog15.json", {439, 31}, {49, 150}}, {16, "frog16.json", {439, 31}, {49, 150}},
    {17, "frog17.json", {439, 31}, {49, 150}}, {18, "frog18.json", {439, 31}, {49, 150}},
    {19, "frog19.json", {439, 31}, {49, 150}}, {20, "frog20.json", {439, 31}, {49, 150}},
    {21, "frog21.json", {439, 31}, {49, 150}}, {22, "frog22.json", {439, 31}, {49, 150}},
    {23, "frog23.json", {439, 31}, {49, 150}}, {24, "frog24.json", {439, 31}, {49, 150}},
    {25, "frog25.json", {439, 31}, {49, 150}},
};

void PrintTo(const LevelEntry& entry, std::ostream* os) { *os << "level " << entry.level << " (" << entry.file << ")"; }

constexpr double kBallRadius = 12;
constexpr double kScreenWidth = 480, kScreenHeight = 320;

// One body of the built map: the object it is on and its outline in content units.
struct Body {
  const DisplayObject* object;
  std::string layer;
  bool circle;  // an ellipse object's body: a circle; otherwise a box
  Point centre;
  platform::Bounds box;  // content units
  bool sensor;
};

// Every body under `root`, the layer it belongs to, read back from its fixtures.
void collectBodies(const DisplayObject& root, const std::string& layer, std::vector<Body>& out) {
  if (root.body() != nullptr) {
    auto part = platform::PhysicsWorld::partParameters(root, 1);
    if (part) {
      const Point at = root.localToContent({0, 0});
      const platform::Bounds& b = part->bounds;
      out.push_back({&root,
                     layer,
                     root.kind() == platform::ObjectKind::Circle,
                     at,
                     {at.x + b.xMin, at.y + b.yMin, at.x + b.xMax, at.y + b.yMax},
                     part->isSensor});
    }
  }
  if (root.kind() == platform::ObjectKind::Group)
    for (const auto& child : static_cast<const platform::Group&>(root).children()) {
      const Value name = child->getField(Value("_name"));
      collectBodies(*child, layer.empty() && name.isText() ? std::string(name.asText()) : layer, out);
    }
}

// Distance from a point to the edge of a body (0 inside it).
double distanceTo(const Body& body, Point p) {
  if (body.circle) return std::max(0.0, std::hypot(p.x - body.centre.x, p.y - body.centre.y) - body.box.width() / 2);
  const double dx = std::max({body.box.xMin - p.x, 0.0, p.x - body.box.xMax});
  const double dy = std::max({body.box.yMin - p.y, 0.0, p.y - body.box.yMax});
  return std::hypot(dx, dy);
}

class LevelMaps : public ::testing::TestWithParam<LevelEntry> {
 protected:
  void SetUp() override {
    enginetest::resetEngineState();
    platform::testing::HarnessOptions options;
    options.resources = ASSETS_DIR;
    harness_ = std::make_unique<platform::testing::Harness>(options);
    harness_->physics().start();
    harness_->physics().setGravity(0, 0);
  }
  void TearDown() override {
    harness_.reset();
    quarrow::settings::reset();
  }

  std::unique_ptr<platform::testing::Harness> harness_;
};

TEST_P(LevelMaps, BuildsWithWallsHolesAndRoomForTheBall) {
  const LevelEntry& entry = GetParam();
  const std::size_t objectsBefore = harness_->liveObjects();
  quarrow::Ref<quarrow::Map> map = quarrow::buildMap(Value(entry.file), fs::path(ASSETS_DIR));
  ASSERT_TRUE(map) << entry.file;
  for (const std::string& line : harness_->consoleLines()) ADD_FAILURE() << entry.file << " console: " << line;

  // The maze is the screen, as first drawn.
  EXPECT_DOUBLE_EQ(map->mapWidth() * map->tileWidth(), kScreenWidth);
  EXPECT_DOUBLE_EQ(map->mapHeight() * map->tileHeight(), kScreenHeight);

  std::vector<Body> bodies;
  collectBodies(*map, "", bodies);
  EXPECT_EQ(bodies.size(), harness_->bodies()) << "every body of the world is on the map";

  std::size_t walls = 0, holes = 0;
  for (const Body& body : bodies) {
    if (body.layer == "walls") {
      ++walls;
      EXPECT_FALSE(body.sensor) << "a wall of " << entry.file << " at " << body.centre.x << "," << body.centre.y;
    } else if (body.object->getField(Value("name")) == Value("hole")) {
      ++holes;
      EXPECT_TRUE(body.sensor) << "a hole of " << entry.file << " at " << body.centre.x << "," << body.centre.y;
      EXPECT_TRUE(body.circle) << "a hole of " << entry.file << " at " << body.centre.x << "," << body.centre.y;
    } else {
      ADD_FAILURE() << entry.file << ": a body on layer '" << body.layer << "' is neither a wall nor a hole";
    }
  }
  EXPECT_GT(walls, 0u) << entry.file;
  EXPECT_GT(holes, 0u) << entry.file;

  // Each pit as drawn: wider than its sensor by more than the ball's radius, so the
  // ball's centre is over the pit when the attempt ends; none of it under a wall;
  // none in the lane where the ball starts.
  for (const Body& hole : bodies) {
    if (hole.object->getField(Value("name")) != Value("hole")) continue;
    const Value pit = hole.object->getField(Value("pitRadius"));
    ASSERT_TRUE(pit.isNumber()) << entry.file << ": a hole without its pit's radius";
    const double sensor = hole.box.width() / 2, r = pit.asNumber();
    const std::string where =
        std::string(entry.file) + ": the pit at " + std::to_string(hole.centre.x) + "," + std::to_string(hole.centre.y);
    EXPECT_LT(sensor + kBallRadius, r) << where;
    for (const Body& wall : bodies)
      if (wall.layer == "walls") {
        EXPECT_GE(distanceTo(wall, hole.centre), r - 1e-3) << where << " runs under a wall";
      }
    // Near the start a pit must stand behind a wall.
    bool behindAWall = false;
    for (int k = 0; k <= 200 && !behindAWall; ++k) {
      const Point p{entry.start.x + (hole.centre.x - entry.start.x) * k / 200,
                    entry.start.y + (hole.centre.y - entry.start.y) * k / 200};
      for (const Body& wall : bodies)
        if (wall.layer == "walls" && distanceTo(wall, p) == 0) behindAWall = true;
    }
    if (!behindAWall) {
      EXPECT_GE(std::hypot(hole.centre.x - entry.start.x, hole.centre.y - entry.start.y), 100)
          << where << " lies in the lane where the ball starts";
    }
  }

  // The ball at the start and at the goal touches nothing, with a unit to spare.
  for (const auto& [what, at] : {std::pair{"start", entry.start}, std::pair{"goal", entry.goal}}) {
    EXPECT_GE(at.x, kBallRadius) << what;
    EXPECT_LE(at.x, kScreenWidth - kBallRadius) << what;
    EXPECT_GE(at.y, kBallRadius) << what;
    EXPECT_LE(at.y, kScreenHeight - kBallRadius) << what;
    for (const Body& body : bodies)
      EXPECT_GE(distanceTo(body, at), kBallRadius + 1)
          << entry.file << ": a body on layer '" << body.layer << "' centred at " << body.centre.x << ","
          << body.centre.y << " is in the way of the ball at the " << what << " (" << at.x << "," << at.y << ")";
  }

  map->destroy();
  map = {};
  EXPECT_EQ(harness_->bodies(), 0u) << entry.file;
  EXPECT_EQ(harness_->liveObjects(), objectsBefore) << entry.file;
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelMaps, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<LevelEntry>& info) {
                           return "Level" + std::to_string(info.param.level);
                         });

}  // namespace
