// The display tree: conversions through chains of placements, child order,
// removal and live counts, field routing, hit tests and the refusals of bad shapes.
#include "quarrow_platform/display/Display.hpp"

#include <gtest/gtest.h>

#include <set>

#include "quarrow_platform/console/Console.hpp"

using namespace platform;

namespace {

// Objects made without a parent hang on the current stage, which keeps them alive after a test's
// own references go. Clearing it stops them from reaching the next test.
class DisplayTest : public ::testing::Test {
 protected:
  void TearDown() override { Stage::current().clear(); }
};

// The tolerance absorbs rounding in the sines and cosines of a rotation.
void expectNear(Point a, Point b) {
  EXPECT_NEAR(a.x, b.x, 1e-9);
  EXPECT_NEAR(a.y, b.y, 1e-9);
}

}  // namespace

// Each level scales, then rotates, then moves. The outer scale is uneven on purpose: inner turns
// its +x downwards first, so the rectangle's offset of 5 is stretched by outer's 3 and not by its
// 2, giving y = 50 + 5 * 3 = 65.
TEST_F(DisplayTest, ConvertsPointsThroughTheWholeChain) {
  auto outer = display::newGroup();
  outer->setPosition(100, 50);
  outer->setScale(2, 3);
  auto inner = display::newGroup(outer.get());
  inner->setPosition(10, 0);
  inner->setRotation(90);  // clockwise: local +x points down the screen
  auto rect = display::newRect(inner.get(), 5, 0, 4, 4);

  // inner's (0, 0) is outer's (10, 0): content (120, 50).
  expectNear(inner->localToContent({0, 0}), {120, 50});
  // inner's (1, 0) is rotated onto outer's (10, 1): content (120, 53).
  expectNear(inner->localToContent({1, 0}), {120, 53});
  // The rectangle's centre is inner's (5, 0): outer's (10, 5): content (120, 65).
  expectNear(rect->localToContent({0, 0}), {120, 65});
  // And back again, for any point.
  for (Point p : {Point{0, 0}, Point{-7.5, 3.25}, Point{400, -90}}) {
    expectNear(rect->contentToLocal(rect->localToContent(p)), p);
    expectNear(outer->localToContent(outer->contentToLocal(p)), p);
  }
}

// A scale of 0 has no inverse, and a plain division would give infinity or NaN. Only finiteness is
// required here, not a particular point.
TEST_F(DisplayTest, ZeroScaleGivesFiniteConversions) {
  auto g = display::newGroup();
  g->setScale(0, 1);
  Point p = g->contentToLocal({10, 10});
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST_F(DisplayTest, AnchorMovesTheBoxNotThePosition) {
  auto r = display::newRect(nullptr, 50, 40, 20, 10);
  Bounds centred = r->contentBounds();
  EXPECT_DOUBLE_EQ(centred.xMin, 40);
  EXPECT_DOUBLE_EQ(centred.yMin, 35);
  // The local box moves with the anchor. At (0, 0) it covers 0..20 by 0..10, so (19, 9) is now
  // inside and (-1, 5), which the centred box would hold, is outside.
  r->setAnchor(0, 0);
  Bounds corner = r->contentBounds();
  EXPECT_DOUBLE_EQ(corner.xMin, 50);
  EXPECT_DOUBLE_EQ(corner.yMin, 40);
  EXPECT_DOUBLE_EQ(corner.xMax, 70);
  EXPECT_TRUE(r->containsLocal({19, 9}));
  EXPECT_FALSE(r->containsLocal({-1, 5}));
}

TEST_F(DisplayTest, ChildOrderInsertFrontBack) {
  auto g = display::newGroup();
  auto a = display::newRect(g.get(), 0, 0, 1, 1);
  auto b = display::newRect(g.get(), 0, 0, 1, 1);
  auto c = display::newRect(g.get(), 0, 0, 1, 1);
  auto order = [&] {
    std::string s;
    // Anything that is neither a nor b is written as 'c', so this works only while the group holds
    // just these three.
    for (auto& k : g->children()) s += k.get() == a.get() ? 'a' : k.get() == b.get() ? 'b' : 'c';
    return s;
  };
  EXPECT_EQ(order(), "abc");
  // The front is the end of the child list and the back is its start, where index 0 also inserts.
  a->toFront();
  EXPECT_EQ(order(), "bca");
  c->toBack();
  EXPECT_EQ(order(), "cba");
  g->insert(0, b);  // re-inserting moves, never duplicates
  EXPECT_EQ(order(), "bca");
  auto other = display::newGroup();
  // An object has one parent at a time, so inserting it here also takes it out of g.
  other->insert(c);
  EXPECT_EQ(order(), "ba");
  EXPECT_EQ(c->parent(), other.get());
}

TEST_F(DisplayTest, InsertRefusesCyclesAndRemovedObjects) {
  auto outer = display::newGroup();
  auto inner = display::newGroup(outer.get());
  // inner already lies under outer, so accepting this would close a loop that a walk up the
  // parents could never leave. A refusal returns false and leaves the tree as it was.
  EXPECT_FALSE(inner->insert(outer));
  EXPECT_FALSE(outer->insert(outer));
  auto r = display::newRect(nullptr, 0, 0, 1, 1);
  r->removeSelf();
  EXPECT_FALSE(outer->insert(r));
  EXPECT_EQ(inner->parent(), outer.get());
}

TEST_F(DisplayTest, RemovalTakesEveryDescendantAndCountsBack) {
  // The count is shared by the whole process, so the checks compare with this starting value
  // instead of 0.
  std::size_t before = DisplayObject::liveCount();
  auto g = display::newGroup();
  std::vector<Ref<DisplayObject>> kept;
  for (int i = 0; i < 5; ++i) {
    auto sub = display::newGroup(g.get());
    kept.push_back(display::newCircle(sub.get(), i, i, 3));
  }
  // One outer group, five subgroups and five circles make 11.
  EXPECT_EQ(DisplayObject::liveCount(), before + 11);
  g->removeSelf();
  EXPECT_EQ(DisplayObject::liveCount(), before);
  // The references in `kept` hold the circles in memory, yet they no longer count: the count
  // follows removal, not the freeing of memory.
  for (auto& k : kept) {
    EXPECT_TRUE(k->removed());
    EXPECT_EQ(k->parent(), nullptr);
  }
  g->removeSelf();  // twice is harmless
  EXPECT_EQ(DisplayObject::liveCount(), before);
}

TEST_F(DisplayTest, ObjectsDroppedWithoutRemovalAreUncounted) {
  std::size_t before = DisplayObject::liveCount();
  {
    auto g = display::newGroup();
    display::newRect(g.get(), 0, 0, 1, 1);
    // The stage holds a reference too. Without this the group would outlive the block, and the
    // rectangle with it, since only the group holds that one.
    Stage::current().detach(g.get());  // out of the tree, last reference is `g`
  }
  EXPECT_EQ(DisplayObject::liveCount(), before);
}

TEST_F(DisplayTest, HashesAreDistinctTexts) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    // The stage keeps each rectangle alive through the loop, so the hashes are compared among 100
    // objects that exist together.
    auto r = display::newRect(nullptr, 0, 0, 1, 1);
    EXPECT_EQ(r->getField("hash"), Value(r->hash()));
    EXPECT_TRUE(seen.insert(r->hash()).second);
  }
}

TEST_F(DisplayTest, FieldRoutingReachesTheObject) {
  auto r = display::newRect(nullptr, 0, 0, 10, 20);
  struct Case {
    const char* name;
    Value value;
    double (*read)(const Rect&);
    double expected;
  };
  // The rows run in order on one rectangle. The last depends on the first: a text given to "x"
  // must leave the 12.5 set there.
  const Case cases[] = {
      {"x", 12.5, [](const Rect& o) { return o.x(); }, 12.5},
      {"y", -3, [](const Rect& o) { return o.y(); }, -3},
      {"xScale", 2, [](const Rect& o) { return o.xScale(); }, 2},
      {"yScale", -1, [](const Rect& o) { return o.yScale(); }, -1},
      {"rotation", 45, [](const Rect& o) { return o.rotation(); }, 45},
      {"alpha", 7, [](const Rect& o) { return o.alpha(); }, 1},  // clamped
      {"anchorX", 0, [](const Rect& o) { return o.anchorX(); }, 0},
      {"width", 33, [](const Rect& o) { return o.width(); }, 33},
      {"strokeWidth", 4, [](const Rect& o) { return o.strokeWidth(); }, 4},
      {"x", "not a number", [](const Rect& o) { return o.x(); }, 12.5},  // ignored
  };
  for (const Case& c : cases) {
    r->setField(c.name, c.value);
    EXPECT_DOUBLE_EQ(c.read(*r), c.expected) << c.name;
    EXPECT_DOUBLE_EQ(r->getField(c.name).asNumber(), c.expected) << c.name;
  }
  r->setField("isVisible", false);
  EXPECT_FALSE(r->isVisible());
  // Three numbers leave the alpha at 1.
  r->setField("fillColor", Value::list({1, 0, 0.5}));
  EXPECT_EQ(r->fill(), (Color{1, 0, 0.5, 1}));
  r->setField("strokeColor", makeTable({{"r", 0.25}, {"a", 0.5}}));
  EXPECT_EQ(r->stroke(), (Color{0.25, 1, 1, 0.5}));
  // Other names are plain fields; read-only ones keep the object's own value.
  r->setField("name", "hole");
  EXPECT_EQ(r->getField("name"), Value("hole"));
  r->setField("hash", "forged");
  EXPECT_EQ(r->getField("hash"), Value(r->hash()));
}

// The fake body accepts only "bodyType"; false or nullopt hands other names back to the object. It
// reads as "kinematic" whatever was set, so a read that gives "kinematic" after "static" was
// written can only have come from the body.
TEST_F(DisplayTest, BodyPropertiesGoToTheBodyWhenThereIsOne) {
  struct FakeBody : Body {
    std::vector<std::string>* log;
    bool setProperty(std::string_view name, const Value& v) override {
      if (name != "bodyType") return false;
      log->push_back("set " + std::string(v.asText()));
      return true;
    }
    std::optional<Value> getProperty(std::string_view name) const override {
      if (name == "bodyType") return Value("kinematic");
      return std::nullopt;
    }
    void ownerMoved() override { log->push_back("moved"); }
  };
  std::vector<std::string> log;
  auto c = display::newCircle(nullptr, 0, 0, 5);
  c->setField("bodyType", "dynamic");  // no body yet: a plain field
  EXPECT_EQ(c->getField("bodyType"), Value("dynamic"));
  auto body = std::make_unique<FakeBody>();
  body->log = &log;
  c->attachBody(std::move(body));
  c->setField("bodyType", "static");
  EXPECT_EQ(c->getField("bodyType"), Value("kinematic"));
  c->setField("x", 3);
  c->setPlacementFromBody(9, 9, 0);  // the world writing back does not echo
  // "dynamic" is not in the log because it was set before the body was attached. The single
  // "moved" comes from setting x.
  EXPECT_EQ(log, (std::vector<std::string>{"set static", "moved"}));
  c->removeSelf();
  EXPECT_EQ(c->body(), nullptr);
}

TEST_F(DisplayTest, HitTestsFollowTheShape) {
  auto circle = display::newCircle(nullptr, 0, 0, 10);
  // (7, 7) is about 9.9 from the centre and (8, 8) about 11.3, against a radius of 10.
  EXPECT_TRUE(circle->containsLocal({7, 7}));
  EXPECT_FALSE(circle->containsLocal({8, 8}));  // inside the box, outside the circle
  // A five-pointed star: a point's tip is inside, the notch between two points is not.
  std::vector<Point> star;
  for (int i = 0; i < 10; ++i) {
    // Even steps are tips at radius 50 and odd ones notches at 20. With y pointing down, -90
    // degrees is straight up, so the first notch lies at -54.
    double r = i % 2 ? 20 : 50, a = (-90 + 36 * i) * M_PI / 180;
    star.push_back({r * std::cos(a), r * std::sin(a)});
  }
  auto poly = display::newPolygon(nullptr, 100, 100, star);
  ASSERT_TRUE(poly);
  Point tipCentre = poly->contentToLocal({100, 100 - 40});  // vertices are re-centred on the box
  EXPECT_TRUE(poly->containsLocal(tipCentre));
  // The star reaches 50 up but only about 40.5 down, so its own centre sits about 4.8 below (100,
  // 100). The probe, 30 out along the notch's direction, is still well beyond the notch at 20.
  Point notch = poly->contentToLocal({100 + 30 * std::cos(-54 * M_PI / 180), 100 + 30 * std::sin(-54 * M_PI / 180)});
  EXPECT_FALSE(poly->containsLocal(notch));
}

TEST_F(DisplayTest, PolygonSitsOnItsBoundingBoxCentre) {
  // The box is 40 by 10, so centring it on (50, 60) gives 30..70 and 55..65. The mean of the
  // corners would not, as two of the three lie at x = 40.
  auto p = display::newPolygon(nullptr, 50, 60, {{0, 0}, {40, 0}, {40, 10}});
  ASSERT_TRUE(p);
  Bounds b = p->contentBounds();
  EXPECT_DOUBLE_EQ(b.xMin, 30);
  EXPECT_DOUBLE_EQ(b.xMax, 70);
  EXPECT_DOUBLE_EQ(b.yMin, 55);
  EXPECT_DOUBLE_EQ(b.yMax, 65);
}

TEST_F(DisplayTest, TooFewPointsAreRefusedWithAConsoleLine) {
  console::Capture capture;
  EXPECT_FALSE(display::newPolygon(nullptr, 0, 0, {{0, 0}, {1, 1}}));
  EXPECT_FALSE(display::newLine(nullptr, {{0, 0}}));
  // Three points are enough in number, but a coordinate that is not finite is refused as well.
  EXPECT_FALSE(display::newPolygon(nullptr, 0, 0, {{0, 0}, {1, NAN}, {2, 2}}));
  ASSERT_EQ(capture.lines().size(), 3u);
  EXPECT_NE(capture.lines()[0].find("at least 3 points"), std::string::npos);
  EXPECT_NE(capture.lines()[1].find("at least 2 points"), std::string::npos);
}

TEST_F(DisplayTest, LinePointsAreKeptRelativeToTheFirst) {
  auto line = display::newLine(nullptr, {{10, 20}, {30, 20}});
  ASSERT_TRUE(line);
  // append takes the same coordinates as newLine, not offsets: (30, 60) less the first point (10,
  // 20) is stored as (20, 40).
  line->append(30, 60);
  EXPECT_DOUBLE_EQ(line->x(), 10);
  ASSERT_EQ(line->points().size(), 3u);
  expectNear(line->points()[2], {20, 40});
  Bounds b = line->contentBounds();
  EXPECT_DOUBLE_EQ(b.xMax, 30);
  EXPECT_DOUBLE_EQ(b.yMax, 60);
}

TEST_F(DisplayTest, ListenersCanRemoveThemselvesWhileCalled) {
  auto r = display::newRect(nullptr, 0, 0, 10, 10);
  int calls = 0;
  // Declared ahead and captured by reference, because the id is known only once addTouchListener
  // has returned.
  ListenerId self = 0;
  self = r->addTouchListener([&](const TouchEvent&) {
    ++calls;
    r->removeListener(self);
    return false;
  });
  r->addTouchListener([&](const TouchEvent&) { return ++calls, true; });
  EXPECT_TRUE(r->dispatchTouch({}));
  EXPECT_TRUE(r->dispatchTouch({}));
  // The first touch reaches both listeners, since the first one returns false, and the second
  // touch reaches only the one that is left: 2 + 1.
  EXPECT_EQ(calls, 3);
}
