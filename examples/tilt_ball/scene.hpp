// The tilt-ball example scene: a ball that rolls where the device is tilted,
// among static boxes, with a spinning sprite and a star that senses the ball.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"

namespace examples {

struct TiltBall {
  platform::Ref<platform::Group> view;
  platform::Ref<platform::Image> ball;
  std::vector<platform::Ref<platform::Rect>> walls;  // the frame first (left, right, top, bottom), then the inner boxes
  platform::Ref<platform::Sprite> spinner;
  platform::Ref<platform::Polygon> star;
  platform::Ref<platform::Text> hint;
  // Every collision report of the ball, in order: "began wall-5", "ended star", ...
  std::vector<std::string> contacts;
  platform::ListenerId tiltListener = 0;
};

// How hard the tilt pulls: one g of tilt is this many m/s^2 of world gravity.
inline constexpr double kTiltGravity = 9.8;

// Builds the scene into the stage; `assets` holds ball.png and spinner.png.
// Starts the physics world. The tilt sets the world's gravity.
std::unique_ptr<TiltBall> buildTiltBall(platform::Runtime& runtime, const std::filesystem::path& assets);
// Removes the scene's objects and listeners and stops the physics world.
void destroyTiltBall(platform::Runtime& runtime, TiltBall& scene);

}  // namespace examples
