// Console output. Every line the program writes to the console goes through one
// sink, so tests can capture exactly what was written. Without a sink of the
// program's own, lines go to standard error, their colour codes taken out unless
// standard error is a terminal and NO_COLOR is not set.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::console {

using Sink = std::function<void(std::string_view line)>;

// Writes one line (a line end is added).
void writeLine(std::string_view line);

// Replaces the sink; an empty sink restores standard error. Returns the old one.
Sink setSink(Sink sink);

// The line with its terminal escape sequences (ESC [ ... final character) taken out.
std::string withoutEscapes(std::string_view line);
// True when lines to `descriptor` may carry colour: a terminal, NO_COLOR unset or empty.
bool colourOn(int descriptor);

// Collects the lines written while it exists (tests use it).
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  const std::vector<std::string>& lines() const { return lines_; }
  std::string text() const;  // all lines, each followed by "\n"
  void clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
  Sink previous_;
};

}  // namespace platform::console
