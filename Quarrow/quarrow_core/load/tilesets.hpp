// Tilesets of one map build: an image sheet per tileset, the layout of its
// frames, the property sets of its tiles, and the table that resolves every
// global tile id to its tileset and frame. Leans on the platform's image sheets
// and on the property language (functions.hpp).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/value/Value.hpp"

namespace quarrow::tilesets {

using platform::Value;

// One entry of the GID table: the tileset's position in the map's `tilesets`
// list and the frame within it (the tile's local id + 1), both from 1. A tile
// of an image-collection tileset has a picture of its own: `sheet` is then a
// sheet of that one picture (frame 1), `sequence` plays it, and `width` and
// `height` are its size; for tiles cut from a tileset picture they are empty.
struct GidEntry {
  GidEntry() = default;
  GidEntry(int tileset, int frame) : tilesetIndex(tileset), gid(frame) {}
  int tilesetIndex = 0;  // 0: an id the tileset leaves out (a gap in an image collection)
  int gid = 0;
  std::shared_ptr<platform::ImageSheet> sheet;
  Value sequence;
  int width = 0;
  int height = 0;
};

// The four results, each list by tileset position (element 0 is tileset 1).
struct Tilesets {
  std::vector<std::shared_ptr<platform::ImageSheet>> sheets;
  // Each a table: `frames` (list of {x, y, width, height}), `sheetContentWidth`,
  // `sheetContentHeight`, `width`, `height` (the frame size) and `sequence`
  // ({name = "default", start = 1, count = frames}) for sprites over the whole sheet.
  std::vector<Value> layouts;
  // Each a table: frame number -> property set (frames without properties have no entry).
  std::vector<Value> tileProperties;
  // Element g - 1 is global id g; global id 0 has no entry.
  std::vector<GidEntry> gidTable;

  // Entry of global id g, or null when g is outside 1..highestGID or no tile has it.
  const GidEntry* entry(double g) const;
  int highestGID() const { return static_cast<int>(gidTable.size()); }
};

// Tiled's animation of one tile (the `animation` frames of its `tiles` entry) as
// the `anim:enabled` and `anim:options` of its property set, the set at `key` of
// `propertySets` (made when it has none), unless that set has either of its own.
// `frameOf` gives the sheet frame that shows a tile id, 0 for no tile (the frame
// is left out); it is asked only when the animation is taken. False when not.
bool addTiledAnimation(const Value& tile, const Value& propertySets, int key, const std::function<int(int)>& frameOf);

// Works out the tilesets of a map data record; sets `highestGID` in the record.
// A missing tileset image is an engine error ("Tileset image (...) not found.").
// Pictures are read from the place loadMap recorded (the map's directory), or for
// a record without one from the resource directory joined with `dirTree`.
// An image-collection tileset (no `image`, a picture per entry of `tiles`) has no
// sheet of its own (null); its ids run from 0 to its highest tile id.
std::shared_ptr<const Tilesets> get(const Value& mapData, const Value& dirTree);

// Tilesets that the map keeps in files of their own (`source`, JSON .tsj/.json
// or XML .tsx) are read and merged into the record's tileset entries, so that
// the entries look as if they had been embedded. `mapDirectory` is the map
// file's directory, relative to `base` (or to the resource directory when
// `base` is absent), or absolute. An unreadable tileset file is an engine error.
// Pictures keep their paths relative to the map's directory.
void resolveExternal(const Value& mapData, const std::string& mapDirectory,
                     const std::optional<std::filesystem::path>& base);

// Tilesets and image-collection tiles whose picture size the record leaves out
// (Tiled's XML tileset files may) get it from the picture's header. A picture
// whose header cannot be read keeps the size absent, for the build to report.
void completePictureSizes(const Value& mapData, const std::filesystem::path& root,
                          const std::filesystem::path& mapDirectory);

}  // namespace quarrow::tilesets
