// Cost of drawing a frame of tiles: 2,000 32 x 32 images cut from one sheet,
// through the renderer's display-tree walk, next to the same copies made with
// SDL_RenderCopy straight onto the same kind of software renderer and surface.
// Leans on the display tree, image sheets, the renderer, SDL2 and Google Benchmark.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/render/Renderer.hpp"

namespace {

using namespace platform;

constexpr int kTiles = 2000;
constexpr int kColumns = 50;
constexpr int kOutW = 960, kOutH = 640;  // twice the 480 x 320 content area
constexpr double kStepX = 9.3, kStepY = 7.3;

// A 256 x 256 sheet of 8 x 8 tiles, each its own colour with a darker border,
// written once per process.
const std::string& sheetPath() {
  static std::string path = [] {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 256, 256, 32, SDL_PIXELFORMAT_RGBA32);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        auto* p = static_cast<Uint8*>(s->pixels) + y * s->pitch + 4 * x;
        int tile = (y / 32) * 8 + x / 32;
        bool edge = x % 32 == 0 || y % 32 == 0 || x % 32 == 31 || y % 32 == 31;
        p[0] = static_cast<Uint8>((tile * 37) % 256 / (edge ? 2 : 1));
        p[1] = static_cast<Uint8>((tile * 91) % 256 / (edge ? 2 : 1));
        p[2] = static_cast<Uint8>((tile * 53 + x) % 256 / (edge ? 2 : 1));
        p[3] = 255;
      }
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("tiltmaze-bench-sheet-" + std::to_string(::getpid()) + ".png");
    IMG_SavePNG(s, file.string().c_str());
    SDL_FreeSurface(s);
    return file.string();
  }();
  static struct Remove {
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  } remove;
  return path;
}

// Tile i sits at this centre in content coordinates (overlapping rows, all on screen).
void tileCentre(int i, double& x, double& y) {
  x = 16 + (i % kColumns) * kStepX;
  y = 16 + (i / kColumns) * kStepY;
}

void BM_drawTiles(benchmark::State& state) {
  Stage& stage = Stage::current();
  stage.setContentSize(480, 320);
  auto sheet = ImageSheet::fromGrid(sheetPath(), 32, 32);
  if (!sheet) {
    state.SkipWithError("no sheet");
    return;
  }
  auto layer = display::newGroup(&stage);
  for (int i = 0; i < kTiles; ++i) {
    auto tile = display::newImageRect(layer.get(), sheet, 1 + i % sheet->frameCount(), 32, 32);
    double x, y;
    tileCentre(i, x, y);
    tile->setPosition(x, y);
  }
  auto renderer = Renderer::headless(kOutW, kOutH);
  for (auto _ : state) {
    renderer->render(stage);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTiles);
  layer->removeSelf();
}
BENCHMARK(BM_drawTiles)->Unit(benchmark::kMillisecond);

void BM_rawSdlTiles(benchmark::State& state) {
  auto image = images::load(sheetPath());
  if (!image) {
    state.SkipWithError("no sheet");
    return;
  }
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, kOutW, kOutH, 32, SDL_PIXELFORMAT_RGBA32);
  SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(target);
  SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_BLEND);
  SDL_Texture* texture = SDL_CreateTextureFromSurface(sdl, image->surface);
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  std::vector<SDL_Rect> src(kTiles), dst(kTiles);
  for (int i = 0; i < kTiles; ++i) {
    int frame = i % 64;
    src[i] = {(frame % 8) * 32, (frame / 8) * 32, 32, 32};
    double x, y;
    tileCentre(i, x, y);
    dst[i] = {static_cast<int>((x - 16) * 2), static_cast<int>((y - 16) * 2), 64, 64};
  }
  for (auto _ : state) {
    SDL_SetRenderDrawColor(sdl, 0, 0, 0, 255);
    SDL_RenderClear(sdl);
    for (int i = 0; i < kTiles; ++i) SDL_RenderCopy(sdl, texture, &src[i], &dst[i]);
    SDL_RenderFlush(sdl);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTiles);
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(sdl);
  SDL_FreeSurface(target);
}
BENCHMARK(BM_rawSdlTiles)->Unit(benchmark::kMillisecond);

}  // namespace
