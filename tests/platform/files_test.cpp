// Files: looking paths up in a base directory, whole-file reads and atomic replacement.
// Each test works in its own fresh temporary directory.
#include "quarrow_platform/files/Files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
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

  // A text of `bytes` bytes, "x" by default: past MappedFile::kReadUpTo it is mapped.
  static std::string text(std::size_t bytes, char c = 'x') { return std::string(bytes, c); }
  static constexpr std::size_t kMapped = files::MappedFile::kReadUpTo + 1;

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

// Inside a scope each path resolves as weakly_canonical resolves it, asked cold or after
// its directories were resolved (the shortcut through a known directory must still
// follow a link at the end, a link to a directory, `..` and names that do not exist).
TEST_F(FilesTest, ResolvedPathsInAScopeAreWeaklyCanonical) {
  put("real/a.txt", "a");
  put("real/sub/b.txt", "b");
  put("plain.txt", "p");
  fs::create_directory_symlink(dir_ / "real", dir_ / "dirlink");
  fs::create_symlink(dir_ / "real/a.txt", dir_ / "real/alink.txt");
  fs::create_symlink("missing-target", dir_ / "dangling");
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  const fs::path cases[] = {
      dir_ / "pipe",
      dir_,
      dir_ / "real",
      dir_ / "real/a.txt",
      dir_ / "real/alink.txt",
      dir_ / "dirlink",
      dir_ / "dirlink/a.txt",
      dir_ / "dirlink/alink.txt",
      dir_ / "dirlink/sub/b.txt",
      dir_ / "dirlink/../plain.txt",
      dir_ / "real/sub/../a.txt",
      dir_ / "dangling",
      dir_ / "nothing/here.txt",
      dir_ / "plain.txt/inside",
      dir_ / "real/",
      dir_ / "real/./a.txt",
  };
  for (int pass = 0; pass < 2; ++pass) {  // cold, then with every directory known
    const files::ResolvingScope scope;
    for (const fs::path& path : cases) {
      SCOPED_TRACE(path.string() + (pass == 0 ? " (cold)" : " (known)"));
      std::error_code expectedError, error;
      const fs::path expected = fs::weakly_canonical(path, expectedError);
      const fs::path resolved = files::resolvedPath(path, error);
      EXPECT_EQ(resolved, expected);
      EXPECT_EQ(static_cast<bool>(error), static_cast<bool>(expectedError));
      // Asked again in the same scope: the same answer.
      EXPECT_EQ(files::resolvedPath(path, error), expected);
      // What the resolution saw of the file is what a look at it finds.
      EXPECT_EQ(files::isRegularFile(path), fs::is_regular_file(path, error));
      EXPECT_EQ(files::isRegularFile(resolved), fs::is_regular_file(resolved, error));
    }
  }
  // Outside a scope nothing is kept: a link turned elsewhere is followed at once.
  std::error_code ec;
  EXPECT_EQ(files::resolvedPath(dir_ / "dirlink/sub", ec), fs::weakly_canonical(dir_ / "real/sub"));
  fs::remove(dir_ / "dirlink");
  fs::create_directory_symlink(dir_ / "real/sub", dir_ / "dirlink");
  EXPECT_EQ(files::resolvedPath(dir_ / "dirlink/b.txt", ec), fs::weakly_canonical(dir_ / "real/sub/b.txt"));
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

// Temporaries a killed writer left behind are removed by the next save of the same
// file; one in use (locked), one just made, and those of other files stay.
TEST_F(FilesTest, WriteTextAtomicRemovesStaleTemporariesOfTheSameFile) {
  const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  struct Case {
    const char* name;
    bool old;
    bool locked;
    bool removed;
  };
  const Case cases[] = {
      {"save.txt.tmp-99999", true, false, true},  // the form of earlier versions
      {"save.txt.tmp-99999-3", true, false, true},
      {"save.txt.tmp-99998-0", true, true, false},    // a writer still at work
      {"save.txt.tmp-99997-0", false, false, false},  // just made, its lock not yet taken
      {"other.txt.tmp-99999-0", true, false, false},  // another file's
      {"save.txt.tmp", true, false, false},           // not a temporary's name
  };
  std::vector<int> held;
  for (const Case& c : cases) {
    put(c.name, std::string(1000, 'x'));
    if (c.old) fs::last_write_time(dir_ / c.name, hourAgo);
    if (c.locked) {
      int fd = ::open((dir_ / c.name).c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::flock(fd, LOCK_EX), 0);
      held.push_back(fd);
    }
  }
  ASSERT_TRUE(files::writeTextAtomic(dir_ / "save.txt", "saved"));
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir_ / c.name), !c.removed) << c.name;
  EXPECT_EQ(files::readText(dir_ / "save.txt"), "saved");
  for (int fd : held) ::close(fd);
}

// Saves of one file at once, from threads of one process: each has a temporary of
// its own, so every save succeeds and the file holds one of them whole.
TEST_F(FilesTest, WriteTextAtomicSavesOfOneFileAtOnceAllSucceed) {
  const fs::path target = dir_ / "shared.txt";
  constexpr int kThreads = 8, kSaves = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const std::string text(64 << 10, static_cast<char>('a' + t));
      for (int i = 0; i < kSaves; ++i)
        if (!files::writeTextAtomic(target, text)) ++failures;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  auto text = files::readText(target);
  ASSERT_TRUE(text);
  ASSERT_EQ(text->size(), std::size_t{64} << 10);
  EXPECT_EQ(text->find_first_not_of(text->front()), std::string::npos) << "one save, whole";
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"shared.txt"});
}

// A write cut short (here by a file size limit, as on a full disk) is a failure:
// the old file stays and no temporary is left.
TEST_F(FilesTest, WriteTextAtomicThatCannotWriteEverythingKeepsTheOldFile) {
  const fs::path target = dir_ / "progress.txt";
  ASSERT_TRUE(files::writeTextAtomic(target, "old"));
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &saved), 0);
  rlimit limit{}, previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  limit = previous;
  limit.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const bool written = files::writeTextAtomic(target, std::string(1 << 20, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::sigaction(SIGXFSZ, &saved, nullptr);
  EXPECT_FALSE(written);
  EXPECT_EQ(files::readText(target), "old");
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"progress.txt"});
}

// Only regular files are replaced: a pipe (or a device) named as the target stays.
TEST_F(FilesTest, WriteTextAtomicReplacesOnlyRegularFiles) {
  const fs::path pipe = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(files::writeTextAtomic(pipe, "x"));
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"pipe"});
  // A link to a regular file is a regular file to write.
  put("real.txt", "old");
  fs::create_symlink(dir_ / "real.txt", dir_ / "link.txt");
  EXPECT_TRUE(files::writeTextAtomic(dir_ / "link.txt", "new"));
  EXPECT_EQ(files::readText(dir_ / "link.txt"), "new");
}

namespace {

// Resident kilobytes of the mapping that holds `address`, from /proc/self/smaps; -1
// when it cannot be read.
long residentKilobytes(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long begin = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> begin >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
      inside = at >= begin && at < end;
      continue;
    }
    long kilobytes = 0;
    if (inside && std::sscanf(line.c_str(), "Rss: %ld kB", &kilobytes) == 1) return kilobytes;
  }
  return -1;
}

}  // namespace

TEST_F(FilesTest, MappedFileReadsWhatTheFileHolds) {
  const std::string binary("a\0b\r\n\xFF", 6);
  const std::string large(300000, 'x');
  const std::string largest = text(files::MappedFile::kReadUpTo, 'r') + std::string("\0", 1);
  put("data.bin", binary);
  put("read.txt", text(files::MappedFile::kReadUpTo, 'r'));
  put("mapped.txt", largest);
  put("large.txt", large);
  put("empty.txt", "");
  struct Case {
    fs::path path;
    std::optional<std::string> text;  // nothing: it does not open
    bool mapped;
  } cases[] = {
      {dir_ / "data.bin", binary, false},  // small files are read
      {dir_ / "read.txt", text(files::MappedFile::kReadUpTo, 'r'), false},
      {dir_ / "mapped.txt", largest, true},
      {dir_ / "large.txt", large, true},
      {dir_ / "empty.txt", std::string(), false},  // nothing to map: an empty copy
      {dir_ / "missing.txt", std::nullopt, false},
      {dir_, std::nullopt, false},  // a directory is not a readable file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    std::optional<files::MappedFile> file = files::MappedFile::open(c.path);
    ASSERT_EQ(file.has_value(), c.text.has_value());
    if (!file) continue;
    EXPECT_EQ(file->text(), *c.text);
    EXPECT_EQ(file->isMapped(), c.mapped);
    EXPECT_FALSE(file->cutShort());
  }
  // A file that gives no size is read to its end.
  if (fs::exists("/proc/self/status")) {
    std::optional<files::MappedFile> status = files::MappedFile::open("/proc/self/status");
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->isMapped());
    EXPECT_NE(status->text().find("Name:"), std::string_view::npos);
  }
}

// Asked for regular files only, open() refuses anything else before reading it:
// a pipe with no writer would otherwise hold the reader for good.
TEST_F(FilesTest, MappedFileTakesOnlyRegularFilesWhenAsked) {
  put("small.txt", "small");
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    const char* why;  // empty: it opens
  } cases[] = {
      {dir_ / "small.txt", ""},
      {dir_ / "pipe", "it is not a regular file"},
      {dir_, "it is a directory"},
      {"/dev/null", "it is not a regular file"},
      {dir_ / "missing", "it could not be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    std::string why;
    std::optional<files::MappedFile> file =
        files::MappedFile::open(c.path, SIZE_MAX, &why, files::MappedFile::Accept::regularFiles);
    EXPECT_EQ(file.has_value(), *c.why == '\0');
    EXPECT_EQ(why, c.why);
    if (file) {
      EXPECT_EQ(file->text(), "small");
    }
  }
}

TEST_F(FilesTest, MappedFileMovesItsMapping) {
  put("a.txt", text(kMapped, 'a'));
  put("b.txt", text(kMapped, 'b'));
  std::optional<files::MappedFile> a = files::MappedFile::open(dir_ / "a.txt");
  std::optional<files::MappedFile> b = files::MappedFile::open(dir_ / "b.txt");
  ASSERT_TRUE(a && b);
  files::MappedFile moved(std::move(*a));
  EXPECT_EQ(moved.text(), text(kMapped, 'a'));
  EXPECT_TRUE(a->text().empty());
  moved = std::move(*b);  // the first mapping goes, the second is taken over
  EXPECT_EQ(moved.text(), text(kMapped, 'b'));
  EXPECT_TRUE(moved.isMapped());
}

TEST_F(FilesTest, MappedFilesPastTheTableOfMappingsAreRead) {
  std::vector<files::MappedFile> open;
  const auto content = [](int i) { return "file " + std::to_string(i) + text(kMapped); };
  for (int i = 0; i < 80; ++i) {
    put("f" + std::to_string(i), content(i));
    std::optional<files::MappedFile> file = files::MappedFile::open(dir_ / ("f" + std::to_string(i)));
    ASSERT_TRUE(file.has_value());
    open.push_back(std::move(*file));
  }
  int mapped = 0;
  for (int i = 0; i < 80; ++i) {
    EXPECT_EQ(open[static_cast<std::size_t>(i)].text(), content(i));
    mapped += open[static_cast<std::size_t>(i)].isMapped() ? 1 : 0;
  }
  EXPECT_GT(mapped, 0);
  EXPECT_LT(mapped, 80);
  // Closed mappings give their places back.
  open.clear();
  put("again.txt", text(kMapped));
  std::optional<files::MappedFile> again = files::MappedFile::open(dir_ / "again.txt");
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->isMapped());
}

TEST_F(FilesTest, MappedFileReleaseDropsPagesThatStayReadable) {
  std::string text(8u << 20, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  put("big.txt", text);
  std::optional<files::MappedFile> file = files::MappedFile::open(dir_ / "big.txt");
  ASSERT_TRUE(file && file->isMapped());
  std::string_view view = file->text();
  std::size_t sum = 0;
  for (std::size_t i = 0; i < view.size(); i += 4096) sum += static_cast<unsigned char>(view[i]);
  const long before = residentKilobytes(view.data());
  if (before < 0) GTEST_SKIP() << "no /proc/self/smaps to read resident memory from";
  EXPECT_GE(before, 7 * 1024);
  file->release(6u << 20);
  const long after = residentKilobytes(view.data());
  EXPECT_LE(after, before - 5 * 1024);
  EXPECT_GE(after, 1024);  // the pages after the offset stay
  // Released pages read as before, from the file.
  EXPECT_EQ(view, text);
  EXPECT_GT(sum, 0u);
}

TEST_F(FilesTest, MappedFileCutShortReadsZerosInsteadOfFailing) {
  const long page = ::sysconf(_SC_PAGESIZE);
  put("cut.json", text(files::MappedFile::kReadUpTo + static_cast<std::size_t>(4 * page), 'm'));
  std::optional<files::MappedFile> file = files::MappedFile::open(dir_ / "cut.json");
  ASSERT_TRUE(file && file->isMapped());
  const std::string_view view = file->text();
  EXPECT_EQ(view[0], 'm');
  // Another program cuts the file to one page while it is mapped.
  ASSERT_EQ(::truncate((dir_ / "cut.json").c_str(), page), 0);
  EXPECT_EQ(view[static_cast<std::size_t>(page) - 1], 'm');
  EXPECT_EQ(view[static_cast<std::size_t>(2 * page)], '\0');  // a mapping alone would die here
  EXPECT_EQ(view.back(), '\0');
  EXPECT_TRUE(file->cutShort());
  // The next mapping of the same slot starts whole.
  file.reset();
  put("whole.json", text(kMapped));
  std::optional<files::MappedFile> whole = files::MappedFile::open(dir_ / "whole.json");
  ASSERT_TRUE(whole && whole->isMapped());
  EXPECT_FALSE(whole->cutShort());
}

TEST(FilesDefaults, TheDocumentsFolderIsNamedByTheGameNotByThePlatform) {
  namespace files = platform::files;
  const std::string before = files::getApplicationName();
  EXPECT_EQ(before.find("tiltmaze"), std::string::npos);
  // Only while no one has set the folder itself: a process of its own.
  EXPECT_EXIT(
      {
        files::setDocumentsDirectory({});
        setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
        unsetenv("MY_GAME_2_DOCUMENTS");
        const bool neutral = files::documentsDirectory() == std::filesystem::path("/tmp/xdg-test/quarrow-game");
        files::setApplicationName("my game 2");
        const bool named = files::documentsDirectory() == std::filesystem::path("/tmp/xdg-test/my game 2");
        setenv("MY_GAME_2_DOCUMENTS", "/tmp/elsewhere", 1);
        files::setApplicationName("my game 2");
        const bool fromEnvironment = files::documentsDirectory() == std::filesystem::path("/tmp/elsewhere");
        std::exit(neutral && named && fromEnvironment ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A file written to while it is mapped is seen as changed: pages not yet read would
// come from the new text. So is a small file, read whole, written to while its
// reader is still at it. The times are set as a later write sets them (one within
// the file system's clock tick and of the same size goes unseen).
TEST_F(FilesTest, MappedFileSeesAFileWrittenToWhileMapped) {
  struct Case {
    const char* what;
    bool sameSize;
    bool changed;
  };
  for (const std::size_t size : {std::size_t{16384}, kMapped}) {
    const std::string before = text(size, 'a');
    for (const Case& c :
         {Case{"untouched", true, false}, Case{"rewritten in place, later", true, true}, Case{"grown", false, true}}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(size) + " bytes");
      put("map.json", before);
      std::optional<files::MappedFile> file = files::MappedFile::open(dir_ / "map.json");
      ASSERT_TRUE(file.has_value());
      EXPECT_EQ(file->isMapped(), size > files::MappedFile::kReadUpTo);
      EXPECT_EQ(file->text()[0], 'a');
      if (c.changed) {
        const int fd = ::open((dir_ / "map.json").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string other(c.sameSize ? before.size() : before.size() + 1, 'b');
        ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
        struct stat info {};
        ASSERT_EQ(::fstat(fd, &info), 0);
        const struct timespec later[2] = {info.st_atim, {info.st_mtim.tv_sec + 1, info.st_mtim.tv_nsec}};
        ASSERT_EQ(::futimens(fd, later), 0);
        ::close(fd);
      }
      EXPECT_EQ(file->changed(), c.changed);
      EXPECT_FALSE(file->cutShort());
    }
  }
}

// The size cap holds for a mapping and for a read copy alike: a sparse file of 10 GB
// is refused, also when no mapping is free and the file would be read; a file that
// gives no size (of /proc) stops being read at the cap.
TEST_F(FilesTest, FilesPastTheSizeCapAreRefusedMappedOrRead) {
  const fs::path sparse = dir_ / "sparse.json";
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, std::int64_t{10} << 30), 0);
    ::close(fd);
  }
  const std::size_t cap = std::size_t{1} << 30;
  std::string why;
  EXPECT_FALSE(files::MappedFile::open(sparse, cap, &why).has_value());
  EXPECT_EQ(why, "it holds 10737418240 bytes, more than the 1073741824 bytes a file may hold");

  // Every mapping taken: the next file is read, under the same cap.
  std::vector<files::MappedFile> held;
  for (int i = 0; i < 80; ++i) {
    put("f" + std::to_string(i), text(kMapped));
    std::optional<files::MappedFile> file = files::MappedFile::open(dir_ / ("f" + std::to_string(i)));
    ASSERT_TRUE(file.has_value());
    held.push_back(std::move(*file));
  }
  put("small.json", "{}");
  std::optional<files::MappedFile> small = files::MappedFile::open(dir_ / "small.json", cap);
  ASSERT_TRUE(small.has_value());
  ASSERT_FALSE(small->isMapped());
  EXPECT_EQ(small->text(), "{}");
  why.clear();
  EXPECT_FALSE(files::MappedFile::open(sparse, cap, &why).has_value());
  EXPECT_EQ(why, "it holds 10737418240 bytes, more than the 1073741824 bytes a file may hold");
  held.clear();

  why.clear();
  EXPECT_FALSE(files::MappedFile::open("/proc/self/maps", 64, &why).has_value());
  EXPECT_EQ(why, "it holds more than the 64 bytes a file may hold");
  EXPECT_TRUE(files::MappedFile::open("/proc/self/maps", cap).has_value());
}
