// The headless script reader and runner.
#include "script.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "quarrow_platform/render/Renderer.hpp"
#include "quarrow_platform/value/NumberChars.hpp"

namespace app::script {

using namespace platform;

namespace {

// Splits at any run of white space, so indentation, tabs and the carriage return of a Windows line
// ending vanish. A blank line gives an empty list.
std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  std::istringstream in{std::string(line)};
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// The whole word must be a number: for "12x" reading stops at the x, ptr is not end, and the word
// is refused. The last test keeps infinities and NaN out of the commands.
bool number(const std::string& text, double& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = platform::fromChars(text.data(), end, out);
  return ec == std::errc() && ptr == end && std::isfinite(out);
}

}  // namespace

// An empty result can mean a failure or a script without commands; `error` tells them apart, its
// line being 0 on success and counted from 1 on failure. It may be null.
std::vector<Command> parse(std::string_view text, ParseError* error) {
  std::vector<Command> commands;
  int lineNo = 0;
  // Captures lineNo by reference, so the error carries the line being read at the time of the
  // call. Commands already gathered are dropped, so a script is never half accepted.
  auto fail = [&](std::string message) {
    if (error) *error = {lineNo, std::move(message)};
    return std::vector<Command>{};
  };
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    // Cuts at the first # even inside a word, so key and file names cannot contain one.
    if (std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::vector<std::string> w = words(line);
    if (w.empty()) {
      if (end == text.size()) break;
      continue;
    }
    Command c{};
    c.line = lineNo;
    const std::string& op = w[0];
    // Demands an exact word count, so surplus words are an error too. "touch began 10 20" has 4
    // words, from 2 and count 2, and puts 10 in a and 20 in b. There are two slots, so count must
    // not exceed 2.
    auto numbers = [&](std::size_t from, std::size_t count) {
      if (w.size() != from + count) return false;
      double* slots[2] = {&c.a, &c.b};
      for (std::size_t i = 0; i < count; ++i)
        if (!number(w[from + i], *slots[i])) return false;
      return true;
    };
    if (op == "wait") {
      // numbers must run first, as it fills the c.a that the range tests read. Both limits are
      // themselves allowed.
      if (!numbers(1, 1) || c.a < 0 || c.a > kMaxWaitMs)
        return fail("wait takes one number of milliseconds, 0 to 100000000 (a day and a bit)");
      c.kind = Command::Kind::Wait;
    } else if (op == "tap") {
      if (!numbers(1, 2)) return fail("tap takes two numbers: X Y");
      c.kind = Command::Kind::Tap;
    } else if (op == "touch") {
      // Guards the reading of w[1] below; the count of coordinates is checked only after the phase
      // is known.
      if (w.size() < 2) return fail("touch takes a phase (began, moved or ended) and X Y");
      if (w[1] == "began") {
        c.phase = TouchPhase::Began;
      } else if (w[1] == "moved") {
        c.phase = TouchPhase::Moved;
      } else if (w[1] == "ended") {
        c.phase = TouchPhase::Ended;
      } else {
        return fail("touch takes a phase: began, moved or ended");
      }
      if (!numbers(2, 2)) return fail("touch takes a phase and two numbers: X Y");
      c.kind = Command::Kind::Touch;
    } else if (op == "tilt") {
      if (!numbers(1, 2)) return fail("tilt takes two numbers: GX GY (g)");
      c.kind = Command::Kind::Tilt;
    } else if (op == "key") {
      if (w.size() != 2) return fail("key takes one key name");
      c.kind = Command::Kind::Key;
      c.text = w[1];
    } else if (op == "play") {
      if (w.size() != 1) return fail("play takes nothing");
      c.kind = Command::Kind::Play;
    } else if (op == "shot") {
      if (w.size() != 2) return fail("shot takes one file name");
      c.kind = Command::Kind::Shot;
      c.text = w[1];
    } else if (op == "quit") {
      if (w.size() != 1) return fail("quit takes nothing");
      c.kind = Command::Kind::Quit;
    } else {
      return fail("unknown command '" + op + "'");
    }
    commands.push_back(std::move(c));
    if (end == text.size()) break;
  }
  // Clears what an earlier parse may have left in the caller's error.
  if (error) *error = {};
  return commands;
}

// Runs the commands in order and stops at the first failure, so later lines have no effect after a
// failed play or shot.
int run(Runtime& runtime, const std::vector<Command>& commands, const PlayFn& play) {
  for (const Command& c : commands) {
    switch (c.kind) {
      case Command::Kind::Wait: runtime.advance(c.a); break;
      case Command::Kind::Tap: runtime.tap(c.a, c.b); break;
      case Command::Kind::Touch: runtime.touch(c.phase, c.a, c.b); break;
      case Command::Kind::Tilt: runtime.setTilt(c.a, c.b); break;
      case Command::Kind::Key:
        // One key line is a full press: down and up follow each other with no wait between them.
        runtime.key(c.text, KeyPhase::Down);
        runtime.key(c.text, KeyPhase::Up);
        break;
      case Command::Kind::Play: {
        std::string message;
        // An empty `play` is caught before the call; message then stays empty and the fallback
        // text below is printed.
        if (!play || !play(runtime, &message)) {
          std::fprintf(stderr, "tiltmaze: line %d: play: %s\n", c.line,
                       message.empty() ? "no player is available" : message.c_str());
          return 1;
        }
        break;
      }
      case Command::Kind::Shot: {
        // Draws first, so the picture shows the state left by the commands before it.
        runtime.render();
        Renderer* renderer = runtime.renderer();
        if (!renderer || !renderer->savePng(c.text)) {
          std::fprintf(stderr, "tiltmaze: line %d: could not write %s\n", c.line, c.text.c_str());
          return 1;
        }
        break;
      }
      // Skips the remaining commands, though parse has already checked them: a bad line after quit
      // still rejects the script.
      case Command::Kind::Quit: return 0;
    }
  }
  return 0;
}

}  // namespace app::script
