// The quarrow tool's build and render commands, run as a map author runs them: what
// each layer of a built map made, engine settings from the command line, maps the
// engine refuses, and the pictures render writes. Leans on the generated maze in
// tests/data/maze and on the platform's image loader to read the PNGs back.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "quarrow_platform/display/ImageSheet.hpp"
#include "tool_run.hpp"

namespace {

namespace fs = std::filesystem;

using tooltest::quote;
using tooltest::runTool;
using tooltest::ToolRun;

// The last line of the output: the JSON, after any console lines of the engine.
std::string lastLine(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  auto nl = s.rfind('\n');
  return nl == std::string::npos ? s : s.substr(nl + 1);
}

// The maze's layers as built: the top layer first. At the default screen (480 x 320,
// 32-pixel tiles) culling draws columns 1..16 and rows 1..11 of the culled layers;
// the overlay is never culled and shows all its four tiles; the inactive layer is not made.
std::string mazeLayers(int floorTiles, int wallTiles) {
  return R"([{"index":1,"_name":"holes","_type":"object","visible":true,"objects":4,"bodies":3},)"
         R"({"index":2,"_name":"overlay","_type":"tile","visible":true,"drawnTiles":4,"bodies":0},)"
         R"({"index":3,"_name":"walls","_type":"tile","visible":true,"drawnTiles":)" +
         std::to_string(wallTiles) + R"(,"bodies":1)" +  // one holder for the 131 wall cells, drawn or not
         R"(},{"index":4,"_name":"floor","_type":"tile","visible":true,"drawnTiles":)" + std::to_string(floorTiles) +
         R"(,"bodies":0},{"index":5,"_name":"backdrop","_type":"image","visible":true,"bodies":0}])";
}

class QuarrowBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("quarrow_build_tool_" + std::string(info->name()) + "_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(fs::path(TEST_DATA_DIR) / "maze" / "maze.png", dir_ / "maze.png");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A 4 x 2 map on the maze's tileset (8 tiles) with the given layers (JSON texts).
  void writeMap(const std::string& name, const std::string& layers, const std::string& image = "maze.png") {
    std::ofstream(dir_ / name) << R"({"width": 4, "height": 2, "tilewidth": 32, "tileheight": 32,
      "orientation": "orthogonal", "layers": [)"
                               << layers << R"(], "tilesets": [{"name": "maze", "image": ")" << image
                               << R"(", "imagewidth": 256, "imageheight": 32, "tilewidth": 32, "tileheight": 32,
      "margin": 0, "spacing": 0}]})";
  }
  static std::string tileLayer(const std::string& cells) {
    return R"({"type": "tilelayer", "name": "ground", "width": 4, "height": 2, "visible": true, "data": [)" + cells +
           "]}";
  }

  fs::path dir_;
};

// One pixel of a PNG, as 0xRRGGBB.
std::uint32_t rgbAt(const platform::ImageData& image, int x, int y) {
  const auto* p = static_cast<const std::uint8_t*>(image.surface->pixels) + y * image.surface->pitch + 4 * x;
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

constexpr std::uint32_t kWall = 0x5E4E3E;   // the middle of a wall tile
constexpr std::uint32_t kFloor = 0xE8DCC0;  // the middle of a floor tile

}  // namespace

TEST_F(QuarrowBuild, BuildPrintsWhatInspectPrintsAndWhatEachLayerMade) {
  ToolRun inspect = runTool("inspect maze/maze.json");
  ASSERT_EQ(inspect.status, 0) << inspect.all;
  ToolRun build = runTool("build maze/maze.json");
  ASSERT_EQ(build.status, 0) << build.all;
  std::string json = lastLine(build.out);
  std::string inspected = lastLine(inspect.out);
  inspected.pop_back();  // its closing brace
  EXPECT_EQ(json, inspected + R"(,"highestGID":8,"numLayers":5,"builtLayers":)" + mazeLayers(176, 36) + "}");
}

TEST_F(QuarrowBuild, SettingsFromTheCommandLineChangeTheBuild) {
  struct Case {
    std::string sets;
    int floorTiles, wallTiles;
  };
  // Without culling every cell is drawn: 600 floor cells and all 131 walls.
  const Case cases[] = {
      {"--set enableTileCulling=false", 600, 131},
      {"--set enableTileCulling=true", 176, 36},
      {"--set enableTileCulling=false --set enableTileCulling=true", 176, 36},
      {"--set enableCamera=false --set enableTileCulling=false", 600, 131},
      {"--set enableCamera=false", 176, 36},
      {"--set defaultCameraTrackingLevel=0.5 --set ellipseRadiusMode=max", 176, 36},
  };
  for (const auto& c : cases) {
    ToolRun r = runTool("build maze/maze.json " + c.sets);
    ASSERT_EQ(r.status, 0) << c.sets << "\n" << r.all;
    std::string json = lastLine(r.out);
    EXPECT_NE(json.find(R"("builtLayers":)" + mazeLayers(c.floorTiles, c.wallTiles) + "}"), std::string::npos)
        << c.sets << "\n"
        << json;
  }
}

TEST_F(QuarrowBuild, RefusedMapsAndBadArgumentsExitWithTheirMessages) {
  writeMap("badgid.json", tileLayer("1, 99, 1, 1, 1, 1, 1, 1"));
  writeMap("noimage.json", tileLayer("1, 1, 1, 1, 1, 1, 1, 1"), "nowhere.png");
  writeMap("holey.json", tileLayer("1, 1, 1, 1, 1, 1, 1, 1") + R"(, {"type": "objectgroup", "name": "things",
    "visible": true, "objects": [{"name": "a", "x": 0, "y": 0, "width": 8, "height": 8}, null,
    {"name": "c", "x": 0, "y": 0, "width": 8, "height": 8}]})");
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  // Tileset images are looked up in the resource directory, as in a game; run from
  // elsewhere, the small maps are found through it too.
  const std::string base = " --resources " + quote(dir_.string());
  const Case cases[] = {
      {"build badgid.json" + base, 1,
       "Error: Invalid GID at position [2,1] (index #2) - expected [0 <= GID <= 8] but got 99 instead."},
      {"build noimage.json" + base, 1,
       "Error: Tileset image (\"nowhere.png\") not found (looked in " + dir_.string() + ")."},
      {"build holey.json" + base, 1, "Error: Object data missing at index 2"},
      {"render badgid.json --out x.png" + base, 1, "Invalid GID at position [2,1]"},
      {"render noimage.json --out x.png" + base, 1,
       "Error: Tileset image (\"nowhere.png\") not found (looked in " + dir_.string() + ")."},
      {"render maze/maze.json --out /proc/none/x.png", 1, "/proc/none/x.png"},
      {"build nowhere.json", 1, "No file found at path 'nowhere.json'"},
      {"build maze/maze.json --set bogus=1", 1, "Error: Unrecognized setting \"bogus\"."},
      {"build maze/maze.json --set novalue", 2, "--set needs KEY=VALUE"},
      {"build", 2, "MAP"},
      {"render maze/maze.json", 2, "--out"},
      {"render maze/maze.json --out x.png --viewpoint 3", 2, "--viewpoint needs X,Y"},
      {"render maze/maze.json --out x.png --scale 0", 2, "scale"},
      {"render maze/maze.json --out x.png --width 0", 2, "width"},
  };
  for (const auto& c : cases) {
    ToolRun r = runTool(c.args + " </dev/null");
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.all;
    EXPECT_NE(r.all.find(c.says), std::string::npos) << c.args << "\n" << r.all;
    // A refused map prints no JSON, and no picture is written.
    EXPECT_EQ(r.out.find("\"builtLayers\""), std::string::npos) << c.args;
    EXPECT_EQ(r.out.find("\"drawnTiles\""), std::string::npos) << c.args;
    EXPECT_FALSE(fs::exists(fs::path(TEST_DATA_DIR) / "x.png")) << c.args;
    EXPECT_FALSE(fs::exists(dir_ / "x.png")) << c.args;
  }
}

// A picture that could not be written is a failure (exit 1, one console line, no
// summary), and a file that was there stays: a device, and a write cut short by a
// file size limit as on a full disk.
TEST_F(QuarrowBuild, RenderThatCannotWriteItsPictureFails) {
  writeMap("m.json", tileLayer("1, 2, 3, 4, 5, 6, 7, 8"));
  ToolRun device = runTool("render m.json --base . --resources . --out /dev/full", dir_.string());
  EXPECT_EQ(device.status, 1) << device.all;
  EXPECT_NE(device.all.find("savePng: cannot write '/dev/full'"), std::string::npos) << device.all;
  EXPECT_EQ(device.out.find("\"out\""), std::string::npos) << device.out;
  EXPECT_TRUE(fs::is_character_file("/dev/full"));

  std::ofstream(dir_ / "old.png") << "old picture";
  const std::string command = "cd " + quote(dir_.string()) + " && trap '' XFSZ && ulimit -f 1 && " +
                              quote(QUARROW_TOOL) + " render m.json --base . --resources . --out old.png 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  std::array<char, 4096> buf{};
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) output.append(buf.data(), n);
  const int raw = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << output;
  EXPECT_NE(output.find("savePng: cannot write 'old.png'"), std::string::npos) << output;
  std::ifstream in(dir_ / "old.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old picture");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"m.json", "maze.png", "old.png"})) << "no temporary is left";
}

// A property name of 100,000 dots once overflowed the stack when its chain of
// tables was freed; now it is refused with a message, in a map and in `props`.
TEST_F(QuarrowBuild, DeepDottedNamesAreRefused) {
  std::string name = "props:";
  for (int i = 0; i < 100000; ++i) name += "a.";
  name += "z";
  std::ofstream(dir_ / "props.json") << "{\"" << name << "\": \"1\"}";
  ToolRun props = runTool("props props.json --apply props", dir_.string());
  EXPECT_EQ(props.status, 1) << props.all.substr(0, 400);
  EXPECT_NE(props.all.find("nests more than 64 tables deep"), std::string::npos) << props.all.substr(0, 400);
  writeMap("m.json", R"({"type": "tilelayer", "name": "ground", "width": 4, "height": 2, "data": [1,1,1,1,1,1,1,1],
                         "properties": {"tiles:)" +
                         name.substr(6) + R"(": "1"}})");
  ToolRun build = runTool("build m.json --base . --resources .", dir_.string());
  EXPECT_EQ(build.status, 1) << build.all.substr(0, 400);
  EXPECT_NE(build.all.find("nests more than 64 tables deep"), std::string::npos) << build.all.substr(0, 400);
}

TEST_F(QuarrowBuild, RenderWritesTheViewAsAPicture) {
  struct Case {
    std::string args;
    int width, height;
    std::string summary;  // what the tool prints (the start of it, when it does not end with a brace)
    // Pixels of the picture: at (x, y) the colour.
    std::vector<std::tuple<int, int, std::uint32_t>> pixels;
  };
  // A view is asked for by a viewpoint or an output size (without either the picture is
  // the whole map). The screen's first column shows cell column 1 (a wall) at the default viewpoint and
  // column 2 (floor below the top border) one tile to the right. A jump to (700, 480)
  // shows the lower right part. (How many cells a jump leaves drawn off screen is the
  // culling's affair, so that count is not checked.) At scale 0.5 the whole 960 x 640
  // map fits the 480 x 320 screen, centred on the map's centre. Every view lies within
  // the map, so no pixel may show the black background: each cell in view is drawn.
  const Case cases[] = {
      {"--width 480 --height 320",
       480,
       320,
       R"({"width":480,"height":320,"viewpoint":[240,160],"scale":1,"drawnTiles":216})",
       {{16, 48, kWall}, {48, 48, kFloor}, {16, 16, kWall}}},
      {"--viewpoint 272,160",
       480,
       320,
       R"({"width":480,"height":320,"viewpoint":[272,160],"scale":1,"drawnTiles":228})",
       {{16, 48, kFloor}, {16, 16, kWall}, {208, 48, kWall}}},
      {"--viewpoint 700,480",
       480,
       320,
       R"({"width":480,"height":320,"viewpoint":[700,480],"scale":1,"drawnTiles":)",
       {{16, 16, kFloor}, {236, 112, kWall}, {460, 300, kWall}, {400, 250, kFloor}}},
      {"--width 960 --height 640",
       960,
       640,
       R"({"width":960,"height":640,"viewpoint":[240,160],"scale":1,"drawnTiles":216})",
       {{32, 96, kWall}, {96, 96, kFloor}}},
      {"",
       960,
       640,
       R"({"width":960,"height":640,"viewpoint":[480,320],"scale":1,"drawnTiles":735,"paintedTiles":604,"wholeMap":true})",
       {{16, 16, kWall}, {48, 48, kFloor}, {944, 624, kWall}}},
      {"--scale 0.5 --viewpoint 480,320",
       480,
       320,
       R"({"width":480,"height":320,"viewpoint":[480,320],"scale":0.5,"drawnTiles":735})",
       {{472, 312, kWall}, {8, 8, kWall}, {24, 24, kFloor}, {120, 120, kWall}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path out = dir_ / ("view" + std::to_string(++n) + ".png");
    ToolRun r = runTool("render maze/maze.json --out " + quote(out.string()) + " " + c.args);
    ASSERT_EQ(r.status, 0) << c.args << "\n" << r.all;
    std::string expected = c.summary;
    expected.insert(1, "\"out\":\"" + out.string() + "\",");
    if (expected.back() == '}')
      EXPECT_EQ(lastLine(r.out), expected) << c.args;
    else
      EXPECT_EQ(lastLine(r.out).substr(0, expected.size()), expected) << c.args;
    auto image = platform::images::load(out.string());
    ASSERT_TRUE(image) << c.args;
    ASSERT_EQ(image->width, c.width) << c.args;
    ASSERT_EQ(image->height, c.height) << c.args;
    for (const auto& [x, y, colour] : c.pixels)
      EXPECT_EQ(rgbAt(*image, x, y), colour)
          << c.args << " at " << x << "," << y << std::hex << " got " << rgbAt(*image, x, y);
    int background = 0;
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) background += rgbAt(*image, x, y) == 0 ? 1 : 0;
    EXPECT_EQ(background, 0) << c.args;
  }

  // With the camera off the viewpoint cannot be set: the tool says so and renders the first view.
  fs::path out = dir_ / "nocamera.png";
  ToolRun r =
      runTool("render maze/maze.json --set enableCamera=false --viewpoint 900,600 --out " + quote(out.string()));
  ASSERT_EQ(r.status, 0) << r.all;
  EXPECT_NE(r.all.find("the camera is off (enableCamera), so --viewpoint is not used"), std::string::npos) << r.all;
  EXPECT_EQ(lastLine(r.out),
            R"({"out":")" + out.string() + R"(","width":480,"height":320,"scale":1,"drawnTiles":216})");
  auto image = platform::images::load(out.string());
  ASSERT_TRUE(image);
  EXPECT_EQ(rgbAt(*image, 16, 48), kWall);
}
