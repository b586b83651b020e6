// Fuzzes sprite sequences as a map's animation options give them: the input is
// JSON for the sequence data, then the sprite plays while the clock jumps by
// amounts taken from the input's last bytes. Nothing may crash, and the frame
// shown must stay within the sequence. Leans on platform/display's sprites.
#include <SDL.h>
#include <SDL_image.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/json/Json.hpp"

using namespace platform;

namespace {
std::shared_ptr<ImageSheet> sheet() {
  static std::shared_ptr<ImageSheet> made = [] {
    auto path = std::filesystem::temp_directory_path() / "fuzz_sprite_sheet.png";
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64, 32, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, 0xff00ff00u);
    IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    return ImageSheet::fromGrid(path.string(), 16, 16);  // 8 frames
  }();
  return made;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static console::Capture quiet;
  quiet.clear();
  std::size_t jsonSize = size > 8 ? size - 8 : size;
  Value options = json::decode(std::string_view(reinterpret_cast<const char*>(data), jsonSize));
  auto s = sheet();
  if (!s) std::abort();
  Ref<Sprite> sprite = display::newSprite(nullptr, s, options);
  if (!sprite) return 0;
  sprite->addSpriteListener([](const SpriteEvent& e) {
    auto* sp = static_cast<Sprite*>(e.target);
    if (e.frame < 1 || e.frame > sp->numFrames()) std::abort();
  });
  sprite->play();
  double now = 0;
  for (std::size_t i = jsonSize; i < size; ++i) {
    now += static_cast<double>(data[i]) * (data[i] & 1 ? 1000.0 : 1.0);
    Sprite::advanceAll(now, 1000.0 / 60);
    if (sprite->frame() < 1 || sprite->frame() > sprite->numFrames()) std::abort();
    if (data[i] == 0x7f) sprite->setFrame(data[i] % 11 - 2);
  }
  sprite->removeSelf();
  return 0;
}
