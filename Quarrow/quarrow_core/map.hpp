// The built map: a display group holding the map's active layers (the file's
// first active layer at the bottom), its size and props, coordinate functions,
// layer lists by kind, the view update and, when the camera is on, the camera
// functions. Made by core::buildMap; released by destroy().
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Quarrow/quarrow_core/layer/layer.hpp"
#include "Quarrow/quarrow_core/load/tilesets.hpp"

namespace quarrow {

class AnimManager;
namespace update {
struct Record;
}

class Map : public platform::Group {
 public:
  static Ref<Map> create(platform::Group* parent = nullptr);

  // The layer list: index 1 is the top layer (the file's last active one).
  std::vector<Ref<Layer>> layers;  // element 0 is index 1
  std::unordered_map<std::string, Ref<Layer>> layerByName;
  Layer* layer(int index) const;              // null outside 1..numLayers
  Layer* layer(std::string_view name) const;  // null when no layer has the name
  int numLayers() const { return static_cast<int>(layers.size()); }

  // "props" and "data" (the map's stats with numLayers) are fields, as are the
  // map's plain properties.
  Value props() const { return getField(Value("props")); }
  Value data() const { return getField(Value("data")); }
  double tileWidth() const;
  double tileHeight() const;
  double mapWidth() const;
  double mapHeight() const;

  // Coordinates go through getXY: two numbers, or (deprecated) one table.
  std::pair<double, double> tilesToPixels(const Value& x, const Value& y = {}) const;
  std::pair<double, double> tilesToLocalPixels(const Value& x, const Value& y = {}) const;
  std::pair<double, double> tilesToContentPixels(const Value& x, const Value& y = {}) const;
  std::pair<double, double> pixelsToTiles(const Value& x, const Value& y = {}) const;
  bool isTileWithinMap(const Value& x, const Value& y = {}) const;
  bool tileWithinMap(const Value& x, const Value& y = {}) const;  // deprecated, warns

  // A new iterator over the layers of one kind: each call gives the next layer
  // and its position in the kind list (1, 2, ...), then {null, 0}.
  using LayerIterator = std::function<std::pair<Layer*, int>()>;
  LayerIterator tileLayers() const;
  LayerIterator objectLayers() const;
  LayerIterator imageLayers() const;
  // The kind lists: layer indexes, increasing.
  std::vector<int> tileLayerIndexes, objectLayerIndexes, imageLayerIndexes;
  const std::vector<int>& _getTileLayers() const { return tileLayerIndexes; }
  const std::vector<int>& _getObjectLayers() const { return objectLayerIndexes; }
  const std::vector<int>& _getImageLayers() const { return imageLayerIndexes; }

  // Releases the layers and takes the map off the display; gives true.
  bool destroy();

  // View update, chosen once at registration.
  std::function<void()> updateView;
  std::function<void()> snapCamera;

  // The drawing budget of the map's tile layers (setting maxDrawnTiles): what
  // their drawn tiles count, and whether the warning that it is spent was given.
  std::size_t _drawnTileCost = 0;
  bool _drawBudgetWarned = false;

  std::shared_ptr<AnimManager> _animManager;
  std::shared_ptr<update::Record> updateRecord;
  std::shared_ptr<const tilesets::Tilesets> tilesets;

  // Camera functions; empty when the camera is disabled.
  std::function<void(const Value& x, const Value& y)> setViewpoint;
  std::function<std::pair<double, double>()> getViewpoint;
  std::function<void(const Value& x, const Value& y)> positionCamera;
  std::function<void(const Value& on)> enableFocusTracking;
  // The focus is any value with numeric `x` and `y` fields (a display object or a table).
  std::function<void(const Value& focus, const Value& noSnap)> setCameraFocus;
  std::function<void(const Value& bounds)> setCameraBounds;
  std::function<void(const Value& t)> setTrackingLevel;
  std::function<void(const Value& d)> setDamping;
  std::function<double()> getTrackingLevel;
  std::function<double()> getDamping;

 private:
  Map() = default;
};

}  // namespace quarrow
