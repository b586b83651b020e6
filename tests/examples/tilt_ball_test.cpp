// The tilt-ball example driven headless through the harness: the tilt rolls the
// ball, walls stop it, each contact is reported once, and the frame shows the
// scene at known pixels, also stretched to another aspect ratio.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "quarrow_platform/testing/Harness.hpp"
#include "tilt_ball/scene.hpp"

using namespace platform;

namespace {

const std::filesystem::path kAssets = std::filesystem::path(ASSETS_DIR) / "examples";

struct TiltBallTest : ::testing::Test {
  platform::testing::Harness harness;
  std::unique_ptr<examples::TiltBall> scene = examples::buildTiltBall(harness.runtime(), kAssets);
  void TearDown() override { examples::destroyTiltBall(harness.runtime(), *scene); }
};

// A contact's reports alternate: began, ended, began, ... for the ball and one object.
void expectAlternating(const std::vector<std::string>& contacts, const std::string& other) {
  bool touching = false;
  for (const auto& c : contacts) {
    if (c == "began " + other) {
      EXPECT_FALSE(touching) << "a second 'began' without an 'ended' for " << other;
      touching = true;
    } else if (c == "ended " + other) {
      EXPECT_TRUE(touching) << "'ended' without 'began' for " << other;
      touching = false;
    }
  }
}

}  // namespace

TEST_F(TiltBallTest, TiltRollsTheBallAndAWallStopsIt) {
  double x0 = scene->ball->x(), y0 = scene->ball->y();
  harness.tilt(0, 0);
  harness.advance(1000);
  EXPECT_NEAR(scene->ball->x(), x0, 1e-3) << "no tilt, no motion";
  EXPECT_NEAR(scene->ball->y(), y0, 1e-3);

  // Right edge down: the ball rolls right, into the middle wall (x 230..250).
  harness.tilt(0, -0.5);
  harness.advance(500);  // 0.5 g pulls at 4.9 m/s^2: about 18 units in half a second
  EXPECT_GT(scene->ball->x(), x0 + 12);
  harness.advance(4000);
  const Rect& middle = *scene->walls[4];
  double stop = middle.x() - middle.width() / 2 - 12;
  EXPECT_NEAR(scene->ball->x(), stop, 1.5) << "resting against the wall's left face";
  EXPECT_NEAR(scene->ball->y(), y0, 1.0) << "a sideways tilt keeps the row";

  harness.advance(2000);
  EXPECT_LT(scene->ball->x(), middle.x()) << "the wall holds";
  ASSERT_FALSE(scene->contacts.empty());
  EXPECT_EQ(scene->contacts.front(), "began wall-5");
  expectAlternating(scene->contacts, "wall-5");
  EXPECT_TRUE(harness.consoleHas("ball\tbegan wall-5"));
}

TEST_F(TiltBallTest, TheStarSensesTheBallWithoutStoppingIt) {
  // Bottom edge down: the ball rolls down from (60, 160) through the star's sensor
  // at (80, 250) only if it is in that column; move it there first.
  scene->ball->setPosition(80, 200);
  harness.tilt(-0.5, 0);
  harness.advance(3000);
  EXPECT_GT(scene->ball->y(), 250) << "a sensor does not stop the ball";
  double bottomFace = scene->walls[3]->y() - scene->walls[3]->height() / 2;
  EXPECT_NEAR(scene->ball->y(), bottomFace - 12, 1.5);
  int starBegan = 0, starEnded = 0;
  for (const auto& c : scene->contacts) {
    starBegan += c == "began star";
    starEnded += c == "ended star";
  }
  EXPECT_EQ(starBegan, 1);
  EXPECT_EQ(starEnded, 1) << "the ball rests below the sensor's reach (250 + 20 + 12 < 298)";
  expectAlternating(scene->contacts, "wall-4");
}

TEST_F(TiltBallTest, TheSpriteTurns) {
  ASSERT_TRUE(scene->spinner);
  int first = scene->spinner->frame();
  harness.advance(250);  // 800 ms a turn, 8 frames: 100 ms a frame
  EXPECT_EQ(scene->spinner->frame(), first + 2);
}

TEST(TiltBallFrame, ShowsTheSceneAtKnownPixelsStretchedToAnotherAspect) {
  // 480 x 320 content drawn into 960 x 320 pixels: x doubles, y stays.
  platform::testing::HarnessOptions options;
  options.runtime.outputWidth = 960;
  options.runtime.outputHeight = 320;
  platform::testing::Harness harness(options);
  auto scene = examples::buildTiltBall(harness.runtime(), kAssets);
  harness.render();
  auto near = [](Color c, Color want) {
    return std::abs(c.r - want.r) < 0.05 && std::abs(c.g - want.g) < 0.05 && std::abs(c.b - want.b) < 0.05;
  };
  struct Case {
    const char* what;
    double cx, cy;  // content coordinates
    Color want;
  };
  const Case cases[] = {
      {"middle wall", 240, 200, {0.55, 0.35, 0.2, 1}},
      {"floor", 300, 120, {0.12, 0.14, 0.2, 1}},
      {"star centre", 80, 250, {1, 0.85, 0.1, 1}},
      {"floor in a notch of the star",
       80 + 24 * std::cos(-54 * M_PI / 180),
       250 + 24 * std::sin(-54 * M_PI / 180),
       {0.12, 0.14, 0.2, 1}},
      {"frame wall", 2, 300, {0.55, 0.35, 0.2, 1}},
  };
  for (const Case& c : cases) {
    Color got = harness.pixel(static_cast<int>(c.cx * 2), static_cast<int>(c.cy));
    EXPECT_TRUE(near(got, c.want)) << c.what << ": got " << got.r << "," << got.g << "," << got.b;
  }
  // The ball image: blue-ish, not the floor colour.
  Color ball = harness.pixel(static_cast<int>(scene->ball->x() * 2), static_cast<int>(scene->ball->y()));
  EXPECT_GT(ball.b, 0.9);
  examples::destroyTiltBall(harness.runtime(), *scene);
}

TEST(TiltBallProgram, HeadlessRunWritesAPng) {
  auto out = std::filesystem::temp_directory_path() / "tilt_ball_test.png";
  std::filesystem::remove(out);
  std::string cmd = std::string(TILT_BALL_TOOL) + " --headless --frames 30 --assets " + kAssets.string() + " --out " +
                    out.string() + " > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  std::filesystem::remove(out);
}

// Exit status 0, 1 (no window, a picture not written) or 2 (a bad command line),
// never a parser's own number.
TEST(TiltBallProgram, ExitStatus) {
  struct Case {
    std::string args;
    int status;
  };
  const std::string assets = " --assets " + kAssets.string();
  const Case cases[] = {
      {"--help", 0},
      {"--frobnicate", 2},
      {"--frames -3 --headless", 2},
      {"--width 1 --headless", 2},
      {"--tilt 1 --headless", 2},
      {"--headless --frames 1 --out /proc/none/x.png" + assets, 1},
      // A window where no display can be opened (no X server or Wayland compositor).
      {"--quit-after 10" + assets, 1},
  };
  for (const Case& c : cases) {
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11,wayland " +
                            std::string(TILT_BALL_TOOL) + " " + c.args + " >/dev/null 2>&1 </dev/null";
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << c.args;
    EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.args;
  }
}
