// File helpers on std::filesystem, POSIX rename for atomic replacement and mmap for
// mapped reads.
#include "quarrow_platform/files/Files.hpp"

#include <fcntl.h>
#if defined(__linux__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "quarrow_platform/web/Web.hpp"

namespace platform::files {

namespace {
fs::path& resourceDir() {
  static fs::path dir = fs::current_path();
  return dir;
}

std::string& applicationName() {
  static std::string name = "quarrow-game";
  return name;
}

// NAME_DOCUMENTS for the application's name: letters and digits in capitals, the rest "_".
std::string documentsVariable() {
  std::string v;
  for (char c : applicationName())
    v += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                                                     : '_';
  return v + "_DOCUMENTS";
}

fs::path defaultDocuments() {
  const std::string& name = applicationName();
  if (const char* env = std::getenv(documentsVariable().c_str()); env && *env) return env;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / name;
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share" / name;
  return fs::temp_directory_path() / name;
}

// Worked out on first use, and again when the name changes, until a game sets it.
std::optional<fs::path>& documentsDir() {
  static std::optional<fs::path> dir;
  return dir;
}
bool documentsSet = false;
}  // namespace

const fs::path& resourceDirectory() { return resourceDir(); }
void setResourceDirectory(const fs::path& dir) { resourceDir() = dir; }
const fs::path& documentsDirectory() {
  if (!documentsDir()) documentsDir() = defaultDocuments();
  return *documentsDir();
}
void setDocumentsDirectory(const fs::path& dir) {
  documentsSet = !dir.empty();
  if (documentsSet)
    documentsDir() = dir;
  else
    documentsDir().reset();
}
void setApplicationName(std::string_view name) {
  applicationName() = std::string(name);
  if (!documentsSet) documentsDir().reset();
}
const std::string& getApplicationName() { return applicationName(); }

fs::path pathIn(std::string_view relative, const std::optional<fs::path>& base) {
  fs::path rel{std::string(relative)};
  if (rel.is_absolute()) return rel;
  return (base ? *base : resourceDirectory()) / rel;
}

std::optional<fs::path> lookup(std::string_view relative, const std::optional<fs::path>& base) {
  fs::path p = pathIn(relative, base);
  std::error_code ec;
  if (fs::is_regular_file(p, ec)) return p;
  return std::nullopt;
}

namespace {
// Paths resolved in the open scopes of this thread (a handful per load: a list is
// enough), with the kind of file each resolution saw.
struct Resolved {
  fs::path::string_type given;
  fs::path resolved;
  fs::file_type type = fs::file_type::unknown;
};
thread_local int tScopes = 0;
thread_local std::vector<Resolved> tResolved;

// An absolute path with no ".", ".." or empty part and no slash at the end: if no
// part of it is a link, it is its own resolution.
bool plainAbsolute(const std::string& path) {
  if (path.size() < 2 || path[0] != '/' || path.back() == '/') return false;
  for (std::size_t at = 0; at < path.size(); ++at) {
    if (path[at] != '/') continue;
    const std::size_t next = path.find('/', at + 1);
    const std::string_view part(path.data() + at + 1, (next == std::string::npos ? path.size() : next) - at - 1);
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

// Whether `path`, plain and absolute, names something that no link leads to: one
// call that the kernel refuses at the first link on the way, where a walk would
// look at each part in turn. False also where the call is not had.
bool reachedWithoutLinks(const fs::path& path) {
#if defined(__linux__) && defined(SYS_openat2)
  static std::atomic<bool> unavailable{false};
  if (unavailable.load(std::memory_order_relaxed)) return false;
  struct open_how how {};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd >= 0) {
    ::close(static_cast<int>(fd));
    return true;
  }
  if (errno == ENOSYS || errno == EPERM) unavailable.store(true, std::memory_order_relaxed);
  return false;
#else
  (void)path;
  return false;
#endif
}

fs::file_type typeOf(mode_t mode) {
  if (S_ISREG(mode)) return fs::file_type::regular;
  if (S_ISDIR(mode)) return fs::file_type::directory;
  return fs::file_type::unknown;  // asked again, should anyone ask
}
}  // namespace

ResolvingScope::ResolvingScope() { ++tScopes; }
ResolvingScope::~ResolvingScope() {
  if (--tScopes == 0) tResolved.clear();
}

fs::path resolvedPath(const fs::path& path, std::error_code& ec) {
  if (tScopes == 0) return fs::weakly_canonical(path, ec);
  // Where every walk up ends, and no link.
  if (path.native() == "/") {
    ec.clear();
    return path;
  }
  for (const Resolved& known : tResolved)
    if (known.given == path.native()) {
      ec.clear();
      return known.resolved;
    }
  const auto keep = [&path](const fs::path& resolved, fs::file_type type) {
    tResolved.push_back({path.native(), resolved, type});
    if (resolved.native() != path.native()) tResolved.push_back({resolved.native(), resolved, type});
  };
  // A plain name in a directory resolved already is that directory's resolution and the
  // name, unless the name is a link: one lstat, where canonical() walks every component.
  const fs::path name = path.filename();
  if (path.is_absolute() && !name.empty() && name != "." && name != ".." && path.has_relative_path()) {
    const fs::path::string_type parentText = path.parent_path().native();
    const bool parentKnown = std::any_of(tResolved.begin(), tResolved.end(),
                                         [&parentText](const Resolved& known) { return known.given == parentText; });
    // Else a path with no link on the way is itself, found in one call.
    if (!parentKnown && plainAbsolute(path.native()) && reachedWithoutLinks(path)) {
      ec.clear();
      keep(path, fs::file_type::unknown);
      return path;
    }
    std::error_code parentError;
    const fs::path parent = resolvedPath(path.parent_path(), parentError);
    struct stat info {};
    if (!parentError && !parent.empty()) {
      fs::path joined = parent / name;
      if (::lstat(joined.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        ec.clear();
        keep(joined, typeOf(info.st_mode));
        return joined;
      }
    }
  }
  // As weakly_canonical goes: a path that exists is canonical(); only that is kept,
  // since the answer for one that does not depends on what is made later.
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) return fs::weakly_canonical(path, ec);
  fs::path resolved = fs::canonical(path, ec);
  if (!ec)
    keep(resolved, status.type() == fs::file_type::regular || status.type() == fs::file_type::directory
                       ? status.type()
                       : fs::file_type::unknown);
  return resolved;
}

bool isRegularFile(const fs::path& path) {
  for (const Resolved& known : tResolved)
    if (known.given == path.native() && known.type != fs::file_type::unknown)
      return known.type == fs::file_type::regular;
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<fs::path> resolveWithin(const fs::path& root, const fs::path& from, std::string_view name) {
  std::error_code ec;
  const fs::path realRoot = resolvedPath(fs::absolute(root, ec), ec);
  if (ec || realRoot.empty()) return std::nullopt;
  const fs::path named{std::string(name)};
  fs::path joined = named;
  if (!named.is_absolute()) joined = (from.is_absolute() ? from : realRoot / from) / named;
  // Links in the part that exists are followed; the rest is normalised as text.
  const fs::path resolved = resolvedPath(joined, ec);
  if (ec) return std::nullopt;
  const fs::path inside = resolved.lexically_relative(realRoot);
  if (inside.empty() || inside == "." || *inside.begin() == "..") return std::nullopt;
  return resolved;
}

std::optional<std::string> readText(const fs::path& path) {
  // A directory opens as a stream but reads as nothing: it is not a readable file.
  std::error_code ec;
  if (fs::is_directory(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One read of the size the file has (a map can be tens of megabytes), then on to the
  // end in case it has grown or has no size.
  std::string text;
  std::uintmax_t size = fs::file_size(path, ec);
  if (!ec) text.resize(static_cast<std::size_t>(size));
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  char chunk[16384];
  while (in) {
    in.read(chunk, sizeof chunk);
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  return text;
}

namespace {

// Temporaries are "<name>.tmp-<pid>-<n>": unique per call within a process and
// across processes. The writer holds an exclusive lock on its temporary until it
// is renamed or removed, so a temporary nobody holds is one a writer left behind
// when it died.
constexpr const char* kTemporaryMark = ".tmp-";
// A temporary is cleaned only once it is this old, so one just made by a writer
// that has not yet taken its lock is left alone.
constexpr auto kStaleAfter = std::chrono::seconds(10);

std::atomic<std::uint64_t> gTemporaryCount{0};

void removeStaleTemporaries(const fs::path& path) {
  std::error_code ec;
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string prefix = path.filename().string() + kTemporaryMark;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0 || !it->is_regular_file(ec)) continue;
    const auto age = fs::file_time_type::clock::now() - it->last_write_time(ec);
    if (ec || age < kStaleAfter) continue;
    int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(it->path().c_str());
    ::close(fd);
  }
}

bool writeAll(int fd, std::string_view text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool writeTextAtomic(const fs::path& path, std::string_view text) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  // Only a regular file is replaced: renaming over a device or a pipe would put a
  // plain file in its place and write nothing where the caller meant.
  const fs::file_status target = fs::status(path, ec);
  if (fs::exists(target) && !fs::is_regular_file(target)) return false;
  removeStaleTemporaries(path);

  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = path;
    tmp += kTemporaryMark + std::to_string(::getpid()) + "-" + std::to_string(gTemporaryCount.fetch_add(1));
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  ::flock(fd, LOCK_EX);  // held until the close: the temporary is in use
  bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    ::close(fd);
    return false;
  }
  ok = ::close(fd) == 0;
  // The rename is durable only once the directory that holds the name is synced.
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  ok = ::fsync(dirFd) == 0 && ok;
  ::close(dirFd);
  if (ok) web::filesChanged();
  return ok;
}

// ---- mapped files ------------------------------------------------------------

namespace {

// The live mappings, where the handler of bus errors can read them without a lock.
// A read past the end of a file that was cut short after it was mapped raises SIGBUS;
// inside one of these mappings, the handler puts zero pages in place of the rest of
// it and the read goes on. A file gets a mapping only while a slot is free.
struct MappingSlot {
  std::atomic<bool> taken{false};
  std::atomic<std::uintptr_t> begin{0};  // 0 while the slot holds no live mapping
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> cut{false};
};
constexpr int kMappingSlots = 64;
MappingSlot gMappings[kMappingSlots];
std::uintptr_t gPageSize = 4096;
struct sigaction gPreviousBusAction {};
std::once_flag gBusHandlerOnce;
bool gBusHandlerInstalled = false;

void onBusError(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (MappingSlot& slot : gMappings) {
    const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    const std::uintptr_t end = slot.end.load(std::memory_order_acquire);
    if (begin == 0 || at < begin || at >= end) continue;
    const std::uintptr_t page = at & ~(gPageSize - 1);
    void* zeros =
        ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) break;
    slot.cut.store(true, std::memory_order_release);
    return;  // the read is tried again, on the zero pages
  }
  // Not a mapped file's: for whoever handled bus errors before.
  if ((gPreviousBusAction.sa_flags & SA_SIGINFO) != 0 && gPreviousBusAction.sa_sigaction != nullptr) {
    gPreviousBusAction.sa_sigaction(signal, info, context);
  } else if ((gPreviousBusAction.sa_flags & SA_SIGINFO) == 0 && gPreviousBusAction.sa_handler != SIG_DFL &&
             gPreviousBusAction.sa_handler != SIG_IGN) {
    gPreviousBusAction.sa_handler(signal);
  } else {
    // The default action: on return the fault comes again and ends the process.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
  }
}

bool installBusHandler() {
  std::call_once(gBusHandlerOnce, [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) gPageSize = static_cast<std::uintptr_t>(page);
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    gBusHandlerInstalled = ::sigaction(SIGBUS, &action, &gPreviousBusAction) == 0;
  });
  return gBusHandlerInstalled;
}

int takeSlot() {
  for (int i = 0; i < kMappingSlots; ++i) {
    bool expected = false;
    if (gMappings[i].taken.compare_exchange_strong(expected, true)) {
      gMappings[i].cut.store(false);
      return i;
    }
  }
  return -1;
}

void giveSlot(int slot) {
  gMappings[slot].begin.store(0, std::memory_order_release);
  gMappings[slot].end.store(0, std::memory_order_release);
  gMappings[slot].taken.store(false);
}

}  // namespace

namespace {

MappedFile::Stamp stampOf(const struct stat& info) {
  return {static_cast<long long>(info.st_size), static_cast<long long>(info.st_mtim.tv_sec),
          static_cast<long long>(info.st_mtim.tv_nsec), static_cast<long long>(info.st_ctim.tv_sec),
          static_cast<long long>(info.st_ctim.tv_nsec)};
}

std::string byteCount(std::size_t n) { return std::to_string(n) + " bytes"; }

}  // namespace

std::optional<MappedFile> MappedFile::open(const fs::path& path, std::size_t maxBytes, std::string* why,
                                           Accept accept) {
  auto refuse = [why](std::string reason) -> std::optional<MappedFile> {
    if (why != nullptr) *why = std::move(reason);
    return std::nullopt;
  };
  MappedFile file;
  // Not waiting on a pipe that only regular files were wanted from: refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (accept == Accept::regularFiles ? O_NONBLOCK : 0));
  if (fd < 0) {
    std::error_code ec;
    return refuse(fs::is_directory(path, ec) ? "it is a directory" : "it could not be opened");
  }
  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  if ((known && S_ISDIR(info.st_mode)) || (accept == Accept::regularFiles && !(known && S_ISREG(info.st_mode)))) {
    ::close(fd);
    return refuse(known && S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file");
  }
  if (known && S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
    ::close(fd);
    return refuse("it holds " + byteCount(static_cast<std::size_t>(info.st_size)) + ", more than the " +
                  byteCount(maxBytes) + " a file may hold");
  }
  if (known) file.stamp_ = stampOf(info);
  // Files that give no size (those of /proc), small files and anything but a regular
  // file are read.
  const bool sized = known && S_ISREG(info.st_mode) && info.st_size > 0;
  const auto size = sized ? static_cast<std::size_t>(info.st_size) : 0;
  if (sized && size > kReadUpTo && installBusHandler() && (file.slot_ = takeSlot()) >= 0) {
    void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (at != MAP_FAILED) {
      file.map_ = static_cast<char*>(at);
      file.size_ = size;
      file.length_ = (size + gPageSize - 1) & ~(gPageSize - 1);
      file.fd_ = fd;
      MappingSlot& slot = gMappings[file.slot_];
      slot.end.store(reinterpret_cast<std::uintptr_t>(at) + file.length_, std::memory_order_release);
      slot.begin.store(reinterpret_cast<std::uintptr_t>(at), std::memory_order_release);
      return file;
    }
    giveSlot(file.slot_);
    file.slot_ = -1;
  }
  if (sized) {
    // As much as a mapping would show, and the file kept open: changed() then tells a
    // write during the read, and one after it, as it does for a mapping.
    file.copy_.resize(size);
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(fd, file.copy_.data() + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ::close(fd);
        return refuse("it could not be read");
      }
      if (n == 0) break;  // cut short since: changed() says so
      got += static_cast<std::size_t>(n);
    }
    file.copy_.resize(got);
    file.fd_ = fd;
    return file;
  }
  // Read from the same open file, to the same cap: a file that grows past it while
  // it is read, or has no size to check first, stops being read there.
  std::string text;
  if (known && S_ISREG(info.st_mode)) text.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return refuse("it could not be read");
    }
    if (n == 0) break;
    if (text.size() + static_cast<std::size_t>(n) > maxBytes) {
      ::close(fd);
      return refuse("it holds more than the " + byteCount(maxBytes) + " a file may hold");
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
  struct stat after {};
  file.changedWhileRead_ = known && ::fstat(fd, &after) == 0 && !(stampOf(after) == file.stamp_);
  ::close(fd);
  file.copy_ = std::move(text);
  return file;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      length_(std::exchange(other.length_, 0)),
      released_(std::exchange(other.released_, 0)),
      slot_(std::exchange(other.slot_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      changedWhileRead_(other.changedWhileRead_),
      stamp_(other.stamp_),
      copy_(std::move(other.copy_)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    close();
    map_ = std::exchange(other.map_, nullptr);
    size_ = std::exchange(other.size_, 0);
    length_ = std::exchange(other.length_, 0);
    released_ = std::exchange(other.released_, 0);
    slot_ = std::exchange(other.slot_, -1);
    fd_ = std::exchange(other.fd_, -1);
    changedWhileRead_ = other.changedWhileRead_;
    stamp_ = other.stamp_;
    copy_ = std::move(other.copy_);
  }
  return *this;
}

MappedFile::~MappedFile() { close(); }

void MappedFile::close() noexcept {
  if (map_ != nullptr) {
    // Out of the table first, so that no fault is taken for this range once it is gone.
    giveSlot(slot_);
    ::munmap(map_, length_);
  } else if (slot_ >= 0) {
    giveSlot(slot_);
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  map_ = nullptr;
  size_ = length_ = released_ = 0;
  slot_ = -1;
  copy_.clear();
}

std::string_view MappedFile::text() const noexcept {
  return map_ != nullptr ? std::string_view(map_, size_) : std::string_view(copy_);
}

void MappedFile::release(std::size_t offset) noexcept {
  if (map_ == nullptr) return;
  const std::size_t end = std::min(offset, size_) & ~static_cast<std::size_t>(gPageSize - 1);
  if (end <= released_) return;
  // Pages of a private file mapping that were never written come back from the file.
  ::madvise(map_ + released_, end - released_, MADV_DONTNEED);
  released_ = end;
}

bool MappedFile::cutShort() const noexcept {
  return map_ != nullptr && gMappings[slot_].cut.load(std::memory_order_acquire);
}

bool MappedFile::changed() const noexcept {
  if (fd_ < 0) return changedWhileRead_;
  struct stat info {};
  return ::fstat(fd_, &info) != 0 || !(stampOf(info) == stamp_);
}

}  // namespace platform::files
