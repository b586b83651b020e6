// libFuzzer target for building maps: the input is written as map.json beside
// small tileset images (and a file claiming a huge picture) in a scratch resource
// directory, then loaded, built, moved (camera and culling), searched and destroyed
// through the engine front. Engine errors are expected; crashes, leaks of display
// objects and bodies are not.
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
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/physics/Physics.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"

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
    // A few bytes claiming a 20,000 x 20,000 picture, for seeds that name it as a
    // tileset or layer picture: refused from its header, never decoded.
    {
      auto crc = [](const std::string& bytes) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
          c ^= b;
          for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return ~c;
      };
      auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
      };
      const std::string header = "IHDR" + be32(20000) + be32(20000) + std::string("\x08\x06\x00\x00\x00", 5);
      std::ofstream huge(made.dir / "huge.png", std::ios::binary | std::ios::trunc);
      huge << std::string("\x89PNG\r\n\x1a\n", 8) << be32(13) << header << be32(crc(header));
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
