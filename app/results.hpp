// What follows an attempt: the grading of a win in stars, the big stars, the
// lose panel, the win panel with its share icons and next-level button, and
// sharing to Facebook and Twitter. The level scene calls these and keeps what
// they make: the lose panel goes with its attempt, the rest with the scene.
#pragma once

#include <functional>
#include <vector>

#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/widget/Button.hpp"

namespace app {

// Stars for a won attempt from its whole seconds: 0-19 give 3, 20-59 give 2, more 1.
int gradeStars(int count);

namespace results {

// `stars` big stars into the view, right of the centre first.
std::vector<platform::Ref<platform::Polygon>> drawStars(platform::Group& view, int stars);

// The lose panel in the middle of the view; `retry` runs when a touch on it ends.
platform::Ref<platform::widget::ImageButton> showLosePanel(platform::Group& view, std::function<void()> retry);

// The win panel: the share icons of the platform (after asking for its name
// afresh) and the next-level button over the middle of the view.
struct WinPanel {
  platform::Ref<platform::Image> facebookIcon, twitterIcon, shareIcon;  // null where the platform has none
  platform::Ref<platform::widget::ImageButton> nextButton;
};
struct WinActions {
  std::function<void()> facebookShare, twitterShare, next;
};
WinPanel showWinPanel(platform::Group& view, WinActions actions);

// On iOS and Android: a Facebook login, then the feed dialog with the game's store link.
void facebookShare();
// Twitter's share popup with the stars and the level, or an alert when it cannot show.
void twitterShare(int stars, int level);

}  // namespace results
}  // namespace app
