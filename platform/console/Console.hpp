// Console output. Every line the program writes to the console goes through one
// sink, standard output by default, so tests can capture exactly what was written.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::console {

using Sink = std::function<void(std::string_view line)>;

// Writes one line (a line end is added).
void writeLine(std::string_view line);

// Replaces the sink; an empty sink restores standard output. Returns the old one.
Sink setSink(Sink sink);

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
