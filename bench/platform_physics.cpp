// Cost of one 60 Hz physics step: a ball bouncing through a grid of 300 static
// boxes (four walls and 296 posts), through the physics world and display objects,
// next to the same scene stepped in plain Box2D.
// Leans on the physics world, the display tree, Box2D and Google Benchmark.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <cmath>
#include <memory>

#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/physics/Physics.hpp"

namespace {

using namespace platform;

constexpr double kWidth = 1200, kHeight = 860, kWall = 20;
constexpr int kColumns = 37, kRows = 8;  // 296 posts + 4 walls = 300 static bodies
constexpr double kPost = 10, kBallRadius = 6;
constexpr double kStep = 1 / 60.0;
constexpr double kVx = 290, kVy = 170;  // content units per second

// Where the scene's boxes go, in content units: centre and size.
struct Box {
  double x, y, w, h;
};

template <class Fn>
void forEachBox(Fn&& fn) {
  fn(Box{kWidth / 2, kWall / 2, kWidth, kWall});
  fn(Box{kWidth / 2, kHeight - kWall / 2, kWidth, kWall});
  fn(Box{kWall / 2, kHeight / 2, kWall, kHeight});
  fn(Box{kWidth - kWall / 2, kHeight / 2, kWall, kHeight});
  double dx = (kWidth - 2 * kWall) / kColumns, dy = (kHeight - 2 * kWall) / kRows;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) fn(Box{kWall + dx * (c + 0.5), kWall + dy * (r + 0.5), kPost, kPost});
}

void BM_physicsStep(benchmark::State& state) {
  PhysicsWorld& world = PhysicsWorld::current();
  world.stop();
  world.setGravity(0, 0);
  world.start();
  const Value wall = makeTable({{"friction", 0}, {"bounce", 1}});
  forEachBox([&](const Box& b) {
    auto r = display::newRect(nullptr, b.x, b.y, b.w, b.h);
    world.addBody(*r, BodyType::Static, {wall});
  });
  auto ball = display::newCircle(nullptr, kWall + 15, kWall + 45, kBallRadius);
  world.addBody(*ball, BodyType::Dynamic, {makeTable({{"radius", kBallRadius}, {"friction", 0}, {"bounce", 1}})});
  PhysicsWorld::setLinearVelocity(*ball, kVx, kVy);

  for (auto _ : state) {
    world.step(kStep);
    benchmark::DoNotOptimize(ball->x());
  }
  Point v = PhysicsWorld::linearVelocity(*ball);
  state.counters["bodies"] = static_cast<double>(world.bodyCount());
  state.counters["ballSpeed"] = std::hypot(v.x, v.y);  // still moving at the end
  world.stop();
  Stage::current().clear();
  world.setGravity(0, 9.8);
}
BENCHMARK(BM_physicsStep);

// The same scene in Box2D alone: what our layer adds is the difference.
void BM_box2dRawStep(benchmark::State& state) {
  auto toM = [](double v) { return static_cast<float>(v / kPixelsPerMeter); };
  auto world = std::make_unique<b2World>(b2Vec2(0, 0));
  b2FixtureDef fixture;
  fixture.friction = 0;
  fixture.restitution = 1;
  fixture.density = 1;
  int bodies = 0;
  forEachBox([&](const Box& b) {
    b2BodyDef def;
    def.position.Set(toM(b.x), toM(b.y));
    b2Body* body = world->CreateBody(&def);
    b2PolygonShape shape;
    shape.SetAsBox(toM(b.w / 2), toM(b.h / 2));
    fixture.shape = &shape;
    body->CreateFixture(&fixture);
    ++bodies;
  });
  b2BodyDef def;
  def.type = b2_dynamicBody;
  def.position.Set(toM(kWall + 15), toM(kWall + 45));
  b2Body* ball = world->CreateBody(&def);
  b2CircleShape circle;
  circle.m_radius = toM(kBallRadius);
  fixture.shape = &circle;
  ball->CreateFixture(&fixture);
  ball->SetLinearVelocity(b2Vec2(toM(kVx), toM(kVy)));

  for (auto _ : state) {
    world->Step(static_cast<float>(kStep), 8, 3);
    benchmark::DoNotOptimize(ball->GetPosition().x);
  }
  b2Vec2 v = ball->GetLinearVelocity();
  state.counters["bodies"] = bodies + 1;
  state.counters["ballSpeed"] = v.Length() * kPixelsPerMeter;
}
BENCHMARK(BM_box2dRawStep);

}  // namespace
