// libFuzzer target for loading JSON maps: the input is written as map.json into a
// scratch resource directory and read with core::loadMap (decoder, Tiled forms,
// record checks, statistics, tile bounds). Engine errors are expected; crashes are not.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "Quarrow/quarrow_core/core.hpp"
#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/files/Files.hpp"

namespace {

std::filesystem::path scratchDirectory() {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("fuzz_loadmap_json_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  platform::files::setResourceDirectory(dir);
  platform::console::setSink([](std::string_view) {});
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path dir = scratchDirectory();
  {
    std::ofstream out(dir / "map.json", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    quarrow::core::LoadedMap loaded = quarrow::core::loadMap("map.json");
    (void)loaded;
  } catch (const quarrow::EngineError&) {
  }
  quarrow::tellwick::resetIndent();
  return 0;
}
