// Screen metrics storage. Until a game sets them, they follow the platform's
// stage: its content area is the screen, at zoom 1. The stage's size comes
// through a function that map assembly gives, so that a program which only
// reads maps links no display.
#include "Quarrow/quarrow_core/misc/screen.hpp"

#include <utility>

namespace quarrow::screen {

namespace {

Metrics stored;
bool setByGame = false;
StageSize& stageSize() {
  static StageSize size;
  return size;
}
// The stage's size when the metrics last took it; a change is taken again.
double stageWidth = -1, stageHeight = -1;

void followStage() {
  if (!stageSize()) return;
  const auto [w, h] = stageSize()();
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

void followStageOf(StageSize size) {
  stageSize() = std::move(size);
  stageWidth = stageHeight = -1;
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
