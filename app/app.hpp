// The game's entry points: register its scenes and start it on a runtime. The
// program and the tests both go through these, so they run the same scenes.
#pragma once

#include <exception>

#include "quarrow_platform/runtime/Runtime.hpp"

namespace app {

// Registers "levelselect", "1" to "25" and "menu".
void registerScenes();
// The start-up module: sets the accelerometer rate and goes to the level select
// with no transition, removing nothing first. From then on, whatever escapes a
// scene goes to recoverFromSceneError.
void start(platform::Runtime& runtime);

// What the game does with an exception that escaped a scene (its module, its
// create, a handler, a timer): one console line "Scene error", the scene, what
// the error says and "back to the level select"; then every scene is removed and
// the level select entered afresh. When the level select itself fails, or the way
// back does, the line is all.
void recoverFromSceneError(std::exception_ptr error);

}  // namespace app
