// The built map: a display group holding the map's active layers (the file's
// first active layer at the bottom), its size and props, coordinate functions,
// layer lists by kind, the view update and, when the camera is on, the camera
// functions. Made by core::buildMap; released by destroy().
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Quarrow/quarrow_core/layer/layer.hpp"
#include "Quarrow/quarrow_core/layer/tilehost.hpp"

namespace quarrow::tilesets {
struct Tilesets;  // the tilesets of one map build (internal: load/tilesets.hpp)
}

namespace quarrow {

class AnimManager;
class TileLayer;
class ObjectLayer;
class ImageLayer;
class Map;
namespace update {
struct Record;
}
namespace core {
Ref<Map> buildMap(const platform::Value& mapData);
}

namespace camera {

struct Control;
struct LayerRecord;
std::shared_ptr<Control> addControl(Map& map);

// Nearest whole number, a half going up (toward +infinity): where the camera
// puts the viewpoint and the layers.
inline double roundHalfUp(double v) { return std::floor(v + 0.5); }

// Where the viewpoint may go, in the map's pixels; infinite edges are open.
struct Bounds {
  double xMin = -std::numeric_limits<double>::infinity();
  double yMin = -std::numeric_limits<double>::infinity();
  double xMax = std::numeric_limits<double>::infinity();
  double yMax = std::numeric_limits<double>::infinity();
};

// What the camera keeps, one per map: Camera below owns it and gives the
// checked operations; the view update calls the steps (camera.cpp).
struct Control {
  Map* map = nullptr;
  double trackingLevel = 1;
  bool scaleBoundsToScreen = true;
  double viewX = 0, viewY = 0;
  std::map<int, std::shared_ptr<LayerRecord>> layer;  // by layer index, tracked layers only
  double xScale = 1, yScale = 1;                      // the map scale last noticed
  double addX = 0, addY = 0;                          // the screen centre at that scale
  // The map's parallax origin in its pixels (at the zoom), when it names one.
  bool hasParallaxOrigin = false;
  double parallaxOriginX = 0, parallaxOriginY = 0;
  Bounds bounds, scaledBounds;
  bool trackFocus = false;
  // The focus source: an object, a value with x and y fields, or (both empty)
  // the viewpoint itself.
  Ref<platform::DisplayObject> focusObject;
  Value focusValue;

  std::pair<double, double> focusXY() const;
  // Makes the viewpoint its own focus again, forgetting any object.
  void forgetFocus();
  void updateAddXY();
  void scaleBounds(bool doX, bool doY);
  // The first step of a view update: follows the focus within the bounds.
  void processCameraViewpoint();
  void updateLayers();
};

// The map's dynamic camera names (camera_names.cpp): Value arguments and the
// console texts that name `map.setViewpoint()` and the rest.
namespace names {
void setViewpoint(Map& map, const Value& x, const Value& y);
std::pair<double, double> getViewpoint(Map& map);
void positionCamera(Map& map, const Value& x, const Value& y);
void enableFocusTracking(Map& map, const Value& on);
void setCameraFocus(Map& map, const Value& focus, const Value& noSnap);
void setCameraBounds(Map& map, const Value& bounds);
void setTrackingLevel(Map& map, const Value& t);
void setDamping(Map& map, const Value& d);
double getTrackingLevel(Map& map);
double getDamping(Map& map);
}  // namespace names

// One of those names as a member of the map: `map.setViewpoint(x, y)` calls it,
// and `if (map.setViewpoint)` tells whether the map has a camera, as the
// function fields of the map do. Bound to its map for the map's life.
template <auto Fn>
class MapFunction;
template <class R, class... A, R (*Fn)(Map&, A...)>
class MapFunction<Fn> {
 public:
  explicit MapFunction(Map& map) : map_(&map) {}
  MapFunction(const MapFunction&) = delete;
  MapFunction& operator=(const MapFunction&) = delete;
  R operator()(A... args) const { return Fn(*map_, std::forward<A>(args)...); }
  explicit operator bool() const;

 private:
  Map* map_;
};

}  // namespace camera

// The map's camera: it owns what the camera keeps (viewpoint, focus, bounds,
// tracking level) and is the one place its operations live. A map has one
// only while the camera is on (setting enableCamera), and none after destroy().
// A refused argument is reported through the console and stops the call with
// EngineError, naming the Camera call.
class Camera {
 public:
  // Where the screen centre looks, in the map's pixels (whole numbers, a half
  // rounding up).
  void setViewpoint(double x, double y) {
    control_->viewX = camera::roundHalfUp(x);
    control_->viewY = camera::roundHalfUp(y);
  }
  std::pair<double, double> viewpoint() const { return {control_->viewX, control_->viewY}; }
  // Moves there and brings every tracked layer to it at once.
  void jumpTo(double x, double y);
  // Follows the object (its x and y in the map's pixels, as an object of an
  // object layer has them); with snap, the layers are brought to it at once.
  void follow(platform::DisplayObject& focus, bool snap = true);
  // Follows a value whose numeric `x` and `y` fields are read at each update
  // (a table, or any object with such fields).
  void follow(const Value& focus, bool snap = true);
  // Off: the viewpoint stays where it is until set, and the focus is
  // forgotten. On again: the viewpoint is its own focus, held in the bounds.
  void setFocusTracking(bool on);
  void stopFollowing() { setFocusTracking(false); }
  bool isTracking() const { return control_->trackFocus; }
  // The viewpoint stays within these edges while tracking, followed or not;
  // the edges are ordered, an infinite one is open.
  void setBounds(double xMin, double yMin, double xMax, double yMax);
  void clearBounds();
  camera::Bounds bounds() const;
  // How far each update moves the layers toward the viewpoint: 1 all the way,
  // smaller values ease in. Damping is its inverse.
  void setTrackingLevel(double level);
  double trackingLevel() const { return control_->trackingLevel; }
  void setDamping(double damping);
  double damping() const { return 1 / control_->trackingLevel; }
  // A tracked layer's fixed offset, added to its place in every update.
  void setLayerOffset(Layer& layer, double x, double y);
  std::pair<double, double> layerOffset(const Layer& layer) const;
  // Brings every tracked layer to the viewpoint now (one view update at
  // tracking level 1).
  void snap();

 private:
  friend class Map;
  friend std::shared_ptr<camera::Control> camera::addControl(Map& map);
  explicit Camera(Map& map) : map_(&map) {}
  camera::LayerRecord* recordOf(const Layer& layer) const;
  Map* map_;
  std::shared_ptr<camera::Control> control_;  // null while the camera is off
};

class Map : public platform::Group, public TileLayerHost {
 public:
  static Ref<Map> create(platform::Group* parent = nullptr);

  // The layer list: index 1 is the top layer (the file's last active one).
  Layer* layer(int index) const;              // null outside 1..numLayers
  Layer* layer(std::string_view name) const;  // null when no layer has the name
  int numLayers() const { return static_cast<int>(layers_.size()); }

  // Checked access by name: null when no layer has the name or it is of another kind.
  TileLayer* tileLayer(std::string_view name) const;
  ObjectLayer* objectLayer(std::string_view name) const;
  ImageLayer* imageLayer(std::string_view name) const;

  // Range-for over the layers in list order (the top layer first), all of them or
  // those of one class: `for (TileLayer& layer : map.layersOf<TileLayer>())`.
  template <class T>
  class LayerRange {
   public:
    class iterator {
     public:
      using value_type = T;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const std::vector<Ref<Layer>>* list, std::size_t at) : list_(list), at_(at) { skip(); }
      T& operator*() const { return *(*list_)[at_].get()->template as<T>(); }
      T* operator->() const { return &**this; }
      iterator& operator++() {
        ++at_;
        skip();
        return *this;
      }
      iterator operator++(int) {
        iterator before = *this;
        ++*this;
        return before;
      }
      bool operator==(const iterator& other) const { return at_ == other.at_; }

     private:
      void skip() {
        while (list_ != nullptr && at_ < list_->size() &&
               ((*list_)[at_].get() == nullptr || (*list_)[at_].get()->template as<T>() == nullptr))
          ++at_;
      }
      const std::vector<Ref<Layer>>* list_ = nullptr;
      std::size_t at_ = 0;
    };
    explicit LayerRange(const std::vector<Ref<Layer>>& list) : list_(&list) {}
    iterator begin() const { return iterator(list_, 0); }
    iterator end() const { return iterator(list_, list_->size()); }

   private:
    const std::vector<Ref<Layer>>* list_;
  };
  template <class T = Layer>
  LayerRange<T> layersOf() const {
    return LayerRange<T>(layers_);
  }
  LayerRange<Layer> allLayers() const { return LayerRange<Layer>(layers_); }
  // The layer list itself, read-only.
  const std::vector<Ref<Layer>>& layerList() const { return layers_; }

  // The camera, or null when it is off (or the map destroyed).
  Camera* camera() { return camera_.control_ ? &camera_ : nullptr; }
  const Camera* camera() const { return camera_.control_ ? &camera_ : nullptr; }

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
  // The same with plain numbers: tiles count from 1, a whole tile number gives
  // the cell's centre.
  std::pair<double, double> tilesToPixels(double x, double y) const;
  std::pair<double, double> tilesToContentPixels(double x, double y) const;
  std::pair<double, double> pixelsToTiles(double x, double y) const;
  bool isTileWithinMap(double x, double y) const;

  // A new iterator over the layers of one kind: each call gives the next layer
  // and its position in the kind list (1, 2, ...), then {null, 0}.
  using LayerIterator = std::function<std::pair<Layer*, int>()>;
  LayerIterator tileLayers() const;
  LayerIterator objectLayers() const;
  LayerIterator imageLayers() const;
  // The kind lists: layer indexes, increasing.
  const std::vector<int>& _getTileLayers() const { return tileLayerIndexes_; }
  const std::vector<int>& _getObjectLayers() const { return objectLayerIndexes_; }
  const std::vector<int>& _getImageLayers() const { return imageLayerIndexes_; }

  // For maps put together by hand (tests, tools): adds the layer at the bottom of
  // the list (index numLayers() + 1) and, given a kind, at the end of that kind's
  // list. It is not inserted into the map's group, nor found by name.
  void _appendLayer(Ref<Layer> layer, std::optional<LayerKind> kind = std::nullopt);

  // Releases the layers and takes the map off the display; gives true.
  bool destroy();

  // View update, chosen once at registration.
  std::function<void()> updateView;
  std::function<void()> snapCamera;

  std::shared_ptr<AnimManager> _animManager;
  std::shared_ptr<update::Record> updateRecord;
  std::shared_ptr<const tilesets::Tilesets> tilesets;

  // The camera's dynamic names, as a game script sees the map: each forwards
  // to camera() and tests false while there is none.
  camera::MapFunction<&camera::names::setViewpoint> setViewpoint{*this};
  camera::MapFunction<&camera::names::getViewpoint> getViewpoint{*this};
  camera::MapFunction<&camera::names::positionCamera> positionCamera{*this};
  camera::MapFunction<&camera::names::enableFocusTracking> enableFocusTracking{*this};
  // The focus is any value with numeric `x` and `y` fields (a display object or a table).
  camera::MapFunction<&camera::names::setCameraFocus> setCameraFocus{*this};
  camera::MapFunction<&camera::names::setCameraBounds> setCameraBounds{*this};
  camera::MapFunction<&camera::names::setTrackingLevel> setTrackingLevel{*this};
  camera::MapFunction<&camera::names::setDamping> setDamping{*this};
  camera::MapFunction<&camera::names::getTrackingLevel> getTrackingLevel{*this};
  camera::MapFunction<&camera::names::getDamping> getDamping{*this};

 private:
  friend Ref<Map> core::buildMap(const platform::Value& mapData);
  friend std::shared_ptr<camera::Control> camera::addControl(Map& map);
  Map() : camera_(*this) {}
  Camera camera_;
  std::vector<Ref<Layer>> layers_;  // element 0 is index 1
  std::unordered_map<std::string, Ref<Layer>> layerByName_;
  std::vector<int> tileLayerIndexes_, objectLayerIndexes_, imageLayerIndexes_;
};

template <class R, class... A, R (*Fn)(Map&, A...)>
camera::MapFunction<Fn>::operator bool() const {
  return map_->camera() != nullptr;
}

}  // namespace quarrow
