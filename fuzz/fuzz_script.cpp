// Fuzzes the game's headless scripts: the input is the script text. It is read as
// the program reads it, and what was understood must hold to the reader's rules
// (waits within 0 .. kMaxWaitMs, finite numbers, lines in order); then it runs
// on a bare runtime, without the commands that write files or need a player.
// Nothing may crash or hang.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"
#include "script.hpp"

using namespace platform;
using app::script::Command;

namespace {
Runtime& runtime() {
  static Runtime* made = [] {
    auto* rt = new Runtime();
    // Something to touch and tap, and someone listening to keys and the tilt.
    Ref<Rect> r = display::newRect(nullptr, 240, 160, 200, 100);
    r->addTouchListener([](const TouchEvent&) { return true; });
    r->addTapListener([](const TapEvent&) { return true; });
    rt->addKeyListener([](const KeyEvent&) { return false; });
    return rt;
  }();
  return *made;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static console::Capture quiet;
  quiet.clear();
  app::script::ParseError error;
  std::vector<Command> commands =
      app::script::parse(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (error.line != 0) {
    if (!commands.empty() || error.message.empty()) std::abort();
    return 0;
  }
  int line = 0;
  std::vector<Command> runnable;
  for (const Command& c : commands) {
    if (c.line <= line) std::abort();
    line = c.line;
    if (!std::isfinite(c.a) || !std::isfinite(c.b)) std::abort();
    if (c.kind == Command::Kind::Wait && (c.a < 0 || c.a > app::script::kMaxWaitMs)) std::abort();
    if (c.kind != Command::Kind::Shot && c.kind != Command::Kind::Play) runnable.push_back(c);
  }
  Runtime& rt = runtime();
  const double before = rt.now();
  double waited = 0;
  for (const Command& c : runnable) {
    if (c.kind == Command::Kind::Quit) break;
    if (c.kind == Command::Kind::Wait) waited += c.a;
  }
  if (app::script::run(rt, runnable, nullptr) != 0) std::abort();
  if (std::fabs(rt.now() - (before + waited)) > 1e-6 * std::max(1.0, rt.now())) std::abort();
  return 0;
}
