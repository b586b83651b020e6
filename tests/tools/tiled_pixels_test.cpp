// Held against Tiled itself: every example map that comes with Debian's `tiled`
// package, and our own small maps of one drawing feature each (tests/data/
// tiled_features, written by tools/make_tiled_features.py), read as .tmx and as
// Tiled's own JSON and Lua exports of it, drawn whole by `quarrow render` and by
// Tiled's `tmxrasterizer`, at scale 1 and 2, and compared pixel by pixel. Object
// layers of the examples are hidden on both sides (the engine draws shapes with the
// game's callbacks). Tiled exports the twins itself, into a scratch copy. Skipped,
// saying so, where Tiled is not installed.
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
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/json/Json.hpp"
#include "tool_run.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Value;
using tooltest::quote;

// The share of a map's pixels that may differ from Tiled's drawing.
constexpr double kMostDiffering = 0.005;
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

// Runs a command once, with both streams together, and keeps its exit status.
struct Ran {
  int status = -1;
  std::string all;
};
Ran capture(const std::string& command) {
  Ran r;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) r.all.append(buf.data(), n);
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  return r;
}

// Maps that are known to differ from Tiled's drawing by more than kMostDiffering,
// each with why and the share it must stay within, so that a change for the worse
// still shows. The figures are what the test measured when the entry was written.
struct KnownDifference {
  const char* map;  // path under the examples' copy
  double most;      // share of pixels
  const char* why;
};
constexpr KnownDifference kKnown[] = {
    // Tiled 1.8's own exports leave repeatx and repeaty out.
    {"features/repeat.json", 0.99, "Tiled's JSON export drops repeatx/repeaty"},
    {"features/repeat.lua", 0.99, "Tiled's Lua export drops repeatx/repeaty"},
};

const KnownDifference* known(const std::string& name) {
  for (const KnownDifference& k : kKnown)
    if (name == k.map) return &k;
  return nullptr;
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
    // Our own maps, one drawing feature each (tools/make_tiled_features.py).
    fs::copy(fs::path(TEST_DATA_DIR) / "tiled_features", dir_ / "features", fs::copy_options::recursive);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  fs::path dir_;
};

}  // namespace

// Every map in each of its three forms: the .tmx itself, and Tiled's own JSON and Lua
// exports of it, drawn by the engine and compared with one drawing by Tiled.
TEST_F(HeldAgainstTiled, EveryMapInEveryFormDrawsAsTiledDrawsIt) {
  const std::string offscreen = "QT_QPA_PLATFORM=offscreen timeout 120 ";
  std::vector<fs::path> maps;
  for (const auto& entry : fs::recursive_directory_iterator(dir_))
    if (entry.is_regular_file() && entry.path().extension() == ".tmx") maps.push_back(entry.path());
  std::sort(maps.begin(), maps.end());
  ASSERT_FALSE(maps.empty());

  std::string report, notBuilt, knownReport;
  int compared = 0, features = 0;
  for (const fs::path& tmx : maps) {
    const std::string name = fs::relative(tmx, dir_).generic_string();
    const bool feature = name.rfind("features/", 0) == 0;
    const fs::path json = fs::path(tmx).replace_extension(".json"), lua = fs::path(tmx).replace_extension(".lua");
    for (const auto& [format, out] : {std::pair<std::string, fs::path>{"json", json}, {"lua", lua}})
      ASSERT_EQ(run(offscreen + "tiled --export-map --embed-tilesets " + format + " " + quote(tmx.string()) + " " +
                    quote(out.string()) + " >/dev/null 2>&1"),
                0)
          << "Tiled could not export " << name << " as " << format;
    std::optional<std::string> text = platform::files::readText(json);
    ASSERT_TRUE(text) << name;
    const Value record = platform::json::decode(*text);

    // Object layers are hidden on both sides (the engine draws shapes with the game's
    // callbacks); our own maps hold tile objects only, which both draw.
    std::string hide;
    if (!feature) {
      std::vector<std::string> objects;
      objectLayers(record.get("layers"), objects);
      for (const std::string& layer : objects) hide += " --hide-layer " + quote(layer);
    }

    // The worst share of each form, which the known differences are held to.
    std::map<std::string, double> worst;
    bool refused = false;
    for (int scale : {1, 2}) {
      const fs::path stem = dir_ / (std::to_string(compared) + "_" + std::to_string(scale));
      const fs::path theirs = stem.string() + "_tiled.png";
      ASSERT_EQ(run(offscreen + "tmxrasterizer --no-smoothing --scale " + std::to_string(scale) + hide + " " +
                    quote(tmx.string()) + " " + quote(theirs.string()) + " >/dev/null 2>&1"),
                0)
          << name;
      auto b = platform::images::load(theirs.string());
      ASSERT_TRUE(b) << name;
      for (const fs::path& form : {tmx, json, lua}) {
        const std::string shown = fs::relative(form, dir_).generic_string();
        const KnownDifference* expected = known(shown);
        SCOPED_TRACE(shown + " at scale " + std::to_string(scale));
        const fs::path ours = stem.string() + "_quarrow" + form.extension().string() + ".png";
        const Ran built = capture("cd " + quote(dir_.string()) + " && " + quote(QUARROW_TOOL) + " render " +
                                  quote(shown) + " --resources . --out " + quote(ours.string()) + " --scale " +
                                  std::to_string(scale) + " --no-smoothing" + hide + " </dev/null");
        if (built.status == 1) {
          // A map the engine refuses is the loader's affair: it says why, and there is nothing to compare.
          EXPECT_NE(built.all.find("Error: "), std::string::npos) << built.all;
          if (scale == 1) notBuilt += "  " + shown + ": " + built.all.substr(0, built.all.find('\n')) + "\n";
          refused = true;
          continue;
        }
        ASSERT_EQ(built.status, 0) << built.all;
        // Whatever the engine leaves undrawn it says; none of these maps may need it.
        if (!expected) {
          EXPECT_EQ(built.all.find("not drawn"), std::string::npos) << built.all;
        }
        auto a = platform::images::load(ours.string());
        ASSERT_TRUE(a);
        const Difference d = compare(*a, *b);
        double& worstOfForm = worst[shown];
        if (!d.sizes.empty()) {
          EXPECT_TRUE(expected && expected->most >= 1) << "the pictures differ in size: " << d.sizes;
          worstOfForm = 1;
          continue;
        }
        const double share = static_cast<double>(d.differing) / static_cast<double>(d.pixels);
        worstOfForm = std::max(worstOfForm, share);
        EXPECT_LE(share, expected ? expected->most : kMostDiffering)
            << d.differing << " of " << d.pixels << " pixels differ";
        char line[256];
        std::snprintf(line, sizeof line, "  %-44s x%d  %4d x %-4d  %8zu of %9zu pixels differ (%.3f%%)\n",
                      shown.c_str(), scale, a->width, a->height, d.differing, d.pixels, 100 * share);
        report += line;
      }
    }
    for (const auto& [shown, share] : worst) {
      const KnownDifference* expected = known(shown);
      if (!expected || refused) continue;
      char line[64];
      std::snprintf(line, sizeof line, " (%.3f%%): ", 100 * share);
      knownReport += "  " + shown + line + expected->why + "\n";
      // A known difference that has gone is taken off the list.
      EXPECT_GT(share, kMostDiffering) << shown << " now draws as Tiled does: take it off the known differences";
    }
    ++compared;
    features += feature ? 1 : 0;
  }
  std::cout << "quarrow render against tmxrasterizer (object layers of Tiled's examples hidden):\n"
            << report << "Known to differ by more than " << 100 * kMostDiffering << "%:\n"
            << (knownReport.empty() ? "  none\n" : knownReport) << "Not built by the engine:\n"
            << (notBuilt.empty() ? "  none\n" : notBuilt);
  EXPECT_GT(compared - features, 0) << "none of Tiled's examples was compared";
  EXPECT_GT(features, 0) << "none of our own feature maps was compared";
}
