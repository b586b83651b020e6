// The menu scene: the credits with their 300 ms slides, the sound switch over the
// progress store's soundOn, and the way back. Leans on the platform's display
// tree, tweens and scene manager.
#include "menu.hpp"

#include "config.hpp"
#include "game.hpp"
#include "identities.hpp"
#include "mydata.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"

namespace app {

using namespace platform;

namespace {
Ref<Image> imageAt(Group* parent, const char* file, double w, double h, double x, double y) {
  Ref<Image> image = display::newImageRect(parent, file, w, h);
  image->setPosition(x, y);
  return image;
}

template <class F>
void onTap(const Ref<Image>& image, F fn) {
  image->addTapListener([fn](const TapEvent&) {
    fn();
    return true;
  });
}
}  // namespace

MenuScene::MenuScene() {
  prefix_ = menuPrologue();
  logMenuEvent("選單");
}

void MenuScene::logMenuEvent(const char* name) const {
  const std::string& platformName = game().platformName;
  if (platformName == kIos || platformName == kAndroid) logEvent(prefix_, name);
}

void MenuScene::create(Group& view) {
  view_ = &view;
  const double w = config::kContentWidth, h = config::kContentHeight;
  // Behind the controls: the menu's own screen, in the look of the credits.
  imageAt(&view, "menu_background.png", w, h, w * 0.5, h * 0.5);
  info_ = imageAt(&view, "info-150500_1280.png", 50.6, 50, w * 0.5, 30);
  back_ = imageAt(&view, "arrows-309037_1280.png", 51.9, 50, 30, 30);
  soundOff_ = imageAt(&view, "mute.png", 85, 41, w * 0.5 + 60, h * 0.5);
  soundOn_ = imageAt(&view, "sound-157173_1280.png", 85, 41, w * 0.5 + 60, h * 0.5);
  label_ = display::newText(&view, "SOUND", w * 0.5 - 70, h * 0.5, kLabelFont, 32);
  label_->setColor({1, 1, 1, 1});

  bool on = mydata::store().settings.soundOn;
  soundOn_->setVisible(on);
  soundOff_->setVisible(!on);

  onTap(soundOn_, [this] { toggleSound(); });
  onTap(soundOff_, [this] { toggleSound(); });
  onTap(info_, [this] { showCredits(); });
  onTap(back_, [] {
    platform::scene::removeScene(scenes::kMenu);
    goScene(scenes::kLevelSelect);
  });
}

void MenuScene::toggleSound() {
  logMenuEvent("聲音按鈕切換");
  mydata::Settings& settings = mydata::store().settings;
  settings.soundOn = !settings.soundOn;
  soundOn_->setVisible(settings.soundOn);
  soundOff_->setVisible(!settings.soundOn);
}

void MenuScene::showCredits() {
  if (credits_) return;
  logMenuEvent("資訊");
  view_->setVisible(false);
  const double w = config::kContentWidth, h = config::kContentHeight;
  credits_ = imageAt(nullptr, "credits.png", w, h, w * 0.5, h * 0.5);
  // While the credits are on screen they take every tap, so none reaches the
  // controls they cover; only after the opening slide does a tap close them.
  creditsTap_ = credits_->addTapListener([](const TapEvent&) { return true; });
  TweenOptions opening;
  opening.time = 300;
  opening.to = {{"y", h * 0.5}};
  opening.onComplete = [this](DisplayObject&) {
    if (!credits_) return;
    credits_->removeListener(creditsTap_);
    creditsClose_ = true;
    creditsTap_ = credits_->addTapListener([this](const TapEvent&) {
      hideCredits();
      return true;
    });
  };
  Runtime::current()->tweenTo(credits_, std::move(opening));
}

void MenuScene::hideCredits() {
  if (!credits_) return;
  credits_->removeListener(creditsTap_);
  creditsClose_ = false;
  // Sliding away, they still cover the menu: taps on them do nothing.
  creditsTap_ = credits_->addTapListener([](const TapEvent&) { return true; });
  view_->setVisible(true);
  TweenOptions closing;
  closing.time = 300;
  closing.to = {{"y", config::kContentHeight}};
  closing.onComplete = [this](DisplayObject& object) {
    object.removeSelf();
    credits_ = nullptr;
  };
  Runtime::current()->tweenTo(credits_, std::move(closing));
}

void MenuScene::destroy() {
  // The credits lie outside the view, so they do not go with it.
  if (credits_) {
    if (Runtime::current()) Runtime::current()->cancelTweensOf(credits_.get());
    credits_->removeSelf();
    credits_ = nullptr;
  }
}

}  // namespace app
