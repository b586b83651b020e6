// The tiltmaze program run as a user runs it: a headless script, its console
// lines on standard output, its files, and its refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// status is the program's exit code, or -1 when the shell did not exit normally; out and err hold
// everything the run printed to each stream.
struct Outcome {
  int status;
  std::string out, err;
};

// Binary mode keeps every byte as written. A file that cannot be opened gives an empty string
// rather than an error, so a missing file looks like an empty one.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep test processes that run side by side out of
    // each other's folder. A folder left over under the same name is cleared before it is made
    // anew.
    dir_ = fs::temp_directory_path() / ("tiltmaze-program-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the program to its end through the shell and collects what it left behind. Each call
  // overwrites out.txt and err.txt, so a test that runs the program twice must keep the first
  // Outcome.
  Outcome run(const std::string& args, const std::string& script = {}, const std::string& env = {}) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program starts. An empty script writes nothing, so a script.txt from an
    // earlier run in the same test stays in place.
    if (!script.empty()) std::ofstream(dir_ / "script.txt") << script;
    // The cd comes first so that relative paths in args and the two redirections land in dir_.
    // Removing the display variables makes the run independent of the desktop the tests are
    // started from; env goes after the -u options because it may hold a NAME=value assignment.
    // TILTMAZE_PROGRAM must be a string literal, as it is joined to its neighbours at compile
    // time.
    std::string cmd = "cd '" + dir_.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + env +
                      " '" TILTMAZE_PROGRAM "' " + args + " >out.txt 2>err.txt";
    // system() returns a wait status, not an exit code: on Linux an exit code of 2 arrives as 512,
    // and WEXITSTATUS turns it back into 2.
    int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / "out.txt"), slurp(dir_ / "err.txt")};
  }

  fs::path dir_;
};

TEST_F(ProgramTest, AScriptPlaysAndWritesWhatTheGameWrites) {
  // The wait after quit, the longest that a script may hold, is reached only if quit does not stop
  // the script.
  Outcome r = run("--headless --documents docs --platform-name Android --script script.txt",
                  "# level 1, a little tilt, a picture\n"
                  "wait 100\n"
                  "tap 74 94\n"
                  "wait 500\n"
                  "tilt 0 -0.3\n"
                  "wait 500\n"
                  "key c\n"
                  "shot level1.png\n"
                  "touch began 16 15\n"
                  "touch ended 16 15\n"
                  "wait 400\n"
                  "quit\n"
                  "wait 100000000\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The event names carry the --platform-name value in lower case, so Android gives the prefix
  // "android-".
  EXPECT_NE(r.out.find("analytics: android-app啟動\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("analytics: android-stage1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("analytics: android-關卡1\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no colour codes when standard output is not a terminal";
  // The size floor tells a real picture from an empty or cut-off file. file_size throws when the
  // file is missing, which fails the test as well.
  EXPECT_TRUE(fs::file_size(dir_ / "level1.png") > 1000);
  EXPECT_TRUE(fs::exists(dir_ / "docs" / "Pictures" / "Screenshot-0001.png"));
  std::string analytics = slurp(dir_ / "docs" / "analytics.jsonl");
  EXPECT_NE(analytics.find("\"event\":\"android-關卡1\""), std::string::npos) << analytics;
  EXPECT_NE(analytics.find("\"event\":\"android-app啟動\""), std::string::npos);
}

TEST_F(ProgramTest, FramesAndOut) {
  Outcome r = run("--headless --documents docs --frames 30 --out first.png --width 480 --height 320");
  ASSERT_EQ(r.status, 0) << r.err;
  // The docs folder is new, so there is no score file to read. The tabs around the file name are
  // part of the expected line.
  EXPECT_NE(r.out.find("Could not read scores from \tscorefile.txt\t."), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "first.png"));
}

// Exit code 2 stands for arguments or a script that are refused, 1 for a valid script whose step
// fails while it runs, here a picture that cannot be written.
TEST_F(ProgramTest, Refusals) {
  struct Case {
    const char* args;
    const char* script;
    int status;
    const char* err;  // a fragment of standard error
  } cases[] = {
      {"--headless --script script.txt", "wait 10\nhop 3\n", 2, "line 2: unknown command 'hop'"},
      {"--headless --script script.txt", "tap 10\n", 2, "line 1: tap takes two numbers"},
      {"--headless --script script.txt", "touch pressed 1 2\n", 2, "line 1: touch takes a phase"},
      {"--headless --script script.txt", "wait -5\n", 2, "line 1: wait"},
      {"--headless --script script.txt", "wait 10\nshot /no/such/dir/x.png\n", 1, "line 2: could not write"},
      {"--headless --script no-such-file.txt", "", 2, "no-such-file.txt"},
      {"--frames 10", "", 2, "need --headless"},
      {"--no-such-flag", "", 2, "no-such-flag"},
      {"--headless --resources /no/such/folder", "", 2, "/no/such/folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // The cases without a script do not name script.txt, so the one left by the case before them
    // has no effect.
    Outcome r = run(std::string(c.args) + " --documents docs", c.script);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

// The script is a user's path: a pipe or a device in its place is refused before
// it is read (a FIFO held the start for ever, /dev/zero read until memory ran
// out), and a wait that would never end is a mistake in the script.
TEST_F(ProgramTest, ScriptsThatWouldNeverEndAreRefused) {
  // Opening a FIFO for reading blocks until somebody opens it for writing, and nobody does here.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir_ / "zero");
  std::ofstream(dir_ / "huge.txt") << "wait 1\n";
  // This grows the file to 4 GiB without writing that much data on file systems with sparse files.
  // The shift needs the 64-bit type: 1 << 32 would overflow an int.
  fs::resize_file(dir_ / "huge.txt", std::uintmax_t{1} << 32);
  struct Case {
    const char* args;
    const char* script;
    const char* err;
  } cases[] = {
      {"--headless --script fifo", "", "tiltmaze: cannot read fifo: is not a regular file (a pipe)"},
      {"--headless --script zero", "", "tiltmaze: cannot read zero: is not a regular file (a character device)"},
      {"--headless --script huge.txt", "", "tiltmaze: cannot read huge.txt: holds more than 16777216 bytes"},
      {"--headless --script script.txt", "wait 1e300\n", "line 1: wait takes one number of milliseconds, 0 to"},
      {"--headless --script script.txt", "wait 100000001\n", "line 1: wait takes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = run(std::string(c.args) + " --documents docs", c.script);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "refused before the game started";
  }
  // The longest wait there is, in the level select (where nothing moves), ends.
  Outcome r = run("--headless --documents docs --script script.txt", "wait 100000000\nwait 100000000\nquit\n");
  // Two of the longest waits in a row are accepted, so the limit holds for each wait and not for
  // their sum.
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ProgramTest, WithoutADisplayItPlaysItselfAwayFromThePlayersProgress) {
  if (fs::exists("/dev/dri")) GTEST_SKIP() << "a DRM device may be a real display here";
  // The player's real documents folder, as the program finds it without --documents.
  fs::path mine = dir_ / "home-documents";
  fs::create_directories(mine);
  // With 3 as the highest open level, winning level 3 would save 4. A run that used this folder by
  // mistake would therefore show in the file.
  std::ofstream(mine / "scorefile.txt") << "3";
  Outcome r = run("--levels 1-3 --report report.json", {}, "TILTMAZE_DOCUMENTS='" + mine.string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("3/3 levels won, "), std::string::npos) << r.out;
  EXPECT_EQ(slurp(mine / "scorefile.txt"), "3") << "the player's progress is untouched";
  EXPECT_FALSE(fs::exists(mine / "analytics.jsonl"));
  EXPECT_FALSE(fs::exists(dir_ / "tiltmaze-gallery")) << "nothing written into the current folder";

  // Standard error says where the self-play's folder and its gallery are.
  std::size_t at = r.err.find("the gallery is ");
  ASSERT_NE(at, std::string::npos) << r.err;
  // 15 is the length of "the gallery is ", so the path runs from there to the end of the line.
  fs::path index = r.err.substr(at + 15, r.err.find('\n', at) - at - 15);
  EXPECT_TRUE(fs::exists(index)) << index;
  // The index lies in the gallery folder, which lies in the self-play's documents folder: two
  // steps up.
  fs::path own = index.parent_path().parent_path();
  // The first and last places of the folder's path differ only if it occurs at least twice: once
  // inside the index path and once on its own account.
  EXPECT_NE(r.err.find(own.string()), r.err.rfind(own.string())) << "its documents folder is named too";
  EXPECT_TRUE(fs::exists(index.parent_path() / "level-03.png"));
  EXPECT_NE(slurp(dir_ / "report.json").find("\"won\": 3"), std::string::npos);
  // TearDown removes only dir_, so the folder that the program chose for itself is removed here.
  fs::remove_all(own);
}

TEST_F(ProgramTest, HelpAndVersion) {
  Outcome help = run("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* flag :
       {"--headless", "--script", "--frames", "--out", "--width", "--height", "--platform-name", "--documents",
        "--resources", "--ad-errors", "--facebook-login", "--share-popup", "--open-urls"})
    EXPECT_NE(help.out.find(flag), std::string::npos) << flag;
  Outcome version = run("--version");
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 can match only at the start, so this asks whether the output begins with
  // "tiltmaze ".
  EXPECT_EQ(version.out.rfind("tiltmaze ", 0), 0u) << version.out;
}

}  // namespace
