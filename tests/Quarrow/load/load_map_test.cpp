// Map loading from JSON files: directory names, tile bounds, statistics, the
// reader's four errors and the checks on malformed records.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Quarrow/quarrow_core/core.hpp"
#include "Quarrow/quarrow_core/load/data.hpp"
#include "Quarrow/quarrow_core/load/stats.hpp"
#include "load_fixture.hpp"
#include "quarrow_platform/json/Json.hpp"

using loadtest::coded;
using loadtest::kData;
using loadtest::LoadTest;
using platform::Value;

namespace {

// Lists in a `Value` count from 1, so the loop runs from 1 to `length()` inclusive. Copying the
// texts into a vector lets one `EXPECT_EQ` check both their order and their number.
std::vector<std::string> names(const Value& list) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i <= list.length(); ++i) out.emplace_back(list.get(i).asText());
  return out;
}

// Columns and rows counted from 1, both ends inclusive: a layer with a single tile at column 5,
// row 3 is {5, 5, 3, 3}.
struct Bounds {
  double left, right, top, bottom;
};

// A field that is missing or not a number is read as NaN, which equals nothing, not even itself,
// so a comparison on it fails instead of matching a default by chance.
Bounds boundsOf(const Value& entry) {
  return {entry.get("leftTile").asNumber(NAN), entry.get("rightTile").asNumber(NAN), entry.get("topTile").asNumber(NAN),
          entry.get("bottomTile").asNumber(NAN)};
}

// A layer with no tiles has left and top at +infinity and right and bottom at -infinity, so left >
// right tells it from a layer that has tiles.
const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(DirTree, NamesBeforeTheFileName) {
  struct Case {
    const char* path;
    std::vector<std::string> names;
  };
  // The splitting works on the text alone. In "a/b./c.json" the dot after "b" is followed by
  // "/c.json", so the file name part starts at "b" and only "a" is left as a name. "a/.json" has
  // nothing before the dot within its part and "x." has nothing after it, so neither has a file
  // name part.
  const Case cases[] = {
      {"frog1.json", {}},
      {"maps/frog1.json", {"maps"}},
      {"a/b/c.json", {"a", "b"}},
      {"maps/levels/frog1.json", {"maps", "levels"}},
      {"/abs/x.json", {"", "abs"}},  // a leading slash gives an empty name
      {"a//b.json", {"a", ""}},      // so do two slashes in a row
      // The file name part is the first run with a dot and something after it,
      // whatever follows, so a dotted directory ends the names, ".." included.
      {"../tiles/x.json", {}},
      {"maps/../x.json", {"maps"}},
      {"a/b.c/d.json", {"a"}},
      {"a/b./c.json", {"a"}},
      // No position fits: no names.
      {"a/.json", {}},
      {"maps/", {}},
      {"x.", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(quarrow::core::dirTree(c.path)), c.names) << c.path;
}

TEST_F(LoadTest, BareNameLoadsFromTheResourceDirectory) {
  // `loadMap` without a base looks in the resource directory, so this has to be set before the
  // load.
  platform::files::setResourceDirectory(kData);
  quarrow::core::LoadedMap loaded = quarrow::core::loadMap("frog1.json");
  ASSERT_TRUE(loaded.mapData.isTable());
  // The record holds its statistics and the statistics refer back to the record;
  // StatsReferToTheRecordWithoutKeepingItAlive checks that this pair does not keep itself alive.
  EXPECT_EQ(loaded.mapData.get("stats"), loaded.stats);
  Value q = loaded.mapData.get("_quarrow");
  // A bare name still gets a `dirTree` table. This assertion tells an empty list from a missing
  // one before the length is read.
  ASSERT_TRUE(q.get("dirTree").isTable());
  EXPECT_EQ(q.get("dirTree").length(), 0u);
  EXPECT_TRUE(console.lines().empty());
}

TEST_F(LoadTest, NestedPathWithBaseGivesDirectoryNames) {
  platform::files::setResourceDirectory(scratch);  // not where the map is
  quarrow::core::LoadedMap loaded = quarrow::core::loadMap("maps/levels/frog1.json", kData);
  // The names come from the path as it was passed in, so the directories that make up the base do
  // not appear among them.
  EXPECT_EQ(names(loaded.mapData.get("_quarrow").get("dirTree")), (std::vector<std::string>{"maps", "levels"}));
  // The frog1.json directly in the base is 15 tiles wide, so a width of 2 shows that the nested
  // file was the one read.
  EXPECT_EQ(loaded.stats.get("mapWidth"), Value(2));
}

TEST_F(LoadTest, TileBoundsPerLayer) {
  // frog1.json: walls has one tile at column 5, row 3; blank has none; flags has
  // only the horizontal flip bit (2147483648) at column 15, row 10; then an object
  // layer and an image layer.
  quarrow::core::LoadedMap loaded = quarrow::core::loadMap("frog1.json", kData);
  Value layers = loaded.mapData.get("_quarrow").get("layers");
  // There is one entry for every layer of the map, whatever its type, so an index into this list
  // is also the layer's index in the map.
  ASSERT_EQ(layers.length(), 5u);
  struct Case {
    std::size_t index;
    Bounds expected;
  };
  // The third layer's cell holds 2^31, a flip bit with no tile number beside it. It still counts
  // as a tile for the bounds, because the cell is not 0.
  const Case cases[] = {
      {1, {5, 5, 3, 3}},
      {2, {kInf, -kInf, kInf, -kInf}},
      {3, {15, 15, 10, 10}},
  };
  for (const auto& c : cases) {
    Bounds b = boundsOf(layers.get(c.index));
    EXPECT_EQ(b.left, c.expected.left) << c.index;
    EXPECT_EQ(b.right, c.expected.right) << c.index;
    EXPECT_EQ(b.top, c.expected.top) << c.index;
    EXPECT_EQ(b.bottom, c.expected.bottom) << c.index;
  }
  // Object and image layers get an empty table rather than no entry, which keeps later indices in
  // step. The assertion comes first because `asTable()` is dereferenced on the next line.
  for (std::size_t i : {4u, 5u}) {
    ASSERT_TRUE(layers.get(i).isTable()) << i;
    EXPECT_TRUE(layers.get(i).asTable()->empty()) << i;
  }
}

TEST_F(LoadTest, BoundsFollowRowsAndColumns) {
  // A 3 x 2 layer: cells (3,1) and (1,2) are set, so the bounds span both.
  write("m.json", R"({"width": 3, "height": 2, "tilewidth": 8, "tileheight": 8, "layers": [
      {"type": "tilelayer", "name": "t", "width": 3, "height": 2, "data": [0, 0, 4, 9, 0, 0]}]})");
  // Cells are stored row by row: the cell at offset i, from 0, is column i % 3 + 1, row i / 3 + 1.
  // Offset 2 gives (3,1) and offset 3 gives (1,2). The layer is not square, so mixing up width and
  // height would give other bounds.
  Bounds b = boundsOf(quarrow::core::loadMap("m.json", scratch).mapData.get("_quarrow").get("layers").get(1));
  EXPECT_EQ(b.left, 1);
  EXPECT_EQ(b.right, 3);
  EXPECT_EQ(b.top, 1);
  EXPECT_EQ(b.bottom, 2);
}

TEST_F(LoadTest, StatisticsUseTheZoomAtLoadTime) {
  struct Case {
    double zoomX, zoomY;
    double tileWidth, tileHeight, width, height;
  };
  // Pixel sizes are tiles x raw size x zoom. In the second row a tile is 32 x 2 = 64 wide and 32 x
  // 0.5 = 16 high, so the map is 15 x 64 = 960 by 10 x 16 = 160. The raw sizes stay at 32.
  const Case cases[] = {
      {1, 1, 32, 32, 480, 320},
      {2, 0.5, 64, 16, 960, 160},
  };
  for (const auto& c : cases) {
    quarrow::screen::Metrics m;
    m.zoomX = c.zoomX;
    m.zoomY = c.zoomY;
    // The zoom must be in force before the load, since the statistics take it then; that is why
    // the map is loaded again for each case.
    quarrow::screen::set(m);
    quarrow::core::LoadedMap loaded = quarrow::core::loadMap("frog1.json", kData);
    const Value& s = loaded.stats;
    EXPECT_EQ(s.get("mapWidth"), Value(15));
    EXPECT_EQ(s.get("mapHeight"), Value(10));
    EXPECT_EQ(s.get("rawTileWidth"), Value(32));
    EXPECT_EQ(s.get("rawTileHeight"), Value(32));
    EXPECT_EQ(s.get("tileWidth"), Value(c.tileWidth));
    EXPECT_EQ(s.get("tileHeight"), Value(c.tileHeight));
    EXPECT_EQ(s.get("width"), Value(c.width));
    EXPECT_EQ(s.get("height"), Value(c.height));
    EXPECT_EQ(s.get("numTiledLayers"), Value(5));  // the inactive layer counts
    EXPECT_EQ(s.get("tilesetCount"), Value(1));
    EXPECT_EQ(s.get("orientation"), Value("orthogonal"));
    EXPECT_EQ(s.get("numLayers"), Value());  // left for map assembly
    EXPECT_EQ(s.get("mapData"), loaded.mapData);
  }
}

TEST_F(LoadTest, StatisticsOfASparseRecord) {
  // No tilesets and no orientation: a count of 0 and no orientation entry.
  Value record =
      platform::json::decode(R"({"width": 3, "height": 2, "tilewidth": 10, "tileheight": 20, "layers": []})");
  // This calls the statistics directly, without the loader's checks. The expected 30 and 40 are 3
  // x 10 and 2 x 20, which hold only at zoom 1, so no zoom set by another test may still be in
  // force here.
  Value s = quarrow::stats::get(record);
  EXPECT_EQ(s.get("tilesetCount"), Value(0));
  EXPECT_EQ(s.get("numTiledLayers"), Value(0));
  EXPECT_TRUE(s.get("orientation").isAbsent());
  EXPECT_EQ(s.get("width"), Value(30));
  EXPECT_EQ(s.get("height"), Value(40));
}

TEST_F(LoadTest, StatsReferToTheRecordWithoutKeepingItAlive) {
  // Declared outside the block so that it outlives `loaded`, which holds the record.
  Value stats;
  {
    quarrow::core::LoadedMap loaded = quarrow::core::loadMap("frog1.json", kData);
    stats = loaded.stats;
    // Shows that the link works while the record lives; without this, the absent value below could
    // also mean that it was never set.
    EXPECT_TRUE(stats.get("mapData").isTable());
  }
  // Once the record is gone its stats no longer reach it: no cycle kept it.
  EXPECT_TRUE(stats.get("mapData").isAbsent());
}

TEST_F(LoadTest, TheFourReaderErrors) {
  write("broken.json", R"({"width": 15, "height": )");
  write("badlist.json", "{\"width\": 15,\n \"data\": [1 2]}");
  write("false.json", "false");
  write("null.json", "null");
  write("empty.json", "");
  write("present.tmx", "<tileset/>");
  write("present.tsx", "<tileset/>");
  struct Case {
    const char* path;
    std::string message;
  };
  // A missing file names the folder it was looked for in; a path outside the
  // resource directory names that directory and what sets it.
  const std::string in = " (looked in " + scratch.string();
  const std::string outside = " is outside the resource directory (" + scratch.string() +
                              "), where maps are read from; a game sets it with "
                              "platform::files::setResourceDirectory(), the programs with --resources DIR.";
  const Case cases[] = {
      {"map.tmx", "No file found at path 'map.tmx'" + in + ")"},
      // The extension is checked before the file is looked for.
      {"present.tsx", "Unsupported file extension .tsx."},
      {"present.tmx", "Failed to parse TMX data of map 'present.tmx' (no <map> element)"},
      {"README", "Unsupported file extension [no extension]."},
      {"maps.v2/level", "Unsupported file extension .v2/level."},
      {"frog1.JSON", "Unsupported file extension .JSON."},
      {"missing.json", "No file found at path 'missing.json'" + in + ")"},
      {"maps/missing.json", "No file found at path 'maps/missing.json'" + in + "/maps)"},
      // A syntax error says where it is.
      {"broken.json",
       "Failed to parse JSON data of map 'broken.json' (line 1, column 25: the text ends where a value "
       "should be)"},
      {"false.json", "Failed to parse JSON data of map 'false.json'"},
      {"null.json", "Failed to parse JSON data of map 'null.json'"},
      {"empty.json", "Failed to parse JSON data of map 'empty.json' (line 1, column 1: the text is empty)"},
      {"badlist.json",
       "Failed to parse JSON data of map 'badlist.json' (line 2, column 13: a ',' or ']' was expected)"},
      // Every form is looked for in the base directory.
      {"missing.lua", "No file found at path 'missing.lua'" + in + ")"},
      {"../outside.json", "Map file '../outside.json'" + outside},
  };
  platform::files::setResourceDirectory(scratch);
  for (const auto& c : cases) {
    expectError([&] { quarrow::core::loadMap(c.path, scratch); }, c.message);
  }
}

TEST_F(LoadTest, MalformedRecordsAreReported) {
  // A valid 2 x 2 map with one tile layer, and the pieces each case swaps in.
  const std::string layer = R"({"type": "tilelayer", "name": "ground", "width": 2, "height": 2, "data": [0, 1, 0, 0]})";
  auto map = [&](const std::string& size, const std::string& layers) {
    return "{" + size + R"(, "tilewidth": 32, "tileheight": 32, "layers": )" + layers + "}";
  };
  const std::string size = R"("width": 2, "height": 2)";
  auto tileSize = [&](const std::string& width, const std::string& height) {
    return "{" + size + R"(, "tilewidth": )" + width + R"(, "tileheight": )" + height + R"(, "layers": []})";
  };
  struct Case {
    std::string text;
    std::string message;  // after "Invalid map 'm.json': "
  };
  const Case cases[] = {
      {R"({"height": 2, "tilewidth": 32, "tileheight": 32, "layers": []})", "`width` must be a whole number"},
      {map(R"("width": "2", "height": 2)", "[]"), "`width` must be a whole number"},
      {map(R"("width": 2, "height": -1)", "[]"), "`height` must be a whole number"},
      {map(R"("width": 2.5, "height": 2)", "[]"), "`width` must be a whole number"},
      {R"({"width": 2, "height": 2, "tileheight": 32, "layers": []})",
       "`tilewidth` must be a number of at least 0.015625"},
      {R"({"width": 2, "height": 2, "tilewidth": 32, "tileheight": true, "layers": []})",
       "`tileheight` must be a number of at least 0.015625"},
      // Sizes that culling divides by: none may be 0, denormal, negative or tiny.
      {tileSize("0", "32"), "`tilewidth` must be a number of at least 0.015625"},
      {tileSize("32", "5e-324"), "`tileheight` must be a number of at least 0.015625"},
      {tileSize("-32", "32"), "`tilewidth` must be a number of at least 0.015625"},
      {tileSize("32", "0.01"), "`tileheight` must be a number of at least 0.015625"},
      {R"({"width": 2, "height": 2, "tilewidth": 32, "tileheight": 32})", "`layers` must be a list"},
      {map(size, R"({"a": 1})"), "`layers` must be a list"},
      {map(size, "[" + layer + ", 7]"), "layer 2 is not a record"},
      {map(size, R"([{"type": "tilelayer", "name": "ground", "width": 2, "height": 2}])"),
       "tile layer 'ground' has no `data` list of cells"},
      {map(size, R"([{"type": "tilelayer", "name": "ground", "width": 2, "height": 2, "data": [0, 1, 0]}])"),
       "tile layer 'ground' has 3 cells, expected 4"},
      {map(size, R"([{"type": "tilelayer", "width": 2, "height": 2, "data": [0, 1, 0, 0, 0]}])"),
       "tile layer 1 has 5 cells, expected 4"},
      {map(size, R"([{"type": "tilelayer", "name": "ground", "width": 2, "height": 2, "data": [0, -1, 0, 0]}])"),
       "tile layer 'ground' cell 2 is not a whole number from 0 to 4294967295"},
      {map(size, R"([{"type": "tilelayer", "name": "ground", "width": 2, "height": 2, "data": [0, 0, "1", 0]}])"),
       "tile layer 'ground' cell 3 is not a whole number from 0 to 4294967295"},
      // An infinite map's cells are counted in the grid its chunks are laid out in.
      {map(size, R"([{"type": "tilelayer", "name": "ground", "chunks": [
          {"x": 0, "y": 0, "width": 2, "height": 1, "data": [0, 1]},
          {"x": 0, "y": 1, "width": 2, "height": 1, "data": [1, 2.5]}]}])"),
       "tile layer 'ground' cell 4 is not a whole number from 0 to 4294967295"},
      {map(size, R"([{"type": "tilelayer", "name": "ground", "chunks": [
          {"x": 0, "y": 0, "width": 2, "height": 1, "data": [0, "1"]},
          {"x": 0, "y": 1, "width": 2, "height": 1, "data": [1, 2]}]}])"),
       "tile layer 'ground' cell 2 is not a whole number from 0 to 4294967295"},
      {map(size, R"([{"type": "tilelayer", "name": "ground", "height": 2, "data": [0, 0, 0, 0]}])"),
       "tile layer 'ground' needs a whole-number `width` and `height`"},
      {map(size, R"([{"type": "tilelayer", "name": "ground", "width": 4, "height": 1, "data": [0, 0, 0, 0]}])"),
       "tile layer 'ground' is 4 x 1 tiles, the map 2 x 2"},
  };
  for (const auto& c : cases) {
    write("m.json", c.text);
    expectError([&] { quarrow::core::loadMap("m.json", scratch); }, coded("Invalid map 'm.json': " + c.message));
  }
  // The unchanged pieces make a map that loads.
  write("m.json", map(size, "[" + layer + R"(, {"type": "objectgroup", "objects": []}])"));
  EXPECT_NO_THROW(quarrow::core::loadMap("m.json", scratch));
}

// A map file of several of the reader's release steps is read through a mapping whose
// pages go back to the system behind the reader: the record is the one its text gives.
TEST_F(LoadTest, LargeMapReadsWholeThroughTheMapping) {
  const int side = 1500;  // 2.25 million cells: about 11 MB of text
  std::string text = R"({"width": 1500, "height": 1500, "tilewidth": 16, "tileheight": 16, "tilesets": [],
    "layers": [{"type": "tilelayer", "name": "ground", "width": 1500, "height": 1500, "data": [)";
  std::uint32_t seed = 7;
  for (int i = 0; i < side * side; ++i) {
    seed = seed * 1664525u + 1013904223u;
    text += (i ? "," : "") + std::to_string(seed >> 20);
  }
  text += R"(]}, {"type": "objectgroup", "name": "last", "objects": [{"id": 1, "name": "end", "x": 3, "y": 4}]}]})";
  ASSERT_GT(text.size(), 2 * platform::json::kReleaseStep);
  write("big.json", text);
  const Value expected = platform::json::decode(text);
  ASSERT_TRUE(expected.isTable());
  quarrow::core::LoadedMap loaded = quarrow::core::loadMap("big.json", scratch);
  const platform::Table* cells = loaded.mapData.get("layers").get(1).get("data").asTable();
  const platform::Table* want = expected.get("layers").get(1).get("data").asTable();
  ASSERT_TRUE(cells && want && cells->positional().isCells() && want->positional().isCells());
  const auto got = cells->positional().cells(), wanted = want->positional().cells();
  EXPECT_TRUE(std::equal(got.begin(), got.end(), wanted.begin(), wanted.end()));
  EXPECT_EQ(loaded.mapData.get("layers").get(2).get("objects").get(1).get("name"), Value("end"));
}

TEST_F(LoadTest, NonTableDocumentIsNotAMap) {
  write("n.json", "42");
  // Emptied so that the count below covers this load alone.
  console.clear();
  EXPECT_THROW(quarrow::core::loadMap("n.json", scratch), quarrow::EngineError);
  // Stops the test if nothing was logged, because the next line indexes the first entry.
  ASSERT_EQ(console.lines().size(), 1u);
  // Only the start of the message is fixed; the reason after the colon may change freely.
  EXPECT_NE(console.lines()[0].find("Failed to decode map 'n.json': "), std::string::npos) << console.lines()[0];
}
