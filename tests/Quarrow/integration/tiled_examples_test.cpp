// The example maps that come with the Tiled map editor, exported by Tiled itself to
// JSON with embedded tilesets and built with the engine: each builds, or is refused
// with an engine error on the console; none takes the engine down, and nothing of a
// map is left after its destroy or its refusal. Skipped where Tiled is not installed.
// Leans on the `tiled` program (run offscreen), gunzip for the examples that the
// package keeps compressed, the engine front and the headless harness.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Quarrow/Quarrow.hpp"
#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "quarrow_platform/testing/Harness.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Value;
using quarrow::Ref;

std::string quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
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

// A console line without its colour and style sequences.
std::string plain(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      i = line.find('m', i);
      if (i == std::string::npos) break;
      continue;
    }
    out += line[i];
  }
  return out;
}

// The folder of Tiled's examples: where its package put them, else the usual places.
std::optional<fs::path> examplesFolder() {
  std::vector<fs::path> candidates;
  std::string listed = output("dpkg -L tiled 2>/dev/null");
  for (std::size_t pos = 0; pos < listed.size();) {
    std::size_t end = listed.find('\n', pos);
    std::string line = listed.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (line.size() > 9 && line.compare(line.size() - 9, 9, "/examples") == 0) candidates.emplace_back(line);
    pos = end == std::string::npos ? listed.size() : end + 1;
  }
  for (const char* p :
       {"/usr/share/doc/tiled/examples", "/usr/share/tiled/examples", "/usr/local/share/tiled/examples"})
    candidates.emplace_back(p);
  for (const fs::path& dir : candidates)
    if (fs::is_directory(dir)) return dir;
  return std::nullopt;
}

// What Tiled's 1.8 examples give, where the result is settled. A refusal names a piece
// of its console error. Examples not listed here must build or be refused cleanly.
struct Expected {
  int numLayers;        // when it builds
  std::string refusal;  // when it is refused
};
const std::map<std::string, Expected>& expectations() {
  static const std::map<std::string, Expected> table = {
      {"desert.json", {1, ""}},
      {"orthogonal-outside.json", {3, ""}},
      {"perspective_walls.json", {3, ""}},
      {"rpg/island.json", {4, ""}},
      {"sewers.json", {2, ""}},
      {"sewer_automap/sewers.json", {1, ""}},
      // Saved as an infinite map: its chunks are laid out into one layer.
      {"isometric_staggered_grass_and_water.json", {1, ""}},
      // A tileset of single images (a picture per tile) and objects made from templates.
      {"sticker-knight/map/sandbox.json", {9, ""}},
      {"sticker-knight/map/sandbox2.json", {8, ""}},
      // Its cells carry Tiled's fourth flag (0x10000000, the 120-degree turn of hexagonal
      // maps), which is taken off with a warning.
      {"test_hexagonal_tile_60x60x30.json", {1, ""}},
  };
  return table;
}

class TiledExamples : public ::testing::Test {
 protected:
  void SetUp() override {
    quarrow::settings::reset();
    quarrow::screen::reset();
    quarrow::tellwick::resetIndent();
    if (std::system("command -v tiled >/dev/null 2>&1") != 0) GTEST_SKIP() << "Tiled is not installed";
    std::optional<fs::path> examples = examplesFolder();
    if (!examples) GTEST_SKIP() << "Tiled's example maps were not found";
    dir_ = fs::temp_directory_path() / ("quarrow_tiled_examples_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::copy(*examples, dir_, fs::copy_options::recursive);
    // The package keeps larger examples gzipped; Tiled reads them as they were saved.
    ASSERT_EQ(std::system(("find " + quote(dir_.string()) + " -name '*.gz' -exec gunzip -f {} +").c_str()), 0);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
    quarrow::settings::reset();
  }

  // Every map of the examples, exported next to it as JSON with its tilesets embedded,
  // so the images' relative paths hold. Paths relative to the examples folder, sorted.
  std::vector<std::string> exportMaps() {
    std::vector<std::string> maps;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".tmx") continue;
      fs::path json = fs::path(entry.path()).replace_extension(".json");
      std::string command = "QT_QPA_PLATFORM=offscreen timeout 120 tiled --export-map --embed-tilesets json " +
                            quote(entry.path().string()) + " " + quote(json.string()) + " >/dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << "Tiled could not export " << entry.path();
      if (fs::exists(json)) maps.push_back(fs::relative(json, dir_).generic_string());
    }
    std::sort(maps.begin(), maps.end());
    return maps;
  }

  fs::path dir_;
};

}  // namespace

TEST_F(TiledExamples, EachBuildsOrIsRefusedWithAnEngineError) {
  std::vector<std::string> maps = exportMaps();
  ASSERT_FALSE(maps.empty()) << "no example map was exported";

  platform::testing::HarnessOptions options;
  options.resources = dir_;
  platform::testing::Harness harness(options);
  harness.physics().start();
  const std::size_t objects = harness.liveObjects();
  const std::size_t bodies = harness.bodies();

  std::string built, refused;
  for (const std::string& path : maps) {
    harness.clearConsole();
    std::optional<int> layers;
    try {
      Ref<quarrow::Map> map = quarrow::buildMap(Value(path));
      layers = map->numLayers();
      // Move the view about a little, as a game would, then let the map go.
      for (int step = 1; step <= 4; ++step) {
        if (map->setViewpoint) map->setViewpoint(240 + step * 40, 160 + step * 25);
        harness.advance(100);
        map->updateView();
      }
      EXPECT_TRUE(map->destroy()) << path;
    } catch (const quarrow::EngineError&) {
      // A refusal says why, as an engine error on the console.
      bool said = false;
      for (const std::string& line : harness.consoleLines()) said = said || line.find("Error: ") != std::string::npos;
      EXPECT_TRUE(said) << path << " was refused without an error line";
    } catch (const std::exception& e) {
      ADD_FAILURE() << path << ": not an engine error: " << e.what();
    }
    std::string lines;
    for (const std::string& line : harness.consoleLines()) lines += plain(line) + "\n";
    (layers ? built : refused) += "  " + path + (layers ? " (" + std::to_string(*layers) + " layers)" : "") + "\n" +
                                  (layers ? "" : "    " + lines);

    auto expected = expectations().find(path);
    if (expected != expectations().end()) {
      if (expected->second.refusal.empty()) {
        EXPECT_EQ(layers, std::optional<int>(expected->second.numLayers)) << path << "\n" << lines;
      } else {
        EXPECT_FALSE(layers.has_value()) << path << " was built";
        EXPECT_NE(lines.find(expected->second.refusal), std::string::npos) << path << "\n" << lines;
      }
    }
    // Built and destroyed, or refused half-way: nothing of it is left.
    EXPECT_EQ(harness.liveObjects(), objects) << path;
    EXPECT_EQ(harness.bodies(), bodies) << path;
  }
  std::cout << "Built:\n" << built << "Refused:\n" << refused;
  for (const auto& [path, expected] : expectations())
    if (std::find(maps.begin(), maps.end(), path) == maps.end())
      std::cout << "Not among the examples: " << path << "\n";
}
