// Files: the resource and documents directories, looking a path up, whole-file
// reads (copied, or mapped for large files read once), and atomic writes (the old
// content or the new survives a crash, never a mix).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::files {

namespace fs = std::filesystem;

// The resource directory (the game's assets, or the current directory for tools).
const fs::path& resourceDirectory();
void setResourceDirectory(const fs::path& dir);

// The per-user documents directory: $NAME_DOCUMENTS when set (NAME the
// application's name in capitals, other characters as "_"), else
// $XDG_DATA_HOME/name or ~/.local/share/name. Created on first write.
const fs::path& documentsDirectory();
void setDocumentsDirectory(const fs::path& dir);  // an empty path: back to the default
// The application's name for its documents folder (default "quarrow-game"); a
// game sets its own before it reads or writes documents.
void setApplicationName(std::string_view name);
const std::string& getApplicationName();

// The full path of `relative` inside `base` (the resource directory when absent).
fs::path pathIn(std::string_view relative, const std::optional<fs::path>& base = std::nullopt);
// As pathIn, but only when a regular file is there.
std::optional<fs::path> lookup(std::string_view relative, const std::optional<fs::path>& base = std::nullopt);

// Where a file named by outside input (a map naming its tilesets, pictures and
// modules) lies: `name` read from the directory `from` (relative to `root`, or
// absolute; empty for the root itself), with every symbolic link resolved, so
// that readers open this path and no link can lead them elsewhere. Nothing when
// it lies outside `root` (also resolved), or is the root itself. A name may be
// absolute; it must still lead inside the root. The file need not exist.
std::optional<fs::path> resolveWithin(const fs::path& root, const fs::path& from, std::string_view name);

// fs::weakly_canonical, but while a ResolvingScope is open on this thread a path
// that exists is resolved once: a map's load names its root and directories many
// times over, and each resolution reads every link on the way. What a path is
// taken to be is fixed for the scope; a link changed during it is not seen again.
fs::path resolvedPath(const fs::path& path, std::error_code& ec);
// fs::is_regular_file, but for a path resolvedPath() resolved in the open scope, the
// kind of file the resolution saw: the loader asks it of each file it opens, right
// after resolving it, and each question would be another walk of the whole path.
bool isRegularFile(const fs::path& path);
class ResolvingScope {
 public:
  ResolvingScope();
  ~ResolvingScope();
  ResolvingScope(const ResolvingScope&) = delete;
  ResolvingScope& operator=(const ResolvingScope&) = delete;
};

// The whole file, or nothing when it cannot be read.
std::optional<std::string> readText(const fs::path& path);
// Writes through a temporary file in the same directory (a name of its own per
// call, so saves of one file at once all succeed, the last rename winning), syncs
// it, renames it over the target and syncs the directory. Creates missing parent
// directories. Temporaries of the same file that a killed writer left behind (not
// locked, older than ten seconds) are removed first. A target that exists but is
// not a regular file (a device, a pipe) is not replaced. False when anything
// fails; the old file then stays as it was.
bool writeTextAtomic(const fs::path& path, std::string_view text);

// A whole file, read-only, without a copy: mapped into memory where the system
// allows it (a regular file larger than kReadUpTo), else read into memory as readText
// does (small files, pipes, files of /proc, systems without mappings). The text stays
// valid while the object lives. A mapping costs no memory of the process's own: the
// pages are the system's file cache, resident only while they are read, and release()
// drops those the reader is done with, so a reader going through a large file once
// holds only the part it is in. A small file costs less to copy than to map: setting
// up and taking down a mapping and its first page fault cost more than reading a few
// pages. A read copy of a regular file keeps the file open as a mapping does, so
// that changed() looks at the same file for both.
// Should another program cut the file short while it is mapped, the pages past its
// new end read as zero bytes (a mapping would otherwise kill the process there) and
// cutShort() says so: the text then is not the file's.
class MappedFile {
 public:
  // Regular files of at most this many bytes are read, larger ones mapped.
  static constexpr std::size_t kReadUpTo = 64 * 1024;
  // Which files open() takes: any it can read, or only regular files (a pipe, a
  // device or a directory is then refused without being read or waited on).
  enum class Accept { anyFile, regularFiles };

  // Nothing when the file cannot be opened or read (missing, a directory), or holds
  // more than `maxBytes` (mapped or read, the same cap: a read copy stops there); `why`,
  // when given, then says which.
  static std::optional<MappedFile> open(const fs::path& path, std::size_t maxBytes = SIZE_MAX,
                                        std::string* why = nullptr, Accept accept = Accept::anyFile);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view text() const noexcept;
  bool isMapped() const noexcept { return map_ != nullptr; }
  // Drops the whole pages before `offset` from the process's memory. They stay
  // readable (a read brings them back from the file), so this only says that the
  // text before `offset` will not be needed soon. Nothing happens to a read copy.
  void release(std::size_t offset) noexcept;
  bool cutShort() const noexcept;
  // Whether the file was written to since it was opened (its size, modification or
  // change time differ; for a read copy of a file that gives no size, while it was
  // read): a mapping then reads the new text on pages not yet read, so the text is a
  // mix and not the file's, and a reader of a read copy may have read it before the
  // write and something it names after. A write within the file system's clock tick
  // that keeps the size goes unseen.
  bool changed() const noexcept;

  // What changed() compares: size, modification and change times.
  struct Stamp {
    long long size = 0, modifiedSeconds = 0, modifiedNanoseconds = 0, changedSeconds = 0, changedNanoseconds = 0;
    bool operator==(const Stamp&) const = default;
  };

 private:
  MappedFile() = default;
  void close() noexcept;

  char* map_ = nullptr;     // the mapping, or null for a read copy
  std::size_t size_ = 0;    // of the mapped text
  std::size_t length_ = 0;  // of the mapping (whole pages)
  std::size_t released_ = 0;
  int slot_ = -1;  // in the table of live mappings (see Files.cpp)
  int fd_ = -1;    // held open while mapped or read whole, so that changed() looks at that file
  bool changedWhileRead_ = false;
  Stamp stamp_;
  std::string copy_;
};

}  // namespace platform::files
