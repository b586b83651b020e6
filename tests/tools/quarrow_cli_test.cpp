// The quarrow tool as a command-line program: standard output holds only the result
// and every console line goes to standard error, colour only on a terminal without
// NO_COLOR, --version and --help, unknown commands and options named, and render's
// whole-map picture with --size, --hide-layer, --show-layer and --no-smoothing. Leans on `script`
// (util-linux) for a terminal and on the platform's image loader to read pictures back.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/json/Json.hpp"
#include "tool_run.hpp"

namespace {

namespace fs = std::filesystem;
using tooltest::quote;
using tooltest::runTool;
using tooltest::ToolRun;

constexpr std::uint32_t kRed = 0xFFC83C1E;   // tile 1, as 0xAARRGGBB
constexpr std::uint32_t kBlue = 0xFF1E50C8;  // tile 2
constexpr std::uint32_t kNothing = 0;        // a transparent pixel

std::string shell(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) text.append(buf.data(), n);
    pclose(pipe);
  }
  return text;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

class QuarrowCli : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("quarrow_cli_" + std::string(info->name()) + "_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Two 8 x 8 tiles side by side: red, blue.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 16, 8, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(s, nullptr);
    SDL_Rect left{0, 0, 8, 8}, right{8, 0, 8, 8};
    SDL_FillRect(s, &left, SDL_MapRGBA(s->format, 0xC8, 0x3C, 0x1E, 255));
    SDL_FillRect(s, &right, SDL_MapRGBA(s->format, 0x1E, 0x50, 0xC8, 255));
    ASSERT_EQ(SDL_SaveBMP(s, (dir_ / "tiles.bmp").c_str()), 0);
    SDL_FreeSurface(s);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A 4 x 2 map of 8-pixel tiles: "floor" all red, "walls" blue in the first and
  // last cell of the top row; `extra` is put into the map record.
  void writeMap(const std::string& name, const std::string& extra = "") {
    std::ofstream(dir_ / name) << R"({"width": 4, "height": 2, "tilewidth": 8, "tileheight": 8, )" << extra
                               << R"("layers": [
      {"type": "tilelayer", "name": "floor", "width": 4, "height": 2, "data": [1,1,1,1,1,1,1,1]},
      {"type": "tilelayer", "name": "walls", "width": 4, "height": 2, "data": [2,0,0,2,0,0,0,0]}],
      "tilesets": [{"name": "t", "firstgid": 1, "image": "tiles.bmp", "imagewidth": 16, "imageheight": 8,
                    "tilewidth": 8, "tileheight": 8, "margin": 0, "spacing": 0}]})";
  }
  ToolRun run(const std::string& args) { return runTool(args + " </dev/null", dir_.string()); }

  fs::path dir_;
};

std::uint32_t argbAt(const platform::ImageData& image, int x, int y) {
  const auto* p = static_cast<const std::uint8_t*>(image.surface->pixels) + y * image.surface->pitch + 4 * x;
  if (p[3] == 0) return kNothing;
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

}  // namespace

// Whatever the engine writes, warnings and errors included, standard output is the
// result alone: one JSON text, or nothing when the map is refused.
TEST_F(QuarrowCli, StandardOutputHoldsOnlyTheResult) {
  writeMap("warns.json", R"("orientation": "oblique", )");
  std::ofstream(dir_ / "bad.json") << "{not json";
  std::ofstream(dir_ / "props.json") << R"({"props:kind": "stone"})";
  struct Case {
    std::string args;
    int status;
    std::string onStderr;  // a piece of a console line
  };
  const Case cases[] = {
      {"inspect warns.json", 0, ""},
      {"build warns.json", 0, "Warning: the map's orientation is \"oblique\""},
      {"render warns.json --out w.png", 0, "Warning: the map's orientation is \"oblique\""},
      {"render warns.json --out v.png --width 64 --height 32", 0, "Warning: the map's orientation"},
      {"build bad.json", 1, "Error: Failed to parse JSON data of map 'bad.json'"},
      {"value '!math!(2+3'", 1, "Mismatched parentheses"},
      {"props props.json", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.all;
    if (c.status == 0) {
      const std::string out = trimmed(r.out);
      EXPECT_EQ(out.find('\n'), std::string::npos) << "one line: " << out;
      EXPECT_TRUE(platform::json::decode(out).isTable()) << out;
    } else {
      EXPECT_EQ(r.out, "");
    }
    if (!c.onStderr.empty()) {
      EXPECT_EQ(r.out.find(c.onStderr), std::string::npos) << r.out;
      EXPECT_NE(r.all.find(c.onStderr), std::string::npos) << r.all;
    }
  }
}

// Colour sequences only when standard error is a terminal and NO_COLOR is not set.
TEST_F(QuarrowCli, ColourOnlyOnATerminalWithoutNoColor) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script (util-linux) is not installed";
  std::ofstream(dir_ / "bad.json") << "{not json";
  struct Case {
    bool terminal;
    std::string environment;
    bool coloured;
  };
  const Case cases[] = {
      {true, "", true},
      {true, "NO_COLOR=1", false},
      {true, "NO_COLOR=", true},  // set but empty counts as not set
      {false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.terminal ? "terminal " : "pipe ") + c.environment);
    const std::string tool = "env -u NO_COLOR " + c.environment + " " + quote(QUARROW_TOOL) + " build bad.json";
    const std::string command = "cd " + quote(dir_.string()) + " && " +
                                (c.terminal ? "script -qec " + quote(tool + " 2>&1") + " /dev/null" : tool + " 2>&1") +
                                " </dev/null";
    const std::string said = shell(command);
    EXPECT_NE(said.find("Error: Failed to parse JSON data"), std::string::npos) << said;
    if (c.coloured) {
      EXPECT_NE(said.find("\x1b[31m"), std::string::npos) << said;
    } else {
      EXPECT_EQ(said.find("\x1b["), std::string::npos) << said;
    }
  }
}

TEST_F(QuarrowCli, VersionHelpAndUsageErrorsNameWhatIsWrong) {
  writeMap("m.json");
  struct Case {
    std::string args;
    int status;
    std::string says;  // in what the tool writes to either stream
  };
  const Case cases[] = {
      {"--version", 0, "quarrow 0."},
      {"--help", 0, "render"},
      {"render --help", 0, "--hide-layer"},
      {"inspec m.json", 2, "'inspec' is not a command"},
      {"--resources . biuld m.json", 2, "'biuld' is not a command"},
      {"inspect --frob m.json", 2, "--frob"},
      {"render m.json --out x.png --bogus 3", 2, "--bogus"},
      {"render m.json --out x.png --size 10 --scale 2", 2, "excludes"},
      {"render m.json --out x.png --size 10 --width 100", 2, "--size fits the whole map"},
      {"render m.json --out x.png --hide-layer nope", 2, "no layer or group named 'nope'"},
      {"render m.json --out x.png --show-layer floor --show-layer nope", 2, "no layer or group named 'nope'"},
      {"render m.json --out x.png --scale 5000", 2, "more than 16384 a side"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.all;
    EXPECT_NE(r.all.find(c.says), std::string::npos) << r.all;
    if (c.status == 2) {
      EXPECT_EQ(r.out, "") << "a usage error prints no result";
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "x.png"));
  EXPECT_EQ(trimmed(run("--version").out).rfind("quarrow ", 0), 0u);
}

// Without a viewpoint or an output size, render pictures the whole map over nothing,
// at its scale or fitted into --size; --hide-layer and --show-layer pick the layers.
TEST_F(QuarrowCli, RenderPicturesTheWholeMap) {
  writeMap("m.json");
  struct Case {
    std::string args;
    int width, height;
    double scale;
    std::vector<std::tuple<int, int, std::uint32_t>> pixels;
  };
  const Case cases[] = {
      {"", 32, 16, 1, {{4, 4, kBlue}, {12, 4, kRed}, {28, 4, kBlue}, {28, 12, kRed}, {0, 15, kRed}}},
      {"--scale 2", 64, 32, 2, {{15, 15, kBlue}, {16, 15, kRed}, {56, 8, kBlue}, {56, 24, kRed}}},
      {"--size 16", 16, 8, 0.5, {{1, 1, kBlue}, {6, 1, kRed}, {14, 1, kBlue}, {14, 6, kRed}}},
      {"--hide-layer walls", 32, 16, 1, {{4, 4, kRed}, {28, 4, kRed}}},
      {"--show-layer walls", 32, 16, 1, {{4, 4, kBlue}, {12, 4, kNothing}, {28, 12, kNothing}}},
      {"--show-layer walls --show-layer floor", 32, 16, 1, {{4, 4, kBlue}, {12, 4, kRed}}},
      {"--show-layer walls --hide-layer walls", 32, 16, 1, {{4, 4, kNothing}, {12, 4, kNothing}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const fs::path out = dir_ / ("whole" + std::to_string(++n) + ".png");
    ToolRun r = run("render m.json --out " + quote(out.string()) + " " + c.args);
    ASSERT_EQ(r.status, 0) << r.all;
    platform::Value summary = platform::json::decode(trimmed(r.out));
    EXPECT_EQ(summary.get("width"), platform::Value(c.width)) << r.out;
    EXPECT_EQ(summary.get("height"), platform::Value(c.height)) << r.out;
    EXPECT_EQ(summary.get("scale"), platform::Value(c.scale)) << r.out;
    EXPECT_EQ(summary.get("wholeMap"), platform::Value(true)) << r.out;
    EXPECT_EQ(summary.get("drawnTiles"), platform::Value(10)) << "every cell is drawn: " << r.out;
    auto image = platform::images::load(out.string());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, c.width);
    ASSERT_EQ(image->height, c.height);
    for (const auto& [x, y, colour] : c.pixels)
      EXPECT_EQ(argbAt(*image, x, y), colour) << "at " << x << "," << y << std::hex << " got " << argbAt(*image, x, y);
  }
}

// An image layer drawn at scale 2 is smoothed where red meets blue, unless
// --no-smoothing asks for nearest sampling, which keeps every pixel one of the picture's.
TEST_F(QuarrowCli, NoSmoothingKeepsScaledPicturesSharp) {
  std::ofstream(dir_ / "picture.json") << R"({"width": 2, "height": 1, "tilewidth": 8, "tileheight": 8,
    "layers": [{"type": "imagelayer", "name": "picture", "image": "tiles.bmp"}], "tilesets": []})";
  for (const bool sharp : {false, true}) {
    SCOPED_TRACE(sharp ? "--no-smoothing" : "smoothed");
    const fs::path out = dir_ / (sharp ? "sharp.png" : "smooth.png");
    ToolRun r = run("render picture.json --scale 2 --out " + quote(out.string()) + (sharp ? " --no-smoothing" : ""));
    ASSERT_EQ(r.status, 0) << r.all;
    auto image = platform::images::load(out.string());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 32);
    EXPECT_EQ(argbAt(*image, 2, 8), kRed);
    EXPECT_EQ(argbAt(*image, 29, 8), kBlue);
    // The last red and first blue output pixels sample across the edge.
    const bool edgeKept = argbAt(*image, 15, 8) == kRed && argbAt(*image, 16, 8) == kBlue;
    EXPECT_EQ(edgeKept, sharp) << std::hex << argbAt(*image, 15, 8) << " " << argbAt(*image, 16, 8);
  }
}

// A picture the drawing budget kept tiles out of is written, but the render fails
// and says so, for the whole map drawn through the display tree and for a view; with
// room for every tile it passes. Painted tiles have no budget.
TEST_F(QuarrowCli, RenderThatLeavesTilesOutFails) {
  writeMap("m.json");
  const std::pair<std::string, int> cases[] = {
      {"--set maxDrawnTiles=4 --tile-objects", 1},
      {"--set maxDrawnTiles=4 --width 64 --height 32", 1},
      {"--set maxDrawnTiles=10 --tile-objects", 0},
      {"--set maxDrawnTiles=4", 0},
  };
  for (const auto& [args, status] : cases) {
    SCOPED_TRACE(args);
    const fs::path out = dir_ / "budget.png";
    ToolRun r = run("render m.json --out " + quote(out.string()) + " " + args);
    EXPECT_EQ(r.status, status) << r.all;
    if (status == 0) continue;
    EXPECT_EQ(r.out, "") << "no result for a failed render";
    EXPECT_NE(r.all.find("is incomplete (4 tiles drawn)"), std::string::npos) << r.all;
  }
}

// A layer that was in a group says so, in inspect's and build's lists; render hides
// or shows a group's layers by the group's name.
TEST_F(QuarrowCli, GroupsOfLayersAreNamed) {
  std::ofstream(dir_ / "g.json") << R"({"width": 4, "height": 2, "tilewidth": 8, "tileheight": 8, "layers": [
      {"type": "tilelayer", "name": "floor", "width": 4, "height": 2, "data": [1,1,1,1,1,1,1,1]},
      {"type": "group", "name": "house", "layers": [
        {"type": "tilelayer", "name": "walls", "width": 4, "height": 2, "data": [2,0,0,2,0,0,0,0]}]}],
      "tilesets": [{"name": "t", "firstgid": 1, "image": "tiles.bmp", "imagewidth": 16, "imageheight": 8,
                    "tilewidth": 8, "tileheight": 8, "margin": 0, "spacing": 0}]})";
  ToolRun inspect = run("inspect g.json");
  ASSERT_EQ(inspect.status, 0) << inspect.all;
  EXPECT_NE(inspect.out.find(R"({"name":"walls","type":"tilelayer","group":["house"],)"), std::string::npos)
      << inspect.out;
  ToolRun build = run("build g.json");
  ASSERT_EQ(build.status, 0) << build.all;
  EXPECT_NE(build.out.find(R"("_name":"walls","_type":"tile","visible":true,"group":["house"],)"), std::string::npos)
      << build.out;
  const fs::path out = dir_ / "hidden.png";
  ToolRun render = run("render g.json --hide-layer house --out " + quote(out.string()));
  ASSERT_EQ(render.status, 0) << render.all;
  auto image = platform::images::load(out.string());
  ASSERT_TRUE(image);
  EXPECT_EQ(argbAt(*image, 4, 4), kRed) << "the group's wall is hidden";
}
