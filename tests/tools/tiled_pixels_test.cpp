// Held against Tiled itself: each orthogonal example map that comes with Debian's
// `tiled` package and that the engine builds is drawn whole by `quarrow render` and by
// Tiled's own `tmxrasterizer`, at scale 1 and 2, object layers hidden on both sides
// (the engine draws objects with the game's shape callbacks), and the pixels of the
// tile layers are compared. Tiled exports the JSON twins itself, into a scratch copy of
// the examples. Skipped, saying so, where Tiled is not installed.
// Leans on the `tiled` and `tmxrasterizer` programs (run offscreen), gunzip, and the
// platform's JSON reader and image loader.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "display/ImageSheet.hpp"
#include "files/Files.hpp"
#include "json/Json.hpp"
#include "tool_run.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Value;
using tooltest::quote;

// The share of a map's pixels that may differ from Tiled's drawing.
constexpr double kMostDiffering = 0.01;
// Channels within this many steps of 255 count as the same: the two draw opacity with
// their own rounding.
constexpr int kChannelSlack = 3;

int run(const std::string& command) {
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) text.append(buf.data(), n);
    pclose(pipe);
  }
  return text;
}

bool installed(const char* program) { return run(std::string("command -v ") + program + " >/dev/null 2>&1") == 0; }

// The folder of Tiled's examples, as its package lists it.
std::optional<fs::path> examplesFolder() {
  std::istringstream listed(output("dpkg -L tiled 2>/dev/null"));
  for (std::string line; std::getline(listed, line);)
    if (line.size() > 9 && line.compare(line.size() - 9, 9, "/examples") == 0 && fs::is_directory(line)) return line;
  for (const char* p : {"/usr/share/doc/tiled/examples", "/usr/share/tiled/examples"})
    if (fs::is_directory(p)) return fs::path(p);
  return std::nullopt;
}

// The names of the object layers, in groups too.
void objectLayers(const Value& layers, std::vector<std::string>& names) {
  const platform::Table* list = layers.asTable();
  if (list == nullptr) return;
  for (const Value& layer : list->positional()) {
    if (layer.get("type") == Value("objectgroup")) names.push_back(layer.get("name").toString());
    if (layer.get("type") == Value("group")) objectLayers(layer.get("layers"), names);
  }
}

struct Difference {
  std::size_t pixels = 0, differing = 0;
  std::string sizes;  // set when the two pictures are not the same size
};

// Both pictures put over black (the engine's renderer and Qt each blend in 8 bits),
// then compared channel by channel.
Difference compare(const platform::ImageData& ours, const platform::ImageData& tiled) {
  Difference d;
  if (ours.width != tiled.width || ours.height != tiled.height) {
    d.sizes = std::to_string(ours.width) + " x " + std::to_string(ours.height) + " against " +
              std::to_string(tiled.width) + " x " + std::to_string(tiled.height);
    return d;
  }
  d.pixels = static_cast<std::size_t>(ours.width) * static_cast<std::size_t>(ours.height);
  for (int y = 0; y < ours.height; ++y) {
    const auto* a = static_cast<const std::uint8_t*>(ours.surface->pixels) + y * ours.surface->pitch;
    const auto* b = static_cast<const std::uint8_t*>(tiled.surface->pixels) + y * tiled.surface->pitch;
    for (int x = 0; x < ours.width; ++x, a += 4, b += 4) {
      bool differs = false;
      for (int c = 0; c < 3; ++c) differs = differs || std::abs(a[c] * a[3] / 255 - b[c] * b[3] / 255) > kChannelSlack;
      d.differing += differs ? 1 : 0;
    }
  }
  return d;
}

class HeldAgainstTiled : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"tiled", "tmxrasterizer"})
      if (!installed(program))
        GTEST_SKIP() << program << " is not installed (apt-get install tiled): the pictures are not compared";
    std::optional<fs::path> examples = examplesFolder();
    if (!examples) GTEST_SKIP() << "Tiled's example maps were not found: the pictures are not compared";
    dir_ = fs::temp_directory_path() / ("quarrow_tiled_pixels_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::copy(*examples, dir_, fs::copy_options::recursive);
    // The package keeps larger examples gzipped; Tiled reads them as they were saved.
    ASSERT_EQ(run("find " + quote(dir_.string()) + " -name '*.gz' -exec gunzip -f {} +"), 0);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  fs::path dir_;
};

}  // namespace

TEST_F(HeldAgainstTiled, OrthogonalExamplesDrawAsTiledDrawsThem) {
  const std::string offscreen = "QT_QPA_PLATFORM=offscreen timeout 120 ";
  std::vector<fs::path> maps;
  for (const auto& entry : fs::recursive_directory_iterator(dir_))
    if (entry.is_regular_file() && entry.path().extension() == ".tmx") maps.push_back(entry.path());
  std::sort(maps.begin(), maps.end());
  ASSERT_FALSE(maps.empty());

  std::string report, notBuilt;
  int compared = 0;
  for (const fs::path& tmx : maps) {
    const std::string name = fs::relative(tmx, dir_).generic_string();
    const fs::path json = fs::path(tmx).replace_extension(".json");
    ASSERT_EQ(run(offscreen + "tiled --export-map --embed-tilesets json " + quote(tmx.string()) + " " +
                  quote(json.string()) + " >/dev/null 2>&1"),
              0)
        << "Tiled could not export " << name;
    std::optional<std::string> text = platform::files::readText(json);
    ASSERT_TRUE(text) << name;
    const Value record = platform::json::decode(*text);
    if (record.get("orientation") != Value("orthogonal")) continue;

    std::vector<std::string> objects;
    objectLayers(record.get("layers"), objects);
    std::string hide;
    for (const std::string& layer : objects) hide += " --hide-layer " + quote(layer);

    for (int scale : {1, 2}) {
      SCOPED_TRACE(name + " at scale " + std::to_string(scale));
      const fs::path stem = dir_ / (std::to_string(compared) + "_" + std::to_string(scale));
      const fs::path ours = stem.string() + "_quarrow.png", theirs = stem.string() + "_tiled.png";
      const tooltest::ToolRun built = tooltest::runTool(
          "render " + quote(fs::relative(json, dir_).generic_string()) + " --resources " + quote(dir_.string()) +
              " --out " + quote(ours.string()) + " --scale " + std::to_string(scale) + hide + " </dev/null",
          dir_.string());
      if (built.status == 1) {
        // A map the engine refuses is the loader's affair: it says why, and there is nothing to compare.
        EXPECT_NE(built.all.find("Error: "), std::string::npos) << built.all;
        if (scale == 1) notBuilt += "  " + name + ": " + built.all.substr(0, built.all.find('\n')) + "\n";
        break;
      }
      ASSERT_EQ(built.status, 0) << built.all;
      ASSERT_EQ(run(offscreen + "tmxrasterizer --no-smoothing --scale " + std::to_string(scale) + hide + " " +
                    quote(tmx.string()) + " " + quote(theirs.string()) + " >/dev/null 2>&1"),
                0);
      auto a = platform::images::load(ours.string());
      auto b = platform::images::load(theirs.string());
      ASSERT_TRUE(a && b);
      const Difference d = compare(*a, *b);
      EXPECT_EQ(d.sizes, "") << "the pictures differ in size";
      if (!d.sizes.empty()) continue;
      const double share = static_cast<double>(d.differing) / static_cast<double>(d.pixels);
      EXPECT_LE(share, kMostDiffering) << d.differing << " of " << d.pixels << " pixels differ";
      char line[256];
      std::snprintf(line, sizeof line, "  %-36s x%d  %4d x %-4d  %8zu of %9zu pixels differ (%.3f%%)\n", name.c_str(),
                    scale, a->width, a->height, d.differing, d.pixels, 100 * share);
      report += line;
    }
    ++compared;
  }
  std::cout << "quarrow render against tmxrasterizer (object layers hidden):\n"
            << report << "Not built by the engine:\n"
            << (notBuilt.empty() ? "  none\n" : notBuilt);
  EXPECT_FALSE(report.empty()) << "no orthogonal example was compared";
}
