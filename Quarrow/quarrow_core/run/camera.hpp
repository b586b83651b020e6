// The camera: moves the layers of a built map so that the viewpoint stands at
// the screen centre, following a focus object within bounds, with per-layer
// parallax, offsets and a tracking level. Positions are whole numbers.
#pragma once

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <utility>

#include "value/Value.hpp"

namespace quarrow {

class Map;

namespace camera {

struct Bounds {
  double xMin = -std::numeric_limits<double>::infinity();
  double yMin = -std::numeric_limits<double>::infinity();
  double xMax = std::numeric_limits<double>::infinity();
  double yMax = std::numeric_limits<double>::infinity();
};

struct LayerRecord {
  double x = 0, y = 0, xOffset = 0, yOffset = 0;
  std::function<void()> update;
};

struct Control {
  double trackingLevel = 1;
  bool scaleBoundsToScreen = true;
  double viewX = 0, viewY = 0;
  std::map<int, std::shared_ptr<LayerRecord>> layer;  // by layer index, tracked layers only
  double xScale = 1, yScale = 1;
  double addX = 0, addY = 0;
  Bounds bounds, scaledBounds;
  bool trackFocus = false;
  std::function<std::pair<double, double>()> getFocusXY;
  std::function<void(bool doX, bool doY)> scaleBounds;
  std::function<void()> updateAddXY;
  std::function<void()> processCameraViewpoint;
};

// Builds the control record and gives the map its camera functions and each
// tracked layer its offset functions.
std::shared_ptr<Control> addControl(Map& map);

}  // namespace camera
}  // namespace quarrow
