// The scroller example: a ball rolled by the tilt through a side view larger than
// the screen, made with the Quarrow engine. The map (tools/make_scroller_map.py)
// gives the rocks with their bodies, the animated crystals and flag, the sky that
// scrolls slower than the rest, and the start and the goal; the camera follows the
// ball, which lives in the map's object layer.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Quarrow/Quarrow.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"

namespace examples {

struct Scroller {
  quarrow::Ref<quarrow::Map> map;
  quarrow::ObjectLayer* things = nullptr;  // the object layer the ball rolls in
  platform::Ref<platform::Circle> ball;
  std::pair<double, double> goal;  // the goal's centre, in the map's pixels
  platform::Ref<platform::Text> hint;
  bool won = false;
  double wonAfterMs = 0;
  // Every contact of the ball that began, by the other object's name ("rock").
  std::vector<std::string> contacts;
  platform::ListenerId tiltListener = 0, frameListener = 0;
};

// One g of tilt is this many m/s^2 of world gravity, as in tilt_ball.
inline constexpr double kScrollerTiltGravity = 9.8;
// The ball's radius, and how close its centre must come to the goal's.
inline constexpr double kBallRadius = 11;
inline constexpr double kGoalReach = 20;

// Builds the map `scroller.json` from the folder `assets` into the stage, puts the
// ball at the map's start object (or at `start`, in the map's pixels) and starts
// the physics world. Throws quarrow::EngineError when the map is refused.
std::unique_ptr<Scroller> buildScroller(platform::Runtime& runtime, const std::filesystem::path& assets,
                                        std::optional<std::pair<double, double>> start = std::nullopt);
// Removes the map, the ball and the listeners and stops the physics world.
void destroyScroller(platform::Runtime& runtime, Scroller& scene);

}  // namespace examples
