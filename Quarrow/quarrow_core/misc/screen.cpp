// Screen metrics storage. Until a game sets them, they follow the platform's
// stage: its content area is the screen, at zoom 1.
#include "Quarrow/quarrow_core/misc/screen.hpp"

#include "display/Display.hpp"

namespace quarrow::screen {

namespace {

Metrics stored;
bool setByGame = false;
// The stage's size when the metrics last took it; a change is taken again.
double stageWidth = -1, stageHeight = -1;

void followStage() {
  const platform::Stage& stage = platform::Stage::current();
  const double w = stage.contentWidth(), h = stage.contentHeight();
  if (w == stageWidth && h == stageHeight) return;
  stageWidth = w;
  stageHeight = h;
  stored.left = 0;
  stored.top = 0;
  stored.right = w;
  stored.bottom = h;
  stored.width = w;
  stored.height = h;
  stored.centerX = w / 2;
  stored.centerY = h / 2;
}

}  // namespace

Metrics& current() {
  if (!setByGame) followStage();
  return stored;
}

void set(const Metrics& metrics) {
  stored = metrics;
  setByGame = true;
}

void reset() {
  stored = Metrics{};
  setByGame = false;
  stageWidth = stageHeight = -1;
}

}  // namespace quarrow::screen
