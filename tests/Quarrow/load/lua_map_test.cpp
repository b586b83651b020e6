// Maps stored as Lua modules: loading through the reader, tile properties as
// JSON maps have them, the sandbox's limits and refusals, and the table conversion.
#include <chrono>
#include <string>
#include <vector>

#include "Quarrow/quarrow_core/core.hpp"
#include "Quarrow/quarrow_core/load/data.hpp"
#include "Quarrow/quarrow_core/load/lua_loader.hpp"
#include "Quarrow/quarrow_core/load/tiled_compat.hpp"
#include "load_fixture.hpp"
#include "quarrow_platform/json/Json.hpp"

namespace fs = std::filesystem;
using loadtest::kData;
using loadtest::LoadTest;
using platform::Value;
namespace lua = quarrow::lua_loader;

namespace {

// Small limits so that the runaway cases end quickly.
lua::Limits small() {
  lua::Limits l;
  l.instructions = 2'000'000;
  l.memoryBytes = 16u << 20;
  l.maxValues = 1u << 20;
  return l;
}

}  // namespace

TEST_F(LoadTest, LuaMapLoadsFromTheResourceDirectory) {
  platform::files::setResourceDirectory(kData);
  quarrow::core::LoadedMap loaded = quarrow::core::loadMap("maps/level1.lua");
  const Value& map = loaded.mapData;
  EXPECT_EQ(loaded.stats.get("mapWidth"), Value(4));
  EXPECT_EQ(loaded.stats.get("numTiledLayers"), Value(2));
  EXPECT_EQ(loaded.stats.get("tilesetCount"), Value(1));
  EXPECT_EQ(map.get("properties").get("name"), Value("level one"));
  Value bounds = map.get("_quarrow").get("layers").get(1);
  EXPECT_EQ(bounds.get("leftTile"), Value(2));
  EXPECT_EQ(bounds.get("rightTile"), Value(2));
  EXPECT_EQ(bounds.get("topTile"), Value(3));
  EXPECT_EQ(bounds.get("bottomTile"), Value(3));
  EXPECT_EQ(map.get("_quarrow").get("dirTree").get(1), Value("maps"));
  // The tileset comes from the required sibling module; its tiles ids 0 and 7
  // become the tileproperties keys "0" and "7".
  Value tileset = map.get("tilesets").get(1);
  EXPECT_EQ(tileset.get("image"), Value("../walls.png"));
  Value props = tileset.get("tileproperties");
  ASSERT_TRUE(props.isTable());
  EXPECT_EQ(props.asTable()->size(), 2u);
  EXPECT_EQ(props.get("0").get("physics:enabled"), Value("true"));
  EXPECT_EQ(props.get("7").get("physics:bodyType"), Value("static"));
  EXPECT_TRUE(console.lines().empty());
}

// A base is the root a Lua map is read from, as for every other form; the
// modules it requires come from there too.
TEST_F(LoadTest, LuaMapInTheBaseLoadsFromTheBase) {
  write("maps/level1.lua",
        "return { width = require('maps.size').w, height = 1, tilewidth = 1, tileheight = 1, layers = {} }");
  write("maps/size.lua", "return { w = 3 }");
  platform::files::setResourceDirectory(kData / "maps");  // has no maps/level1.lua
  Value record = quarrow::data::get("maps/level1.lua", scratch);
  EXPECT_EQ(record.get("width"), Value(3));
  EXPECT_EQ(record.get("_quarrow").get("directory"), Value((fs::weakly_canonical(scratch) / "maps").string()));
  platform::files::setResourceDirectory(scratch / "maps");
  expectError([&] { quarrow::data::get("level1.lua"); }, "Failed to load Lua data from map 'level1.lua'");
}

// The same small map written as JSON and as a Lua module: its tileset has old
// `tileproperties` entries beside a newer `tiles` list. Both forms give the same
// tile properties: the old entries stay, a tiles entry replaces the old entry of
// its id, and every tiles entry with properties is there.
TEST_F(LoadTest, LuaAndJsonMapsGiveTheSameTileProperties) {
  write("twins/map.json", R"({"width": 1, "height": 1, "tilewidth": 8, "tileheight": 8, "layers": [],
    "tilesets": [{"firstgid": 1, "name": "t", "image": "t.png", "imagewidth": 32, "imageheight": 8,
                  "tilewidth": 8, "tileheight": 8,
                  "tileproperties": {"0": {"old": "kept"}, "2": {"old": "replaced"}},
                  "tiles": [{"id": 2, "properties": [{"name": "new", "type": "string", "value": "two"}]},
                            {"id": 3, "properties": [{"name": "new", "type": "string", "value": "three"}]}]}]})");
  write("twins/map.lua", R"(return { width = 1, height = 1, tilewidth = 8, tileheight = 8, layers = {},
    tilesets = { { firstgid = 1, name = "t", image = "t.png", imagewidth = 32, imageheight = 8,
                   tilewidth = 8, tileheight = 8,
                   tileproperties = { ["0"] = { old = "kept" }, ["2"] = { old = "replaced" } },
                   tiles = { { id = 2, properties = { new = "two" } },
                             { id = 3, properties = { new = "three" } } } } } })");
  platform::files::setResourceDirectory(scratch);
  for (const char* path : {"twins/map.json", "twins/map.lua"}) {
    SCOPED_TRACE(path);
    Value props = quarrow::data::get(path).get("tilesets").get(1).get("tileproperties");
    ASSERT_TRUE(props.isTable());
    EXPECT_EQ(props.asTable()->size(), 3u);
    EXPECT_EQ(props.get("0").get("old"), Value("kept"));
    EXPECT_EQ(props.get("2").get("new"), Value("two"));
    EXPECT_TRUE(props.get("2").get("old").isAbsent());
    EXPECT_EQ(props.get("3").get("new"), Value("three"));
  }
}

// The rule both forms share, on a record as a Lua map gives it: a repeated id
// takes its last entry whole, old entries of other ids stay, and a tileset
// without tiles keeps what it had.
TEST(TileProperties, TilesJoinOldEntries) {
  Value record = platform::json::decode(R"({"tilesets": [
      {"tiles": [{"id": 0, "properties": {"a": "1"}}, {"id": 7, "properties": {"b": "2"}},
                 {"id": 0, "properties": {"c": "3"}}],
       "tileproperties": {"99": {"old": "x"}}},
      {"name": "no tiles", "tileproperties": {"5": {"old": "y"}}},
      {"tiles": []}]})");
  std::string problem;
  ASSERT_TRUE(quarrow::tiled_compat::normalise(record, &problem)) << problem;
  Value first = record.get("tilesets").get(1).get("tileproperties");
  ASSERT_TRUE(first.isTable());
  EXPECT_EQ(first.asTable()->size(), 3u);
  EXPECT_EQ(first.get("99").get("old"), Value("x"));
  EXPECT_EQ(first.get("0").get("c"), Value("3"));  // the later entry for id 0 wins
  EXPECT_TRUE(first.get("0").get("a").isAbsent());
  EXPECT_EQ(first.get("7").get("b"), Value("2"));
  Value second = record.get("tilesets").get(2).get("tileproperties");
  ASSERT_TRUE(second.isTable());
  EXPECT_EQ(second.asTable()->size(), 1u);
  EXPECT_EQ(second.get("5").get("old"), Value("y"));
  EXPECT_TRUE(record.get("tilesets").get(3).get("tileproperties").isAbsent());
}

TEST_F(LoadTest, SandboxStopsAndRefuses) {
  const std::string marker = (scratch / "marker").string();
  struct Case {
    const char* name;
    std::string source;
    std::string problem;  // a part of the reason given
  };
  const Case cases[] = {
      {"loop", "while true do end", "instruction limit reached"},
      {"pcall_loop", "while true do pcall(function() while true do end end) end", "instruction limit reached"},
      // The same without making a closure per round, so no refused allocation ends it.
      {"pcall_loop_reused", "local f = function() while true do end end while true do pcall(f) end",
       "instruction limit reached"},
      {"xpcall_loop", "while true do xpcall(function() while true do end end, function() while true do end end) end",
       "instruction limit reached"},
      {"tail_calls", "local function f() return f() end return f()", "instruction limit reached"},
      {"rep_bomb", "local s = string.rep('x', 2^30) return {}", "memory limit reached"},
      {"rep_too_large", "local s = string.rep('x', 2^40) return {}", "too large"},
      {"doubling", "local s = 'x' for i = 1, 64 do s = s .. s end return {}", "memory limit reached"},
      // Each call copies a megabyte in one instruction: the copying is charged.
      {"rep_loop", "for i = 1, 1e12 do local s = string.rep('x', 1e6) end", "instruction limit reached"},
      // Rounds of string.rep that copy nothing: 2^53 of them ran inside one call.
      {"rep_empty", "return { string.rep('', 2^53) }", "instruction limit reached"},
      {"rep_empty_separator", "return { string.rep('', 2^53, '') }", "instruction limit reached"},
      {"rep_empty_method", "return { (''):rep(2^53) }", "instruction limit reached"},
      {"rep_empty_loop", "for i = 1, 1e12 do local s = string.rep('', 1e6) end", "instruction limit reached"},
      {"sort_loop", "local t = {} for i = 1, 1e5 do t[i] = i end for i = 1, 1e12 do table.sort(t) end",
       "instruction limit reached"},
      {"table_bomb", "local t = {} for i = 1, 1e9 do t[i] = {} end", "memory limit reached"},
      {"use_os", "os.execute('touch " + marker + "')", "global 'os'"},
      {"use_io", "io.open('" + marker + "', 'w')", "global 'io'"},
      {"require_os", "require('os').execute('touch " + marker + "')", "module 'os' not found"},
      {"require_io", "require('io')", "module 'io' not found"},
      {"require_up", "require('../x')", "module name '../x' is not allowed"},
      {"require_slash", "require('maps/x')", "module name 'maps/x' is not allowed"},
      {"require_empty_part", "require('a..b')", "is not allowed"},
      {"load", "load('return 1')", "global 'load'"},
      {"dofile", "dofile('/etc/passwd')", "global 'dofile'"},
      {"loadfile", "loadfile('/etc/passwd')", "global 'loadfile'"},
      {"package", "package.loadlib('x', 'y')", "global 'package'"},
      {"debug", "debug.sethook()", "global 'debug'"},
      {"collectgarbage", "collectgarbage()", "global 'collectgarbage'"},
      {"dump", "string.dump(function() end)", "field 'dump'"},
      {"find", "string.find('aaaa', '(a*)*b')", "field 'find'"},
      {"gsub_method", "('aaaa'):gsub('a', 'b')", "method 'gsub'"},
      {"move", "table.move({1}, 1, 1e15, 2)", "field 'move'"},
      {"finalizer", "setmetatable({}, { __gc = function() while true do end end })", "__gc"},
      {"self_require", "require('self_require') return {}", "requires itself"},
      {"error_object", "error({})", "error object is a table value"},
      {"syntax", "return {", "expected"},
      {"not_a_table", "return 42", "does not return a table"},
      {"deep", "local t = {} for i = 1, 300 do t = { t } end return t", "nest deeper than 200"},
  };
  platform::files::setResourceDirectory(scratch);
  for (const auto& c : cases) {
    write(std::string(c.name) + ".lua", c.source);
    std::string problem;
    auto start = std::chrono::steady_clock::now();
    Value v = lua::loadModule(c.name, &problem, small());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(v.isAbsent()) << c.name;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    EXPECT_LT(seconds, 10.0) << c.name;
  }
  EXPECT_FALSE(loadtest::fs::exists(scratch / "marker"));
}

TEST_F(LoadTest, RunawayMapWithTheDefaultLimitsFailsTheLoad) {
  platform::files::setResourceDirectory(scratch);
  write("maps/spin.lua", "local n = 0 while true do n = n + 1 end");
  expectError([&] { quarrow::core::loadMap("maps/spin.lua"); }, "Failed to load Lua data from map 'maps/spin.lua'");
}

// Any file in the root loads, whatever its name (Tiled's own examples have
// hyphens); only the path rules keep files out.
TEST_F(LoadTest, LuaPathsThatAreNotModuleNames) {
  const fs::path root = scratch / "root";
  platform::files::setResourceDirectory(root);
  write("x.lua", "return {}");
  const std::string map = "return { width = 2, height = 1, tilewidth = 1, tileheight = 1, layers = {} }";
  for (const char* name : {"root/frog-1.lua", "root/maps v2/level #1.lua", "root/x.lua"}) write(name, map);
  for (const std::string& path : std::vector<std::string>{"frog-1.lua", "./frog-1.lua", "maps v2/level #1.lua", "x.lua",
                                                          (fs::weakly_canonical(root) / "frog-1.lua").string()}) {
    SCOPED_TRACE(path);
    console.clear();
    EXPECT_EQ(quarrow::data::get(path).get("width"), Value(2)) << console.text();
  }
  const std::string rootText = root.string();
  for (const std::string& path : std::vector<std::string>{"../x.lua", (scratch / "x.lua").string(), "/x.lua"})
    expectError([&] { quarrow::data::get(path); },
                "Map file '" + path + "' is outside the resource directory (" + rootText +
                    "), where maps are read from; a game sets it with platform::files::setResourceDirectory(), "
                    "the programs with --resources DIR.");
  expectError([&] { quarrow::data::get(".lua"); }, "No file found at path '.lua' (looked in " + rootText + ")");
}

TEST_F(LoadTest, RequireOfSiblingModules) {
  platform::files::setResourceDirectory(scratch);
  write("maps/parts/size.lua", "return { w = 3 }");
  // Required twice: run once, the same table both times.
  write("maps/main.lua",
        "local a = require('maps.parts.size') local b = require('maps.parts.size')\n"
        "return { same = (a == b), w = a.w }");
  write("maps/a.lua", "return require('maps.b')");
  write("maps/b.lua", "return require('maps.a')");
  std::string problem;
  Value v = lua::loadModule("maps.main", &problem, small());
  EXPECT_EQ(v.get("same"), Value(true)) << problem;
  EXPECT_EQ(v.get("w"), Value(3));
  // A module that failed is not taken for one still loading: the second require says why again.
  write("maps/bad.lua", "error('broken part')");
  write("maps/retry.lua", "pcall(require, 'maps.bad') return require('maps.bad')");
  EXPECT_TRUE(lua::loadModule("maps.retry", &problem, small()).isAbsent());
  EXPECT_NE(problem.find("broken part"), std::string::npos) << problem;
  // A cycle of requires fails instead of looping.
  EXPECT_TRUE(lua::loadModule("maps.a", &problem, small()).isAbsent());
  EXPECT_NE(problem.find("requires itself"), std::string::npos) << problem;
}

TEST_F(LoadTest, LuaTablesBecomeValues) {
  platform::files::setResourceDirectory(scratch);
  struct Case {
    const char* name;
    const char* source;
    const char* json;  // json::encode of the result, keys in table order
  };
  const Case cases[] = {
      {"scalars", "return { i = 3, f = 0.5, s = 'x', b = false, big = 2^31 }",
       R"({"b":false,"big":2147483648,"f":0.5,"i":3,"s":"x"})"},
      {"list", "return { 'a', 'b', 'c' }", R"(["a","b","c"])"},
      // A function in a list ends the sequence; later entries keep their keys.
      {"skipped", "return { 1, print or function() end, 3, f = function() end }", R"({"1":1,"3":3})"},
      {"holes", "return { 1, 2, nil, 4 }", R"({"1":1,"2":2,"4":4})"},
      // Keyed entries come sorted: booleans, numbers, then texts.
      {"order", "return { z = 1, a = 2, [10] = 3, [-1] = 4, [true] = 5, [2.5] = 6 }",
       R"({"true":5,"-1":4,"2.5":6,"10":3,"a":2,"z":1})"},
      {"table_keys", "return { [{}] = 1, k = 2 }", R"({"k":2})"},
      // A table inside itself is cut; one reached twice is copied twice.
      {"cycle", "local t = { n = 1 } t.self = t return t", R"({"n":1})"},
      {"shared", "local s = { 1 } return { a = s, b = s }", R"({"a":[1],"b":[1]})"},
  };
  for (const auto& c : cases) {
    write(std::string(c.name) + ".lua", c.source);
    std::string problem;
    Value v = lua::loadModule(c.name, &problem, small());
    ASSERT_TRUE(v.isTable()) << c.name << ": " << problem;
    EXPECT_EQ(platform::json::encode(v, false), c.json) << c.name;
  }
}

// A list of whole numbers 0..2^32 - 1 (a tile layer's data) is kept at 4 bytes an
// item; a list with anything else keeps every item as a value, in order.
TEST_F(LoadTest, LuaListsOfCellsAreKeptAsCells) {
  platform::files::setResourceDirectory(scratch);
  struct Case {
    const char* name;
    const char* source;
    const char* json;
    bool cells;
  };
  const Case cases[] = {
      {"gids", "return { 0, 5, 4294967295 }", "[0,5,4294967295]", true},
      {"text_later", "return { 1, 2, 'x', 3 }", R"([1,2,"x",3])", false},
      {"text_first", "return { 'x', 1 }", R"(["x",1])", false},
      {"negative", "return { 1, -1 }", "[1,-1]", false},
      {"past_32_bits", "return { 1, 4294967296 }", "[1,4294967296]", false},
      {"fraction", "return { 0.5, 1 }", "[0.5,1]", false},
      {"before_a_hole", "return { 1, 2, nil, 4 }", R"({"1":1,"2":2,"4":4})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(std::string(c.name) + ".lua", c.source);
    std::string problem;
    Value v = lua::loadModule(c.name, &problem, small());
    ASSERT_TRUE(v.isTable()) << problem;
    EXPECT_EQ(platform::json::encode(v, false), c.json);
    EXPECT_EQ(v.asTable()->positional().isCells(), c.cells);
  }
}

TEST_F(LoadTest, SharedTablesCannotMultiplyWithoutBound) {
  // 2^60 paths to the innermost table: copying stops at the value budget.
  platform::files::setResourceDirectory(scratch);
  write("dag.lua", "local t = { 1 } for i = 1, 60 do t = { t, t } end return t");
  std::string problem;
  EXPECT_TRUE(lua::loadModule("dag", &problem, small()).isAbsent());
  EXPECT_NE(problem.find("more than"), std::string::npos) << problem;
}

// The default budget holds a map's tree to a few hundred megabytes: a few hundred
// bytes of shared tables once reached 2.85 GB in values under the value count alone.
TEST_F(LoadTest, SharedTablesStopAtTheTreeBudgetWithTheDefaultLimits) {
  platform::files::setResourceDirectory(scratch);
  write("dag.lua", "local t = { 1, 2, 3 } for i = 1, 25 do t = { t, t } end return { x = t }");
  std::string problem;
  EXPECT_TRUE(lua::loadModule("dag", &problem, lua::defaultLimits()).isAbsent());
  EXPECT_NE(problem.find("would take more than 256 MB as values"), std::string::npos) << problem;
}

// Small repetitions keep Lua's meaning.
TEST_F(LoadTest, StringRepGivesLuasResults) {
  platform::files::setResourceDirectory(scratch);
  write("rep.lua",
        "return { string.rep('ab', 3), string.rep('ab', 3, '-'), string.rep('', 5), string.rep('', 5, ''),"
        " string.rep('x', 0), string.rep('x', -2), ('xy'):rep(2), string.rep('', 3, ',') }");
  std::string problem;
  Value v = lua::loadModule("rep", &problem, small());
  ASSERT_TRUE(v.isTable()) << problem;
  const char* expected[] = {"ababab", "ab-ab-ab", "", "", "", "", "xyxy", ",,"};
  ASSERT_EQ(v.length(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(v.get(i + 1), Value(expected[i])) << i + 1;
}

// A module file is checked where its links lead: one that is a link out of the
// resource directory is not read, so nothing of the file it points at is quoted.
TEST_F(LoadTest, ModulesThatLinkOutOfTheResourceDirectoryAreNotRead) {
  const fs::path outside = scratch.parent_path() / (scratch.filename().string() + "_outside");
  fs::remove_all(outside);
  fs::create_directories(outside / "maps");
  ASSERT_TRUE(platform::files::writeTextAtomic(outside / "secret.txt", "root:x:0:0:SECRETTOKEN:/root:/bin/sh\n"));
  ASSERT_TRUE(platform::files::writeTextAtomic(outside / "maps/level.lua", "return { SECRETTOKEN = 1 }"));
  write("inside.lua", "return { width = 1 }");
  fs::create_symlink(outside / "secret.txt", scratch / "passwd.lua");
  fs::create_symlink(outside / "maps", scratch / "linked");
  fs::create_symlink(scratch / "inside.lua", scratch / "alias.lua");
  write("requirer.lua", "return require('passwd')");
  platform::files::setResourceDirectory(scratch);
  for (const char* name : {"passwd", "linked.level", "requirer"}) {
    SCOPED_TRACE(name);
    std::string problem;
    EXPECT_TRUE(lua::loadModule(name, &problem, small()).isAbsent());
    EXPECT_NE(problem.find("lies outside the resource directory (" + fs::canonical(scratch).string() + ")"),
              std::string::npos)
        << problem;
    EXPECT_NE(problem.find("--resources DIR"), std::string::npos) << problem;
    EXPECT_EQ(problem.find("SECRETTOKEN"), std::string::npos) << problem;
  }
  std::string problem;
  EXPECT_EQ(lua::loadModule("alias", &problem, small()).get("width"), Value(1)) << problem;
  // A module that is not there names the folder searched and the file looked for.
  write("maps/needs.lua", "return require('maps.parts.missing')");
  EXPECT_TRUE(lua::loadModule("maps.needs", &problem, small()).isAbsent());
  EXPECT_NE(problem.find("module 'maps.parts.missing' not found (looked in " +
                         (fs::canonical(scratch) / "maps" / "parts").string() + " for missing.lua)"),
            std::string::npos)
      << problem;
  fs::remove_all(outside);
}

TEST_F(LoadTest, RepeatedTextsAreConvertedOnce) {
  // A megabyte text named 100000 times: copied each time it would need 100 GB.
  platform::files::setResourceDirectory(scratch);
  write("texts.lua", "local s = string.rep('x', 1e6) local t = {} for i = 1, 1e5 do t[i] = s end return t");
  std::string problem;
  Value v = lua::loadModule("texts", &problem, small());
  ASSERT_EQ(v.length(), 100000u) << problem;
  EXPECT_EQ(v.get(1).asText().size(), 1000000u);
  EXPECT_EQ(v.get(1).identity(), v.get(100000).identity());
}
