// The cell layouts of Tiled's orientations, as Tiled lays them out: the same
// pixel for every cell corner, the same map size, the same drawing order.
#include "Quarrow/quarrow_core/misc/projection.hpp"

#include <algorithm>
#include <cmath>

namespace quarrow::projection {

using platform::Value;

Projection Projection::of(const Value& stats) {
  Projection p;
  p.tileWidth = stats.get("tileWidth").asNumber(1);
  p.tileHeight = stats.get("tileHeight").asNumber(1);
  p.mapWidth = stats.get("mapWidth").asNumber(0);
  p.mapHeight = stats.get("mapHeight").asNumber(0);
  const Value orientation = stats.get("orientation");
  const Value renderOrder = stats.get("renderOrder");
  p.rowsUp = renderOrder == Value("right-up") || renderOrder == Value("left-up");
  p.columnsLeft = renderOrder == Value("left-down") || renderOrder == Value("left-up");
  if (orientation == Value("isometric")) {
    p.kind = Kind::Isometric;
    p.originX = p.mapHeight * p.tileWidth / 2;
  } else if (orientation == Value("staggered") || orientation == Value("hexagonal")) {
    p.kind = Kind::Staggered;
    p.staggerX = stats.get("staggerAxis") == Value("x");
    p.staggerEven = stats.get("staggerIndex") == Value("even");
    // Staggered maps are hexagonal ones without straight sides. The side is in
    // map pixels, zoomed along its axis like the tile.
    double side = 0;
    if (orientation == Value("hexagonal")) {
      const double raw = stats.get("hexSideLength").asNumber(0);
      const double rawSize =
          p.staggerX ? stats.get("rawTileWidth").asNumber(0) : stats.get("rawTileHeight").asNumber(0);
      const double size = p.staggerX ? p.tileWidth : p.tileHeight;
      side = rawSize > 0 ? raw * size / rawSize : raw;
    }
    p.sideX = p.staggerX ? side : 0;
    p.sideY = p.staggerX ? 0 : side;
    p.offsetX = (p.tileWidth - p.sideX) / 2;
    p.offsetY = (p.tileHeight - p.sideY) / 2;
    p.columnWidth = p.offsetX + p.sideX;
    p.rowHeight = p.offsetY + p.sideY;
  }
  return p;
}

bool Projection::staggered(double index) const {
  // Counted from 0 as Tiled counts: "odd" shifts columns (rows) 1, 3, 5, ...
  const bool odd = std::fmod(std::abs(index), 2) == 1;
  return odd != staggerEven;
}

std::pair<double, double> Projection::cellBox(double x, double y) const {
  const double cx = x - 1, cy = y - 1;
  switch (kind) {
    case Kind::Orthogonal: return {cx * tileWidth, cy * tileHeight};
    case Kind::Isometric: return {(cx - cy) * tileWidth / 2 + originX - tileWidth / 2, (cx + cy) * tileHeight / 2};
    case Kind::Staggered:
      if (staggerX) return {cx * columnWidth, cy * (tileHeight + sideY) + (staggered(cx) ? rowHeight : 0)};
      return {cx * (tileWidth + sideX) + (staggered(cy) ? columnWidth : 0), cy * rowHeight};
  }
  return {0, 0};
}

std::pair<double, double> Projection::cellAt(double px, double py) const {
  switch (kind) {
    case Kind::Orthogonal: return {std::floor(px / tileWidth) + 1, std::floor(py / tileHeight) + 1};
    case Kind::Isometric: {
      const double tx = (px - originX) / tileWidth, ty = py / tileHeight;
      return {std::floor(ty + tx) + 1, std::floor(ty - tx) + 1};
    }
    case Kind::Staggered: {
      // The nearest centre among the cells around the one the point's column and
      // row suggest; distances are measured in tiles, so the diamonds of a
      // staggered map (and the hexagons of a hexagonal one) are the cells.
      const double stepX = staggerX ? columnWidth : tileWidth + sideX;
      const double stepY = staggerX ? tileHeight + sideY : rowHeight;
      const double gx = std::floor(px / stepX) + 1, gy = std::floor(py / stepY) + 1;
      std::pair<double, double> best{gx, gy};
      double bestDistance = INFINITY;
      for (double x = gx - 1; x <= gx + 1; ++x)
        for (double y = gy - 1; y <= gy + 1; ++y) {
          auto [cx, cy] = centre(x, y);
          const double dx = (px - cx) / tileWidth, dy = (py - cy) / tileHeight;
          const double distance = dx * dx + dy * dy;
          if (distance < bestDistance) {
            bestDistance = distance;
            best = {x, y};
          }
        }
      return best;
    }
  }
  return {0, 0};
}

std::pair<double, double> Projection::size() const {
  switch (kind) {
    case Kind::Orthogonal: return {mapWidth * tileWidth, mapHeight * tileHeight};
    case Kind::Isometric: return {(mapWidth + mapHeight) * tileWidth / 2, (mapWidth + mapHeight) * tileHeight / 2};
    case Kind::Staggered:
      if (staggerX)
        return {mapWidth * columnWidth + offsetX, mapHeight * (tileHeight + sideY) + (mapWidth > 1 ? rowHeight : 0)};
      return {mapWidth * (tileWidth + sideX) + (mapHeight > 1 ? columnWidth : 0), mapHeight * rowHeight + offsetY};
  }
  return {0, 0};
}

std::pair<double, double> Projection::order(int x, int y) const {
  if (kind == Kind::Orthogonal) return {rowsUp ? -y : y, columnsLeft ? -x : x};
  auto [bx, by] = cellBox(x, y);
  return {by, bx};
}

Projection::Cells Projection::covering(double x1, double y1, double x2, double y2) const {
  switch (kind) {
    case Kind::Orthogonal: break;
    case Kind::Isometric: {
      // The cells of the box's four corners bound those of the box.
      double l = INFINITY, r = -INFINITY, t = INFINITY, b = -INFINITY;
      for (auto [px, py] : {std::pair{x1, y1}, std::pair{x2, y1}, std::pair{x1, y2}, std::pair{x2, y2}}) {
        auto [cx, cy] = cellAt(px, py);
        l = std::min(l, cx), r = std::max(r, cx), t = std::min(t, cy), b = std::max(b, cy);
      }
      return {l - 1, r + 1, t - 1, b + 1};
    }
    case Kind::Staggered: {
      const double stepX = staggerX ? columnWidth : tileWidth + sideX;
      const double stepY = staggerX ? tileHeight + sideY : rowHeight;
      // A cell's box reaches a whole tile beyond its step: one more cell on the
      // low side holds it, and one more again widens the range as on other maps.
      return {std::floor(x1 / stepX) - 1, std::floor(x2 / stepX) + 2, std::floor(y1 / stepY) - 1,
              std::floor(y2 / stepY) + 2};
    }
  }
  return {std::ceil(x1 / tileWidth) - 1, std::ceil(x2 / tileWidth) + 1, std::ceil(y1 / tileHeight) - 1,
          std::ceil(y2 / tileHeight) + 1};
}

}  // namespace quarrow::projection
