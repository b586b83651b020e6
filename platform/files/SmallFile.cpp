// Bounded reads of outside files on POSIX descriptors: open with O_NONBLOCK (a
// FIFO without a writer would otherwise hold the open for ever), fstat the
// descriptor, read no more than the cap plus one byte.
#include "quarrow_platform/files/SmallFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform::files {

namespace {

void say(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<std::string> readSmallStream(int fd, std::size_t maxBytes, std::string* why) {
  std::string text;
  char chunk[16384];
  for (;;) {
    // One byte past the cap is enough to know the input is too long.
    const std::size_t room = maxBytes + 1 - text.size();
    const ssize_t n = ::read(fd, chunk, room < sizeof chunk ? room : sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      say(why, std::string("cannot be read: ") + std::strerror(errno));
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    if (text.size() > maxBytes) {
      say(why, "holds more than " + std::to_string(maxBytes) + " bytes");
      return std::nullopt;
    }
  }
  return text;
}

std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t maxBytes, std::string* why) {
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) {
    say(why,
        errno == ENOENT ? std::string("does not exist") : std::string("cannot be opened: ") + std::strerror(errno));
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) {
    say(why, std::string("cannot be read: ") + std::strerror(errno));
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    say(why, std::string("is not a regular file (") + kindOf(info.st_mode) + ")");
    return std::nullopt;
  }
  if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
    say(why, "holds more than " + std::to_string(maxBytes) + " bytes");
    return std::nullopt;
  }
  return readSmallStream(file.fd, maxBytes, why);
}

}  // namespace platform::files
