// The advert layer with the providers "admob", "iad" and "vungle": initialise a
// provider with an id and a listener, choose the current provider, show an
// interstitial or a banner at a position, hide. On a desktop nothing is drawn;
// each provider reports to its listener as a real one would, on the runtime clock:
//   init  -> 0 ms later: phase "init", isError false;
//   show  -> 5 ms later: phase "shown", isError false; or, for a provider named
//            in Settings::adErrors, phase "failed", isError true, response "no fill";
//   hide  -> no report.
// Showing on a provider that was never initialised writes a console line and
// reports nothing (it has no listener).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform::services::ads {

inline constexpr double kInitReportMs = 0;
inline constexpr double kShowReportMs = 5;

struct AdEvent {
  std::string name = "adsRequest";
  std::string provider;  // "admob", "iad", "vungle"
  std::string phase;     // "init", "shown", "failed"
  std::string type;      // the advert type shown ("interstitial", "banner"); empty for init
  bool isError = false;
  std::string response;  // why it failed; empty otherwise
};
using AdListener = std::function<void(const AdEvent&)>;

struct ShowOptions {
  double x = 0, y = 0;
  std::string appId;  // the ad unit to show (empty: the provider's init id)
  bool isAnimated = true;
  bool isAutoRotation = false;  // rotates with the device
};

// True for the three provider names; an unknown one writes a console line.
// Record: ("ads", "init", {provider, appId}). A second init replaces id and listener.
bool init(std::string_view provider, std::string_view appId, AdListener listener);
// Record: ("ads", "setCurrentProvider", {provider}). False (no change) for an unknown name.
bool setCurrentProvider(std::string_view provider);
std::string currentProvider();  // "admob" until changed
// Asks the current provider for an advert ("interstitial" or "banner").
// Record: ("ads", "show", {provider, type, x, y, appId, isAnimated, isAutoRotation}).
void show(std::string_view adType, const ShowOptions& options = {});
// Record: ("ads", "hide", {provider}).
void hide();
// Whether an advert was shown and not hidden since (for tests).
bool isShowing();

}  // namespace platform::services::ads
