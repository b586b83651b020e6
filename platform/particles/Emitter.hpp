// Particle emitters made from a JSON description in the common particle-designer
// format, placed at a point, advanced by the runtime clock at every frame and
// drawn by the renderer (a Custom display object with its own draw hook).
//
// Read keys (absent ones keep the defaults below): emitterType (0 gravity,
// 1 radial), maxParticles, particleLifespan(+Variance) in seconds, angle(+Variance)
// in degrees, speed(+Variance), sourcePositionVariancex/y, gravityx/y,
// radialAcceleration/radialAccelVariance, tangentialAcceleration/
// tangentialAccelVariance, startColor{Red,Green,Blue,Alpha}(+startColorVariance...),
// finishColor...(+Variance), startParticleSize(+Variance), finishParticleSize
// (+Variance), rotationStart/End(+Variance), maxRadius/minRadius(+Variance) and
// rotatePerSecond(+Variance) for radial emitters, duration in seconds (-1: without
// end), blendFuncSource/blendFuncDestination (GL factors; a destination of 1,
// GL_ONE, blends additively) and textureFileName. An embedded textureImageData is
// not read.
//
// Conventions, as the designer draws them: y points up (angle 90 and a positive
// gravityy go up the screen), sizes are diameters in content units, speeds in
// units per second. Particles live in the emitter's own coordinates, so moving
// the emitter moves them all.
//
// Emission follows the clock exactly: particle k is born at k / rate seconds after
// the start (rate = maxParticles / particleLifespan), and is skipped when
// maxParticles are alive then; a particle dies when its age reaches its life.
// A frame that spans several birth times makes each particle as old as it would
// be, so counts depend only on the clock, not on the frame rate.
//
// A description is a file of the resources, which a player can replace, so an
// emitter holds it to bounds (kMaxParticlesAlive, kMinLifespan,
// kMaxBirthsPerUpdate) and looks its texture up only inside the resources.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "quarrow_platform/display/Display.hpp"

namespace platform {
class Renderer;
struct ImageData;
}  // namespace platform

namespace platform::particles {

// At most this many particles alive in one emitter (maxParticles is lowered to it).
inline constexpr int kMaxParticlesAlive = 10000;
// The shortest particleLifespan (seconds) an emitter emits with: a shorter one is
// raised to it. Births come at maxParticles / particleLifespan a second, so this
// bounds the rate (a lifespan of 1e-300 would make every birth fall at the start).
inline constexpr double kMinLifespan = 0.001;
// At most this many birth times are taken in one update; when a long update spans
// more, only the latest are (the earlier ones would be dead or find no room).
inline constexpr int kMaxBirthsPerUpdate = 1000;

struct Description {
  int emitterType = 0;  // 0 gravity, 1 radial
  int maxParticles = 100;
  double lifespan = 1, lifespanVariance = 0;
  double angle = 0, angleVariance = 0;
  double speed = 0, speedVariance = 0;
  Point sourcePositionVariance{0, 0};
  Point gravity{0, 0};
  double radialAcceleration = 0, radialAccelVariance = 0;
  double tangentialAcceleration = 0, tangentialAccelVariance = 0;
  Color startColor{1, 1, 1, 1}, startColorVariance{0, 0, 0, 0};
  Color finishColor{1, 1, 1, 0}, finishColorVariance{0, 0, 0, 0};
  double startSize = 16, startSizeVariance = 0, finishSize = 16, finishSizeVariance = 0;
  double rotationStart = 0, rotationStartVariance = 0, rotationEnd = 0, rotationEndVariance = 0;
  double maxRadius = 0, maxRadiusVariance = 0, minRadius = 0, minRadiusVariance = 0;
  double rotatePerSecond = 0, rotatePerSecondVariance = 0;
  double duration = -1;
  int blendFuncSource = 770, blendFuncDestination = 771;  // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA
  std::string textureFileName;

  bool additive() const { return blendFuncDestination == 1; }
  // Particles born per second (0 when maxParticles or particleLifespan is not positive).
  double emissionRate() const;

  // Brings maxParticles and particleLifespan within the bounds above; says what it
  // changed, one text per change (nothing when the description was within them).
  std::vector<std::string> bound();

  // From a decoded JSON object. Absent, with `error` set, when it is not a table,
  // a key holds a value of the wrong kind, or emitterType is neither 0 nor 1.
  static std::optional<Description> fromValue(const Value& description, std::string* error = nullptr);
};

struct Particle {
  Point position;            // emitter coordinates, y down (as drawn)
  double age = 0, life = 0;  // seconds
  double birthMs = 0;        // runtime clock
  double size = 0, rotation = 0;
  Color color;
  // Simulation state, y up.
  Point start, pos, velocity;
  double radialAccel = 0, tangentialAccel = 0;
  double radius = 0, radiusDelta = 0, radialAngle = 0, degreesPerSecond = 0;
  double sizeDelta = 0, rotationDelta = 0;
  Color colorDelta{0, 0, 0, 0};
};

class Emitter : public DisplayObject {
 public:
  ~Emitter() override;
  ObjectKind kind() const override { return ObjectKind::Custom; }

  const Description& description() const { return desc_; }
  const std::vector<Particle>& particles() const { return particles_; }
  std::size_t particleCount() const { return particles_.size(); }
  std::uint64_t emittedCount() const { return emitted_; }  // born so far (skipped slots not counted)
  bool isEmitting() const { return emitting_; }
  // Emitting, or particles still alive.
  bool isActive() const { return emitting_ || !particles_.empty(); }
  // Starts emission afresh from now (duration counted from here); live particles stay.
  void start();
  // Ends emission; live particles finish their lives.
  void stop();
  // The random stream of variances (fixed by default, so runs repeat).
  void setSeed(std::uint32_t seed) { random_.seed(seed); }
  // The particle texture (null: drawn as plain squares of the particle's colour).
  const std::shared_ptr<const ImageData>& texture() const { return texture_; }

  // Moves the simulation to the clock time `nowMs` (the frame listener does this).
  void advanceTo(double nowMs);
  void draw(Renderer& renderer, const Affine& toPixels, double alpha) const;

 private:
  friend Ref<Emitter> newEmitter(Group*, const Description&, const std::filesystem::path&);
  Emitter(Description d, std::shared_ptr<const ImageData> texture);
  void onRemoved() override;
  void detachClock();
  void spawn(double birthMs, double age);
  void integrate(Particle& p, double dt) const;
  double vary(double base, double variance);

  Description desc_;
  std::shared_ptr<const ImageData> texture_;
  std::vector<Particle> particles_;
  std::mt19937 random_{1};
  double startMs_ = 0, lastMs_ = 0;
  std::uint64_t nextSlot_ = 0, emitted_ = 0;
  bool emitting_ = false;
  void* runtime_ = nullptr;  // the runtime whose frames advance it
  ListenerId frameListener_ = 0;
};

// A new emitter at (0, 0) of `parent` (the stage when null), started at once;
// place it with setPosition. The description is bounded first (each change is a
// console line "newEmitter: <what>"). The texture file is looked up in
// `baseDirectory` (the resource directory when empty) and must lie inside it,
// links resolved; a missing one, or one outside, writes one console line and the
// particles are drawn untextured. A description that does not decode writes the
// console line "newEmitter: <why>" and gives null.
Ref<Emitter> newEmitter(Group* parent, const Description& description, const std::filesystem::path& baseDirectory = {});
Ref<Emitter> newEmitter(Group* parent, const Value& description, const std::filesystem::path& baseDirectory = {});

}  // namespace platform::particles
