// What every layer of a built map is: a display group whose fields carry the
// layer's name and kind, its props, the camera defaults and whatever the map's
// layer properties set. A layer the camera tracks holds the camera's record of
// it (its fixed offset); the offset's dynamic names forward to that.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/value/Value.hpp"

namespace quarrow {

using platform::Ref;
using platform::Value;

class Map;
class Layer;

// A dynamic name as a member of its object, as a game script sees it: calling it
// forwards to Fn with the object, and `if (object.name)` is Present(object), as
// an absent field tests false. Bound to its object for the object's life; it
// holds nothing else and cannot be assigned.
template <auto Fn, auto Present>
class BoundName;
template <class O, class R, class... A, R (*Fn)(O&, A...), bool (*Present)(const O&)>
class BoundName<Fn, Present> {
 public:
  explicit BoundName(O& owner) : owner_(&owner) {}
  BoundName(const BoundName&) = delete;
  BoundName& operator=(const BoundName&) = delete;
  R operator()(A... args) const { return Fn(*owner_, std::forward<A>(args)...); }
  explicit operator bool() const { return Present(*owner_); }

 private:
  O* owner_;
};

namespace camera {
struct Control;
struct LayerRecord;
std::shared_ptr<Control> addControl(Map& map);

// A tracked layer's dynamic offset names (camera_names.cpp): getXY arguments and
// the deprecation alerts of the old names.
namespace names {
bool isTracked(const Layer& layer);
void setCameraOffset(Layer& layer, const Value& x, const Value& y);
std::pair<double, double> getCameraOffset(Layer& layer);
void setOffset(Layer& layer, const Value& x, const Value& y);
std::pair<double, double> getOffset(Layer& layer);
}  // namespace names
}  // namespace camera

// What a layer is, as its "_type" field names it.
enum class LayerKind { Tile, Object, Image };

class Layer : public platform::Group {
 public:
  // Fields the engine reads, kept in the field table so that layer properties
  // from the map editor can set them: "_type" ("tile", "object", "image"),
  // "_name", "props", "cameraTrackingEnabled", "xParallax", "yParallax",
  // "tileCullingEnabled" (tile layers).
  Value field(std::string_view name) const { return getField(Value(name)); }
  void setFieldValue(std::string_view name, Value value) { setField(Value(name), std::move(value)); }
  std::string layerType() const;  // "_type" as text
  Value props() const { return field("props"); }

  // The typed reading of the same fields: the kind (named so beside the display
  // object's own kind(), which says Group), and the name ("" for a layer that
  // has none).
  LayerKind layerKind() const {
    const Value type = field("_type");
    if (type.isText() && type.asText() == "object") return LayerKind::Object;
    if (type.isText() && type.asText() == "image") return LayerKind::Image;
    return LayerKind::Tile;
  }
  std::string name() const {
    const Value v = field("_name");
    return v.isText() ? std::string(v.asText()) : std::string();
  }
  // This layer as one of the layer classes, or null when it is of another kind.
  template <class T>
  T* as() {
    return dynamic_cast<T*>(this);
  }
  template <class T>
  const T* as() const {
    return dynamic_cast<const T*>(this);
  }

  // Removes the layer group, with everything in it and their bodies.
  virtual void destroy();

  // The camera's fixed offset of this layer, added to its place in every view
  // update. Only a layer the camera tracks has one: cameraOffset() gives (0, 0)
  // for another, and setting it is refused (console line, then EngineError).
  bool isCameraTracked() const { return cameraRecord_ != nullptr; }
  std::pair<double, double> cameraOffset() const;
  void setCameraOffsetTo(double x, double y);

  // The dynamic names of the offset, present (true) on a tracked layer only.
  const BoundName<&camera::names::setCameraOffset, &camera::names::isTracked> setCameraOffset{*this};
  const BoundName<&camera::names::getCameraOffset, &camera::names::isTracked> getCameraOffset{*this};
  const BoundName<&camera::names::setOffset, &camera::names::isTracked> setOffset{*this};  // deprecated, warns
  const BoundName<&camera::names::getOffset, &camera::names::isTracked> getOffset{*this};  // deprecated, warns

 private:
  friend std::shared_ptr<camera::Control> camera::addControl(Map& map);
  // The camera's part for this layer, shared with the camera's control.
  std::shared_ptr<camera::LayerRecord> cameraRecord_;
};

// Tells every still group above `object` (Group::setStill) that what it shows
// has changed: the engine's own edits (a tile drawn, erased or animated) call it.
void markStillAncestors(const platform::DisplayObject& object);

// Physics bodies on objects in a display subtree (for counting what a layer made).
std::size_t countBodies(const platform::DisplayObject& root);

}  // namespace quarrow
