// Cost of the camera: the bare call that sets and reads the viewpoint, a view update
// after the viewpoint moved, and a view update while following a moving object. Each
// runs twice: /0 through quarrow::Camera, /1 through the map's dynamic names with
// Value arguments (map.setViewpoint, map.setCameraFocus), the yardstick in the same run.
// Leans on the engine front (loadMap, buildMap), the headless runtime, SDL2 for the
// tileset picture and Google Benchmark.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Quarrow/Quarrow.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/physics/Physics.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Value;
using quarrow::Map;
using quarrow::Ref;

// A 64 x 64 map of 32-pixel cells: a full floor, a sparse wall layer and two object
// layers, the layers a scrolling game gives the camera; with `tiles` false the two
// tile layers are left out, so that a view update is the camera's work alone. The
// object layer "things" holds the followed object.
std::string mapJson(bool tiles) {
  const int n = 64;
  std::string s =
      "{\"width\":64,\"height\":64,\"tilewidth\":32,\"tileheight\":32,\"orientation\":\"orthogonal\","
      "\"version\":1,\"layers\":[";
  for (int layer = 0; tiles && layer < 2; ++layer) {
    s += std::string(layer ? "," : "") + "{\"type\":\"tilelayer\",\"name\":\"" + (layer ? "walls" : "floor") +
         "\",\"width\":64,\"height\":64,\"x\":0,\"y\":0,\"opacity\":1,\"visible\":true,\"data\":[";
    for (int i = 0; i < n * n; ++i) {
      const int x = i % n, y = i / n;
      const int gid = layer == 0 ? 1 : (x % 8 == 0 || y % 8 == 0 ? 2 : 0);
      if (i) s += ',';
      s += static_cast<char>('0' + gid);
    }
    s += "]}";
  }
  s += std::string(tiles ? "," : "") +
       "{\"type\":\"objectgroup\",\"name\":\"things\",\"x\":0,\"y\":0,\"opacity\":1,\"visible\":true,\"objects\":[]}";
  s += ",{\"type\":\"objectgroup\",\"name\":\"hud\",\"x\":0,\"y\":0,\"opacity\":1,\"visible\":true,\"objects\":[]}";
  s += "],\"tilesets\":[{\"firstgid\":1,\"name\":\"t\",\"image\":\"tiles.bmp\",\"imagewidth\":64,"
       "\"imageheight\":32,\"tilewidth\":32,\"tileheight\":32,\"margin\":0,\"spacing\":0}]}";
  return s;
}

// The map's record, loaded once from a temporary directory that goes away at exit.
class MapFile {
 public:
  explicit MapFile(bool tiles) {
    root_ = fs::temp_directory_path() /
            ("tiltmaze-bench-camera-" + std::to_string(::getpid()) + (tiles ? "-tiles" : "-objects"));
    fs::create_directories(root_);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64, 32, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 90, 120, 200, 255));
    SDL_SaveBMP(s, (root_ / "tiles.bmp").string().c_str());
    SDL_FreeSurface(s);
    std::ofstream(root_ / "camera.json", std::ios::binary) << mapJson(tiles);
    try {
      loaded_ = std::make_unique<quarrow::core::LoadedMap>(quarrow::loadMap("camera.json", root_));
    } catch (const quarrow::EngineError&) {
      loaded_.reset();
    }
  }
  ~MapFile() {
    loaded_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }
  const quarrow::core::LoadedMap* loaded() const { return loaded_.get(); }

 private:
  fs::path root_;
  std::unique_ptr<quarrow::core::LoadedMap> loaded_;
};

MapFile& mapFile(bool tiles) {
  static MapFile withTiles(true), objectsOnly(false);
  return tiles ? withTiles : objectsOnly;
}

// A headless runtime, the default settings (camera and culling on), console lines
// kept away from the output, and the built map; all undone at the end.
class Scene {
 public:
  Scene(benchmark::State& state, bool tiles) {
    platform::console::setSink([](std::string_view) {});
    oldResources_ = platform::files::resourceDirectory();
    platform::files::setResourceDirectory(mapFile(tiles).root());
    quarrow::settings::reset();
    quarrow::screen::reset();
    platform::PhysicsWorld::current().start();
    try {
      if (mapFile(tiles).loaded() != nullptr) map = quarrow::buildMap(*mapFile(tiles).loaded());
    } catch (const quarrow::EngineError&) {
      map = nullptr;
    }
    if (!map || map->camera() == nullptr) state.SkipWithError("the map or its camera could not be made");
  }
  ~Scene() {
    if (map) map->destroy();
    map = nullptr;
    platform::PhysicsWorld::current().stop();
    quarrow::settings::reset();
    platform::files::setResourceDirectory(oldResources_);
    platform::console::setSink({});
  }
  platform::Runtime runtime;
  Ref<Map> map;

 private:
  fs::path oldResources_;
};

bool typed(const benchmark::State& state) { return state.range(0) == 0; }

// Sets the viewpoint and reads it back: the call alone, no view update.
void BM_cameraCall(benchmark::State& state) {
  Scene scene(state, false);
  if (!scene.map) return;
  Map& map = *scene.map;
  quarrow::Camera& camera = *map.camera();
  double x = 400;
  for (auto _ : state) {
    if (typed(state)) {
      camera.setViewpoint(x, 300);
      benchmark::DoNotOptimize(camera.viewpoint());
    } else {
      map.setViewpoint(Value(x), Value(300));
      benchmark::DoNotOptimize(map.getViewpoint());
    }
    x = x == 400 ? 401 : 400;
  }
}

// The viewpoint moves half a tile back and forth in the middle of the map, and one
// view update follows: the camera moves the four layers, culling finds no cell to
// draw or erase.
void BM_updateView(benchmark::State& state) {
  Scene scene(state, true);
  if (!scene.map) return;
  Map& map = *scene.map;
  quarrow::Camera& camera = *map.camera();
  camera.setViewpoint(1024, 1024);
  map.updateView();
  double x = 1040;
  for (auto _ : state) {
    if (typed(state))
      camera.setViewpoint(x, 1024);
    else
      map.setViewpoint(Value(x), Value(1024));
    map.updateView();
    x = x == 1040 ? 1024 : 1040;
  }
}

// The camera follows an object that moves half a tile back and forth; one view
// update each time: the focus is read, held in the bounds, and the two object
// layers moved (no tile layers: the camera's own work).
void BM_cameraFollow(benchmark::State& state) {
  Scene scene(state, false);
  if (!scene.map) return;
  Map& map = *scene.map;
  quarrow::Camera& camera = *map.camera();
  Ref<platform::Rect> ball = platform::display::newRect(map.objectLayer("things"), 1024, 1024, 8, 8);
  camera.setBounds(240, 160, 64 * 32 - 240, 64 * 32 - 160);
  if (typed(state))
    camera.follow(*ball);
  else
    map.setCameraFocus(ball.value(), Value());
  double x = 1040;
  for (auto _ : state) {
    ball->setPosition(x, 1024);
    map.updateView();
    x = x == 1040 ? 1024 : 1040;
  }
}

}  // namespace

BENCHMARK(BM_cameraCall)->Arg(0)->Arg(1);
BENCHMARK(BM_updateView)->Arg(0)->Arg(1);
BENCHMARK(BM_cameraFollow)->Arg(0)->Arg(1);
