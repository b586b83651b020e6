// The engine's view of the screen: the visible edges and centre in content
// coordinates, its size, and the zoom from map pixels to content units.
// The engine only reads these; a game or the platform layer sets them.
#pragma once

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

// The current metrics (defaults: a 480 x 320 content area at zoom 1).
Metrics& current();
// Sets all metrics at once.
void set(const Metrics& metrics);
// Back to the defaults.
void reset();

}  // namespace quarrow::screen
