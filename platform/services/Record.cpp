// The record of service calls, kept in order for the test harness. It is part of
// the platform's core library, since sound writes to it as the services do.
#include "quarrow_platform/services/Record.hpp"

#include "quarrow_platform/runtime/Clock.hpp"

namespace platform::services {

void CallRecord::add(std::string_view service, std::string_view call, std::vector<std::string> args) {
  calls_.push_back({std::string(service), std::string(call), std::move(args), clock::nowMs()});
}

std::vector<ServiceCall> CallRecord::of(std::string_view service, std::string_view call) const {
  std::vector<ServiceCall> out;
  for (const auto& c : calls_)
    if (c.service == service && (call.empty() || c.call == call)) out.push_back(c);
  return out;
}

std::size_t CallRecord::count(std::string_view service, std::string_view call) const {
  std::size_t n = 0;
  for (const auto& c : calls_)
    if (c.service == service && (call.empty() || c.call == call)) ++n;
  return n;
}

CallRecord& record() {
  static CallRecord r;
  return r;
}

}  // namespace platform::services
