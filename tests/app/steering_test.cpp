// How the ball answers the tilt: how fast it rolls, and that walls and the screen
// edges stop it where they stand, however hard and long it is tilted.
#include <cmath>
#include <fstream>

#include "game_fixture.hpp"
#include "quarrow_platform/files/Files.hpp"

namespace gametest {
namespace {

// A 15 x 10 map with one wall tile at column 8, row 5 (x 224..256, y 128..160).
constexpr double kWallLeft = 224, kWallRight = 256, kWallTop = 128, kWallBottom = 160;

std::string oneWallMap() {
  std::string data;
  for (int i = 0; i < 150; ++i) data += std::string(i ? "," : "") + (i == 4 * 15 + 7 ? "2" : "1");
  return R"({"width":15,"height":10,"tilewidth":32,"tileheight":32,"orientation":"orthogonal",
 "renderorder":"right-down","version":1,"tiledversion":"1.1.6","properties":{},
 "tilesets":[{"firstgid":1,"image":"maze.png","imagewidth":256,"imageheight":32,"tilewidth":32,
   "tileheight":32,"margin":0,"spacing":0,"columns":8,"tilecount":8,"name":"maze",
   "tileproperties":{"1":{"physics:enabled":"true"}}}],
 "layers":[{"type":"tilelayer","name":"walls","width":15,"height":10,"x":0,"y":0,"opacity":1,
   "visible":true,"properties":{},"data":[)" +
         data + "]}]}";
}

class SteeringTest : public GameTest {
 protected:
  void SetUp() override {
    dir_ = h().documents() / "steering";
    fs::create_directories(dir_);
    std::ofstream(dir_ / "one_wall.json") << oneWallMap();
    fs::copy_file(fs::path(TEST_DATA_DIR) / "maze" / "maze.png", dir_ / "maze.png");
    files::setResourceDirectory(dir_);
    startGame();
    platform::scene::registerScene("steer", [] {
      static const app::levels::Level level{1, "one_wall.json", {439, 31}, {150, 144}, app::IadApp::B};
      return std::unique_ptr<platform::scene::Scene>(new app::LevelScene(level));
    });
    app::enterScene("steer");
    advance(kEntryMs);
    scene_ = app::currentLevelScene();
    ASSERT_NE(scene_, nullptr);
    ASSERT_NE(scene_->map(), nullptr);
    ASSERT_EQ(current(), "steer");
  }
  Image& ball() { return *scene_->ball(); }
  void place(double x, double y) {
    ball().setPosition(x, y);
    advance(1);
  }

  fs::path dir_;
  app::LevelScene* scene_ = nullptr;
};

TEST_F(SteeringTest, AHeldTiltRollsAtTheChosenSpeed) {
  place(20, 280);  // a row without walls
  h().tilt(0, -0.3);
  double start = h().now();
  while (ball().x() < 460 && h().now() - start < 5000) advance(1000.0 / 60);
  double seconds = (h().now() - start) / 1000;
  EXPECT_GE(seconds, 1.0);
  EXPECT_LE(seconds, 3.0);
  EXPECT_NEAR(ball().y(), 280, 0.5) << "a tilt along x moves the ball along x only";
  // Each axis the way it points on the screen: down is xGravity < 0.
  h().tilt(-0.3, 0);
  advance(200);
  EXPECT_GT(ball().y(), 280);
}

TEST_F(SteeringTest, FullTiltIntoAWallNeverPassesOrSinks) {
  struct Case {
    const char* name;
    Point start;
    double gx, gy;
    // The ball's edge facing the wall and where the wall stands.
    std::function<double(const Image&)> overlap;
  } cases[] = {
      {"from the left", {150, 144}, 0, -1, [](const Image& b) { return b.x() + 12 - kWallLeft; }},
      {"from the right", {330, 144}, 0, 1, [](const Image& b) { return kWallRight - (b.x() - 12); }},
      {"from above", {240, 60}, -1, 0, [](const Image& b) { return b.y() + 12 - kWallTop; }},
      {"from below", {240, 250}, 1, 0, [](const Image& b) { return kWallBottom - (b.y() - 12); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place(c.start.x, c.start.y);
    h().tilt(c.gx, c.gy);
    double worst = -1e9;
    for (int frame = 0; frame < 600; ++frame) {  // ten seconds
      advance(1000.0 / 60);
      worst = std::max(worst, c.overlap(ball()));
    }
    EXPECT_LE(worst, 1.0) << "the ball sank into the wall";
    EXPECT_GE(c.overlap(ball()), -1.0) << "the ball should rest against the wall";
    h().tilt(0, 0);
  }
}

TEST_F(SteeringTest, FullTiltIntoEachScreenEdge) {
  struct Case {
    const char* name;
    double gx, gy;
    std::function<double(const Image&)> beyond;  // how far the ball reaches past its edge line
  } cases[] = {
      {"left", 0, 1, [](const Image& b) { return -1 - (b.x() - 12); }},
      {"right", 0, -1, [](const Image& b) { return b.x() + 12 - 481; }},
      {"top", 1, 0, [](const Image& b) { return 0 - (b.y() - 12); }},
      {"bottom", -1, 0, [](const Image& b) { return b.y() + 12 - 320; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place(100, 280);
    h().tilt(c.gx, c.gy);
    double worst = -1e9;
    for (int frame = 0; frame < 600; ++frame) {
      advance(1000.0 / 60);
      worst = std::max(worst, c.beyond(ball()));
    }
    EXPECT_LE(worst, 1.0);
    EXPECT_GE(c.beyond(ball()), -1.5) << "resting against the edge";
    h().tilt(0, 0);
  }
}

TEST_F(SteeringTest, OverlapAtRestAtEveryTilt) {
  for (double g : {0.05, 0.1, 0.2, 0.35, 0.5, 0.75, 1.0}) {
    SCOPED_TRACE(g);
    place(150, 144);
    h().tilt(0, -g);
    advance(3000);
    double overlap = ball().x() + 12 - kWallLeft;
    EXPECT_LE(overlap, 1.0);
    EXPECT_GE(overlap, -1.0);
    // Held there, it stays.
    double x = ball().x();
    advance(1000);
    EXPECT_NEAR(ball().x(), x, 0.5);
    h().tilt(0, 0);
  }
}

TEST_F(SteeringTest, SlidesAlongAWallUnderADiagonalTilt) {
  place(200, 100);
  h().tilt(-0.5, -0.5);  // down and right: into the wall's top face... and past its corner
  double worstInside = -1e9;
  for (int frame = 0; frame < 300; ++frame) {
    advance(1000.0 / 60);
    // How far the ball reaches into the wall: its radius less the distance from
    // its centre to the nearest point of the wall's box.
    double nx = std::clamp(ball().x(), kWallLeft, kWallRight), ny = std::clamp(ball().y(), kWallTop, kWallBottom);
    worstInside = std::max(worstInside, 12 - std::hypot(ball().x() - nx, ball().y() - ny));
  }
  EXPECT_LE(worstInside, 1.0);
}

}  // namespace
}  // namespace gametest
