// A player that plays the levels by itself through the real scenes: it taps the
// level's button, plans a way from the ball start to the goal clear of walls and
// holes from the built map's bodies, and steers along it with the accelerometer
// alone, looking at where the ball is each frame. On a loss it takes the retry,
// up to three attempts. It reports what happened and can draw a gallery.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "identities.hpp"
#include "quarrow_platform/display/Geometry.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"

namespace app::autoplay {

inline constexpr int kMaxAttempts = 3;

struct LevelResult {
  int number = 0;
  std::string mapFile;
  bool won = false;
  int seconds = 0;  // the counter when the last attempt ended
  int stars = 0;
  int attempts = 0;
  double wayLength = 0;                                          // rolled in the last attempt, content units
  double closestHole = std::numeric_limits<double>::infinity();  // ball edge to hole edge, over all attempts
  int wallContacts = 0;                                          // over all attempts
  double difficulty = 0;
  std::vector<std::vector<platform::Point>> tracks;  // one per attempt
};

// How hard a level played: the way's length in screen widths, times a factor
// that grows as the ball had to pass closer to a hole.
double difficulty(double wayLength, double closestHole);

struct Options {
  int first = 1, last = levels::kCount;
  std::filesystem::path gallery;  // empty: no pictures
};

// Plays the levels from the level select, which must be current. Headless it
// advances the virtual clock itself; in a window (realTime) the runtime's own
// loop must run it (see Player).
std::vector<LevelResult> playHeadless(platform::Runtime& runtime, const Options& options);

// Runs the player in a window at real time until it is done or the window closes.
std::vector<LevelResult> playInWindow(platform::Runtime& runtime, const Options& options);

// Plays the current attempt of the current level until it is won or lost
// (the script command "play"). False, with a message, when no level is playing.
bool playCurrentAttempt(platform::Runtime& runtime, std::string* message);

// A model of a person playing: it plans a way through the maze as a person
// looking at it would (the middle of the corridors, wide of the pits), sees the
// ball as it was 150-300 ms ago (its reaction time, drawn per try), aims 40
// units ahead along its way with a few units of aim error (about 6, drawn anew
// at every reaction), and steers with one of two pairs of hands:
// - Keys: the arrow keys through the desktop's own key-to-tilt mapping (a tap a
//   small tilt, held building to a full one; Shift for fine moves near a pit);
// - Tilt: an analogue tilt, capped at 0.5 g, moving as fast as a hand turns.
// Every try is a first try: the level is entered afresh through the scene flow.
enum class Hands { Keys, Tilt };
inline constexpr double kPersonTriesLimitMs = 90000;  // a try that takes longer counts as given up

struct PersonOptions {
  Hands hands = Hands::Tilt;
  int first = 1, last = levels::kCount;
  int tries = 20;  // per level
  std::uint64_t seed = 1;
  // Not empty: a picture of each level's first fall, taken once the ball has sunk
  // into the pit, goes into this folder (level-NN-fall-HANDS.png).
  std::filesystem::path gallery;
};

struct PersonLevelResult {
  int number = 0;
  int tries = 0, wins = 0, falls = 0, givenUp = 0;
  int stars[4] = {0, 0, 0, 0};  // wins by star count (index 1..3)
  double medianSeconds = 0;     // of the wins' counter; 0 without a win
  std::string fallPicture;      // the first fall's picture in the gallery; empty without one
  double winRate() const { return tries ? static_cast<double>(wins) / tries : 0; }
};

// Plays every level `tries` times on the virtual clock from the level select
// (which must be current) and comes back to it. The same options give the same results.
std::vector<PersonLevelResult> playAsPerson(platform::Runtime& runtime, const PersonOptions& options);
const char* handsName(Hands hands);
std::string personLine(Hands hands, const PersonLevelResult& r);
// The person's part of the JSON report: "person": {"hands": ..., "levels": [...]}.
std::string personJson(Hands hands, const std::vector<PersonLevelResult>& results);

// The console line of one level, the summary line, and the JSON report.
std::string levelLine(const LevelResult& r);
std::string summaryLine(const std::vector<LevelResult>& results);
std::string reportJson(const std::vector<LevelResult>& results);
// The same with the person model's figures (one set per pair of hands) in it.
std::string reportJson(const std::vector<LevelResult>& results,
                       const std::vector<std::pair<Hands, std::vector<PersonLevelResult>>>& people);
// index.html and difficulty.svg beside the pictures the player drew; the chart
// also plots the person model's first-try win rates when there are any.
bool writeGallery(const std::filesystem::path& dir, const std::vector<LevelResult>& results,
                  const std::vector<std::pair<Hands, std::vector<PersonLevelResult>>>& people = {});

}  // namespace app::autoplay
