// The desktop's share popup: to the console and the call record, answered on the
// runtime clock. Leans on the settings and the report delivery.
#include "quarrow_platform/services/Share.hpp"

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/services/Internal.hpp"
#include "quarrow_platform/services/Record.hpp"
#include "quarrow_platform/services/Settings.hpp"

namespace platform::services::share {

bool canShowPopup(std::string_view service) {
  bool ok = settings().sharePopupAvailable;
  record().add("share", "canShowPopup", {std::string(service), detail::flag(ok)});
  return ok;
}

bool showPopup(std::string_view service, Popup popup) {
  std::vector<std::string> args{std::string(service), popup.message};
  args.insert(args.end(), popup.urls.begin(), popup.urls.end());
  record().add("share", "showPopup", std::move(args));
  bool ok = settings().sharePopupAvailable;
  if (ok) {
    std::string line = "showPopup " + std::string(service) + ": " + popup.message;
    for (const auto& u : popup.urls) line += "\t" + u;
    console::writeLine(line);
  } else {
    console::writeLine("showPopup " + std::string(service) + ": the popup cannot be shown");
  }
  if (popup.listener) {
    ShareEvent e{std::string(service), ok ? "sent" : "failed"};
    detail::later(10, [l = std::move(popup.listener), e] { l(e); });
  }
  return ok;
}

}  // namespace platform::services::share
