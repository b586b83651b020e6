// The built map's own functions: the layer list, tile and pixel conversions,
// the layer iterators by kind, and destroy. Leans on getXY for its arguments.
#include "Quarrow/quarrow_core/map/map.hpp"

#include <cmath>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/layer/imagelayer.hpp"
#include "Quarrow/quarrow_core/layer/objectlayer.hpp"
#include "Quarrow/quarrow_core/layer/tilelayer.hpp"
#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "Quarrow/quarrow_core/misc/geometry.hpp"
#include "Quarrow/quarrow_core/misc/projection.hpp"

namespace quarrow {

Ref<Map> Map::create(platform::Group* parent) {
  Ref<Map> map(new Map());
  (parent != nullptr ? *parent : static_cast<platform::Group&>(platform::Stage::current())).insert(map);
  return map;
}

Layer* Map::layer(int index) const {
  return index >= 1 && index <= numLayers() ? layers_[static_cast<std::size_t>(index - 1)].get() : nullptr;
}

Layer* Map::layer(std::string_view name) const {
  auto it = layerByName_.find(std::string(name));
  return it == layerByName_.end() ? nullptr : it->second.get();
}

void Map::_appendLayer(Ref<Layer> layer, std::optional<LayerKind> kind) {
  layers_.push_back(std::move(layer));
  if (!kind) return;
  const int index = numLayers();
  switch (*kind) {
    case LayerKind::Tile: tileLayerIndexes_.push_back(index); break;
    case LayerKind::Object: objectLayerIndexes_.push_back(index); break;
    case LayerKind::Image: imageLayerIndexes_.push_back(index); break;
  }
}

TileLayer* Map::tileLayer(std::string_view name) const {
  Layer* found = layer(name);
  return found != nullptr ? found->as<TileLayer>() : nullptr;
}

ObjectLayer* Map::objectLayer(std::string_view name) const {
  Layer* found = layer(name);
  return found != nullptr ? found->as<ObjectLayer>() : nullptr;
}

ImageLayer* Map::imageLayer(std::string_view name) const {
  Layer* found = layer(name);
  return found != nullptr ? found->as<ImageLayer>() : nullptr;
}

double Map::tileWidth() const { return data().get("tileWidth").asNumber(); }
double Map::tileHeight() const { return data().get("tileHeight").asNumber(); }
double Map::mapWidth() const { return data().get("mapWidth").asNumber(); }
double Map::mapHeight() const { return data().get("mapHeight").asNumber(); }

std::pair<double, double> Map::tilesToPixels(const Value& x, const Value& y) const {
  auto [tx, ty] = geometry::getXY(x, y);
  const projection::Projection layout = projection::Projection::of(data());
  if (!layout.orthogonal()) return layout.centre(tx, ty);
  return {(tx - 0.5) * tileWidth(), (ty - 0.5) * tileHeight()};
}

std::pair<double, double> Map::tilesToLocalPixels(const Value& x, const Value& y) const { return tilesToPixels(x, y); }

std::pair<double, double> Map::tilesToContentPixels(const Value& x, const Value& y) const {
  auto [px, py] = tilesToPixels(x, y);
  platform::Point p = localToContent({px, py});
  return {p.x, p.y};
}

std::pair<double, double> Map::pixelsToTiles(const Value& x, const Value& y) const {
  auto [cx, cy] = geometry::getXY(x, y);
  platform::Point p = contentToLocal({cx, cy});
  const projection::Projection layout = projection::Projection::of(data());
  if (!layout.orthogonal()) return layout.cellAt(p.x, p.y);
  return {std::ceil(p.x / tileWidth()), std::ceil(p.y / tileHeight())};
}

bool Map::isTileWithinMap(const Value& x, const Value& y) const {
  auto [tx, ty] = geometry::getXY(x, y);
  return tx >= 1 && tx <= mapWidth() && ty >= 1 && ty <= mapHeight();
}

bool Map::tileWithinMap(const Value& x, const Value& y) const {
  tellwick::alert("Warning: `map.tileWithinMap()` is deprecated in favor of `map.isTileWithinMap()`.");
  return isTileWithinMap(x, y);
}

std::pair<double, double> Map::tilesToPixels(double x, double y) const { return tilesToPixels(Value(x), Value(y)); }
std::pair<double, double> Map::tilesToContentPixels(double x, double y) const {
  return tilesToContentPixels(Value(x), Value(y));
}
std::pair<double, double> Map::pixelsToTiles(double x, double y) const { return pixelsToTiles(Value(x), Value(y)); }
bool Map::isTileWithinMap(double x, double y) const { return isTileWithinMap(Value(x), Value(y)); }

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

Map::LayerIterator Map::tileLayers() const { return kindIterator(*this, tileLayerIndexes_); }
Map::LayerIterator Map::objectLayers() const { return kindIterator(*this, objectLayerIndexes_); }
Map::LayerIterator Map::imageLayers() const { return kindIterator(*this, imageLayerIndexes_); }

bool Map::destroy() {
  // The map holds the only reference to its update record (the view update's own is
  // weak), so this ends the camera and the culling, which is what the record's end does.
  updateRecord.reset();
  // The animation manager goes first: every tile goes with its layer anyway, and
  // hearing of each removal one by one would renumber the rest of its
  // animation's list each time, a cost that grows with the square of the tiles.
  _animManager.reset();
  // Top layer first, as the list counts; each takes its own group off the display.
  for (std::size_t i = 0; i < layers_.size(); ++i) {
    if (layers_[i]) layers_[i]->destroy();
  }
  layers_.clear();
  layerByName_.clear();
  tileLayerIndexes_.clear();
  objectLayerIndexes_.clear();
  imageLayerIndexes_.clear();
  // The view update holds the map's records, and the camera its focus: drop
  // them so that nothing keeps the destroyed map's parts alive.
  updateView = nullptr;
  snapCamera = nullptr;
  camera_.control_.reset();
  removeSelf();
  return true;
}

}  // namespace quarrow
