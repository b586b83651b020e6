// Desktop device services: status bar state, platform name from the settings,
// URLs to the console (and the browser behind a setting), screen capture to a
// Pictures folder of the documents directory. Leans on the runtime and files.
#include "quarrow_platform/services/Device.hpp"

#include <SDL2/SDL.h>

#include <cstdio>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"
#include "quarrow_platform/services/Internal.hpp"
#include "quarrow_platform/services/Record.hpp"
#include "quarrow_platform/services/Settings.hpp"

namespace platform::services {

namespace {
// Holds the one piece of state here, the status bar flag, which the hide and show calls set and a
// reset clears. The other calls take their answers from the settings, SDL or the current runtime,
// and write to the call record on their failure paths too. Screen capture goes through the runtime
// in a fixed order: pick a name, save the frame, then put the saved picture on the stage.
bool& statusBarHidden() {
  static bool hidden = false;
  return hidden;
}
}  // namespace

void detail::resetDevice() { statusBarHidden() = false; }

namespace device {

void hideStatusBar() {
  record().add("device", "setStatusBar", {"hidden"});
  statusBarHidden() = true;
}

void showStatusBar() {
  record().add("device", "setStatusBar", {"visible"});
  statusBarHidden() = false;
}

bool isStatusBarHidden() { return statusBarHidden(); }

std::string platformName() {
  std::string name = settings().platformName;
  record().add("device", "platformName", {name});
  return name;
}

bool openURL(std::string_view url) {
  record().add("device", "openURL", {std::string(url)});
  console::writeLine("openURL: " + std::string(url));
  if (!settings().openUrls) return true;
  // SDL needs a null-terminated string, which a string_view does not promise.
  std::string text(url);
  if (SDL_OpenURL(text.c_str()) != 0) {
    console::writeLine("openURL: the browser could not open it: " + std::string(SDL_GetError()));
    return false;
  }
  return true;
}

std::filesystem::path picturesDirectory() { return files::documentsDirectory() / "Pictures"; }

Capture captureScreen() {
  Capture out;
  Runtime* rt = Runtime::current();
  if (!rt) {
    record().add("device", "captureScreen", {""});
    console::writeLine("captureScreen: no runtime is running");
    return out;
  }
  std::filesystem::path dir = picturesDirectory();
  std::filesystem::path file;
  // Takes the lowest free number, so gaps are filled: with 0001 and 0003 present the next file is
  // 0002. From 10000 on the name simply grows to five digits.
  for (int n = 1; n < 100000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "Screenshot-%04d.png", n);
    std::error_code ec;
    if (!std::filesystem::exists(dir / name, ec)) {
      file = dir / name;
      break;
    }
  }
  // Recorded before the save, so the record holds the chosen path even when writing fails, and an
  // empty text when no name was free.
  record().add("device", "captureScreen", {file.string()});
  if (file.empty() || !rt->captureScreen(file)) {
    if (file.empty()) console::writeLine("captureScreen: no free file name in " + dir.string());
    return out;
  }
  // Set only after a successful save; callers can take an empty file as failure.
  out.file = file;
  Stage& stage = rt->stage();
  // Loaded back from the saved file and added after the capture, so the picture does not contain
  // itself.
  auto image = display::newImageRect(&stage, file.string(), stage.contentWidth(), stage.contentHeight());
  if (image) image->setPosition(stage.contentCenterX(), stage.contentCenterY());
  out.image = image;
  return out;
}

}  // namespace device
}  // namespace platform::services
