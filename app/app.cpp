// Registration of the game's scenes and its start-up.
#include "app.hpp"

#include <exception>
#include <string>

#include "config.hpp"
#include "game.hpp"
#include "identities.hpp"
#include "levels.hpp"
#include "levelselect.hpp"
#include "menu.hpp"
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/physics/Physics.hpp"
#include "quarrow_platform/scene/Scene.hpp"

namespace app {

void registerScenes() {
  platform::scene::registerScene<LevelSelectScene>(scenes::kLevelSelect);
  platform::scene::registerScene<MenuScene>(scenes::kMenu);
  levels::registerScenes();
}

namespace {

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an error that says nothing of itself";
  }
}

bool recovering = false;

}  // namespace

void recoverFromSceneError(const std::exception_ptr& error) {
  namespace scene = platform::scene;
  std::string where = scene::takeFailedLoad();
  if (where.empty()) where = scene::currentSceneName();
  // The level select cannot be gone back to when it is what fails; nor can a
  // failure on the way back be mended by going back again.
  if (recovering || where == scenes::kLevelSelect) {
    platform::console::writeLine("Scene error\t" + where + "\t" + describe(error));
    return;
  }
  platform::console::writeLine("Scene error\t" + where + "\t" + describe(error) + "\tback to the level select");
  recovering = true;
  try {
    // What leaving a level does, for whichever scene was there: every scene is
    // removed (its timers, listeners and map with it) and the level select built afresh.
    if (platform::Runtime* rt = platform::Runtime::current()) rt->physics().stop();
    hideAdverts();
    scene::removeAll();
    goScene(scenes::kLevelSelect);
  } catch (...) {
    std::string failed = scene::takeFailedLoad();
    platform::console::writeLine("Scene error\t" + (failed.empty() ? std::string(scenes::kLevelSelect) : failed) +
                                 "\t" + describe(std::current_exception()));
  }
  recovering = false;
}

void start(platform::Runtime& runtime) {
  runtime.setAccelerometerInterval(config::kAccelerometerHz);
  runtime.setErrorHandler(recoverFromSceneError);
  try {
    platform::scene::gotoScene(scenes::kLevelSelect);
  } catch (...) {
    recoverFromSceneError(std::current_exception());
  }
}

}  // namespace app
