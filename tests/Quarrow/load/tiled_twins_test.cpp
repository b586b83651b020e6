// Tiled's example maps read in every form Tiled saves them: each .tmx as it is,
// and Tiled's own JSON and Lua exports of it, with its tilesets in files and
// embedded, load to the same record on the parts the engine reads and build the
// same layers, tiles, objects and bodies. Skipped, saying so, where Tiled is not
// installed. Leans on the `tiled` program (run offscreen), gunzip for the
// examples the package keeps compressed, the engine front and the headless harness.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Quarrow/Quarrow.hpp"
#include "Quarrow/load/value_tree.hpp"
#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/layer/objectlayer.hpp"
#include "Quarrow/quarrow_core/layer/tilelayer.hpp"
#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "quarrow_platform/testing/Harness.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Value;
using quarrow::Ref;
using quarrow::testing::TreeCompare;

std::string quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::optional<fs::path> examplesFolder() {
  for (const char* p :
       {"/usr/share/doc/tiled/examples", "/usr/share/tiled/examples", "/usr/local/share/tiled/examples"})
    if (fs::is_directory(p)) return fs::path(p);
  return std::nullopt;
}

// The forms Tiled saves a map in besides its own: JSON and Lua, with the
// tilesets left in their files and embedded.
struct Form {
  const char* format;
  bool embed;
  const char* suffix;
};
constexpr Form kForms[] = {
    {"json", false, ".json"}, {"json", true, ".embedded.json"}, {"lua", false, ".lua"}, {"lua", true, ".embedded.lua"}};

// A typed value stands for the text that stringToValue reads as that value.
bool samePropertyValue(const Value& a, const Value& b) {
  if (a.isText() && b.isText()) return a == b;
  return TreeCompare{}.difference(quarrow::functions::stringToValue(a), quarrow::functions::stringToValue(b)).empty();
}

// The fields of `from`; an empty property table (which Lua writes for every
// owner, the others leave out) counts as none, and a rotation left out as 0.
Value pick(const Value& from, std::initializer_list<const char*> fields) {
  Value out = Value::table();
  for (const char* field : fields) {
    Value v = from.get(field);
    const std::string_view name = field;
    if ((name == "properties" || name == "tileproperties") && v.isTable() && v.asTable()->empty()) v = Value();
    // Lua writes an object's rotation of 0 (templates' objects too), the others may leave it out.
    if (name == "rotation") v = v.asNumber(0);
    out.set(field, v);
  }
  return out;
}

// The parts of a loaded record the engine reads: the map's sizes and properties,
// where an infinite map's cells went, every layer (those in groups too) with its
// cells and the read fields of its objects, and every tileset's sizes, pictures
// and tile properties. The forms differ in the rest (ids, Lua's `shape`, the
// layout of `tiles`).
Value engineView(const Value& record) {
  Value view = pick(record, {"width", "height", "tilewidth", "tileheight", "orientation", "backgroundcolor",
                             "properties", "highestGID"});
  view.set("infiniteOrigin", record.get("_quarrow").get("infiniteOrigin"));
  std::function<Value(const Value&)> layers = [&](const Value& list) {
    Value out = Value::table();
    for (const Value& layer : list.asTable()->positional()) {
      Value v = pick(layer, {"type", "name", "visible", "opacity", "width", "height", "data", "properties", "image"});
      // Lua writes offsets of 0, JSON and TMX leave them out.
      for (const char* offset : {"offsetx", "offsety"}) v.set(offset, layer.get(offset).asNumber(0));
      if (const platform::Table* objects = layer.get("objects").asTable()) {
        Value read = Value::table();
        for (const Value& object : objects->positional())
          read.asTable()->append(pick(object, {"x", "y", "width", "height", "rotation", "ellipse", "point", "polygon",
                                               "polyline", "gid", "name", "type", "properties"}));
        v.set("objects", read);
      }
      if (layer.get("layers").isTable()) v.set("layers", layers(layer.get("layers")));
      out.asTable()->append(v);
    }
    return out;
  };
  view.set("layers", layers(record.get("layers")));
  Value tilesets = Value::table();
  for (const Value& tileset : record.get("tilesets").asTable()->positional()) {
    Value v = pick(tileset, {"name", "image", "imagewidth", "imageheight", "tilewidth", "tileheight", "margin",
                             "spacing", "tileproperties"});
    Value pictures = Value::table();
    if (const platform::Table* tiles = tileset.get("tiles").asTable())
      for (const Value& tile : tiles->positional())
        if (tile.get("image").isText())
          pictures.set(platform::formatNumber(tile.get("id").asNumber()),
                       pick(tile, {"image", "imagewidth", "imageheight"}));
    v.set("pictures", pictures);
    tilesets.asTable()->append(v);
  }
  view.set("tilesets", tilesets);
  return view;
}

// What a build made, layer by layer: kind, name, tiles drawn, objects and bodies.
std::string built(const quarrow::Map& map) {
  std::string text;
  for (int index = 1; index <= map.numLayers(); ++index) {
    const quarrow::Layer& layer = *map.layer(index);
    const std::string type = layer.layerType();
    text += std::to_string(index) + " " + type + " " + layer.field("_name").toString();
    if (type == "tile") text += " tiles " + std::to_string(static_cast<const quarrow::TileLayer&>(layer).drawnCount());
    if (type == "object")
      text += " objects " + std::to_string(static_cast<const quarrow::ObjectLayer&>(layer).objectList.size());
    text += " bodies " + std::to_string(quarrow::countBodies(layer)) + "\n";
  }
  return text;
}

class TiledTwins : public ::testing::Test {
 protected:
  void SetUp() override {
    quarrow::settings::reset();
    quarrow::screen::reset();
    quarrow::tellwick::resetIndent();
    if (std::system("command -v tiled >/dev/null 2>&1") != 0) GTEST_SKIP() << "Tiled is not installed";
    std::optional<fs::path> examples = examplesFolder();
    if (!examples) GTEST_SKIP() << "Tiled's example maps were not found";
    dir_ = fs::temp_directory_path() / ("quarrow_tiled_twins_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::copy(*examples, dir_, fs::copy_options::recursive);
    ASSERT_EQ(std::system(("find " + quote(dir_.string()) + " -name '*.gz' -exec gunzip -f {} +").c_str()), 0);
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      if (entry.is_regular_file() && entry.path().extension() == ".tmx")
        maps_.push_back(fs::relative(entry.path(), dir_).generic_string());
    std::sort(maps_.begin(), maps_.end());
    for (const std::string& map : maps_) {
      for (const Form& form : kForms) {
        const std::string out = twin(map, form);
        std::string command = std::string("QT_QPA_PLATFORM=offscreen timeout 120 tiled --export-map ") +
                              (form.embed ? "--embed-tilesets " : "") + form.format + " " +
                              quote((dir_ / map).string()) + " " + quote((dir_ / out).string()) + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << "Tiled could not export " << map << " as " << out;
      }
    }
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
    quarrow::settings::reset();
  }

  static std::string twin(const std::string& map, const Form& form) {
    return map.substr(0, map.size() - 4) + form.suffix;
  }

  fs::path dir_;
  std::vector<std::string> maps_;
};

}  // namespace

TEST_F(TiledTwins, EachTmxAndItsExportsLoadAndBuildAlike) {
  ASSERT_FALSE(maps_.empty());
  platform::testing::HarnessOptions options;
  options.resources = dir_;
  platform::testing::Harness harness(options);
  harness.physics().start();
  TreeCompare compare;
  compare.propertyValuesEqual = samePropertyValue;

  // Loaded from the resource directory by a relative path, or by an absolute one.
  auto load = [&](const std::string& path, bool absolute) -> std::optional<quarrow::core::LoadedMap> {
    harness.clearConsole();
    try {
      return quarrow::loadMap(absolute ? (dir_ / path).string() : path);
    } catch (const quarrow::EngineError&) {
      std::string lines;
      for (const std::string& line : harness.consoleLines()) lines += line + "\n";
      ADD_FAILURE() << path << " did not load:\n" << lines;
      return std::nullopt;
    }
  };
  auto build = [&](const quarrow::core::LoadedMap& loaded, const std::string& path) -> std::string {
    try {
      Ref<quarrow::Map> map = quarrow::buildMap(loaded);
      std::string made = built(*map);
      map->destroy();
      return made;
    } catch (const quarrow::EngineError&) {
      ADD_FAILURE() << path << " did not build";
      return "";
    }
  };

  std::string summary;
  for (const std::string& map : maps_) {
    SCOPED_TRACE(map);
    std::optional<quarrow::core::LoadedMap> tmx = load(map, true);
    if (!tmx) continue;
    const Value expected = engineView(tmx->mapData);
    const std::string made = build(*tmx, map);
    EXPECT_FALSE(made.empty());
    for (const Form& form : kForms) {
      const std::string path = twin(map, form);
      if (!fs::exists(dir_ / path)) continue;
      SCOPED_TRACE(path);
      std::optional<quarrow::core::LoadedMap> other = load(path, false);
      if (!other) continue;
      EXPECT_EQ(compare.difference(expected, engineView(other->mapData)), "");
      EXPECT_EQ(build(*other, path), made);
    }
    summary += "  " + map + ": " + std::to_string(std::count(made.begin(), made.end(), '\n')) + " layers\n";
  }
  std::cout << "Loaded as .tmx, JSON and Lua (tilesets in files and embedded):\n" << summary;
}
