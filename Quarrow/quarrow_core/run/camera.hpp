// The camera: moves the layers of a built map so that the viewpoint stands at
// the screen centre, following a focus object within bounds, with per-layer
// parallax, offsets and a tracking level. Positions are whole numbers. The
// bodies of what a layer holds move with the layer.
#pragma once

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <utility>

#include "display/Display.hpp"
#include "value/Value.hpp"

namespace quarrow {

class Map;
class Layer;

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
  // The map's parallax origin in its pixels (at the zoom), when it names one.
  bool hasParallaxOrigin = false;
  double parallaxOriginX = 0, parallaxOriginY = 0;
  Bounds bounds, scaledBounds;
  bool trackFocus = false;
  std::function<std::pair<double, double>()> getFocusXY;
  std::function<void(bool doX, bool doY)> scaleBounds;
  std::function<void()> updateAddXY;
  std::function<void()> processCameraViewpoint;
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

// Builds the control record and gives the map its camera functions and each
// tracked layer its offset functions.
std::shared_ptr<Control> addControl(Map& map);

}  // namespace camera
}  // namespace quarrow
