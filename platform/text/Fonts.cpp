// Font lookup and text measuring for the display tree and the renderer: maps font
// names to TrueType files and keeps the opened SDL2_ttf fonts per file and pixel
// size. Needs no video device (SDL2_ttf works on FreeType alone).
#include "quarrow_platform/text/Fonts.hpp"

#include <SDL2/SDL_ttf.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/files/Files.hpp"

namespace platform::fonts {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRegularFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBoldFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kSystemFontRoot = "/usr/share/fonts";

// Fonts a game may name that have no file of that name here, each mapped to a
// free font of the same kind that the set-up installs: Marker Felt, a felt-pen
// hand, to Comic Neue Bold (package fonts-comic-neue); Helvetica to DejaVu Sans.
// A file of the name in the resource directory comes first; when the mapped file
// is missing, the name is looked up like any other and falls back to DejaVu Sans
// with its console line.
struct Alias {
  std::string_view name;
  const char* file;
};
constexpr const char* kMarkerFile = "/usr/share/fonts/opentype/comic-neue/ComicNeue-Bold.otf";
constexpr Alias kAliases[] = {
    {"Marker Felt", kMarkerFile}, {"MarkerFelt-Thin", kMarkerFile}, {"MarkerFelt-Wide", kMarkerFile},
    {"Helvetica", kRegularFile},  {"Helvetica-Bold", kBoldFile},
};

// Everything here is process-wide. The cache is never destroyed so fonts stay
// valid for renderers torn down during static destruction; it stays reachable
// through this pointer, so leak checkers do not count it.
struct State {
  std::mutex mutex;
  bool ttfReady = false;
  bool ttfFailed = false;
  std::unordered_map<std::string, std::string> resolved;  // name -> file
  // (file, pixel size, outline in pixels) -> font; an outlined font is a font of its own.
  std::map<std::tuple<std::string, int, int>, TTF_Font*> open;
  std::set<std::tuple<std::string, int, int>> failed;  // files that would not open
  // Stem -> file for every TrueType file under the system font folder, built on
  // the first name that needs it.
  std::unordered_map<std::string, std::string> systemByStem;
  bool systemScanned = false;
};

State& state() {
  static State* s = new State;
  return *s;
}

bool isFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool endsWithTtf(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".ttf";
}

void scanSystemFonts(State& s) {
  if (s.systemScanned) return;
  s.systemScanned = true;
  std::error_code ec;
  fs::recursive_directory_iterator it(kSystemFontRoot, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (!endsWithTtf(p.filename().string()) || !isFile(p)) continue;
    // The first file found keeps its stem; the folder order decides ties.
    s.systemByStem.emplace(p.stem().string(), p.string());
  }
}

std::string resolveLocked(State& s, std::string_view name) {
  if (name.empty() || name == kSystemFont) return kRegularFile;
  if (name == kSystemFontBold) return kBoldFile;
  std::string key(name);
  if (auto found = s.resolved.find(key); found != s.resolved.end()) return found->second;

  std::string file;
  std::vector<std::string> tries{key};
  if (!endsWithTtf(name)) tries.push_back(key + ".ttf");
  for (const std::string& t : tries) {
    fs::path p{t};
    if (p.is_absolute()) {
      if (isFile(p)) file = p.string();
    } else if (fs::path inResources = files::resourceDirectory() / p; isFile(inResources)) {
      file = inResources.string();
    }
    if (!file.empty()) break;
  }
  // A file the game ships wins over the alias.
  for (const Alias& alias : kAliases)
    if (file.empty() && alias.name == name && isFile(alias.file)) file = alias.file;
  if (file.empty()) {
    scanSystemFonts(s);
    std::string stem = fs::path(key).filename().string();
    if (endsWithTtf(stem)) stem.resize(stem.size() - 4);
    if (auto found = s.systemByStem.find(stem); found != s.systemByStem.end()) file = found->second;
  }
  if (file.empty()) {
    console::writeLine("font '" + key + "' not found; using DejaVu Sans");
    file = kRegularFile;
  }
  s.resolved.emplace(std::move(key), file);
  return file;
}

int pixelSize(double size) {
  if (!(size >= 1)) return 1;  // also NaN
  if (size > 2000) return 2000;
  return static_cast<int>(size + 0.5);
}

TTF_Font* openLocked(State& s, const std::string& file, int px, int outline = 0) {
  if (!s.ttfReady && !s.ttfFailed) {
    if (TTF_WasInit() || TTF_Init() == 0) {
      s.ttfReady = true;
    } else {
      s.ttfFailed = true;
      console::writeLine(std::string("fonts: cannot start SDL_ttf: ") + TTF_GetError());
    }
  }
  if (!s.ttfReady) return nullptr;
  auto key = std::make_tuple(file, px, outline);
  if (auto found = s.open.find(key); found != s.open.end()) return found->second;
  if (s.failed.count(key)) return nullptr;
  TTF_Font* font = TTF_OpenFont(file.c_str(), px);
  if (!font) {
    console::writeLine("fonts: cannot open '" + file + "': " + TTF_GetError());
    s.failed.insert(key);
    return nullptr;
  }
  if (outline > 0) TTF_SetFontOutline(font, outline);
  s.open.emplace(std::move(key), font);
  return font;
}

}  // namespace

std::string resolve(std::string_view name) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return resolveLocked(s, name);
}

// The opened font for a name and size, falling back to DejaVu Sans when the
// resolved file is not a usable font. Shared with the renderer, which draws
// text in the same fonts the display tree measured it with.
TTF_Font* openFont(std::string_view name, double size) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  int px = pixelSize(size);
  TTF_Font* font = openLocked(s, resolveLocked(s, name), px);
  if (!font) font = openLocked(s, kRegularFile, px);
  return font;
}

TTF_Font* openOutlinedFont(std::string_view name, double size, int outline) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  int px = pixelSize(size);
  TTF_Font* font = openLocked(s, resolveLocked(s, name), px, outline);
  if (!font) font = openLocked(s, kRegularFile, px, outline);
  return font;
}

TextSize measure(std::string_view font, double size, std::string_view text) {
  TTF_Font* f = openFont(font, size);
  if (!f) {
    // No font at all (SDL_ttf missing its files): a rough estimate keeps layout going.
    return {0.6 * pixelSize(size) * static_cast<double>(text.size()), static_cast<double>(pixelSize(size))};
  }
  std::string line(text);
  int w = 0, h = 0;
  if (line.empty()) return {0, static_cast<double>(TTF_FontHeight(f))};
  if (TTF_SizeUTF8(f, line.c_str(), &w, &h) != 0) return {0, static_cast<double>(TTF_FontHeight(f))};
  return {static_cast<double>(w), static_cast<double>(h)};
}

}  // namespace platform::fonts
