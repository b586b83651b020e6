// What the service modules share among themselves and nobody else: delivering a
// report on the runtime clock, as a real provider answers some time after the
// call, and the per-service resets that services::resetAll runs.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform::services::detail {

// Runs `fn` `delayMs` later on the runtime clock (a delay of 0: after whatever is
// running now). Without a runtime there is no event loop to answer on: nothing is
// delivered and one console line says so. Reports still pending at a reset are dropped.
void later(double delayMs, std::function<void()> fn);
void cancelPending();

// Texts for the call record.
std::string num(double v);
inline std::string flag(bool b) { return b ? "true" : "false"; }

void resetAds();
void resetAudience();
void resetAnalytics();
void resetFacebook();
void resetAlerts();
void resetDevice();

}  // namespace platform::services::detail
