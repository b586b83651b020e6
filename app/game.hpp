// What every scene shares: the program-wide values (`platformName`, `level`), the
// scene prologue with its capture key and advert set-up, the advert fallback from
// one provider to the next, analytics events with their per-platform prefix, and
// scene entry. One call (reset) forgets all of it, so each test starts clean.
#pragma once

#include <string>
#include <string_view>

#include "quarrow_platform/display/Events.hpp"

namespace app {

inline constexpr std::string_view kIos = "iPhone OS";
inline constexpr std::string_view kAndroid = "Android";

struct GameState {
  std::string platformName;
  int level = 0;  // the level whose scene was loaded last
  platform::ListenerId captureListener = 0;
  bool fbadLoaded = false;
  int captures = 0;  // screens captured through the "c" key
};

GameState& game();

// Forgets the program-wide state: the progress store, platformName, level, the
// capture listener and FBAD. The scenes' registry is untouched.
void reset();

// Asks the platform for its name and stores it in platformName.
const std::string& refreshPlatformName();
// Writes platformName to the console, then asks the platform again.
void reportAndRefreshPlatformName();

// The event-name prefix of a platform: "ios-", "android-" or "".
std::string eventPrefix(std::string_view platformName);

// Which iAd app id a prologue sets up.
enum class IadApp { A, B };

// The prologue of the level select and the levels: status bar, capture key,
// platformName, analytics and advert providers; returns the event prefix.
std::string scenePrologue(IadApp iad);
// The menu's prologue: the same without any advert provider.
std::string menuPrologue();

// Logs prefix + name to the analytics service.
void logEvent(const std::string& prefix, std::string_view name);

// Installs the capture-key listener unless it is there ("c" released captures
// the screen once and removes the capture's on-screen image at once).
void installCaptureKey();

// The end-of-attempt advert: hide, then an interstitial at (0, 0) from the
// current provider with the AdMob unit of the platform.
void endOfAttemptAdvert();
void hideAdverts();

// Opens the maker's app list in the platform's store (Android, iOS, or the
// Windows Phone publisher page elsewhere), after asking for the platform again.
void openMakerAppList();

// Scene entry: removes the scene if it exists, then goes to it with the 333 ms
// cross-fade. goScene goes without removing first.
void enterScene(const std::string& name);
void goScene(const std::string& name);

// Service identifiers and store links from the settings.
std::string identifier(std::string_view key);
std::string link(std::string_view key);

}  // namespace app
