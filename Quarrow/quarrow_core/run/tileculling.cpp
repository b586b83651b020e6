// Tile culling: per culled tile layer, the tile rectangle that the screen covers
// in the layer's own coordinates (widened by one tile), and the strips between
// the previous and the current rectangle, drawn and erased through the layer's
// edit queue. Leans on the screen metrics and DisplayObject::contentToLocal.
#include "Quarrow/quarrow_core/run/tileculling.hpp"

#include <algorithm>
#include <cmath>

#include "Quarrow/quarrow_core/layer/tilelayer.hpp"
#include "Quarrow/quarrow_core/map.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"

namespace quarrow::tileculling {

namespace {

// The columns and rows holding the given local corners, one more on each side.
// Column c covers local x from (c - 1) * width, exclusive, to c * width.
Rect rectangle(double x1, double y1, double x2, double y2, double rw, double rh) {
  return {std::ceil(x1 * rw) - 1, std::ceil(x2 * rw) + 1, std::ceil(y1 * rh) - 1, std::ceil(y2 * rh) + 1};
}

// Queues the strips between the previous rectangle `p` and the current one `c`.
// Rules 1 to 8 move one edge each and are skipped when the strip's previous
// edge lies beyond the layer's widened tile bounds; the corner rules 9 to 12
// erase what the two edge erases of a diagonal move leave behind.
void queueStrips(EditQueue& q, const Rect& p, const Rect& c, const TileLayer& layer) {
  const double L = layer._leftmostTile, R = layer._rightmostTile;
  const double T = layer._highestTile, B = layer._lowestTile;
  const double dl = c.l - p.l, dr = c.r - p.r, dt = c.t - p.t, db = c.b - p.b;

  // The rules of each pair (1-2, 3-4, 5-6, 7-8) exclude each other by the sign of the move.
  if (dl > 0 && p.l <= R) q.add(p.l, c.l, p.t, p.b, "e");  // 1: left edge moved right
  if (dl < 0 && L <= p.l) q.add(p.l, c.l, c.t, c.b, "d");  // 2: left edge moved left
  if (dr < 0 && p.r <= R) q.add(p.r, c.r, p.t, p.b, "e");  // 3: right edge moved left
  if (dr > 0 && L <= p.r) q.add(p.r, c.r, c.t, c.b, "d");  // 4: right edge moved right
  if (dt > 0 && T <= p.t) q.add(c.l, c.r, p.t, c.t, "e");  // 5: top edge moved down
  if (dt < 0 && p.t <= B) q.add(c.l, c.r, p.t, c.t, "d");  // 6: top edge moved up
  if (db < 0 && p.b <= B) q.add(c.l, c.r, p.b, c.b, "e");  // 7: bottom edge moved up
  if (db > 0 && T <= p.b) q.add(c.l, c.r, p.b, c.b, "d");  // 8: bottom edge moved down
  if (dl > 0 && dt > 0) q.add(p.l, c.l, p.t, c.t, "e");    // 9: top-left corner
  if (dr < 0 && dt > 0) q.add(c.r, p.r, p.t, c.t, "e");    // 10: top-right corner
  if (dl > 0 && db < 0) q.add(p.l, c.l, c.b, p.b, "e");    // 11: bottom-left corner
  if (dr < 0 && db < 0) q.add(c.r, p.r, c.b, p.b, "e");    // 12: bottom-right corner
}

}  // namespace

std::shared_ptr<Record> addTileCulling(Map& map) {
  auto record = std::make_shared<Record>();
  const double rw = 1 / map.tileWidth();
  const double rh = 1 / map.tileHeight();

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
    if (settings::get("enableRotatedMapCulling").truthy()) {
      // All four corners, for a layer or map that is rotated: the rectangle
      // must hold the screen's bounding box in local coordinates.
      self->updatePositions = [self, tileLayer, rw, rh] {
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
        self->prev = self->now;
        return rectangle(x1, y1, x2, y2, rw, rh);
      };
    } else {
      self->updatePositions = [self, tileLayer, rw, rh] {
        const screen::Metrics& s = screen::current();
        const platform::Point a = tileLayer->contentToLocal({s.left, s.top});
        const platform::Point b = tileLayer->contentToLocal({s.right, s.bottom});
        self->prev = self->now;
        return rectangle(a.x, a.y, b.x, b.y, rw, rh);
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
