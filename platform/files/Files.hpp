// Files: the resource and documents directories, looking a path up, whole-file
// reads, and atomic writes (the old content or the new survives a crash, never a mix).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::files {

namespace fs = std::filesystem;

// The resource directory (the game's assets, or the current directory for tools).
const fs::path& resourceDirectory();
void setResourceDirectory(const fs::path& dir);

// The per-user documents directory: $TILTMAZE_DOCUMENTS when set, else
// $XDG_DATA_HOME/tiltmaze or ~/.local/share/tiltmaze. Created on first write.
const fs::path& documentsDirectory();
void setDocumentsDirectory(const fs::path& dir);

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

}  // namespace platform::files
