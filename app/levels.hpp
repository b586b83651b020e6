// The level table: the only differences between the 25 level scenes (map file,
// goal and ball start in content units, the iAd app id of the prologue).
#pragma once

#include <string>

#include "game.hpp"
#include "identities.hpp"
#include "quarrow_platform/display/Geometry.hpp"

namespace app::levels {

struct Level {
  int number;
  const char* mapFile;
  platform::Point goal;
  platform::Point start;
  IadApp iad;
};

// Level 1 to levels::kCount (identities.hpp, with a level's scene name); null outside.
const Level* find(int number);
const Level& at(int number);  // 1..25, asserted

// Registers the 25 level scenes.
void registerScenes();

}  // namespace app::levels
