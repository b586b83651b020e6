// Desktop advert providers: listeners answered on the runtime clock, failures by
// the adErrors setting, every call in the record and on no screen.
#include "quarrow_platform/services/Ads.hpp"

#include <map>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/services/Internal.hpp"
#include "quarrow_platform/services/Record.hpp"
#include "quarrow_platform/services/Settings.hpp"

namespace platform::services {

namespace {

struct Provider {
  std::string appId;
  ads::AdListener listener;
};
// One instance serves the whole advert service. `current` names a provider from the start, but
// `providers` begins empty, so show() before an init() only logs a line.
struct State {
  std::map<std::string, Provider, std::less<>> providers;  // initialised ones
  std::string current = "admob";
  int showing = 0;
};
State& state() {
  static State s;
  return s;
}

bool known(std::string_view p) { return p == "admob" || p == "iad" || p == "vungle"; }

// Provider and event are captured by value, since the caller's locals are gone when the callback
// runs. The listener is looked up only then, so an init() made in between redirects a pending
// event to the new listener.
void deliver(double ms, const std::string& provider, const ads::AdEvent& e) {
  detail::later(ms, [provider, e] {
    // The listener of the provider's latest init hears it.
    auto it = state().providers.find(provider);
    // An empty std::function would throw if called, so a provider initialised without a listener
    // just gets no events.
    if (it != state().providers.end() && it->second.listener) it->second.listener(e);
  });
}

}  // namespace

void detail::resetAds() { state() = State{}; }

namespace ads {

// True means only that the name was accepted; the "init" event follows later through deliver().
bool init(std::string_view provider, std::string_view appId, AdListener listener) {
  record().add("ads", "init", {std::string(provider), std::string(appId)});
  if (!known(provider)) {
    console::writeLine("ads: unknown provider '" + std::string(provider) + "'");
    return false;
  }
  std::string name(provider);
  state().providers[name] = Provider{std::string(appId), std::move(listener)};
  AdEvent e;
  e.provider = name;
  e.phase = "init";
  deliver(kInitReportMs, name, e);
  return true;
}

// Accepts a known provider that has no init() yet; show() checks for that itself.
bool setCurrentProvider(std::string_view provider) {
  record().add("ads", "setCurrentProvider", {std::string(provider)});
  if (!known(provider)) {
    console::writeLine("ads: unknown provider '" + std::string(provider) + "'");
    return false;
  }
  state().current = std::string(provider);
  return true;
}

std::string currentProvider() { return state().current; }

void show(std::string_view adType, const ShowOptions& options) {
  State& s = state();
  std::string provider = s.current;
  record().add("ads", "show",
               {provider, std::string(adType), detail::num(options.x), detail::num(options.y), options.appId,
                detail::flag(options.isAnimated), detail::flag(options.isAutoRotation)});
  auto it = s.providers.find(provider);
  if (it == s.providers.end()) {
    console::writeLine("ads: the provider '" + provider + "' is not initialised");
    return;
  }
  AdEvent e;
  e.provider = provider;
  e.type = std::string(adType);
  // The outcome is settled now, so changing the setting before the report arrives does not alter
  // it.
  if (settings().adFails(provider)) {
    e.phase = "failed";
    e.isError = true;
    e.response = "no fill";
  } else {
    e.phase = "shown";
    // Counted before the listener hears "shown", so isShowing() is true as soon as show() returns.
    ++s.showing;
  }
  deliver(kShowReportMs, provider, e);
}

void hide() {
  record().add("ads", "hide", {state().current});
  // Zeroes rather than decrements: after two successful shows, one hide() takes the count from 2
  // to 0.
  state().showing = 0;
}

bool isShowing() { return state().showing > 0; }

}  // namespace ads
}  // namespace platform::services
