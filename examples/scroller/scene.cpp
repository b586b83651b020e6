// Builds the scroller from its map with the engine's typed front: the map, its
// object layer and camera, and the ball the game adds to that layer.
#include "scroller/scene.hpp"

#include <cmath>
#include <cstdio>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/physics/Physics.hpp"

namespace examples {

using namespace platform;

std::unique_ptr<Scroller> buildScroller(Runtime& runtime, const std::filesystem::path& assets,
                                        std::optional<std::pair<double, double>> start) {
  auto scene = std::make_unique<Scroller>();
  PhysicsWorld& physics = runtime.physics();
  physics.start();
  physics.setGravity(0, 0);

  // The rocks get their bodies as their tiles are drawn, from the tileset's
  // properties; culling draws only the cells near the screen.
  quarrow::setPreference("enableTileCulling", true);
  scene->map = quarrow::buildMap(Value("scroller.json"), assets);
  quarrow::Map& map = *scene->map;

  scene->things = map.objectLayer("things");
  if (scene->things == nullptr) quarrow::tellwick::error("The scroller's map has no object layer \"things\".");
  const DisplayObject* from = scene->things->object("start");
  const DisplayObject* goal = scene->things->object("goal");
  if (from == nullptr || goal == nullptr)
    quarrow::tellwick::error("The scroller's map needs the objects \"start\" and \"goal\".");
  scene->goal = {goal->x(), goal->y()};

  // The ball is one more object of the object layer, so it moves with the map.
  auto [x, y] = start.value_or(std::pair<double, double>(from->x(), from->y()));
  scene->ball = display::newCircle(scene->things, x, y, kBallRadius);
  scene->ball->setFill({0.2, 0.45, 0.95, 1});
  scene->ball->setStroke({0.95, 0.95, 1, 1});
  scene->ball->setStrokeWidth(2);
  scene->ball->setField("name", "ball");
  physics.addBody(*scene->ball, BodyType::Dynamic, {makeTable({{"radius", kBallRadius}, {"bounce", 0.3}})});

  // The camera keeps the ball at the screen centre, but never shows past the map's edges.
  const Stage& stage = runtime.stage();
  const double halfW = stage.contentWidth() / 2, halfH = stage.contentHeight() / 2;
  if (quarrow::Camera* camera = map.camera()) {
    camera->setBounds(halfW, halfH, map.mapWidth() * map.tileWidth() - halfW,
                      map.mapHeight() * map.tileHeight() - halfH);
    camera->follow(*scene->ball);
  }

  scene->hint = display::newText(nullptr, "tilt (arrows, WASD) to roll to the flag", halfW, 14, kSystemFont, 12);
  scene->hint->setColor({1, 1, 1, 1});

  Scroller* s = scene.get();
  scene->ball->addCollisionListener([s](const CollisionEvent& e) {
    if (e.phase != CollisionPhase::Began || e.other == nullptr) return;
    Value name = e.other->getField("name");
    s->contacts.push_back(name.isText() ? std::string(name.asText()) : "?");
  });
  // Device axes in landscape: yGravity runs against the screen's x, xGravity against its y.
  scene->tiltListener = runtime.addAccelerometerListener([&physics](const AccelerometerEvent& e) {
    physics.setGravity(-e.yGravity * kScrollerTiltGravity, -e.xGravity * kScrollerTiltGravity);
  });
  // After each physics step: the camera, culling and animated tiles catch up, and
  // the goal is checked in the object layer's own coordinates.
  scene->frameListener = runtime.addFrameListener([s](const FrameEvent& e) {
    s->map->updateView();
    if (s->won) return;
    if (std::hypot(s->ball->x() - s->goal.first, s->ball->y() - s->goal.second) <= kGoalReach) {
      s->won = true;
      s->wonAfterMs = e.time;
      char line[64];
      std::snprintf(line, sizeof line, "goal reached after %.1f s", e.time / 1000);
      s->hint->setText(line);
      console::writeLine(std::string("scroller\t") + line);
    }
  });
  return scene;
}

void destroyScroller(Runtime& runtime, Scroller& scene) {
  runtime.removeListener(scene.frameListener);
  runtime.removeListener(scene.tiltListener);
  if (scene.hint) scene.hint->removeSelf();
  if (scene.map) scene.map->destroy();
  runtime.physics().stop();
}

}  // namespace examples
