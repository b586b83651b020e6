// Set-up shared by the engine's tests: the engine's process-wide state put back
// to its defaults, a scratch directory per test, and plain pictures to stand in
// for tileset and layer images.
#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "quarrow_platform/value/Value.hpp"

namespace enginetest {

namespace fs = std::filesystem;

// Settings, screen metrics and the console's indentation as on first load.
inline void resetEngineState() {
  quarrow::settings::reset();
  quarrow::screen::reset();
  quarrow::tellwick::resetIndent();
}

// A fresh, empty directory named after the running test.
inline fs::path scratchDirectory(std::string_view prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir =
      fs::temp_directory_path() / (std::string(prefix) + "_" + info->name() + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A picture of one colour, as PNG, or as BMP when the path ends in ".bmp".
inline bool writePicture(const fs::path& path, int w, int h, SDL_Color fill = {200, 60, 30, 255}) {
  fs::create_directories(path.parent_path());
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!s) return false;
  SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, fill.r, fill.g, fill.b, fill.a));
  bool ok = path.extension() == ".bmp" ? SDL_SaveBMP(s, path.c_str()) == 0 : IMG_SavePNG(s, path.c_str()) == 0;
  SDL_FreeSurface(s);
  return ok;
}

// A directory list as loadMap makes it for a map path ("maps/x.json" gives {"maps"}).
inline platform::Value names(std::initializer_list<const char*> dirs) {
  platform::Value list = platform::Value::table();
  for (const char* d : dirs) list.asTable()->append(platform::Value(d));
  return list;
}

}  // namespace enginetest
