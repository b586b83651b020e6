// Map forms the Tiled examples do not cover, on small maps written here: infinite
// maps in chunks at negative places, Tiled's fourth flag bit, TMX's XML and csv
// cells, groups, image layers and object kinds, tilesets in sibling folders whose
// pictures give their own size, image-collection tilesets drawn at each picture's
// size, and maps read by absolute path or refused outside the root.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../engine_test_support.hpp"
#include "Quarrow/Quarrow.hpp"
#include "Quarrow/load/value_tree.hpp"
#include "Quarrow/quarrow_core/layer/objectlayer.hpp"
#include "Quarrow/quarrow_core/layer/tilelayer.hpp"
#include "Quarrow/quarrow_core/load/data.hpp"
#include "Quarrow/quarrow_core/load/tilesets.hpp"
#include "load_fixture.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/json/Json.hpp"
#include "quarrow_platform/testing/Harness.hpp"

namespace {

namespace fs = std::filesystem;
using loadtest::errorLine;
using platform::Value;
using quarrow::Ref;
using quarrow::testing::at;
using quarrow::testing::TreeCompare;

std::string differenceFrom(const Value& actual, const std::string& expectedJson) {
  return TreeCompare{}.difference(actual, platform::json::decode(expectedJson));
}

struct MapForms : loadtest::LoadTest {
  void SetUp() override {
    LoadTest::SetUp();
    platform::files::setResourceDirectory(scratch);
  }
  Value load(const std::string& path) {
    console.clear();
    try {
      return quarrow::data::get(path);
    } catch (const quarrow::EngineError&) {
      ADD_FAILURE() << path << " did not load:\n" << console.text();
      return Value();
    }
  }
};

}  // namespace

// Chunks at negative and positive places, in two layers, one of them in a group:
// each layer a grid over the box of its own chunks, placed in the map's box around
// them all, the objects moved with the origin.
TEST_F(MapForms, InfiniteMapsAreLaidOutLayerByLayerInTheBoxOfAllChunks) {
  write("inf.json", R"({"width": 10, "height": 10, "tilewidth": 16, "tileheight": 8, "infinite": true,
    "layers": [
      {"type": "tilelayer", "name": "a", "startx": -2, "starty": -2, "width": 6, "height": 4,
       "chunks": [{"x": -2, "y": -2, "width": 2, "height": 2, "data": [1, 2, 3, 4]},
                  {"x": 2, "y": 0, "width": 2, "height": 2, "data": [5, 0, 0, 6]}]},
      {"type": "group", "name": "g", "layers": [
        {"type": "tilelayer", "name": "b", "encoding": "csv",
         "chunks": [{"x": 0, "y": -1, "width": 1, "height": 1, "data": "7"}]}]},
      {"type": "objectgroup", "name": "o", "objects": [{"id": 1, "x": 0, "y": 0, "width": 4, "height": 4}]}],
    "tilesets": []})");
  const Value map = load("inf.json");
  ASSERT_TRUE(map.isTable());
  EXPECT_EQ(map.get("width"), Value(6));
  EXPECT_EQ(map.get("height"), Value(4));
  EXPECT_EQ(differenceFrom(at(map, "_quarrow/infiniteOrigin"), R"({"x": -2, "y": -2})"), "");
  EXPECT_EQ(differenceFrom(at(map, "layers/1/data"), "[1,2,0,0,0,0, 3,4,0,0,0,0, 0,0,0,0,5,0, 0,0,0,0,0,6]"), "");
  EXPECT_TRUE(at(map, "layers/1/chunks").isAbsent());
  EXPECT_EQ(at(map, "layers/1/_startx"), Value(0));
  EXPECT_EQ(at(map, "layers/1/_starty"), Value(0));
  // Tiled's cell (0, -1) is the map's column 3, row 2: one cell two columns and a row in.
  EXPECT_EQ(differenceFrom(at(map, "layers/2/layers/1/data"), "[7]"), "");
  EXPECT_EQ(at(map, "layers/2/layers/1/width"), Value(1));
  EXPECT_EQ(at(map, "layers/2/layers/1/_startx"), Value(2));
  EXPECT_EQ(at(map, "layers/2/layers/1/_starty"), Value(1));
  for (const char* data : {"layers/1/data", "layers/2/layers/1/data"})
    EXPECT_TRUE(at(map, data).asTable()->positional().isCells()) << data << " is kept at 4 bytes a cell";
  // Tiled's cell (0, 0) is now the map's cell (3, 3): pixel (32, 16).
  EXPECT_EQ(at(map, "layers/3/objects/1/x"), Value(32));
  EXPECT_EQ(at(map, "layers/3/objects/1/y"), Value(16));

  // Chunks of one layer that together cover more than the map's cell budget are refused.
  write("huge.json", R"({"width": 1, "height": 1, "tilewidth": 16, "tileheight": 16, "tilesets": [], "layers": [
    {"type": "tilelayer", "name": "a", "chunks": [{"x": -5000, "y": 0, "width": 1, "height": 1, "data": [0]},
                                                 {"x": 5000, "y": 5000, "width": 1, "height": 1, "data": [0]}]}]})");
  expectError([&] { quarrow::data::get("huge.json"); },
              "Failed to decode map 'huge.json': layer 'a': the map's tile layers would hold 50015001 cells, more "
              "than its budget of 33554432 (setting `maxMapCells`)");
}

TEST_F(MapForms, TheFourthFlagBitIsTakenOffWithOneWarning) {
  // 0x10000001 and 0x90000002 (with the horizontal flip) in cells, 0x10000001 on a tile object.
  write("hex.json", R"({"width": 3, "height": 1, "tilewidth": 16, "tileheight": 16, "tilesets": [], "layers": [
    {"type": "tilelayer", "name": "t", "width": 3, "height": 1, "data": [268435457, 2415919106, 3]},
    {"type": "objectgroup", "name": "o", "objects": [{"id": 1, "gid": 268435457, "x": 0, "y": 0}]}]})");
  const Value map = load("hex.json");
  EXPECT_EQ(differenceFrom(at(map, "layers/1/data"), "[1, 2147483650, 3]"), "");
  EXPECT_EQ(at(map, "layers/2/objects/1/gid"), Value(1));
  ASSERT_EQ(console.lines().size(), 1u);
  EXPECT_NE(console.lines()[0].find("3 tiles of map 'hex.json' carry Tiled's 120-degree turn"), std::string::npos)
      << console.lines()[0];
}

// One TMX document with each way of writing cells, a group, an image layer and
// every object kind, read into the record the JSON form gives.
TEST_F(MapForms, TmxReadsIntoTheJsonRecordForm) {
  write("forms.tmx", R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" orientation="orthogonal" width="2" height="2" tilewidth="8" tileheight="8" infinite="0"
     backgroundcolor="#102030">
 <properties>
  <property name="score" type="int" value="55"/>
  <property name="open" type="bool" value="true"/>
  <property name="note">two
lines</property>
 </properties>
 <layer id="1" name="xml" width="2" height="2" opacity="0.5" visible="0">
  <data><tile gid="1"/><tile/><tile gid="2147483650"/><tile gid="3"/></data>
 </layer>
 <group id="2" name="g" offsetx="4">
  <layer id="3" name="csv" width="2" height="2"><data encoding="csv">
0,1,
2,0
</data></layer>
 </group>
 <layer id="4" name="zlib" width="2" height="2">
  <data encoding="base64" compression="zlib">eJxjZGBgYGKAAGYgBgAARAAH</data>
 </layer>
 <imagelayer id="5" name="sky" offsetx="3" offsety="4"><image source="sky.png" width="10" height="20"/></imagelayer>
 <objectgroup id="6" name="things">
  <object id="1" name="e" type="ring" x="1" y="2" width="3" height="4"><ellipse/></object>
  <object id="2" x="5" y="6"><point/></object>
  <object id="3" x="0" y="0" rotation="45"><polygon points="0,0 4,0 4,4"/></object>
  <object id="4" x="0" y="0"><polyline points="1,2 3,4.5"/></object>
  <object id="5" x="0" y="0" width="40" height="10"><text wrap="1" bold="1">Hello</text></object>
  <object id="6" gid="1" x="0" y="8" width="8" height="8">
   <properties><property name="speed" type="float" value="1.5"/><property name="door" type="object" value="3"/></properties>
  </object>
 </objectgroup>
</map>)");
  const Value map = load("forms.tmx");
  ASSERT_TRUE(map.isTable());
  EXPECT_EQ(differenceFrom(map.get("properties"), R"({"score": 55, "open": true, "note": "two\nlines"})"), "");
  EXPECT_EQ(map.get("backgroundcolor"), Value("#102030"));
  EXPECT_EQ(map.get("infinite"), Value(false));
  EXPECT_EQ(differenceFrom(at(map, "layers/1"), R"({"type": "tilelayer", "id": 1, "name": "xml", "x": 0, "y": 0,
    "width": 2, "height": 2, "opacity": 0.5, "visible": false, "data": [1, 0, 2147483650, 3]})"),
            "");
  EXPECT_EQ(differenceFrom(at(map, "layers/2"), R"({"type": "group", "id": 2, "name": "g", "x": 0, "y": 0,
    "opacity": 1, "visible": true, "offsetx": 4, "layers": [{"type": "tilelayer", "id": 3, "name": "csv", "x": 0,
    "y": 0, "width": 2, "height": 2, "opacity": 1, "visible": true, "encoding": "csv", "data": "\n0,1,\n2,0\n"}]})"),
            "");
  EXPECT_EQ(differenceFrom(at(map, "layers/3/data"), "[1, 2, 0, 3]"), "");
  for (const char* data : {"layers/1/data", "layers/3/data"})
    EXPECT_TRUE(at(map, data).asTable()->positional().isCells()) << data << " is kept at 4 bytes a cell";
  EXPECT_EQ(differenceFrom(at(map, "layers/4"), R"({"type": "imagelayer", "id": 5, "name": "sky", "x": 0, "y": 0,
    "opacity": 1, "visible": true, "offsetx": 3, "offsety": 4, "image": "sky.png", "imagewidth": 10,
    "imageheight": 20})"),
            "");
  const std::string plain = R"("name": "", "type": "", "width": 0, "height": 0, "rotation": 0, "visible": true)";
  EXPECT_EQ(differenceFrom(at(map, "layers/5/objects"), R"([
    {"id": 1, "name": "e", "type": "ring", "x": 1, "y": 2, "width": 3, "height": 4, "rotation": 0, "visible": true,
     "ellipse": true},
    {"id": 2, "x": 5, "y": 6, "point": true, )" + plain + R"(},
    {"id": 3, "x": 0, "y": 0, "name": "", "type": "", "width": 0, "height": 0, "rotation": 45, "visible": true,
     "polygon": [{"x": 0, "y": 0}, {"x": 4, "y": 0}, {"x": 4, "y": 4}]},
    {"id": 4, "x": 0, "y": 0, "polyline": [{"x": 1, "y": 2}, {"x": 3, "y": 4.5}], )" +
                                                            plain + R"(},
    {"id": 5, "x": 0, "y": 0, "name": "", "type": "", "width": 40, "height": 10, "rotation": 0, "visible": true,
     "text": {"text": "Hello", "wrap": true, "bold": true}},
    {"id": 6, "gid": 1, "x": 0, "y": 8, "name": "", "type": "", "width": 8, "height": 8, "rotation": 0,
     "visible": true, "properties": {"speed": 1.5, "door": 3}}])"),
            "");

  // Not a map document, or not XML at all.
  write("set.tmx", "<tileset name=\"x\"/>");
  expectError([&] { quarrow::data::get("set.tmx"); }, "Failed to parse TMX data of map 'set.tmx' (no <map> element)");
  write("cut.tmx", "<map width=\"2\"");
  console.clear();
  EXPECT_THROW(quarrow::data::get("cut.tmx"), quarrow::EngineError);
  ASSERT_EQ(console.lines().size(), 1u);
  EXPECT_NE(console.lines()[0].find("Failed to parse TMX data of map 'cut.tmx' (XML: "), std::string::npos);
}

// A map in maps/ whose tileset file lies in a sibling folder and names its picture
// without a size; loaded by a relative and an absolute path, built with the
// picture found; a map outside the root is refused.
TEST_F(MapForms, FilesResolveAgainstTheMapAnywhereInTheRoot) {
  ASSERT_TRUE(enginetest::writePicture(scratch / "art/walls.png", 64, 32));
  write("tilesets/walls.tsx", R"(<tileset name="walls" tilewidth="32" tileheight="32">
 <image source="../art/walls.png"/></tileset>)");
  const std::string map = R"(<map width="2" height="1" tilewidth="32" tileheight="32">
 <tileset firstgid="1" source="../tilesets/walls.tsx"/>
 <layer name="t" width="2" height="1"><data encoding="csv">1,2</data></layer></map>)";
  write("maps/level.tmx", map);
  for (const std::string& path : {std::string("maps/level.tmx"), (scratch / "maps/level.tmx").string()}) {
    SCOPED_TRACE(path);
    const Value record = load(path);
    EXPECT_EQ(at(record, "tilesets/1/image"), Value("../art/walls.png"));
    EXPECT_EQ(at(record, "tilesets/1/imagewidth"), Value(64)) << "from the picture's header";
    EXPECT_EQ(at(record, "tilesets/1/imageheight"), Value(32));
  }
  {
    platform::testing::HarnessOptions options;
    options.resources = scratch;
    platform::testing::Harness harness(options);
    Ref<quarrow::Map> built = quarrow::buildMap(Value((scratch / "maps/level.tmx").string()));
    ASSERT_EQ(built->numLayers(), 1);
    EXPECT_EQ(static_cast<const quarrow::TileLayer*>(built->layer(1))->drawnCount(), 2u);
    EXPECT_EQ(built->tilesets->sheets[0]->image()->path, fs::weakly_canonical(scratch / "art/walls.png").string());
    built->destroy();
  }
  platform::files::setResourceDirectory(scratch / "maps");
  expectError([&] { quarrow::data::get("level.tmx"); },
              "Tileset file '../tilesets/walls.tsx' is outside the directory the map is read from.");
  expectError([&] { quarrow::data::get("../tilesets/walls.tsx.tmx"); },
              "Map file '../tilesets/walls.tsx.tmx' is outside the resource directory (" + (scratch / "maps").string() +
                  "), where maps are read from; a game sets it with platform::files::setResourceDirectory(), the "
                  "programs with --resources DIR.");
}

// A tileset of a picture per tile: each tile its own size and id, in tile layers
// drawn from the cell's bottom-left corner, and as tile objects at their size.
TEST_F(MapForms, ImageCollectionTilesHaveTheirOwnPictures) {
  ASSERT_TRUE(enginetest::writePicture(scratch / "maps/small.png", 16, 16));
  ASSERT_TRUE(enginetest::writePicture(scratch / "maps/tall.png", 16, 48));
  write("maps/c.tmx", R"(<map width="2" height="2" tilewidth="16" tileheight="16">
 <tileset firstgid="1" name="objs" tilewidth="16" tileheight="48" tilecount="2" columns="0">
  <tile id="0"><image width="16" height="16" source="small.png"/></tile>
  <tile id="2"><image source="tall.png"/></tile>
 </tileset>
 <layer name="t" width="2" height="2"><data encoding="csv">1,0,0,3</data></layer>
 <objectgroup name="o"><object id="1" gid="3" x="10" y="100" width="32" height="96"/></objectgroup>
</map>)");
  platform::testing::HarnessOptions options;
  options.resources = scratch;
  platform::testing::Harness harness(options);
  quarrow::core::LoadedMap loaded = quarrow::loadMap("maps/c.tmx");
  EXPECT_EQ(at(loaded.mapData, "tilesets/1/tiles/2/imageheight"), Value(48)) << "from the picture's header";
  Ref<quarrow::Map> map = quarrow::buildMap(loaded);
  ASSERT_EQ(map->numLayers(), 2);
  const auto& sets = *map->tilesets;
  EXPECT_EQ(sets.highestGID(), 3);
  EXPECT_EQ(sets.entry(2), nullptr) << "id 1 has no tile";
  ASSERT_NE(sets.entry(3), nullptr);
  EXPECT_EQ(sets.entry(3)->sheet->image()->path, fs::weakly_canonical(scratch / "maps/tall.png").string());
  auto* tiles = static_cast<quarrow::TileLayer*>(map->layer(2));
  EXPECT_EQ(tiles->drawnCount(), 2u);
  platform::DisplayObject* tall = tiles->drawnTile(2, 2);
  ASSERT_NE(tall, nullptr);
  // The cell's bottom-left corner is (16, 32): the picture rises 48 above it.
  EXPECT_DOUBLE_EQ(tall->x(), 24);
  EXPECT_DOUBLE_EQ(tall->y(), 8);
  EXPECT_DOUBLE_EQ(tall->width(), 16);
  EXPECT_DOUBLE_EQ(tall->height(), 48);
  auto* objects = static_cast<quarrow::ObjectLayer*>(map->layer(1));
  ASSERT_EQ(objects->objectList.size(), 1u);
  const platform::DisplayObject& sprite = *objects->objectList[0];
  EXPECT_DOUBLE_EQ(sprite.x(), 26);
  EXPECT_DOUBLE_EQ(sprite.y(), 52);
  EXPECT_DOUBLE_EQ(sprite.width(), 32);
  EXPECT_DOUBLE_EQ(sprite.height(), 96);
  map->destroy();
}

// A tileset written without `tilecount` (files from before Tiled 1.0) counts only
// the whole tiles of its picture, as Tiled does, so the next tileset's ids begin
// where Tiled begins them; one that gives its count keeps it.
TEST_F(MapForms, TilesetsWithoutACountEndWithTheirLastWholeTile) {
  struct Case {
    const char* what;
    const char* tileset;  // the attributes and picture of the first tileset
    int pictureWidth, pictureHeight;
    int count;
    int thirdX, thirdY;  // where frame 3 lies: rows hold whole tiles only
  };
  const Case cases[] = {
      {"a picture not a whole number of tiles high", R"(tilewidth="16" tileheight="16")", 48, 40, 6, 32, 0},
      {"and not wide either", R"(tilewidth="16" tileheight="16")", 40, 40, 4, 0, 16},
      {"with margin and spacing", R"(tilewidth="16" tileheight="16" margin="1" spacing="2")", 52, 41, 4, 1, 19},
      {"a count of its own",
       R"(tilewidth="16" tileheight="16" tilecount="8" tilerendersize="grid" fillmode="preserve-aspect-fit")", 48, 40,
       8, 32, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(enginetest::writePicture(scratch / "a.png", c.pictureWidth, c.pictureHeight));
    ASSERT_TRUE(enginetest::writePicture(scratch / "b.png", 16, 16));
    write("count.tmx", std::string(R"(<map width="1" height="1" tilewidth="16" tileheight="16">
 <tileset firstgid="1" name="a" )") +
                           c.tileset + R"(><image source="a.png" width=")" + std::to_string(c.pictureWidth) +
                           R"(" height=")" + std::to_string(c.pictureHeight) + R"("/></tileset>
 <tileset firstgid="99" name="b" tilewidth="16" tileheight="16"><image source="b.png" width="16" height="16"/></tileset>
 <layer name="t" width="1" height="1"><data encoding="csv">0</data></layer>
</map>)");
    const Value record = load("count.tmx");
    EXPECT_EQ(at(record, "tilesets/1/tilecount"), Value(c.count));
    if (std::string(c.tileset).find("fillmode") != std::string::npos) {
      EXPECT_EQ(at(record, "tilesets/1/tilerendersize"), Value("grid"));
      EXPECT_EQ(at(record, "tilesets/1/fillmode"), Value("preserve-aspect-fit"));
    }
    platform::testing::HarnessOptions options;
    options.resources = scratch;
    platform::testing::Harness harness(options);
    Ref<quarrow::Map> map = quarrow::buildMap(quarrow::loadMap("count.tmx"));
    const auto& sets = *map->tilesets;
    EXPECT_EQ(sets.highestGID(), c.count + 1);
    ASSERT_NE(sets.entry(c.count + 1), nullptr);
    EXPECT_EQ(sets.entry(c.count + 1)->tilesetIndex, 2);
    EXPECT_EQ(sets.sheets[0]->frame(3).x, c.thirdX);
    EXPECT_EQ(sets.sheets[0]->frame(3).y, c.thirdY);
    map->destroy();
  }
}
