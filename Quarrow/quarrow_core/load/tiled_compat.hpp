// Brings maps saved by newer Tiled versions into the record form the engine
// reads: property lists, tileset `tiles` properties, encoded/compressed layer
// data, infinite maps, Tiled's fourth flag bit, object `class` and Lua `shape`
// "ellipse" and "point". Old-form records pass through unchanged.
#pragma once

#include <cstddef>
#include <string>

#include "quarrow_platform/value/Value.hpp"

namespace quarrow::tiled_compat {

// Rewrites the record in place. On undecodable layer data, or cells past the
// map's budget (setting `maxMapCells`, counted over all tile layers, those in
// groups too, in every form, before anything is decoded), gives false and a
// message naming the layer in `problem`.
//
// An infinite map (tile layers in `chunks`) becomes a map of fixed size: each
// tile layer is laid out over the box of its own chunks, its first cell
// `_startx` columns and `_starty` rows from the map's first; the map's `width`
// and `height` become those of the box around all layers (those inside groups
// too), and objects and image layer offsets move by that box's top-left corner,
// which is recorded in tiles as `_quarrow.infiniteOrigin` ({x, y}: the map's cell
// (1, 1) is Tiled's cell (x, y)).
//
// A Lua export's external tileset (`filename`) is named by `source`, as in JSON.
bool normalise(const platform::Value& record, std::string* problem = nullptr);

// Takes Tiled's fourth flag bit (0x10000000, the 120-degree turn of hexagonal
// maps, which the engine does not draw) off every cell of the record's tile
// layers and every tile object's `gid`, those inside groups too, like the flips
// the engine reads. Gives how many carried it.
std::size_t takeTurnFlags(const platform::Value& record);

}  // namespace quarrow::tiled_compat
