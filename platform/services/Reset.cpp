// The one reset that brings every service back to its first state.
#include "quarrow_platform/services/Internal.hpp"
#include "quarrow_platform/services/Record.hpp"
#include "quarrow_platform/services/Settings.hpp"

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
