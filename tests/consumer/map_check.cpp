// A game's first use of the engine: write a small map, build it headless and look at
// its layers. Built by the two consumer projects beside this file, one against the
// installed package and one with the source tree added as a subdirectory.
#include <unistd.h>

#include <Quarrow/Quarrow.hpp>
#include <cstdio>
#include <filesystem>
#include <quarrow_platform/files/Files.hpp>
#include <quarrow_platform/physics/Physics.hpp>
#include <quarrow_platform/runtime/Runtime.hpp>
#include <string>

namespace fs = std::filesystem;

namespace {

// 4 x 3 cells of 32 pixels: an empty tile layer under an object layer holding one box.
const char* kMap = R"({"width":4,"height":3,"tilewidth":32,"tileheight":32,"orientation":"orthogonal",
 "version":1,"tilesets":[],"layers":[
 {"type":"tilelayer","name":"ground","width":4,"height":3,"visible":true,"opacity":1,"x":0,"y":0,
  "data":[0,0,0,0,0,0,0,0,0,0,0,0]},
 {"type":"objectgroup","name":"things","visible":true,"opacity":1,"x":0,"y":0,
  "objects":[{"name":"box","type":"","x":32,"y":32,"width":32,"height":32,"rotation":0,"visible":true}]}]})";

int fail(const std::string& what) {
  std::fprintf(stderr, "map_check: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("quarrow_consumer_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  platform::files::setResourceDirectory(dir);
  if (!platform::files::writeTextAtomic(dir / "small.json", kMap)) return fail("could not write the map");

  int status = 0;
  {
    platform::Runtime runtime;  // headless: a virtual clock and an offscreen stage
    platform::PhysicsWorld::current().start();
    quarrow::Ref<quarrow::Map> map = quarrow::buildMap(platform::Value("small.json"));
    if (!map) {
      status = fail("buildMap gave no map");
    } else {
      if (map->numLayers() != 2) status = fail("expected 2 layers, got " + std::to_string(map->numLayers()));
      if (!map->tileLayer("ground")) status = fail("no tile layer \"ground\"");
      if (!map->objectLayer("things")) status = fail("no object layer \"things\"");
      if (map->tileLayer("things")) status = fail("the object layer was given as a tile layer");
      if (map->layer("nowhere")) status = fail("a layer that the map does not have was found");
      int tileLayers = 0;
      for (const quarrow::TileLayer& layer : map->layersOf<quarrow::TileLayer>())
        tileLayers += layer.name() == "ground";
      if (tileLayers != 1) status = fail("range-for over the tile layers did not give \"ground\" once");
      map->destroy();
    }
    platform::PhysicsWorld::current().stop();
  }
  fs::remove_all(dir);
  if (status == 0) std::printf("map_check: built a map with layers \"ground\" and \"things\"\n");
  return status;
}
