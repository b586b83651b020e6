// libFuzzer target for building maps: the input is written as map.json beside a
// small tileset image in a scratch resource directory, then loaded, built, moved
// (camera and culling), searched and destroyed through the engine front. Engine
// errors are expected; crashes, leaks of display objects and bodies are not.
#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "Quarrow/Quarrow.hpp"
#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "console/Console.hpp"
#include "display/Display.hpp"
#include "files/Files.hpp"
#include "physics/Physics.hpp"
#include "runtime/Runtime.hpp"

namespace {

struct Scratch {
  std::filesystem::path dir;
  std::unique_ptr<platform::Runtime> runtime;
};

Scratch& scratch() {
  static Scratch s = [] {
    Scratch made;
    made.dir = std::filesystem::temp_directory_path() / ("fuzz_buildmap_" + std::to_string(::getpid()));
    std::filesystem::create_directories(made.dir);
    platform::files::setResourceDirectory(made.dir);
    platform::console::setSink([](std::string_view) {});
    // Two tileset images the seeds name: 64 x 32 (two 32-pixel tiles) and 32 x 32.
    for (auto [name, w] : {std::pair{"tiles.bmp", 64}, std::pair{"one.bmp", 32}}) {
      SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, 32, 32, SDL_PIXELFORMAT_RGBA32);
      SDL_SaveBMP(surface, (made.dir / name).string().c_str());
      SDL_FreeSurface(surface);
    }
    platform::RuntimeOptions options;
    made.runtime = std::make_unique<platform::Runtime>(options);
    // A small drawing budget: maps that fill it (tiny tiles, unculled layers) reach
    // the cap in a few milliseconds rather than a million tiles per run.
    quarrow::settings::set("maxDrawnTiles", 4096);
    platform::PhysicsWorld::current().start();
    return made;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Scratch& s = scratch();
  {
    std::ofstream out(s.dir / "map.json", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::size_t objects = platform::DisplayObject::liveCount();
  const std::size_t bodies = platform::PhysicsWorld::current().bodyCount();
  try {
    quarrow::Ref<quarrow::Map> map = quarrow::buildMap("map.json");
    try {
      if (map->setViewpoint) {
        map->setViewpoint(400, 300);
        map->updateView();
        map->setViewpoint(-50, 20);
        map->updateView();
      }
      s.runtime->advance(100);
    } catch (const quarrow::EngineError&) {
    }
    map->destroy();
  } catch (const quarrow::EngineError&) {
  }
  quarrow::tellwick::resetIndent();
  if (platform::DisplayObject::liveCount() != objects || platform::PhysicsWorld::current().bodyCount() != bodies)
    std::abort();  // something of the map outlived it
  return 0;
}
