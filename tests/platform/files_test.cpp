// Files: looking paths up in a base directory, whole-file reads and atomic replacement.
// Each test works in its own fresh temporary directory.
#include "files/Files.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace files = platform::files;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("tiltmaze-files-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void put(const fs::path& relative, const std::string& content) {
    fs::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative, std::ios::binary) << content;
  }

  std::vector<std::string> entries(const fs::path& in) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(in)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

}  // namespace

TEST_F(FilesTest, LookupFindsOnlyRegularFiles) {
  put("maps/level.json", "{}");
  fs::create_directories(dir_ / "maps/sub.json");
  EXPECT_EQ(files::lookup("maps/level.json", dir_), dir_ / "maps/level.json");
  EXPECT_EQ(files::lookup("maps/missing.json", dir_), std::nullopt);
  EXPECT_EQ(files::lookup("maps/sub.json", dir_), std::nullopt);  // a directory is not a file
  EXPECT_EQ(files::lookup("", dir_), std::nullopt);
  // An absolute path is taken as it is, whatever the base.
  std::string absolute = (dir_ / "maps/level.json").string();
  EXPECT_EQ(files::lookup(absolute, dir_ / "elsewhere"), dir_ / "maps/level.json");
}

TEST_F(FilesTest, LookupDefaultsToTheResourceDirectory) {
  put("icon.png", "png");
  // A copy, not a reference: the directory it refers to is replaced below.
  fs::path saved = files::resourceDirectory();  // NOLINT(performance-unnecessary-copy-initialization)
  files::setResourceDirectory(dir_);
  EXPECT_EQ(files::lookup("icon.png"), dir_ / "icon.png");
  EXPECT_EQ(files::pathIn("x/y.txt"), dir_ / "x/y.txt");
  files::setResourceDirectory(saved);
}

TEST_F(FilesTest, ReadText) {
  const std::string binary("a\0b\r\n\xFF", 6);
  put("data.bin", binary);
  put("empty.txt", "");
  EXPECT_EQ(files::readText(dir_ / "data.bin"), binary);
  EXPECT_EQ(files::readText(dir_ / "empty.txt"), std::string());
  EXPECT_EQ(files::readText(dir_ / "missing.txt"), std::nullopt);
  EXPECT_EQ(files::readText(dir_), std::nullopt);  // a directory cannot be read as a file
  // A file that reports no size is read to its end all the same.
  if (fs::exists("/proc/self/status")) {
    std::optional<std::string> status = files::readText("/proc/self/status");
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(status->find("Name:"), std::string::npos);
  }
}

TEST_F(FilesTest, WriteTextAtomicReplacesAndLeavesNoTemporaryFile) {
  fs::path target = dir_ / "save.txt";
  ASSERT_TRUE(files::writeTextAtomic(target, "first, and longer than the second"));
  EXPECT_EQ(files::readText(target), "first, and longer than the second");
  ASSERT_TRUE(files::writeTextAtomic(target, "second"));
  EXPECT_EQ(files::readText(target), "second");
  ASSERT_TRUE(files::writeTextAtomic(target, ""));
  EXPECT_EQ(files::readText(target), std::string());
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"save.txt"});
}

TEST_F(FilesTest, WriteTextAtomicCreatesParentDirectories) {
  fs::path target = dir_ / "a/b/c/progress.json";
  ASSERT_TRUE(files::writeTextAtomic(target, "{\"level\":3}"));
  EXPECT_EQ(files::readText(target), "{\"level\":3}");
  EXPECT_EQ(entries(dir_ / "a/b/c"), std::vector<std::string>{"progress.json"});
}

TEST_F(FilesTest, WriteTextAtomicFailsCleanly) {
  put("blocker", "a file where a directory should be");
  EXPECT_FALSE(files::writeTextAtomic(dir_ / "blocker/save.txt", "x"));
  // The target is a directory: the rename fails and the temporary file is removed.
  fs::create_directories(dir_ / "taken");
  EXPECT_FALSE(files::writeTextAtomic(dir_ / "taken", "x"));
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"blocker", "taken"}));
  EXPECT_EQ(files::readText(dir_ / "blocker"), "a file where a directory should be");
}

// A writer killed at an arbitrary moment leaves the old content or the new one,
// never a mix. The kill lands wherever the child happens to be; the check holds
// for every such moment, so the test cannot pass by luck of timing.
TEST_F(FilesTest, WriteTextAtomicSurvivesAWriterKilledMidWrite) {
  fs::path target = dir_ / "progress.txt";
  const std::string oldText(4 << 20, 'A'), newText(4 << 20, 'B');
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(files::writeTextAtomic(target, oldText));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      (void)!::write(ready[1], "x", 1);
      for (;;) files::writeTextAtomic(target, newText);
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(2000 * round));  // a different point of the write each round
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    auto text = files::readText(target);
    ASSERT_TRUE(text);
    EXPECT_TRUE(*text == oldText || *text == newText) << "round " << round << ": " << text->size() << " bytes";
  }
}
