// Image-collection tilesets: each tile a sheet of its own picture, with its size
// and global id. Leans on the platform's image sheets and picture headers, the
// property language for tile property sets, and tellwick for errors.
#include "Quarrow/quarrow_core/load/image_collections.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "quarrow_platform/display/ImageSheet.hpp"

#if !defined(QUARROW_READ_ONLY)
#include <SDL.h>
#endif

namespace quarrow::tilesets {

using platform::Table;

namespace {

#if !defined(QUARROW_READ_ONLY)  // for the sheets below
// The limit holds for each side, not for the area, and keeps a width or height within range of the
// casts to int further down.
constexpr double kMaxPixels = 16777216;

// Both ends are included. NaN fails the comparisons and infinity the upper bound, so a value that
// passes can be cast to an integer type wide enough for `most`.
bool wholeNumber(const Value& v, double least, double most) {
  return v.isNumber() && v.asNumber() >= least && v.asNumber() <= most && v.asNumber() == std::floor(v.asNumber());
}
#endif

// `record` points at the entry in the tileset's own `tiles` list, so that list must stay unchanged
// while the map of tiles is in use.
struct Tile {
  const Value* record = nullptr;
  std::string image;
};

#if !defined(QUARROW_READ_ONLY)
// The pictures laid into one, row after row of at most kRowPixels: frame i + 1 of
// the sheet is pictures[i]. Null when it would be larger than a picture may be.
constexpr int kRowPixels = 4096;

// Places are worked out first and pixels copied second, so nothing is allocated for a sheet that
// would be refused. The copy takes four bytes a pixel, so each source surface must have the same
// RGBA32 layout as the target. Null also comes back when SDL cannot make the surface.
std::shared_ptr<platform::ImageSheet> joined(const std::vector<const platform::ImageData*>& pictures,
                                             const std::string& name) {
  std::vector<platform::FrameRect> rects;
  int x = 0, y = 0, rowHeight = 0, width = 0;
  for (const platform::ImageData* p : pictures) {
    // With widths 3000, 1000 and 200 the first two end at 4000, and the third would reach 4200,
    // past 4096, so it starts a new row below the tallest of them. A picture wider than kRowPixels
    // still gets a row, and the sheet is then that wide.
    if (x > 0 && x + p->width > kRowPixels) {
      x = 0;
      y += rowHeight;
      rowHeight = 0;
    }
    rects.push_back({x, y, p->width, p->height});
    x += p->width;
    width = std::max(width, x);
    rowHeight = std::max(rowHeight, p->height);
  }
  const int height = y + rowHeight;
  if (!platform::images::sizeProblem({width, height}).empty()) return nullptr;
  SDL_Surface* all = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
  if (all == nullptr) return nullptr;
  // Pictures in a row can differ in height and rows in length; the zero fill leaves the gaps
  // between them transparent.
  SDL_FillRect(all, nullptr, 0);
  SDL_LockSurface(all);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    SDL_Surface* from = pictures[i]->surface;
    SDL_LockSurface(from);
    // Copied row by row because each surface has its own pitch, which may include padding and
    // differs with the width.
    for (int row = 0; row < rects[i].height; ++row)
      std::memcpy(static_cast<std::uint8_t*>(all->pixels) + static_cast<std::ptrdiff_t>(rects[i].y + row) * all->pitch +
                      static_cast<std::ptrdiff_t>(rects[i].x) * 4,
                  static_cast<const std::uint8_t*>(from->pixels) + static_cast<std::ptrdiff_t>(row) * from->pitch,
                  static_cast<std::size_t>(rects[i].width) * 4);
    SDL_UnlockSurface(from);
  }
  SDL_UnlockSurface(all);
  return platform::ImageSheet::fromImage(platform::images::fromSurface(all, name), std::move(rects));
}

// Tiled's animations of a collection's tiles: an animated tile's sheet becomes one
// picture holding its own (frame 1) and its frames' pictures, which its `anim:`
// options play, by the clock our own animations keep.
void addAnimations(Tilesets& result, std::size_t first, const std::map<double, Tile>& byId, const Value& propertySets,
                   const std::string& who) {
  for (const auto& [id, tile] : byId) {
    if (!tile.record->get("animation").isTable()) continue;
    GidEntry& own = result.gidTable[first + static_cast<std::size_t>(id)];
    std::vector<double> shown{id};  // frame i + 1 shows tile shown[i]
    // Gives a tile its frame in the joined sheet, adding it to `shown` on first use. For tile 5
    // with the animation 5, 6, 5, 7 the answers are 1, 2, 1, 3 and `shown` ends as 5, 6, 7. An id
    // without a picture gives 0, which is no frame number.
    auto frameOf = [&](int tileId) {
      auto found = byId.find(tileId);
      if (found == byId.end()) return 0;
      auto at = std::find(shown.begin(), shown.end(), static_cast<double>(tileId));
      // The iterator is taken from insert because growing the vector can invalidate the old one.
      if (at == shown.end()) at = shown.insert(shown.end(), static_cast<double>(tileId));
      return static_cast<int>(at - shown.begin()) + 1;
    };
    // The call must come before the size test, since `shown` grows only through frameOf. If it
    // still holds one tile, the sheet the tile already has is enough.
    if (!addTiledAnimation(*tile.record, propertySets, static_cast<int>(id) + 1, frameOf) || shown.size() == 1)
      continue;
    std::vector<const platform::ImageData*> pictures;
    for (double t : shown) {
      const GidEntry& e = result.gidTable[first + static_cast<std::size_t>(t)];
      // Stopping early leaves `pictures` shorter than `shown`, which the size comparison below
      // turns into the warning.
      if (!e.sheet || !e.sheet->image() || e.sheet->image()->surface == nullptr) break;
      pictures.push_back(e.sheet->image().get());
    }
    std::shared_ptr<platform::ImageSheet> sheet =
        pictures.size() == shown.size() ? joined(pictures, who + " tile " + platform::formatNumber(id) + "'s frames")
                                        : nullptr;
    if (!sheet) {
      // The tile keeps its one-frame sheet here, so the animation is switched off rather than left
      // to ask for frames from 2 up.
      propertySets.get(Value(id + 1)).get("anim").set("enabled", false);
      tellwick::alert(Value("Warning: " + who + " tile " + platform::formatNumber(id) +
                            ": the pictures of its animation do not fit in one picture; it is shown still."));
      continue;
    }
    // Frame 1 of the new sheet is the tile's own picture, so the entry's size and its one-frame
    // sequence still hold.
    own.sheet = std::move(sheet);
  }
}
#endif

}  // namespace

// One tile with a picture is enough; a `tiles` list that only carries properties does not count.
bool isImageCollection(const Value& tileset) {
  const Table* tiles = tileset.get("tiles").asTable();
  if (tiles == nullptr || tiles->length() == 0) return false;
  return std::any_of(tiles->positional().begin(), tiles->positional().end(),
                     [](const Value& tile) { return tile.get("image").isText(); });
}

// Made into sheets when a map is built; a program that only reads maps is built
// without it, and so without SDL.
#if !defined(QUARROW_READ_ONLY)
void addImageCollection(Tilesets& result, const Value& tileset, int position, const std::string& who, double& counter,
                        double maxFrames, const std::function<paths::Named(std::string_view)>& locate) {
  // The tiles by id; an entry without a picture (one that only has properties) is
  // no tile of a collection.
  std::map<double, Tile> byId;
  for (const Value& entry : tileset.get("tiles").asTable()->positional()) {
    if (!entry.isTable() || entry.get("image").isAbsent()) continue;
    const Value id = entry.get("id");
    if (!wholeNumber(id, 0, 4294967295.0)) tellwick::error(who + ": a tile with a picture has no whole-number `id`.");
    if (!entry.get("image").isText() || entry.get("image").asText().empty())
      tellwick::error(who + " tile " + platform::formatNumber(id.asNumber()) + ": `image` must be a path text.");
    // When two entries share an id, the later one replaces the earlier.
    byId[id.asNumber()] = Tile{&entry, std::string(entry.get("image").asText())};
  }
  // Needs at least one tile with a picture, which isImageCollection establishes. Ids may have
  // gaps, and the highest decides: ids 0, 2 and 7 give a count of 8.
  const double count = byId.rbegin()->first + 1;
  // Checked before anything is sized by `count`, as a single tile with a huge id would otherwise
  // reserve room for all the ids below it.
  if (counter + count > maxFrames)
    tellwick::error(who + " would make " + platform::formatNumber(count) + " tiles; the tilesets of a map may hold " +
                    platform::formatNumber(maxFrames) + " in all.");

  Value tileproperties = tileset.get("tileproperties");
  const Table* propertyTables = tileproperties.asTable();
  Value propertySets = Value::table();
  std::vector<Value> frames(static_cast<std::size_t>(count));
  const std::size_t first = result.gidTable.size();
  // Gaps get default entries too, so a tile is always found at `first` plus its id.
  result.gidTable.resize(first + static_cast<std::size_t>(count));
  double widest = 0, tallest = 0;

  for (const auto& [id, tile] : byId) {
    const int f = static_cast<int>(id) + 1;
    const std::string label = who + " tile " + platform::formatNumber(id);
    const paths::Named named = locate(tile.image);
    if (!named.file) tellwick::error(Value(paths::outsideRoot("Tileset image", named)));
    // The size the record gives, else the one the picture's header gives.
    const std::optional<platform::images::PictureSize> probed = platform::images::probeSize(named.file->string());
    // A header that cannot be read is not yet an error: the record may give the size, and loading
    // the sheet then decides.
    if (probed) {
      const std::string problem = platform::images::sizeProblem(*probed);
      if (!problem.empty()) tellwick::error(Value(label + ": its image (\"" + named.shown + "\") is " + problem + "."));
    }
    Value width = tile.record->get("imagewidth"), height = tile.record->get("imageheight");
    if (width.isAbsent() && probed) width = probed->width;
    if (height.isAbsent() && probed) height = probed->height;
    if (!wholeNumber(width, 1, kMaxPixels) || !wholeNumber(height, 1, kMaxPixels)) {
      if (!probed) tellwick::error(Value(paths::notFound("Tileset image", named)));
      tellwick::error(label + ": `imagewidth` and `imageheight` must be whole numbers from 1 to " +
                      platform::formatNumber(kMaxPixels) + ".");
    }
    const int w = static_cast<int>(width.asNumber()), h = static_cast<int>(height.asNumber());
    std::shared_ptr<platform::ImageSheet> sheet =
        platform::ImageSheet::fromFrames(named.file->string(), {platform::FrameRect{0, 0, w, h}});
    if (!sheet) tellwick::error(Value(paths::notFound("Tileset image", named)));

    GidEntry& entry = result.gidTable[first + static_cast<std::size_t>(id)];
    entry.tilesetIndex = position;
    // Counted from 1 within this tileset: with `first` at 100, tile 7 sits at index 107 and gets 8
    // here.
    entry.gid = f;
    entry.sheet = std::move(sheet);
    entry.sequence = platform::makeTable({{"name", "default"}, {"start", 1}, {"count", 1}});
    entry.width = w;
    entry.height = h;
    frames[static_cast<std::size_t>(id)] = platform::makeTable({{"x", 0}, {"y", 0}, {"width", w}, {"height", h}});
    widest = std::max(widest, static_cast<double>(w));
    tallest = std::max(tallest, static_cast<double>(h));
    if (propertyTables != nullptr) {
      // The source is keyed by the id as text, the result by frame number: the properties under
      // "7" go to set 8.
      Value properties = propertyTables->get(Value(platform::formatNumber(id)));
      if (properties.isTable()) propertySets.set(f, functions::getProperties(properties, "tile", false));
    }
  }
  // Run after the loop because an animation may show a tile with a higher id, whose sheet would
  // not exist yet.
  addAnimations(result, first, byId, propertySets, who);
  // Ids no tile has are empty frames.
  for (Value& frame : frames)
    if (frame.isAbsent()) frame = platform::makeTable({{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}});
  // Gaps count as well, in step with the growth of `gidTable`.
  counter += count;

  Value frameList = Value::table();
  frameList.asTable()->assignPositional(std::move(frames));
  const Value tileWidth = tileset.get("tilewidth"), tileHeight = tileset.get("tileheight");
  // There is no single sheet for a collection; the null keeps `sheets` in step with `layouts` and
  // `tileProperties`, which also get one entry here.
  result.sheets.push_back(nullptr);
  result.layouts.push_back(
      platform::makeTable({{"frames", frameList},
                           {"sheetContentWidth", widest},
                           {"sheetContentHeight", tallest},
                           {"width", tileWidth.isNumber() ? tileWidth : Value(widest)},
                           {"height", tileHeight.isNumber() ? tileHeight : Value(tallest)},
                           {"sequence", platform::makeTable({{"name", "default"}, {"start", 1}, {"count", 1}})}}));
  result.tileProperties.push_back(propertySets);
}
#endif

}  // namespace quarrow::tilesets
