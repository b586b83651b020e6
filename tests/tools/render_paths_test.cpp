// A whole orthogonal map is drawn two ways by `quarrow render`: its tile layers
// painted straight from the cells (the default), or through the display tree with a
// display object per tile (--tile-objects, the path of views and the game). Every
// example map is drawn both ways, at scales 1 and 0.25, and the pictures must be the
// same pixel for pixel: the maps under tests/data and assets/maps, and the examples of
// Debian's `tiled` package where it is installed.
// Leans on the tool, gunzip (for Tiled's gzipped examples) and the platform's image loader.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/json/Json.hpp"
#include "tool_run.hpp"

namespace {

namespace fs = std::filesystem;
using tooltest::quote;

// The maps of a folder the tool reads, each with the folder it is read within.
void mapsIn(const fs::path& root, std::vector<std::pair<fs::path, fs::path>>& maps) {
  if (!fs::is_directory(root)) return;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".json" || ext == ".tmx" || ext == ".lua")) {
      // Tileset and template files are not maps; the tool says so, alike on both paths.
      maps.emplace_back(root, entry.path());
    }
  }
}

// The first row at which two pictures differ, or -1.
int firstDifferingRow(const platform::ImageData& a, const platform::ImageData& b) {
  for (int y = 0; y < a.height; ++y) {
    const auto* pa = static_cast<const std::uint8_t*>(a.surface->pixels) + y * a.surface->pitch;
    const auto* pb = static_cast<const std::uint8_t*>(b.surface->pixels) + y * b.surface->pitch;
    if (std::memcmp(pa, pb, static_cast<std::size_t>(a.width) * 4) != 0) return y;
  }
  return -1;
}

}  // namespace

TEST(RenderPaths, PaintedTilesAreTheDisplayTreesPixels) {
  const fs::path scratch = fs::temp_directory_path() / ("quarrow_render_paths_" + std::to_string(getpid()));
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  std::vector<std::pair<fs::path, fs::path>> maps;
  mapsIn(TEST_DATA_DIR, maps);
  mapsIn(fs::path(ASSETS_DIR) / "maps", maps);
  for (const char* examples : {"/usr/share/doc/tiled/examples", "/usr/share/tiled/examples"}) {
    if (!fs::is_directory(examples)) continue;
    const fs::path copy = scratch / "tiled";
    fs::copy(examples, copy, fs::copy_options::recursive);
    ASSERT_EQ(std::system(("find " + quote(copy.string()) + " -name '*.gz' -exec gunzip -f {} +").c_str()), 0);
    mapsIn(copy, maps);
    break;
  }
  std::sort(maps.begin(), maps.end());

  int compared = 0, paintedMaps = 0;
  for (const auto& [root, map] : maps) {
    const std::string name = fs::relative(map, root).generic_string();
    for (const char* scale : {"1", "0.25"}) {
      SCOPED_TRACE(map.string() + " at scale " + scale);
      const fs::path painted = scratch / (std::to_string(compared) + "_" + scale + "_painted.png");
      const fs::path tree = scratch / (std::to_string(compared) + "_" + scale + "_tree.png");
      const std::string args = "render " + quote(name) + " --resources " + quote(root.string()) + " --scale " + scale;
      const tooltest::ToolRun a = tooltest::runTool(args + " --out " + quote(painted.string()), root.string());
      const tooltest::ToolRun b =
          tooltest::runTool(args + " --tile-objects --out " + quote(tree.string()), root.string());
      ASSERT_EQ(a.status, b.status) << a.all << "\n" << b.all;
      if (a.status != 0) break;  // not a map the engine builds, on either path
      // The same summary, drawn tiles included, but for where the picture went and
      // how many of its tiles were painted.
      auto summary = [](const std::string& out) {
        platform::Value v = platform::json::decode(out);
        v.set("out", platform::Value());
        v.set("paintedTiles", platform::Value());
        return platform::json::encode(v, true);
      };
      EXPECT_EQ(summary(a.out), summary(b.out));
      EXPECT_EQ(platform::json::decode(b.out).get("paintedTiles"), platform::Value(0)) << b.out;
      if (platform::json::decode(a.out).get("paintedTiles").asNumber(0) > 0) ++paintedMaps;
      auto pa = platform::images::load(painted.string());
      auto pb = platform::images::load(tree.string());
      ASSERT_TRUE(pa && pb);
      ASSERT_EQ(pa->width, pb->width);
      ASSERT_EQ(pa->height, pb->height);
      EXPECT_EQ(firstDifferingRow(*pa, *pb), -1) << "the pictures differ from that row on";
      ++compared;
    }
  }
  fs::remove_all(scratch);
  EXPECT_GE(compared, 10) << "too few maps were drawn to hold the two paths to each other";
  EXPECT_GE(paintedMaps, 10) << "too few maps were painted";
}
