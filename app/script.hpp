// Headless scripts: one command per line drives the game on the virtual clock
// (wait, tap, touch, tilt, key, play, shot, quit; "#" starts a comment).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarrow_platform/runtime/Runtime.hpp"

namespace app::script {

// The longest wait one line may ask for: 10^8 ms, a little over a day of the
// game's clock. A script that means longer says so in several lines; a number
// like 1e300 is a mistake, and would never end.
inline constexpr double kMaxWaitMs = 100'000'000;
// The longest script read (a line per command; a recorded session of hours fits).
inline constexpr std::size_t kMaxScriptBytes = 16u << 20;

struct Command {
  enum class Kind { Wait, Tap, Touch, Tilt, Key, Play, Shot, Quit } kind;
  int line = 0;
  double a = 0, b = 0;  // ms; x, y; gx, gy
  platform::TouchPhase phase = platform::TouchPhase::Began;
  std::string text;  // key name; file
};

struct ParseError {
  int line = 0;
  std::string message;
};

// Parses a whole script; the first line that is not understood is the error.
std::vector<Command> parse(std::string_view text, ParseError* error);

// Hands the current attempt to a player that steers until it is won or lost;
// false (with a message) when it cannot.
using PlayFn = std::function<bool(platform::Runtime&, std::string* message)>;

// Runs the commands; gives the exit status (0, or 1 when a picture could not be
// written or play failed), with messages on standard error.
int run(platform::Runtime& runtime, const std::vector<Command>& commands, const PlayFn& play);

}  // namespace app::script
