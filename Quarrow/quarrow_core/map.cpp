// The built map's own functions: the layer list, tile and pixel conversions,
// the layer iterators by kind, and destroy. Leans on getXY for its arguments.
#include "Quarrow/quarrow_core/map.hpp"

#include <cmath>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "Quarrow/quarrow_core/run/anim.hpp"
#include "Quarrow/quarrow_core/run/update.hpp"

namespace quarrow {

Ref<Map> Map::create(platform::Group* parent) {
  Ref<Map> map(new Map());
  (parent != nullptr ? *parent : static_cast<platform::Group&>(platform::Stage::current())).insert(map);
  return map;
}

Layer* Map::layer(int index) const {
  return index >= 1 && index <= numLayers() ? layers[static_cast<std::size_t>(index - 1)].get() : nullptr;
}

Layer* Map::layer(std::string_view name) const {
  auto it = layerByName.find(std::string(name));
  return it == layerByName.end() ? nullptr : it->second.get();
}

double Map::tileWidth() const { return data().get("tileWidth").asNumber(); }
double Map::tileHeight() const { return data().get("tileHeight").asNumber(); }
double Map::mapWidth() const { return data().get("mapWidth").asNumber(); }
double Map::mapHeight() const { return data().get("mapHeight").asNumber(); }

std::pair<double, double> Map::tilesToPixels(const Value& x, const Value& y) const {
  auto [tx, ty] = functions::getXY(x, y);
  return {(tx - 0.5) * tileWidth(), (ty - 0.5) * tileHeight()};
}

std::pair<double, double> Map::tilesToLocalPixels(const Value& x, const Value& y) const { return tilesToPixels(x, y); }

std::pair<double, double> Map::tilesToContentPixels(const Value& x, const Value& y) const {
  auto [px, py] = tilesToPixels(x, y);
  platform::Point p = localToContent({px, py});
  return {p.x, p.y};
}

std::pair<double, double> Map::pixelsToTiles(const Value& x, const Value& y) const {
  auto [cx, cy] = functions::getXY(x, y);
  platform::Point p = contentToLocal({cx, cy});
  return {std::ceil(p.x / tileWidth()), std::ceil(p.y / tileHeight())};
}

bool Map::isTileWithinMap(const Value& x, const Value& y) const {
  auto [tx, ty] = functions::getXY(x, y);
  return tx >= 1 && tx <= mapWidth() && ty >= 1 && ty <= mapHeight();
}

bool Map::tileWithinMap(const Value& x, const Value& y) const {
  tellwick::alert("Warning: `map.tileWithinMap()` is deprecated in favor of `map.isTileWithinMap()`.");
  return isTileWithinMap(x, y);
}

namespace {

// Each iterator keeps its own position, so two of them run independently. It
// holds the map weakly through a reference to its value: a destroyed map's
// layer list is empty, so a late call gives the end.
Map::LayerIterator kindIterator(const Map& map, const std::vector<int>& indexes) {
  Ref<Map> keep(const_cast<Map*>(&map));
  std::size_t next = 0;
  return [keep, &indexes, next]() mutable -> std::pair<Layer*, int> {
    if (next >= indexes.size()) return {nullptr, 0};
    Layer* layer = keep->layer(indexes[next]);
    ++next;
    return {layer, static_cast<int>(next)};
  };
}

}  // namespace

Map::LayerIterator Map::tileLayers() const { return kindIterator(*this, tileLayerIndexes); }
Map::LayerIterator Map::objectLayers() const { return kindIterator(*this, objectLayerIndexes); }
Map::LayerIterator Map::imageLayers() const { return kindIterator(*this, imageLayerIndexes); }

bool Map::destroy() {
  if (updateRecord) updateRecord->destroy();
  updateRecord.reset();
  // The animation manager goes first: every tile goes with its layer anyway, and
  // hearing of each removal one by one would renumber the rest of its
  // animation's list each time, a cost that grows with the square of the tiles.
  _animManager.reset();
  // Top layer first, as the list counts; each takes its own group off the display.
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (layers[i]) layers[i]->destroy();
  }
  layers.clear();
  layerByName.clear();
  tileLayerIndexes.clear();
  objectLayerIndexes.clear();
  imageLayerIndexes.clear();
  // The view update and the camera functions hold the map's records: drop them
  // so that nothing keeps the destroyed map's parts alive.
  updateView = nullptr;
  snapCamera = nullptr;
  setViewpoint = nullptr;
  getViewpoint = nullptr;
  positionCamera = nullptr;
  enableFocusTracking = nullptr;
  setCameraFocus = nullptr;
  setCameraBounds = nullptr;
  setTrackingLevel = nullptr;
  setDamping = nullptr;
  getTrackingLevel = nullptr;
  getDamping = nullptr;
  removeSelf();
  return true;
}

}  // namespace quarrow
