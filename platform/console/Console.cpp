// The console sink: standard output unless a test or tool replaced it.
#include "console/Console.hpp"

#include <cstdio>

namespace platform::console {
namespace {
// The sink is a function-local static, made on first use, so a line can be written even while
// other globals are still being constructed.
Sink& sink() {
  static Sink current;
  return current;
}
}  // namespace

void writeLine(std::string_view line) {
  if (sink()) {
    sink()(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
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
