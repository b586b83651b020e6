// Cost of building and updating maps: building generated N x N maps with and without
// tile culling, scrolling by one tile, 10,000 tiles of one animation, and the memory a
// culled 4096 x 4096 build takes. Each has a yardstick in the same run: the smallest map
// for the sizes, plain sprite frame changes for the animation.
// Leans on the engine front (loadMap, buildMap), the headless runtime, SDL2 for the
// tileset picture and Google Benchmark.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Quarrow/Quarrow.hpp"
#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/layer/tilelayer.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "heap_peak.hpp"
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/physics/Physics.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Value;
using quarrow::Map;
using quarrow::Ref;
using quarrow::TileLayer;

constexpr int kTile = 32;

// A map of N x N cells of 32 pixels: a floor layer with every cell filled and a wall
// layer (every eighth row and column) whose tiles get static bodies. The tileset has
// four tiles; tile 3 is animated (frames 3 and 4, 400 ms a pass) for the animation case.
std::string mapJson(int n, bool allAnimated) {
  const long cells = static_cast<long>(n) * n;
  std::string s;
  s.reserve(static_cast<std::size_t>(cells) * 4 + 4096);
  s += "{\"width\":" + std::to_string(n) + ",\"height\":" + std::to_string(n) +
       ",\"tilewidth\":32,\"tileheight\":32,\"orientation\":\"orthogonal\",\"version\":1,\"layers\":[";
  for (int layer = 0; layer < 2; ++layer) {
    s += std::string(layer ? "," : "") + "{\"type\":\"tilelayer\",\"name\":\"" + (layer ? "walls" : "floor") +
         "\",\"width\":" + std::to_string(n) + ",\"height\":" + std::to_string(n) +
         ",\"x\":0,\"y\":0,\"opacity\":1,\"visible\":true,\"data\":[";
    for (long i = 0; i < cells; ++i) {
      long x = i % n, y = i / n;
      int gid = layer == 0 ? (allAnimated ? 3 : 1) : ((x % 8 == 0 || y % 8 == 0) && !allAnimated ? 2 : 0);
      if (i) s += ',';
      s += static_cast<char>('0' + gid);
    }
    s += "]}";
  }
  s += "],\"tilesets\":[{\"firstgid\":1,\"name\":\"t\",\"image\":\"tiles.bmp\",\"imagewidth\":128,"
       "\"imageheight\":32,\"tilewidth\":32,\"tileheight\":32,\"margin\":0,\"spacing\":0,\"tileproperties\":{"
       "\"1\":{\"physics:enabled\":\"true\",\"physics:bounce\":\"0.1\",\"name\":\"wall\"},"
       "\"2\":{\"anim:enabled\":\"true\",\"anim:options\":\"!!!frames: {3, 4}, time: 400\"}}}]}";
  return s;
}

// The generated maps, loaded once per kind and size, in a temporary directory that
// goes away at exit. The directory is the resource directory while a benchmark runs.
class Maps {
 public:
  ~Maps() {
    loaded_.clear();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  const fs::path& root() {
    if (root_.empty()) {
      root_ = fs::temp_directory_path() / ("tiltmaze-bench-build-" + std::to_string(::getpid()));
      fs::create_directories(root_);
      SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 128, 32, 32, SDL_PIXELFORMAT_RGBA32);
      for (int i = 0; i < 4; ++i) {
        SDL_Rect r{i * kTile, 0, kTile, kTile};
        SDL_FillRect(s, &r, SDL_MapRGBA(s->format, static_cast<Uint8>(60 * i), 120, 200, 255));
      }
      SDL_SaveBMP(s, (root_ / "tiles.bmp").string().c_str());
      SDL_FreeSurface(s);
    }
    return root_;
  }
  // Null (with the reason in `why`) when the map could not be written or loaded.
  const quarrow::core::LoadedMap* get(int n, bool allAnimated, std::string& why) {
    auto key = std::make_pair(n, allAnimated);
    auto it = loaded_.find(key);
    if (it != loaded_.end()) return &it->second;
    std::string name = std::string(allAnimated ? "anim" : "map") + std::to_string(n) + ".json";
    {
      std::ofstream out(root() / name, std::ios::binary);
      out << mapJson(n, allAnimated);
      if (!out) {
        why = "could not write " + name;
        return nullptr;
      }
    }
    try {
      auto loaded = quarrow::loadMap(name, root());
      fs::remove(root() / name);  // the record is all that is needed from now on
      return &loaded_.emplace(key, std::move(loaded)).first->second;
    } catch (const quarrow::EngineError&) {
      why = "loadMap refused " + name;
      return nullptr;
    }
  }

 private:
  fs::path root_;
  std::map<std::pair<int, bool>, quarrow::core::LoadedMap> loaded_;
};

Maps& maps() {
  static Maps m;
  return m;
}

// The setting up that every case shares: a headless runtime with its physics world
// started, the maps' directory as resource directory, console lines kept away from
// the benchmark's output, and the given culling setting; all undone at the end.
class Scene {
 public:
  explicit Scene(bool culling) {
    platform::console::setSink([](std::string_view) {});
    oldResources_ = platform::files::resourceDirectory();
    platform::files::setResourceDirectory(maps().root());
    quarrow::settings::reset();
    quarrow::screen::reset();
    quarrow::setPreference("enableTileCulling", culling);
    platform::PhysicsWorld::current().start();
  }
  ~Scene() {
    if (map) map->destroy();
    map = nullptr;
    platform::PhysicsWorld::current().stop();
    quarrow::settings::reset();
    platform::files::setResourceDirectory(oldResources_);
    platform::console::setSink({});
  }
  // Builds the map through the front (one view update included); false with the
  // benchmark skipped when the engine refuses it.
  bool build(benchmark::State& state, const quarrow::core::LoadedMap& loaded) {
    try {
      map = quarrow::buildMap(loaded);
      return true;
    } catch (const quarrow::EngineError&) {
      state.SkipWithError("buildMap refused the map");
      return false;
    }
  }
  platform::Runtime runtime;
  Ref<Map> map;

 private:
  fs::path oldResources_;
};

// One frame of the physics world, as a running game has between view updates. Box2D
// keeps every new body's proxy in a buffer until the next step and searches that
// buffer whenever a body goes, so without steps making and dropping bodies (as culling
// does) grows slower and slower.
void physicsFrame() { platform::PhysicsWorld::current().step(1.0 / 60); }

std::size_t drawnTiles(const Map& map) {
  std::size_t n = 0;
  for (int index : map._getTileLayers()) n += static_cast<const TileLayer*>(map.layer(index))->drawnCount();
  return n;
}

// Brings every culled layer up to where the camera has put it: within one view
// update a layer can be culled before the camera moves it.
void settleCulling(Map& map) {
  for (int index : map._getTileLayers()) {
    auto* layer = static_cast<TileLayer*>(map.layer(index));
    if (layer->_updateTileCulling) layer->_updateTileCulling();
  }
}

const quarrow::core::LoadedMap* loadedOrSkip(benchmark::State& state, int n, bool allAnimated) {
  std::string why;
  const quarrow::core::LoadedMap* loaded = maps().get(n, allAnimated, why);
  if (!loaded) state.SkipWithError(why.c_str());
  return loaded;
}

void buildAndDestroy(benchmark::State& state, bool culling) {
  const int n = static_cast<int>(state.range(0));
  const quarrow::core::LoadedMap* loaded = loadedOrSkip(state, n, false);
  if (!loaded) return;
  Scene scene(culling);
  // Unculled, both layers draw every cell: /1024 draws about 1.3 million tiles, past
  // the default drawing budget. The budget is raised to what the map holds here
  // only; the scene puts every setting back when it ends.
  if (!culling) quarrow::settings::set("maxDrawnTiles", 2.0 * n * n);
  std::size_t tiles = 0, bodies = 0;
  for (auto _ : state) {
    if (!scene.build(state, *loaded)) return;
    state.PauseTiming();
    tiles = drawnTiles(*scene.map);
    bodies = platform::PhysicsWorld::current().bodyCount();
    scene.map->destroy();
    scene.map = nullptr;
    physicsFrame();
    state.ResumeTiming();
  }
  state.counters["tilesDrawn"] = static_cast<double>(tiles);
  state.counters["bodies"] = static_cast<double>(bodies);
}

// Builds with the default settings: culling draws the screen's 16 x 11 cells (the
// visible 15 x 10 and the margin inside the map) of each of the two layers, whatever N.
void BM_buildMap(benchmark::State& state) { buildAndDestroy(state, true); }

// Without culling every cell of both layers is drawn.
void BM_buildMapNoCulling(benchmark::State& state) { buildAndDestroy(state, false); }

// One view update after the viewpoint has moved by one tile, back and forth in the
// middle of the map: one column drawn and one erased per culled layer. A physics frame
// follows each, untimed.
void BM_scrollColumn(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const quarrow::core::LoadedMap* loaded = loadedOrSkip(state, n, false);
  if (!loaded) return;
  Scene scene(true);
  if (!scene.build(state, *loaded)) return;
  Map& map = *scene.map;
  // To the middle of the map one tile at a time, as a player would scroll: culling
  // handles a move of one tile exactly, whereas one long jump would draw the whole
  // band between the old and the new view on the way.
  for (int step = 1; step <= n / 2; ++step) {
    auto [vx, vy] = map.getViewpoint();
    map.setViewpoint(vx + kTile, vy + kTile);
    map.updateView();
    physicsFrame();
  }
  settleCulling(map);
  double dx = kTile;
  for (auto _ : state) {
    auto [vx, vy] = map.getViewpoint();
    map.setViewpoint(vx + dx, vy);
    map.updateView();
    dx = -dx;
    state.PauseTiming();
    physicsFrame();
    state.ResumeTiming();
  }
  state.counters["tilesDrawn"] = static_cast<double>(drawnTiles(map));
}

// A 100 x 100 map, every cell the same animated tile, culling off: 10,000 drawn tiles
// of one animation. Each iteration is one frame change of the animation (200 ms of
// the virtual clock: the watch tile moves on and the frame listener copies its frame
// to the other tiles) and one view update.
void BM_animatedTiles(benchmark::State& state) {
  const quarrow::core::LoadedMap* loaded = loadedOrSkip(state, 100, true);
  if (!loaded) return;
  Scene scene(false);
  if (!scene.build(state, *loaded)) return;
  Map& map = *scene.map;
  // The watch tile starts at the first update after one frame time.
  scene.runtime.advance(400);
  map.updateView();
  auto* floor = static_cast<TileLayer*>(map.layer("floor"));
  auto* sample = dynamic_cast<platform::Sprite*>(floor->tile(100, 100));
  int changes = 0;
  for (auto _ : state) {
    int before = sample ? sample->frame() : 0;
    scene.runtime.advance(200);
    map.updateView();
    changes += sample && sample->frame() != before ? 1 : 0;
  }
  state.counters["tilesDrawn"] = static_cast<double>(drawnTiles(map));
  // 1 when every iteration changed the frame of the last tile, as it should.
  state.counters["framesFollowed"] = static_cast<double>(changes) / static_cast<double>(state.iterations());
}

// The yardstick of the animation: 10,000 sprites of the same sheet, each given the
// next frame directly, and the same 200 ms of the runtime's clock.
void BM_animatedTilesBaseline(benchmark::State& state) {
  const quarrow::core::LoadedMap* loaded = loadedOrSkip(state, 100, true);  // for the directory and picture
  if (!loaded) return;
  Scene scene(false);
  auto sheet = platform::ImageSheet::fromGrid("tiles.bmp", kTile, kTile);
  if (!sheet) {
    state.SkipWithError("no sheet");
    return;
  }
  auto group = platform::display::newGroup(nullptr);
  Value sequence = Value::table();
  sequence.set("frames", Value::list({3, 4}));
  sequence.set("time", 400);
  std::vector<Ref<platform::Sprite>> sprites;
  for (int i = 0; i < 10000; ++i) sprites.push_back(platform::display::newSprite(group.get(), sheet, sequence));
  int frame = 1;
  for (auto _ : state) {
    scene.runtime.advance(200);
    frame = 3 - frame;
    for (auto& sprite : sprites) sprite->setFrame(frame);
  }
  group->removeSelf();
}

// Resident memory of this process now, in bytes (0 when it cannot be read).
double residentBytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  int got = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return got == 2 ? static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) : 0;
}

// Bytes the allocator has handed out and not had back (small blocks and mapped ones).
double heapInUse() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

double peakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;  // kilobytes on Linux
}

// Memory of one culled build of the 4096 x 4096 map: the heap the built map holds
// (the loaded record excluded), the process's resident memory with the map built, and
// the peak resident memory so far, which includes loading the record (the JSON text and
// its decoding) and whatever benchmarks ran before: run this one alone
// (--benchmark_filter=BM_buildMapMemory) for the peak of loading and building only.
void BM_buildMapMemory(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const quarrow::core::LoadedMap* loaded = loadedOrSkip(state, n, false);
  if (!loaded) return;
  Scene scene(true);
  double heap = 0, resident = 0;
  for (auto _ : state) {
    const double before = heapInUse();
    if (!scene.build(state, *loaded)) return;
    state.PauseTiming();
    heap = heapInUse() - before;
    resident = residentBytes();
    scene.map->destroy();
    scene.map = nullptr;
    state.ResumeTiming();
  }
  state.counters["mapHeapKB"] = heap / 1024.0;
  state.counters["residentMB"] = resident / (1024.0 * 1024.0);
  state.counters["peakResidentMB"] = peakResidentBytes() / (1024.0 * 1024.0);
}

// A one-layer N x N map whose wall runs are 30 % of the cells: in each row, runs of
// `run` walls in every run / 0.3 cells, shifted from row to row so that no run repeats
// the one above it (no two rows share a box). With `bodies` the tile has a plain box body.
std::string wallMapJson(int n, bool bodies, int run) {
  const long period = static_cast<long>(run / 0.3 + 0.5);
  const long cells = static_cast<long>(n) * n;
  std::string s;
  s.reserve(static_cast<std::size_t>(cells) * 2 + 4096);
  s += "{\"width\":" + std::to_string(n) + ",\"height\":" + std::to_string(n) +
       ",\"tilewidth\":32,\"tileheight\":32,\"orientation\":\"orthogonal\",\"version\":1,\"layers\":["
       "{\"type\":\"tilelayer\",\"name\":\"walls\",\"width\":" +
       std::to_string(n) + ",\"height\":" + std::to_string(n) +
       ",\"x\":0,\"y\":0,\"opacity\":1,\"visible\":true,\"data\":[";
  for (long i = 0; i < cells; ++i) {
    const long x = i % n, y = i / n;
    if (i) s += ',';
    s += (x + 7 * y) % period < run ? '1' : '0';
  }
  s += "]}],\"tilesets\":[{\"firstgid\":1,\"name\":\"t\",\"image\":\"tiles.bmp\",\"imagewidth\":128,"
       "\"imageheight\":32,\"tilewidth\":32,\"tileheight\":32,\"margin\":0,\"spacing\":0,\"tileproperties\":{"
       "\"0\":{\"name\":\"wall\"";
  if (bodies) s += ",\"physics:enabled\":\"true\"";
  s += "}}}]}";
  return s;
}

// Loading and building the wall map with culling on, with every static body made
// (bodies:1), without bodies (bodies:0, the yardstick), and with every body's parts
// in the physics world's broad phase too (bodies:2: a large layer's parts are
// otherwise made a sector at a time, where a moving body may reach them), for runs
// of 6 and of 24 wall cells. The map file is read and decoded in each iteration, as
// a game does. Counters: the parts made, the heap the built map holds (the loaded
// record included), the highest heap of the build over what was held before it,
// and both of those per wall cell; the physics world is made afresh in each
// iteration, so that it holds none of its memory from the one before.
void BM_buildMapBodies(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int bodies = static_cast<int>(state.range(1));
  const int run = static_cast<int>(state.range(2));
  const std::string name =
      std::string("walls") + (bodies ? "b" : "n") + std::to_string(n) + "r" + std::to_string(run) + ".json";
  {
    std::ofstream out(maps().root() / name, std::ios::binary);
    out << wallMapJson(n, bodies != 0, run);
    if (!out) {
      state.SkipWithError("could not write the wall map");
      return;
    }
  }
  Scene scene(true);
  platform::PhysicsWorld& world = platform::PhysicsWorld::current();
  const double wallCells = 0.3 * n * static_cast<double>(n);
  double heap = 0, peak = 0, parts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    world.stop();
    world.start();
    const double before = heapInUse(), counted = heap_peak::inUse();
    heap_peak::resetPeak();
    state.ResumeTiming();
    try {
      scene.map = quarrow::buildMap(Value(name));
    } catch (const quarrow::EngineError&) {
      state.SkipWithError("buildMap refused the wall map");
      return;
    }
    auto* walls = static_cast<TileLayer*>(scene.map->layer("walls"));
    if (bodies == 2)
      for (int y = 1; y <= n; y += 64)
        for (int x = 1; x <= n; x += 64) benchmark::DoNotOptimize(walls->bodyOf(x, y));
    state.PauseTiming();
    heap = heapInUse() - before;
    peak = heap_peak::peak() - counted;
    parts = static_cast<double>(walls->staticBodyRects());
    // A game steps its world between building a map and leaving it; Box2D's
    // buffer of new parts is emptied only by a step, and taking thousands of parts
    // away before one searches that buffer for each of them.
    physicsFrame();
    scene.map->destroy();
    scene.map = nullptr;
    physicsFrame();
    state.ResumeTiming();
  }
  fs::remove(maps().root() / name);
  state.counters["parts"] = parts;
  state.counters["heapMB"] = heap / (1024.0 * 1024.0);
  state.counters["heapBytesPerWallCell"] = heap / wallCells;
  if (heap_peak::counting()) {
    state.counters["peakMB"] = peak / (1024.0 * 1024.0);
    state.counters["peakBytesPerWallCell"] = peak / wallCells;
  }
}

// The camera moving the 1024 x 1024 wall map by four pixels a view update, with one
// physics step each, as a scrolling game does: without bodies (bodies:0, the
// yardstick), with its static bodies made where moving bodies may reach (bodies:1,
// one ball resting in a corner), with every part made (bodies:2: each move moves
// them all; the run is shorter than the steps after which idle parts go back), and
// with every part made and then 400 steps, after which those no moving body
// reached have gone back (bodies:3).
void BM_cameraOverBodies(benchmark::State& state) {
  const int n = 1024, bodies = static_cast<int>(state.range(0));
  const std::string name = std::string("camera") + std::to_string(bodies) + ".json";
  double made = 0;
  {
    std::ofstream out(maps().root() / name, std::ios::binary);
    out << wallMapJson(n, bodies != 0, 6);
    if (!out) {
      state.SkipWithError("could not write the wall map");
      return;
    }
  }
  Scene scene(true);
  try {
    scene.map = quarrow::buildMap(Value(name));
  } catch (const quarrow::EngineError&) {
    state.SkipWithError("buildMap refused the wall map");
    return;
  }
  Map& map = *scene.map;
  auto* walls = static_cast<TileLayer*>(map.layer("walls"));
  if (bodies >= 2)
    for (int y = 1; y <= n; y += 64)
      for (int x = 1; x <= n; x += 64) benchmark::DoNotOptimize(walls->bodyOf(x, y));
  Ref<platform::Circle> ball = platform::display::newCircle(map.layer("walls"), 48, 48, 10);
  platform::PhysicsWorld::current().addBody(*ball, "dynamic", platform::makeTable({{"radius", 10}}));
  for (int i = 0; i < (bodies == 3 ? 400 : 1); ++i) physicsFrame();
  quarrow::Camera& camera = *map.camera();
  double x = 1024;
  for (auto _ : state) {
    x = x == 1024 ? 1028 : 1024;
    camera.setViewpoint(x, 1024);
    map.updateView();
    physicsFrame();
  }
  state.counters["parts"] = static_cast<double>(walls->staticBodyRects());
  if (platform::DisplayObject* holder = walls->bodyOf(1, 1)) made = platform::PhysicsWorld::partCount(*holder);
  state.counters["partsInWorld"] = made;
  ball->removeSelf();
  physicsFrame();
  map.destroy();
  scene.map = nullptr;
  physicsFrame();
  fs::remove(maps().root() / name);
}

}  // namespace

BENCHMARK(BM_buildMapBodies)
    ->ArgsProduct({{1024, 4096}, {0, 1, 2}, {6, 24}})
    ->ArgNames({"n", "bodies", "run"})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cameraOverBodies)->ArgName("bodies")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_buildMap)->Arg(64)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_buildMapMemory)->Arg(4096)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_scrollColumn)->Arg(64)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);
// 4096 x 4096 without culling would make 21 million tiles: at the 0.9 KB a tile that
// 1024 x 1024 takes, about 19 GB, more than a machine of this project can spare. Not run.
BENCHMARK(BM_buildMapNoCulling)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_buildMapNoCulling)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_animatedTilesBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_animatedTiles)->Unit(benchmark::kMicrosecond);
