// The camera's per-layer records, which move each tracked layer toward its
// parallax target, and the making of the camera for a built map. Positions are
// whole numbers. The bodies of what a layer holds move with the layer. The
// camera itself (its state and the operations a game calls) is quarrow::Camera
// in map.hpp; the map's dynamic names for them are in camera_names.cpp.
#pragma once

#include <memory>
#include <utility>

#include "Quarrow/quarrow_core/map/map.hpp"
#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/value/Value.hpp"

namespace quarrow {

class Layer;

namespace camera {

// One tracked layer: where the camera last put it before parallax (-viewX,
// -viewY after each update) and the fixed offset added in every update.
struct LayerRecord {
  Layer* layer = nullptr;            // held by the map's layer list, which outlives the record's use
  const Control* control = nullptr;  // the control that holds this record
  double x = 0, y = 0, xOffset = 0, yOffset = 0;
  // Moves the layer toward its target by the tracking level.
  void update();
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
