// Facebook: log in with an app id, permissions and a listener; the feed dialog
// with a link. On a desktop nothing leaves the machine; the listener given to
// login hears, on the runtime clock:
//   login  -> 10 ms later: name "fbconnect", type "session", phase "login",
//             isError false, didComplete true; or, when Settings::facebookLoginOk
//             is false, phase "loginFailed", isError true, didComplete false;
//   showDialog after a successful login -> 10 ms later: type "dialog",
//             didComplete true, response "fbconnect://success?post_id=desktop_N";
//             before one: type "dialog", isError true, response "not logged in".
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::services::facebook {

inline constexpr double kReportMs = 10;

struct FacebookEvent {
  std::string name = "fbconnect";
  std::string type;   // "session", "request" or "dialog"
  std::string phase;  // sessions: "login", "loginFailed"; empty otherwise
  bool isError = false;
  bool didComplete = false;
  std::string response;
};
using FacebookListener = std::function<void(const FacebookEvent&)>;

// Record: ("facebook", "login", {appId, permission 1, ...}).
void login(std::string_view appId, FacebookListener listener, const std::vector<std::string>& permissions = {});
// Record: ("facebook", "logout", {}).
void logout();
bool isLoggedIn();
// Opens a dialog ("feed") with its parameters (the feed takes "link").
// Record: ("facebook", "showDialog", {action, key=value, ...}) sorted by key.
void showDialog(std::string_view action, const std::map<std::string, std::string>& params = {});

}  // namespace platform::services::facebook
