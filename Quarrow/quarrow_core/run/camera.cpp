// The camera: the viewpoint, focus tracking within bounds that follow the map's
// zoom, and the per-layer update that moves each tracked layer toward its
// parallax target. Leans on tellwick for errors; the dynamic names that take
// Value arguments are in camera_names.cpp.
#include "Quarrow/quarrow_core/run/camera.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/map/map.hpp"
#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "Quarrow/quarrow_core/misc/geometry.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"

namespace quarrow::camera {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The lower edge is divided by the map's scale and the upper edge moves the
// same distance the other way; a range that would invert collapses to its
// middle. An axis with an open edge has nothing to scale: it takes its bounds
// as they are, so that clearing an edge frees the viewpoint there.
void scaleAxis(double min, double max, double scale, double& outMin, double& outMax) {
  if (!std::isfinite(min) || !std::isfinite(max)) {
    outMin = min;
    outMax = max;
    return;
  }
  double lo = min / scale;
  double hi = max - (lo - min);
  if (hi < lo) {
    const double d = lo - hi;
    hi = hi + d * 0.5;
    lo = lo - d * 0.5;
  }
  outMin = lo;
  outMax = hi;
}

}  // namespace

std::pair<double, double> Control::focusXY() const {
  if (focusObject) return {focusObject->x(), focusObject->y()};
  // Read at each call, so the camera follows the value as it changes. Should it
  // lose a coordinate later, the viewpoint stays on that axis.
  if (!focusValue.isAbsent()) return {focusValue.get("x").asNumber(viewX), focusValue.get("y").asNumber(viewY)};
  return {viewX, viewY};
}

void Control::forgetFocus() {
  focusObject = nullptr;
  focusValue = Value();
}

void Control::updateAddXY() {
  const screen::Metrics& now = screen::current();
  addX = now.centerX / map->xScale();
  addY = now.centerY / map->yScale();
}

void Control::scaleBounds(bool doX, bool doY) {
  if (!scaleBoundsToScreen) {
    scaledBounds = bounds;
    return;
  }
  if (doX) scaleAxis(bounds.xMin, bounds.xMax, map->xScale(), scaledBounds.xMin, scaledBounds.xMax);
  if (doY) scaleAxis(bounds.yMin, bounds.yMax, map->yScale(), scaledBounds.yMin, scaledBounds.yMax);
}

void Control::processCameraViewpoint() {
  if (!trackFocus) return;
  auto [fx, fy] = focusXY();
  const double sx = map->xScale(), sy = map->yScale();
  if (sx != xScale || sy != yScale) updateAddXY();
  if (sx != xScale) {
    xScale = sx;
    scaleBounds(true, false);
  }
  if (sy != yScale) {
    yScale = sy;
    scaleBounds(false, true);
  }
  viewX = roundHalfUp(geometry::clamp(fx, scaledBounds.xMin, scaledBounds.xMax));
  viewY = roundHalfUp(geometry::clamp(fy, scaledBounds.yMin, scaledBounds.yMax));
}

void Control::updateLayers() {
  for (auto& [index, record] : layer) record->update();
}

void LayerRecord::update() {
  const Control& c = *control;
  x = x + (-c.viewX - x);
  y = y + (-c.viewY - y);
  // Read in every update, so that a game may change a layer's parallax; the
  // keys are made once, as this runs for every layer in every update.
  static const Value kXParallax("xParallax"), kYParallax("yParallax");
  const double xParallax = layer->getField(kXParallax).asNumber(1);
  const double yParallax = layer->getField(kYParallax).asNumber(1);
  const double lx = layer->x(), ly = layer->y();
  // A map that names a parallax origin (Tiled 1.8) has its parallax layers where
  // Tiled draws them: aligned with the others when the view's centre is on the
  // origin. Without one, the factor scales the whole move as before.
  const double shiftX = c.hasParallaxOrigin ? (1 - xParallax) * (c.addX - c.parallaxOriginX) : 0;
  const double shiftY = c.hasParallaxOrigin ? (1 - yParallax) * (c.addY - c.parallaxOriginY) : 0;
  const double nx = roundHalfUp(lx - (lx - (x + c.addX) * xParallax - shiftX) * c.trackingLevel + xOffset);
  const double ny = roundHalfUp(ly - (ly - (y + c.addY) * yParallax - shiftY) * c.trackingLevel + yOffset);
  moveLayer(*layer, nx, ny);
}

void placeBodies(platform::DisplayObject& root) {
  if (platform::Body* body = root.body()) body->ownerMoved();
  if (root.kind() != platform::ObjectKind::Group) return;
  for (const auto& child : static_cast<platform::Group&>(root).children()) placeBodies(*child);
}

void moveLayer(Layer& layer, double x, double y) {
  if (layer.x() == x && layer.y() == y) return;
  layer.setPosition(x, y);
  placeBodies(layer);
}

std::shared_ptr<Control> addControl(Map& map) {
  const screen::Metrics& metrics = screen::current();
  auto control = std::make_shared<Control>();
  control->map = &map;
  control->trackingLevel = settings::get("defaultCameraTrackingLevel").asNumber(1);
  control->scaleBoundsToScreen = settings::get("scaleCameraBoundsToScreen").truthy();
  control->viewX = metrics.centerX;
  control->viewY = metrics.centerY;
  control->addX = metrics.centerX;
  control->addY = metrics.centerY;
  const Value originX = map.data().get("parallaxOriginX"), originY = map.data().get("parallaxOriginY");
  control->hasParallaxOrigin = originX.isNumber() || originY.isNumber();
  control->parallaxOriginX = originX.asNumber(0);
  control->parallaxOriginY = originY.asNumber(0);

  // Per-layer records for the tracked layers, at their layer-list indexes.
  for (int index = 1; index <= map.numLayers(); ++index) {
    Layer* layer = map.layer(index);
    if (layer == nullptr || !layer->field("cameraTrackingEnabled").truthy()) continue;
    auto record = std::make_shared<LayerRecord>();
    record->layer = layer;
    record->control = control.get();
    names::addLayerFunctions(*layer, record);
    control->layer[index] = std::move(record);
  }
  map.camera_.control_ = control;
  return control;
}

}  // namespace quarrow::camera

namespace quarrow {

namespace {

[[noreturn]] void refuse(const std::string& call, const std::string& what) {
  tellwick::error("Invalid argument passed to `Camera::" + call + "()`: " + what);
}

}  // namespace

void Camera::jumpTo(double x, double y) {
  setViewpoint(x, y);
  snap();
}

void Camera::follow(platform::DisplayObject& focus, bool snapNow) {
  control_->focusValue = Value();
  control_->focusObject = Ref<platform::DisplayObject>(&focus);
  control_->trackFocus = true;
  if (snapNow) snap();
}

void Camera::follow(const Value& focus, bool snapNow) {
  if (!focus.get("x").isNumber() || !focus.get("y").isNumber())
    refuse("follow", "expected a focus with numeric x and y but got " + focus.toString() + " instead");
  if (auto* object = dynamic_cast<platform::DisplayObject*>(focus.asObject())) {
    follow(*object, snapNow);
    return;
  }
  control_->focusObject = nullptr;
  control_->focusValue = focus;
  control_->trackFocus = true;
  if (snapNow) snap();
}

void Camera::setFocusTracking(bool on) {
  control_->trackFocus = on;
  if (!on) control_->forgetFocus();
}

void Camera::setBounds(double xMin, double yMin, double xMax, double yMax) {
  camera::Bounds& b = control_->bounds;
  b.xMin = std::min(xMin, xMax);
  b.xMax = std::max(xMin, xMax);
  b.yMin = std::min(yMin, yMax);
  b.yMax = std::max(yMin, yMax);
  control_->scaleBounds(true, true);
}

void Camera::clearBounds() { setBounds(-camera::kInf, -camera::kInf, camera::kInf, camera::kInf); }

camera::Bounds Camera::bounds() const { return control_->bounds; }

void Camera::setTrackingLevel(double level) {
  // Written as "not above 0" so that NaN is refused too.
  if (!(level > 0))
    refuse("setTrackingLevel", "expected a level > 0 but got " + platform::formatNumber(level) + " instead");
  control_->trackingLevel = level;
}

void Camera::setDamping(double damping) {
  if (!(damping > 0))
    refuse("setDamping", "expected damping > 0 but got " + platform::formatNumber(damping) + " instead");
  control_->trackingLevel = 1 / damping;
}

camera::LayerRecord* Camera::recordOf(const Layer& layer) const {
  for (auto& [index, record] : control_->layer)
    if (record->layer == &layer) return record.get();
  return nullptr;
}

void Camera::setLayerOffset(Layer& layer, double x, double y) {
  camera::LayerRecord* record = recordOf(layer);
  if (record == nullptr) refuse("setLayerOffset", "the layer is not one that the camera tracks");
  record->xOffset = x;
  record->yOffset = y;
}

std::pair<double, double> Camera::layerOffset(const Layer& layer) const {
  const camera::LayerRecord* record = recordOf(layer);
  return record != nullptr ? std::pair<double, double>(record->xOffset, record->yOffset)
                           : std::pair<double, double>(0, 0);
}

void Camera::snap() {
  // A map put together by hand may have no view update yet: nothing to bring along.
  if (map_->snapCamera) map_->snapCamera();
}

}  // namespace quarrow
