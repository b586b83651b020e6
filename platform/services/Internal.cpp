// Report delivery on the runtime clock for every desktop service, and the small
// helpers the services share. Leans on the runtime's timers.
#include "quarrow_platform/services/Internal.hpp"

#include <vector>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"
#include "quarrow_platform/value/Value.hpp"

namespace platform::services::detail {

namespace {
struct Pending {
  Runtime* runtime = nullptr;
  std::vector<TimerId> timers;
  unsigned generation = 0;
};
Pending& pending() {
  static Pending p;
  return p;
}
}  // namespace

void later(double delayMs, std::function<void()> fn) {
  Runtime* rt = Runtime::current();
  if (!rt) {
    console::writeLine("services: no runtime is running, a report is not delivered");
    return;
  }
  Pending& p = pending();
  if (p.runtime != rt) {  // timers of an earlier runtime are gone with it
    p.runtime = rt;
    p.timers.clear();
  }
  unsigned generation = p.generation;
  auto shared = std::make_shared<std::function<void()>>(std::move(fn));
  auto id = std::make_shared<TimerId>(0);
  *id = rt->performWithDelay(delayMs, [shared, generation, id](const TimerEvent&) {
    Pending& now = pending();
    std::erase(now.timers, *id);
    if (now.generation == generation) (*shared)();
  });
  p.timers.push_back(*id);
}

void cancelPending() {
  Pending& p = pending();
  ++p.generation;
  Runtime* rt = Runtime::current();
  if (rt && rt == p.runtime)
    for (TimerId id : p.timers) rt->cancelTimer(id);
  p.timers.clear();
}

std::string num(double v) { return formatNumber(v); }

}  // namespace platform::services::detail
