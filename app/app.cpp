// Registration of the game's scenes and its start-up.
#include "app.hpp"

#include "config.hpp"
#include "levels.hpp"
#include "levelselect.hpp"
#include "menu.hpp"
#include "scene/Scene.hpp"

namespace app {

void registerScenes() {
  platform::scene::registerScene<LevelSelectScene>("levelselect");
  platform::scene::registerScene<MenuScene>("menu");
  levels::registerScenes();
}

void start(platform::Runtime& runtime) {
  runtime.setAccelerometerInterval(config::kAccelerometerHz);
  platform::scene::gotoScene("levelselect");
}

}  // namespace app
