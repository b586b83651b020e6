// Builds the tilt-ball example from display objects, bodies and an accelerometer
// listener; leans only on the platform layer.
#include "tilt_ball/scene.hpp"

#include <cmath>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/physics/Physics.hpp"

namespace examples {

using namespace platform;

namespace {

// Walks ten corners 36 degrees apart, even ones on the outer radius and odd ones on the inner.
// Starting at -90 degrees puts the first tip at the top, as y grows downwards: with 28 and 12 the
// first two points are (0, -28) and about (7.1, -9.7).
std::vector<Point> starPoints(double outer, double inner) {
  std::vector<Point> pts;
  for (int i = 0; i < 10; ++i) {
    double r = i % 2 ? inner : outer, a = (-90 + 36 * i) * M_PI / 180;
    pts.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return pts;
}

// Gives "?" for a null object or a name that is not text, so a contact line can still be built.
std::string nameOf(const DisplayObject* o) {
  Value v = o ? o->getField("name") : Value();
  return v.isText() ? std::string(v.asText()) : "?";
}

}  // namespace

std::unique_ptr<TiltBall> buildTiltBall(Runtime& runtime, const std::filesystem::path& assets) {
  auto scene = std::make_unique<TiltBall>();
  PhysicsWorld& physics = runtime.physics();
  physics.start();
  // No pull until the tilt listener below sets one.
  physics.setGravity(0, 0);

  Stage& stage = runtime.stage();
  double w = stage.contentWidth(), h = stage.contentHeight();
  scene->view = display::newGroup();
  Group* view = scene->view.get();

  auto floor = display::newRect(view, w / 2, h / 2, w, h);
  floor->setFill({0.12, 0.14, 0.2, 1});

  struct Box {
    double x, y, w, h;
  };
  // Centre x, centre y, width, height: {240, 160, 20, 120} covers x 230 to 250 and y 100 to 220.
  // The order fixes the names, so this box is wall-5.
  const Box boxes[] = {
      {5, h / 2, 10, h},   {w - 5, h / 2, 10, h}, {w / 2, 5, w, 10},   {w / 2, h - 5, w, 10},
      {240, 160, 20, 120}, {120, 80, 100, 16},    {360, 240, 100, 16},
  };
  int n = 0;
  for (const Box& b : boxes) {
    auto wall = display::newRect(view, b.x, b.y, b.w, b.h);
    wall->setFill({0.55, 0.35, 0.2, 1});
    wall->setField("name", "wall-" + std::to_string(++n));
    physics.addBody(*wall, BodyType::Static, {makeTable({{"friction", 0.4}})});
    scene->walls.push_back(wall);
  }

  auto sheet = ImageSheet::fromGrid((assets / "spinner.png").string(), 32, 32, 8);
  // Without a sheet the spinner stays empty and the rest is still built.
  if (sheet) {
    scene->spinner = display::newSprite(
        view, sheet, makeTable({{"name", "spin"}, {"start", 1}, {"count", 8}, {"time", 800}, {"loopCount", 0}}));
    scene->spinner->setPosition(400, 80);
    scene->spinner->play();
  }

  scene->star = display::newPolygon(view, 80, 250, starPoints(28, 12));
  scene->star->setFill({1, 0.85, 0.1, 1});
  scene->star->setStroke({0.6, 0.3, 0, 1});
  scene->star->setStrokeWidth(2);
  scene->star->setField("name", "star");
  // The sensing circle lies between the star's inner radius 12 and its tips at 28.
  physics.addBody(*scene->star, BodyType::Static, {makeTable({{"radius", 20}, {"isSensor", true}})});

  scene->ball = display::newImageRect(view, (assets / "ball.png").string(), 24, 24);
  scene->ball->setPosition(60, 160);
  scene->ball->setField("name", "ball");
  physics.addBody(*scene->ball, BodyType::Dynamic, {makeTable({{"radius", 12}})});

  scene->hint = display::newText(view, "tilt: arrows, WASD or drag with the right button", w / 2, 22, kSystemFont, 12);

  // The raw pointer survives the return, since moving the unique_ptr leaves the TiltBall where it
  // is. The scene must outlive the ball's collision reports.
  TiltBall* s = scene.get();
  scene->ball->addCollisionListener([s](const CollisionEvent& e) {
    std::string line = std::string(collisionPhaseName(e.phase)) + " " + nameOf(e.other);
    s->contacts.push_back(line);
    console::writeLine("ball\t" + line);
  });
  // Device axes in landscape: yGravity runs against the screen's x, xGravity against its y.
  scene->tiltListener = runtime.addAccelerometerListener([&physics](const AccelerometerEvent& e) {
    // A tilt of (0, -0.5) gives 4.9 along x, so the ball rolls right.
    physics.setGravity(-e.yGravity * kTiltGravity, -e.xGravity * kTiltGravity);
  });
  return scene;
}

// Removing the view takes its children along; the contacts stay readable in the caller's scene.
void destroyTiltBall(Runtime& runtime, TiltBall& scene) {
  runtime.removeListener(scene.tiltListener);
  runtime.physics().stop();
  if (scene.view) scene.view->removeSelf();
}

}  // namespace examples
