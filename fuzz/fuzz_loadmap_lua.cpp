// libFuzzer target for Lua maps: the input is written as the module fuzzmap.lua in
// a scratch resource directory and loaded with core::loadMap, so it runs in the
// sandbox (with lower limits than a game's, to keep each run short).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "Quarrow/quarrow_core/core.hpp"
#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/load/lua_loader.hpp"
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/files/Files.hpp"

namespace {

std::filesystem::path scratchDirectory() {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("fuzz_loadmap_lua_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  platform::files::setResourceDirectory(dir);
  platform::console::setSink([](std::string_view) {});
  quarrow::lua_loader::Limits limits;
  // Far below a game's: a map of a few kilobytes needs a few thousand instructions
  // and values, and inputs that run into a limit (loops, tables shared by many
  // paths) then stop within milliseconds instead of converting a million values.
  limits.instructions = 100'000;
  limits.memoryBytes = 8u << 20;
  limits.maxValues = 1u << 15;
  limits.treeBytes = 4u << 20;
  limits.seconds = 5;
  quarrow::lua_loader::setDefaultLimits(limits);
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path dir = scratchDirectory();
  {
    std::ofstream out(dir / "fuzzmap.lua", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    quarrow::core::LoadedMap loaded = quarrow::core::loadMap("fuzzmap.lua");
    (void)loaded;
  } catch (const quarrow::EngineError&) {
  }
  quarrow::tellwick::resetIndent();
  return 0;
}
