// Desktop Audience Network: loads and shows nothing but answers its listener on
// the runtime clock by the fixed rule in the header.
#include "quarrow_platform/services/AudienceNetwork.hpp"

#include <set>
#include <utility>

#include "quarrow_platform/services/Internal.hpp"
#include "quarrow_platform/services/Record.hpp"
#include "quarrow_platform/services/Settings.hpp"

namespace platform::services {

namespace {
// Keeps one listener and the set of loaded adverts, and answers each call with a delayed report
// through detail::later. A load enters its (type, placement) pair into the set when its report
// fires, and a show takes the pair out again at once. A show therefore succeeds only after the
// load's report, and once per load.
struct State {
  audience::AudienceListener listener;
  std::set<std::pair<std::string, std::string>> loaded;  // (type, placement)
};
State& state() {
  static State s;
  return s;
}

// The listener is looked up when the report fires, so a report still pending at a second init goes
// to the new listener.
void deliver(double ms, const audience::AudienceEvent& e) {
  detail::later(ms, [e] {
    if (state().listener) state().listener(e);
  });
}

audience::AudienceEvent event(std::string phase, std::string_view type, std::string_view placement) {
  audience::AudienceEvent e;
  e.phase = std::move(phase);
  e.type = std::string(type);
  e.placementId = std::string(placement);
  return e;
}
}  // namespace

void detail::resetAudience() { state() = State{}; }

namespace audience {

void init(AudienceListener listener) {
  record().add("audience", "init");
  state().listener = std::move(listener);
  deliver(kInitReportMs, event("init", "", ""));
}

void load(std::string_view adType, std::string_view placementId) {
  record().add("audience", "load", {std::string(adType), std::string(placementId)});
  // A failed load leaves the set alone: an advert loaded earlier for the same pair can still be
  // shown.
  if (settings().adFails("audiencenetwork")) {
    AudienceEvent e = event("failed", adType, placementId);
    e.isError = true;
    e.response = "no fill";
    deliver(kLoadReportMs, e);
    return;
  }
  // Loaded when the report says so, not before.
  AudienceEvent e = event("loaded", adType, placementId);
  detail::later(kLoadReportMs, [e] {
    // Inserted ahead of the listener call, so a listener may call show straight from "loaded".
    // Loading the same pair twice keeps a single entry.
    state().loaded.insert({e.type, e.placementId});
    if (state().listener) state().listener(e);
  });
}

void show(std::string_view adType, std::string_view placementId, std::string_view y) {
  record().add("audience", "show", {std::string(adType), std::string(placementId), std::string(y)});
  auto key = std::make_pair(std::string(adType), std::string(placementId));
  // The erase is both the test and the consumption. A second show during the 1000 ms viewing time
  // already reports "not loaded", as does a show 5 ms after the load.
  if (!state().loaded.erase(key)) {
    AudienceEvent e = event("failed", adType, placementId);
    e.isError = true;
    e.response = "not loaded";
    deliver(kLoadReportMs, e);
    return;
  }
  deliver(kViewMs, event(adType == "banner" ? "clicked" : "closed", adType, placementId));
}

bool isLoaded(std::string_view adType, std::string_view placementId) {
  return state().loaded.count({std::string(adType), std::string(placementId)}) > 0;
}

}  // namespace audience
}  // namespace platform::services
