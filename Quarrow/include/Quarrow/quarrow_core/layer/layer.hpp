// What every layer of a built map is: a display group whose fields carry the
// layer's name and kind, its props, the camera defaults and whatever the map's
// layer properties set. The camera adds its offset functions to tracked layers.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/value/Value.hpp"

namespace quarrow {

using platform::Ref;
using platform::Value;

class Map;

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

  // Set by the camera on layers it tracks (empty otherwise).
  std::function<void(const Value& x, const Value& y)> setCameraOffset;
  std::function<std::pair<double, double>()> getCameraOffset;
  std::function<void(const Value& x, const Value& y)> setOffset;  // deprecated name, warns
  std::function<std::pair<double, double>()> getOffset;           // deprecated name, warns
};

// Tells every still group above `object` (Group::setStill) that what it shows
// has changed: the engine's own edits (a tile drawn, erased or animated) call it.
void markStillAncestors(const platform::DisplayObject& object);

// Physics bodies on objects in a display subtree (for counting what a layer made).
std::size_t countBodies(const platform::DisplayObject& root);

}  // namespace quarrow
