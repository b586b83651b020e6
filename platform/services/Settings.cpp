// Reads the services' settings: services.json through platform::files, then the
// environment, then (when the program passes them) the command-line flags.
#include "quarrow_platform/services/Settings.hpp"

#include <SDL2/SDL.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <span>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/json/Json.hpp"

namespace platform::services {

namespace {

// Builds one process-wide Settings object in layers, each overriding the one before: built-in
// defaults, the JSON file, the environment, then any flags. settings() loads the first three on
// first use, while applyCommandLine writes flags straight into the loaded object, so a later
// reloadSettings drops them. Identifiers and links stay plain maps, and an empty value in them
// counts as not set when looked up.
constexpr std::string_view kFileName = "services.json";

// The keys the game asks for, so that each has its environment variable even
// when the shipped file lacks it. Their values live only in the file.
constexpr std::string_view kIdentifierKeys[] = {
    "analyticsKey", "admobIos",    "admobAndroid",  "iadAppIdA",
    "iadAppIdB",    "vungleAppId", "facebookAppId", "audienceNetworkPlacementId"};
constexpr std::string_view kLinkKeys[] = {"iosStore", "androidStore", "androidPublisherList", "iosDeveloperPage",
                                          "windowsPhonePublisherPage"};

// Unset gives nullopt but a variable set to nothing gives an empty string, a difference that
// applyEnvironment and load rely on.
std::optional<std::string> env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

// Items are trimmed of spaces and tabs and put in lower case; blank ones are dropped and
// duplicates merge. " AdMob, ,vungle,admob" gives {"admob", "vungle"}. Settings::adFails compares
// names exactly, so it has to be asked in lower case.
std::set<std::string> splitList(std::string_view text) {
  std::set<std::string> out;
  std::string item;
  auto flush = [&] {
    std::size_t a = item.find_first_not_of(" \t"), b = item.find_last_not_of(" \t");
    if (a != std::string::npos) {
      std::string word = item.substr(a, b - a + 1);
      for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out.insert(word);
    }
    item.clear();
  };
  for (char c : text) {
    if (c == ',')
      flush();
    else
      item += c;
  }
  // The last item has no comma after it; without this call "admob,iad" would lose "iad".
  flush();
  return out;
}

// "ok" / "fail" (also 1/0, true/false); nothing for anything else.
std::optional<bool> okOrFail(std::string_view v) {
  if (v == "ok" || v == "1" || v == "true" || v == "success") return true;
  if (v == "fail" || v == "0" || v == "false" || v == "failure") return false;
  return std::nullopt;
}

// The comparison is exact, so every other text counts as true, "False" and "off" included.
bool truthyText(std::string_view v) { return !(v.empty() || v == "0" || v == "false" || v == "no"); }

void readSection(const Value& root, std::string_view section, std::map<std::string, std::string>& into) {
  Table* t = root.get(Value(section)).asTable();
  if (!t) return;
  // Entries whose key or value is not text are skipped, so a number written as an identifier does
  // not reach the map.
  for (const auto& [k, v] : t->keyed())
    if (k.isText() && v.isText()) into[std::string(k.asText())] = std::string(v.asText());
}

void applyEnvironment(std::map<std::string, std::string>& into, std::span<const std::string_view> known) {
  // try_emplace adds an empty entry only where the file gave none, so the loop below also asks the
  // environment for known keys the file lacks.
  for (std::string_view k : known) into.try_emplace(std::string(k));
  // Keys found only in the file can be overridden too. A variable set to nothing blanks the file's
  // value, and lookupIn then reports the key as not set.
  for (auto& [key, value] : into)
    if (auto v = env(environmentNameFor(key))) value = *v;
}

Settings load() {
  Settings s;
  s.platformName = systemPlatformName();
  if (auto path = files::lookup(kFileName)) {
    Value root = json::decode(files::readText(*path).value_or(""));
    if (root.isTable()) {
      readSection(root, "identifiers", s.identifiers);
      readSection(root, "links", s.links);
    } else {
      console::writeLine("services: " + path->string() + " is not a JSON object; no identifiers are set");
    }
  }
  // This has to follow the file reading: readSection assigns without checking and would overwrite
  // the environment's values.
  applyEnvironment(s.identifiers, kIdentifierKeys);
  applyEnvironment(s.links, kLinkKeys);
  if (auto v = env("TILTMAZE_PLATFORM_NAME"); v && !v->empty()) s.platformName = *v;
  if (auto v = env("TILTMAZE_AD_ERRORS")) s.adErrors = splitList(*v);
  // A value okOrFail does not know leaves the default in place without a console line, unlike the
  // same mistake in a flag.
  if (auto v = env("TILTMAZE_FACEBOOK_LOGIN"))
    if (auto ok = okOrFail(*v)) s.facebookLoginOk = *ok;
  if (auto v = env("TILTMAZE_SHARE_POPUP"))
    if (auto ok = okOrFail(*v)) s.sharePopupAvailable = *ok;
  if (auto v = env("TILTMAZE_OPEN_URLS")) s.openUrls = truthyText(*v);
  return s;
}

// Empty until the first load. The static sits inside a function so that it is constructed on first
// call, whatever the order of static initialization elsewhere.
std::optional<Settings>& current() {
  static std::optional<Settings> s;
  return s;
}

// A missing entry and an empty one are treated alike. The console line is written on each failed
// lookup, not once per key.
std::string lookupIn(const std::map<std::string, std::string>& m, std::string_view key, std::string_view what) {
  auto it = m.find(std::string(key));
  if (it != m.end() && !it->second.empty()) return it->second;
  console::writeLine("services: the " + std::string(what) + " '" + std::string(key) + "' is not set (" +
                     std::string(kFileName) + " or " + environmentNameFor(key) + ")");
  return {};
}

}  // namespace

std::string Settings::identifier(std::string_view key) const { return lookupIn(identifiers, key, "identifier"); }
std::string Settings::link(std::string_view key) const { return lookupIn(links, key, "link"); }

std::string systemPlatformName() {
  std::string name = SDL_GetPlatform();
  if (name == "iOS") return "iPhone OS";
  return name;
}

std::string environmentNameFor(std::string_view key) {
  std::string out = "TILTMAZE_";
  for (std::size_t i = 0; i < key.size(); ++i) {
    auto c = static_cast<unsigned char>(key[i]);
    // Position 0 is left out because the prefix already ends in "_". Each later capital gets its
    // own, so "my-Key" becomes TILTMAZE_MY__KEY: one "_" for the dash, one for the K.
    if (std::isupper(c) && i > 0) out += '_';
    out += static_cast<char>(std::isalnum(c) ? std::toupper(c) : '_');
  }
  return out;
}

Settings& settings() {
  if (!current()) current() = load();
  return *current();
}

// Assigning to a filled optional replaces the Settings in place, so references from settings()
// stay valid and see the new values.
void reloadSettings() { current() = load(); }

std::vector<std::string> applyCommandLine(const std::vector<std::string>& args) {
  Settings& s = settings();
  std::vector<std::string> rest;
  auto bad = [](const std::string& flag, const std::string& value) {
    console::writeLine("services: the flag " + flag + " does not take '" + value + "'");
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> inlineValue;
    // Only arguments starting with "--" are split, and at the first "=", so a value may itself
    // contain "=".
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    bool takesValue =
        arg == "--platform-name" || arg == "--ad-errors" || arg == "--facebook-login" || arg == "--share-popup";
    // Handled before the flags that need a value, since it never takes the next argument:
    // "--open-urls 0" switches it on and hands "0" back.
    if (arg == "--open-urls") {
      s.openUrls = inlineValue ? truthyText(*inlineValue) : true;
      continue;
    }
    if (!takesValue) {
      // Passes on args[i], not arg, which may have lost its "=value" part by now.
      rest.push_back(args[i]);
      continue;
    }
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      // Advancing i consumes the value, so it is not examined as an argument of its own.
      value = args[++i];
    } else {
      console::writeLine("services: the flag " + arg + " needs a value");
      continue;
    }
    if (arg == "--platform-name") {
      if (value.empty())
        bad(arg, value);
      else
        s.platformName = value;
    } else if (arg == "--ad-errors") {
      // An empty list is accepted and clears the failures set by the environment.
      s.adErrors = splitList(value);
    } else if (auto ok = okOrFail(value)) {
      (arg == "--facebook-login" ? s.facebookLoginOk : s.sharePopupAvailable) = *ok;
    } else {
      bad(arg, value);
    }
  }
  return rest;
}

std::vector<std::string> applyCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // A null entry becomes an empty string, because building a std::string from a null pointer is
  // undefined.
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return applyCommandLine(args);
}

}  // namespace platform::services
