// The compat map saved in the old record form and in the forms newer Tiled
// versions save (tests/data/compat, written by tools/make_maps.py) loads through
// loadMap to the same record. Typed property values are held against their old
// texts through stringToValue, the meaning the engine gives those texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "Quarrow/load/value_tree.hpp"
#include "Quarrow/quarrow_core/core.hpp"
#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/files/Files.hpp"

namespace {

using platform::Value;
using quarrow::testing::at;
using quarrow::testing::TreeCompare;

const std::filesystem::path kDataDir = TEST_DATA_DIR;

// A typed value (number, boolean) stands for the old text that stringToValue
// reads as that value; two texts must be the same text.
bool samePropertyValue(const Value& a, const Value& b) {
  if (a.isText() && b.isText()) return a == b;
  return TreeCompare{}.difference(quarrow::functions::stringToValue(a), quarrow::functions::stringToValue(b)).empty();
}

// Fields that differ between the JSON twins and that the engine never reads,
// besides the back reference stats.mapData.
TreeCompare jsonTwinCompare() {
  TreeCompare compare;
  compare.ignoredKeys = {"mapData", "version", "tiledversion", "luaversion",   "encoding",        "compression",
                         "tiles",   "class",   "nextlayerid",  "nextobjectid", "compressionlevel"};
  compare.propertyValuesEqual = samePropertyValue;
  return compare;
}

class CompatTwins : public ::testing::Test {
 protected:
  void SetUp() override { savedResources_ = platform::files::resourceDirectory(); }
  void TearDown() override { platform::files::setResourceDirectory(savedResources_); }

  // JSON twins load from the data directory; Lua twins are modules of the
  // resource directory, so it is pointed there.
  static Value load(const std::string& name) {
    const std::string path = "compat/" + name;
    platform::console::Capture console;
    try {
      if (name.ends_with(".lua")) {
        platform::files::setResourceDirectory(kDataDir);
        return quarrow::core::loadMap(path).mapData;
      }
      return quarrow::core::loadMap(path, kDataDir).mapData;
    } catch (const quarrow::EngineError&) {
      ADD_FAILURE() << path << " did not load:\n" << console.text();
      return Value();
    }
  }

 private:
  std::filesystem::path savedResources_;
};

// The old record is what the twins are held against: make sure it is the map
// the generator meant, so that a compare of two empty records cannot pass.
TEST_F(CompatTwins, OldRecordHoldsTheCompatMap) {
  Value old = load("old.json");
  ASSERT_TRUE(old.isTable());
  EXPECT_EQ(at(old, "stats/mapWidth"), Value(12));
  EXPECT_EQ(at(old, "stats/numTiledLayers"), Value(4));
  EXPECT_EQ(at(old, "layers/3/data").length(), 96u);
  EXPECT_EQ(at(old, "layers/3/data/19"), Value(2147483650.0)) << "wall flipped horizontally at column 7, row 2";
  EXPECT_EQ(at(old, "_quarrow/layers/3/rightTile"), Value(12));
  EXPECT_EQ(at(old, "layers/4/objects").length(), 6u);
  EXPECT_EQ(at(old, "properties/score"), Value("55"));
  EXPECT_EQ(at(old, "tilesets/1/tileproperties/'7'/props:push"), Value("!!!{1,2}"));
}

TEST_F(CompatTwins, JsonTwinsLoadToTheOldRecord) {
  Value old = load("old.json");
  ASSERT_TRUE(old.isTable());
  const TreeCompare compare = jsonTwinCompare();
  for (const char* name : {"new_plain.json", "new_base64.json", "new_zlib.json", "new_gzip.json", "new_zstd.json"}) {
    SCOPED_TRACE(name);
    Value twin = load(name);
    ASSERT_TRUE(twin.isTable());
    EXPECT_EQ(compare.difference(old, twin), "");
    // The new forms really are new: typed values reach the record as such.
    EXPECT_EQ(at(twin, "properties/score"), Value(55));
    EXPECT_EQ(at(twin, "tilesets/1/tileproperties/'1'/physics:enabled"), Value(true));
  }
}

// The engine-read part of a record: stats, _quarrow, the map's properties,
// each layer's type, name, data, properties and objects (their read fields
// only), and each tileset's tileproperties. Tiled's Lua and JSON exports differ
// in the rest (shape, offsets, colours as lists, `tiles`).
Value engineView(const Value& record) {
  static const char* const kObjectFields[] = {"x",       "y",        "width", "height", "rotation", "ellipse",
                                              "polygon", "polyline", "gid",   "name",   "type",     "properties"};
  Value view = platform::makeTable(
      {{"stats", record.get("stats")}, {"_quarrow", record.get("_quarrow")}, {"properties", record.get("properties")}});
  Value layers = Value::table();
  for (const Value& layer : record.get("layers").asTable()->positional()) {
    Value objects;
    if (const platform::Table* list = layer.get("objects").asTable()) {
      objects = Value::table();
      for (const Value& object : list->positional()) {
        Value read = Value::table();
        for (const char* field : kObjectFields) read.set(field, object.get(field));
        objects.asTable()->append(read);
      }
    }
    layers.asTable()->append(platform::makeTable({{"type", layer.get("type")},
                                                  {"name", layer.get("name")},
                                                  {"data", layer.get("data")},
                                                  {"properties", layer.get("properties")},
                                                  {"objects", objects}}));
  }
  view.set("layers", layers);
  Value tilesets = Value::table();
  for (const Value& tileset : record.get("tilesets").asTable()->positional())
    tilesets.asTable()->append(platform::makeTable({{"tileproperties", tileset.get("tileproperties")}}));
  view.set("tilesets", tilesets);
  return view;
}

TEST_F(CompatTwins, LuaTwinsLoadToTheOldRecordOnTheFieldsTheEngineReads) {
  Value old = load("old.json");
  ASSERT_TRUE(old.isTable());
  TreeCompare compare;
  compare.ignoredKeys = {"mapData"};
  compare.propertyValuesEqual = samePropertyValue;
  const Value expected = engineView(old);
  for (const char* name : {"old.lua", "new_base64.lua"}) {
    SCOPED_TRACE(name);
    Value twin = load(name);
    ASSERT_TRUE(twin.isTable());
    EXPECT_EQ(compare.difference(expected, engineView(twin)), "");
  }
}

}  // namespace
