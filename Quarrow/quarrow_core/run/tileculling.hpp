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

namespace quarrow {

class Map;
class TileLayer;

namespace tileculling {

struct Rect {
  double l = 0, r = 0, t = 0, b = 0;
  bool operator==(const Rect&) const = default;
};

struct LayerRecord {
  Rect prev, now;
  EditQueue queue;
  TileLayer* layer = nullptr;
  // Copies `now` into `prev` and gives the current rectangle.
  std::function<Rect()> updatePositions;
  std::function<void()> update;
  // Draws the current rectangle and makes it `now`, so that the next update moves
  // from the cells that are drawn (the map's first draw).
  void firstDraw();
};

struct Record {
  // By the layer's position among the map's tile layers (1 first); layers
  // that are not culled have no entry.
  std::map<int, std::shared_ptr<LayerRecord>> layer;
};

std::shared_ptr<Record> addTileCulling(Map& map);

}  // namespace tileculling
}  // namespace quarrow
