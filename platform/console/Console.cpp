// The console sink: standard error unless the program, a test or a tool
// replaced it; colour codes only reach a terminal, and never under NO_COLOR.
#include "quarrow_platform/console/Console.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform::console {
namespace {
// The sink is a function-local static, made on first use, so a line can be written even while
// other globals are still being constructed.
Sink& sink() {
  static Sink current;
  return current;
}
}  // namespace

std::string withoutEscapes(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < line.size() && !(line[j] >= '@' && line[j] <= '~')) ++j;
      i = j;  // the sequence's final character too
      continue;
    }
    out += line[i];
  }
  return out;
}

bool colourOn(int descriptor) {
  const char* noColor = std::getenv("NO_COLOR");
  return isatty(descriptor) && (noColor == nullptr || *noColor == '\0');
}

void writeLine(std::string_view line) {
  if (sink()) {
    sink()(line);
    return;
  }
  const std::string text = (colourOn(STDERR_FILENO) ? std::string(line) : withoutEscapes(line)) + '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

Sink setSink(Sink next) {
  Sink old = std::move(sink());
  sink() = std::move(next);
  return old;
}

Capture::Capture() {
  // The sink holds this object's address, so captures that overlap must end in reverse order for
  // each to restore the right sink.
  previous_ = setSink([this](std::string_view line) { lines_.emplace_back(line); });
}

Capture::~Capture() { setSink(std::move(previous_)); }

std::string Capture::text() const {
  std::string all;
  for (const auto& l : lines_) {
    all += l;
    all += '\n';
  }
  return all;
}

}  // namespace platform::console
