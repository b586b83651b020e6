// The map file reader: picks the format by extension, reads JSON, TMX or a Lua
// map from inside the root, normalises newer Tiled forms, reads the files the
// map names (tileset files, templates) and checks the fields later steps rely on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quarrow_platform/value/Value.hpp"

namespace quarrow::data {

// Reads and decodes the map file at `path` (relative to `base`, or to the
// resource directory when absent, or absolute). That directory is the root: the
// map and every file it names must lie inside it once links are followed, and
// the files it names are read relative to the map file's own directory. The
// record's `_quarrow` part gets `root` and `directory` (the map's), both
// absolute, for the build to read pictures from. Reports load errors through tellwick.
platform::Value get(std::string_view path, const std::optional<std::filesystem::path>& base = std::nullopt);

// Why the Lua map at `path` does not run (a syntax error and its line, a limit,
// a refused require); empty when it runs or is not a Lua map inside the root.
std::string luaProblem(std::string_view path, const std::optional<std::filesystem::path>& base = std::nullopt);

// Whether a tile layer's cell grid lies on the map: the map's size, or (an infinite
// map's layer, which holds only the box of its own chunks) within it, its first
// cell `_startx` columns and `_starty` rows from the map's first.
bool fitsTheMap(const platform::Value& layer, double mapWidth, double mapHeight);

// The checks every tile layer gets before anything reads its cells: a whole-number size
// that fits the map (`fitsTheMap`), and a `data` list of that many whole-number cells.
// Each fault is an engine error that starts with `invalid` and names the layer as `who`.
void checkTileLayer(const platform::Value& layer, const std::string& who, const std::string& invalid, double mapWidth,
                    double mapHeight);

}  // namespace quarrow::data
