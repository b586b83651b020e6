// The physics world on Box2D 2.4. Bodies are attached to display objects: the
// object's position is the body's position, the body follows the object when code
// moves it, and the object follows the body after each step.
//
// Scale: 30 content units are one metre (kPixelsPerMeter). Body positions are the
// objects' content coordinates; gravity is in m/s^2 with y growing downward.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/display/Events.hpp"

namespace platform {

enum class BodyType { Static, Dynamic, Kinematic };
const char* bodyTypeName(BodyType type);  // "static", "dynamic", "kinematic"

// Defaults for a part whose table leaves a parameter out.
inline constexpr double kDefaultDensity = 1.0;
inline constexpr double kDefaultFriction = 0.3;
inline constexpr double kDefaultBounce = 0.2;
inline constexpr double kPixelsPerMeter = 30.0;
inline constexpr int kMaxPolygonVertices = 8;

class PhysicsWorld {
 public:
  PhysicsWorld();
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // The process's world (the runtime steps it).
  static PhysicsWorld& current();

  // The clock contact reports take their time from, in milliseconds: the runtime
  // sets its own while it exists. Without one (null), reports carry time 0.
  static void setClock(double (*nowMs)());

  // start() makes the world (or resumes a paused one); stop() destroys it with
  // every body (their objects stay, without bodies); pause() keeps it unstepped.
  void start();
  void stop();
  void pause();
  bool isStarted() const;
  bool isRunning() const;  // started and not paused
  void setGravity(double gx, double gy);
  Point gravity() const;

  // Adds a body made of one part per table of `parts` (at least one; an empty
  // list means one part with defaults). Part keys:
  //   density, friction, bounce   (defaults 1, 0.3, 0.2)
  //   radius                      a circle around the object's position, or
  //                               around (x, y) relative to it when given
  //   chain                       flat list x1, y1, ... of 2 or more points: a chain
  //                               of two-sided edges through them
  //   shape                       flat list x1, y1, ... of 3 to 8 vertices, relative
  //                               to the object's position (the convex hull is used)
  //   isSensor                    reports contacts but does not collide
  // Without radius or shape a part is the object's box (scaled), and for a line
  // a chain along its points. False, with a console line, when the world is not
  // started, the object is removed or already has a body, or a shape is invalid.
  bool addBody(DisplayObject& object, BodyType type, const std::vector<Value>& parts);
  // `type` is "static", "dynamic" or "kinematic"; `params` one table or a list of tables.
  bool addBody(DisplayObject& object, std::string_view type, const Value& params);
  bool removeBody(DisplayObject& object);

  // Parts added to an object's body after it was made, for bodies that gather
  // many (a tile layer's walls): without a body yet, the object gets one of
  // `type` with no part first. Parts are numbered from 1 in the order they are
  // made, and a collision names the part it touched. Each gives the number of
  // its first new part, 0 (with a console line) when nothing was added.
  struct BoxPart {
    double cx = 0, cy = 0, width = 0, height = 0;  // centre relative to the object's position
  };
  // One box part per entry, each with the density, friction, bounce and isSensor of `params`.
  int addBoxParts(DisplayObject& object, BodyType type, const Value& params, const std::vector<BoxPart>& boxes);
  // The parts `params` describes (one table or a list of tables, as addBody
  // takes them, each with a radius, shape or chain), moved by (dx, dy).
  int addParts(DisplayObject& object, BodyType type, const Value& params, double dx, double dy);
  // Takes part `part` off the object's body; false when it has no such part.
  bool removePart(DisplayObject& object, int part);
  // Takes the parts `parts` (in increasing order) off in one pass over the body's;
  // gives how many parts were taken.
  int removeParts(DisplayObject& object, const std::vector<int>& parts);
  std::size_t bodyCount() const;

  // One step of `seconds`; then the objects follow their bodies and the contacts
  // that began or ended are reported, after the step.
  void step(double seconds);

  ListenerId addCollisionListener(CollisionListener fn);  // every contact
  // Told before each step where the moving bodies may reach during it: one
  // box per body, in content coordinates, its parts' bounds grown by the step's
  // travel and a margin. Static parts that owners make only where something may
  // touch them are made from it; parts added then take part in the step.
  using ReachListener = std::function<void(const std::vector<Bounds>& reach)>;
  ListenerId addReachListener(ReachListener fn);
  bool removeListener(ListenerId id);  // either kind

  // Makes every contact of the object's body bounceless, whatever the other
  // body's bounce (Box2D takes the larger of the two). For a body that code
  // moves by setting its velocity, where a bounce would throw it back. False
  // without a body.
  static bool setBounceless(DisplayObject& object, bool bounceless);

  // Velocity of a body in content units per second (0, 0 without a body).
  static Point linearVelocity(const DisplayObject& object);
  static void setLinearVelocity(DisplayObject& object, double vx, double vy);
  // Impulse in kg * m / s (Box2D's units), applied at the body's centre of mass.
  static void applyLinearImpulse(DisplayObject& object, double ix, double iy);

  // What one part of an object's body was made with, read back from its
  // fixtures (tests and debugging). `bounds` is in content units in the body's
  // own frame (relative to the object's position, before its rotation).
  struct PartParameters {
    double density = 0, friction = 0, bounce = 0;
    bool isSensor = false;
    int fixtures = 0;  // one per segment for a line, otherwise one
    Bounds bounds;
  };
  // `part` is 1-based; absent without a body or such a part.
  static std::optional<PartParameters> partParameters(const DisplayObject& object, int part);
  // The highest part number of the object's body (0 without one); parts taken
  // off leave gaps below it.
  static int lastPartNumber(const DisplayObject& object);
  // How many parts the object's body has (0 without one).
  static int partCount(const DisplayObject& object);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
