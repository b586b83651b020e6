// Newer Tiled record forms rewritten into the old one: property lists, tileset
// tiles, encoded and compressed layer data, object class. Records come from JSON
// text; the compressed inputs are fixed strings made with zlib, gzip and zstd.
#include "Quarrow/quarrow_core/load/tiled_compat.hpp"

#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Quarrow/load/value_tree.hpp"
#include "quarrow_platform/json/Json.hpp"

namespace {

using platform::Value;
using quarrow::testing::at;
using quarrow::testing::TreeCompare;
namespace json = platform::json;

// A text that does not decode to a table is recorded as a failure of the running test, with the
// text in the message, but the value is still returned. EXPECT is needed here because ASSERT
// returns nothing and so cannot be used in a function with a result. Callers that depend on a
// table check it again themselves.
Value decoded(const std::string& text) {
  Value v = json::decode(text);
  EXPECT_TRUE(v.isTable()) << "test record does not decode: " << text;
  return v;
}

// The expected side is written as JSON and goes through the same decoder as the record, so both
// sides follow the same number and table rules. An empty result means that no difference was
// found, which is why the tests compare it with "".
std::string differenceFrom(const Value& actual, const std::string& expectedJson) {
  return TreeCompare{}.difference(actual, decoded(expectedJson));
}

// ---- property lists ----------------------------------------------------------

const char* const kPropertyRecord = R"({
  "width": 2, "height": 1,
  "properties": [
    {"name": "gravity", "type": "float", "value": 9.5},
    {"name": "count", "type": "int", "value": 55},
    {"name": "expr", "type": "string", "value": "!math!tileWidth*2"},
    {"name": "literal", "type": "string", "value": "!!!{1,2}"},
    {"name": "numberText", "type": "string", "value": "55"},
    {"name": "flag", "type": "bool", "value": false},
    {"name": "tint", "type": "color", "value": "#ff204080"},
    {"name": "sheet", "type": "file", "value": "../img/a.png"},
    {"name": "target", "type": "object", "value": 7},
    {"name": "stats", "type": "class", "propertytype": "Stats", "value": {"hp": 3, "tags": {"fast": true}}}
  ],
  "layers": [
    {"type": "tilelayer", "name": "ground", "width": 2, "height": 1, "data": [1, 0],
     "properties": [{"name": "physics:enabled", "type": "bool", "value": true},
                    {"name": "tiles:name", "type": "string", "value": "wall"}]},
    {"type": "tilelayer", "name": "old", "width": 2, "height": 1, "data": [0, 1],
     "properties": {"physics:bounce": "0.1", "cameraTrackingEnabled": "true"}},
    {"type": "objectgroup", "name": "things",
     "properties": [{"name": "objects:kind", "type": "string", "value": "thing"}],
     "objects": [{"id": 4, "x": 1, "y": 2, "properties": [{"name": "hp", "type": "int", "value": 12}]},
                 {"id": 5, "x": 3, "y": 4, "properties": {"name": "hole"}}]},
    {"type": "imagelayer", "name": "sky", "image": "sky.png",
     "properties": [{"name": "xParallax", "type": "float", "value": 0.5}]}
  ],
  "tilesets": [
    {"name": "maze", "properties": [{"name": "author", "type": "string", "value": "us"}],
     "tiles": [{"id": 3, "properties": [{"name": "physics:isSensor", "type": "bool", "value": true},
                                         {"name": "name", "type": "string", "value": "hole"}]}]}
  ]
})";

// Property lists are checked at every place the record has them: the map, three kinds of layer,
// objects, a tileset and its tiles. Values that already have the old form stand beside them, so
// one run covers both.
TEST(TiledCompat, PropertyListsBecomeNameToValueTablesKeepingTheirTypes) {
  Value record = decoded(kPropertyRecord);
  // Both values are taken before normalise, which rewrites the record in place. Taken afterwards
  // they would only be compared with themselves. Path numbers count from 1, so layers/2 is the
  // layer "old" and layers/3/objects/2 is the object with id 5.
  Value oldForm = at(record, "layers/2/properties");
  Value oldObject = at(record, "layers/3/objects/2/properties");
  // The text starts out non-empty so that the check after the call proves that a successful run
  // clears it, rather than merely leaving it alone.
  std::string problem = "left over";
  ASSERT_TRUE(quarrow::tiled_compat::normalise(record, &problem)) << problem;
  EXPECT_EQ(problem, "");

  struct Case {
    const char* path;
    const char* expected;
  };
  // Types must survive: "count" stays the number 55 while "numberText" stays the text "55", and
  // the two expressions with exclamation marks are not evaluated. The second object's {"name":
  // "hole"} is a table with a property called "name", and must not be taken for a list entry. Tile
  // id 3 shows up twice, in the tile itself and under the text key '3' of tileproperties, although
  // the tile is at position 1 of its list.
  const Case cases[] = {
      {"properties",
       R"({"gravity": 9.5, "count": 55, "expr": "!math!tileWidth*2", "literal": "!!!{1,2}", "numberText": "55",
           "flag": false, "tint": "#ff204080", "sheet": "../img/a.png", "target": 7,
           "stats": {"hp": 3, "tags": {"fast": true}}})"},
      {"layers/1/properties", R"({"physics:enabled": true, "tiles:name": "wall"})"},
      {"layers/2/properties", R"({"physics:bounce": "0.1", "cameraTrackingEnabled": "true"})"},
      {"layers/3/properties", R"({"objects:kind": "thing"})"},
      {"layers/3/objects/1/properties", R"({"hp": 12})"},
      {"layers/3/objects/2/properties", R"({"name": "hole"})"},
      {"layers/4/properties", R"({"xParallax": 0.5})"},
      {"tilesets/1/properties", R"({"author": "us"})"},
      {"tilesets/1/tiles/1/properties", R"({"physics:isSensor": true, "name": "hole"})"},
      {"tilesets/1/tileproperties/'3'", R"({"physics:isSensor": true, "name": "hole"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Value props = at(record, c.path);
    ASSERT_TRUE(props.isTable());
    // A table with only text keys has length 0, so any other length means that positional list
    // entries are still there beside the names.
    EXPECT_EQ(props.length(), 0u) << "still a list";
    EXPECT_EQ(differenceFrom(props, c.expected), "");
  }
  // Old-form tables are the very tables the file gave.
  EXPECT_EQ(at(record, "layers/2/properties"), oldForm);
  EXPECT_EQ(at(record, "layers/3/objects/2/properties"), oldObject);
}

// Nothing in this record may change, including the parts that look convertible. The group's own
// property list, its inner layer's list and that layer's base64 data all stay as written, which
// pins down that normalise does not go into group layers. The tileset's "tiles" is a table keyed
// by id rather than a list, so it must not feed tileproperties either.
TEST(TiledCompat, OldFormRecordAndGroupLayersAreLeftAsTheyAre) {
  const std::string text = R"({
    "width": 2, "height": 1, "tilewidth": 32, "tileheight": 32, "orientation": "orthogonal",
    "properties": {"title": "old", "score": "55"},
    "layers": [
      {"type": "tilelayer", "name": "ground", "width": 2, "height": 1, "data": [2147483649, 0],
       "properties": {"tiles:name": "floor"}},
      {"type": "objectgroup", "name": "things",
       "objects": [{"id": 1, "type": "crate", "x": 0, "y": 0, "ellipse": true, "properties": {"a": "b"}}]},
      {"type": "group", "name": "nested", "properties": [{"name": "n", "type": "int", "value": 1}],
       "layers": [{"type": "tilelayer", "name": "inner", "encoding": "base64", "data": "AQAAAA==",
                   "properties": [{"name": "m", "type": "int", "value": 2}]}]}
    ],
    "tilesets": [{"name": "t", "tileproperties": {"0": {"name": "wall"}}, "tiles": {"5": {"animation": []}}}]
  })";
  Value record = decoded(text);
  std::string problem;
  ASSERT_TRUE(quarrow::tiled_compat::normalise(record, &problem)) << problem;
  // The text is decoded a second time because `record` was open to change in place. Only a fresh
  // tree can show what it held before the call.
  EXPECT_EQ(TreeCompare{}.difference(record, decoded(text)), "");
}

// ---- tilesets: tiles list -> tileproperties ------------------------------------

TEST(TiledCompat, TilesListFillsTilePropertiesByDecimalId) {
  // The first tileset mixes all outcomes: id 0 is only in the older table and is kept, id 7 is in
  // both and is replaced as a whole, id 12 is added, and id 3 has no properties and gets no entry.
  // The second gives its tile properties as plain tables, which are taken over too. The third has
  // no tiles and must not gain a tileproperties table.
  Value record = decoded(R"({"tilesets": [
    {"name": "both",
     "tileproperties": {"0": {"old": "kept"}, "7": {"old": "replaced"}},
     "tiles": [{"id": 7, "properties": [{"name": "physics:enabled", "type": "bool", "value": true}]},
               {"id": 3, "animation": [{"tileid": 3, "duration": 100}]},
               {"id": 12, "properties": [{"name": "name", "type": "string", "value": "hole"}]}]},
    {"name": "luaStyle", "tiles": [{"id": 0, "properties": {"a": "1"}}, {"id": 7, "properties": {"b": "2"}}]},
    {"name": "noTiles"}
  ]})");
  std::string problem;
  ASSERT_TRUE(quarrow::tiled_compat::normalise(record, &problem)) << problem;

  // The tiles entry wins over an older tileproperties entry of the same id.
  EXPECT_EQ(differenceFrom(at(record, "tilesets/1/tileproperties"),
                           R"({"0": {"old": "kept"}, "7": {"physics:enabled": true}, "12": {"name": "hole"}})"),
            "");
  EXPECT_EQ(differenceFrom(at(record, "tilesets/2/tileproperties"), R"({"0": {"a": "1"}, "7": {"b": "2"}})"), "");
  EXPECT_TRUE(at(record, "tilesets/3/tileproperties").isAbsent());
  // The list itself stays, entries without properties included.
  EXPECT_EQ(at(record, "tilesets/1/tiles").length(), 3u);
  // Position 2 of the list is the tile with id 3, which had no properties. Its animation must come
  // through untouched.
  EXPECT_EQ(at(record, "tilesets/1/tiles/2/animation/1/duration"), Value(100));
}

// ---- objects --------------------------------------------------------------------

TEST(TiledCompat, ObjectClassFillsAMissingTypeAndLuaEllipseShapeSetsEllipse) {
  // Object 1 takes its type from its class, object 2 has both and keeps its own type, and object 3
  // has neither and stays without one. Only the shape "ellipse" sets the ellipse field;
  // "rectangle" adds nothing.
  Value record = decoded(R"({"layers": [{"type": "objectgroup", "name": "things", "objects": [
    {"id": 1, "class": "door"},
    {"id": 2, "class": "door", "type": "gate"},
    {"id": 3},
    {"id": 4, "shape": "ellipse"},
    {"id": 5, "shape": "rectangle"}
  ]}]})");
  std::string problem;
  ASSERT_TRUE(quarrow::tiled_compat::normalise(record, &problem)) << problem;
  EXPECT_EQ(at(record, "layers/1/objects/1/type"), Value("door"));
  EXPECT_EQ(at(record, "layers/1/objects/1/class"), Value("door"));
  EXPECT_EQ(at(record, "layers/1/objects/2/type"), Value("gate"));
  EXPECT_TRUE(at(record, "layers/1/objects/3/type").isAbsent());
  EXPECT_EQ(at(record, "layers/1/objects/4/ellipse"), Value(true));
  EXPECT_TRUE(at(record, "layers/1/objects/5/ellipse").isAbsent());
}

TEST(TiledCompat, LuaBackgroundColourListBecomesHexText) {
  struct Case {
    const char* colour;
    // An absent value here means that the record must keep the colour it came with; the loop then
    // compares with the value saved before the call.
    Value expected;
  };
  // Each part becomes two hex digits: 255, 128, 0 gives ff, 80, 00. A fourth part is dropped, so
  // [1, 2, 3, 40] gives #010203. A list that is too short, or a part such as 300 that does not fit
  // in a byte, leaves the field alone without making normalise fail.
  const Case cases[] = {
      {"[255, 128, 0]", Value("#ff8000")},
      {"[1, 2, 3, 40]", Value("#010203")},
      {"\"#102030\"", Value("#102030")},
      {"[1, 2]", Value()},  // not a colour: left as it is
      {"[1, 2, 300]", Value()},
  };
  for (const auto& c : cases) {
    Value record = decoded(std::string(R"({"layers": [], "backgroundcolor": )") + c.colour + "}");
    Value before = record.get("backgroundcolor");
    std::string problem;
    ASSERT_TRUE(quarrow::tiled_compat::normalise(record, &problem)) << problem;
    EXPECT_EQ(record.get("backgroundcolor"), c.expected.isAbsent() ? before : c.expected) << c.colour;
  }
}

// ---- tile layer data ------------------------------------------------------------

// The six cells 1, 2, 0x80000003, 0, 0xFFFFFFFF, 0x40000006 of a 3 x 2 layer.
const char* const kCells = "[1, 2, 2147483651, 0, 4294967295, 1073741830]";
// This text and the three after it carry the same six cells, 4 bytes each and 24 in all, bare or
// inside a compressed stream. The rows that use them can therefore share one expected list. The
// bare form is 32 digits, and 32 x 6 bits are exactly 24 bytes, so it needs no padding.
const char* const kRaw = "AQAAAAIAAAADAACAAAAAAP////8GAABA";
const char* const kZlib = "eNpjZGBgYAJiZgaGBiDF8B8I2BgYHAAhRgTJ";
const char* const kGzip = "H4sIAAAAAAACA2NkYGBgAmJmBoYGIMXwHwjYGBgcALR24qgYAAAA";
const char* const kZstd = "KLUv/QRowQAAAQAAAAIAAAADAACAAAAAAP////8GAABAbANh+g==";

// One row of the decoding table. A row gives either a problem text or cells to expect; when the
// problem is not empty the cells are not looked at.
struct DataCase {
  const char* name;
  std::string layerFields;  // JSON members of the layer besides type and name
  std::string problem;      // empty: the layer decodes to `cells`
  std::string cells = kCells;
};

// Builds the members of a 3 x 2 layer as JSON text without a closing brace, so a row can append
// further members. The data is pasted in as it is, so a line break has to be given as a JSON
// escape. An empty compression leaves the member out altogether; the row that wants it present but
// empty appends it by hand.
std::string base64Layer(const std::string& data, const std::string& compression = "") {
  std::string fields = R"("width": 3, "height": 2, "encoding": "base64", "data": ")" + data + "\"";
  if (!compression.empty()) fields += R"(, "compression": ")" + compression + "\"";
  return fields;
}

// Must stay above kDataCases. Both are built at start-up in the order they are defined in, and the
// rows of the table copy this text into their problems.
const std::string kLayer = "layer 'ground': ";

// Offsets in the problems count from 0 within the data text: in "1,2,x,0,5,6" the x is at 4. A
// base64 text of 33 digits leaves one digit over, whose 6 bits cannot make a byte, while 27 digits
// and one '=' give 20 bytes, or five cells of the six. In csv, 4294967295 is the largest cell
// accepted and 4294967296 is refused where the number starts. The huge grid asks for 100000 x
// 100000 = 10000000000 cells and is refused by the cell budget. Rows without width and height rely
// on the map's size.
const DataCase kDataCases[] = {
    {"base64", base64Layer(kRaw), ""},
    {"base64 with empty compression", base64Layer(kRaw) + R"(, "compression": "")", ""},
    {"base64 with padding", R"("width": 1, "height": 1, "encoding": "base64", "data": "AQAAAA==")", "", "[1]"},
    {"base64 without padding", R"("width": 1, "height": 1, "encoding": "base64", "data": "AQAAAA")", "", "[1]"},
    {"empty layer", R"("width": 0, "height": 0, "encoding": "base64", "compression": "zlib", "data": "eJwDAAAAAAE=")",
     "", "[]"},
    {"base64 with line breaks", base64Layer("\\n   AQAAAAIAAAAD\\n   AACAAAAAAP////8GAABA\\n"), ""},
    {"zlib", base64Layer(kZlib, "zlib"), ""},
    {"gzip", base64Layer(kGzip, "gzip"), ""},
    {"zstd", base64Layer(kZstd, "zstd"), ""},
    {"size from the map", R"("encoding": "base64", "compression": "zlib", "data": ")" + std::string(kZlib) + "\"", ""},
    {"csv text",
     R"("width": 3, "height": 2, "encoding": "csv", "data": "1,2,2147483651,\n0, 4294967295 ,1073741830\n")", ""},
    {"csv beside a plain list", R"("width": 3, "height": 2, "encoding": "csv", "data": )" + std::string(kCells), ""},
    {"lua beside a plain list", R"("width": 3, "height": 2, "encoding": "lua", "data": )" + std::string(kCells), ""},

    {"bad base64 character", base64Layer("AQAA*AIAAAADAACAAAAAAP////8GAABA"),
     kLayer + "bad base64 data (a character that is not base64 at offset 4)"},
    {"base64 cut short", base64Layer("AQAAAAIAAAADAACAAAAAAP////8GAABAB"),
     kLayer + "bad base64 data (a last group of digits that is cut short)"},
    {"base64 text after padding", base64Layer("AQAAAAIAAAADAACAAAAAAP////8=AAAA"),
     kLayer + "bad base64 data (text after the '=' padding at offset 28)"},
    {"too few cells", base64Layer("AQAAAAIAAAADAACAAAAAAP////8="), kLayer + "data has 20 bytes; 3 x 2 cells need 24"},
    {"zlib truncated", base64Layer("eNpjZGBgYAJiZgaGBiDF8B8I2BgY", "zlib"), kLayer + "zlib data is truncated"},
    {"zlib corrupt", base64Layer("eNpjm2BgYAJiZgaGBiDF8B8I2BgYHAAhRgTJ", "zlib"), kLayer + "zlib data is corrupt"},
    {"zlib one cell too many", base64Layer("eJxjZGBgYAJiZgaGBiDF8B8I2BgYHDiBbAA0jgTS", "zlib"),
     kLayer + "zlib data holds more than the layer's cells"},
    {"zlib stream named gzip", base64Layer(kZlib, "gzip"), kLayer + "gzip data is corrupt"},
    {"gzip bad checksum", base64Layer("H4sIAAAAAAACA2NkYGBgAmJmBoYGIMXwHwjYGBgcAOF24qgYAAAA", "gzip"),
     kLayer + "gzip data is corrupt"},
    {"zstd truncated", base64Layer("KLUv/QRowQAAAQAAAAIAAAADAACAAAAAAP////8GAAA=", "zstd"),
     kLayer + "zstd data is truncated"},
    {"zstd corrupt", base64Layer("17Uv/QRowQAAAQAAAAIAAAADAACAAAAAAP////8GAABAbANh+g==", "zstd"),
     kLayer + "zstd data is corrupt (Unknown frame descriptor)"},
    // 4 MB of zeros in 142 bytes: stopped at its first slice of output.
    {"zstd bomb",
     base64Layer(
         "KLUv/QRoTAAACAABAPz/ORACAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAg"
         "AQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAADSAgAWZloAw==",
         "zstd"),
     kLayer + "zstd data holds more than the layer's cells"},
    {"zstd frame of zero bytes", base64Layer("", "zstd"), kLayer + "zstd data is truncated"},
    {"unknown compression", base64Layer(kRaw, "lz4"), kLayer + "unknown compression 'lz4'"},
    {"unknown encoding", R"("width": 3, "height": 2, "encoding": "xml", "data": "")",
     kLayer + "unknown data encoding 'xml'"},
    {"base64 given a list", R"("width": 3, "height": 2, "encoding": "base64", "data": [1, 2, 3, 4, 5, 6])",
     kLayer + "base64 data is not a text"},
    {"csv with a word", R"("width": 3, "height": 2, "encoding": "csv", "data": "1,2,x,0,5,6")",
     kLayer + "csv data has no cell number at offset 4"},
    {"csv above 32 bits", R"("width": 3, "height": 2, "encoding": "csv", "data": "4294967296,2,3,0,5,6")",
     kLayer + "csv data has no cell number at offset 0"},
    {"csv too few", R"("width": 3, "height": 2, "encoding": "csv", "data": "1,2,3")",
     kLayer + "csv data holds 3 cells, not 3 x 2 = 6"},
    {"csv too many", R"("width": 3, "height": 2, "encoding": "csv", "data": "1,2,3,4,5,6,7")",
     kLayer + "csv data holds more than 3 x 2 cells"},
    {"fractional width", R"("width": 2.5, "height": 2, "encoding": "base64", "data": "")",
     kLayer + "the layer has no whole-number width and height"},
    {"huge grid",
     R"("width": 100000, "height": 100000, "encoding": "base64", "compression": "zlib", "data": ")" +
         std::string(kZlib) + "\"",
     kLayer + "the map's tile layers would hold 10000000000 cells, more than its budget of 33554432 (setting "
              "`maxMapCells`)"},
    {"infinite map chunk without its cells", R"("chunks": [{"x": 0, "y": 0, "width": 16, "height": 16, "data": []}])",
     "layer 'ground' chunk 1: holds 0 cells, not 16 x 16"},
    {"infinite map chunk without a place", R"("chunks": [{"x": 0.5, "y": 0, "width": 16, "height": 16, "data": []}])",
     "layer 'ground': chunk 1 has no whole-number x, y, width and height"},
};

TEST(TiledCompat, TileLayerDataDecodesToPlainCells) {
  for (const DataCase& c : kDataCases) {
    SCOPED_TRACE(c.name);
    // The map itself is 3 x 2, which is where a layer without a size of its own gets it from. A
    // row that gives width and height is read by those instead, such as the 1 x 1 and 0 x 0 ones.
    Value record = decoded(R"({"width": 3, "height": 2, "layers": [{"type": "tilelayer", "name": "ground", )" +
                           c.layerFields + "}]}");
    std::string problem;
    bool ok = quarrow::tiled_compat::normalise(record, &problem);
    // The problem is compared before the result so that a wrong outcome shows its reason in the
    // output. An unexpected success fails here as well, since it leaves the problem empty.
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(ok, c.problem.empty());
    if (!ok) continue;
    Value layer = at(record, "layers/1");
    EXPECT_EQ(differenceFrom(layer.get("data"), c.cells), "");
    // The length counts positional entries, so cells stored under any other kind of key would show
    // up here.
    EXPECT_EQ(layer.get("data").length(), decoded(c.cells).length()) << "cells are positional";
    // Kept at 4 bytes a cell, whatever form they came in.
    const platform::Table* cells = layer.get("data").asTable();
    ASSERT_NE(cells, nullptr);
    // The empty layer has no cells whose storage could be checked, so a length of 0 passes.
    EXPECT_TRUE(cells->length() == 0 || cells->positional().isCells());
    // Encoding and compression have to go once the data is plain cells, otherwise the layer would
    // still claim to be encoded. This also holds for the rows whose data was a plain list from the
    // start.
    EXPECT_TRUE(layer.get("encoding").isAbsent());
    EXPECT_TRUE(layer.get("compression").isAbsent());
  }
}

// Encodes bytes as padded base64 so that the larger tests can make their data at run time. Three
// bytes become four digits; what is left over is finished after the loop. One cell of 4 bytes
// gives one full group and one spare byte, so 8 characters ending in "==".
std::string base64(const std::string& bytes) {
  static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round to a huge number for texts shorter
  // than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // Each byte goes through uint8_t first. Where char is signed, a byte of 0x80 or more would
    // otherwise be extended with one bits and spoil the digits of its neighbours.
    const std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                            (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += digits[(n >> shift) & 63];
  }
  // One spare byte has 8 bits: six go into the first digit and two into the top of the second,
  // whose other four bits are zero.
  if (i + 1 == bytes.size()) {
    const std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    out += std::string{digits[(n >> 18) & 63], digits[(n >> 12) & 63]} + "==";
  } else if (i + 2 == bytes.size()) {
    // Two spare bytes have 16 bits and fill three digits, the last one with two zero bits at its
    // end.
    const std::uint32_t n =
        (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8);
    out += std::string{digits[(n >> 18) & 63], digits[(n >> 12) & 63], digits[(n >> 6) & 63]} + "=";
  }
  return out;
}

// Long texts are read many digits a step: every digit decodes, white space and a
// bad character are found wherever they fall in a step, and a problem names the
// same offset as a character-by-character read would. The bad characters are those
// next to each run of digits, and bytes that are not ASCII.
TEST(TiledCompat, LongBase64TextsDecodeAndFailWhereACharacterReadWould) {
  constexpr int kWidth = 16, kHeight = 12;  // 768 bytes, 1024 digits: each of the 64 digits often
  std::string raw;
  std::string cells = "[";
  std::uint32_t seed = 12345;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    // A simple generator that wraps at 32 bits. The fixed start value gives the same cells in
    // every run, so a failure can be repeated.
    seed = seed * 1664525u + 1013904223u;
    // The low byte goes first, the order in which the layer data stores its cells. The bytes and
    // the expected text come from the same number, so they cannot drift apart.
    for (int b = 0; b < 4; ++b) raw += static_cast<char>(seed >> (8 * b));
    cells += (i ? ", " : "") + std::to_string(seed);
  }
  cells += "]";
  const std::string text = base64(raw);
  // 768 bytes divide evenly by 3, so there is no padding. The cases below rely on this when they
  // cut the text or swap a digit at a fixed offset.
  ASSERT_EQ(text.size(), 1024u);
  // Puts the data into a map whose layer has no width or height, so the size comes from the map.
  // The text goes in as JSON source, which is why line breaks and control characters in the cases
  // are written as escapes.
  auto layer = [](const std::string& data) {
    return R"({"width": 16, "height": 12, "layers": [{"type": "tilelayer", "name": "ground", "encoding": "base64",
               "data": ")" +
           data + "\"}]}";
  };
  struct Case {
    std::string name;
    std::string data;     // JSON text of the data
    std::string problem;  // empty: it decodes to the cells
  };
  // The first break comes after 45 digits, and 45 = 11 x 4 + 1, so it splits a group of four and
  // not only a step. The third case gets its data from the loop that follows.
  std::vector<Case> cases = {
      {"plain", text, ""},
      {"a line break in a step", text.substr(0, 45) + "\\n  " + text.substr(45), ""},
      {"line breaks every 76 digits", "", ""},
      {"spaces before and after", "   " + text + "\\n  ", ""},
  };
  // Index 2 is the case left without data above, so the order of that list matters. 1024 digits
  // make 13 pieces of 76 and a last one of 36, and the last is followed by a line break too.
  for (std::size_t i = 0; i < text.size(); i += 76) cases[2].data += text.substr(i, 76) + "\\r\\n";
  for (const char* bad : {"*", ",", "-", ".", ":", ";", "@", "[", "\\\\", "]", "`", "{", "|", "~", "\\u0000", "\\u007f",
                          "\u00e9", "\u00ff"}) {
    // Inside this loop `at` is an offset and hides the path helper of the same name.
    for (std::size_t at : {std::size_t{5}, std::size_t{37}, std::size_t{100}, std::size_t{1000}}) {
      std::string data = text;
      // The character in place of the digit at `at`: JSON escapes stand for one character.
      data.replace(at, 1, bad);
      cases.push_back(
          {std::string("'") + bad + "' at " + std::to_string(at), data,
           "layer 'ground': bad base64 data (a character that is not base64 at offset " + std::to_string(at) + ")"});
    }
  }
  // Padding inside: the text after it is refused where it starts.
  cases.push_back({"padding inside", text.substr(0, 600) + "==" + text.substr(602),
                   "layer 'ground': bad base64 data (text after the '=' padding at offset 602)"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value record = decoded(layer(c.data));
    // Stops here if a case is not valid JSON, so that a badly written escape is not mistaken for a
    // decoder problem.
    ASSERT_TRUE(record.isTable());
    std::string problem;
    EXPECT_EQ(quarrow::tiled_compat::normalise(record, &problem), c.problem.empty());
    EXPECT_EQ(problem, c.problem);
    if (c.problem.empty()) {
      EXPECT_EQ(differenceFrom(at(record, "layers/1/data"), cells), "");
    }
  }
}

// The ways a zstd frame is written: in one call, which records the content size
// (the form of most writers, Tiled's among them); streamed, without the size; with
// a checksum; and as two frames one after the other.
enum class ZstdForm { OneCall, Streamed, Checksummed, TwoFrames };

// Compresses `raw` in the wanted form. The one-call form uses zstd's simple function, the others
// its streaming one, and two frames are simply two streamed results joined together.
std::string zstdFrame(const std::string& raw, ZstdForm form) {
  auto streamed = [](const std::string& input, bool checksum) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    std::string out(ZSTD_compressBound(input.size()) + 64, '\0');
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    // With ZSTD_e_end the call returns how much is still to be flushed, and 0 once the frame is
    // closed, so the loop runs until its last byte is in `out`.
    while (ZSTD_compressStream2(cctx, &o, &in, ZSTD_e_end) != 0) {
    }
    ZSTD_freeCCtx(cctx);
    // Cuts the buffer to the bytes written. Unused zeros left at the end would otherwise be read
    // as data after the frame.
    out.resize(o.pos);
    return out;
  };
  switch (form) {
    case ZstdForm::OneCall: {
      std::string out(ZSTD_compressBound(raw.size()), '\0');
      out.resize(ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3));
      return out;
    }
    case ZstdForm::Streamed: return streamed(raw, false);
    case ZstdForm::Checksummed: return streamed(raw, true);
    case ZstdForm::TwoFrames: {
      // Dividing by 8 before multiplying by 4 keeps the half a multiple of 4: 40000 bytes split at
      // 20000. A single cell of 4 bytes gives 0, so its first frame is empty and the second holds
      // the whole cell. Only the second frame has a checksum.
      const std::size_t half = raw.size() / 8 * 4;  // on a cell boundary
      return streamed(raw.substr(0, half), false) + streamed(raw.substr(half), true);
    }
  }
  return {};
}

// Layers of every size class: cell counts that are multiples of 16,384 fill the
// decoder's 64 KiB slices exactly, so their frames end on a slice's last byte.
TEST(TiledCompat, ZstdLayersOfEverySizeDecode) {
  // 128 x 128, 64 x 256 and 2048 x 8 are all 16384 cells, one slice of 65536 bytes, while 256 x
  // 256 and 512 x 512 fill 4 and 16 slices. 127 x 128 and 128 x 129 lie 128 cells below and above
  // one slice, so the last slice is partly filled.
  const std::pair<int, int> sizes[] = {{1, 1},    {100, 100}, {128, 128}, {200, 200}, {256, 256},
                                       {64, 256}, {2048, 8},  {128, 129}, {127, 128}, {512, 512}};
  const std::pair<ZstdForm, const char*> forms[] = {{ZstdForm::OneCall, "one call"},
                                                    {ZstdForm::Streamed, "streamed"},
                                                    {ZstdForm::Checksummed, "checksummed"},
                                                    {ZstdForm::TwoFrames, "two frames"}};
  for (auto [width, height] : sizes) {
    const std::size_t cells = std::size_t(width) * std::size_t(height);
    std::string raw(cells * 4, '\0');
    for (std::size_t i = 0; i < cells; ++i) raw[i * 4] = static_cast<char>(1 + i % 7);  // ids 1..7, little-endian
    for (auto [form, formName] : forms) {
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", " + formName);
      Value record = decoded(R"({"width": )" + std::to_string(width) + R"(, "height": )" + std::to_string(height) +
                             R"(, "layers": [{"type": "tilelayer", "name": "ground", "encoding": "base64",
                                "compression": "zstd", "data": ")" +
                             base64(zstdFrame(raw, form)) + "\"}]}");
      std::string problem;
      ASSERT_TRUE(quarrow::tiled_compat::normalise(record, &problem)) << problem;
      Value data = at(record, "layers/1/data");
      ASSERT_EQ(data.length(), cells);
      EXPECT_EQ(data.get(1), Value(1));
      // Positions count from 1, so this is the last cell, and its id follows from the fill rule:
      // for 16384 cells, 16383 % 7 is 3 and the id is 4. A lost or shifted final slice would show
      // here.
      EXPECT_EQ(data.get(static_cast<double>(cells)), Value(static_cast<double>(1 + (cells - 1) % 7)));
    }
  }
}

// A zlib or gzip stream of `raw` at the given level, made with zlib's own stream
// writer; `headerCheck` gives a gzip header its own check value.
std::string deflated(const std::string& raw, bool gzip, int level, bool headerCheck = false) {
  // Zeroed fields make zlib use its own memory functions, and they must be set before deflateInit2
  // reads them.
  z_stream zs{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own.
  deflateInit2(&zs, level, Z_DEFLATED, gzip ? 16 + MAX_WBITS : MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  gz_header header{};
  if (gzip && headerCheck) {
    // deflateSetHeader keeps only a pointer, so `header` is declared outside this block and has to
    // live until deflate has written it.
    header.hcrc = 1;
    deflateSetHeader(&zs, &header);
  }
  // The bound is asked for after the level, the wrapper and the header are set, because it depends
  // on them. A buffer of that size lets one Z_FINISH call write the whole stream.
  std::string out(deflateBound(&zs, static_cast<uLong>(raw.size())) + 64, '\0');
  // zlib declares its input pointer without const, but deflate only reads through it.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  zs.avail_in = static_cast<uInt>(raw.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Large layers go straight into their cells in one call when the stream can fill
// them, small or short streams slice by slice; both give the same cells, and for
// a damaged stream the same reason.
TEST(TiledCompat, ZlibAndGzipLayersOfEverySizeDecodeAndFailAlike) {
  const std::pair<int, int> sizes[] = {{1, 1}, {100, 100}, {128, 128}, {64, 256}, {2048, 8}, {512, 512}};
  struct Form {
    const char* name;
    bool gzip;
    int level;
    bool headerCheck;
  };
  // Level 0 stores the bytes uncompressed, so that stream is longer than the cells it holds,
  // whereas the other levels shrink this repeating pattern.
  const Form forms[] = {{"zlib", false, Z_DEFAULT_COMPRESSION, false},
                        {"zlib stored", false, 0, false},
                        {"zlib best", false, 9, false},
                        {"gzip", true, Z_DEFAULT_COMPRESSION, false},
                        {"gzip with a header check", true, Z_DEFAULT_COMPRESSION, true}};
  // What is done to the stream, and the reason then given (empty: it decodes).
  struct Damage {
    const char* name;
    std::string (*apply)(std::string);
    const char* why;
  };
  // The cut takes 3 bytes from the trailer, which is 4 bytes in zlib and 8 in gzip. All compressed
  // data is then still present, and the layer must be refused although every cell could be
  // produced.
  const Damage damages[] = {
      {"whole", [](std::string s) { return s; }, ""},
      {"a byte after the stream", [](std::string s) { return s + "x"; },
       " data is corrupt (bytes after the end of the stream)"},
      {"cut before its check value", [](std::string s) { return s.substr(0, s.size() - 3); }, " data is truncated"},
      {"a wrong check value",
       [](std::string s) {
         // XOR with a non-zero value changes the byte whatever it was. In zlib it belongs to the
         // Adler-32 checksum; in gzip the last four bytes are the length, so there it is the
         // length check that fails.
         s.back() = static_cast<char>(s.back() ^ 0x55);
         return s;
       },
       " data is corrupt"},
  };
  for (auto [width, height] : sizes) {
    const std::size_t cells = std::size_t(width) * std::size_t(height);
    std::string raw(cells * 4, '\0');
    for (std::size_t i = 0; i < cells; ++i) raw[i * 4] = static_cast<char>(1 + i % 7);  // ids 1..7, little-endian
    for (const Form& form : forms) {
      const std::string method = form.gzip ? "gzip" : "zlib";
      for (const Damage& damage : damages) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", " + form.name + ", " + damage.name);
        const std::string stream = damage.apply(deflated(raw, form.gzip, form.level, form.headerCheck));
        Value record = decoded(R"({"width": )" + std::to_string(width) + R"(, "height": )" + std::to_string(height) +
                               R"(, "layers": [{"type": "tilelayer", "name": "ground",
                                  "encoding": "base64", "compression": ")" +
                               method + R"(", "data": ")" + base64(stream) + "\"}]}");
        std::string problem;
        const bool ok = quarrow::tiled_compat::normalise(record, &problem);
        // The reason follows the method's name, as in "layer 'ground': zlib data is truncated",
        // and is the same for each size and level. An empty reason stands for a stream that must
        // decode.
        EXPECT_EQ(problem, *damage.why ? kLayer + method + damage.why : "");
        if (!ok || *damage.why) continue;
        Value data = at(record, "layers/1/data");
        ASSERT_EQ(data.length(), cells);
        EXPECT_EQ(data.get(1), Value(1));
        EXPECT_EQ(data.get(static_cast<double>(cells)), Value(static_cast<double>(1 + (cells - 1) % 7)));
      }
    }
  }
}

TEST(TiledCompat, ProblemsNameWhatIsWrong) {
  struct Case {
    const char* record;
    const char* problem;
  };
  // Positions in these texts count from 1, while the base64 offset counts from 0. A layer is named
  // if it has a name and otherwise given by its position, as in "layer 2"; an object is given by
  // its id. A property name that is not text, such as 5, counts as no name.
  const Case cases[] = {
      {R"({"layers": [{"type": "tilelayer", "name": "ground",
                       "properties": [{"name": "a", "value": 1}, {"value": 2}]}]})",
       "layer 'ground': property 2 of its property list has no name"},
      {R"({"layers": [{"type": "objectgroup", "name": "things",
                       "objects": [{"id": 9, "properties": [{"type": "int", "value": 1}]}]}]})",
       "object 9 in layer 'things': property 1 of its property list has no name"},
      {R"({"width": 1, "height": 1,
           "layers": [{"type": "tilelayer"}, {"type": "tilelayer", "encoding": "base64", "data": "%"}]})",
       "layer 2: bad base64 data (a character that is not base64 at offset 0)"},
      {R"({"tilesets": [{"name": "maze", "tiles": [{"properties": {"a": "b"}}]}]})",
       "tileset 'maze' tile at position 1 has properties but no whole-number id"},
      {R"({"properties": [{"name": 5, "value": 1}]})", "map: property 1 of its property list has no name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    std::string problem;
    bool ok = quarrow::tiled_compat::normalise(decoded(c.record), &problem);
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(ok, std::string(c.problem).empty());
  }
  std::string problem;
  // A value that is not a table at all is refused with its own problem text, before any field is
  // looked for.
  EXPECT_FALSE(quarrow::tiled_compat::normalise(Value("map"), &problem));
  EXPECT_EQ(problem, "the map record is not a table");
  EXPECT_FALSE(quarrow::tiled_compat::normalise(Value())) << "a null problem pointer is allowed";
}

}  // namespace
