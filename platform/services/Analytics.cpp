// Desktop analytics: each event appended as one JSON line to a file in the
// documents directory. Leans on the JSON writer (valid UTF-8 kept as it is).
#include "quarrow_platform/services/Analytics.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/json/Json.hpp"
#include "quarrow_platform/runtime/Clock.hpp"
#include "quarrow_platform/services/Internal.hpp"
#include "quarrow_platform/services/Record.hpp"
#include "quarrow_platform/services/Settings.hpp"

namespace platform::services {

namespace {
// Turns each logged event into a JSON object stamped with wall time, runtime time and platform,
// and appends it to a file. init only sets a shared flag, which logEvent copies into the line, so
// events are written whether or not it was called.
bool& initialised() {
  static bool b = false;
  return b;
}

std::string utcNow() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Splits the count into whole seconds for the calendar fields and a remainder for the fraction:
  // 1714564800123 ms becomes 2024-05-01T12:00:00 and .123.
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms % 1000));
  return out;
}
}  // namespace

void detail::resetAnalytics() { initialised() = false; }

namespace analytics {

void init(std::string_view key) {
  record().add("analytics", "init", {std::string(key)});
  initialised() = true;
}

std::filesystem::path logFile() { return files::documentsDirectory() / "analytics.jsonl"; }

bool logEvent(std::string_view name) {
  record().add("analytics", "logEvent", {std::string(name)});
  console::writeLine("analytics: " + std::string(name));
  Value line = makeTable({{"time", Value(utcNow())},
                          {"clock", Value(clock::nowMs())},
                          {"platform", Value(settings().platformName)},
                          {"event", Value(name)},
                          {"initialised", Value(initialised())}});
  std::filesystem::path file = logFile();
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // Appended only to a regular file, opened without blocking: a FIFO in its place
  // would hold the game at its first event, a device would swallow the lines.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  struct stat info {};
  bool ok = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) {
    const std::string text = json::encode(line, false) + '\n';
    ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  if (fd >= 0) ::close(fd);
  if (!ok) {
    console::writeLine("analytics: cannot write " + file.string());
    return false;
  }
  return true;
}

}  // namespace analytics
}  // namespace platform::services
