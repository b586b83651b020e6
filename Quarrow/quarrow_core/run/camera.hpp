// The camera's state and its per-update steps: the viewpoint, the focus it
// follows, the bounds that follow the map's zoom, and the per-layer records that
// move each tracked layer toward its parallax target. Positions are whole
// numbers. The bodies of what a layer holds move with the layer. The operations
// a game calls are quarrow::Camera's (map.hpp); the map's dynamic names for them
// are in camera_names.cpp.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "Quarrow/quarrow_core/map.hpp"
#include "display/Display.hpp"
#include "value/Value.hpp"

namespace quarrow {

class Layer;

namespace camera {

struct Control;

// One tracked layer: where the camera last put it before parallax (-viewX,
// -viewY after each update) and the fixed offset added in every update.
struct LayerRecord {
  Layer* layer = nullptr;            // held by the map's layer list, which outlives the record's use
  const Control* control = nullptr;  // the control that holds this record
  double x = 0, y = 0, xOffset = 0, yOffset = 0;
  // Moves the layer toward its target by the tracking level.
  void update();
};

// What the camera keeps, one per map. Camera (map.hpp) owns it and gives the
// checked operations; the view update calls the steps below.
struct Control {
  Map* map = nullptr;
  double trackingLevel = 1;
  bool scaleBoundsToScreen = true;
  double viewX = 0, viewY = 0;
  std::map<int, std::shared_ptr<LayerRecord>> layer;  // by layer index, tracked layers only
  double xScale = 1, yScale = 1;                      // the map scale last noticed
  double addX = 0, addY = 0;                          // the screen centre at that scale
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

// Physics bodies stand in content coordinates. These keep them where their
// objects are drawn once a group that holds the objects has moved:
// `placeBodies` moves the body of every object in `root` (itself included) to
// where the object now stands; `moveLayer` moves a layer and, when that changes
// its place, the bodies in it. The camera moves every tracked layer so; a game
// that moves a layer itself can call `moveLayer`, and one that moves or scales
// the whole map calls `placeBodies(map)` afterwards.
void placeBodies(platform::DisplayObject& root);
void moveLayer(Layer& layer, double x, double y);

// Builds the camera's state, hands it to the map's Camera, and gives each
// tracked layer its offset functions.
std::shared_ptr<Control> addControl(Map& map);

namespace names {
// The layer's dynamic offset functions (camera_names.cpp).
void addLayerFunctions(Layer& layer, const std::shared_ptr<LayerRecord>& record);
}  // namespace names

}  // namespace camera
}  // namespace quarrow
