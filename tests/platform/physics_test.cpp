// The physics world: bodies follow and lead their objects, parts and their checks,
// line and sensor bodies, collision reports after the step, body properties by
// field name, and the world's life cycle. Steps PhysicsWorld::current() directly.
#include "quarrow_platform/physics/Physics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"

using namespace platform;

namespace {

constexpr double kStep = 1 / 60.0;

class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.stop();
    world.setGravity(0, 9.8);
    world.start();
  }
  void TearDown() override {
    for (ListenerId id : worldListeners) world.removeListener(id);
    Stage::current().clear();
    world.stop();
    world.setGravity(0, 9.8);
  }
  // World listeners outlive a test's locals: each test's go at its end.
  ListenerId listen(CollisionListener fn) {
    worldListeners.push_back(world.addCollisionListener(std::move(fn)));
    return worldListeners.back();
  }
  void run(double seconds) {
    for (int i = 0, n = static_cast<int>(std::lround(seconds / kStep)); i < n; ++i) world.step(kStep);
  }
  Ref<Rect> staticBox(double x, double y, double w, double h, const Value& params = Value()) {
    auto r = display::newRect(nullptr, x, y, w, h);
    EXPECT_TRUE(world.addBody(*r, "static", params));
    return r;
  }
  Ref<Circle> ball(double x, double y, double r, const char* type = "dynamic", Value params = Value()) {
    auto c = display::newCircle(nullptr, x, y, r);
    if (params.isAbsent()) params = makeTable({{"radius", r}});
    EXPECT_TRUE(world.addBody(*c, type, params));
    return c;
  }

  PhysicsWorld& world = PhysicsWorld::current();
  console::Capture console;
  std::vector<ListenerId> worldListeners;
};

// One collision report as a listener saw it.
struct Seen {
  std::string who;  // which listener
  CollisionPhase phase;
  DisplayObject* self;
  DisplayObject* other;
  int selfElement, otherElement;
};

Value list(std::initializer_list<Value> items) { return Value::list(items); }

}  // namespace

TEST_F(PhysicsTest, BallFallsAndRestsOnABox) {
  staticBox(240, 300, 400, 20);  // top at 290
  auto b = ball(240, 100, 10);
  EXPECT_EQ(world.bodyCount(), 2u);
  run(0.5);
  // Free fall for 30 steps of 1/60 s under 9.8 m/s^2 at 30 units per metre:
  // Box2D's integrator gives g * dt^2 * n(n+1)/2 metres.
  double fallen = 9.8 * kStep * kStep * 30 * 31 / 2 * kPixelsPerMeter;
  EXPECT_NEAR(b->y(), 100 + fallen, 0.5);
  run(3);
  EXPECT_NEAR(b->y(), 280, 1.0);
  EXPECT_NEAR(b->x(), 240, 1e-3);
  EXPECT_NEAR(PhysicsWorld::linearVelocity(*b).y, 0, 0.5);
}

TEST_F(PhysicsTest, WallsPushOutAndStopBallsWithoutGravity) {
  world.setGravity(0, 0);
  // Box2D bounces with the larger of two bounces: the wall's is 0 too.
  staticBox(200, 160, 40, 200, makeTable({{"bounce", 0}}));  // left face at x = 180
  auto stuck = ball(100, 100, 10);
  stuck->setPosition(185, 100);  // teleported halfway into the wall
  run(1);
  EXPECT_LE(stuck->x(), 170.5);
  EXPECT_GT(stuck->x(), 160);
  EXPECT_NEAR(stuck->y(), 100, 0.5);

  auto moving = ball(60, 220, 10, "dynamic", makeTable({{"radius", 10}, {"bounce", 0}}));
  PhysicsWorld::setLinearVelocity(*moving, 300, 0);
  double furthest = 0;
  for (int i = 0; i < 60; ++i) {
    world.step(kStep);
    furthest = std::max(furthest, moving->x());
  }
  EXPECT_LE(furthest, 170.5);
  EXPECT_NEAR(moving->x(), 170, 1.0);
  EXPECT_NEAR(PhysicsWorld::linearVelocity(*moving).x, 0, 1.0);
}

TEST_F(PhysicsTest, BouncelessBodiesStopAtABouncyWall) {
  world.setGravity(0, 0);
  staticBox(200, 160, 40, 300);  // the default bounce; left face at x = 180
  struct Case {
    bool bounceless;
    double y;
  } cases[] = {{false, 60}, {true, 260}};
  double restX[2] = {};
  for (const Case& c : cases) {
    auto b = ball(60, c.y, 10);
    EXPECT_TRUE(PhysicsWorld::setBounceless(*b, c.bounceless));
    PhysicsWorld::setLinearVelocity(*b, 900, 0);
    for (int i = 0; i < 12; ++i) world.step(kStep);
    restX[c.bounceless] = b->x();
    if (c.bounceless) {
      EXPECT_NEAR(b->x(), 170, 0.5);
      EXPECT_NEAR(PhysicsWorld::linearVelocity(*b).x, 0, 1.0);
    } else {
      EXPECT_LT(PhysicsWorld::linearVelocity(*b).x, -30) << "thrown back by the wall's bounce";
    }
  }
  EXPECT_LT(restX[0], restX[1]);
  auto bare = display::newRect(nullptr, 0, 0, 10, 10);
  EXPECT_FALSE(PhysicsWorld::setBounceless(*bare, true));
}

TEST_F(PhysicsTest, PartParametersDefaultAndGiven) {
  struct Case {
    const char* name;
    Value params;
    double density, friction, bounce;
    bool sensor;
  };
  const Case cases[] = {
      {"nothing given", Value(), kDefaultDensity, kDefaultFriction, kDefaultBounce, false},
      {"empty table", Value::table(), 1, 0.3, 0.2, false},
      {"all given", makeTable({{"density", 2.5}, {"friction", 0}, {"bounce", 0.9}}), 2.5, 0, 0.9, false},
      {"zero density", makeTable({{"density", 0}}), 0, 0.3, 0.2, false},
      {"sensor", makeTable({{"isSensor", true}, {"friction", 1}}), 1, 1, 0.2, true},
      {"number texts", makeTable({{"density", "2"}, {"friction", "0"}, {"bounce", "0"}}), 2, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = display::newRect(nullptr, 100, 100, 20, 20);
    ASSERT_TRUE(world.addBody(*r, "dynamic", c.params));
    auto p = PhysicsWorld::partParameters(*r, 1);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->density, c.density, 1e-6);
    EXPECT_NEAR(p->friction, c.friction, 1e-6);
    EXPECT_NEAR(p->bounce, c.bounce, 1e-6);
    EXPECT_EQ(p->isSensor, c.sensor);
    EXPECT_EQ(p->fixtures, 1);
    EXPECT_FALSE(PhysicsWorld::partParameters(*r, 2));
  }
  EXPECT_TRUE(console.lines().empty()) << console.text();
}

TEST_F(PhysicsTest, PartShapesInTheBodysFrame) {
  struct Case {
    const char* name;
    double w, h, xScale, yScale, anchorX, anchorY;
    Value params;
    Bounds bounds;
  };
  const Case cases[] = {
      {"box", 40, 20, 1, 1, 0.5, 0.5, Value(), {-20, -10, 20, 10}},
      {"scaled box", 40, 20, 2, -1, 0.5, 0.5, Value(), {-40, -10, 40, 10}},
      {"anchored at a corner", 40, 20, 2, 1, 0, 0, Value(), {0, 0, 80, 20}},
      {"circle around the position", 40, 20, 3, 3, 0, 0, makeTable({{"radius", 7}}), {-7, -7, 7, 7}},
      {"triangle", 1, 1, 1, 1, 0.5, 0.5, makeTable({{"shape", list({0, -10, 10, 10, -10, 10})}}), {-10, -10, 10, 10}},
      {"eight corners",
       1,
       1,
       1,
       1,
       0.5,
       0.5,
       makeTable({{"shape", list({-10, -20, 10, -20, 20, -10, 20, 10, 10, 20, -10, 20, -20, 10, -20, -10})}}),
       {-20, -20, 20, 20}},
      {"hull of a point inside",
       1,
       1,
       1,
       1,
       0.5,
       0.5,
       makeTable({{"shape", list({0, 0, 30, 0, 5, 5, 0, 30})}}),
       {0, 0, 30, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = display::newRect(nullptr, 100, 100, c.w, c.h);
    r->setScale(c.xScale, c.yScale);
    r->setAnchor(c.anchorX, c.anchorY);
    ASSERT_TRUE(world.addBody(*r, "static", c.params)) << console.text();
    auto p = PhysicsWorld::partParameters(*r, 1);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->bounds.xMin, c.bounds.xMin, 1e-3);
    EXPECT_NEAR(p->bounds.yMin, c.bounds.yMin, 1e-3);
    EXPECT_NEAR(p->bounds.xMax, c.bounds.xMax, 1e-3);
    EXPECT_NEAR(p->bounds.yMax, c.bounds.yMax, 1e-3);
  }

  // A zero-size object still gets a (tiny) box rather than one Box2D rejects.
  Stage::current().clear();
  auto flat = display::newRect(nullptr, 100, 100, 0, 0);
  ASSERT_TRUE(world.addBody(*flat, "dynamic", Value()));
  auto p = PhysicsWorld::partParameters(*flat, 1);
  ASSERT_TRUE(p);
  EXPECT_GT(p->bounds.width(), 0);
  EXPECT_LT(p->bounds.width(), 1);
  run(0.1);
  EXPECT_TRUE(std::isfinite(flat->y()));
  EXPECT_GT(flat->y(), 100);
}

TEST_F(PhysicsTest, InvalidPartsAreRefusedWithAConsoleLine) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    Value params;
  };
  const Case cases[] = {
      {"two vertices", makeTable({{"shape", list({0, 0, 10, 0})}})},
      {"nine vertices", makeTable({{"shape", list({0, 0, 1, 0, 2, 0, 3, 1, 3, 2, 2, 3, 1, 3, 0, 2, 0, 1})}})},
      {"odd count", makeTable({{"shape", list({0, 0, 10, 0, 10, 10, 5})}})},
      {"not a number", makeTable({{"shape", list({0, 0, 10, 0, "ten", 10})}})},
      {"NaN vertex", makeTable({{"shape", list({0, 0, 10, nan, 10, 10})}})},
      {"infinite vertex", makeTable({{"shape", list({0, 0, 10, 0, INFINITY, 10})}})},
      {"huge vertex", makeTable({{"shape", list({0, 0, 10, 0, 1e12, 10})}})},
      {"collinear", makeTable({{"shape", list({0, 0, 10, 10, 20, 20})}})},
      {"one spot", makeTable({{"shape", list({5, 5, 5, 5, 5, 5, 5, 5})}})},
      {"shape not a list", makeTable({{"shape", 3}})},
      {"zero radius", makeTable({{"radius", 0}})},
      {"negative radius", makeTable({{"radius", -4}})},
      {"NaN radius", makeTable({{"radius", nan}})},
      {"negative density", makeTable({{"density", -1}})},
      {"density too small", makeTable({{"density", 1e-30}})},
      {"NaN friction", makeTable({{"friction", nan}})},
      {"text bounce", makeTable({{"bounce", "high"}})},
      {"number text with more after it", makeTable({{"bounce", "1x"}})},
      {"empty text", makeTable({{"friction", ""}})},
      {"second part bad", list({makeTable({{"radius", 5}}), makeTable({{"radius", -5}})})},
      {"part not a table", list({makeTable({{"radius", 5}}), 7})},
      {"params not a table", Value("round")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.clear();
    auto r = display::newRect(nullptr, 100, 100, 20, 20);
    EXPECT_FALSE(world.addBody(*r, "dynamic", c.params));
    EXPECT_EQ(console.lines().size(), 1u) << console.text();
    EXPECT_EQ(r->body(), nullptr);
    EXPECT_EQ(world.bodyCount(), 0u);
  }
  // A body object far outside the world is refused too, and a degenerate scale.
  auto far = display::newRect(nullptr, 1e12, 0, 20, 20);
  console.clear();
  EXPECT_FALSE(world.addBody(*far, "dynamic", Value()));
  EXPECT_EQ(console.lines().size(), 1u);
  auto wild = display::newRect(nullptr, 0, 0, 20, 20);
  wild->setScale(nan, 1);
  console.clear();
  EXPECT_FALSE(world.addBody(*wild, "dynamic", Value()));
  EXPECT_EQ(console.lines().size(), 1u);
  EXPECT_EQ(world.bodyCount(), 0u);
}

TEST_F(PhysicsTest, AddBodyRefusals) {
  auto plain = display::newRect(nullptr, 0, 0, 10, 10);
  auto twice = display::newRect(nullptr, 0, 0, 10, 10);
  ASSERT_TRUE(world.addBody(*twice, "static", Value()));
  auto gone = display::newRect(nullptr, 0, 0, 10, 10);
  gone->removeSelf();
  struct Case {
    const char* name;
    DisplayObject* object;
    const char* type;
    bool stopped;
  };
  const Case cases[] = {
      {"unknown type", plain.get(), "bouncy", false},
      {"already has a body", twice.get(), "dynamic", false},
      {"removed object", gone.get(), "dynamic", false},
      {"world not started", plain.get(), "dynamic", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stopped) world.stop();
    console.clear();
    EXPECT_FALSE(world.addBody(*c.object, c.type, Value()));
    EXPECT_EQ(console.lines().size(), 1u) << console.text();
  }
  EXPECT_EQ(plain->body(), nullptr);
  EXPECT_EQ(gone->body(), nullptr);
}

TEST_F(PhysicsTest, MultiPartBodiesReportTheirPartNumbers) {
  // A floor in two parts: part 1 on the left, part 2 on the right.
  auto floor = display::newRect(nullptr, 240, 300, 1, 1);
  ASSERT_TRUE(world.addBody(*floor, "static",
                            list({makeTable({{"shape", list({-200, -10, 0, -10, 0, 10, -200, 10})}, {"friction", 0.1}}),
                                  makeTable({{"shape", list({0, -10, 200, -10, 200, 10, 0, 10})}, {"bounce", 0}})})));
  auto left = PhysicsWorld::partParameters(*floor, 1);
  auto right = PhysicsWorld::partParameters(*floor, 2);
  ASSERT_TRUE(left && right);
  EXPECT_NEAR(left->friction, 0.1, 1e-6);
  EXPECT_NEAR(right->bounce, 0, 1e-6);
  EXPECT_NEAR(left->bounds.xMax, 0, 1e-3);
  EXPECT_NEAR(right->bounds.xMin, 0, 1e-3);

  // A ball of two parts too: a circle (part 1) with a small box hanging below (part 2).
  auto b = display::newCircle(nullptr, 340, 200, 10);
  ASSERT_TRUE(world.addBody(
      *b, "dynamic", list({makeTable({{"radius", 10}}), makeTable({{"shape", list({-3, 8, 3, 8, 3, 20, -3, 20})}})})));
  b->setField("isFixedRotation", true);  // lands upright on its box
  std::vector<Seen> seen;
  b->addCollisionListener([&](const CollisionEvent& e) {
    seen.push_back({"ball", e.phase, e.self, e.other, e.selfElement, e.otherElement});
  });
  run(1.5);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].phase, CollisionPhase::Began);
  EXPECT_EQ(seen[0].other, floor.get());
  EXPECT_EQ(seen[0].selfElement, 2);   // the box below the circle lands first
  EXPECT_EQ(seen[0].otherElement, 2);  // on the right half
  EXPECT_NEAR(b->y(), 290 - 20, 1.0);
}

TEST_F(PhysicsTest, LineBodiesAreTwoSidedWalls) {
  struct Case {
    const char* name;
    double gravity, startY, restY;
  };
  const Case cases[] = {
      {"falling onto it", 9.8, 100, 190},
      {"rising into it from below", -9.8, 300, 210},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.setGravity(0, c.gravity);
    auto line = display::newLine(nullptr, {{40, 200}, {200, 200}, {400, 200}});
    ASSERT_TRUE(world.addBody(*line, "static", Value()));
    auto p = PhysicsWorld::partParameters(*line, 1);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->fixtures, 2);  // one per segment
    EXPECT_NEAR(p->bounds.xMax, 360, 1e-3);
    auto b = ball(120, c.startY, 10);
    run(3);
    EXPECT_NEAR(b->y(), c.restY, 1.0);
    Stage::current().clear();
  }
  // A line whose points all lie on one spot still gets a body.
  auto dot = display::newLine(nullptr, {{50, 50}, {50, 50}});
  EXPECT_TRUE(world.addBody(*dot, "static", Value()));
}

TEST_F(PhysicsTest, SensorsReportContactsButDoNotCollide) {
  auto sensor = staticBox(240, 150, 200, 20, makeTable({{"isSensor", true}}));
  staticBox(240, 300, 400, 20);
  auto b = ball(240, 50, 10);
  std::vector<Seen> seen;
  sensor->addCollisionListener([&](const CollisionEvent& e) {
    seen.push_back({"sensor", e.phase, e.self, e.other, e.selfElement, e.otherElement});
  });
  run(3);
  EXPECT_NEAR(b->y(), 280, 1.0);  // fell through the sensor onto the floor
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].phase, CollisionPhase::Began);
  EXPECT_EQ(seen[1].phase, CollisionPhase::Ended);
  EXPECT_EQ(seen[0].other, b.get());
  EXPECT_EQ(sensor->getField("isSensor"), Value(true));
}

TEST_F(PhysicsTest, CollisionsAreReportedOnceAfterTheStep) {
  auto floor = staticBox(240, 300, 400, 20, makeTable({{"bounce", 0}}));
  auto b = ball(240, 200, 10, "dynamic", makeTable({{"radius", 10}, {"bounce", 0}}));
  std::vector<Seen> seen;
  auto note = [&seen](std::string who) {
    return [&seen, who](const CollisionEvent& e) {
      seen.push_back({who, e.phase, e.self, e.other, e.selfElement, e.otherElement});
    };
  };
  b->addCollisionListener(note("ball"));
  floor->addCollisionListener(note("floor"));
  ListenerId worldListener = listen(note("world"));
  // Listeners run after the step: the world is not locked, so a body can be added.
  bool addedInListener = false;
  b->addCollisionListener([&](const CollisionEvent& e) {
    if (e.phase != CollisionPhase::Began) return;
    auto extra = display::newRect(nullptr, 0, 0, 5, 5);
    addedInListener = world.addBody(*extra, "static", Value());
  });

  run(2);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(addedInListener) << console.text();
  EXPECT_EQ(world.bodyCount(), 3u);
  // Order: the first object's listeners, the second's, then the world's, which
  // names object1 and object2 as the first object's listener did.
  const Seen& first = seen[0];
  const Seen& second = seen[1];
  const Seen& all = seen[2];
  EXPECT_EQ(all.who, "world");
  EXPECT_EQ(first.self, all.self);
  EXPECT_EQ(first.other, all.other);
  EXPECT_EQ(second.self, first.other);
  EXPECT_EQ(second.other, first.self);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.phase, CollisionPhase::Began);
    EXPECT_EQ(s.selfElement, 1);
    EXPECT_EQ(s.otherElement, 1);
    if (s.who == "ball") {
      EXPECT_EQ(s.other, floor.get());
    }
    if (s.who == "floor") {
      EXPECT_EQ(s.other, b.get());
    }
  }

  // Lifting the ball off the floor ends the contact, once.
  seen.clear();
  b->setPosition(240, 100);
  world.step(kStep);
  double yAfterLift = b->y();
  run(0.1);
  ASSERT_EQ(seen.size(), 3u);
  for (const Seen& s : seen) EXPECT_EQ(s.phase, CollisionPhase::Ended);
  EXPECT_LT(yAfterLift, 120);
  EXPECT_TRUE(world.removeListener(worldListener));
  EXPECT_FALSE(world.removeListener(worldListener));
}

TEST_F(PhysicsTest, ListenerSeesTheObjectWhereItsBodyIs) {
  staticBox(240, 300, 400, 20);
  auto b = ball(240, 200, 10);
  double yInListener = NAN;
  b->addCollisionListener([&](const CollisionEvent& e) {
    if (e.phase == CollisionPhase::Began && std::isnan(yInListener)) yInListener = b->y();
  });
  double yAfterStep = NAN;
  for (int i = 0; i < 120 && std::isnan(yInListener); ++i) {
    world.step(kStep);
    yAfterStep = b->y();
  }
  ASSERT_FALSE(std::isnan(yInListener));
  EXPECT_DOUBLE_EQ(yInListener, yAfterStep);
  EXPECT_GT(yInListener, 270);
}

TEST_F(PhysicsTest, ListenersMayRemoveObjectsAndStopTheWorld) {
  auto floor = staticBox(240, 300, 400, 20);
  std::vector<Seen> floorSeen;
  floor->addCollisionListener([&](const CollisionEvent& e) {
    floorSeen.push_back({"floor", e.phase, e.self, e.other, e.selfElement, e.otherElement});
  });
  // A coin that removes itself when touched: its contact's end goes to no one.
  auto coin = ball(100, 250, 10);
  int coinCalls = 0;
  coin->addCollisionListener([&](const CollisionEvent&) {
    ++coinCalls;
    coin->removeSelf();
  });
  // The world listener sees the report too (the coin was still there when it began).
  int worldCalls = 0;
  listen([&](const CollisionEvent&) { ++worldCalls; });
  run(1);
  EXPECT_EQ(coinCalls, 1);
  EXPECT_TRUE(coin->removed());
  EXPECT_EQ(coin->body(), nullptr);
  EXPECT_EQ(worldCalls, 1);
  ASSERT_EQ(floorSeen.size(), 1u);
  EXPECT_EQ(floorSeen[0].phase, CollisionPhase::Began);
  EXPECT_EQ(world.bodyCount(), 1u);

  // A ball lands across two boxes in one step: two reports. The first one's
  // listener removes the ball, so the second is not delivered at all.
  auto leftBox = staticBox(190, 200, 100, 20);
  auto rightBox = staticBox(290, 200, 100, 20);
  auto across = ball(240, 170, 10);
  int acrossCalls = 0;
  listen([&](const CollisionEvent& e) {
    if (e.self != across.get() && e.other != across.get()) return;
    ++acrossCalls;
    across->removeSelf();
  });
  run(0.5);
  EXPECT_TRUE(across->removed());
  EXPECT_EQ(acrossCalls, 1);
  leftBox->removeSelf();
  rightBox->removeSelf();
  worldCalls = 0;

  // Two balls land in the same step; the first report stops the world, and
  // nothing afterwards touches the bodies that went with it.
  auto a = ball(200, 270, 10);
  auto b = ball(300, 270, 10);
  int stops = 0;
  listen([&](const CollisionEvent&) {
    ++stops;
    world.stop();
  });
  run(0.5);
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(world.isStarted());
  EXPECT_EQ(world.bodyCount(), 0u);
  EXPECT_EQ(a->body(), nullptr);
  EXPECT_EQ(b->body(), nullptr);
  EXPECT_EQ(floor->body(), nullptr);
}

TEST_F(PhysicsTest, RemovingObjectsAndBodies) {
  auto floor = staticBox(240, 300, 400, 20);
  auto b = ball(240, 270, 10);
  auto other = ball(100, 100, 10);
  EXPECT_EQ(world.bodyCount(), 3u);
  other->removeSelf();
  EXPECT_EQ(world.bodyCount(), 2u);
  EXPECT_EQ(other->body(), nullptr);

  // removeBody keeps the object; the contact its body had ends normally.
  run(0.5);
  std::vector<std::pair<CollisionPhase, DisplayObject*>> seen;
  floor->addCollisionListener([&](const CollisionEvent& e) { seen.push_back({e.phase, e.other}); });
  EXPECT_TRUE(world.removeBody(*b));
  EXPECT_FALSE(world.removeBody(*b));
  EXPECT_EQ(b->body(), nullptr);
  EXPECT_FALSE(b->removed());
  EXPECT_EQ(world.bodyCount(), 1u);
  double y = b->y();
  world.step(kStep);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, CollisionPhase::Ended);
  EXPECT_EQ(seen[0].second, b.get());
  EXPECT_EQ(b->y(), y);  // no longer moved by the world

  // An object dropped without removal takes its body with it, and the contact
  // it had ends without a report naming it.
  seen.clear();
  {
    auto loose = ball(300, 279, 10);
    run(0.1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, CollisionPhase::Began);
    Stage::current().detach(loose.get());
    EXPECT_EQ(world.bodyCount(), 2u);
  }
  EXPECT_EQ(world.bodyCount(), 1u);
  run(0.1);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_TRUE(world.addBody(*b, "dynamic", makeTable({{"radius", 10}})));
}

TEST_F(PhysicsTest, StopDestroysEveryBodyAndStartMakesANewWorld) {
  auto floor = staticBox(240, 300, 400, 20);
  auto a = ball(100, 100, 10);
  auto g = display::newGroup();
  auto inGroup = display::newCircle(g.get(), 10, 10, 5);
  ASSERT_TRUE(world.addBody(*inGroup, "kinematic", Value()));
  EXPECT_EQ(world.bodyCount(), 3u);
  world.stop();
  EXPECT_FALSE(world.isStarted());
  EXPECT_FALSE(world.isRunning());
  EXPECT_EQ(world.bodyCount(), 0u);
  for (DisplayObject* o : {static_cast<DisplayObject*>(floor.get()), static_cast<DisplayObject*>(a.get()),
                           static_cast<DisplayObject*>(inGroup.get())}) {
    EXPECT_EQ(o->body(), nullptr);
    EXPECT_FALSE(o->removed());
  }
  double y = a->y();
  world.step(kStep);  // a stopped world does nothing
  EXPECT_EQ(a->y(), y);
  world.stop();  // twice is harmless

  world.start();
  EXPECT_TRUE(world.isRunning());
  EXPECT_TRUE(world.addBody(*a, "dynamic", Value()));
  EXPECT_EQ(world.bodyCount(), 1u);
}

TEST_F(PhysicsTest, PauseKeepsBodiesStill) {
  auto b = ball(100, 100, 10);
  world.pause();
  EXPECT_TRUE(world.isStarted());
  EXPECT_FALSE(world.isRunning());
  run(0.5);
  EXPECT_EQ(b->y(), 100);
  world.start();
  EXPECT_TRUE(world.isRunning());
  run(0.5);
  EXPECT_GT(b->y(), 130);
}

TEST_F(PhysicsTest, BodyPropertiesByFieldName) {
  struct Case {
    const char* name;
    Value set;
    Value read;
  };
  const Case cases[] = {
      {"bodyType", "kinematic", "kinematic"},
      {"bodyType", "static", "static"},
      {"isSensor", true, true},
      {"isFixedRotation", true, true},
      {"isBullet", true, true},
      {"linearDamping", 0.5, 0.5},
      {"angularDamping", 2, 2},
      {"gravityScale", 0, 0},
      {"gravityScale", -1, -1},
      {"isAwake", false, false},
      {"isBodyActive", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = ball(100, 100, 10);
    b->setField(c.name, c.set);
    EXPECT_EQ(b->getField(c.name), c.read);
    EXPECT_TRUE(
        b->fields().get(std::string_view(c.name)).isAbsent());  // taken by the body, not stored as a plain field
  }
  EXPECT_TRUE(console.lines().empty()) << console.text();

  auto b = ball(100, 100, 10);
  // The defaults a new dynamic body reads.
  EXPECT_EQ(b->getField("bodyType"), Value("dynamic"));
  EXPECT_EQ(b->getField("isSensor"), Value(false));
  EXPECT_EQ(b->getField("gravityScale"), Value(1));
  EXPECT_EQ(b->getField("isBodyActive"), Value(true));
  // Bad values: a console line each, nothing changes.
  struct Bad {
    const char* name;
    Value value;
    Value unchanged;
  };
  const Bad bad[] = {
      {"bodyType", "floaty", "dynamic"}, {"bodyType", 3, "dynamic"},        {"linearDamping", -1, 0},
      {"angularDamping", "lots", 0},     {"gravityScale", std::nan(""), 1},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.name);
    console.clear();
    b->setField(c.name, c.value);
    EXPECT_EQ(console.lines().size(), 1u);
    EXPECT_EQ(b->getField(c.name), c.unchanged);
  }
  // Other names are plain fields, with or without a body.
  b->setField("score", 5);
  EXPECT_EQ(b->getField("score"), Value(5));
  auto plain = display::newRect(nullptr, 0, 0, 1, 1);
  EXPECT_TRUE(plain->getField("bodyType").isAbsent());
}

TEST_F(PhysicsTest, BodyPropertiesChangeTheSimulation) {
  auto floating = ball(100, 100, 10);
  floating->setField("gravityScale", 0);
  auto pinned = ball(200, 100, 10);
  pinned->setField("bodyType", "static");
  auto falling = ball(300, 100, 10);
  auto idle = ball(400, 100, 10);
  idle->setField("isBodyActive", false);
  run(0.5);
  EXPECT_NEAR(floating->y(), 100, 1e-3);
  EXPECT_NEAR(pinned->y(), 100, 1e-3);
  EXPECT_NEAR(idle->y(), 100, 1e-3);
  EXPECT_GT(falling->y(), 130);
  pinned->setField("bodyType", "dynamic");
  run(0.5);
  EXPECT_GT(pinned->y(), 130);
}

TEST_F(PhysicsTest, MovingTheObjectMovesTheBody) {
  world.setGravity(0, 0);
  auto b = ball(100, 100, 10);
  b->setField("x", 300);
  b->setField("rotation", 90);
  run(0.5);
  // Had the body stayed behind, the step would have put the object back at 100.
  EXPECT_NEAR(b->x(), 300, 1e-3);
  EXPECT_NEAR(b->y(), 100, 1e-3);
  EXPECT_NEAR(b->rotation(), 90, 1e-3);
  b->setY(150);
  PhysicsWorld::setLinearVelocity(*b, 60, 0);
  run(1);
  EXPECT_NEAR(b->x(), 360, 0.5);
  EXPECT_NEAR(b->y(), 150, 1e-3);
  // Out-of-range moves are refused with a console line; the body stays.
  console.clear();
  b->setX(INFINITY);
  EXPECT_EQ(console.lines().size(), 1u);
  b->removeSelf();

  // A resting ball falls asleep; moving it wakes it, and so does a new gravity.
  world.setGravity(0, 9.8);
  staticBox(240, 300, 400, 20);
  auto resting = ball(240, 270, 10);
  run(3);
  ASSERT_EQ(resting->getField("isAwake"), Value(false));
  resting->setY(200);
  run(0.2);
  EXPECT_GT(resting->y(), 202);
  run(3);
  ASSERT_EQ(resting->getField("isAwake"), Value(false));
  world.setGravity(0, -9.8);
  run(0.5);
  EXPECT_LT(resting->y(), 260);
}

TEST_F(PhysicsTest, BodiesInsideTransformedGroups) {
  world.setGravity(0, 0);
  auto g = display::newGroup();
  g->setPosition(100, 50);
  g->setRotation(90);  // the group's +x points down the screen
  auto b = display::newCircle(g.get(), 10, 0, 5);
  ASSERT_TRUE(world.addBody(*b, "dynamic", makeTable({{"radius", 5}})));
  run(0.2);
  // Nothing moves it: the round trip through content coordinates keeps its placement.
  EXPECT_NEAR(b->x(), 10, 1e-3);
  EXPECT_NEAR(b->y(), 0, 1e-3);
  EXPECT_NEAR(b->rotation(), 0, 1e-3);
  // Moving down the screen is moving along the group's +x.
  PhysicsWorld::setLinearVelocity(*b, 0, 30);
  run(1);
  EXPECT_NEAR(b->x(), 40, 0.5);
  EXPECT_NEAR(b->y(), 0, 0.5);
  Point c = b->localToContent({0, 0});
  EXPECT_NEAR(c.x, 100, 0.5);
  EXPECT_NEAR(c.y, 90, 0.5);
}

TEST_F(PhysicsTest, VelocityAndImpulse) {
  world.setGravity(0, 0);
  auto b = ball(100, 100, 15);  // 0.5 m radius: pi / 4 kg at density 1
  PhysicsWorld::setLinearVelocity(*b, 45, -30);
  Point v = PhysicsWorld::linearVelocity(*b);
  EXPECT_NEAR(v.x, 45, 1e-3);
  EXPECT_NEAR(v.y, -30, 1e-3);
  PhysicsWorld::setLinearVelocity(*b, 0, 0);
  PhysicsWorld::applyLinearImpulse(*b, M_PI / 4, 0);  // 1 m/s
  EXPECT_NEAR(PhysicsWorld::linearVelocity(*b).x, kPixelsPerMeter, 1e-3);
  console.clear();
  PhysicsWorld::setLinearVelocity(*b, std::nan(""), 0);
  PhysicsWorld::applyLinearImpulse(*b, 0, INFINITY);
  EXPECT_EQ(console.lines().size(), 2u);
  EXPECT_NEAR(PhysicsWorld::linearVelocity(*b).x, kPixelsPerMeter, 1e-3);
  // Objects without bodies read as still and ignore the rest.
  auto plain = display::newRect(nullptr, 0, 0, 1, 1);
  PhysicsWorld::setLinearVelocity(*plain, 10, 10);
  EXPECT_EQ(PhysicsWorld::linearVelocity(*plain).x, 0);
  EXPECT_EQ(PhysicsWorld::linearVelocity(*plain).y, 0);
}

TEST_F(PhysicsTest, GravityDefaultsAndChecks) {
  PhysicsWorld fresh;
  EXPECT_EQ(fresh.gravity().x, 0);
  EXPECT_EQ(fresh.gravity().y, 9.8);
  console.clear();
  fresh.setGravity(std::nan(""), 0);
  EXPECT_EQ(console.lines().size(), 1u);
  EXPECT_EQ(fresh.gravity().y, 9.8);
  fresh.setGravity(1.5, -2);
  EXPECT_EQ(fresh.gravity().x, 1.5);
  EXPECT_EQ(fresh.gravity().y, -2);
}

TEST_F(PhysicsTest, ReportsCarryTheRuntimeClock) {
  Runtime runtime;  // headless: its frames step the world
  staticBox(240, 300, 400, 20);
  auto b = ball(240, 250, 10);
  std::vector<std::pair<double, double>> times;  // event time, clock at delivery
  b->addCollisionListener([&](const CollisionEvent& e) { times.push_back({e.time, runtime.now()}); });
  runtime.advance(1000);
  ASSERT_FALSE(times.empty());
  EXPECT_GT(times[0].first, 0);
  EXPECT_LT(times[0].first, 1000);
  for (auto [time, now] : times) EXPECT_EQ(time, now);
}
