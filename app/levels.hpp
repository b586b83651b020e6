// The level table: the only differences between the 25 level scenes (map file,
// goal and ball start in content units, the iAd app id of the prologue).
#pragma once

#include <string>

#include "game.hpp"
#include "quarrow_platform/display/Geometry.hpp"

namespace app::levels {

inline constexpr int kCount = 25;

struct Level {
  int number;
  const char* mapFile;
  platform::Point goal;
  platform::Point start;
  IadApp iad;
};

// Level 1 to 25; null outside.
const Level* find(int number);
const Level& at(int number);  // 1..25, asserted

// The scene name of a level ("1" to "25").
std::string sceneName(int number);

// Registers the 25 level scenes.
void registerScenes();

}  // namespace app::levels
