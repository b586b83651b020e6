// Where the files a map names are read from: resolved against the map's
// directory, with links followed, inside one root, and the directory join for
// records without a place. Leans on platform files.
#include "Quarrow/quarrow_core/load/paths.hpp"

#include <vector>

#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "quarrow_platform/files/Files.hpp"

namespace quarrow::paths {

using platform::Value;

namespace {

// Made absolute before its links are resolved, so a relative root counts from the working
// directory. An error comes back as an empty path, which mapFile takes as failure.
fs::path resolvedRoot(const fs::path& root) {
  std::error_code ec;
  fs::path real = platform::files::resolvedPath(fs::absolute(root, ec), ec);
  return ec ? fs::path() : real;
}

}  // namespace

// `root` is an output: it is overwritten even when nullopt is returned, and is empty if the root
// itself could not be resolved. The empty directory passed on makes a relative `path` count from
// that root.
std::optional<fs::path> mapFile(std::string_view path, const std::optional<fs::path>& base, fs::path& root) {
  root = resolvedRoot(base ? *base : platform::files::resourceDirectory());
  if (root.empty()) return std::nullopt;
  return platform::files::resolveWithin(root, "", path);
}

// An existing `_quarrow` table keeps its other entries. A new one is put into the map before it is
// filled, which works because copies of a table Value share the table.
void record(const Value& mapData, const Place& place) {
  Value part = mapData.get("_quarrow");
  if (!part.isTable()) {
    part = Value::table();
    mapData.set("_quarrow", part);
  }
  part.set("root", place.root.string());
  part.set("directory", place.directory.string());
}

// Reads back what record stored. Both entries must be texts; otherwise the three-argument locate
// falls back to the directory tree.
std::optional<Place> of(const Value& mapData) {
  const Value part = mapData.get("_quarrow");
  const Value root = part.get("root"), directory = part.get("directory");
  if (!root.isText() || !directory.isText()) return std::nullopt;
  return Place{fs::path(std::string(root.asText())), fs::path(std::string(directory.asText()))};
}

// `file` stays empty when the name does not resolve inside the root, while `shown` is filled
// either way for the messages.
Named locate(const Place& place, std::string_view name) {
  Named named;
  named.file = platform::files::resolveWithin(place.root, place.directory, name);
  named.root = place.root;
  const fs::path given{std::string(name)};
  if (given.is_absolute()) {
    named.shown = given.generic_string();
  } else {
    // Text work only, no disk access: root /res, directory /res/maps and name ../img/a.png give
    // img/a.png. The result is empty when no relative path exists, and then the name is shown as
    // given.
    const fs::path relative = (place.directory / given).lexically_normal().lexically_relative(place.root);
    named.shown = relative.empty() ? given.generic_string() : relative.generic_string();
  }
  return named;
}

Named locateInResources(const Value& dirTree, std::string_view name) {
  auto [directory, rest] = getDirectory(dirTree, name);
  std::string path = directory + "/" + rest;
  // With no directories left the join starts with a slash: "" and a.png give /a.png, which would
  // count as absolute.
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) path.erase(0, 1);
  Named named;
  named.file = platform::files::resolveWithin(platform::files::resourceDirectory(), "", path);
  named.root = platform::files::resourceDirectory();
  named.shown = path;
  return named;
}

Named locate(const Value& mapData, const Value& dirTree, std::string_view name) {
  if (std::optional<Place> place = of(mapData)) return locate(*place, name);
  return locateInResources(dirTree, name);
}

std::string outsideRoot(const std::string& what, const Named& named) {
  return what + " (\"" + named.shown + "\") is outside the resource directory (" + named.root.string() +
         "), where maps and their files are read from; a game sets it with "
         "platform::files::setResourceDirectory(), the programs with --resources DIR.";
}

// Without a resolved file there is no folder to name, so the root stands in.
std::string notFound(const std::string& what, const Named& named) {
  const std::string folder = named.file ? named.file->parent_path().string() : named.root.string();
  return what + " (\"" + named.shown + "\") not found (looked in " + folder + ").";
}

namespace {
// A static inside the function is built on first use, so the hook can be set during another file's
// static initialization.
std::function<void(const fs::path&)>& openedHook() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}
}  // namespace

void setOpenedHook(std::function<void(const fs::path&)> hook) { openedHook() = std::move(hook); }

// Nullopt with an empty `why` leaves the wording to the caller.
std::optional<platform::files::MappedFile> open(const fs::path& file, std::string& why) {
  why.clear();
  // Nothing but a regular file is opened (opening a device can do something); a
  // file swapped for one since it was looked at is refused once open.
  if (!platform::files::isRegularFile(file)) return std::nullopt;
  const double setting = settings::get("maxMapFileBytes").asNumber(0);
  // The bound lies just under 2^64 (about 1.845e19), as casting a larger double to a 64-bit size
  // is undefined. Negative, NaN and larger settings become 0.
  const std::size_t cap = setting >= 0 && setting < 1.8e19 ? static_cast<std::size_t>(setting) : 0;
  std::optional<platform::files::MappedFile> text =
      platform::files::MappedFile::open(file, cap, &why, platform::files::MappedFile::Accept::regularFiles);
  // Only a file past the cap says why: the callers' own line covers the rest.
  if (!text) why = why.find("more than") != std::string::npos ? why + " (setting `maxMapFileBytes`)" : "";
  if (text && openedHook()) openedHook()(file);
  return text;
}

// Empty when the text held still. It tells only of changes up to this call, so ask after reading.
std::string rewritten(const platform::files::MappedFile& text) {
  if (text.cutShort()) return "the file was cut short while it was read";
  if (text.changed()) return "the file was written to while it was read";
  return "";
}

// Only leading "../" parts climb, and extra ones are dropped once the list is empty: {maps, world}
// with ../a.png gives maps and a.png, with ../../../a.png an empty directory and a.png.
std::pair<std::string, std::string> getDirectory(const Value& directories, std::string_view path) {
  std::vector<std::string> dirs;
  for (std::size_t i = 1; i <= directories.length(); ++i)
    dirs.push_back(directories.get(static_cast<double>(i)).toString());
  while (path.starts_with("../")) {
    path.remove_prefix(3);
    if (!dirs.empty()) dirs.pop_back();
  }
  std::string joined;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    if (i) joined += '/';
    joined += dirs[i];
  }
  return {joined, std::string(path)};
}

}  // namespace quarrow::paths
