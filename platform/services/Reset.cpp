// The one reset that brings every service back to its first state.
#include "services/Internal.hpp"
#include "services/Record.hpp"
#include "services/Settings.hpp"

namespace platform::services {

void resetAll() {
  detail::resetAds();
  detail::resetAudience();
  detail::resetAnalytics();
  detail::resetFacebook();
  detail::resetAlerts();
  detail::resetDevice();
  reloadSettings();
  record().clear();
}

}  // namespace platform::services
