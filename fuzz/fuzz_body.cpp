// Fuzzes physics bodies made from map-supplied parameters: the input's first byte
// picks the object and body type, the rest is JSON for the part tables (one table
// or a list). Whatever it holds, adding the body, stepping, moving the object and
// removing it must neither crash nor leave a body behind. Leans on platform/physics.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/json/Json.hpp"
#include "quarrow_platform/physics/Physics.hpp"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static console::Capture quiet;  // refusals write console lines; keep them off the terminal
  quiet.clear();
  const std::uint8_t pick = data[0];
  Value params = json::decode(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

  PhysicsWorld& world = PhysicsWorld::current();
  world.start();
  world.setGravity(0, 9.8);
  Ref<DisplayObject> floor = display::newRect(nullptr, 240, 300, 480, 20);
  world.addBody(*floor, BodyType::Static, {});

  Ref<DisplayObject> object;
  switch (pick % 4) {
    case 0: object = display::newRect(nullptr, 100, 100, 30, 20); break;
    case 1: object = display::newCircle(nullptr, 100, 100, 12); break;
    case 2: object = display::newLine(nullptr, {{0, 0}, {50, 10}, {90, -20}}); break;
    default: object = display::newPolygon(nullptr, 100, 100, {{0, 0}, {40, 0}, {20, 30}}); break;
  }
  object->setScale((pick & 16) ? -1 : 1, (pick & 32) ? 0.5 : 2);
  const char* types[] = {"dynamic", "static", "kinematic", "bouncy"};
  bool added = world.addBody(*object, types[(pick >> 2) % 4], params);
  if (added != (object->body() != nullptr)) std::abort();

  for (int i = 0; i < 20; ++i) world.step(1.0 / 60);
  object->setField("x", 300);
  object->setField("rotation", 45);
  object->setField("isSensor", true);
  for (int i = 0; i < 5; ++i) world.step(1.0 / 60);
  if (added && !(std::isfinite(object->x()) && std::isfinite(object->y()))) std::abort();

  object->removeSelf();
  floor->removeSelf();
  if (world.bodyCount() != 0) std::abort();
  world.stop();
  return 0;
}
