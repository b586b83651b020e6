// Tileset pictures with their transparent colour taken out: a copy of the decoded
// picture with that colour's pixels cleared, shared by the sheets that ask for it.
#include "Quarrow/quarrow_core/load/transparency.hpp"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "Quarrow/quarrow_core/external/tellwick.hpp"

namespace quarrow::transparency {

namespace {

// Takes six hex digits of either case after at most one '#', so "#FF8000" gives 0xFF8000. Other
// lengths, eight digits included, and other characters give nullopt.
std::optional<std::uint32_t> rgb(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    value <<= 4;
    if (c >= '0' && c <= '9')
      value |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      value |= static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      value |= static_cast<std::uint32_t>(c - 'A' + 10);
    else
      return std::nullopt;
  }
  return value;
}

// The copy of a picture without a colour, made once while it is in use.
std::shared_ptr<const platform::ImageData> without(const std::shared_ptr<const platform::ImageData>& image,
                                                   std::uint32_t colour) {
  // The lock is held while the copy is made, so two threads cannot build the same one. The map
  // holds weak pointers: a copy lives as long as its users, and once it has expired lock() gives
  // null and it is made anew.
  static std::mutex mutex;
  static std::map<std::pair<std::uint64_t, std::uint32_t>, std::weak_ptr<const platform::ImageData>> made;
  std::lock_guard lock(mutex);
  const auto key = std::make_pair(image->id, colour);
  if (auto found = made[key].lock()) return found;

  // RGBA32 puts the bytes in memory as r, g, b, a on any byte order, which the p[0] to p[3]
  // accesses rely on.
  SDL_Surface* copy = SDL_ConvertSurfaceFormat(image->surface, SDL_PIXELFORMAT_RGBA32, 0);
  if (copy == nullptr) return nullptr;
  const std::uint8_t r = colour >> 16 & 0xFF, g = colour >> 8 & 0xFF, b = colour & 0xFF;
  SDL_LockSurface(copy);
  for (int y = 0; y < copy->h; ++y) {
    // Rows start at multiples of `pitch`, which may be larger than width * 4.
    auto* p = static_cast<std::uint8_t*>(copy->pixels) + static_cast<std::ptrdiff_t>(y) * copy->pitch;
    // The match is exact and ignores the pixel's alpha.
    for (int x = 0; x < copy->w; ++x, p += 4)
      if (p[0] == r && p[1] == g && p[2] == b) p[0] = p[1] = p[2] = p[3] = 0;
  }
  SDL_UnlockSurface(copy);
  char label[16];
  std::snprintf(label, sizeof label, "#%06x", static_cast<unsigned>(colour));
  auto keyedImage = platform::images::fromSurface(copy, image->path + " without " + label);
  made[key] = keyedImage;
  return keyedImage;
}

}  // namespace

// Falls back to the sheet it was given whenever no keyed copy can be made, so only a null `sheet`
// yields null.
std::shared_ptr<platform::ImageSheet> keyed(const std::shared_ptr<platform::ImageSheet>& sheet, std::string_view colour,
                                            const std::string& who) {
  if (!sheet || !sheet->image() || sheet->image()->surface == nullptr) return sheet;
  const std::optional<std::uint32_t> value = rgb(colour);
  if (!value) {
    tellwick::alert(platform::Value("Warning: " + who + ": `transparentcolor` \"" + std::string(colour) +
                                    "\" is not #rrggbb; the picture is drawn as it is."));
    return sheet;
  }
  auto image = without(sheet->image(), *value);
  if (!image) return sheet;
  // The copy has the original's size, so the same frames still fit.
  auto made = platform::ImageSheet::fromImage(std::move(image), sheet->frames());
  return made ? made : sheet;
}

}  // namespace quarrow::transparency
