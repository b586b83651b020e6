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
class ViewUpdate;
namespace update {
std::shared_ptr<ViewUpdate> registerMap(Map& map);

// The map's dynamic view-update names (camera_names.cpp): `updateView` runs the
// map's ViewUpdate (or what a hand-made map was given instead), `snapCamera` its
// snap; each is present from registration until destroy().
namespace names {
bool hasUpdateView(const Map& map);
void updateView(Map& map);
bool hasSnapCamera(const Map& map);
void snapCamera(Map& map);
}  // namespace names
}  // namespace update
namespace core {
Ref<Map> buildMap(const platform::Value& mapData);
}
namespace tileculling {
struct Record;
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
// console texts that name `map.setViewpoint()` and the rest. Each is present
// (tests true) while the map has a camera.
namespace names {
bool hasCamera(const Map& map);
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

// One map's view update. It holds the camera's control and the tile culling
// (each only when its setting was on at registration) and reaches the map's
// animation manager; what one update does follows from which of them it has,
// so an update tests no setting.
class ViewUpdate {
 public:
  // The camera's viewpoint step, the tile animation, then every tracked
  // layer's camera update and every culled layer's culling, in that order.
  void update();
  // One update at tracking level 1, the camera's level put back after it; with
  // the camera off, one update. It runs the map's `updateView`, so a map given
  // another update (Map::setUpdateView) snaps with that one.
  void snap();

  camera::Control* camera() const { return camera_.get(); }
  tileculling::Record* culling() const { return culling_.get(); }
  // Lets go of the camera's control and the culling: later updates animate only.
  void destroy();

 private:
  friend std::shared_ptr<ViewUpdate> update::registerMap(Map& map);
  explicit ViewUpdate(Map& map) : map_(&map) {}
  Map* map_;  // the map holds this; a destroyed map drops it
  std::weak_ptr<AnimManager> anim_;
  std::shared_ptr<camera::Control> camera_;
  std::shared_ptr<tileculling::Record> culling_;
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

  // The view update, made at registration (it draws the first tiles and chose
  // what one update does); null before that and after destroy().
  ViewUpdate* viewUpdate() const { return view_.get(); }
  // For maps put together by hand (tests, tools): what `updateView` and
  // `snapCamera` run in place of the ViewUpdate. An empty function puts it back.
  void setUpdateView(std::function<void()> update) { updateViewReplacement_ = std::move(update); }
  void setSnapCamera(std::function<void()> snap) { snapReplacement_ = std::move(snap); }

  // The animation manager of the map's animated tiles (made at registration).
  const std::shared_ptr<AnimManager>& animManager() const { return animManager_; }
  void setAnimManager(std::shared_ptr<AnimManager> manager) { animManager_ = std::move(manager); }
  // The tilesets and GID table the map was built with.
  const std::shared_ptr<const tilesets::Tilesets>& tilesets() const { return tilesets_; }
  void setTilesets(std::shared_ptr<const tilesets::Tilesets> sets) { tilesets_ = std::move(sets); }

  // The drawing budget of its tile layers and their animator are the map's as
  // their host (TileLayerHost: drawBudget(), tileAnimator()).

  // The dynamic names, as a game script sees the map. The view update's two
  // run the ViewUpdate; the camera's forward to camera() and test false while
  // there is none.
  const BoundName<&update::names::updateView, &update::names::hasUpdateView> updateView{*this};
  const BoundName<&update::names::snapCamera, &update::names::hasSnapCamera> snapCamera{*this};
  const BoundName<&camera::names::setViewpoint, &camera::names::hasCamera> setViewpoint{*this};
  const BoundName<&camera::names::getViewpoint, &camera::names::hasCamera> getViewpoint{*this};
  const BoundName<&camera::names::positionCamera, &camera::names::hasCamera> positionCamera{*this};
  const BoundName<&camera::names::enableFocusTracking, &camera::names::hasCamera> enableFocusTracking{*this};
  // The focus is any value with numeric `x` and `y` fields (a display object or a table).
  const BoundName<&camera::names::setCameraFocus, &camera::names::hasCamera> setCameraFocus{*this};
  const BoundName<&camera::names::setCameraBounds, &camera::names::hasCamera> setCameraBounds{*this};
  const BoundName<&camera::names::setTrackingLevel, &camera::names::hasCamera> setTrackingLevel{*this};
  const BoundName<&camera::names::setDamping, &camera::names::hasCamera> setDamping{*this};
  const BoundName<&camera::names::getTrackingLevel, &camera::names::hasCamera> getTrackingLevel{*this};
  const BoundName<&camera::names::getDamping, &camera::names::hasCamera> getDamping{*this};

 private:
  friend Ref<Map> core::buildMap(const platform::Value& mapData);
  friend std::shared_ptr<camera::Control> camera::addControl(Map& map);
  friend class ViewUpdate;
  friend std::shared_ptr<ViewUpdate> update::registerMap(Map& map);
  friend void update::names::updateView(Map& map);
  friend bool update::names::hasUpdateView(const Map& map);
  friend void update::names::snapCamera(Map& map);
  friend bool update::names::hasSnapCamera(const Map& map);
  Map() : camera_(*this) {}
  Camera camera_;
  std::shared_ptr<ViewUpdate> view_;
  std::function<void()> updateViewReplacement_, snapReplacement_;
  std::shared_ptr<AnimManager> animManager_;
  std::shared_ptr<const tilesets::Tilesets> tilesets_;
  std::vector<Ref<Layer>> layers_;  // element 0 is index 1
  std::unordered_map<std::string, Ref<Layer>> layerByName_;
  std::vector<int> tileLayerIndexes_, objectLayerIndexes_, imageLayerIndexes_;
};

}  // namespace quarrow
