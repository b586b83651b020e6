// The content area and the timings every scene shares: 480 x 320 content units in
// landscape, stretched to the window by independent x and y factors.
#pragma once

namespace app::config {

inline constexpr double kContentWidth = 480;
inline constexpr double kContentHeight = 320;
inline constexpr double kCenterX = kContentWidth / 2;
inline constexpr double kCenterY = kContentHeight / 2;

// Every scene entry cross-fades for this long.
inline constexpr double kCrossFadeMs = 333;

// Accelerometer samples per second. One sample moves the ball by up to 15 units
// (a full 1 g tilt); at 60 a held 0.3 g tilt rolls 270 units a second, so the
// ball crosses the screen in 1.8 s, and one move per frame keeps the ball smooth.
inline constexpr double kAccelerometerHz = 60;

// Window size in pixels when none is asked for.
inline constexpr int kWindowWidth = 960;
inline constexpr int kWindowHeight = 640;

}  // namespace app::config
