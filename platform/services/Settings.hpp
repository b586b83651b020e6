// The services' settings: the identifiers and store links shipped with the game
// in services.json (resource directory), each overridable by an environment
// variable, and the desktop behaviour switches (platform name, failing advert
// providers, Facebook login outcome, share popup, opening URLs) from environment
// variables and command-line flags. Nothing here is compiled into the program.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform::services {

struct Settings {
  // The name the device reports: "iPhone OS", "Android", or the desktop's own name.
  std::string platformName;
  // Advert providers ("admob", "iad", "vungle", "audiencenetwork") that report errors.
  std::set<std::string> adErrors;
  bool facebookLoginOk = true;
  // Whether the share popup can be shown (for every service).
  bool sharePopupAvailable = true;
  // Whether openURL also opens the link in the desktop's browser.
  bool openUrls = false;
  // From services.json's "identifiers" and "links" (keys as written there),
  // after the environment's overrides.
  std::map<std::string, std::string> identifiers;
  std::map<std::string, std::string> links;

  // An identifier or link; empty, with one console line, when it is not set.
  std::string identifier(std::string_view key) const;
  std::string link(std::string_view key) const;
  bool adFails(std::string_view provider) const { return adErrors.count(std::string(provider)) > 0; }
};

// The name of the desktop this program runs on ("Linux", "Windows", "Mac OS X";
// "iPhone OS" on iOS), as the platform reports it when no setting says otherwise.
std::string systemPlatformName();

// The environment variable that overrides an identifier or link: "TILTMAZE_"
// followed by the key in upper case with a "_" before each inner capital
// ("admobIos" -> TILTMAZE_ADMOB_IOS, "iadAppIdA" -> TILTMAZE_IAD_APP_ID_A).
std::string environmentNameFor(std::string_view key);

// The settings in force (read on first use).
Settings& settings();
// Reads services.json and the environment afresh; command-line flags applied
// before are forgotten.
void reloadSettings();

// Applies the flags --platform-name NAME, --ad-errors LIST (comma separated),
// --facebook-login ok|fail, --share-popup ok|fail and --open-urls (also written
// --flag=value) to the settings in force, and gives back the other arguments
// (argv[0] included) in order. A flag missing its value or with a value it does
// not take writes one console line and is dropped.
std::vector<std::string> applyCommandLine(int argc, const char* const* argv);
std::vector<std::string> applyCommandLine(const std::vector<std::string>& args);

}  // namespace platform::services
