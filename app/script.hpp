// Headless scripts: one command per line drives the game on the virtual clock
// (wait, tap, touch, tilt, key, play, shot, quit; "#" starts a comment).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Runtime.hpp"

namespace app::script {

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
