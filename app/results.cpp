// What follows an attempt: grading, the big stars of a win, the lose and win
// panels, and sharing to Facebook and Twitter. Leans on the platform's widgets
// and its Facebook, share-popup and alert services.
#include "results.hpp"

#include <string>
#include <utility>

#include "config.hpp"
#include "game.hpp"
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/services/Alerts.hpp"
#include "quarrow_platform/services/Facebook.hpp"
#include "quarrow_platform/services/Share.hpp"

namespace app {

using namespace platform;
namespace facebook = platform::services::facebook;
namespace share = platform::services::share;
namespace alerts = platform::services::alerts;

namespace {

// Ten corners around the star's own centre, tips and notches in turn: tips lie 40 from the centre,
// as {0, -40}, and notches 15, as {0, 15}. The order traces the outline, so moving an entry would
// make the edges cross. The widest pair of tips spans about 76, which fits the 90 between
// neighbours in drawStars.
const std::vector<Point> kBigStar = {
    {23.511, 32.361},  {14.266, 4.635},    {38.042, -12.361}, {8.817, -12.135},  {0, -40},
    {-8.817, -12.135}, {-38.042, -12.361}, {-14.266, 4.635},  {-23.511, 32.361}, {0, 15}};

// The action is kept inside the tap listener and called without a check, so it must not be empty.
// Returning true marks the tap as handled, so it goes no further.
Ref<Image> icon(Group& view, const char* file, double x, double y, std::function<void()> action) {
  Ref<Image> image = display::newImageRect(&view, file, 48, 48);
  image->setPosition(x, y);
  image->addTapListener([action = std::move(action)](const TapEvent&) {
    action();
    return true;
  });
  return image;
}

// Receives what follows the login begun by facebookShare. A successful login opens the feed dialog
// from here, and the dialog's own outcome comes back as a later event that is only logged.
void facebookListener(const facebook::FacebookEvent& event) {
  console::writeLine("event.name:\t" + event.name);
  console::writeLine(std::string("isError: \t") + (event.isError ? "true" : "false"));
  console::writeLine(std::string("didComplete: \t") + (event.didComplete ? "true" : "false"));
  console::writeLine("event.type:\t" + event.type);
  // All three conditions are needed: a failed login, or a session event in another phase, matches
  // no branch and ends with the log lines above.
  if (event.type == "session" && event.phase == "login" && !event.isError) {
    reportAndRefreshPlatformName();
    const std::string& name = game().platformName;
    if (name == kIos) {
      facebook::showDialog("feed", {{"link", link("iosStore")}});
    } else if (name == kAndroid) {
      facebook::showDialog("feed", {{"link", link("androidStore")}});
    }
  } else if (event.type == "request") {
    console::writeLine("facebook request");
  } else if (event.type == "dialog") {
    console::writeLine("dialog\t" + event.response);
  }
}

}  // namespace

// The order of the tests supplies the lower bounds: 20 fails the first and gets 2, and 60 fails
// both and gets 1. Swapped, the tests would give 5 seconds 2 stars.
int gradeStars(int count) {
  if (count < 20) return 3;
  if (count < 60) return 2;
  return 1;
}

namespace results {

std::vector<Ref<Polygon>> drawStars(Group& view, int stars) {
  std::vector<Ref<Polygon>> drawn;
  for (int i = 1; i <= stars; ++i) {
    // Each place depends on i alone: i = 1 lies 90 right of the centre, 2 on it and 3 90 to the
    // left, so fewer stars leave the left places empty. With a count of zero or less the loop does
    // not run and the result is empty.
    double x = config::kContentWidth * 0.5 - 90 * i + 180, y = config::kContentHeight * 0.5 - 100;
    Ref<Polygon> star = display::newPolygon(&view, x, y, kBigStar);
    star->setFill({1, 0.9, 0, 1});
    star->setStroke({1, 0.8, 0, 1});
    star->setStrokeWidth(1);
    drawn.push_back(star);
  }
  return drawn;
}

Ref<widget::ImageButton> showLosePanel(Group& view, std::function<void()> retry) {
  widget::ImageButtonOptions panel;
  panel.defaultFile = "lose1.png";
  panel.width = 142;
  panel.height = 80;
  panel.x = config::kCenterX;
  panel.y = config::kCenterY;
  panel.onRelease = [retry = std::move(retry)](const widget::ButtonEvent&) { retry(); };
  return widget::newButton(&view, panel);
}

WinPanel showWinPanel(Group& view, WinActions actions) {
  // Must come before the name is read, since the name decides which icons are made.
  reportAndRefreshPlatformName();
  const std::string& name = game().platformName;
  double cx = config::kCenterX, cy = config::kCenterY;
  WinPanel made;
  if (name == kIos || name == kAndroid) {
    // The share actions are copied into their icons, so `actions` is still whole when its next
    // function is moved out below.
    made.facebookIcon = icon(view, "facebook-icon.png", cx - 50, cy + 100, actions.facebookShare);
  }
  if (name == kIos) {
    made.twitterIcon = icon(view, "twitter-667462_1280.png", cx + 50, cy + 100, actions.twitterShare);
  } else if (name == kAndroid) {
    // Stands in the same place as the Twitter icon and runs the same action; the branches exclude
    // each other, so the two never overlap.
    made.shareIcon = icon(view, "ic_action_share.png", cx + 50, cy + 100, actions.twitterShare);
  }
  widget::ImageButtonOptions next;
  next.defaultFile = "smallNextButton.png";
  next.width = 128;
  next.height = 124;
  next.x = cx;
  next.y = cy;
  // Inside the lambda, `next` is the captured function, not the button options of the same name
  // outside it.
  next.onRelease = [next = std::move(actions.next)](const widget::ButtonEvent&) { next(); };
  made.nextButton = widget::newButton(&view, next);
  return made;
}

void facebookShare() {
  reportAndRefreshPlatformName();
  const std::string& name = game().platformName;
  // This only starts the login; the feed dialog waits for facebookListener to hear that it
  // succeeded.
  if (name == kIos || name == kAndroid) facebook::login(identifier("facebookAppId"), facebookListener);
}

void twitterShare(int stars, int level) {
  if (share::canShowPopup("twitter")) {
    reportAndRefreshPlatformName();
    const std::string& name = game().platformName;
    std::string message = "I just got " + std::to_string(stars) + " stars in level " + std::to_string(level);
    if (name == kIos) {
      share::showPopup("twitter", {message, {link("iosStore")}, {}});
    } else if (name == kAndroid) {
      share::showPopup("twitter", {message, {link("androidStore")}, {}});
    }
    // Leaves before the alert, which is kept for the case where the popup is unavailable.
    return;
  }
  alerts::showAlert("Cannot send twitter message.",
                    "Please setup your twitter account or check your network connection.", {"OK"});
}

}  // namespace results
}  // namespace app
