// Tilesets of one map build: frame rectangles, image sheets, tile property sets
// and the GID table; and tilesets kept in files of their own, read into the map
// record. Leans on platform image sheets and files, the property language,
// tiled_compat for the newer record forms, and tellwick for errors.
#include "Quarrow/quarrow_core/load/tilesets.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <numeric>
#include <string>
#include <utility>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/load/image_collections.hpp"
#include "Quarrow/quarrow_core/load/paths.hpp"
#include "Quarrow/quarrow_core/load/tiled_compat.hpp"
#include "Quarrow/quarrow_core/load/tileset_files.hpp"
#include "Quarrow/quarrow_core/load/transparency.hpp"
#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "quarrow_platform/files/Files.hpp"

namespace quarrow::tilesets {

namespace fs = std::filesystem;
using platform::Table;

const GidEntry* Tilesets::entry(double g) const {
  if (!(g >= 1) || g > static_cast<double>(gidTable.size())) return nullptr;
  const GidEntry& found = gidTable[static_cast<std::size_t>(g) - 1];
  return found.tilesetIndex == 0 ? nullptr : &found;
}

namespace {

#if !defined(QUARROW_READ_ONLY)  // for the sheets below
// Why a picture could not be made into a sheet: not there, or there but of a
// kind the engine does not read (it reads PNG, JPEG and BMP).
std::string pictureProblem(const std::string& what, const paths::Named& named) {
  const std::string& shown = named.shown;
  const fs::path& file = *named.file;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return paths::notFound(what, named);
  std::string kind = file.extension().string();
  for (char& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!kind.empty() && kind[0] == '.') kind.erase(0, 1);
  if (kind == "PNG" || kind == "JPG" || kind == "JPEG" || kind == "BMP")
    return what + " (\"" + shown + "\") could not be read: its content is not a whole PNG, JPEG or BMP picture.";
  return what + " (\"" + shown + "\") is " + (kind.empty() ? std::string("a picture") : "a " + kind + " picture") +
         ", a kind the engine does not read: save it as PNG (JPEG and BMP are read too).";
}

void addTiledAnimations(const Value& tileset, const Value& propertySets, int frameCount) {
  const Table* tiles = tileset.get("tiles").asTable();
  if (tiles == nullptr) return;
  for (const Value& tile : tiles->positional()) {
    const Value id = tile.get("id");
    if (!id.isNumber() || !(id.asNumber() >= 0) || id.asNumber() >= frameCount) continue;
    addTiledAnimation(tile, propertySets, static_cast<int>(id.asNumber()) + 1,
                      [frameCount](int tileId) { return tileId < frameCount ? tileId + 1 : 0; });
  }
}

// Sizes and offsets in pixels are kept below this, so frame rectangles fit in ints.
constexpr double kMaxPixels = 16777216;
// Frames of all tilesets of one map together; each frame costs a rectangle and a
// GID entry, so a record asking for more is refused rather than built.
constexpr double kMaxFrames = 1048576;

// "Tileset 'walls'" or, for a tileset without a name, "Tileset 2".
std::string tilesetLabel(const Value& tileset, std::size_t position) {
  Value name = tileset.get("name");
  if (name.isText() && !name.asText().empty()) return "Tileset '" + std::string(name.asText()) + "'";
  return "Tileset " + std::to_string(position);
}

// A required whole-number field, from `least` to kMaxPixels.
int wholeField(const Value& tileset, const std::string& who, const char* field, double least) {
  Value v = tileset.get(field);
  if (v.isAbsent()) tellwick::error(who + " has no `" + field + "`.");
  const double d = v.asNumber(-1);
  if (!v.isNumber() || !(d >= least && d <= kMaxPixels) || d != std::floor(d))
    tellwick::error(who + ": `" + field + "` must be a whole number from " + platform::formatNumber(least) + " to " +
                    platform::formatNumber(kMaxPixels) + ".");
  return static_cast<int>(d);
}

// A tileset picture's header is read before the picture is decoded: a picture
// past the platform's limits, or more than kMaxPictureExcess times the size the
// tileset declares along a side, is refused (a picture drawn at twice the declared
// resolution still fits). A file whose header cannot be read is left to the image
// loader to report.
constexpr int kMaxPictureExcess = 2;

void checkPictureSize(const std::string& who, const std::string& path, const std::string& file, int declaredWidth,
                      int declaredHeight) {
  const std::optional<platform::images::PictureSize> size = platform::images::probeSize(file);
  if (!size) return;
  const std::string problem = platform::images::sizeProblem(*size);
  if (!problem.empty()) tellwick::error(Value(who + ": its image (\"" + path + "\") is " + problem + "."));
  if (static_cast<long long>(size->width) > static_cast<long long>(kMaxPictureExcess) * declaredWidth ||
      static_cast<long long>(size->height) > static_cast<long long>(kMaxPictureExcess) * declaredHeight)
    tellwick::error(Value(who + ": its image (\"" + path + "\") is " + std::to_string(size->width) + " x " +
                          std::to_string(size->height) + " pixels, more than " + std::to_string(kMaxPictureExcess) +
                          " times the " + std::to_string(declaredWidth) + " x " + std::to_string(declaredHeight) +
                          " the tileset declares."));
}

#endif

}  // namespace

// Tiled's own tile animations (a `tiles` entry's `animation` frames) play as our
// `anim:` animations do, by the same clock: a tile whose property set says
// nothing of `anim:enabled` or `anim:options` gets both from them. A frame's
// duration is its share of the pass: with equal durations each frame is one step;
// otherwise each frame is shown for as many steps of the durations' greatest
// common divisor as its duration holds (up to 64 steps a pass), else the frames
// share the pass evenly. Frames naming a tile the tileset does not have are left out.
bool addTiledAnimation(const Value& tile, const Value& propertySets, int key, const std::function<int(int)>& frameOf) {
  const Table* animation = tile.get("animation").asTable();
  if (animation == nullptr) return false;
  const Value at(static_cast<double>(key));
  Value set = propertySets.get(at);
  const Value ours = set.get("anim");
  if (!ours.get("enabled").isAbsent() || !ours.get("options").isAbsent()) return false;  // ours win
  std::vector<std::pair<int, long>> frames;
  for (const Value& frame : animation->positional()) {
    const double t = frame.get("tileid").asNumber(-1), d = frame.get("duration").asNumber(0);
    if (!(t >= 0 && t <= 4294967295.0 && t == std::floor(t) && d >= 1 && d <= 1e7)) continue;
    if (const int f = frameOf(static_cast<int>(t)); f >= 1) frames.emplace_back(f, static_cast<long>(d));
  }
  if (frames.empty()) return false;
  if (!set.isTable()) {
    set = functions::getProperties(Value::table(), "tile", false);
    propertySets.set(at, set);
  }
  long step = 0, total = 0;
  for (const auto& [frame, duration] : frames) {
    step = std::gcd(step, duration);
    total += duration;
  }
  Value list = Value::table();
  if (total / step <= 64) {
    for (const auto& [frame, duration] : frames)
      for (long k = 0; k < duration / step; ++k) list.asTable()->append(frame);
  } else {
    for (const auto& [frame, duration] : frames) list.asTable()->append(frame);
  }
  const Value anim = set.get("anim");
  anim.set("enabled", true);
  anim.set("options", platform::makeTable({{"frames", list}, {"time", static_cast<double>(total)}}));
  return true;
}

// Reading a map needs none of what follows: the tileset pictures made into sheets.
// A program that only reads maps is built without it, and so without SDL.
#if !defined(QUARROW_READ_ONLY)
std::shared_ptr<const Tilesets> get(const Value& mapData, const Value& dirTree) {
  auto result = std::make_shared<Tilesets>();
  const Table* list = mapData.get("tilesets").asTable();
  const std::size_t count = list != nullptr ? list->length() : 0;
  result->sheets.reserve(count);
  result->layouts.reserve(count);
  result->tileProperties.reserve(count);
  double counter = 0;  // global ids handed out so far

  for (std::size_t i = 1; i <= count; ++i) {
    const Value tileset = list->positional()[i - 1];
    const std::string who = tilesetLabel(tileset, i);
    if (!tileset.isTable()) tellwick::error(who + " is not a record.");

    Value tileproperties = tileset.get("tileproperties");
    if (tileproperties.isAbsent()) {
      tileproperties = Value::table();
      tileset.set("tileproperties", tileproperties);
    } else if (!tileproperties.isTable()) {
      tellwick::error(who + ": `tileproperties` must be a table.");
    }

    Value image = tileset.get("image");
    if (image.isAbsent() && isImageCollection(tileset)) {
      addImageCollection(*result, tileset, static_cast<int>(i), who, counter, kMaxFrames,
                         [&](std::string_view name) { return paths::locate(mapData, dirTree, name); });
      continue;
    }
    if (image.isAbsent()) tellwick::error(who + " has no `image`.");
    if (!image.isText()) tellwick::error(who + ": `image` must be a path text.");
    const int imageWidth = wholeField(tileset, who, "imagewidth", 0);
    const int imageHeight = wholeField(tileset, who, "imageheight", 0);
    const int tileWidth = wholeField(tileset, who, "tilewidth", 1);
    const int tileHeight = wholeField(tileset, who, "tileheight", 1);
    const int margin = wholeField(tileset, who, "margin", 0);
    const int spacing = wholeField(tileset, who, "spacing", 0);

    // Read from where the path leads after its links, which must be inside the
    // root; messages show the path from the root.
    const paths::Named named = paths::locate(mapData, dirTree, image.asText());
    const std::string path = named.shown;

    // A last column or row that only partly fits in the image still counts.
    const double columns = std::ceil(double(imageWidth - 2 * margin - spacing) / double(tileWidth + spacing));
    const double rows = std::ceil(double(imageHeight - 2 * margin - spacing) / double(tileHeight + spacing));
    if (columns < 1 || rows < 1)
      tellwick::error(who + " holds no tiles: its image is " + std::to_string(imageWidth) + " x " +
                      std::to_string(imageHeight) + " pixels with a margin of " + std::to_string(margin) +
                      " and a spacing of " + std::to_string(spacing) + ".");
    if (counter + columns * rows > kMaxFrames)
      tellwick::error(who + " would make " + platform::formatNumber(columns * rows) +
                      " tiles; the tilesets of a map may hold " + platform::formatNumber(kMaxFrames) + " in all.");
    // The picture is looked at before its frames are worked out: a header that claims
    // a picture past the limits refuses the map before any work is spent on it.
    const std::optional<fs::path>& file = named.file;
    if (!file) tellwick::error(Value(paths::outsideRoot("Tileset image", named)));
    checkPictureSize(who, path, file->string(), imageWidth, imageHeight);
    // Tiled says how many tiles a row of the picture holds (`columns`, whole tiles
    // only); where it does, the frames run row by row as Tiled counts them.
    const Value givenColumns = tileset.get("columns");
    const bool tiledColumns =
        givenColumns.isNumber() && givenColumns.asNumber() >= 1 && givenColumns.asNumber() <= columns;
    const int tilesetWidth = static_cast<int>(tiledColumns ? std::floor(givenColumns.asNumber()) : columns);
    const int tilesetHeight = static_cast<int>(rows);
    const std::size_t frameCount = static_cast<std::size_t>(tilesetWidth) * static_cast<std::size_t>(tilesetHeight);

    const Table* propertyTables = tileproperties.asTable();
    const bool anyProperties = !propertyTables->empty();
    std::vector<platform::FrameRect> rects;
    rects.reserve(frameCount);
    std::vector<Value> frames;
    frames.reserve(frameCount);
    Value propertySets = Value::table();
    result->gidTable.reserve(result->gidTable.size() + frameCount);

    // Tiled counts only whole tiles and says how many in `tilecount`; the global
    // ids of the next tileset follow those.
    const Value tilecount = tileset.get("tilecount");
    const double limit = tilecount.isNumber() && tilecount.asNumber() >= 1 ? tilecount.asNumber() : columns * rows;
    int f = 0;
    for (int r = 1; r <= tilesetHeight && f < limit; ++r) {
      for (int c = 1; c <= tilesetWidth && f < limit; ++c) {
        ++f;
        const platform::FrameRect rect{(c - 1) * (tileWidth + spacing) + margin,
                                       (r - 1) * (tileHeight + spacing) + margin, tileWidth, tileHeight};
        rects.push_back(rect);
        frames.push_back(
            platform::makeTable({{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}}));
        result->gidTable.push_back(GidEntry{static_cast<int>(i), f});
        if (anyProperties) {
          Value properties = propertyTables->get(Value(std::to_string(f - 1)));
          if (properties.isTable()) propertySets.set(f, functions::getProperties(properties, "tile", false));
        }
      }
    }
    counter += f;
    addTiledAnimations(tileset, propertySets, f);

    Value frameList = Value::table();
    frameList.asTable()->assignPositional(std::move(frames));
    Value sequence = platform::makeTable({{"name", "default"}, {"start", 1}, {"count", 0}});
    Value layout = platform::makeTable({{"frames", frameList},
                                        {"sheetContentWidth", imageWidth},
                                        {"sheetContentHeight", imageHeight},
                                        {"width", tileWidth},
                                        {"height", tileHeight},
                                        {"sequence", sequence}});

    std::shared_ptr<platform::ImageSheet> sheet = platform::ImageSheet::fromFrames(file->string(), std::move(rects));
    // Tiled shows the tileset's `transparentcolor` as nothing.
    if (sheet && tileset.get("transparentcolor").isText())
      sheet = transparency::keyed(sheet, tileset.get("transparentcolor").asText(), who);
    if (!sheet) tellwick::error(Value(pictureProblem("Tileset image", named)));
    sequence.set("count", f);

    result->sheets.push_back(std::move(sheet));
    result->layouts.push_back(layout);
    result->tileProperties.push_back(propertySets);
  }

  mapData.set("highestGID", counter);
  return result;
}
#endif

// ---- tilesets in files of their own ------------------------------------------

namespace {

std::string lowerExtension(const std::string& name) {
  std::string extension = fs::path(name).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// The fields of a tileset file that the engine reads or that name the tileset.
constexpr const char* kMergedFields[] = {"name",           "tilewidth",   "tileheight",       "spacing",
                                         "margin",         "tilecount",   "columns",          "image",
                                         "imagewidth",     "imageheight", "properties",       "tiles",
                                         "tileproperties", "tileoffset",  "transparentcolor", "objectalignment"};

}  // namespace

namespace {

// A tileset file as the fields an entry naming it takes: decoded, its pictures made
// relative to the map's directory, its property lists in the record form.
Value readTilesetFile(const fs::path& found, const std::string& file, const fs::path& inRoot, const fs::path& root,
                      const fs::path& realRoot, const std::string& mapDirectory) {
  const bool xml = lowerExtension(inRoot.filename().string()) == ".tsx";
  std::string why;
  std::optional<platform::files::MappedFile> text = paths::open(found, why);
  if (!text) tellwick::error("Tileset file '" + file + "' could not be read" + (why.empty() ? "." : ": " + why + "."));
  Value record = xml ? tileset_files::decodeXml(text->text(), why) : tileset_files::decodeJson(text->text(), why);
  if (const std::string changed = paths::rewritten(*text); !changed.empty()) {
    why = changed;
    record = Value();
  }
  if (!record.isTable()) tellwick::error("Tileset file '" + file + "' could not be decoded (" + why + ").");

  Value tileset = Value::table();
  for (const char* field : kMergedFields) {
    Value value = record.get(field);
    if (!value.isAbsent()) tileset.set(field, value);
  }

  // The file's pictures (its own, and each tile's in an image collection) are
  // relative to the file's own directory; the tileset entry's are relative to
  // the map's directory.
  std::error_code ec;
  const fs::path mapPlace = platform::files::resolvedPath(realRoot / mapDirectory, ec);
  auto rebase = [&](const Value& owner) {
    Value image = owner.get("image");
    if (!image.isText() || image.asText().empty()) return;
    const std::optional<fs::path> picture = platform::files::resolveWithin(root, inRoot.parent_path(), image.asText());
    if (!picture)
      tellwick::error("Tileset file '" + file + "': its image '" + std::string(image.asText()) +
                      "' is outside the directory the map is read from.");
    owner.set("image", picture->lexically_relative(mapPlace).generic_string());
  };
  rebase(tileset);
  if (const Table* tiles = tileset.get("tiles").asTable())
    for (const Value& tile : tiles->positional())
      if (tile.isTable()) rebase(tile);

  // Property lists and `tiles` properties of newer files take the record form
  // that embedded tilesets get from the map reader.
  std::string problem;
  if (!tiled_compat::normalise(platform::makeTable({{"tilesets", Value::list({tileset})}}), &problem))
    tellwick::error("Tileset file '" + file + "' could not be decoded (" + problem + ").");
  return tileset;
}

}  // namespace

void resolveExternal(const Value& mapData, const std::string& mapDirectory,
                     const std::optional<std::filesystem::path>& base) {
  const Table* list = mapData.get("tilesets").asTable();
  if (list == nullptr) return;
  const fs::path root = base ? *base : platform::files::resourceDirectory();
  std::error_code ec;
  const fs::path realRoot = platform::files::resolvedPath(fs::absolute(root, ec), ec);

  std::map<fs::path, Value> read;
  std::size_t position = 0;
  for (const Value& tileset : list->positional()) {
    ++position;
    Value source = tileset.get("source");
    if (source.isAbsent()) continue;
    if (!source.isText() || source.asText().empty())
      tellwick::error("Tileset " + std::to_string(position) + ": `source` must be a path text.");
    const std::string sourceText(source.asText());

    // A map file names outside input: the files it names, with their links
    // followed, may not leave the root.
    const std::optional<fs::path> found = platform::files::resolveWithin(root, mapDirectory, sourceText);
    if (!found) tellwick::error("Tileset file '" + sourceText + "' is outside the directory the map is read from.");
    const fs::path inRoot = found->lexically_relative(realRoot);
    const std::string file = inRoot.generic_string();

    const std::string extension = lowerExtension(inRoot.filename().string());
    const bool xml = extension == ".tsx";
    if (!xml && extension != ".tsj" && extension != ".json")
      tellwick::error("Tileset file '" + file + "' is neither JSON (.tsj, .json) nor XML (.tsx).");

    // A file named by several entries is read, decoded and rebased once, and its
    // record shared: a small map naming one large file many times costs it once.
    auto cached = read.find(*found);
    if (cached == read.end())
      cached = read.emplace(*found, readTilesetFile(*found, file, inRoot, root, realRoot, mapDirectory)).first;
    const Value& shared = cached->second;
    for (const char* field : kMergedFields) {
      Value value = shared.get(field);
      if (!value.isAbsent()) tileset.set(field, value);
    }
  }
}

void completePictureSizes(const Value& mapData, const fs::path& root, const fs::path& mapDirectory) {
  const Table* list = mapData.get("tilesets").asTable();
  if (list == nullptr) return;
  const paths::Place place{root, mapDirectory};
  auto complete = [&](const Value& owner) {
    const Value image = owner.get("image");
    if (!image.isText() || image.asText().empty()) return;
    if (!owner.get("imagewidth").isAbsent() && !owner.get("imageheight").isAbsent()) return;
    const paths::Named named = paths::locate(place, image.asText());
    if (!named.file) return;  // the build says where it leads
    const std::optional<platform::images::PictureSize> size = platform::images::probeSize(named.file->string());
    if (!size) return;
    if (owner.get("imagewidth").isAbsent()) owner.set("imagewidth", size->width);
    if (owner.get("imageheight").isAbsent()) owner.set("imageheight", size->height);
  };
  for (const Value& tileset : list->positional()) {
    if (!tileset.isTable()) continue;
    complete(tileset);
    if (const Table* tiles = tileset.get("tiles").asTable())
      for (const Value& tile : tiles->positional())
        if (tile.isTable()) complete(tile);
  }
}

}  // namespace quarrow::tilesets
