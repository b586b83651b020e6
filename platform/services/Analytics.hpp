// The analytics service: initialise with a key, log an event by name. On a
// desktop nothing leaves the machine: every event is one JSON line appended to
// <documents>/analytics.jsonl,
//   {"time":"2024-05-01T12:00:00.000Z","clock":1234,"platform":"Linux","event":"app啟動","initialised":false}
// (time: UTC wall time; clock: runtime ms; platform: the platform name setting;
// initialised: whether init was called), and one console line "analytics: " + name.
// Events logged before init are written too, marked so.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform::services::analytics {

// Record: ("analytics", "init", {key}).
void init(std::string_view key);
// Record: ("analytics", "logEvent", {name}). False when the line could not be written.
bool logEvent(std::string_view name);
// The JSON-lines file in the documents directory in force now.
std::filesystem::path logFile();

}  // namespace platform::services::analytics
