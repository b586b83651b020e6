// The built map's own functions (work in progress).
#include "Quarrow/quarrow_core/map.hpp"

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
std::pair<double, double> Map::tilesToPixels(const Value&, const Value&) const { return {0, 0}; }
std::pair<double, double> Map::tilesToLocalPixels(const Value&, const Value&) const { return {0, 0}; }
std::pair<double, double> Map::tilesToContentPixels(const Value&, const Value&) const { return {0, 0}; }
std::pair<double, double> Map::pixelsToTiles(const Value&, const Value&) const { return {0, 0}; }
bool Map::isTileWithinMap(const Value&, const Value&) const { return false; }
bool Map::tileWithinMap(const Value&, const Value&) const { return false; }
Map::LayerIterator Map::tileLayers() const { return [] { return std::pair<Layer*, int>{nullptr, 0}; }; }
Map::LayerIterator Map::objectLayers() const { return [] { return std::pair<Layer*, int>{nullptr, 0}; }; }
Map::LayerIterator Map::imageLayers() const { return [] { return std::pair<Layer*, int>{nullptr, 0}; }; }
bool Map::destroy() {
  removeSelf();
  return true;
}

}  // namespace quarrow
