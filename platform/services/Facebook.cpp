// Desktop Facebook: login succeeds or fails by a setting, dialogs are posted to
// the console; the login's listener hears every report on the runtime clock.
#include "quarrow_platform/services/Facebook.hpp"

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/services/Internal.hpp"
#include "quarrow_platform/services/Record.hpp"
#include "quarrow_platform/services/Settings.hpp"

namespace platform::services {

namespace {
// Holds the listener from the latest login, the session flag and a counter of posted dialogs.
// Login and showDialog each build an event at the call and hand it to deliver, which passes it on
// after kReportMs to whichever listener is set by then. The session flag changes only with the
// login's report, while logout clears it at once and reports nothing.
struct State {
  facebook::FacebookListener listener;
  bool loggedIn = false;
  int posts = 0;
};
State& state() {
  static State s;
  return s;
}

// `before` runs just ahead of the listener (a login's session starts with its report).
void deliver(const facebook::FacebookEvent& e, std::function<void()> before = {}) {
  detail::later(facebook::kReportMs, [e, before = std::move(before)] {
    // Runs first so that a listener asking isLoggedIn during the login report gets the new answer.
    if (before) before();
    if (state().listener) state().listener(e);
  });
}
}  // namespace

void detail::resetFacebook() { state() = State{}; }

namespace facebook {

void login(std::string_view appId, FacebookListener listener, const std::vector<std::string>& permissions) {
  std::vector<std::string> args{std::string(appId)};
  args.insert(args.end(), permissions.begin(), permissions.end());
  record().add("facebook", "login", std::move(args));
  State& s = state();
  s.listener = std::move(listener);
  bool ok = settings().facebookLoginOk;
  FacebookEvent e;
  e.type = "session";
  e.phase = ok ? "login" : "loginFailed";
  e.isError = !ok;
  e.didComplete = ok;
  if (!ok) e.response = "login failed (desktop setting)";
  // A failed login also writes the flag, so it ends a session that was open before.
  deliver(e, [ok] { state().loggedIn = ok; });
}

void logout() {
  record().add("facebook", "logout");
  state().loggedIn = false;
}

bool isLoggedIn() { return state().loggedIn; }

void showDialog(std::string_view action, const std::map<std::string, std::string>& params) {
  std::vector<std::string> args{std::string(action)};
  // The map iterates in key order, which keeps the recorded arguments the same from run to run.
  for (const auto& [k, v] : params) args.push_back(k + "=" + v);
  record().add("facebook", "showDialog", args);
  State& s = state();
  FacebookEvent e;
  e.type = "dialog";
  // Judged at the call, not at delivery: a dialog opened before the login's report has fired gets
  // "not logged in".
  if (!s.loggedIn) {
    e.isError = true;
    e.response = "not logged in";
  } else {
    e.didComplete = true;
    // Only successful dialogs advance the counter, so the first gives desktop_1 whatever failed
    // before it.
    e.response = "fbconnect://success?post_id=desktop_" + std::to_string(++s.posts);
    std::string line = "facebook " + std::string(action) + ":";
    // Starts at 1 because args[0] is the action, already in the line's prefix.
    for (std::size_t i = 1; i < args.size(); ++i) line += "\t" + args[i];
    console::writeLine(line);
  }
  deliver(e);
}

}  // namespace facebook
}  // namespace platform::services
