// Cost of drawing a map's tiles in each of Tiled's orientations: the same 48 x 48
// cells (2,304 tiles) of one layer drawn by the tile layer on an orthogonal, an
// isometric and a hexagonal map, and one frame of the drawn layer rendered headless.
// The orthogonal map is the yardstick, measured in the same run: the other two pay
// for placing every tile in Tiled's drawing order (their cells' boxes overlap) and
// for their cell positions.
// Leans on the engine front (loadMap, buildMap), the headless runtime and renderer,
// SDL2 for the tileset picture and Google Benchmark.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Quarrow/Quarrow.hpp"
#include "Quarrow/quarrow_core/layer/tilelayer.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/render/Renderer.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Value;

constexpr int kCells = 48;

const char* kOrientations[] = {"orthogonal", "isometric", "hexagonal"};

// One tile layer of kCells x kCells cells over a tileset of four 32 x 32 tiles; the
// hexagonal map staggers its rows and has sides of 16 pixels.
std::string mapJson(const std::string& orientation) {
  std::string s = "{\"width\":" + std::to_string(kCells) + ",\"height\":" + std::to_string(kCells) +
                  ",\"tilewidth\":32,\"tileheight\":" + (orientation == "isometric" ? "16" : "32") +
                  ",\"orientation\":\"" + orientation + "\"";
  if (orientation == "hexagonal") s += ",\"staggeraxis\":\"y\",\"staggerindex\":\"odd\",\"hexsidelength\":16";
  s += ",\"layers\":[{\"type\":\"tilelayer\",\"name\":\"ground\",\"width\":" + std::to_string(kCells) +
       ",\"height\":" + std::to_string(kCells) + ",\"visible\":true,\"properties\":{\"tileCullingEnabled\":\"false\"}" +
       ",\"data\":[";
  for (int i = 0; i < kCells * kCells; ++i) s += std::string(i ? "," : "") + std::to_string(1 + i % 4);
  s += "]}],\"tilesets\":[{\"firstgid\":1,\"name\":\"t\",\"image\":\"tiles.bmp\",\"imagewidth\":128,"
       "\"imageheight\":32,\"tilewidth\":32,\"tileheight\":32,\"margin\":0,\"spacing\":0}]}";
  return s;
}

class Scene {
 public:
  explicit Scene(const std::string& orientation) {
    platform::console::setSink([](std::string_view) {});
    root_ = fs::temp_directory_path() / ("tiltmaze-bench-orientations-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 128, 32, 32, SDL_PIXELFORMAT_RGBA32);
    for (int i = 0; i < 4; ++i) {
      SDL_Rect r{i * 32, 0, 32, 32};
      SDL_FillRect(s, &r, SDL_MapRGBA(s->format, static_cast<Uint8>(60 * i), 120, 200, 255));
    }
    SDL_SaveBMP(s, (root_ / "tiles.bmp").string().c_str());
    SDL_FreeSurface(s);
    std::ofstream(root_ / "map.json") << mapJson(orientation);
    oldResources_ = platform::files::resourceDirectory();
    platform::files::setResourceDirectory(root_);
    quarrow::settings::reset();
    quarrow::screen::reset();
    map = quarrow::buildMap(Value("map.json"));
    layer = static_cast<quarrow::TileLayer*>(map->layer("ground"));
  }
  ~Scene() {
    if (map) map->destroy();
    map = nullptr;
    quarrow::settings::reset();
    platform::files::setResourceDirectory(oldResources_);
    platform::console::setSink({});
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  platform::Runtime runtime;
  quarrow::Ref<quarrow::Map> map;
  quarrow::TileLayer* layer = nullptr;

 private:
  fs::path root_, oldResources_;
};

// Every cell of the layer drawn (timed), then erased (not timed).
void BM_drawTiles(benchmark::State& state) {
  const std::string orientation = kOrientations[state.range(0)];
  state.SetLabel(orientation);
  Scene scene(orientation);
  if (!scene.layer) {
    state.SkipWithError("no layer");
    return;
  }
  scene.layer->erase(1, kCells, 1, kCells);
  for (auto _ : state) {
    scene.layer->draw(1, kCells, 1, kCells);
    state.PauseTiming();
    if (scene.layer->drawnCount() != static_cast<std::size_t>(kCells * kCells)) state.SkipWithError("not all drawn");
    scene.layer->erase(1, kCells, 1, kCells);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCells * kCells);
}

// One headless frame of the whole drawn layer, on a 960 x 640 picture.
void BM_renderTiles(benchmark::State& state) {
  const std::string orientation = kOrientations[state.range(0)];
  state.SetLabel(orientation);
  Scene scene(orientation);
  auto renderer = platform::Renderer::headless(960, 640);
  for (auto _ : state) {
    renderer->render(platform::Stage::current());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCells * kCells);
}

}  // namespace

BENCHMARK(BM_drawTiles)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_renderTiles)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
