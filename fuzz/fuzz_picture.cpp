// libFuzzer target for picture files: the input is written as a file, its size read
// from the header with images::probeSize, then loaded with images::load. A picture
// past the limits, or of a format whose header is not read, must not load, and
// one that loads must be the size its header gave. Leans on platform/display's images.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/display/ImageSheet.hpp"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static console::Capture quiet;  // refusals write console lines; keep them off the terminal
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("fuzz_picture_" + std::to_string(::getpid()))).string();
  quiet.clear();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::optional<images::PictureSize> claimed = images::probeSize(path);
  auto picture = images::load(path);
  images::clearCache();
  if (!picture) return 0;
  // Decoded though its header was not read, or was past the limits.
  if (!claimed || !images::sizeProblem(*claimed).empty()) std::abort();
  if (picture->width != claimed->width || picture->height != claimed->height) std::abort();
  return 0;
}
