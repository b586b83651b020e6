// Where a map's cells lie in its pixels, for each of Tiled's orientations:
// orthogonal (a square grid), isometric (diamonds), and staggered and hexagonal
// (every other row or column shifted by half a cell; hexagons have straight sides
// of `hexsidelength` pixels, staggered maps none). Cells count from 1; pixels are
// the map group's own, at the zoom the statistics were made with.
#pragma once

#include <utility>

#include "quarrow_platform/value/Value.hpp"

namespace quarrow::projection {

enum class Kind { Orthogonal, Isometric, Staggered };

struct Projection {
  Kind kind = Kind::Orthogonal;
  double tileWidth = 1, tileHeight = 1;  // on screen (zoomed)
  double mapWidth = 0, mapHeight = 0;    // in cells
  // Staggered and hexagonal maps.
  bool staggerX = false, staggerEven = false;
  double sideX = 0, sideY = 0;      // the straight side along each axis (0 or the side length)
  double offsetX = 0, offsetY = 0;  // from a cell's edge to where its side begins
  double columnWidth = 0, rowHeight = 0;
  // Isometric maps: the x of the top corner of cell (1, 1).
  double originX = 0;
  // Orthogonal maps: Tiled's render order ("right-down" unless the map says
  // otherwise) runs its rows upward and each row leftward when these are set.
  bool rowsUp = false, columnsLeft = false;

  // From a map's statistics (orientation, tile size, size in cells, and the
  // stagger and side length that loading copies into them).
  static Projection of(const platform::Value& stats);

  bool orthogonal() const { return kind == Kind::Orthogonal; }
  // The top-left corner of the box (one tile in size) that holds cell (x, y).
  std::pair<double, double> cellBox(double x, double y) const;
  // The centre of cell (x, y).
  std::pair<double, double> centre(double x, double y) const {
    auto [bx, by] = cellBox(x, y);
    return {bx + tileWidth / 2, by + tileHeight / 2};
  }
  // The cell that holds a point (it may lie outside the map).
  std::pair<double, double> cellAt(double px, double py) const;
  // The map's size in pixels, as Tiled measures it.
  std::pair<double, double> size() const;
  // Tiled's drawing order: a cell whose box lies higher is drawn first, then one
  // further left. Orthogonal maps give row, then column, in their render order.
  std::pair<double, double> order(int x, int y) const;
  // The columns l..r and rows t..b of every cell whose box meets the pixel box,
  // one more on each side.
  struct Cells {
    double l, r, t, b;
  };
  Cells covering(double x1, double y1, double x2, double y2) const;

 private:
  bool staggered(double index) const;
};

}  // namespace quarrow::projection
