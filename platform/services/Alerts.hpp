// Native alerts: a title, a message and one or more buttons; the listener hears
// which button was chosen. On a desktop the alert is a modal overlay drawn by the
// renderer on top of the stage: a dimmed screen that swallows every touch, a
// panel with the title, the message (wrapped) and a row of buttons. A tap on a
// button closes the alert and then calls the listener.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarrow_platform/display/Display.hpp"

namespace platform::services::alerts {

using AlertId = std::uint64_t;

struct AlertEvent {
  AlertId id = 0;
  std::string action;  // "clicked" (a button was chosen) or "cancelled" (cancelAlert)
  int index = 0;       // the chosen button, 1 for the first; 0 when cancelled
};
using AlertListener = std::function<void(const AlertEvent&)>;

// Record: ("alerts", "showAlert", {title, message, button 1, button 2, ...}).
// No buttons gives one button "OK". Several alerts stack: the newest is on top.
AlertId showAlert(std::string_view title, std::string_view message, std::vector<std::string> buttons = {"OK"},
                  AlertListener listener = {});
// Closes an alert; its listener hears "cancelled". False when it is not open.
// Record: ("alerts", "cancelAlert", {id}).
bool cancelAlert(AlertId id);

// For tests and tools: the alerts open now (oldest first), and where the
// overlay draws a button, in content coordinates.
std::vector<AlertId> openAlerts();
std::optional<Point> buttonCentre(AlertId id, int index);
// The overlay's group (null when the alert is not open).
Group* overlay(AlertId id);

}  // namespace platform::services::alerts
