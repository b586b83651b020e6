// Small files that come from outside the program (a progress file, a script, a
// particle description, a property table): read whole, but only when the name
// leads to a regular file of a bounded size. Anything else (a pipe, a device, a
// directory, a socket, a file past the cap) is refused without blocking and
// without reading it, so a FIFO or a link to /dev/zero put in place of such a
// file costs nothing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace platform::files {

// The whole content of the regular file at `path` (links followed) when it holds
// at most `maxBytes` bytes; nothing otherwise, with `why` (when given) saying what
// was found: "does not exist", "is not a regular file (a pipe)", "holds more than
// 4096 bytes", "cannot be read: Permission denied". The file is opened without
// blocking and checked on the open descriptor, so it cannot be swapped between
// the check and the read; one that grows past the cap while it is read is refused.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t maxBytes,
                                         std::string* why = nullptr);

// At most `maxBytes` bytes from an open descriptor (standard input given as "-"):
// a pipe is fine here, its writer chose to send it. Nothing, with `why`, when more
// is sent or a read fails.
std::optional<std::string> readSmallStream(int fd, std::size_t maxBytes, std::string* why = nullptr);

}  // namespace platform::files
