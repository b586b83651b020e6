// The progress store: the highest open level (saved to scorefile.txt in the
// documents directory), the star count of each level, the sound switch and the
// level last chosen. One store for the whole run, made on first use.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "identities.hpp"
#include "quarrow_platform/display/Display.hpp"

namespace app::mydata {

struct LevelResult {
  int stars = 0;
  int score = 0;
};

struct Settings {
  std::string currentLevel = "1";
  bool soundOn = true;
  bool musicOn = true;
  std::array<LevelResult, 31> levels{};  // entries 1..30; 0 unused
};

struct InitOptions {
  std::optional<double> fontSize;       // 24
  std::optional<std::string> font;      // the bold system font
  std::optional<double> x;              // the content centre's x
  std::optional<double> y;              // fontSize * 0.5
  std::optional<int> maxDigits;         // 6
  std::optional<bool> leadingZeros;     // false
  std::optional<std::string> filename;  // "scorefile.txt"
};

// What the level select and a won level pass to init.
InitOptions gameOptions();

struct Store {
  int maxLevels = levels::kCount;
  int levelscore = levels::kCount;  // every level open until a progress file says otherwise
  Settings settings;
  std::optional<std::string> filename;
  std::optional<std::string> format;
  platform::Ref<platform::Text> scoreText;
  // The highest levelscore that a save could not write in this run: the file
  // still holds the older number, and reading it back must not lock again a
  // level that this run opened.
  std::optional<int> unsaved;

  // Configures the store and makes its score text (on the stage); returns it.
  // The text of an earlier init is removed: the store keeps only the latest.
  platform::Ref<platform::Text> init(const InitOptions& options = {});
  void set(int value);
  int get() const { return levelscore; }
  void add(int amount);
  // Writes levelscore to the progress file (atomically); false, with a console
  // line, when it could not be written.
  bool save();
  // The number in the progress file; absent when there is no readable file (with
  // a console line) or it does not hold a whole number (in silence).
  std::optional<int> load() const;
  // What the level select sets from a loaded number: the number, or the value a
  // failed save of this run left unwritten when that is higher.
  int forRun(int loaded) const { return unsaved && *unsaved > loaded ? *unsaved : loaded; }

  // levelscore in the score format ("%07d" gives 0000025).
  std::string formatted(int value) const;
};

// The run's store, made on first use.
Store& store();
// Forgets the store (tests, a game that starts over); the next use makes a new one.
void reset();

// Reads the progress file's content: a whole decimal number with white space
// around it. A value beyond an int is clamped to the int range.
std::optional<int> parseScore(std::string_view text);

}  // namespace app::mydata
