// A player that plays the levels by itself through the real scenes: it taps the
// level's button, plans a way from the ball start to the goal clear of walls and
// holes from the built map's bodies, and steers along it with the accelerometer
// alone, looking at where the ball is each frame. On a loss it takes the retry,
// up to three attempts. It reports what happened and can draw a gallery.
#pragma once

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "display/Geometry.hpp"
#include "runtime/Runtime.hpp"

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
  int first = 1, last = 25;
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

// The console line of one level, the summary line, and the JSON report.
std::string levelLine(const LevelResult& r);
std::string summaryLine(const std::vector<LevelResult>& results);
std::string reportJson(const std::vector<LevelResult>& results);
// index.html and difficulty.svg beside the pictures the player drew.
bool writeGallery(const std::filesystem::path& dir, const std::vector<LevelResult>& results);

}  // namespace app::autoplay
