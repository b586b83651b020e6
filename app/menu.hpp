// The menu: an info button that shows the credits, a back button to the level
// select, and the sound switch with its label "SOUND".
#pragma once

#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/scene/Scene.hpp"

namespace app {

class MenuScene : public platform::scene::Scene {
 public:
  // Loading the module: the menu's prologue, then "選單" on iOS and Android.
  MenuScene();
  void create(platform::Group& view) override;
  void destroy() override;

  platform::Image* infoButton() const { return info_.get(); }
  platform::Image* backButton() const { return back_.get(); }
  platform::Image* soundOnImage() const { return soundOn_.get(); }
  platform::Image* soundOffImage() const { return soundOff_.get(); }
  platform::Text* label() const { return label_.get(); }
  // The credits while they are shown (null otherwise).
  platform::Image* credits() const { return credits_.get(); }
  // Whether a tap on the credits closes them now (they swallow taps all the while they show).
  bool creditsTakeTaps() const { return credits_ && creditsClose_; }

  // The font the label asks for.
  static constexpr const char* kLabelFont = "Marker Felt";

 private:
  void toggleSound();
  void showCredits();
  void hideCredits();
  void logMenuEvent(const char* name) const;

  std::string prefix_;
  platform::Group* view_ = nullptr;
  platform::Ref<platform::Image> info_, back_, soundOn_, soundOff_, credits_;
  platform::Ref<platform::Text> label_;
  platform::ListenerId creditsTap_ = 0;
  bool creditsClose_ = false;
};

}  // namespace app
