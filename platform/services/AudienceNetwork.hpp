// The Audience Network advert service: initialise with a listener, load and show
// an advert for a placement id. On a desktop nothing is drawn and the listener
// hears, on the runtime clock:
//   init -> 0 ms later: phase "init", isError false;
//   load -> 10 ms later: phase "loaded"; or phase "failed", isError true, when
//           "audiencenetwork" is in Settings::adErrors;
//   show of a loaded advert -> 1000 ms later (the viewer's time with it): a
//           "banner" is "clicked", any other type is "closed"; the advert is then
//           no longer loaded. Showing one that was not loaded reports "failed"
//           10 ms later, response "not loaded".
// Reports before init (no listener) go nowhere.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform::services::audience {

inline constexpr double kInitReportMs = 0;
inline constexpr double kLoadReportMs = 10;
inline constexpr double kViewMs = 1000;

struct AudienceEvent {
  std::string name = "adsRequest";
  std::string phase;  // "init", "loaded", "failed", "clicked", "closed"
  std::string type;   // "interstitial", "banner"; empty for init
  std::string placementId;
  bool isError = false;
  std::string response;  // why it failed; empty otherwise
};
using AudienceListener = std::function<void(const AudienceEvent&)>;

// Record: ("audience", "init", {}).
void init(AudienceListener listener);
// Record: ("audience", "load", {type, placementId}).
void load(std::string_view adType, std::string_view placementId);
// Record: ("audience", "show", {type, placementId, y}); y is "top", "bottom" or "center".
void show(std::string_view adType, std::string_view placementId, std::string_view y = "center");
bool isLoaded(std::string_view adType, std::string_view placementId);

}  // namespace platform::services::audience
