// Rolling: a ball rolls along a map made in Tiled's TMX form, eight screens wide,
// while the view stays on the first screen. The floor's bodies are the collision
// shapes drawn in Tiled's tile collision editor, the lamps play a Tiled animation,
// and culling keeps only the tiles in view drawn while the bodies stay: the ball
// rolls far out of the view without falling through.
//
// Written against the installed package only (find_package(Quarrow)):
//   rolling [--seconds N] [--resources DIR]
// Prints where the ball ended on standard output; exit 0 when it stayed on the
// floor and left the first screen far behind, 1 when not, 2 on a bad command line.
#include <Quarrow/Quarrow.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <quarrow_platform/files/Files.hpp>
#include <quarrow_platform/physics/Physics.hpp>
#include <quarrow_platform/runtime/Runtime.hpp>
#include <string>

#ifndef ROLLING_ASSETS
#define ROLLING_ASSETS "assets"
#endif

namespace {

int usage(std::FILE* to, int status) {
  std::fprintf(to,
               "usage: rolling [--seconds N] [--resources DIR]\n"
               "  --seconds N      how long the ball rolls, in seconds of game time (default 12)\n"
               "  --resources DIR  the folder of rolling.tmx and tiles.png (default " ROLLING_ASSETS ")\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 12;
  std::string resources = ROLLING_ASSETS;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") return usage(stdout, 0);
    if (arg == "--version") {
      std::printf("rolling 0.1\n");
      return 0;
    }
    if ((arg == "--seconds" || arg == "--resources") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--resources") {
        resources = value;
        continue;
      }
      char* end = nullptr;
      seconds = std::strtod(value.c_str(), &end);
      if (*end == '\0' && seconds > 0 && seconds <= 600) continue;
    }
    std::fprintf(stderr, "rolling: cannot use %s\n", arg.c_str());
    return usage(stderr, 2);
  }

  platform::files::setApplicationName("rolling");
  platform::files::setResourceDirectory(resources);
  platform::Runtime runtime;  // headless: a virtual clock and an offscreen stage
  platform::PhysicsWorld& world = platform::PhysicsWorld::current();
  world.start();
  world.setGravity(3, 9.8);  // the device tilted to the right

  int status = 1;
  try {
    quarrow::Ref<quarrow::Map> map = quarrow::buildMap(platform::Value("rolling.tmx"));
    quarrow::ObjectLayer* things = map->objectLayer("things");
    platform::DisplayObject* start = things ? things->object("start") : nullptr;
    if (!start) {
      std::fprintf(stderr, "rolling: the map has no object \"start\" in a layer \"things\"\n");
      return 1;
    }
    // The ball lives in the object layer, so that it would move with the layers if
    // the camera moved them.
    auto ball = platform::display::newCircle(things, start->x(), start->y(), 10);
    world.addBody(*ball, "dynamic", platform::makeTable({{"radius", 10}, {"friction", 0.5}}));
    const double floorTop = 11 * 32;  // the top of the bottom row
    double lowest = 0;
    for (int frame = 0; frame < seconds * 60; ++frame) {
      runtime.advance(1000.0 / 60);
      map->updateView();  // the lamps' animation; culling keeps the first screen drawn
      lowest = std::max(lowest, ball->y());
    }
    const double x = ball->x(), y = ball->y();
    std::printf("rolling: after %g s the ball is at x = %.0f, y = %.0f (%.1f screens to the right)\n", seconds, x, y,
                x / 480);
    const quarrow::TileLayer* ground = map->tileLayer("ground");
    if (ground && ground->drawnTile(static_cast<int>(x / 32) + 1, 12) == nullptr)
      std::printf("rolling: the floor under the ball is out of view and not drawn; its body is there\n");
    if (lowest > floorTop)
      std::fprintf(stderr, "rolling: the ball fell through the floor (y = %.0f below %.0f)\n", lowest, floorTop);
    else if (x < 3 * 480)
      std::fprintf(stderr, "rolling: the ball did not get far (x = %.0f)\n", x);
    else
      status = 0;
    map->destroy();
  } catch (const quarrow::EngineError& e) {
    std::fprintf(stderr, "rolling: %s\n", e.what());
  }
  world.stop();
  return status;
}
