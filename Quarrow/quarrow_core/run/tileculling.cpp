// Tile culling: per culled tile layer, the tile rectangle that the screen covers
// in the layer's own coordinates (widened by one tile), and the strips between
// the previous and the current rectangle, drawn and erased through the layer's
// edit queue. Leans on the screen metrics and DisplayObject::contentToLocal.
#include "Quarrow/quarrow_core/run/tileculling.hpp"

#include <algorithm>
#include <cmath>

#include "Quarrow/quarrow_core/layer/tilelayer.hpp"
#include "Quarrow/quarrow_core/map/map.hpp"
#include "Quarrow/quarrow_core/misc/projection.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"

namespace quarrow::tileculling {

namespace {

// The columns and rows holding the given local corners, one more on each side.
// Column c covers local x from (c - 1) * width, exclusive, to c * width.
Rect rectangle(double x1, double y1, double x2, double y2, double rw, double rh) {
  return {std::ceil(x1 * rw) - 1, std::ceil(x2 * rw) + 1, std::ceil(y1 * rh) - 1, std::ceil(y2 * rh) + 1};
}

// Whether the cells a..b (a <= b) of one axis can hold a tile of the layer, whose
// widened tile bounds on that axis are lo..hi (the tiles lie strictly between).
// Both ends count: a long jump moves an edge from beyond one bound to within it.
bool reaches(double a, double b, double lo, double hi) { return a < hi && b > lo; }

// Queues the strips between the previous rectangle `p` and the current one `c`:
// the draw strips cover what `c` holds and `p` does not, the erase strips what `p`
// holds and `c` does not, so the cells drawn go from those of `p` to those of `c`
// (after a jump of any length too, when the two do not meet). Each rule moves one
// edge and is skipped when its strip lies wholly beyond the layer's widened tile
// bounds.
void queueStrips(EditQueue& q, const Rect& p, const Rect& c, const TileLayer& layer) {
  const double L = layer._leftmostTile, R = layer._rightmostTile;
  const double T = layer._highestTile, B = layer._lowestTile;
  // The rows or columns each strip spans across its edge's direction.
  const bool pRows = reaches(p.t, p.b, T, B), cRows = reaches(c.t, c.b, T, B);
  const bool cColumns = reaches(c.l, c.r, L, R);

  // The rules of each pair (1-2, 3-4, 5-6, 7-8) exclude each other by the sign of the move.
  const double l1 = p.l, r1 = std::min(c.l - 1, p.r);  // 1: left edge moved right
  const double l2 = c.l, r2 = std::min(p.l - 1, c.r);  // 2: left edge moved left
  const double l3 = std::max(c.r + 1, p.l), r3 = p.r;  // 3: right edge moved left
  const double l4 = std::max(p.r + 1, c.l), r4 = c.r;  // 4: right edge moved right
  const double t5 = p.t, b5 = std::min(c.t - 1, p.b);  // 5: top edge moved down
  const double t6 = c.t, b6 = std::min(p.t - 1, c.b);  // 6: top edge moved up
  const double t7 = std::max(c.b + 1, p.t), b7 = p.b;  // 7: bottom edge moved up
  const double t8 = std::max(p.b + 1, c.t), b8 = c.b;  // 8: bottom edge moved down
  if (c.l > p.l && pRows && reaches(l1, r1, L, R)) q.add(l1, r1, p.t, p.b, "e");
  if (c.l < p.l && cRows && reaches(l2, r2, L, R)) q.add(l2, r2, c.t, c.b, "d");
  if (c.r < p.r && pRows && reaches(l3, r3, L, R)) q.add(l3, r3, p.t, p.b, "e");
  if (c.r > p.r && cRows && reaches(l4, r4, L, R)) q.add(l4, r4, c.t, c.b, "d");
  if (c.t > p.t && cColumns && reaches(t5, b5, T, B)) q.add(c.l, c.r, t5, b5, "e");
  if (c.t < p.t && cColumns && reaches(t6, b6, T, B)) q.add(c.l, c.r, t6, b6, "d");
  if (c.b < p.b && cColumns && reaches(t7, b7, T, B)) q.add(c.l, c.r, t7, b7, "e");
  if (c.b > p.b && cColumns && reaches(t8, b8, T, B)) q.add(c.l, c.r, t8, b8, "d");
}

}  // namespace

void LayerRecord::firstDraw() {
  const Rect r = updatePositions();
  layer->_edit(r.l, r.r, r.t, r.b, "d");
  prev = now = r;
}

std::shared_ptr<Record> addTileCulling(Map& map) {
  auto record = std::make_shared<Record>();
  const double rw = 1 / map.tileWidth();
  const double rh = 1 / map.tileHeight();
  const projection::Projection layout = projection::Projection::of(map.data());

  auto layers = map.tileLayers();
  for (auto [layer, position] = layers(); layer != nullptr; std::tie(layer, position) = layers()) {
    auto* tileLayer = dynamic_cast<TileLayer*>(layer);
    if (tileLayer == nullptr || !tileLayer->field("tileCullingEnabled").truthy() || tileLayer->_isBlank) continue;

    auto culled = std::make_shared<LayerRecord>();
    LayerRecord* self = culled.get();
    self->layer = tileLayer;
    self->queue.setTarget(tileLayer);

    // The record reaches its layer by a plain pointer: the layer outlives the
    // culling record, which the map drops before its layers.
    // The screen's bounding box in local coordinates, from all four corners.
    auto box = [tileLayer, rw, rh, layout] {
      const screen::Metrics& s = screen::current();
      const platform::Point corners[4] = {
          tileLayer->contentToLocal({s.left, s.top}), tileLayer->contentToLocal({s.right, s.top}),
          tileLayer->contentToLocal({s.left, s.bottom}), tileLayer->contentToLocal({s.right, s.bottom})};
      double x1 = corners[0].x, x2 = corners[0].x, y1 = corners[0].y, y2 = corners[0].y;
      for (const platform::Point& p : corners) {
        x1 = std::min(x1, p.x);
        x2 = std::max(x2, p.x);
        y1 = std::min(y1, p.y);
        y2 = std::max(y2, p.y);
      }
      if (!layout.orthogonal()) {
        const projection::Projection::Cells c = layout.covering(x1, y1, x2, y2);
        return Rect{c.l, c.r, c.t, c.b};
      }
      return rectangle(x1, y1, x2, y2, rw, rh);
    };
    // Maps of other orientations have no columns along the screen's axes: their
    // cells are found from the screen's box.
    if (settings::get("enableRotatedMapCulling").truthy() || !layout.orthogonal()) {
      // For a layer or map that is rotated: the rectangle must hold the screen's
      // bounding box in local coordinates.
      self->updatePositions = [self, box] {
        self->prev = self->now;
        return box();
      };
    } else {
      // Two corners, as long as the layer stands upright. A turned or mirrored one
      // (a map turned 180 degrees puts the screen's top-left at its bottom-right)
      // would get a rectangle inside out, and every strip of it erased: it takes
      // the four corners instead, so it stays drawn.
      self->updatePositions = [self, tileLayer, rw, rh, box] {
        const screen::Metrics& s = screen::current();
        const platform::Point a = tileLayer->contentToLocal({s.left, s.top});
        const platform::Point b = tileLayer->contentToLocal({s.right, s.bottom});
        const platform::Point c = tileLayer->contentToLocal({s.right, s.top});
        self->prev = self->now;
        const double slack = 1e-9 * (std::abs(b.x - a.x) + std::abs(b.y - a.y) + 1);
        const bool upright = a.x <= b.x && a.y <= b.y && std::abs(c.x - b.x) <= slack && std::abs(c.y - a.y) <= slack;
        return upright ? rectangle(a.x, a.y, b.x, b.y, rw, rh) : box();
      };
    }

    self->update = [self] {
      const Rect current = self->updatePositions();
      if (current == self->prev) return;
      queueStrips(self->queue, self->prev, current, *self->layer);
      self->queue.execute();
      self->now = current;
    };

    // A direct call after the map has let go of its culling does nothing.
    std::weak_ptr<LayerRecord> weak = culled;
    tileLayer->_updateTileCulling = [weak] {
      if (auto r = weak.lock()) r->update();
    };
    record->layer[position] = std::move(culled);
  }
  return record;
}

}  // namespace quarrow::tileculling
