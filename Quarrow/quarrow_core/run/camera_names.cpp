// The camera's dynamic names: the map's camera functions and a tracked layer's
// offset functions as a game script calls them, with coordinates read by getXY
// and the console texts that name `map.setViewpoint()` and the rest. Each one
// forwards to quarrow::Camera (camera.cpp) and keeps nothing of its own.
#include <limits>
#include <string>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/map/map.hpp"
#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "Quarrow/quarrow_core/misc/geometry.hpp"
#include "Quarrow/quarrow_core/run/camera.hpp"

namespace quarrow::camera::names {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Kept out of line so that the names' common path stays small.
[[noreturn, gnu::cold, gnu::noinline]] void noCamera(const char* name) {
  tellwick::error(std::string("`map.") + name + "()` needs the camera, and this map has none (setting `enableCamera`)");
}

Camera& cameraOf(Map& map, const char* name) {
  Camera* camera = map.camera();
  if (camera == nullptr) noCamera(name);
  return *camera;
}

// The number an argument gives, or its text form for a message.
std::string shown(const Value& v) { return v.isNumber() ? platform::formatNumber(v.asNumber()) : v.toString(); }

// One edge of setCameraBounds: a number is taken, false clears the edge to the
// given infinity, anything else (absent) keeps the current value.
double boundEdge(const Value& given, double current, double cleared) {
  if (given.isNumber()) return given.asNumber();
  if (given.isBoolean() && !given.asBoolean()) return cleared;
  return current;
}

}  // namespace

void setViewpoint(Map& map, const Value& x, const Value& y) {
  Camera& camera = cameraOf(map, "setViewpoint");
  auto [vx, vy] = geometry::getXY(x, y);
  camera.setViewpoint(vx, vy);
}

std::pair<double, double> getViewpoint(Map& map) { return cameraOf(map, "getViewpoint").viewpoint(); }

void positionCamera(Map& map, const Value& x, const Value& y) {
  Camera& camera = cameraOf(map, "positionCamera");
  auto [vx, vy] = geometry::getXY(x, y);
  camera.jumpTo(vx, vy);
}

void enableFocusTracking(Map& map, const Value& on) {
  cameraOf(map, "enableFocusTracking").setFocusTracking(on.truthy());
}

void setCameraFocus(Map& map, const Value& focus, const Value& noSnap) {
  Camera& camera = cameraOf(map, "setCameraFocus");
  if (focus.isAbsent() || !focus.get("x").isNumber() || !focus.get("y").isNumber())
    tellwick::error("Invalid focus object passed to `map.setCameraFocus()`");
  camera.follow(focus, !noSnap.truthy());
}

void setCameraBounds(Map& map, const Value& bounds) {
  Camera& camera = cameraOf(map, "setCameraBounds");
  const Bounds b = camera.bounds();
  camera.setBounds(boundEdge(bounds.get("xMin"), b.xMin, -kInf), boundEdge(bounds.get("yMin"), b.yMin, -kInf),
                   boundEdge(bounds.get("xMax"), b.xMax, kInf), boundEdge(bounds.get("yMax"), b.yMax, kInf));
}

void setTrackingLevel(Map& map, const Value& t) {
  Camera& camera = cameraOf(map, "setTrackingLevel");
  if (!t.truthy()) tellwick::error("Missing argument to `map.setTrackingLevel()`");
  // Written as "not above 0" so that a value that is no number at all is refused too.
  if (!(t.isNumber() && t.asNumber() > 0))
    tellwick::error("Invalid argument passed to `map.setTrackingLevel()`: expected t > 0 but got " + shown(t) +
                    " instead");
  camera.setTrackingLevel(t.asNumber());
}

void setDamping(Map& map, const Value& d) {
  cameraOf(map, "setDamping");
  if (!d.truthy()) tellwick::error("Missing argument to `map.setDamping()`");
  if (!d.isNumber() || d.asNumber() == 0)
    tellwick::error("Invalid argument passed to `map.setDamping()`: expected d > 0 but got " + shown(d) + " instead.");
  // A negative damping is refused by the tracking level's own check, with 1 / d.
  setTrackingLevel(map, Value(1 / d.asNumber()));
}

double getTrackingLevel(Map& map) { return cameraOf(map, "getTrackingLevel").trackingLevel(); }
double getDamping(Map& map) { return cameraOf(map, "getDamping").damping(); }

void addLayerFunctions(Layer& layer, const std::shared_ptr<LayerRecord>& record) {
  // The functions hold the record, which is the camera's own part for this layer.
  auto setOffset = [record](const Value& x, const Value& y) {
    auto [ox, oy] = geometry::getXY(x, y);
    record->xOffset = ox;
    record->yOffset = oy;
  };
  auto getOffset = [record] { return std::pair<double, double>(record->xOffset, record->yOffset); };
  layer.setCameraOffset = setOffset;
  layer.getCameraOffset = getOffset;
  layer.setOffset = [setOffset](const Value& x, const Value& y) {
    tellwick::alert("Warning: `layer.setOffset()` is deprecated in favor of `layer.setCameraOffset()`.");
    setOffset(x, y);
  };
  layer.getOffset = [getOffset] {
    tellwick::alert("Warning: `layer.getOffset()` is deprecated in favor of `layer.getCameraOffset()`.");
    return getOffset();
  };
}

}  // namespace quarrow::camera::names
