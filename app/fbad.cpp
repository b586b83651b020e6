// The Audience Network advert module and its listener. Leans on the platform's
// Audience Network service and the console.
#include "fbad.hpp"

#include "game.hpp"
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/services/AudienceNetwork.hpp"

namespace app::fbad {

namespace audience = platform::services::audience;
using platform::console::writeLine;

namespace {
// Takes one advert from service start to display as a chain of callbacks. load() hands onReport to
// the service; the "init" report asks for an interstitial, and the "loaded" report shows it using
// the type and placement id it carries. The other phases handled only write to the console. One
// flag guards the start of the chain until reset() clears it.
bool loaded = false;

void onReport(const audience::AudienceEvent& event) {
  if (event.phase == "init") {
    writeLine(event.isError ? "true" : "false");
    refreshPlatformName();
    audience::load("interstitial", identifier("audienceNetworkPlacementId"));
  } else if (event.phase == "loaded") {
    writeLine(event.type);
    writeLine(event.placementId);
    audience::show(event.type, event.placementId, "bottom");
  } else if (event.phase == "failed") {
    writeLine(event.type);
    writeLine(event.placementId);
    writeLine(event.isError ? "true" : "false");
    writeLine(event.response);
  } else if (event.phase == "clicked" || event.phase == "closed") {
    writeLine(event.type);
    writeLine(event.placementId);
  }
}
}  // namespace

void load() {
  if (loaded) return;
  // Set before init, so a report arriving during that call already finds it true. It records that
  // the start was requested, not that an advert has arrived.
  loaded = true;
  audience::init(onReport);
}

bool isLoaded() { return loaded; }

void reset() { loaded = false; }

}  // namespace app::fbad
