// The collision shapes that Tiled's tile collision editor draws into a tile's
// object group, as the parts of a physics body: shared by the tile layer (every
// cell that shows the tile) and the object layer (tile objects).
#pragma once

#include <utility>

#include "quarrow_platform/value/Value.hpp"

namespace quarrow::tileshapes {

using platform::Value;
using Pt = std::pair<double, double>;

// A new table with the entries of `t` (Values share their tables).
Value copyOf(const Value& t);

// The parts that the shapes of one tile make, relative to the tile's centre in
// the layer's units. `picture` is the tile picture's size in pixels, `scale` the
// layer units per pixel; `base` holds the parameters every part starts from
// (density, friction, bounce, isSensor), which a shape's own `physics:`
// properties override. Rectangles and polygons become polygon parts (concave
// ones cut into triangles), round ellipses circles and others 8-sided polygons,
// polylines chains, each turned by its rotation. Points make no part; a shape
// with `physics:enabled` false is left out. `wholeBox` tells whether the shapes
// are one rectangle over the whole tile.
Value shapeParts(const Value& objects, Pt picture, Pt scale, const Value& base, bool* wholeBox);

// The objects of the collision shapes of local tile `id` in a tileset record.
Value shapeObjects(const Value& tileset, int id);

// A flat list x1, y1, ... turned as a tile's flips turn it: the diagonal flag
// swaps x and y, then the horizontal and the vertical mirror.
Value turnedList(const Value& list, bool flipH, bool flipV, bool flipD);

// Parts (a list as shapeParts gives) turned so: circle centres, shapes, chains.
Value turnedParts(const Value& parts, bool flipH, bool flipV, bool flipD);

}  // namespace quarrow::tileshapes
