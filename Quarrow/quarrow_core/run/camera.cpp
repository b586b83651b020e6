// The camera: the viewpoint, focus tracking within bounds that follow the map's
// zoom, and the per-layer update that moves each tracked layer toward its
// parallax target. Leans on getXY for coordinates and tellwick for errors.
#include "Quarrow/quarrow_core/run/camera.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/map.hpp"
#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"

namespace quarrow::camera {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Nearest whole number, a half going up (toward +infinity).
double roundHalfUp(double v) { return std::floor(v + 0.5); }

// The number an argument gives, or its text form for a message.
std::string shown(const Value& v) { return v.isNumber() ? platform::formatNumber(v.asNumber()) : v.toString(); }

void setTrackingLevelOf(Control& control, const Value& t) {
  if (!t.truthy()) tellwick::error("Missing argument to `map.setTrackingLevel()`");
  // Written as "not above 0" so that a value that is no number at all is refused too.
  if (!(t.isNumber() && t.asNumber() > 0))
    tellwick::error("Invalid argument passed to `map.setTrackingLevel()`: expected t > 0 but got " + shown(t) +
                    " instead");
  control.trackingLevel = t.asNumber();
}

void setDampingOf(Control& control, const Value& d) {
  if (!d.truthy()) tellwick::error("Missing argument to `map.setDamping()`");
  if (!d.isNumber() || d.asNumber() == 0)
    tellwick::error("Invalid argument passed to `map.setDamping()`: expected d > 0 but got " + shown(d) + " instead.");
  // A negative damping is refused by the tracking level's own check, with 1 / d.
  setTrackingLevelOf(control, Value(1 / d.asNumber()));
}

// One edge of setCameraBounds: a number is taken, false clears the edge to the
// given infinity, anything else (absent) keeps the current value.
double boundEdge(const Value& given, double current, double cleared) {
  if (given.isNumber()) return given.asNumber();
  if (given.isBoolean() && !given.asBoolean()) return cleared;
  return current;
}

}  // namespace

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
  Control* self = control.get();
  Map* m = &map;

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

  // The control's own operations reach the control and the map by plain
  // pointers: the map holds the control, so both live as long as these run.
  auto viewpointSource = [self] { return std::pair<double, double>(self->viewX, self->viewY); };
  control->getFocusXY = viewpointSource;

  control->updateAddXY = [self, m] {
    const screen::Metrics& now = screen::current();
    self->addX = now.centerX / m->xScale();
    self->addY = now.centerY / m->yScale();
  };

  // The lower edge is divided by the map's scale and the upper edge moves the
  // same distance the other way; a range that would invert collapses to its
  // middle. An axis with an open edge has nothing to scale: it takes its bounds
  // as they are, so that clearing an edge with false frees the viewpoint there.
  control->scaleBounds = [self, m](bool doX, bool doY) {
    if (!self->scaleBoundsToScreen) {
      self->scaledBounds = self->bounds;
      return;
    }
    auto scaleAxis = [](double min, double max, double scale, double& outMin, double& outMax) {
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
    };
    if (doX)
      scaleAxis(self->bounds.xMin, self->bounds.xMax, m->xScale(), self->scaledBounds.xMin, self->scaledBounds.xMax);
    if (doY)
      scaleAxis(self->bounds.yMin, self->bounds.yMax, m->yScale(), self->scaledBounds.yMin, self->scaledBounds.yMax);
  };

  control->processCameraViewpoint = [self, m] {
    if (!self->trackFocus) return;
    auto [fx, fy] = self->getFocusXY();
    const double sx = m->xScale(), sy = m->yScale();
    if (sx != self->xScale || sy != self->yScale) self->updateAddXY();
    if (sx != self->xScale) {
      self->xScale = sx;
      self->scaleBounds(true, false);
    }
    if (sy != self->yScale) {
      self->yScale = sy;
      self->scaleBounds(false, true);
    }
    fx = functions::clamp(fx, self->scaledBounds.xMin, self->scaledBounds.xMax);
    fy = functions::clamp(fy, self->scaledBounds.yMin, self->scaledBounds.yMax);
    // Through the map's function, as a game would see it.
    if (m->setViewpoint) m->setViewpoint(Value(fx), Value(fy));
  };

  // Per-layer records for the tracked layers, at their layer-list indexes.
  std::weak_ptr<Control> weakControl = control;
  for (int index = 1; index <= map.numLayers(); ++index) {
    Layer* layer = map.layer(index);
    if (layer == nullptr || !layer->field("cameraTrackingEnabled").truthy()) continue;
    auto record = std::make_shared<LayerRecord>();
    LayerRecord* rec = record.get();
    // The record holds the control weakly and the layer by a plain pointer: the
    // control holds the record, and the layer holds it through its functions.
    rec->update = [rec, layer, weakControl] {
      auto c = weakControl.lock();
      if (!c) return;
      rec->x = rec->x + (-c->viewX - rec->x);
      rec->y = rec->y + (-c->viewY - rec->y);
      // Read in every update, so that a game may change a layer's parallax;
      // the keys are made once, as this runs for every layer in every update.
      static const Value kXParallax("xParallax"), kYParallax("yParallax");
      const double xParallax = layer->getField(kXParallax).asNumber(1);
      const double yParallax = layer->getField(kYParallax).asNumber(1);
      const double lx = layer->x(), ly = layer->y();
      // A map that names a parallax origin (Tiled 1.8) has its parallax layers
      // where Tiled draws them: aligned with the others when the view's centre is on
      // the origin. Without one, the factor scales the whole move as before.
      const double shiftX = c->hasParallaxOrigin ? (1 - xParallax) * (c->addX - c->parallaxOriginX) : 0;
      const double shiftY = c->hasParallaxOrigin ? (1 - yParallax) * (c->addY - c->parallaxOriginY) : 0;
      const double nx =
          roundHalfUp(lx - (lx - (rec->x + c->addX) * xParallax - shiftX) * c->trackingLevel + rec->xOffset);
      const double ny =
          roundHalfUp(ly - (ly - (rec->y + c->addY) * yParallax - shiftY) * c->trackingLevel + rec->yOffset);
      moveLayer(*layer, nx, ny);
    };

    auto setOffset = [record](const Value& x, const Value& y) {
      auto [ox, oy] = functions::getXY(x, y);
      record->xOffset = ox;
      record->yOffset = oy;
    };
    auto getOffset = [record] { return std::pair<double, double>(record->xOffset, record->yOffset); };
    layer->setCameraOffset = setOffset;
    layer->getCameraOffset = getOffset;
    layer->setOffset = [setOffset](const Value& x, const Value& y) {
      tellwick::alert("Warning: `layer.setOffset()` is deprecated in favor of `layer.setCameraOffset()`.");
      setOffset(x, y);
    };
    layer->getOffset = [getOffset] {
      tellwick::alert("Warning: `layer.getOffset()` is deprecated in favor of `layer.getCameraOffset()`.");
      return getOffset();
    };
    control->layer[index] = std::move(record);
  }

  // The map's camera functions hold the control; the map lets go of them in destroy().
  map.setViewpoint = [control](const Value& x, const Value& y) {
    auto [vx, vy] = functions::getXY(x, y);
    control->viewX = roundHalfUp(vx);
    control->viewY = roundHalfUp(vy);
  };
  map.getViewpoint = [control] { return std::pair<double, double>(control->viewX, control->viewY); };
  map.positionCamera = [m](const Value& x, const Value& y) {
    if (m->setViewpoint) m->setViewpoint(x, y);
    if (m->snapCamera) m->snapCamera();
  };
  map.enableFocusTracking = [control, viewpointSource](const Value& on) {
    control->trackFocus = on.truthy();
    if (!control->trackFocus) control->getFocusXY = viewpointSource;
  };
  map.setCameraFocus = [control, m](const Value& focus, const Value& noSnap) {
    if (focus.isAbsent() || !focus.get("x").isNumber() || !focus.get("y").isNumber())
      tellwick::error("Invalid focus object passed to `map.setCameraFocus()`");
    // Read at each call, so the camera follows the object as it moves. Should
    // the object lose a coordinate later, the viewpoint stays on that axis.
    Control* c = control.get();
    control->getFocusXY = [c, focus] {
      return std::pair<double, double>(focus.get("x").asNumber(c->viewX), focus.get("y").asNumber(c->viewY));
    };
    control->trackFocus = true;
    if (!noSnap.truthy() && m->snapCamera) m->snapCamera();
  };
  map.setCameraBounds = [control](const Value& bounds) {
    Bounds& b = control->bounds;
    const double x1 = boundEdge(bounds.get("xMin"), b.xMin, -kInf);
    const double x2 = boundEdge(bounds.get("xMax"), b.xMax, kInf);
    const double y1 = boundEdge(bounds.get("yMin"), b.yMin, -kInf);
    const double y2 = boundEdge(bounds.get("yMax"), b.yMax, kInf);
    b.xMin = std::min(x1, x2);
    b.xMax = std::max(x1, x2);
    b.yMin = std::min(y1, y2);
    b.yMax = std::max(y1, y2);
    control->scaleBounds(true, true);
  };
  map.setTrackingLevel = [control](const Value& t) { setTrackingLevelOf(*control, t); };
  map.setDamping = [control](const Value& d) { setDampingOf(*control, d); };
  map.getTrackingLevel = [control] { return control->trackingLevel; };
  map.getDamping = [control] { return 1 / control->trackingLevel; };

  return control;
}

}  // namespace quarrow::camera
