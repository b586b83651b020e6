// The scroller example run as a person runs it, headless: the tilt rolls the ball,
// the camera follows it (the map's layers move), the rocks stop it wherever the
// camera stands, and the exit status says what went wrong.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Built beside tilt_ball, into the same folder.
const fs::path kProgram = fs::path(TILT_BALL_TOOL).parent_path() / "scroller";
const fs::path kAssets = fs::path(ASSETS_DIR) / "examples" / "scroller";

// The line the program prints after a headless run.
struct Outcome {
  int status = -1;
  double ballX = 0, ballY = 0, viewX = 0, viewY = 0, rocksX = 0, rocksY = 0;
  int contacts = 0, won = 0;
};

Outcome run(const std::string& args) {
  const fs::path out = fs::temp_directory_path() / ("scroller_test_" + std::to_string(::getpid()) + ".png");
  const std::string cmd = kProgram.string() + " --headless --assets " + kAssets.string() + " --out " + out.string() +
                          " " + args + " 2>/dev/null";
  Outcome o;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  if (!pipe) return o;
  std::string text;
  std::array<char, 256> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) text += buffer.data();
  const int raw = pclose(pipe.release());
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::istringstream in(text);
  std::string word;
  in >> word >> o.ballX >> o.ballY >> word >> o.viewX >> o.viewY >> word >> o.rocksX >> o.rocksY >> word >>
      o.contacts >> word >> o.won;
  fs::remove(out);
  return o;
}

constexpr double kRadius = 11;  // the ball's

}  // namespace

TEST(ScrollerProgram, TheTiltRollsTheBallAndTheCameraFollows) {
  // From the start (80, 208), rolling right for a second.
  const Outcome o = run("--frames 60 --tilt 0,-0.5");
  ASSERT_EQ(o.status, 0);
  EXPECT_GT(o.ballX, 80 + 20) << "the ball rolled right";
  // The camera keeps the ball at the screen centre within the map's edges
  // (x 240..2320, y 160..288) and moves the layers by the opposite amount.
  EXPECT_NEAR(o.viewX, std::clamp(o.ballX, 240.0, 2320.0), 1);
  EXPECT_NEAR(o.viewY, std::clamp(o.ballY, 160.0, 288.0), 1);
  EXPECT_EQ(o.rocksX, 240 - o.viewX);
  EXPECT_EQ(o.rocksY, 160 - o.viewY);
  EXPECT_NE(o.rocksY, 0) << "the start row is below the screen's middle, so the map moved up";
  EXPECT_EQ(o.won, 0);
}

// Each start lies left of a pillar, at a place where the camera has moved the map
// (and, past the first, where culling has drawn the pillar's tiles after a move).
// Rolling right, the ball must come to rest against the pillar's left face: the
// rocks' bodies move with the layers the camera moves.
TEST(ScrollerProgram, RocksStopTheBallWhereverTheCameraStands) {
  struct Case {
    double startX, startY;
    double face;  // the pillar's left face, in map pixels
  };
  const Case cases[] = {
      {80, 208, 256},     // the first pillar, column 9
      {560, 300, 640},    // column 21, from the floor
      {1200, 200, 1280},  // column 41, from the ceiling
      {1880, 300, 1952},  // column 62, from the floor
  };
  for (const Case& c : cases) {
    const std::string where = std::to_string(int(c.startX)) + "," + std::to_string(int(c.startY));
    const Outcome o = run("--frames 240 --tilt 0,-0.5 --start " + where);
    ASSERT_EQ(o.status, 0) << where;
    EXPECT_NEAR(o.ballX, c.face - kRadius, 1.5) << where << ": resting against the pillar";
    EXPECT_NEAR(o.ballY, c.startY, 2) << where << ": a sideways tilt keeps the row";
    EXPECT_GE(o.contacts, 1) << where;
    EXPECT_NEAR(o.viewX, std::clamp(o.ballX, 240.0, 2320.0), 1) << where;
  }
  // Without a tilt nothing moves, though the camera moved the map under the ball.
  const Outcome still = run("--frames 120 --tilt 0,0");
  EXPECT_NEAR(still.ballX, 80, 0.5);
  EXPECT_NEAR(still.ballY, 208, 0.5);
}

TEST(ScrollerProgram, HeadlessRunWritesAPng) {
  const fs::path out = fs::temp_directory_path() / "scroller_picture_test.png";
  fs::remove(out);
  const std::string cmd = kProgram.string() + " --headless --frames 30 --assets " + kAssets.string() + " --out " +
                          out.string() + " > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  fs::remove(out);
}

// Exit status 0, 1 (map refused, no window, picture not written) or 2 (bad command line).
TEST(ScrollerProgram, ExitStatus) {
  struct Case {
    std::string args;
    int status;
  };
  const std::string assets = " --assets " + kAssets.string();
  const Case cases[] = {
      {"--help", 0},
      {"--frobnicate", 2},
      {"--frames -3 --headless", 2},
      {"--tilt 1 --headless", 2},
      {"--start 5 --headless", 2},
      {"--headless --frames 1 --out /proc/none/x.png" + assets, 1},
      {"--headless --frames 1 --out /dev/null --assets /proc/none", 1},
      {"--quit-after 10" + assets, 1},  // a window where no display can be opened
  };
  for (const Case& c : cases) {
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11,wayland " + kProgram.string() + " " +
                            c.args + " >/dev/null 2>&1 </dev/null";
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << c.args;
    EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.args;
  }
}
