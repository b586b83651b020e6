// The quarrow command-line tool, run as a map author runs it: output JSON and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tool_run.hpp"

namespace {

using tooltest::quote;
using tooltest::runTool;
using tooltest::ToolRun;

// Strips only trailing line ends, so a second line inside the output stays and makes an exact
// comparison fail. The emptiness test comes first because back() on an empty string is undefined.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

TEST(QuarrowTool, ValuePrintsOneLineOfJson) {
  struct Case {
    std::string args;
    std::string json;
  };
  // The pairs pin down conversions that are easy to break: 55 becomes a number but the single
  // digit 5 stays text, and bob+1 joins into "bob1" instead of failing. JSON has no infinity, so
  // 1/0 is written as the text "inf". In the tag list the space before b is dropped and the one
  // after it is kept, which gives the key "b ".
  const Case cases[] = {
      {"value 55", "55"},
      {"value 5", "\"5\""},
      {"value -12", "-12"},
      {"value true", "true"},
      {"value " + quote("\"hi\""), "\"hi\""},
      {"value " + quote("!math!tileWidth/2") + " --var tileWidth=32", "16"},
      {"value " + quote("!math!who+1") + " --var who=bob", "\"bob1\""},
      {"value " + quote("!math!1/0"), "\"inf\""},
      {"value " + quote("!!!{1, 2}, {x: 3}"), "[[1,2],{\"x\":3}]"},
      {"value " + quote("!json![1,2,3]"), "[1,2,3]"},
      {"value " + quote("!json!{bad"), "null"},
      {"value " + quote("!tags!a, b ,c"), "{\"a\":true,\"b \":true,\"c\":true}"},
      {"value " + quote("!math!"), "null"},
  };
  for (const auto& c : cases) {
    ToolRun r = runTool(c.args);
    // Status 0 is expected even where the result is null: JSON that does not parse after !json!
    // and an empty !math! both count as values, not as failed runs.
    EXPECT_EQ(r.status, 0) << c.args << "\n" << r.all;
    EXPECT_EQ(trimmed(r.out), c.json) << c.args;
  }
}

// Status 2 stands for a command line that is wrong in itself, such as a missing argument or a
// number that is not finite; status 1 stands for a well-formed command whose work fails, such as a
// file that is not there.
TEST(QuarrowTool, ExitStatus) {
  struct Case {
    std::string args;
    int status;
    // An empty text is found in any output, so such a case checks the status alone.
    std::string says;  // a piece of what the tool writes
  };
  const Case cases[] = {
      {"", 2, "subcommand"},
      {"frobnicate", 2, ""},
      {"inspect", 2, "MAP"},
      {"value " + quote("!math!(2+3"), 1, "Evaluation failed: Mismatched parentheses"},
      {"inspect map.tsx", 1, "Unsupported file extension .tsx."},
      {"inspect map.tmx", 1, "No file found at path 'map.tmx'"},
      {"inspect nowhere.json", 1, "No file found at path 'nowhere.json'"},
      {"props nowhere.json", 1, "cannot read"},
      {"props - --apply bogus", 2, ""},
      {"value x --var novalue", 2, "NAME=VALUE"},
      // No option takes a number that is not finite.
      {"value x --var n=inf", 2, "--var takes finite numbers only, got 'inf'"},
      {"value x --var n=nan", 2, "finite numbers only"},
      {"value x --var n=1e999", 2, "finite numbers only"},
      {"build maze/maze.json --set defaultCameraTrackingLevel=-inf", 2, "--set takes finite numbers only"},
      {"render maze/maze.json --out /tmp/never.png --scale nan", 2, "--scale"},
      {"render maze/maze.json --out /tmp/never.png --scale inf", 2, "--scale"},
      {"render maze/maze.json --out /tmp/never.png --scale 1e999", 2, "--scale"},
      {"render maze/maze.json --out /tmp/never.png --viewpoint inf,-inf", 2, "finite numbers"},
      {"render maze/maze.json --out /tmp/never.png --viewpoint 1,nan", 2, "finite numbers"},
  };
  for (const auto& c : cases) {
    // An empty standard input gives a command that reads "-" its end of file at once, so it cannot
    // wait on the terminal.
    ToolRun r = runTool(c.args + " </dev/null");
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.all;
    EXPECT_NE(r.all.find(c.says), std::string::npos) << c.args << "\n" << r.all;
  }
}

TEST(QuarrowTool, PropsPrintsThePropertySet) {
  auto dir = std::filesystem::temp_directory_path() / "quarrow_tool_test";
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // tool opens it. The numbers and the boolean are written as texts on purpose: the expected
  // results below hold 16, 0.5 and true as typed values.
  std::ofstream(dir / "layer.json") << R"({"physics:enabled": "true", "physics2:radius": "16", "tiles:name": "wall",
    "xParallax": "0.5", "props:kind": "stone", "!nodot!a.b": "10", "!dot!c.d": "20"})";

  ToolRun set = runTool("props layer.json --layer", dir.string());
  ASSERT_EQ(set.status, 0) << set.all;
  // The physics2: key fills the second body, so the count is 2 and the first body is present but
  // empty. Both dot prefixes are stripped and recorded under options, while "c.d" is still one
  // flat key here; it is split only when the set is applied.
  EXPECT_EQ(trimmed(set.out),
            R"({"options":{"nodot":["a.b"],"usedot":["c.d"],"physicsExistent":true,"physicsBodyCount":2},)"
            R"("physics":[{},{"radius":16}],"object":{"name":"wall"},)"
            R"("layer":{"a.b":10,"c.d":20,"xParallax":0.5},)"
            R"("props":{"kind":"stone"},"anim":{"currentFrame":1,"tiles":{}}})")
      << set.all;

  // The same file arrives through standard input this time. Applying turns "c.d" into d inside c,
  // because it was marked !dot!, and leaves "a.b" whole.
  ToolRun applied = runTool("props - --layer --apply layer < layer.json", dir.string());
  ASSERT_EQ(applied.status, 0) << applied.all;
  EXPECT_EQ(trimmed(applied.out), R"({"a.b":10,"c":{"d":20},"xParallax":0.5})");

  ToolRun object = runTool("props layer.json --apply object", dir.string());
  ASSERT_EQ(object.status, 0) << object.all;
  // Without --layer the tiles: prefix has no special meaning, so "tiles:name" stays as an ordinary
  // key of the object, where the --layer run above moved it to the object part as "name".
  EXPECT_EQ(trimmed(object.out), R"({"a.b":10,"c":{"d":20},"tiles:name":"wall","xParallax":0.5})");
  std::filesystem::remove_all(dir);
}

TEST(QuarrowTool, InspectPrintsStatsDirectoriesAndTileBounds) {
  ToolRun sample = runTool("inspect maps/sample.json", ASSETS_DIR);
  ASSERT_EQ(sample.status, 0) << sample.all;
  // Tile bounds count from 1 and include both ends, so a full layer of 15 by 10 runs from 1 to 15
  // and 1 to 10. The pixel size follows from the tiles: 15 * 32 = 480 and 10 * 32 = 320.
  EXPECT_EQ(trimmed(sample.out),
            R"({"mapWidth":15,"mapHeight":10,"rawTileWidth":32,"rawTileHeight":32,"tileWidth":32,"tileHeight":32,)"
            R"("width":480,"height":320,"numTiledLayers":2,"tilesetCount":1,"orientation":"orthogonal",)"
            R"("dirTree":["maps"],"layers":[{"name":"floor","type":"tilelayer","leftTile":1,"rightTile":15,)"
            R"("topTile":1,"bottomTile":10},{"name":"maze","type":"tilelayer","leftTile":1,"rightTile":15,)"
            R"("topTile":1,"bottomTile":10}]})");

  // A blank layer's bounds are infinities, written as texts; a bare file name has no directories.
  auto dir = std::filesystem::temp_directory_path() / "quarrow_tool_inspect";
  std::filesystem::create_directories(dir);
  // Layer "one" has a single cell that is not zero, the last of four in a map two wide, which is
  // column 2, row 2. All four of its bounds are therefore 2.
  std::ofstream(dir / "blank.json") << R"({"width": 2, "height": 2, "tilewidth": 16, "tileheight": 16,
    "layers": [{"type": "tilelayer", "name": "empty", "width": 2, "height": 2, "data": [0, 0, 0, 0]},
               {"type": "tilelayer", "name": "one", "width": 2, "height": 2, "data": [0, 0, 0, 536870912]}],
    "tilesets": []})";
  // The tool runs in the root directory and finds the map only through --base; the base is not
  // counted in dirTree, which stays empty.
  ToolRun blank = runTool("inspect blank.json --base " + quote(dir.string()), "/");
  ASSERT_EQ(blank.status, 0) << blank.all;
  EXPECT_EQ(trimmed(blank.out),
            R"({"mapWidth":2,"mapHeight":2,"rawTileWidth":16,"rawTileHeight":16,"tileWidth":16,"tileHeight":16,)"
            R"("width":32,"height":32,"numTiledLayers":2,"tilesetCount":0,"orientation":null,"dirTree":[],)"
            R"("layers":[{"name":"empty","type":"tilelayer","leftTile":"inf","rightTile":"-inf","topTile":"inf",)"
            R"("bottomTile":"-inf"},{"name":"one","type":"tilelayer","leftTile":2,"rightTile":2,"topTile":2,)"
            R"("bottomTile":2}]})");
  std::filesystem::remove_all(dir);
}

TEST(QuarrowTool, InspectGivesTheSameResultForEveryFormOfOneMap) {
  ToolRun old = runTool("inspect compat/old.json");
  ASSERT_EQ(old.status, 0) << old.all;
  // Guards the comparisons below: without it, twins that all lost their layers in the same way
  // would still agree with the reference.
  ASSERT_NE(old.out.find(R"("numTiledLayers":4)"), std::string::npos) << old.out;
  for (const char* twin : {"compat/new_plain.json", "compat/new_base64.json", "compat/new_zlib.json",
                           "compat/new_gzip.json", "compat/new_zstd.json", "compat/old.lua", "compat/new_base64.lua"}) {
    ToolRun r = runTool(std::string("inspect ") + twin);
    EXPECT_EQ(r.status, 0) << twin << "\n" << r.all;
    // Compared byte for byte, directories included, so a new twin has to lie in the same folder as
    // old.json.
    EXPECT_EQ(r.out, old.out) << twin;
  }
}

TEST(QuarrowTool, InspectSaysWhyALuaMapDidNotLoad) {
  // A directory of this run's own: runs of the suite in other build directories at once would share a fixed one.
  auto dir = std::filesystem::temp_directory_path() / ("quarrow_tool_lua_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "maps");
  struct Case {
    const char* module;
    const char* source;
    const char* reason;
  };
  // The syntax case has its fault on the second line, and the reason must name the module with a
  // dot, maps.syntax, and that line. The spin case never returns by itself, so it ends only if the
  // instruction limit stops it.
  const Case cases[] = {
      {"syntax", "return {\n  width = = 1\n}\n", "maps.syntax:2: unexpected symbol near '='"},
      {"spin", "while true do end", "instruction limit reached"},
      {"shell", "os.execute('true') return {}", "global 'os'"},
  };
  for (const auto& c : cases) {
    std::ofstream(dir / "maps" / (std::string(c.module) + ".lua")) << c.source;
    ToolRun r = runTool(std::string("inspect maps/") + c.module + ".lua", dir.string());
    EXPECT_EQ(r.status, 1) << c.module;
    // The console line as the engine writes it and the reason, both on standard error.
    EXPECT_NE(r.all.find("Failed to load Lua data from map 'maps/" + std::string(c.module) + ".lua'"),
              std::string::npos)
        << r.all;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.all.find(c.reason), std::string::npos) << r.all;
  }
  std::filesystem::remove_all(dir);
}

// A map whose tileset lies in a sibling folder, given by absolute and relative
// paths from several working directories: each reads the same map. Outside the
// resource root (the current directory by default, or --resources), the map's
// directory's parent becomes the root, so the sibling folder is inside it.
TEST(QuarrowTool, MapsLoadByAnyPathFromAnyDirectory) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("quarrow_tool_paths_" + std::to_string(::getpid()));
  // Process numbers are reused, so a folder left by an earlier run that stopped halfway may carry
  // this name.
  fs::remove_all(dir);
  fs::create_directories(dir / "ex/maps");
  fs::create_directories(dir / "ex/tilesets");
  fs::create_directories(dir / "elsewhere");
  // The tileset file below states no picture size, so it is given a real picture. Each reference
  // is relative to the file that holds it: the map names ../tilesets/maze.tsx, which names
  // maze.png beside itself.
  fs::copy_file(fs::path(TEST_DATA_DIR) / "maze/maze.png", dir / "ex/tilesets/maze.png");
  std::ofstream(dir / "ex/tilesets/maze.tsx") << R"(<tileset name="maze" tilewidth="32" tileheight="32">
 <image source="maze.png"/></tileset>)";
  std::ofstream(dir / "ex/maps/m-1.tmx") << R"(<map width="3" height="1" tilewidth="32" tileheight="32">
 <tileset firstgid="1" source="../tilesets/maze.tsx"/>
 <layer name="floor" width="3" height="1"><data encoding="csv">1,8,0</data></layer></map>)";
  struct Case {
    std::string args;
    fs::path cwd;
  };
  const std::string absolute = quote((dir / "ex/maps/m-1.tmx").string());
  // Run from elsewhere, the map is outside the current directory, so the root becomes ex, which
  // holds both maps and tilesets. Run from / or ex, or with --resources, the root already contains
  // both folders.
  const Case cases[] = {
      {"build " + absolute, "/"},
      {"build " + absolute, dir / "elsewhere"},
      {"build ../ex/maps/m-1.tmx", dir / "elsewhere"},
      {"build maps/m-1.tmx", dir / "ex"},
      {"build ex/maps/m-1.tmx --resources " + quote(dir.string()), "/"},
      {"build maps/m-1.tmx --base " + quote((dir / "ex").string()), "/"},
  };
  for (const Case& c : cases) {
    ToolRun r = runTool(c.args, c.cwd.string());
    EXPECT_EQ(r.status, 0) << c.args << " in " << c.cwd << "\n" << r.all;
    EXPECT_NE(r.out.find(R"("highestGID":8)"), std::string::npos) << c.args << "\n" << r.out;
    // Of the cells 1, 8 and 0 the last is empty, which leaves two tiles to draw.
    EXPECT_NE(r.out.find(R"("drawnTiles":2)"), std::string::npos) << c.args << "\n" << r.out;
  }
  // A map inside the root keeps that root: a tileset beyond it is refused.
  ToolRun refused = runTool("build m-1.tmx", (dir / "ex/maps").string());
  // This is the same file that built above; only the working directory differs. With ex/maps as
  // the root, ../tilesets leads out of it.
  EXPECT_EQ(refused.status, 1) << refused.all;
  EXPECT_NE(refused.all.find("Tileset file '../tilesets/maze.tsx' is outside"), std::string::npos) << refused.all;
  fs::remove_all(dir);
}

// `props` takes its input from a user's path: a device, a pipe or a huge file is
// refused before it is read (it read /dev/zero until memory ran out), within a
// quarter of a gigabyte of address space.
TEST(QuarrowTool, PropsRefusesInputThatIsNoSmallPlainFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("quarrow_props_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Nothing ever writes to this pipe, so an ordinary blocking open for reading would hang the
  // test; the tool has to look at the file's type first.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::ofstream(dir / "huge.json") << "{";
  // The size is 4 GiB, far above both the 16777216-byte limit and the address space allowed below.
  // The shift is done in uintmax_t because shifting a 32-bit int by 32 is undefined.
  fs::resize_file(dir / "huge.json", std::uintmax_t{1} << 32);  // sparse: no disk used
  struct Case {
    std::string args;
    std::string says;
  } cases[] = {
      {"props /dev/zero", "quarrow props: cannot read '/dev/zero': is not a regular file (a character device)"},
      {"props fifo", "quarrow props: cannot read 'fifo': is not a regular file (a pipe)"},
      {"props huge.json", "quarrow props: cannot read 'huge.json': holds more than 16777216 bytes"},
      {"props - < /dev/zero", "quarrow props: cannot read '-': holds more than 16777216 bytes"},
      {"props .", "quarrow props: cannot read '.': is not a regular file (a directory)"},
  };
  for (const Case& c : cases) {
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit;  // the sanitizer's shadow memory needs far more address space
#else
    // ulimit -v counts in KiB, so 262144 is 256 MiB. It is set in the shell that std::system
    // starts, so the tool inherits it and the test process does not.
    const std::string limit = "ulimit -v 262144 && ";
#endif
    // The two streams go to separate files, so that standard error can be compared whole.
    const std::string cmd = "cd " + tooltest::quote(dir.string()) + " && " + limit + tooltest::quote(QUARROW_TOOL) +
                            " " + c.args + " >out.txt 2>err.txt";
    const int raw = std::system(cmd.c_str());
    std::ifstream in(dir / "err.txt");
    // Stream buffer iterators keep white space, so the final newline is part of the comparison.
    const std::string err{std::istreambuf_iterator<char>(in), {}};
    // std::system returns a wait status, not an exit code; -1 marks an end by signal, which can
    // then never pass for the expected 1.
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1) << c.args << "\n" << err;
    EXPECT_EQ(err, c.says + "\n") << c.args;
  }
  fs::remove_all(dir);
}
