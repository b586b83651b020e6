// The level select scene. Leans on the progress store, the platform's widgets
// (shape and image buttons, the scroll view) and the shell's scene entry.
#include "levelselect.hpp"

#include "config.hpp"
#include "fbad.hpp"
#include "game.hpp"
#include "identities.hpp"
#include "levels.hpp"
#include "mydata.hpp"

namespace app {

using namespace platform;

namespace {
// Builds the level grid from the player's progress. create first brings the saved value into the
// store, then goes through the levels in order, making a working button up to levelscore and a
// disabled padlock beyond it, each with the stars of its level. A button's id is also the scene
// name that its release enters, so the two must stay the same text. Level n's button is at index n
// - 1 of buttons_, which levelButton depends on.
const std::vector<Point> kSmallStar = {{0, -8}, {1.763, -2.427}, {7.608, -2.472}, {2.853, 0.927},   {4.702, 6.472},
                                       {0, 3},  {-4.702, 6.472}, {-2.853, 0.927}, {-7.608, -2.472}, {-1.763, -2.427}};
}

LevelSelectScene::LevelSelectScene() {
  prefix_ = scenePrologue(IadApp::A);
  if (game().platformName == kIos) fbad::load();
  logEvent(prefix_, "app啟動");
}

// Five buttons to a row, counted from zero: level 7 has index 6, so column 1 and row 1, which
// gives x = 64 + 75 = 139 and y = 64 + 45 = 109.
Point LevelSelectScene::buttonPosition(int level) {
  int index = level - 1;
  return {64.0 + 75.0 * (index % 5), 64.0 + 45.0 * (index / 5)};
}

widget::Button* LevelSelectScene::levelButton(int level) const {
  if (level < 1 || level > static_cast<int>(buttons_.size())) return nullptr;
  return buttons_[static_cast<std::size_t>(level - 1)].get();
}

void LevelSelectScene::create(Group& view) {
  Ref<Rect> background =
      display::newRect(&view, config::kCenterX, config::kCenterY, config::kContentWidth, config::kContentHeight);
  background->setFill({1, 1, 1, 1});

  widget::ScrollViewOptions scrollOptions;
  scrollOptions.width = 460;
  scrollOptions.height = 260;
  scrollOptions.horizontalScrollDisabled = true;
  scrollOptions.backgroundColor = {1, 1, 1, 1};
  // Made without a parent and filled first; it joins the view after the background and before the
  // two buttons at the top.
  scroll_ = widget::newScrollView(nullptr, scrollOptions);

  mydata::Store& store = mydata::store();
  store.init(mydata::gameOptions())->setVisible(false);
  // This must come before the loop, which reads levelscore to tell open levels from locked ones.
  // With nothing saved, the store keeps the value it has.
  if (std::optional<int> saved = store.load()) store.set(store.forRun(*saved));

  for (int n = 1; n <= store.maxLevels; ++n) {
    Point at = buttonPosition(n);
    std::string id = std::to_string(n);
    Ref<widget::Button> button;
    if (n <= store.levelscore) {
      widget::ShapeButtonOptions o;
      o.id = id;
      o.x = at.x;
      o.y = at.y;
      o.width = 48;
      o.height = 32;
      o.cornerRadius = 8;
      o.fillColor = {0, 0.5, 1, 1};
      o.fillOverColor = {0.5, 0.75, 1, 1};
      o.strokeColor = {0, 0, 1, 1};
      o.strokeOverColor = {0.333, 0.667, 1, 1};
      o.strokeWidth = 2;
      o.label = id;
      o.font = std::string(kSystemFontBold);
      o.fontSize = 18;
      o.labelColor = {1, 1, 1, 1};
      o.labelOverColor = {0.5, 0.5, 0.5, 1};
      // The number is raised above the centre to leave room for the stars, which are placed 8
      // below it.
      o.labelYOffset = -6;
      o.onRelease = [this](const widget::ButtonEvent& event) {
        std::string chosen = event.target->id();
        mydata::store().settings.currentLevel = chosen;
        logEvent(prefix_, "stage" + chosen);
        enterScene(chosen);
      };
      button = widget::newButton(nullptr, o);
    } else {
      widget::ImageButtonOptions o;
      o.id = id;
      o.x = at.x;
      o.y = at.y;
      o.defaultFile = "padlock-23163_1280.png";
      o.width = 48;
      o.height = 32;
      o.label = id;
      o.fontSize = 12;
      o.labelColor = {0.25, 0.25, 0.25, 1};
      o.labelOverColor = {0.25, 0.25, 0.25, 1};
      o.labelYOffset = 6;
      // A locked level has no release handler either, so enabling it here would not make it lead
      // anywhere.
      o.enabled = false;
      button = widget::newButton(nullptr, o);
    }
    scroll_->insert(button);
    buttons_.push_back(button);

    // The entries are indexed by the level number itself, not by number minus one. A level past
    // the end of the list counts as having no stars.
    int stars = n < static_cast<int>(store.settings.levels.size())
                    ? store.settings.levels[static_cast<std::size_t>(n)].stars
                    : 0;
    for (int j = 1; j <= stars; ++j) {
      // The places are fixed at 16 left of the centre, the centre and 16 right of it, filled from
      // the left: two stars take the offsets -16 and 0.
      Ref<Polygon> star = display::newPolygon(nullptr, at.x + 16 * j - 32, at.y + 8, kSmallStar);
      star->setFill({1, 0.9, 0, 1});
      star->setStroke({1, 0.8, 0, 1});
      star->setStrokeWidth(1);
      scroll_->insert(star);
      stars_.push_back(star);
    }
  }

  view.insert(scroll_);
  scroll_->setPosition(config::kCenterX, config::kCenterY);

  widget::ImageButtonOptions more;
  more.defaultFile = "MoreAppButton.png";
  more.width = 102.4;
  more.height = 50;
  more.x = config::kCenterX + 100;
  more.y = 30;
  more.onRelease = [this](const widget::ButtonEvent&) {
    logEvent(prefix_, "more app");
    openMakerAppList();
  };
  widget::newButton(&view, more);

  widget::ImageButtonOptions settings;
  settings.defaultFile = "settings-98446_1280.png";
  settings.width = 47.1;
  settings.height = 50;
  settings.x = config::kCenterX - 100;
  settings.y = 30;
  settings.onRelease = [this](const widget::ButtonEvent&) {
    std::string prefix = prefix_;  // the scene goes with its removal
    platform::scene::removeScene(scenes::kLevelSelect);
    goScene(scenes::kMenu);
    logEvent(prefix, "Menu");
  };
  widget::newButton(&view, settings);
}

}  // namespace app
