// A picture's size from its header, read from a plain file: what the loader of a map
// checks before any picture is decoded, with nothing of SDL. Leans on files for paths.
#include <cstdio>
#include <string>
#include <system_error>

#include "quarrow_platform/display/PictureHeader.hpp"
#include "quarrow_platform/files/Files.hpp"

namespace platform::images {

namespace {

struct FileReader {
  std::FILE* in;
  bool read(unsigned char* into, std::size_t count) { return std::fread(into, 1, count, in) == count; }
  bool skip(long count) { return std::fseek(in, count, SEEK_CUR) == 0; }
};

}  // namespace

std::optional<PictureSize> probeSize(std::string_view path) {
  const std::string resolved = files::pathIn(path).lexically_normal().string();
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(resolved, ec)) return std::nullopt;
  std::FILE* file = std::fopen(resolved.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  FileReader in{file};
  std::optional<PictureSize> size;
  switch (header::formatOf(in, [file] { return std::fseek(file, 0, SEEK_SET) == 0; })) {
    case header::Format::Png: size = header::pngSize(in); break;
    case header::Format::Jpeg: size = header::jpegSize(in); break;
    case header::Format::Bmp: size = header::bmpSize(in); break;
    case header::Format::Other: break;
  }
  std::fclose(file);
  return size;
}

std::string sizeProblem(PictureSize size) {
  if (size.width <= kMaxSide && size.height <= kMaxSide &&
      static_cast<long long>(size.width) * size.height <= kMaxPixels)
    return {};
  return std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels; a picture may have at most " +
         std::to_string(kMaxSide) + " a side and " + std::to_string(kMaxPixels) + " in all";
}

}  // namespace platform::images
