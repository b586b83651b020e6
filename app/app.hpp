// The game's entry points: register its scenes and start it on a runtime. The
// program and the tests both go through these, so they run the same scenes.
#pragma once

#include "runtime/Runtime.hpp"

namespace app {

// Registers "levelselect", "1" to "25" and "menu".
void registerScenes();
// The start-up module: sets the accelerometer rate and goes to the level select
// with no transition, removing nothing first.
void start(platform::Runtime& runtime);

}  // namespace app
