// Where the files a map names are read from: every name resolves against the map
// file's own directory and must lead, after its links, inside one root (the
// resource directory, or the base a map was loaded from). Leans on platform files.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/value/Value.hpp"

namespace quarrow::paths {

namespace fs = std::filesystem;

// The root and the map file's directory, both absolute with their links resolved.
struct Place {
  fs::path root;
  fs::path directory;
};

// A file a map names: where it lies (absent when outside the root) and the name
// to show in messages (relative to the root where it can be).
struct Named {
  std::optional<fs::path> file;
  std::string shown;
  fs::path root;  // the root the name was resolved in
};

// The messages for a named file that lies outside the root, or is not there:
// `what` ("Tileset image") with the name shown, and the folder to look at (the
// root and how to set it; the folder searched).
std::string outsideRoot(const std::string& what, const Named& named);
std::string notFound(const std::string& what, const Named& named);

// Where the map file `path` lies: `path` is relative to `base` (the resource
// directory when absent) or absolute; the root is that directory. Absent when
// the file lies outside the root.
std::optional<fs::path> mapFile(std::string_view path, const std::optional<fs::path>& base, fs::path& root);

// Writes the place into the record's `_quarrow` part (`root`, `directory`).
void record(const platform::Value& mapData, const Place& place);

// The place a loaded record reads from, when loadMap recorded one.
std::optional<Place> of(const platform::Value& mapData);

// A name the map gives, resolved against its place.
Named locate(const Place& place, std::string_view name);

// A name as a record without a recorded place gives it: joined to the directory
// names `dirTree` (leading "../" steps taking names off) and looked up in the
// resource directory.
Named locateInResources(const platform::Value& dirTree, std::string_view name);

// One of the two above: the record's place when it has one, else `dirTree`.
Named locate(const platform::Value& mapData, const platform::Value& dirTree, std::string_view name);

// A file a map reads (the map itself, its tileset files and templates): a regular
// file, mapped or read, of at most the setting `maxMapFileBytes`. Nothing when it is
// not one or cannot be read; `why` then says so for a file past the cap (naming the
// setting) and is empty otherwise.
std::optional<platform::files::MappedFile> open(const fs::path& file, std::string& why);

// Called with each file open() has opened, before it is read; for tests that change
// a file while it is read. Empty (the default) for none.
void setOpenedHook(std::function<void(const fs::path&)> hook);

// The reason when a file opened by open() was written to while it was read (its
// text is then a mix of two versions), else empty.
std::string rewritten(const platform::files::MappedFile& text);

// The directory left after the leading "../" steps of `path`, and the rest of the path.
std::pair<std::string, std::string> getDirectory(const platform::Value& directories, std::string_view path);

}  // namespace quarrow::paths
