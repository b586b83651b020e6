// libFuzzer target for TMX maps with the files they name: the input is a map, a
// tileset file and an object template, split at lines of "~~~~", written as map.tmx,
// set.tsx and t.tx into a scratch resource directory and read with core::loadMap
// (the XML reader and its text rules, tileset files, templates, Tiled forms, record
// checks, tile bounds). Budgets are set low so that inputs asking for much stop
// within milliseconds. Engine errors are expected; crashes are not.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "Quarrow/quarrow_core/core.hpp"
#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/files/Files.hpp"

namespace {

std::filesystem::path scratchDirectory() {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("fuzz_loadmap_tmx_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  platform::files::setResourceDirectory(dir);
  platform::console::setSink([](std::string_view) {});
  quarrow::settings::set("maxMapCells", 1048576);
  quarrow::settings::set("maxMapFileBytes", 1048576);
  quarrow::settings::set("maxTemplateCopies", 65536);
  return dir;
}

void put(const std::filesystem::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path dir = scratchDirectory();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kSplit = "\n~~~~\n";
  const char* names[] = {"map.tmx", "set.tsx", "t.tx"};
  for (const char* name : names) {
    const std::size_t at = input.find(kSplit);
    put(dir / name, input.substr(0, at));
    input = at == std::string_view::npos ? std::string_view() : input.substr(at + kSplit.size());
  }
  try {
    quarrow::core::LoadedMap loaded = quarrow::core::loadMap("map.tmx");
    (void)loaded;
  } catch (const quarrow::EngineError&) {
  }
  quarrow::tellwick::resetIndent();
  return 0;
}
