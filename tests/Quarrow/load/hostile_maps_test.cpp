// Small map files that ask for much: infinite maps with layers far apart, many
// layers of compressed data, one tileset file or template named many times, JSON
// trees many times their text, files past the size cap, and TMX text that is not
// UTF-8. Each is refused with the budget it passed, or costs what its content is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../engine_test_support.hpp"
#include "Quarrow/Quarrow.hpp"
#include "Quarrow/load/value_tree.hpp"
#include "Quarrow/quarrow_core/core.hpp"
#include "Quarrow/quarrow_core/layer/tilelayer.hpp"
#include "Quarrow/quarrow_core/load/data.hpp"
#include "Quarrow/quarrow_core/load/paths.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "load_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Value;
using quarrow::testing::at;

// Encodes bytes as padded base64, the form in which the map files below carry compressed cells.
// Three bytes at a time join into one 24-bit number whose four 6-bit parts pick the digits. One or
// two bytes left over make a last group filled up with `=`, and empty input gives an empty string.
std::string base64(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Declared outside the loop because the tail code below needs to know where the last whole group
  // ended.
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The step through unsigned char matters where char is signed: a byte such as 0xff would
    // otherwise widen to 0xffffffff and spill ones over its neighbours' bits.
    const auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                   static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += digits[(n >> shift) & 63];
  }
  // One byte left gives two digits, the second holding its low two bits followed by zeros. The
  // byte 0x4D makes n = 0x4D0000, so the digits are number 19 and number 16, and the group is
  // `TQ==`.
  if (i + 1 == bytes.size()) {
    const auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    out += std::string{digits[n >> 18], digits[(n >> 12) & 63]} + "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes left give three digits: 0x4D 0x61 makes n = 0x4D6100, digits 19, 22 and 4, so
    // `TWE=`. The first digit needs no mask, since n stays below 2^24.
    const auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += std::string{digits[n >> 18], digits[(n >> 12) & 63], digits[(n >> 6) & 63]} + "=";
  }
  return out;
}

// `cells` zero cells as zstd, in base64: a few bytes for any number of cells.
std::string zstdZeros(std::size_t cells) {
  // A cell is four bytes in binary layer data, so 360000 cells are 1440000 zero bytes before
  // packing.
  const std::string raw(cells * 4, '\0');
  // ZSTD_compressBound is the largest size the packed form can take, so a single call has room for
  // its whole result.
  std::string packed(ZSTD_compressBound(raw.size()), '\0');
  // The call returns how many bytes it wrote, and the buffer is cut to that. Otherwise the unused
  // end of the buffer would be encoded as part of the data.
  packed.resize(ZSTD_compress(packed.data(), packed.size(), raw.data(), raw.size(), 19));
  return base64(packed);
}

// Gives `cells` zeros joined by commas, without one at the end: 3 gives `0,0,0` and 0 gives an
// empty text. The same text serves as CSV data inside a JSON string and as the items of a plain
// JSON list.
std::string csvZeros(std::size_t cells) {
  std::string text;
  for (std::size_t i = 0; i < cells; ++i) text += i == 0 ? "0" : ",0";
  return text;
}

// Gives each test default settings and a resource directory that is the scratch directory, so that
// maps can be loaded by bare file names. Budgets and the opened hook are set through free
// functions and outlive a test body, which is why they are put back on both sides of it.
struct HostileMaps : loadtest::LoadTest {
  void SetUp() override {
    LoadTest::SetUp();
    quarrow::settings::reset();
    platform::files::setResourceDirectory(scratch);
  }
  void TearDown() override {
    // The hook set by the rewrite test refers to locals of that test. Should the test end early,
    // by an exception for instance, a hook left in place would be called with those locals gone.
    quarrow::paths::setOpenedHook({});
    quarrow::settings::reset();
    LoadTest::TearDown();
  }
};

}  // namespace

// Layers whose chunks lie far apart each hold only their own chunks' box: 64 layers of
// one 16 x 16 chunk on a diagonal, in a map 3796 tiles a side (as one grid each, 3.7 GB).
TEST_F(HostileMaps, InfiniteMapLayersHoldOnlyTheirOwnChunks) {
  // The map declares itself 16 x 16, but its size in the record must come from the chunks, as the
  // checks on width and height below show.
  std::string tmx = R"(<map version="1.10" orientation="orthogonal" width="16" height="16" tilewidth="16"
    tileheight="16" infinite="1">)";
  std::string ones;
  // Tile 1 fills each chunk, so its outermost rows and columns are occupied and the bounds checked
  // below must be the chunk's own edges.
  for (int i = 0; i < 256; ++i) ones += i == 0 ? "1" : ",1";
  for (int i = 0; i < 64; ++i)
    tmx += "<layer name=\"l" + std::to_string(i) + "\" width=\"16\" height=\"16\"><data encoding=\"csv\"><chunk x=\"" +
           std::to_string(i * 60) + "\" y=\"" + std::to_string(i * 60) + "\" width=\"16\" height=\"16\">" + ones +
           "</chunk></data></layer>";
  write("far.tmx", tmx + "</map>");
  const quarrow::core::LoadedMap loaded = quarrow::core::loadMap("far.tmx");
  // The last chunk starts at 63 * 60 = 3780 and is 16 wide, which ends the map at 3796.
  EXPECT_EQ(loaded.mapData.get("width"), Value(3796));
  EXPECT_EQ(loaded.mapData.get("height"), Value(3796));
  for (int i = 0; i < 64; ++i) {
    SCOPED_TRACE(i);
    const Value layer = at(loaded.mapData, "layers/" + std::to_string(i + 1));
    // One chunk is 16 * 16 = 256 cells. A layer stored as a grid of the whole map would have 3796
    // * 3796.
    EXPECT_EQ(layer.get("data").length(), 256u);
    // The start is a count of tiles from zero, while the bounds below count from one and include
    // both ends. For i = 2 the start is 120, the left bound 121 and the right bound 136.
    EXPECT_EQ(layer.get("_startx"), Value(i * 60));
    EXPECT_EQ(layer.get("_starty"), Value(i * 60));
    const Value bounds = at(loaded.mapData, "_quarrow/layers/" + std::to_string(i + 1));
    EXPECT_EQ(bounds.get("leftTile"), Value(i * 60 + 1));
    EXPECT_EQ(bounds.get("rightTile"), Value(i * 60 + 16));
    EXPECT_EQ(bounds.get("topTile"), Value(i * 60 + 1));
    EXPECT_EQ(bounds.get("bottomTile"), Value(i * 60 + 16));
  }
}

// A layer's box is drawn where its chunks are in the map.
TEST_F(HostileMaps, InfiniteMapLayersAreDrawnAtTheirPlace) {
  // The picture holds two 16 x 16 tiles side by side, which become global ids 1 and 2.
  ASSERT_TRUE(enginetest::writePicture(scratch / "tiles.png", 32, 16));
  write("placed.json", R"({"width": 1, "height": 1, "tilewidth": 16, "tileheight": 16, "infinite": true,
    "tilesets": [{"firstgid": 1, "image": "tiles.png", "imagewidth": 32, "imageheight": 16, "tilewidth": 16,
                  "tileheight": 16, "margin": 0, "spacing": 0}],
    "layers": [
      {"type": "tilelayer", "name": "a", "chunks": [{"x": 0, "y": 0, "width": 2, "height": 1, "data": [1, 1]}]},
      {"type": "tilelayer", "name": "b", "chunks": [{"x": 3, "y": 2, "width": 1, "height": 1, "data": [2]}]}]})");
  // With culling on, the number of tiles drawn could depend on the view. Off, drawnCount can be
  // held against the cells that have a tile.
  quarrow::settings::set("enableTileCulling", false);
  quarrow::Ref<quarrow::Map> built = quarrow::buildMap(Value((scratch / "placed.json").string()));
  ASSERT_TRUE(built);
  // The built map numbers its layers in the reverse of the file's order, so `a`, written first, is
  // layer 2. The casts are unchecked and rely on both layers being tile layers.
  const auto* a = static_cast<const quarrow::TileLayer*>(built->layer(2));
  const auto* b = static_cast<const quarrow::TileLayer*>(built->layer(1));
  EXPECT_EQ(a->drawnCount(), 2u);
  EXPECT_NE(a->tile(1, 1), nullptr);
  EXPECT_NE(a->tile(2, 1), nullptr);
  EXPECT_EQ(b->drawnCount(), 1u);
  // The chunk's x = 3, y = 2 counts from zero and tile() counts from one, so its single cell is
  // found at (4, 3).
  EXPECT_NE(b->tile(4, 3), nullptr);
  // This is where the tile would land if the layer's start were left out when it is drawn.
  EXPECT_EQ(b->tile(1, 1), nullptr);
  built->destroy();
}

// The cells of all tile layers of a map share one budget, whatever form they are
// written in: three layers of 600 x 600 cells pass a budget of 1,000,000 at the third.
TEST_F(HostileMaps, EveryFormCountsAgainstTheMapsCellBudget) {
  const std::size_t cells = 600 * 600;
  // Only the name and the data fields vary. The name carries n so that the error can be checked to
  // blame the third layer and not an earlier one.
  auto layer = [](int n, const std::string& fields) {
    return R"({"type": "tilelayer", "name": "l)" + std::to_string(n) + R"(", "width": 600, "height": 600, )" + fields +
           "}";
  };
  const std::string zstd = R"("encoding": "base64", "compression": "zstd", "data": ")" + zstdZeros(cells) + "\"";
  const std::string csv = R"("encoding": "csv", "data": ")" + csvZeros(cells) + "\"";
  const std::string list = R"("data": [)" + csvZeros(cells) + "]";
  const std::string chunk = R"("chunks": [{"x": 0, "y": 0, "width": 600, "height": 600, "data": ")" + zstdZeros(cells) +
                            R"("}], "encoding": "base64", "compression": "zstd")";
  struct Case {
    const char* name;
    std::string layers;
  };
  // Two layers make 720000 cells and fit, and the third brings the sum to 1080000. The mixed case
  // shows that the forms add to the same count, and the group case that nesting does not start a
  // new one.
  const Case cases[] = {
      {"zstd", layer(1, zstd) + "," + layer(2, zstd) + "," + layer(3, zstd)},
      {"csv", layer(1, csv) + "," + layer(2, csv) + "," + layer(3, csv)},
      {"plain lists", layer(1, list) + "," + layer(2, list) + "," + layer(3, list)},
      {"mixed", layer(1, list) + "," + layer(2, csv) + "," + layer(3, zstd)},
      {"chunks", layer(1, chunk) + "," + layer(2, chunk) + "," + layer(3, chunk)},
      {"in groups", layer(1, zstd) + R"(, {"type": "group", "name": "g", "layers": [)" + layer(2, zstd) + "," +
                        layer(3, zstd) + "]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again in each round, because the previous round ended with the larger budget.
    quarrow::settings::set("maxMapCells", 1000000);
    write("many.json", R"({"width": 600, "height": 600, "tilewidth": 16, "tileheight": 16, "tilesets": [],
      "layers": [)" + c.layers +
                           "]}");
    // The message gives the total the map would reach with this layer, not the size of the layer
    // alone.
    expectError([] { quarrow::data::get("many.json"); },
                "Failed to decode map 'many.json': layer 'l3': the map's tile layers would hold 1080000 cells, more "
                "than its budget of 1000000 (setting `maxMapCells`)");
    // With room for all three, the map loads.
    quarrow::settings::set("maxMapCells", 1080000);
    // The budget now equals the total exactly, so this load also shows that the limit itself is
    // allowed. The console is cleared first so that a failure prints the output of this load and
    // not of the refused one.
    console.clear();
    EXPECT_TRUE(quarrow::data::get("many.json").isTable()) << console.text();
  }
  // The default budget: one layer of 4096 x 8193 cells in a few bytes of zstd is refused
  // before anything is decoded.
  quarrow::settings::reset();
  // The default budget is 4096 * 8192 = 33554432 cells and this layer is one row taller. Its data
  // holds a single cell, so an error about the budget, not about short data, shows that the
  // declared size is checked first.
  write("tall.json", R"({"width": 4096, "height": 8193, "tilewidth": 16, "tileheight": 16, "tilesets": [],
    "layers": [{"type": "tilelayer", "name": "t", "width": 4096, "height": 8193, "encoding": "base64",
                "compression": "zstd", "data": ")" +
                         zstdZeros(1) + R"("}]})");
  expectError([] { quarrow::data::get("tall.json"); },
              "Failed to decode map 'tall.json': layer 't': the map's tile layers would hold 33558528 cells, more "
              "than its budget of 33554432 (setting `maxMapCells`)");
}

// One tileset file named by 200 entries is read and decoded once; the entries share
// its record, each with its own first global id.
TEST_F(HostileMaps, ATilesetFileNamedManyTimesIsReadOnce) {
  ASSERT_TRUE(enginetest::writePicture(scratch / "set.png", 64, 16));
  write("set.tsx", R"(<tileset name="set" tilewidth="16" tileheight="16" tilecount="4" columns="4">
    <image source="set.png" width="64" height="16"/>
    <tile id="0"><properties><property name="a" value="1"/></properties></tile>
    <tile id="3"><properties><property name="b" value="2"/></properties></tile></tileset>)");
  std::string tilesets;
  // The step of 4 matches the tile count, giving the id ranges 1 to 4, 5 to 8 and so on up to 797
  // to 800. Every other entry spells the path with `./`, so sharing must go by the file and not by
  // the text of its name.
  for (int i = 0; i < 200; ++i)
    tilesets +=
        "<tileset firstgid=\"" + std::to_string(1 + 4 * i) + "\" source=\"" + (i % 2 ? "./" : "") + "set.tsx\"/>";
  write("shared.tmx", R"(<map orientation="orthogonal" width="1" height="1" tilewidth="16" tileheight="16">)" +
                          tilesets +
                          R"(<layer name="t" width="1" height="1"><data encoding="csv">1</data></layer></map>)");
  const Value record = quarrow::data::get("shared.tmx");
  // These tables are compared by address below, since equal contents would not tell one shared
  // table from 200 decoded copies. The pointers are good as long as `record` lives.
  const platform::Table* first = at(record, "tilesets/1/tiles").asTable();
  const platform::Table* properties = at(record, "tilesets/1/tileproperties").asTable();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(properties, nullptr);
  for (int i = 1; i <= 200; ++i) {
    SCOPED_TRACE(i);
    const Value entry = at(record, "tilesets/" + std::to_string(i));
    EXPECT_EQ(entry.get("tiles").asTable(), first) << "one decoded record, shared";
    EXPECT_EQ(entry.get("tileproperties").asTable(), properties);
    EXPECT_EQ(entry.get("image"), Value("set.png"));
    EXPECT_EQ(entry.get("firstgid"), Value(1 + 4 * (i - 1)));
  }
  // Tile properties are keyed by the tile's id within its set, written as text, so the last entry
  // still uses `3` and not a global id.
  EXPECT_EQ(at(record, "tilesets/200/tileproperties").get("3").get("b"), Value("2"));
}

// Objects made from one template share its properties, whichever way its path is
// spelt; those that add their own get a merged copy, and such copies have a budget.
TEST_F(HostileMaps, TemplatePropertiesAreSharedOrCounted) {
  std::string props;
  for (int i = 0; i < 50; ++i)
    props += "<property name=\"p" + std::to_string(i) + "\" value=\"" + std::to_string(i) + "\"/>";
  write("t.tx", R"(<template><object name="thing" width="8" height="8"><properties>)" + props +
                    "</properties></object></template>");
  // Written only so that the directory `sub` exists, which the spelling `./sub/.././t.tx` passes
  // through.
  write("sub/keep.txt", "");
  // Builds a map with `plain` objects that take their properties from the template alone, followed
  // by `own` objects that also set p1. The id runs on across both loops, so the objects at
  // positions 1 to 2000 are the plain ones and 2001 to 2003 the others.
  auto map = [](int plain, int own) {
    std::string objects;
    int id = 1;
    for (int i = 0; i < plain; ++i, ++id)
      objects += "<object id=\"" + std::to_string(id) + "\" template=\"" + (i % 2 ? "./sub/.././t.tx" : "t.tx") +
                 "\" x=\"0\" y=\"0\"/>";
    for (int i = 0; i < own; ++i, ++id)
      objects += "<object id=\"" + std::to_string(id) +
                 R"(" template="t.tx" x="0" y="0"><properties><property name="p1" value="own"/></properties></object>)";
    return R"(<map orientation="orthogonal" width="1" height="1" tilewidth="16" tileheight="16">
      <objectgroup name="o">)" +
           objects + "</objectgroup></map>";
  };
  write("objects.tmx", map(2000, 3));
  const Value record = quarrow::data::get("objects.tmx");
  const platform::Table* shared = at(record, "layers/1/objects/1/properties").asTable();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->size(), 50u);
  // ASSERT stops at the first object that does not share, instead of reporting up to 2000
  // failures.
  for (int i = 1; i <= 2000; ++i)
    ASSERT_EQ(at(record, "layers/1/objects/" + std::to_string(i) + "/properties").asTable(), shared) << i;
  for (int i = 2001; i <= 2003; ++i) {
    // A merged copy has the object's value where both set a property, here p1, and the template's
    // value for the rest, such as p2.
    const Value own = at(record, "layers/1/objects/" + std::to_string(i) + "/properties");
    EXPECT_NE(own.asTable(), shared);
    EXPECT_EQ(own.get("p1"), Value("own"));
    EXPECT_EQ(own.get("p2"), Value("2"));
  }
  EXPECT_EQ(shared->get(Value("p1")), Value("1")) << "the template's own table is not written into";

  // Each merged copy takes the template's 50 properties: two reach 100, which is still within the
  // budget, and the third would pass it. The 2000 sharing objects copy nothing.
  quarrow::settings::set("maxTemplateCopies", 100);
  expectError([] { quarrow::data::get("objects.tmx"); },
              "Map is over budget: objects made from templates would copy more than 100 template properties "
              "(setting `maxTemplateCopies`); object template 't.tx' has 50");
}

// A JSON map's decoded tree has a budget, as a Lua map's has: lists of one item take
// many times their text.
TEST_F(HostileMaps, AJsonTreePastItsBudgetIsRefused) {
  // The text of these lists is just under 400000 bytes, well below the budget of 1048576 set next.
  // A refusal therefore comes from the size of the decoded tree and not from the length of the
  // file.
  std::string junk;
  for (int i = 0; i < 100000; ++i) junk += i == 0 ? "[1]" : ",[1]";
  write("tree.json", R"({"width": 1, "height": 1, "tilewidth": 16, "tileheight": 16, "tilesets": [], "layers": [],
    "junk": [)" + junk + "]}");
  quarrow::settings::set("maxJsonTreeBytes", 1048576);
  expectError([] { quarrow::data::get("tree.json"); },
              "Map 'tree.json' is over budget: its decoded tree would take more than 1048576 bytes (setting "
              "`maxJsonTreeBytes`)");
  // A tileset file is held to the same budget.
  write("set.tsj", R"({"name": "s", "tilewidth": 16, "tileheight": 16, "junk": [)" + junk + "]}");
  write("uses.json", R"({"width": 1, "height": 1, "tilewidth": 16, "tileheight": 16, "layers": [],
    "tilesets": [{"firstgid": 1, "source": "set.tsj"}]})");
  // The reason is the same as for the map, but wrapped in the tileset's message, so that the user
  // learns which of the files is too large.
  expectError([] { quarrow::data::get("uses.json"); },
              "Tileset file 'set.tsj' could not be decoded (its decoded tree would take more than 1048576 bytes "
              "(setting `maxJsonTreeBytes`)).");
  // The same file loads once the budget is 256 MiB, which shows that nothing else in it is
  // refused.
  quarrow::settings::set("maxJsonTreeBytes", 268435456);
  EXPECT_TRUE(quarrow::data::get("tree.json").isTable());
}

// Every file a map reads is held to one size cap, the map itself, its tileset files
// and its templates.
TEST_F(HostileMaps, FilesPastTheSizeCapAreRefused) {
  // The comment of 200 dots only makes this file longer than the map that names it, so that one
  // cap can admit the map and refuse the tileset.
  const std::string tsx = "<tileset name=\"set\" tilewidth=\"16\" tileheight=\"16\"><!--" + std::string(200, '.') +
                          "--><image source=\"set.png\" width=\"16\" height=\"16\"/></tileset>";
  const std::string tmx = R"(<map orientation="orthogonal" width="1" height="1" tilewidth="16" tileheight="16">)"
                          R"(<tileset firstgid="1" source="set.tsx"/></map>)";
  const std::string json =
      R"({"width": 1, "height": 1, "tilewidth": 16, "tileheight": 16, "tilesets": [], "layers": []})";
  write("set.tsx", tsx);
  write("small.tmx", tmx);
  write("map.json", json);
  // One byte below the file's size, the closest cap that must refuse it. The last check of this
  // test sets the cap to exactly that size, which must load.
  quarrow::settings::set("maxMapFileBytes", static_cast<double>(json.size() - 1));
  expectError([] { quarrow::data::get("map.json"); }, "Map file 'map.json' could not be read: it holds " +
                                                          std::to_string(json.size()) + " bytes, more than the " +
                                                          std::to_string(json.size() - 1) +
                                                          " bytes a file may hold (setting `maxMapFileBytes`).");
  // The cap is the map's own length, so the map is read and the refusal comes from the longer
  // tileset file.
  quarrow::settings::set("maxMapFileBytes", static_cast<double>(tmx.size()));
  expectError([] { quarrow::data::get("small.tmx"); }, "Tileset file 'set.tsx' could not be read: it holds " +
                                                           std::to_string(tsx.size()) + " bytes, more than the " +
                                                           std::to_string(tmx.size()) +
                                                           " bytes a file may hold (setting `maxMapFileBytes`).");
  quarrow::settings::set("maxMapFileBytes", static_cast<double>(json.size()));
  EXPECT_TRUE(quarrow::data::get("map.json").isTable());
}

// Another program rewrites a file in place (same size, a later modification time)
// after the loader has mapped it: the map, and a tileset file it names, are refused.
TEST_F(HostileMaps, AFileRewrittenWhileItIsReadIsRefused) {
  // Overwrites a file through its existing inode, without truncating it, so that a reader who has
  // it open sees the change. It returns nothing because the ASSERT macros can only be used in a
  // void function; a failed one leaves the lambda, not the test.
  auto rewrite = [](const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);
    // As many spaces as the file has bytes keep its size unchanged, leaving the modification time
    // as the sign of the write.
    const std::string spaces(static_cast<std::size_t>(info.st_size), ' ');
    ASSERT_EQ(::pwrite(fd, spaces.data(), spaces.size(), 0), static_cast<ssize_t>(spaces.size()));
    // The time is moved on by a full second from the one read before the write. Two writes close
    // together could otherwise get the same timestamp on a file system with coarse clocks.
    const struct timespec later[2] = {info.st_atim, {info.st_mtim.tv_sec + 1, info.st_mtim.tv_nsec}};
    ASSERT_EQ(::futimens(fd, later), 0);
    ::close(fd);
  };
  write("m.json", R"({"width": 1, "height": 1, "tilewidth": 16, "tileheight": 16, "tilesets": [], "layers": []})");
  write("m.tmx", R"(<map orientation="orthogonal" width="1" height="1" tilewidth="16" tileheight="16">)"
                 R"(<tileset firstgid="1" source="set.tsx"/></map>)");
  write("set.tsx", R"(<tileset name="set" tilewidth="16" tileheight="16"/>)");
  struct Case {
    const char* map;
    const char* rewritten;  // the file changed once it is open
    std::string message;
  };
  // Blank text would fail to parse anyway, so the exact message matters: it must name the write as
  // the cause. In the last case the map stays intact and only its tileset changes.
  const Case cases[] = {
      {"m.json", "m.json", "Failed to parse JSON data of map 'm.json' (the file was written to while it was read)"},
      {"m.tmx", "m.tmx", "Failed to parse TMX data of map 'm.tmx' (the file was written to while it was read)"},
      {"m.tmx", "set.tsx", "Tileset file 'set.tsx' could not be decoded (the file was written to while it was read)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.map) + ", " + c.rewritten);
    std::size_t opened = 0;
    // The hook is given the path the loader opened, and the comparison is between whole paths. The
    // canonical form keeps a symbolic link in the scratch path from making them differ.
    const fs::path target = fs::weakly_canonical(scratch / c.rewritten);
    quarrow::paths::setOpenedHook([&](const fs::path& file) {
      ++opened;
      if (file == target) rewrite(file);
    });
    expectError([&] { quarrow::data::get(c.map); }, c.message);
    // Shows that the hook was called at all.
    EXPECT_GE(opened, 1u);
    // Removed before the second load, which would otherwise have its file blanked again.
    quarrow::paths::setOpenedHook({});
    // Written back whole, the files load.
    write("m.json", R"({"width": 1, "height": 1, "tilewidth": 16, "tileheight": 16, "tilesets": [], "layers": []})");
    write("m.tmx", R"(<map orientation="orthogonal" width="1" height="1" tilewidth="16" tileheight="16">)"
                   R"(<tileset firstgid="1" source="set.tsx"/></map>)");
    write("set.tsx", R"(<tileset name="set" tilewidth="16" tileheight="16"/>)");
    console.clear();
    EXPECT_TRUE(quarrow::data::get(c.map).isTable()) << console.text();
  }
}

// TMX text is held to the JSON reader's rules: valid UTF-8, no NUL, no surrogate,
// whether written raw or as character references; the file and the attribute are named.
TEST_F(HostileMaps, TmxTextMustBeUtf8WithoutNulOrSurrogates) {
  struct Case {
    const char* name;
    std::string layerName;  // the layer's name attribute as written
    const char* problem;    // null: loads
  };
  // The accepted pair writes the same letters raw and as references. Of the refused bytes, ff
  // occurs nowhere in UTF-8, c0 af is a two-byte form of `/`, e2 82 lacks its third byte, and ed
  // a0 80 is the surrogate D800 encoded as if it were a character.
  const Case cases[] = {
      {"accents", "caf\xc3\xa9 \xf0\x9f\x98\x80", nullptr},
      {"reference", "&#233;&#x1F600;", nullptr},
      {"raw ff", "\xff", "attribute 'name' of <layer> holds bytes that are not UTF-8"},
      {"overlong", "\xc0\xaf", "attribute 'name' of <layer> holds bytes that are not UTF-8"},
      {"cut sequence", "a\xe2\x82", "attribute 'name' of <layer> holds bytes that are not UTF-8"},
      {"nul reference", "a&#0;b", "attribute 'name' of <layer> holds a NUL character"},
      {"nul hex reference", "a&#x00;b", "attribute 'name' of <layer> holds a NUL character"},
      {"surrogate reference", "x&#xD800;y", "attribute 'name' of <layer> holds a surrogate"},
      {"raw surrogate", "x\xed\xa0\x80y", "attribute 'name' of <layer> holds a surrogate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("text.tmx", R"(<map orientation="orthogonal" width="1" height="1" tilewidth="16" tileheight="16">)"
                      "<layer name=\"" +
                          c.layerName + R"(" width="1" height="1"><data encoding="csv">0</data></layer></map>)");
    if (c.problem == nullptr) {
      console.clear();
      EXPECT_TRUE(quarrow::data::get("text.tmx").isTable()) << console.text();
      continue;
    }
    expectError([] { quarrow::data::get("text.tmx"); },
                "Failed to parse TMX data of map 'text.tmx' (" + std::string(c.problem) + ")");
  }
  // Texts between elements, raw NUL bytes and tileset files are held to the same rules.
  write("value.tmx", std::string(R"(<map orientation="orthogonal" width="1" height="1" tilewidth="16" tileheight="16">)"
                                 R"(<properties><property name="p">a)") +
                         std::string(1, '\0') + "b</property></properties></map>");
  // The NUL in this file is added as a std::string of length one, because inside a literal it
  // would end the text there. The message names the element, as there is no attribute to blame.
  expectError([] { quarrow::data::get("value.tmx"); },
              "Failed to parse TMX data of map 'value.tmx' (the text of <property> holds a NUL character)");
  write("bad.tsx", "<tileset name=\"a&#0;\" tilewidth=\"16\" tileheight=\"16\"/>");
  write("uses.tmx", R"(<map orientation="orthogonal" width="1" height="1" tilewidth="16" tileheight="16">)"
                    R"(<tileset firstgid="1" source="bad.tsx"/></map>)");
  expectError([] { quarrow::data::get("uses.tmx"); },
              "Tileset file 'bad.tsx' could not be decoded (attribute 'name' of <tileset> holds a NUL character).");
}
