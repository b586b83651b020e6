// Reading small outside files: only a regular file within the cap is read; a
// pipe, a device, a directory or a file past the cap is refused at once, saying
// what it is, and nothing of it is read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "quarrow_platform/files/SmallFile.hpp"

namespace fs = std::filesystem;
namespace files = platform::files;

namespace {

// Gives each test a scratch directory of its own, named from the process id and the test name, so
// test processes running side by side do not share files.
class SmallFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("tiltmaze-small-" + std::to_string(::getpid()) + "-" + info->name());
    // Process ids get reused, and a leftover entry of the same name would make the later mkfifo
    // and create_symlink calls fail.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(dir_, ec);
  }
  fs::path put(const std::string& name, const std::string& content) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return dir_ / name;
  }
  fs::path dir_;
};

}  // namespace

TEST_F(SmallFileTest, ReadsOnlyRegularFilesWithinTheCap) {
  struct Case {
    const char* name;
    std::function<fs::path()> make;
    // No value means a refusal; an empty string means an empty file that was read successfully.
    std::optional<std::string> text;
    const char* why;  // part of the reason given when refused
  };
  const std::size_t cap = 16;
  const Case cases[] = {
      {"small file", [&] { return put("a.txt", "26"); }, "26", ""},
      {"empty file", [&] { return put("e.txt", ""); }, "", ""},
      {"exactly the cap", [&] { return put("c.txt", std::string(cap, 'x')); }, std::string(cap, 'x'), ""},
      {"one byte past the cap", [&] { return put("o.txt", std::string(cap + 1, 'x')); }, std::nullopt, "more than 16"},
      {"link to a small file",
       [&] {
         put("target.txt", "7");
         fs::create_symlink(dir_ / "target.txt", dir_ / "link.txt");
         return dir_ / "link.txt";
       },
       "7", ""},
      {"missing", [&] { return dir_ / "missing.txt"; }, std::nullopt, "does not exist"},
      {"directory",
       [&] {
         fs::create_directory(dir_ / "d");
         return dir_ / "d";
       },
       std::nullopt, "a directory"},
      {"FIFO without a writer",
       [&] {
         ::mkfifo((dir_ / "fifo").c_str(), 0600);
         return dir_ / "fifo";
       },
       std::nullopt, "a pipe"},
      {"link to /dev/zero",
       [&] {
         // The device reports a size of 0, so a check of the size alone would let this endless
         // source through.
         fs::create_symlink("/dev/zero", dir_ / "zero");
         return dir_ / "zero";
       },
       std::nullopt, "a character device"},
      {"sparse gigabyte",
       [&] {
         fs::path p = put("huge.txt", "");
         // Growing the file sets its length to 1,073,741,824 bytes without writing that much data.
         fs::resize_file(p, std::uintmax_t{1} << 30);
         return p;
       },
       std::nullopt, "more than 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = c.make();
    std::string why;
    // The reason starts empty for each case, so a successful read must also leave it empty.
    EXPECT_EQ(files::readSmallFile(path, cap, &why), c.text);
    if (c.text) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
  }
}

TEST_F(SmallFileTest, AFifoWithAWriterIsRefusedWithoutReadingIt) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for both ends (no blocking), with something waiting to be read.
  const int held = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  // Two bytes are far below the cap of 4096, so size cannot be what causes the refusal.
  ASSERT_EQ(::write(held, "26", 2), 2);
  std::string why;
  EXPECT_EQ(files::readSmallFile(fifo, 4096, &why), std::nullopt);
  EXPECT_NE(why.find("a pipe"), std::string::npos) << why;
  char left[4] = {};
  // Had the bytes been consumed, this non-blocking read would return -1 rather than hang, since
  // the descriptor itself keeps a writer open.
  EXPECT_EQ(::read(held, left, sizeof left), 2);  // still there: the refusal read nothing
  ::close(held);
}

TEST_F(SmallFileTest, StreamsAreReadUpToTheCap) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // The nine bytes fit in the pipe's buffer, so writing before anyone reads does not block;
  // closing the write end then gives the reader its end of stream.
  ASSERT_EQ(::write(ends[1], "{\"a\":\"1\"}", 9), 9);
  ::close(ends[1]);
  // Content of exactly the cap is accepted: nine bytes with a cap of nine.
  EXPECT_EQ(files::readSmallStream(ends[0], 9), "{\"a\":\"1\"}");
  ::close(ends[0]);

  ASSERT_EQ(::pipe(ends), 0);
  // One byte more than the cap of nine, the smallest stream that must be refused.
  ASSERT_EQ(::write(ends[1], "0123456789", 10), 10);
  ::close(ends[1]);
  std::string why;
  EXPECT_EQ(files::readSmallStream(ends[0], 9, &why), std::nullopt);
  EXPECT_EQ(why, "holds more than 9 bytes");
  ::close(ends[0]);

  // /dev/zero as a stream never ends: the cap ends the read.
  const int zero = ::open("/dev/zero", O_RDONLY);
  ASSERT_GE(zero, 0);
  EXPECT_EQ(files::readSmallStream(zero, 1 << 20, &why), std::nullopt);
  ::close(zero);
}
