// Device services: the status bar, the platform's name, opening a URL, and
// screen capture into the photo album. On a desktop the status bar does not
// exist, the name is a setting, a URL is written to the console (and opened in
// the browser only when the settings say so), and the photo album is the folder
// Pictures in the documents directory. Every call goes into the call record.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "quarrow_platform/display/Display.hpp"

namespace platform::services::device {

// Record: ("device", "setStatusBar", {"hidden" | "visible"}). Nothing else on a desktop.
void hideStatusBar();
void showStatusBar();
bool isStatusBarHidden();

// The platform's name ("iPhone OS", "Android", "Linux", ...), from the settings.
// Record: ("device", "platformName", {the name given}).
std::string platformName();

// Record: ("device", "openURL", {url}); console line "openURL: " + url. Opens the
// link in the desktop's browser only when Settings::openUrls is set. True unless
// the browser was asked and refused.
bool openURL(std::string_view url);

// The photo album: <documents>/Pictures.
std::filesystem::path picturesDirectory();

struct Capture {
  std::filesystem::path file;  // empty when nothing could be saved
  Ref<Image> image;            // the capture shown on the stage, covering the content area; null on failure
};
// Draws the whole screen now and saves it as the next free
// <documents>/Pictures/Screenshot-NNNN.png; the capture is also shown on top of
// the stage (as on a phone), for the caller to remove. Without a runtime, or
// when the file cannot be written: a console line and an empty result.
// Record: ("device", "captureScreen", {file}).
Capture captureScreen();

}  // namespace platform::services::device
