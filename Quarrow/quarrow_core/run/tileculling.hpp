// Tile culling: keeps the cells of each culled tile layer that lie within the
// screen, widened by one tile, drawn, and erases the strips that leave it. After
// the first draw and after every update exactly the cells of that rectangle
// that hold a tile are drawn (locks aside).
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>

#include "Quarrow/quarrow_core/layer/editqueue.hpp"
#include "Quarrow/quarrow_core/layer/tilelayer.hpp"
#include "Quarrow/quarrow_core/misc/projection.hpp"

namespace quarrow {

class Map;
class TileLayer;

namespace tileculling {

struct Rect {
  double l = 0, r = 0, t = 0, b = 0;
  bool operator==(const Rect&) const = default;
};

// The culling of one tile layer: the layer's culling strategy (TileLayer::culling()).
struct LayerRecord : CellCulling {
  // How the screen's rectangle is found in the layer's cells, chosen once.
  enum class Corners {
    Upright,  // two corners while the layer stands upright, else as Box
    Box,      // the bounding box of all four (setting enableRotatedMapCulling, other orientations)
  };
  LayerRecord(TileLayer& target, Corners corners, double rw, double rh, const projection::Projection& layout)
      : layer(&target), corners_(corners), rw_(rw), rh_(rh), layout_(layout) {
    queue.setTarget(&target);
  }

  Rect prev, now;
  EditQueue queue;
  // The layer outlives the record, which the map drops before its layers.
  TileLayer* layer;
  // Copies `now` into `prev` and gives the current rectangle.
  Rect updatePositions();
  // Draws and erases the strips between the previous rectangle and the current one.
  void update() override;
  // Draws the current rectangle and makes it `now`, so that the next update moves
  // from the cells that are drawn (the map's first draw).
  void firstDraw();

 private:
  Rect box() const;
  Corners corners_;
  double rw_, rh_;  // reciprocals of the tile size
  projection::Projection layout_;
};

struct Record {
  // By the layer's position among the map's tile layers (1 first); layers
  // that are not culled have no entry.
  std::map<int, std::shared_ptr<LayerRecord>> layer;
};

std::shared_ptr<Record> addTileCulling(Map& map);

}  // namespace tileculling
}  // namespace quarrow
