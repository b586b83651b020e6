// The Audience Network advert: loaded once per run (by the level select on iOS),
// it initialises the service, loads an interstitial for the placement id and
// shows it, aligned to the bottom of the screen, as soon as it has loaded.
#pragma once

namespace app::fbad {

// Initialises the service the first time it is called in a run; later calls do nothing.
void load();
bool isLoaded();
void reset();

}  // namespace app::fbad
