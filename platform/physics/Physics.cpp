// The physics world on Box2D 2.4: bodies attached to display objects, parts read
// and checked from Value tables (Box2D asserts on bad shapes, so nothing unchecked
// reaches it), and contact reports queued during a step and delivered after it.
// Leans on the display tree for placement and listeners; contact times come from
// the clock the runtime sets.
#include "quarrow_platform/physics/Physics.hpp"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "quarrow_platform/console/Console.hpp"

namespace platform {

namespace {

// Shared by every PhysicsWorld in the process. While it is null, deliver() stamps its events with
// time 0.
double (*gClock)() = nullptr;  // see PhysicsWorld::setClock

constexpr int kVelocityIterations = 8;
constexpr int kPositionIterations = 3;
// Box2D works in floats. Positions stay within a hundred kilometres and part sizes
// within one, where floats still resolve Box2D's own tolerances.
constexpr double kMaxPositionMeters = 1e5;
constexpr double kMaxShapeMeters = 1e3;
// The smallest size a part is given (zero-size boxes, tiny circles), and the
// distance below which two vertices count as one, in metres.
constexpr double kMinLength = b2_linearSlop;
// Densities outside this range give masses whose inverses overflow a float.
constexpr double kMinDensity = 1e-6, kMaxDensity = 1e6;
// Speeds come in content units and are divided down to metres, whereas the impulse and gravity
// limits below apply to numbers that go to Box2D unconverted.
constexpr double kMaxSpeed = 1e7;  // content units per second
constexpr double kMaxImpulse = 1e9;
constexpr double kMaxGravity = 1e6;
constexpr double kRadToDeg = 180.0 / M_PI;

void complain(std::string_view where, std::string_view what) {
  std::string line(where);
  line += ": ";
  line += what;
  console::writeLine(line);
}

// The limit is inclusive and holds for both signs. NaN and the infinities fail, so one call covers
// both the finite and the range check before a number is narrowed to float.
bool finiteWithin(double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

// The division runs in double and just the result is narrowed. Neither axis is flipped, so a
// positive y in content coordinates stays positive in the world.
b2Vec2 meters(double x, double y) {
  return {static_cast<float>(x / kPixelsPerMeter), static_cast<float>(y / kPixelsPerMeter)};
}

// The inverse of meters(). It is a pure scale without an offset, so it serves for velocities as
// well as for points.
Point content(const b2Vec2& v) { return {v.x * kPixelsPerMeter, v.y * kPixelsPerMeter}; }

// The object's position point in content coordinates (its anchor does not move it).
Point contentPosition(const DisplayObject& o) {
  Point p{o.x(), o.y()};
  if (Group* parent = o.parent()) p = parent->localToContent(p);
  return p;
}

// The rotation the parent chain adds, in degrees, read from its content transform.
double parentRotation(const DisplayObject& o) {
  Group* parent = o.parent();
  if (!parent) return 0;
  Affine t = parent->contentTransform();
  // The shortcut gives an exact 0 for an unturned chain, so no rounding creeps into the angles
  // that followBodies() subtracts and ownerMoved() adds. A chain with a = 0 and b = 1 goes on to
  // atan2 and yields 90.
  if (t.b == 0 && t.a >= 0) return 0;
  return std::atan2(t.b, t.a) * kRadToDeg;
}

// The match is exact, including case. An unknown name gives nullopt so that each caller can word
// its own console line.
std::optional<BodyType> parseBodyType(std::string_view name) {
  if (name == "static") return BodyType::Static;
  if (name == "dynamic") return BodyType::Dynamic;
  if (name == "kinematic") return BodyType::Kinematic;
  return std::nullopt;
}

b2BodyType toBox2d(BodyType t) {
  switch (t) {
    case BodyType::Static: return b2_staticBody;
    case BodyType::Dynamic: return b2_dynamicBody;
    case BodyType::Kinematic: return b2_kinematicBody;
  }
  // Reached when the value is none of the three enumerators, as after a cast from some integer;
  // such a body stays put.
  return b2_staticBody;
}

BodyType fromBox2d(b2BodyType t) {
  switch (t) {
    case b2_staticBody: return BodyType::Static;
    case b2_dynamicBody: return BodyType::Dynamic;
    case b2_kinematicBody: return BodyType::Kinematic;
  }
  return BodyType::Static;
}

// ---- parts ------------------------------------------------------------------

enum class PartShape { Box, Circle, Polygon, Edges };

// One part, checked and converted to metres in the body's frame.
struct PartPlan {
  // These defaults stand for any key that is absent, because readNumber() leaves its output
  // untouched then.
  double density = kDefaultDensity, friction = kDefaultFriction, bounce = kDefaultBounce;
  bool sensor = false;
  // The shape decides which of the fields below addFixtures() reads: Box takes center and half,
  // Circle takes center and radius, Polygon and Edges take points. The others are ignored, so
  // leftovers in them do no harm.
  PartShape shape = PartShape::Box;
  double radius = 0;
  b2Vec2 center{0, 0}, half{0, 0};
  std::vector<b2Vec2> points;  // the hull of a polygon, or a line's points
};

// Twice the signed area of the triangle o, a, b: positive when the turn from a to b around o is
// from +x towards +y, zero when the three are on one line. With o (0,0), a (1,0) and b (0,1) it is
// 1. The floats are widened first so that small differences do not vanish in rounding.
double cross(const b2Vec2& o, const b2Vec2& a, const b2Vec2& b) {
  return (static_cast<double>(a.x) - o.x) * (static_cast<double>(b.y) - o.y) -
         (static_cast<double>(a.y) - o.y) * (static_cast<double>(b.x) - o.x);
}

double distance(const b2Vec2& a, const b2Vec2& b) { return std::hypot(double(a.x) - b.x, double(a.y) - b.y); }

// The convex hull Box2D will build from `pts`, or false when it would be
// degenerate for Box2D (fewer than three distinct corners, or no area). Corners
// closer than kMinLength are merged, and corners that hardly leave the line
// through their neighbours are dropped, so Box2D's float hull finds the same ones.
bool convexHull(std::vector<b2Vec2> pts, std::vector<b2Vec2>& hull) {
  // Of several vertices closer than kMinLength the first one stays. The search is quadratic, which
  // is fine for the at most kMaxPolygonVertices points parsePart() lets through.
  std::vector<b2Vec2> kept;
  for (const b2Vec2& p : pts) {
    bool near = std::any_of(kept.begin(), kept.end(), [&](const b2Vec2& q) { return distance(p, q) < kMinLength; });
    if (!near) kept.push_back(p);
  }
  if (kept.size() < 3) return false;
  // The chain below needs the points from left to right, with ties in x settled by y. The caller's
  // vertex order is lost here, so vertices may come in any order.
  std::sort(kept.begin(), kept.end(),
            [](const b2Vec2& a, const b2Vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  // Andrew's monotone chain; collinear points are left out.
  hull.assign(2 * kept.size(), b2Vec2(0, 0));
  // k counts the hull points in use. The two passes together push fewer than twice the number of
  // kept points, hence the size given above.
  std::size_t k = 0;
  // The first pass builds the chain from the leftmost to the rightmost point. A point is popped
  // when the next one makes a right turn or goes straight on. For (0,0), (0,1), (1,0) the cross
  // product at (1,0) is -1, so (0,1) is popped and the chain is (0,0), (1,0).
  for (const b2Vec2& p : kept) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  // The second pass runs back to the leftmost point. It starts one before the last, which already
  // ends the first chain, and `lower` keeps it from popping that chain. In the same example it
  // adds (0,1) and then (0,0) again.
  for (std::size_t i = kept.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], kept[i]) <= 0) --k;
    hull[k++] = kept[i];
  }
  // The second pass ends on the point the first one began with, so the last entry is a duplicate
  // and is cut off: four entries become the three corners (0,0), (1,0), (0,1).
  hull.resize(k - 1);
  // Dropping a corner gives its neighbours a new chord, so a corner that passed before may now be
  // too flat. The search therefore starts again after each drop, and it ends because each further
  // round needs one corner fewer.
  for (bool dropped = true; dropped && hull.size() >= 3;) {
    dropped = false;
    for (std::size_t i = 0; i < hull.size(); ++i) {
      const b2Vec2& prev = hull[(i + hull.size() - 1) % hull.size()];
      const b2Vec2& next = hull[(i + 1) % hull.size()];
      double chord = distance(prev, next);
      // The cross product divided by the chord is the corner's height above the line through its
      // neighbours. With prev (0,0), next (2,0) and a corner at (1,0.001) that is 0.002 / 2 =
      // 0.001, below Box2D's usual slop of 0.005, so the corner goes. The chord is tested first to
      // keep the division away from zero.
      if (chord < kMinLength || std::fabs(cross(prev, next, hull[i])) / chord < kMinLength) {
        hull.erase(hull.begin() + static_cast<std::ptrdiff_t>(i));
        dropped = true;
        // The erase has invalidated prev and next and shifted the indexes, so this scan cannot go
        // on.
        break;
      }
    }
  }
  if (hull.size() < 3) return false;
  // The area is summed over a fan of triangles from the first corner. Corners far enough apart can
  // still enclose next to nothing, and Box2D divides by the area when it finds the centroid.
  double area = 0;
  for (std::size_t i = 1; i + 1 < hull.size(); ++i) area += cross(hull[0], hull[i], hull[i + 1]) / 2;
  return std::fabs(area) > kMinLength * kMinLength;
}

// Reads a number key of a part; absent keeps the default.
bool readNumber(const Table* t, std::string_view key, double lo, double hi, double& out, std::string& error) {
  // A part that is absent has no table at all; it is read as one with no keys, so the defaults
  // stay.
  if (!t) return true;
  Value v = t->get(key);
  if (v.isAbsent()) return true;
  double d = v.asNumber(NAN);
  // A property text such as "0" reaches here as a text; its number is meant.
  if (v.isText()) {
    std::string text(v.asText());
    char* end = nullptr;
    // The whole text has to be a number: "12" is taken, while "12px" stops at the p and leaves d
    // as it was. For an empty text strtod is not called and `end` stays null.
    double parsed = text.empty() ? NAN : std::strtod(text.c_str(), &end);
    if (end && *end == '\0') d = parsed;
  }
  // Written as a negated range test because NaN fails every comparison: a value that is no number
  // lands here along with one out of range.
  if (!(d >= lo && d <= hi)) {
    error = std::string(key) + " must be a number from " + formatNumber(lo) + " to " + formatNumber(hi) + " (got " +
            v.toString() + ")";
    return false;
  }
  out = d;
  return true;
}

// Measures the object's own outline for a part that names no shape. The size takes the absolute
// scale, since a flipped object has a negative one, but the offset keeps the sign so that the box
// flips to the other side of the position. The object's rotation is left out because the body's
// angle carries it.
bool boxPart(const DisplayObject& obj, PartPlan& plan, std::string& error) {
  double w = obj.width() * std::fabs(obj.xScale()), h = obj.height() * std::fabs(obj.yScale());
  Point off = obj.anchorOffset();
  double cx = off.x * obj.xScale(), cy = off.y * obj.yScale();
  double limit = kMaxShapeMeters * kPixelsPerMeter;
  if (!finiteWithin(w, limit) || !finiteWithin(h, limit) || !finiteWithin(cx, limit) || !finiteWithin(cy, limit)) {
    error = "the object's box is not finite or too large for a body";
    return false;
  }
  plan.shape = PartShape::Box;
  plan.center = meters(cx, cy);
  // A half size has a floor of kMinLength, so an object with no width still gets a thin box; Box2D
  // could not make a polygon out of a zero one.
  plan.half = {static_cast<float>(std::max(w / 2 / kPixelsPerMeter, kMinLength)),
               static_cast<float>(std::max(h / 2 / kPixelsPerMeter, kMinLength))};
  return true;
}

// The points are taken relative to the line's position, scaled but not turned. Consecutive points
// closer than kMinLength collapse into the first of them; points that are close but not neighbours
// in the list both stay, so a line may return to its start.
bool linePart(const Line& line, PartPlan& plan, std::string& error) {
  double limit = kMaxShapeMeters * kPixelsPerMeter;
  plan.points.clear();
  for (Point p : line.points()) {
    double x = p.x * line.xScale(), y = p.y * line.yScale();
    if (!finiteWithin(x, limit) || !finiteWithin(y, limit)) {
      error = "the line's points are not finite or too far apart for a body";
      return false;
    }
    b2Vec2 m = meters(x, y);
    // Zero-length segments would divide by zero in Box2D's edge collisions.
    if (plan.points.empty() || distance(plan.points.back(), m) >= kMinLength) plan.points.push_back(m);
  }
  if (plan.points.size() < 2) {
    // All the line's points on one spot: a tiny box there.
    plan.shape = PartShape::Box;
    // A line without points gets its box at the object's position.
    plan.center = plan.points.empty() ? b2Vec2(0, 0) : plan.points[0];
    plan.half = {static_cast<float>(kMinLength), static_cast<float>(kMinLength)};
    plan.points.clear();
    return true;
  }
  plan.shape = PartShape::Edges;
  return true;
}

// Fills `plan` from one part or says why not in `error`; the caller puts its own name in front.
// The first key present wins in the order radius, shape, chain, so a part with both a radius and a
// shape becomes a circle. With none of them the outline of the object itself is used. After a
// false the plan may be half filled and must be thrown away.
bool parsePart(const DisplayObject& obj, const Value& part, PartPlan& plan, std::string& error) {
  const Table* t = part.asTable();
  if (!t && !part.isAbsent()) {
    error = "a part must be a table (got " + part.toString() + ")";
    return false;
  }
  double density = kDefaultDensity;
  if (!readNumber(t, "density", 0, kMaxDensity, density, error) ||
      !readNumber(t, "friction", 0, 1e6, plan.friction, error) || !readNumber(t, "bounce", 0, 1e6, plan.bounce, error))
    return false;
  // Zero passes although it is below the minimum: such a part adds no mass, so there is no tiny
  // mass to invert. A density of 1e-9 lies in the gap and is refused.
  if (density != 0 && density < kMinDensity) {
    error = "density must be 0 or at least " + formatNumber(kMinDensity) + " (got " + formatNumber(density) + ")";
    return false;
  }
  plan.density = density;
  plan.sensor = t && t->get(std::string_view("isSensor")).truthy();

  Value radius = t ? t->get(std::string_view("radius")) : Value();
  Value shape = t ? t->get(std::string_view("shape")) : Value();
  Value chain = t ? t->get(std::string_view("chain")) : Value();
  if (!radius.isAbsent()) {
    // A radius that is present proves that t is a table, so it is used here without a test.
    // Without x and y the circle is centred on the object's position.
    const Value cx = t->get(std::string_view("x")), cy = t->get(std::string_view("y"));
    const double limit = kMaxShapeMeters * kPixelsPerMeter;
    const double x = cx.asNumber(0), y = cy.asNumber(0);
    if (!finiteWithin(x, limit) || !finiteWithin(y, limit)) {
      error = "a circle's x and y must be finite numbers up to " + formatNumber(limit);
      return false;
    }
    plan.center = meters(x, y);
    double r = radius.asNumber(NAN);
    if (!(r > 0 && r <= kMaxShapeMeters * kPixelsPerMeter)) {
      error = "radius must be a positive number up to " + formatNumber(kMaxShapeMeters * kPixelsPerMeter) + " (got " +
              radius.toString() + ")";
      return false;
    }
    plan.shape = PartShape::Circle;
    // A radius below kMinLength is raised to it, so any positive radius gives a usable circle.
    plan.radius = std::max(r / kPixelsPerMeter, kMinLength);
    return true;
  }
  if (!shape.isAbsent()) {
    const Table* list = shape.asTable();
    std::size_t n = list ? list->length() : 0;
    // Six numbers, a triangle, are the least. The comparison of length() with size() refuses a
    // table that holds more than its positional entries, such as a list with a stray named key.
    if (!list || n % 2 != 0 || n / 2 < 3 || n / 2 > static_cast<std::size_t>(kMaxPolygonVertices) ||
        list->length() != list->size()) {
      error = "shape must be a flat list x1, y1, x2, y2, ... of 3 to " + std::to_string(kMaxPolygonVertices) +
              " vertices (got " + (list ? std::to_string(list->size()) + " entries" : shape.toString()) + ")";
      return false;
    }
    std::vector<b2Vec2> pts;
    double limit = kMaxShapeMeters * kPixelsPerMeter;
    for (std::size_t i = 0; i < n; i += 2) {
      double x = list->positional()[i].asNumber(NAN), y = list->positional()[i + 1].asNumber(NAN);
      if (!finiteWithin(x, limit) || !finiteWithin(y, limit)) {
        error = "shape vertex " + std::to_string(i / 2 + 1) + " is not a finite number up to " + formatNumber(limit);
        return false;
      }
      pts.push_back(meters(x, y));
    }
    // Box2D polygons are convex, so a concave outline is filled out to its hull: an L shape
    // collides as if its notch were closed.
    if (!convexHull(std::move(pts), plan.points)) {
      error = "shape has no area (its vertices are on one line or one spot)";
      return false;
    }
    plan.shape = PartShape::Polygon;
    return true;
  }
  if (!chain.isAbsent()) {
    const Table* list = chain.asTable();
    const std::size_t n = list ? list->length() : 0;
    const double limit = kMaxShapeMeters * kPixelsPerMeter;
    if (!list || n % 2 != 0 || n < 4 || list->length() != list->size()) {
      error = "chain must be a flat list x1, y1, x2, y2, ... of 2 or more points";
      return false;
    }
    plan.points.clear();
    for (std::size_t i = 0; i < n; i += 2) {
      const double x = list->positional()[i].asNumber(NAN), y = list->positional()[i + 1].asNumber(NAN);
      if (!finiteWithin(x, limit) || !finiteWithin(y, limit)) {
        error = "chain point " + std::to_string(i / 2 + 1) + " is not a finite number up to " + formatNumber(limit);
        return false;
      }
      const b2Vec2 m = meters(x, y);
      // The same merging as in linePart(), but a chain that shrinks to one point is refused below
      // instead of becoming a tiny box, since the caller spelled out its points.
      if (plan.points.empty() || distance(plan.points.back(), m) >= kMinLength) plan.points.push_back(m);
    }
    if (plan.points.size() < 2) {
      error = "chain has no length (its points are on one spot)";
      return false;
    }
    plan.shape = PartShape::Edges;
    return true;
  }
  if (obj.kind() == ObjectKind::Line) return linePart(static_cast<const Line&>(obj), plan, error);
  return boxPart(obj, plan, error);
}

// Makes the Box2D fixtures of one checked plan. The part number goes into the user data of each of
// them; contact reports, part removal and partParameters() find a part by it. CreateFixture copies
// the shape, which is why the shapes can be locals.
void addFixtures(b2Body* body, const PartPlan& plan, int part) {
  b2FixtureDef def;
  def.density = static_cast<float>(plan.density);
  def.friction = static_cast<float>(plan.friction);
  def.restitution = static_cast<float>(plan.bounce);
  def.isSensor = plan.sensor;
  def.userData.pointer = static_cast<uintptr_t>(part);
  switch (plan.shape) {
    case PartShape::Box: {
      b2PolygonShape box;
      // The angle is 0 because parts are laid out in the body's frame and turn with the body.
      box.SetAsBox(plan.half.x, plan.half.y, plan.center, 0);
      def.shape = &box;
      body->CreateFixture(&def);
      break;
    }
    case PartShape::Circle: {
      b2CircleShape circle;
      circle.m_radius = static_cast<float>(plan.radius);
      circle.m_p = plan.center;
      def.shape = &circle;
      body->CreateFixture(&def);
      break;
    }
    case PartShape::Polygon: {
      b2PolygonShape polygon;
      // Set() builds its own hull from these points. convexHull() has already merged near points
      // and dropped flat corners, so there is nothing left that would make it degenerate.
      polygon.Set(plan.points.data(), static_cast<int32>(plan.points.size()));
      def.shape = &polygon;
      body->CreateFixture(&def);
      break;
    }
    case PartShape::Edges:
      // Two-sided edges: Box2D 2.4's chains collide on one side only, and a
      // line in a game is a wall from both sides.
      for (std::size_t i = 0; i + 1 < plan.points.size(); ++i) {
        b2EdgeShape edge;
        edge.SetTwoSided(plan.points[i], plan.points[i + 1]);
        def.shape = &edge;
        body->CreateFixture(&def);
      }
      break;
  }
}

}  // namespace

// Gives the same words that parseBodyType() reads, so a bodyType read from a body can be set
// again.
const char* bodyTypeName(BodyType type) {
  switch (type) {
    case BodyType::Static: return "static";
    case BodyType::Dynamic: return "dynamic";
    case BodyType::Kinematic: return "kinematic";
  }
  return "";
}

// ---- the world's state ------------------------------------------------------

class PhysicsBody;

// The state behind a PhysicsWorld, which is also Box2D's contact listener. During a step the
// callbacks only fill `queue`; afterwards step() destroys the doomed bodies, moves the objects and
// delivers the queue, in that order. PhysicsBody objects keep a plain pointer to this struct, so
// it has to outlive them.
struct PhysicsWorld::Impl final : b2ContactListener {
  std::unique_ptr<b2World> world;
  // In metres per second squared. Kept apart from the b2World so that a gravity set before
  // start(), or before a stop(), applies to the next world.
  double gx = 0, gy = 9.8;
  bool paused = false;
  // Bumped by stop(): reports still being delivered belong to a world that is gone.
  std::uint64_t generation = 0;
  // Bodies being destroyed now. Box2D ends their contacts as it destroys them;
  // those ends are dropped unless removeBody asked for them (the object stays).
  int destroying = 0;
  bool reportDestroyedContacts = false;
  // Bodies whose owners went away while the world was locked in a step.
  std::vector<b2Body*> doomed;
  // The bodies that are not static: the only ones whose objects follow them
  // (a maze has hundreds of static walls and one ball).
  std::vector<PhysicsBody*> moving;

  // The Refs keep both objects in existence between the contact and its delivery, even if a
  // listener drops its last other hold on them.
  struct Report {
    CollisionPhase phase;
    Ref<DisplayObject> a, b;
    int partA, partB;
  };
  std::vector<Report> queue;

  struct Listener {
    ListenerId id;
    CollisionListener fn;
    // deliver() walks a copy of the list, which still holds a listener removed meanwhile. Clearing
    // this flag is what keeps such a listener from being called.
    bool alive = true;
  };
  std::vector<std::shared_ptr<Listener>> listeners;
  struct ReachWatcher {
    ListenerId id;
    ReachListener fn;
  };
  std::vector<std::shared_ptr<ReachWatcher>> reachWatchers;
  // Tells the reach watchers where the moving bodies may go in a step of `seconds`.
  void tellReach(double seconds);

  // Called inside b2World::Step (or inside Box2D calls that end contacts): only queue.
  void BeginContact(b2Contact* contact) override { record(CollisionPhase::Began, contact); }
  void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;
  void EndContact(b2Contact* contact) override { record(CollisionPhase::Ended, contact); }
  void record(CollisionPhase phase, b2Contact* contact);

  void destroyBody(b2Body* body);
  void destroyDoomed();
  void followBodies();
  void deliver();
  void wakeAll();
};

// The Body an object holds: the b2Body and its way back to the object.
class PhysicsBody final : public Body {
 public:
  // Useless until adopt() gives it a b2Body; newBody() does that before attaching it to the
  // object.
  PhysicsBody(PhysicsWorld::Impl& world, DisplayObject& owner) : world_(&world), owner_(&owner) {}
  ~PhysicsBody() override { release(); }

  // The user data set here is the way back from a contact to the object, so this PhysicsBody must
  // not move or go away without release(). track() comes last because it asks the body for its
  // type.
  void adopt(b2Body* body) {
    body_ = body;
    body->GetUserData().pointer = reinterpret_cast<uintptr_t>(this);
    track();
  }
  // Destroys the b2Body now (the world is stopping, or the object let go of it).
  void release() {
    // The owner must still be set during this call: Box2D ends the body's contacts inside it, and
    // record() needs the owner to queue those ends for removeBody(). A second release(), as when
    // the destructor follows stop(), finds no body and changes nothing.
    if (body_ && world_) world_->destroyBody(body_);
    body_ = nullptr;
    owner_ = nullptr;
    track();
  }
  // Keeps the world's list of non-static bodies up to date with this one.
  void track() {
    // Entries of world_->moving have a body and a non-static type, which lets the loops over it
    // use b2() directly. Call this after each change of body_ or of its type.
    bool moves = body_ && body_->GetType() != b2_staticBody;
    auto& list = world_->moving;
    if (moves && slot_ == kUntracked) {
      slot_ = list.size();
      list.push_back(this);
    } else if (!moves && slot_ != kUntracked) {
      // The last entry fills the gap, so removal takes constant time but does not keep the order:
      // taking A out of A, B, C leaves C, B. When this body is itself the last, it is assigned to
      // itself, which is why its own slot_ is reset at the end.
      list[slot_] = list.back();
      list[slot_]->slot_ = slot_;
      list.pop_back();
      slot_ = kUntracked;
    }
  }

  b2Body* b2() const { return body_; }
  DisplayObject* owner() const { return owner_; }
  // Contacts of this body never bounce, whatever the other body's bounce.
  bool bounceless = false;
  PhysicsWorld::Impl* world() const { return world_; }

  bool setProperty(std::string_view name, const Value& value) override;
  std::optional<Value> getProperty(std::string_view name) const override;
  void ownerMoved() override;

 private:
  bool locked() const { return world_->world && world_->world->IsLocked(); }
  void setNumber(std::string_view name, const Value& value, double lo, void (b2Body::*set)(float));

  static constexpr std::size_t kUntracked = SIZE_MAX;
  PhysicsWorld::Impl* world_;
  DisplayObject* owner_;
  b2Body* body_ = nullptr;
  std::size_t slot_ = kUntracked;  // index in world_->moving
};

namespace {

// Null for a body whose owner let go of it during a step, as destroyBody() clears the pointer
// then; callers have to test for it.
PhysicsBody* bodyOf(const b2Body* body) {
  return reinterpret_cast<PhysicsBody*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}

int partOf(const b2Fixture* f) { return static_cast<int>(const_cast<b2Fixture*>(f)->GetUserData().pointer); }

// Null when the object has no body, when its Body is of another class, or when the b2Body has been
// released. A result that is not null has a b2() to use.
PhysicsBody* physicsBodyOf(const DisplayObject& o) {
  auto* pb = dynamic_cast<PhysicsBody*>(o.body());
  return pb && pb->b2() ? pb : nullptr;
}

}  // namespace

// Runs while Box2D is at work, so it must not call listeners or change the world. Reports about
// doomed bodies and removed objects are dropped here; deliver() checks the objects again, because
// earlier listeners may have removed them since.
void PhysicsWorld::Impl::record(CollisionPhase phase, b2Contact* contact) {
  if (destroying > 0 && !reportDestroyedContacts) return;
  const b2Fixture* fa = contact->GetFixtureA();
  const b2Fixture* fb = contact->GetFixtureB();
  PhysicsBody* pa = bodyOf(fa->GetBody());
  PhysicsBody* pb = bodyOf(fb->GetBody());
  if (!pa || !pb) return;
  DisplayObject* a = pa->owner();
  DisplayObject* b = pb->owner();
  if (!a || !b || a->removed() || b->removed()) return;
  queue.push_back({phase, Ref<DisplayObject>(a), Ref<DisplayObject>(b), partOf(fa), partOf(fb)});
}

void PhysicsWorld::Impl::destroyBody(b2Body* body) {
  if (!world) return;
  if (world->IsLocked()) {
    // Not during a step: forget the owner now and destroy it once the step is over.
    body->GetUserData().pointer = 0;
    doomed.push_back(body);
    return;
  }
  // DestroyBody calls EndContact before it returns, and record() looks at this count to tell those
  // ends from ordinary ones.
  ++destroying;
  world->DestroyBody(body);
  --destroying;
}

void PhysicsWorld::Impl::destroyDoomed() {
  // The list is emptied before the loop, since destroyBody() would append to it if the world were
  // locked.
  std::vector<b2Body*> bodies;
  bodies.swap(doomed);
  for (b2Body* b : bodies) destroyBody(b);
}

void PhysicsWorld::Impl::followBodies() {
  for (PhysicsBody* pb : moving) {
    b2Body* b = pb->b2();
    // A body that sleeps or is disabled is not moved by the step, so its object can stay as it is.
    if (!b->IsAwake() || !b->IsEnabled() || !pb->owner()) continue;
    DisplayObject& o = *pb->owner();
    // The body's origin is the object's position point, as newBody() placed it, so no anchor has
    // to be worked in.
    Point p = content(b->GetPosition());
    double rotation = b->GetAngle() * kRadToDeg;
    // The reverse of what newBody() and ownerMoved() do: the parent's share is taken off again. A
    // body at 50 degrees under a parent turned by 20 gives the object a rotation of 30.
    if (Group* parent = o.parent()) {
      p = parent->contentToLocal(p);
      rotation -= parentRotation(o);
    }
    o.setPlacementFromBody(p.x, p.y, rotation);
  }
}

void PhysicsWorld::Impl::deliver() {
  if (queue.empty()) return;
  // Listeners may add bodies (and so queue more), remove objects or stop the
  // world: deliver a list of our own, holding the objects until it is done.
  std::vector<Report> reports;
  reports.swap(queue);
  const std::uint64_t gen = generation;
  // Read once, so all reports of one step carry the same time.
  const double time = gClock ? gClock() : 0;
  for (const Report& r : reports) {
    if (generation != gen) break;
    DisplayObject* a = r.a.get();
    DisplayObject* b = r.b.get();
    if (a->removed() || b->removed()) continue;
    CollisionEvent event;
    event.phase = r.phase;
    event.self = a;
    event.other = b;
    event.selfElement = r.partA;
    event.otherElement = r.partB;
    event.time = time;
    // The first object hears of the contact, then the second one with the sides swapped, then the
    // world's listeners with the first object's view. If part 1 of a ball meets part 3 of a wall,
    // the ball gets selfElement 1 and otherElement 3, the wall 3 and 1. The generation is tested
    // between the calls because any of them may stop the world.
    a->dispatchCollision(event);
    if (generation != gen) break;
    CollisionEvent mirrored = event;
    mirrored.self = b;
    mirrored.other = a;
    mirrored.selfElement = r.partB;
    mirrored.otherElement = r.partA;
    b->dispatchCollision(mirrored);
    if (listeners.empty()) continue;
    // A copy, because a listener may add or remove listeners while it runs; the shared pointers
    // also keep a function in existence that removes itself.
    auto snapshot = listeners;
    for (const auto& l : snapshot) {
      if (generation != gen) break;
      if (l->alive) l->fn(event);
    }
  }
}

void PhysicsWorld::Impl::wakeAll() {
  if (!world) return;
  for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) b->SetAwake(true);
}

// ---- body properties --------------------------------------------------------

void PhysicsBody::setNumber(std::string_view name, const Value& value, double lo, void (b2Body::*set)(float)) {
  // A value that is no number turns into NaN and fails the negated range test below. The body then
  // keeps its old setting.
  double d = value.asNumber(NAN);
  if (!(d >= lo && d <= 1e6)) {
    complain("physics", std::string(name) + " must be a number from " + formatNumber(lo) + " to 1e+06 (got " +
                            value.toString() + ")");
    return;
  }
  (body_->*set)(static_cast<float>(d));
  // A sleeping body is not simulated, so without this a new gravity scale would not show until
  // something else woke it.
  body_->SetAwake(true);
}

bool PhysicsBody::setProperty(std::string_view name, const Value& value) {
  // The result says whether the name belongs to physics, not whether the value was accepted: a bad
  // value is reported and still returns true. A new property needs an entry here, a branch below
  // and a line in getProperty().
  static constexpr std::string_view kNames[] = {"bodyType",     "isSensor",      "isFixedRotation",
                                                "isBullet",     "linearDamping", "angularDamping",
                                                "gravityScale", "isAwake",       "isBodyActive"};
  if (!body_ || std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) return false;
  if (locked()) {
    complain("physics", std::string(name) + " cannot change during a step");
    return true;
  }
  if (name == "bodyType") {
    auto type = value.isText() ? parseBodyType(value.asText()) : std::nullopt;
    if (!type) {
      complain("physics", "bodyType must be \"static\", \"dynamic\" or \"kinematic\" (got " + value.toString() + ")");
    } else {
      // SetType destroys the body's contacts, and their ends are queued for delivery after the
      // next step. track() has to follow, or the object of a body turned dynamic would not move
      // with it.
      body_->SetType(toBox2d(*type));
      track();
    }
  } else if (name == "isSensor") {
    // Applies to the parts present now; parts added later take their own isSensor key.
    for (b2Fixture* f = body_->GetFixtureList(); f; f = f->GetNext()) f->SetSensor(value.truthy());
  } else if (name == "isFixedRotation") {
    body_->SetFixedRotation(value.truthy());
  } else if (name == "isBullet") {
    body_->SetBullet(value.truthy());
  } else if (name == "linearDamping") {
    setNumber(name, value, 0, &b2Body::SetLinearDamping);
  } else if (name == "angularDamping") {
    setNumber(name, value, 0, &b2Body::SetAngularDamping);
  } else if (name == "gravityScale") {
    setNumber(name, value, -1e6, &b2Body::SetGravityScale);
  } else if (name == "isAwake") {
    body_->SetAwake(value.truthy());
  } else if (name == "isBodyActive") {
    // Disabling destroys the body's contacts too, so their ends reach the listeners after the next
    // step.
    body_->SetEnabled(value.truthy());
  }
  return true;
}

std::optional<Value> PhysicsBody::getProperty(std::string_view name) const {
  if (!body_) return std::nullopt;
  if (name == "bodyType") return Value(bodyTypeName(fromBox2d(body_->GetType())));
  if (name == "isSensor") {
    const b2Fixture* f = body_->GetFixtureList();
    // True when all parts are sensors: one solid part makes it false, and so does a body without
    // parts.
    bool all = f != nullptr;
    for (; f; f = f->GetNext()) all = all && f->IsSensor();
    return Value(all);
  }
  if (name == "isFixedRotation") return Value(body_->IsFixedRotation());
  if (name == "isBullet") return Value(body_->IsBullet());
  if (name == "linearDamping") return Value(double(body_->GetLinearDamping()));
  if (name == "angularDamping") return Value(double(body_->GetAngularDamping()));
  if (name == "gravityScale") return Value(double(body_->GetGravityScale()));
  if (name == "isAwake") return Value(body_->IsAwake());
  if (name == "isBodyActive") return Value(body_->IsEnabled());
  return std::nullopt;
}

void PhysicsBody::ownerMoved() {
  // Box2D refuses a new transform while it steps, so a move made then leaves the body where it is.
  if (!body_ || !owner_ || locked()) return;
  Point p = contentPosition(*owner_);
  double angle = (owner_->rotation() + parentRotation(*owner_)) / kRadToDeg;
  double limit = kMaxPositionMeters * kPixelsPerMeter;
  if (!finiteWithin(p.x, limit) || !finiteWithin(p.y, limit) || !std::isfinite(angle)) {
    complain("physics", "an object moved out of the physics world's range; its body stays where it was");
    return;
  }
  // The body is put there at once, without sweeping the way between and with its velocity kept.
  body_->SetTransform(meters(p.x, p.y), static_cast<float>(angle));
  body_->SetAwake(true);
}

// ---- PhysicsWorld -----------------------------------------------------------

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {}

// Bodies are released while impl_ still exists, since each PhysicsBody reaches back into it when
// it goes.
PhysicsWorld::~PhysicsWorld() { stop(); }

void PhysicsWorld::setClock(double (*nowMs)()) { gClock = nowMs; }

PhysicsWorld& PhysicsWorld::current() {
  static PhysicsWorld world;
  return world;
}

// Also the way to resume: with a world in place it just ends the pause and keeps the bodies.
void PhysicsWorld::start() {
  Impl& w = *impl_;
  if (!w.world) {
    w.world = std::make_unique<b2World>(b2Vec2(static_cast<float>(w.gx), static_cast<float>(w.gy)));
    w.world->SetContactListener(&w);
  }
  w.paused = false;
}

void PhysicsWorld::stop() {
  Impl& w = *impl_;
  if (!w.world) return;
  if (w.world->IsLocked()) {
    console::writeLine("physics.stop: cannot stop the world during a step");
    return;
  }
  // A stop() called by a listener returns into deliver(), which compares this number and drops the
  // rest of its reports.
  ++w.generation;
  // Ends of contacts that the destruction raises go nowhere.
  w.world->SetContactListener(nullptr);
  {
    std::vector<Impl::Report> dropped;
    dropped.swap(w.queue);
  }
  // Doomed bodies have lost their owners already. Destroying them first leaves no pointer into the
  // old world in the list.
  w.destroyDoomed();
  // The next body and the owner are both read before the release, as release() destroys the b2Body
  // and clears the owner. Detaching comes after it, so the Body the object lets go of has nothing
  // left to destroy.
  for (b2Body* b = w.world->GetBodyList(); b;) {
    b2Body* next = b->GetNext();
    PhysicsBody* pb = bodyOf(b);
    DisplayObject* owner = pb ? pb->owner() : nullptr;
    if (pb)
      pb->release();
    else
      w.world->DestroyBody(b);
    if (owner && owner->body() == pb) owner->detachBody();
    b = next;
  }
  w.world.reset();
  w.moving.clear();
  w.paused = false;
}

void PhysicsWorld::pause() {
  if (impl_->world) impl_->paused = true;
}

bool PhysicsWorld::isStarted() const { return impl_->world != nullptr; }
bool PhysicsWorld::isRunning() const { return impl_->world && !impl_->paused; }

// Takes metres per second squared, not content units, and keeps the values even when no world is
// started.
void PhysicsWorld::setGravity(double gx, double gy) {
  if (!finiteWithin(gx, kMaxGravity) || !finiteWithin(gy, kMaxGravity)) {
    console::writeLine("physics.setGravity: gravity must be finite numbers up to 1e+06 (got " + formatNumber(gx) +
                       ", " + formatNumber(gy) + ")");
    return;
  }
  Impl& w = *impl_;
  w.gx = gx;
  w.gy = gy;
  if (w.world) {
    w.world->SetGravity(b2Vec2(static_cast<float>(gx), static_cast<float>(gy)));
    // Box2D leaves sleeping bodies asleep; a tilt must move a resting ball.
    w.wakeAll();
  }
}

Point PhysicsWorld::gravity() const { return {impl_->gx, impl_->gy}; }

namespace {

bool mayAddBody(const PhysicsWorld::Impl& w, const DisplayObject& object) {
  const char* why = nullptr;
  // The missing world is tested first because the last test asks the world whether it is locked.
  if (!w.world)
    why = "the physics world is not started";
  else if (object.removed())
    why = "the object was removed";
  else if (object.body())
    why = "the object already has a body";
  else if (w.world->IsLocked())
    why = "bodies cannot be added during a step";
  if (why) complain("physics.addBody", why);
  return why == nullptr;
}

// A body with no parts yet, where the object stands, attached to it; null (with a
// console line naming `who`) where the object's place or turn is out of range.
PhysicsBody* newBody(PhysicsWorld::Impl& w, DisplayObject& object, BodyType type, const char* who) {
  const Point p = contentPosition(object);
  const double angle = (object.rotation() + parentRotation(object)) / kRadToDeg;
  const double limit = kMaxPositionMeters * kPixelsPerMeter;
  if (!finiteWithin(p.x, limit) || !finiteWithin(p.y, limit) || !std::isfinite(angle)) {
    complain(who, "the object's position or rotation is not finite or out of the world's range");
    return nullptr;
  }
  // The body takes the object's full turn in content coordinates, its own plus its parents', in
  // radians. A parent at 20 degrees and an object at 30 make 50.
  b2BodyDef def;
  def.type = toBox2d(type);
  def.position = meters(p.x, p.y);
  def.angle = static_cast<float>(angle);
  auto body = std::make_unique<PhysicsBody>(w, object);
  // Adopted before it is attached, so the object does not hold a Body without a b2Body. The object
  // owns it from then on, and the plain pointer returned lasts as long as that.
  body->adopt(w.world->CreateBody(&def));
  PhysicsBody* made = body.get();
  object.attachBody(std::move(body));
  return made;
}

}  // namespace

bool PhysicsWorld::addBody(DisplayObject& object, BodyType type, const std::vector<Value>& parts) {
  Impl& w = *impl_;
  if (!mayAddBody(w, object)) return false;
  // Without parts there is still one plan, read from an absent Value, which gives the object's own
  // outline with the default material.
  std::vector<PartPlan> plans(parts.empty() ? 1 : parts.size());
  // All parts are checked before the body is made, so a bad third part leaves the object without a
  // body rather than with two parts.
  for (std::size_t i = 0; i < plans.size(); ++i) {
    std::string error;
    if (!parsePart(object, parts.empty() ? Value() : parts[i], plans[i], error)) {
      complain("physics.addBody", "part " + std::to_string(i + 1) + ": " + error);
      return false;
    }
  }
  PhysicsBody* body = newBody(w, object, type, "physics.addBody");
  if (!body) return false;
  // Parts count from 1 in the order given; 0 is left free to mean no part.
  for (std::size_t i = 0; i < plans.size(); ++i) addFixtures(body->b2(), plans[i], static_cast<int>(i + 1));
  return true;
}

bool PhysicsWorld::addBody(DisplayObject& object, std::string_view type, const Value& params) {
  if (!mayAddBody(*impl_, object)) return false;
  auto bodyType = parseBodyType(type);
  if (!bodyType) {
    complain("physics.addBody",
             "the body type must be \"static\", \"dynamic\" or \"kinematic\" (got \"" + std::string(type) + "\")");
    return false;
  }
  // A table without positional entries is a single part, such as one with just a density and a
  // radius. A table with some is a list of parts.
  if (params.isAbsent()) return addBody(object, *bodyType, std::vector<Value>{});
  const Table* t = params.asTable();
  if (!t) {
    complain("physics.addBody", "the body's parameters must be a table (got " + params.toString() + ")");
    return false;
  }
  if (t->length() == 0) return addBody(object, *bodyType, std::vector<Value>{params});
  const Positional parts = t->positional();
  return addBody(object, *bodyType, std::vector<Value>(parts.begin(), parts.end()));
}

namespace {

// The highest part number of a body's fixtures: Box2D puts each new fixture at
// the head of the list, and parts are made in increasing order.
int lastPart(b2Body* body) {
  b2Fixture* head = body->GetFixtureList();
  return head ? static_cast<int>(head->GetUserData().pointer) : 0;
}

}  // namespace

// The object's body for more parts, made empty when it has none; null (with a
// console line) when it cannot take any.
static PhysicsBody* bodyForParts(PhysicsWorld::Impl& w, DisplayObject& object, BodyType type) {
  if (!w.world || object.removed() || w.world->IsLocked()) {
    complain("physics.addParts", !w.world           ? "the physics world is not started"
                                 : object.removed() ? "the object was removed"
                                                    : "parts cannot be added during a step");
    return nullptr;
  }
  // `type` counts only when a body is made here; one that exists keeps its type. A body of another
  // PhysicsWorld is not touched.
  if (PhysicsBody* pb = physicsBodyOf(object)) return pb->world() == &w ? pb : nullptr;
  return newBody(w, object, type, "physics.addParts");
}

int PhysicsWorld::addBoxParts(DisplayObject& object, BodyType type, const Value& params,
                              const std::vector<BoxPart>& boxes) {
  if (boxes.empty()) return 0;
  PartPlan plan;
  std::string error;
  // The parameters are checked once, on a box of the first entry's size.
  Value checked = Value::table();
  // Just the material keys are copied, so a radius or chain in the parameters cannot send
  // parsePart() down another branch.
  if (const Table* t = params.asTable())
    for (const char* key : {"density", "friction", "bounce", "isSensor"})
      checked.set(key, t->get(std::string_view(key)));
  // This triangle sends parsePart() into its shape branch, so the object's own outline is not
  // measured. It needs an area, or convexHull() would refuse it. The shape is set to Box further
  // down, and the hull points left in the plan are not read.
  checked.set("shape", Value::list({0, 0, 1, 0, 1, 1}));
  if (!parsePart(object, checked, plan, error)) {
    complain("physics.addBoxParts", error);
    return 0;
  }
  // Sizes keep to the limit of a part, while centres may lie anywhere in the range of positions:
  // one body can hold the tiles of a whole map.
  const double limit = kMaxShapeMeters * kPixelsPerMeter, reach = kMaxPositionMeters * kPixelsPerMeter;
  for (const BoxPart& b : boxes)
    if (!finiteWithin(b.cx, reach) || !finiteWithin(b.cy, reach) || !(b.width > 0 && b.width <= limit) ||
        !(b.height > 0 && b.height <= limit)) {
      complain("physics.addBoxParts", "a box is not finite, has no size or is too large for a body");
      return 0;
    }
  PhysicsBody* pb = bodyForParts(*impl_, object, type);
  if (!pb) return 0;
  // Numbering goes on after the highest part present. With parts 1, 2, 3, removing 2 makes the
  // next one 4, while removing 3 makes it 3 again, so a caller must forget the numbers of parts it
  // removed.
  const int first = lastPart(pb->b2()) + 1;
  plan.shape = PartShape::Box;
  int part = first;
  for (const BoxPart& b : boxes) {
    plan.center = meters(b.cx, b.cy);
    plan.half = {static_cast<float>(std::max(b.width / 2 / kPixelsPerMeter, kMinLength)),
                 static_cast<float>(std::max(b.height / 2 / kPixelsPerMeter, kMinLength))};
    addFixtures(pb->b2(), plan, part++);
  }
  return first;
}

int PhysicsWorld::addParts(DisplayObject& object, BodyType type, const Value& params, double dx, double dy) {
  std::vector<Value> parts;
  if (const Table* t = params.asTable(); t && t->length() > 0)
    parts.assign(t->positional().begin(), t->positional().end());
  else
    parts.push_back(params);
  std::vector<PartPlan> plans(parts.size());
  const b2Vec2 by = meters(dx, dy);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string error;
    const Table* t = parts[i].asTable();
    // parsePart() would fall back on the object's own outline for a part without a shape key,
    // which is not what is asked of an addition, so such a part is refused first.
    const bool shaped =
        t && (!t->get(std::string_view("radius")).isAbsent() || !t->get(std::string_view("shape")).isAbsent() ||
              !t->get(std::string_view("chain")).isAbsent());
    if (!shaped) error = "a part added to a body needs a radius, shape or chain";
    if (!shaped || !parsePart(object, parts[i], plans[i], error)) {
      complain("physics.addParts", "part " + std::to_string(i + 1) + ": " + error);
      return 0;
    }
    // The offset goes to the centre and to the points alike, as the shape reads just one of them.
    // A circle at x = 10 with dx = 100 ends up at 110 content units.
    plans[i].center += by;
    for (b2Vec2& p : plans[i].points) p += by;
  }
  PhysicsBody* pb = bodyForParts(*impl_, object, type);
  if (!pb) return 0;
  const int first = lastPart(pb->b2()) + 1;
  for (std::size_t i = 0; i < plans.size(); ++i) addFixtures(pb->b2(), plans[i], first + static_cast<int>(i));
  return first;
}

bool PhysicsWorld::removePart(DisplayObject& object, int part) {
  Impl& w = *impl_;
  PhysicsBody* pb = physicsBodyOf(object);
  if (!pb || pb->world() != &w || !pb->b2() || w.world->IsLocked()) return false;
  bool removed = false;
  // The next fixture is read before this one is destroyed. The walk does not stop at the first
  // match, because a chain has a fixture for each segment under one number.
  for (b2Fixture* f = pb->b2()->GetFixtureList(); f;) {
    b2Fixture* next = f->GetNext();
    if (static_cast<int>(f->GetUserData().pointer) == part) {
      // Contacts of the part end here and are reported after the next step. The body stays, even
      // when this was its last part.
      pb->b2()->DestroyFixture(f);
      removed = true;
    }
    f = next;
  }
  return removed;
}

int PhysicsWorld::removeParts(DisplayObject& object, const std::vector<int>& parts) {
  Impl& w = *impl_;
  PhysicsBody* pb = physicsBodyOf(object);
  if (!pb || pb->world() != &w || !pb->b2() || w.world->IsLocked() || parts.empty()) return 0;
  int removed = 0;
  for (b2Fixture* f = pb->b2()->GetFixtureList(); f;) {
    b2Fixture* next = f->GetNext();
    // `parts` has to be in ascending order for the binary search. The result counts fixtures, so a
    // chain of three segments adds 3.
    if (std::binary_search(parts.begin(), parts.end(), static_cast<int>(f->GetUserData().pointer))) {
      pb->b2()->DestroyFixture(f);
      ++removed;
    }
    f = next;
  }
  return removed;
}

int PhysicsWorld::partCount(const DisplayObject& object) {
  PhysicsBody* pb = physicsBodyOf(object);
  if (!pb || !pb->b2()) return 0;
  // Counting changes of number is enough since fixtures of one part sit together: 3, 2, 2, 2, 1
  // gives three parts. Starting from 0 works because parts begin at 1.
  int parts = 0, last = 0;
  // A line part has a fixture per segment, all with its number, made one after another.
  for (b2Fixture* f = pb->b2()->GetFixtureList(); f; f = f->GetNext()) {
    const int part = static_cast<int>(f->GetUserData().pointer);
    if (part != last) ++parts;
    last = part;
  }
  return parts;
}

int PhysicsWorld::lastPartNumber(const DisplayObject& object) {
  PhysicsBody* pb = physicsBodyOf(object);
  return pb && pb->b2() ? lastPart(pb->b2()) : 0;
}

bool PhysicsWorld::removeBody(DisplayObject& object) {
  Impl& w = *impl_;
  PhysicsBody* pb = physicsBodyOf(object);
  if (!pb || pb->world() != &w) return false;
  // The object stays, so the contacts its body had end as usual.
  Ref<DisplayObject> keep(&object);
  // Raised just around detachBody(), in which the b2Body is destroyed and its contacts end. They
  // are queued and reach the listeners after the next step.
  w.reportDestroyedContacts = true;
  object.detachBody();
  w.reportDestroyedContacts = false;
  return true;
}

std::size_t PhysicsWorld::bodyCount() const {
  const Impl& w = *impl_;
  // Box2D still counts the doomed bodies until the step is over; for callers they are gone.
  return w.world ? static_cast<std::size_t>(w.world->GetBodyCount()) - w.doomed.size() : 0;
}

void PhysicsWorld::step(double seconds) {
  Impl& w = *impl_;
  if (!w.world || w.paused || w.world->IsLocked()) return;
  if (!(seconds > 0) || !std::isfinite(seconds)) return;
  // Told before the step because bodies and parts cannot be added during it: a watcher can still
  // put walls where something is about to go.
  if (!w.reachWatchers.empty()) w.tellReach(seconds);
  w.world->Step(static_cast<float>(seconds), kVelocityIterations, kPositionIterations);
  w.destroyDoomed();
  w.followBodies();
  // Delivered last, so listeners find the world unlocked and the objects at their new places.
  w.deliver();
}

ListenerId PhysicsWorld::addCollisionListener(CollisionListener fn) {
  ListenerId id = nextListenerId();
  impl_->listeners.push_back(std::make_shared<Impl::Listener>(Impl::Listener{id, std::move(fn)}));
  return id;
}

ListenerId PhysicsWorld::addReachListener(ReachListener fn) {
  // Both kinds of listener draw their ids from one source, so removeListener() can look an id up
  // in either list without mixing them up.
  ListenerId id = nextListenerId();
  impl_->reachWatchers.push_back(std::make_shared<Impl::ReachWatcher>(Impl::ReachWatcher{id, std::move(fn)}));
  return id;
}

void PhysicsWorld::Impl::tellReach(double seconds) {
  // A metre beyond the step's travel: what gravity adds within one step, and more.
  constexpr float kMarginMeters = 1.0f;
  std::vector<Bounds> reach;
  for (PhysicsBody* pb : moving) {
    b2Body* b = pb->b2();
    // A body asleep stays where it is: its box is still where it reaches.
    if (!b || !b->IsEnabled()) continue;
    b2AABB box;
    // A b2AABB starts out uninitialised, so the first box is copied and the following ones are
    // merged into it.
    bool any = false;
    for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext())
      for (int32 c = 0; c < f->GetShape()->GetChildCount(); ++c) {
        b2AABB part;
        f->GetShape()->ComputeAABB(&part, b->GetTransform(), c);
        if (any)
          box.Combine(part);
        else
          box = part;
        any = true;
      }
    if (!any) continue;
    const b2Vec2 v = b->GetLinearVelocity();
    // The sum of both speeds is at least the length of the velocity, so the box covers the travel
    // in any direction. At (3, 4) metres per second and half a second it grows by 0.5 * 7 + 1 =
    // 4.5 metres on each side, where the body itself travels 2.5.
    const float travel = static_cast<float>(seconds) * (std::fabs(v.x) + std::fabs(v.y)) + kMarginMeters;
    reach.push_back({(box.lowerBound.x - travel) * kPixelsPerMeter, (box.lowerBound.y - travel) * kPixelsPerMeter,
                     (box.upperBound.x + travel) * kPixelsPerMeter, (box.upperBound.y + travel) * kPixelsPerMeter});
  }
  if (reach.empty()) return;
  // A copy, as a watcher may add or remove listeners while it is called.
  auto snapshot = reachWatchers;
  for (const auto& watcher : snapshot) watcher->fn(reach);
}

bool PhysicsWorld::removeListener(ListenerId id) {
  auto& watchers = impl_->reachWatchers;
  auto watcher = std::find_if(watchers.begin(), watchers.end(), [id](const auto& l) { return l->id == id; });
  if (watcher != watchers.end()) {
    watchers.erase(watcher);
    return true;
  }
  auto& list = impl_->listeners;
  auto it = std::find_if(list.begin(), list.end(), [id](const auto& l) { return l->id == id; });
  if (it == list.end()) return false;
  (*it)->alive = false;
  list.erase(it);
  return true;
}

void PhysicsWorld::Impl::PreSolve(b2Contact* contact, const b2Manifold*) {
  auto bouncelessBody = [](b2Fixture* f) {
    auto* body = reinterpret_cast<PhysicsBody*>(f->GetBody()->GetUserData().pointer);
    return body && body->bounceless;
  };
  // Box2D gives a contact the larger restitution of its two fixtures, so a zero bounce on one body
  // would lose to a bouncy partner. Overriding the contact itself is what settles it, and PreSolve
  // comes early enough for the solver to see it.
  if (bouncelessBody(contact->GetFixtureA()) || bouncelessBody(contact->GetFixtureB())) contact->SetRestitution(0);
}

bool PhysicsWorld::setBounceless(DisplayObject& object, bool bounceless) {
  auto* body = dynamic_cast<PhysicsBody*>(object.body());
  if (!body) return false;
  // The flag lives in the PhysicsBody and goes with it: an object given a new body has to be set
  // again.
  body->bounceless = bounceless;
  return true;
}

Point PhysicsWorld::linearVelocity(const DisplayObject& object) {
  PhysicsBody* pb = physicsBodyOf(object);
  // In content units per second; an object without a body reads as standing still.
  return pb ? content(pb->b2()->GetLinearVelocity()) : Point{};
}

void PhysicsWorld::setLinearVelocity(DisplayObject& object, double vx, double vy) {
  PhysicsBody* pb = physicsBodyOf(object);
  if (!pb) return;
  if (!finiteWithin(vx, kMaxSpeed) || !finiteWithin(vy, kMaxSpeed)) {
    complain("physics.setLinearVelocity", "the velocity must be finite numbers up to 1e+07 (got " + formatNumber(vx) +
                                              ", " + formatNumber(vy) + ")");
    return;
  }
  pb->b2()->SetLinearVelocity(meters(vx, vy));
}

void PhysicsWorld::applyLinearImpulse(DisplayObject& object, double ix, double iy) {
  PhysicsBody* pb = physicsBodyOf(object);
  if (!pb) return;
  if (!finiteWithin(ix, kMaxImpulse) || !finiteWithin(iy, kMaxImpulse)) {
    complain("physics.applyLinearImpulse",
             "the impulse must be finite numbers up to 1e+09 (got " + formatNumber(ix) + ", " + formatNumber(iy) + ")");
    return;
  }
  // The impulse is in Box2D's own units, newton seconds, and acts at the centre of mass, so it
  // adds no spin. An impulse of 6 on a body of 2 kg changes its speed by 3 metres per second. The
  // last argument wakes a sleeping body.
  pb->b2()->ApplyLinearImpulseToCenter(b2Vec2(static_cast<float>(ix), static_cast<float>(iy)), true);
}

std::optional<PhysicsWorld::PartParameters> PhysicsWorld::partParameters(const DisplayObject& object, int part) {
  PhysicsBody* pb = physicsBodyOf(object);
  if (!pb) return std::nullopt;
  PartParameters out;
  bool any = false;
  // Grows the bounds by a point with a radius around it, in content units in the body's unturned
  // frame. A circle at x = 10 with radius 5 spans 5 to 15. The first point replaces the default
  // bounds, which would otherwise draw the origin into the result.
  auto extend = [&](const b2Vec2& v, double r) {
    Point c = content(v);
    double rc = r * kPixelsPerMeter;
    Bounds b{c.x - rc, c.y - rc, c.x + rc, c.y + rc};
    Bounds& bb = out.bounds;
    if (!any) bb = b;
    bb = {std::min(bb.xMin, b.xMin), std::min(bb.yMin, b.yMin), std::max(bb.xMax, b.xMax), std::max(bb.yMax, b.yMax)};
    any = true;
  };
  for (const b2Fixture* f = pb->b2()->GetFixtureList(); f; f = f->GetNext()) {
    if (partOf(f) != part) continue;
    ++out.fixtures;
    // Fixtures of one part come from the same plan, so it does not matter that the last one
    // visited sets these values.
    out.density = f->GetDensity();
    out.friction = f->GetFriction();
    out.bounce = f->GetRestitution();
    out.isSensor = f->IsSensor();
    const b2Shape* s = f->GetShape();
    switch (s->GetType()) {
      case b2Shape::e_circle: {
        auto* c = static_cast<const b2CircleShape*>(s);
        extend(c->m_p, c->m_radius);
        break;
      }
      case b2Shape::e_polygon: {
        auto* poly = static_cast<const b2PolygonShape*>(s);
        for (int i = 0; i < poly->m_count; ++i) extend(poly->m_vertices[i], 0);
        break;
      }
      case b2Shape::e_edge: {
        auto* e = static_cast<const b2EdgeShape*>(s);
        extend(e->m_vertex1, 0);
        extend(e->m_vertex2, 0);
        break;
      }
      // addFixtures() makes circles, polygons (boxes among them) and edges, so no other type turns
      // up.
      default: break;
    }
  }
  if (out.fixtures == 0) return std::nullopt;
  return out;
}

}  // namespace platform
