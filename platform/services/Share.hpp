// The native share popup for a service ("twitter", "facebook", ...): a check
// whether it can be shown, and showing it with a message and links. On a desktop
// the popup is the console: one line with the service, the message and the links;
// whether it can be shown is Settings::sharePopupAvailable.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::services::share {

struct ShareEvent {
  std::string service;
  std::string action;  // "sent" (the desktop popup always sends) or "failed" (it could not be shown)
};
using ShareListener = std::function<void(const ShareEvent&)>;

struct Popup {
  std::string message;
  std::vector<std::string> urls;
  ShareListener listener;  // optional; hears the outcome 10 ms (runtime clock) after showPopup
};

// Record: ("share", "canShowPopup", {service, "true" | "false"}).
bool canShowPopup(std::string_view service);
// Record: ("share", "showPopup", {service, message, url 1, ...}). Console line
// "showPopup <service>: <message>" followed by the links, tab-separated. False
// when the popup cannot be shown (the listener then hears "failed").
bool showPopup(std::string_view service, Popup popup);

}  // namespace platform::services::share
