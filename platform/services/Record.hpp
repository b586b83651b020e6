// The inspectable record of service calls: every call the game makes to a device,
// advert, analytics or social service (and to sound) is kept here in order, with
// its arguments as texts, so that tests can check what the game asked for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::services {

struct ServiceCall {
  std::string service;            // "device", "ads", "audience", "analytics", "facebook", "share", "alerts", "sound"
  std::string call;               // the function's name: "init", "show", "logEvent", ...
  std::vector<std::string> args;  // its arguments as texts, in the order the call's documentation gives
  double time = 0;                // runtime clock (ms) when it was made; 0 without a runtime
};

class CallRecord {
 public:
  void add(std::string_view service, std::string_view call, std::vector<std::string> args = {});
  const std::vector<ServiceCall>& calls() const { return calls_; }
  void clear() { calls_.clear(); }
  // The calls of one service (and, when `call` is not empty, of one function), in order.
  std::vector<ServiceCall> of(std::string_view service, std::string_view call = {}) const;
  std::size_t count(std::string_view service, std::string_view call = {}) const;

 private:
  std::vector<ServiceCall> calls_;
};

// The process's record.
CallRecord& record();

// Forgets every service's state (listeners, providers, open alerts, the record)
// and reads the settings afresh. The test harness calls it when it starts and ends.
// In the services library (the record itself is in the core one).
void resetAll();

}  // namespace platform::services
