// The shell every scene shares: program-wide values, the scene prologue, the
// advert listeners and their fallback, analytics events and scene entry. Leans on
// the platform's services, runtime and scene manager.
#include "game.hpp"

#include "config.hpp"
#include "fbad.hpp"
#include "mydata.hpp"
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"
#include "quarrow_platform/scene/Scene.hpp"
#include "quarrow_platform/services/Ads.hpp"
#include "quarrow_platform/services/Analytics.hpp"
#include "quarrow_platform/services/Device.hpp"
#include "quarrow_platform/services/Settings.hpp"

namespace app {

using namespace platform;
namespace ads = platform::services::ads;
namespace analytics = platform::services::analytics;
namespace device = platform::services::device;

// Holds one shared state object and the steps scenes run on entry and at the end of an attempt. A
// prologue comes first: it stores the platform name, which later calls read to pick identifiers,
// and gives back the event prefix that the caller passes to logEvent. The level prologue also
// registers the advert listeners, which switch provider and show again when one reports an error.
// reset() returns the state to its defaults.
GameState& game() {
  static GameState state;
  return state;
}

void reset() {
  GameState& g = game();
  // The listener goes before the state is overwritten, because its id is kept only there; the
  // other way round it could no longer be removed.
  if (g.captureListener && Runtime::current()) Runtime::current()->removeListener(g.captureListener);
  g = GameState{};
  mydata::reset();
  fbad::reset();
}

const std::string& refreshPlatformName() {
  game().platformName = device::platformName();
  return game().platformName;
}

// The order matters: the console gets the name stored earlier, not the one about to be fetched.
void reportAndRefreshPlatformName() {
  console::writeLine(game().platformName);
  refreshPlatformName();
}

std::string eventPrefix(std::string_view platformName) {
  if (platformName == kIos) return "ios-";
  if (platformName == kAndroid) return "android-";
  return "";
}

std::string identifier(std::string_view key) { return services::settings().identifier(key); }
std::string link(std::string_view key) { return services::settings().link(key); }

void logEvent(const std::string& prefix, std::string_view name) { analytics::logEvent(prefix + std::string(name)); }

void installCaptureKey() {
  GameState& g = game();
  Runtime* runtime = Runtime::current();
  // Every prologue comes through here, so a non-zero id means the key is already handled; a second
  // listener would capture twice per release.
  if (g.captureListener || !runtime) return;
  g.captureListener = runtime->addKeyListener([](const KeyEvent& event) {
    if (event.keyName == "c" && event.phase == KeyPhase::Up) {
      device::Capture capture = device::captureScreen();
      if (capture.image) capture.image->removeSelf();
      // Only a capture that yielded a file counts; the image is removed either way.
      if (!capture.file.empty()) ++game().captures;
    }
    return true;
  });
}

namespace {

// First link of the fallback: a failure moves iOS to iAd and other platforms to Vungle. The
// provider is switched before the show calls so that they go to the new one. Both an interstitial
// and a banner are requested, whichever type failed.
void onAdmob(const ads::AdEvent& event) {
  if (!event.isError) {
    console::writeLine("show admob ads ok\t" + event.type);
    return;
  }
  console::writeLine("admob ads fail\t" + event.type);
  if (device::platformName() == kIos) {
    console::writeLine("set iads ads\t" + event.type);
    ads::setCurrentProvider("iad");
  } else {
    console::writeLine("set vungle ads\t" + event.type);
    ads::setCurrentProvider("vungle");
  }
  console::writeLine("show iads or vungle ads\t" + event.type);
  ads::ShowOptions interstitial;
  interstitial.isAnimated = false;
  interstitial.isAutoRotation = true;
  ads::show("interstitial", interstitial);
  ads::ShowOptions banner;
  banner.x = 0;
  banner.y = 0;
  ads::show("banner", banner);
}

// Second link, reached on iOS: an iAd error hands over to Vungle, this time with an interstitial
// alone.
void onIad(const ads::AdEvent& event) {
  if (!event.isError) return;
  console::writeLine("iads ad fail\t" + event.type);
  ads::setCurrentProvider("vungle");
  ads::ShowOptions interstitial;
  interstitial.isAnimated = false;
  interstitial.isAutoRotation = true;
  ads::show("interstitial", interstitial);
}

// Last link: an error is only logged, which ends the chain instead of looping back to AdMob.
void onVungle(const ads::AdEvent& event) {
  if (event.isError) console::writeLine("Failed to receive vungle\t" + event.type);
}

// Steps 1 to 3 of every prologue; gives the platform's event prefix.
std::string commonSteps() {
  device::hideStatusBar();
  installCaptureKey();
  return eventPrefix(refreshPlatformName());
}

}  // namespace

std::string scenePrologue(IadApp iad) {
  std::string prefix = commonSteps();
  // Refers to the shared state, which commonSteps() has just filled, so it must follow that call.
  const std::string& name = game().platformName;
  if (name == kIos) {
    analytics::init(identifier("analyticsKey"));
    ads::init("iad", identifier(iad == IadApp::A ? "iadAppIdA" : "iadAppIdB"), onIad);
    ads::init("admob", identifier("admobIos"), onAdmob);
  } else if (name == kAndroid) {
    analytics::init(identifier("analyticsKey"));
    ads::init("admob", identifier("admobAndroid"), onAdmob);
  } else {
    console::writeLine("Unknown OS " + name);
  }
  ads::init("vungle", identifier("vungleAppId"), onVungle);
  // Puts AdMob back in front on each entry, undoing any switch made by a failure in an earlier
  // scene.
  ads::setCurrentProvider("admob");
  return prefix;
}

std::string menuPrologue() {
  std::string prefix = commonSteps();
  const std::string& name = game().platformName;
  if (name == kIos || name == kAndroid) {
    analytics::init(identifier("analyticsKey"));
  } else {
    console::writeLine("Unknown OS " + name);
  }
  return prefix;
}

void hideAdverts() { ads::hide(); }

void endOfAttemptAdvert() {
  ads::hide();
  ads::ShowOptions options;
  options.x = 0;
  options.y = 0;
  // Reads the stored name without asking the device, so a prologue must have run before; any name
  // other than iOS gets the Android unit.
  options.appId = identifier(game().platformName == kIos ? "admobIos" : "admobAndroid");
  ads::show("interstitial", options);
}

void openMakerAppList() {
  const std::string& name = refreshPlatformName();
  if (name == kAndroid) {
    device::openURL(link("androidPublisherList"));
  } else if (name == kIos) {
    device::openURL(link("iosDeveloperPage"));
  } else {
    device::openURL(link("windowsPhonePublisherPage"));
  }
}

void enterScene(const std::string& name) {
  // Removing first keeps an earlier instance of the scene from being reused, so replaying a level
  // starts from a newly built one.
  scene::removeScene(name);
  goScene(name);
}

void goScene(const std::string& name) { scene::gotoScene(name, {"crossFade", config::kCrossFadeMs}); }

}  // namespace app
