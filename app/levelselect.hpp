// The level select: a grid of 25 level buttons in a scroll view (open levels as
// blue buttons, locked ones as padlocks, small stars for the latest result), the
// more-apps button and the settings button that leads to the menu.
#pragma once

#include <vector>

#include "quarrow_platform/scene/Scene.hpp"
#include "quarrow_platform/widget/Button.hpp"
#include "quarrow_platform/widget/ScrollView.hpp"

namespace app {

class LevelSelectScene : public platform::scene::Scene {
 public:
  // Loading the module: prologue (iAd app id A), FBAD on iOS once per run, "app啟動".
  LevelSelectScene();
  void create(platform::Group& view) override;

  // Where a level's button sits, in the scroll view's content coordinates.
  static platform::Point buttonPosition(int level);

  platform::widget::ScrollView* scrollView() const { return scroll_.get(); }
  // Level n's button (1-based).
  platform::widget::Button* levelButton(int level) const;
  std::size_t smallStarsDrawn() const { return stars_.size(); }
  const std::vector<platform::Ref<platform::Polygon>>& smallStars() const { return stars_; }

 private:
  std::string prefix_;
  platform::Ref<platform::widget::ScrollView> scroll_;
  std::vector<platform::Ref<platform::widget::Button>> buttons_;
  std::vector<platform::Ref<platform::Polygon>> stars_;
};

}  // namespace app
