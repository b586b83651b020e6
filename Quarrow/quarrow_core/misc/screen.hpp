// The engine's view of the screen: the visible edges and centre in content
// coordinates, its size, and the zoom from map pixels to content units.
// The engine only reads these; a game or the platform layer sets them.
#pragma once

#include <functional>
#include <utility>

namespace quarrow::screen {

struct Metrics {
  double left = 0;
  double top = 0;
  double right = 480;
  double bottom = 320;
  double centerX = 240;
  double centerY = 160;
  double width = 480;
  double height = 320;
  double zoomX = 1;
  double zoomY = 1;
};

// The current metrics. Until `set` is called they follow the platform's stage:
// its content area (0, 0 to contentWidth, contentHeight) at zoom 1, taken again
// whenever the stage's size changes.
Metrics& current();
// Sets all metrics at once; from then on they stay as set.
void set(const Metrics& metrics);
// Back to following the stage.
void reset();

// Where the stage's content size comes from (map assembly gives the platform's
// stage; without one the metrics keep their defaults, 480 x 320).
using StageSize = std::function<std::pair<double, double>()>;
void followStageOf(StageSize size);

}  // namespace quarrow::screen
