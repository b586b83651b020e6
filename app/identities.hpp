// The game's identities, each named here once: how many levels there are, what
// its scenes are called, where the done button sits, and the names and sizes by
// which a level tells the ball's contacts apart. The scenes, the self-players,
// the program's options and the tests take them from here, so that a change is
// made in one place.
#pragma once

#include <string>

#include "quarrow_platform/display/Geometry.hpp"

namespace app {

namespace levels {

// Levels 1 to kCount; each is a scene of its own.
inline constexpr int kCount = 25;

// The scene name of a level: its number in decimal ("1" to "25").
inline std::string sceneName(int number) { return std::to_string(number); }

}  // namespace levels

namespace scenes {

inline constexpr const char* kLevelSelect = "levelselect";
inline constexpr const char* kMenu = "menu";

}  // namespace scenes

// The done button of a level, which leaves it for the level select: its centre
// in content units, and its size.
inline constexpr platform::Point kDoneButtonAt{16, 15};
inline constexpr double kDoneButtonWidth = 32, kDoneButtonHeight = 27.5;

// The field `name` of the bodies that end an attempt: the goal, which the level
// scene makes, and the holes, which the maps bring.
inline constexpr const char* kGoalName = "g";
inline constexpr const char* kHoleName = "hole";

// Both are circles; the goal's picture is as wide as its body.
inline constexpr double kGoalRadius = 12;
inline constexpr double kBallRadius = 12;

}  // namespace app
