// Particle emitters: the designer description decoded into a Description, the
// simulation advanced from the runtime clock's frames, and a draw hook that puts
// every particle of an emitter on screen in one textured geometry call.
#include "quarrow_platform/particles/Emitter.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/render/Renderer.hpp"
#include "quarrow_platform/runtime/Clock.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"

namespace platform::particles {

namespace {

// Angles in a Description and in a Particle stay in degrees; this is applied only where a sine or
// cosine is taken.
constexpr double kDegToRad = M_PI / 180.0;
// Births and deaths that fall on the same instant must agree on it: both are
// compared with this tolerance (seconds), so rounding never decides which comes first.
constexpr double kEps = 1e-9;

// Reads fields out of a description table. A key that is absent or refused leaves the output as it
// was, so the defaults of Description stand. Reading goes on after an error but only the first is
// kept, which lets the caller check once at the end. The table is held by reference and must
// outlive the reader.
struct Reader {
  const Value& v;
  std::string error;
  void number(const char* key, double& out) {
    Value x = v.get(Value(key));
    if (x.isAbsent()) return;
    // Infinities and not-a-number are refused as well, so none of them reaches the motion
    // arithmetic.
    if (!x.isNumber() || !std::isfinite(x.asNumber())) {
      if (error.empty()) error = std::string("'") + key + "' is not a number";
      return;
    }
    out = x.asNumber();
  }
  void integer(const char* key, int& out) {
    // The present value goes in first, so that a key that is absent or refused writes the same
    // number back.
    double d = out;
    number(key, d);
    // Clamped before the cast, because converting a double outside the range of int is undefined.
    // 2.5 gives 3, and 1e12 gives 1000000000.
    out = static_cast<int>(std::clamp(std::round(d), -1e9, 1e9));
  }
  // The prefix "startColor" reads "startColorRed", "startColorGreen" and so on; each channel may
  // be absent by itself.
  void color(const std::string& prefix, Color& out) {
    number((prefix + "Red").c_str(), out.r);
    number((prefix + "Green").c_str(), out.g);
    number((prefix + "Blue").c_str(), out.b);
    number((prefix + "Alpha").c_str(), out.a);
  }
};

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// One hook serves all emitters, so it is registered once however many are made. It returns false
// for a display object that is not an Emitter.
void ensureDrawHook() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  Renderer::addCustomDraw([](Renderer& r, const DisplayObject& o, const Affine& toPixels, double alpha) {
    const auto* e = dynamic_cast<const Emitter*>(&o);
    if (!e) return false;
    e->draw(r, toPixels, alpha);
    return true;
  });
}

}  // namespace

// Births per second at which about maxParticles are alive once births and deaths balance: 100
// particles living 2 s give 50 a second. The negated comparison also turns away a lifespan that is
// not a number. A rate of 0 means the emitter never emits.
double Description::emissionRate() const {
  if (maxParticles <= 0 || !(lifespan > 0)) return 0;
  return maxParticles / lifespan;
}

// Brings the limits into range in place and returns one sentence for each value changed. Together
// the two limits cap the emission rate at kMaxParticlesAlive / kMinLifespan. A lifespan of 0 or
// less is left alone, as emissionRate() gives 0 for it.
std::vector<std::string> Description::bound() {
  std::vector<std::string> changed;
  if (maxParticles > kMaxParticlesAlive) {
    changed.push_back("'maxParticles' " + std::to_string(maxParticles) + " is more than " +
                      std::to_string(kMaxParticlesAlive) + " alive at once; " + std::to_string(kMaxParticlesAlive) +
                      " are used");
    maxParticles = kMaxParticlesAlive;
  }
  if (lifespan > 0 && lifespan < kMinLifespan) {
    char given[32];
    std::snprintf(given, sizeof given, "%.14g", lifespan);
    changed.push_back(std::string("'particleLifespan' ") + given + " is shorter than " + std::to_string(kMinLifespan) +
                      " s; " + std::to_string(kMinLifespan) + " is used");
    lifespan = kMinLifespan;
  }
  return changed;
}

std::optional<Description> Description::fromValue(const Value& description, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<Description> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  // A JSON array decodes to a table too, but only with positional entries.
  if (!description.isTable() || description.length() > 0) return fail("the description is not a JSON object");
  Description d;
  // The order of the reads below decides which error is reported: with both "emitterType" and
  // "angle" malformed, the message names "emitterType".
  Reader r{description, {}};
  r.integer("emitterType", d.emitterType);
  r.integer("maxParticles", d.maxParticles);
  r.number("particleLifespan", d.lifespan);
  r.number("particleLifespanVariance", d.lifespanVariance);
  r.number("angle", d.angle);
  r.number("angleVariance", d.angleVariance);
  r.number("speed", d.speed);
  r.number("speedVariance", d.speedVariance);
  r.number("sourcePositionVariancex", d.sourcePositionVariance.x);
  r.number("sourcePositionVariancey", d.sourcePositionVariance.y);
  r.number("gravityx", d.gravity.x);
  r.number("gravityy", d.gravity.y);
  r.number("radialAcceleration", d.radialAcceleration);
  r.number("radialAccelVariance", d.radialAccelVariance);
  r.number("tangentialAcceleration", d.tangentialAcceleration);
  r.number("tangentialAccelVariance", d.tangentialAccelVariance);
  r.color("startColor", d.startColor);
  r.color("startColorVariance", d.startColorVariance);
  r.color("finishColor", d.finishColor);
  r.color("finishColorVariance", d.finishColorVariance);
  r.number("startParticleSize", d.startSize);
  r.number("startParticleSizeVariance", d.startSizeVariance);
  r.number("finishParticleSize", d.finishSize);
  r.number("finishParticleSizeVariance", d.finishSizeVariance);
  r.number("rotationStart", d.rotationStart);
  r.number("rotationStartVariance", d.rotationStartVariance);
  r.number("rotationEnd", d.rotationEnd);
  r.number("rotationEndVariance", d.rotationEndVariance);
  r.number("maxRadius", d.maxRadius);
  r.number("maxRadiusVariance", d.maxRadiusVariance);
  r.number("minRadius", d.minRadius);
  r.number("minRadiusVariance", d.minRadiusVariance);
  r.number("rotatePerSecond", d.rotatePerSecond);
  r.number("rotatePerSecondVariance", d.rotatePerSecondVariance);
  r.number("duration", d.duration);
  r.integer("blendFuncSource", d.blendFuncSource);
  r.integer("blendFuncDestination", d.blendFuncDestination);
  Value tex = description.get(Value("textureFileName"));
  if (tex.isText())
    d.textureFileName = std::string(tex.asText());
  else if (!tex.isAbsent() && r.error.empty())
    r.error = "'textureFileName' is not a text";
  if (!r.error.empty()) return fail(r.error);
  // Checked here because integrate() treats every type other than 1 as gravity.
  if (d.emitterType != 0 && d.emitterType != 1)
    return fail("'emitterType' " + std::to_string(d.emitterType) + " is neither 0 (gravity) nor 1 (radial)");
  return d;
}

Emitter::Emitter(Description d, std::shared_ptr<const ImageData> texture)
    : desc_(std::move(d)), texture_(std::move(texture)) {}

// The frame listener holds a bare pointer to this emitter, so it has to go before the emitter
// does.
Emitter::~Emitter() { detachClock(); }

void Emitter::onRemoved() {
  detachClock();
  emitting_ = false;
  particles_.clear();
}

// The listener id means something only to the runtime that gave it out, so it is handed back only
// when that runtime is still the current one. runtime_ is compared and never dereferenced, since
// it may be gone. Both fields are cleared in either case, which makes a second call harmless.
void Emitter::detachClock() {
  Runtime* rt = Runtime::current();
  if (frameListener_ && rt && rt == runtime_) rt->removeListener(frameListener_);
  frameListener_ = 0;
  runtime_ = nullptr;
}

// Restarts the birth schedule from slot 0 at the present time. Particles still alive from an
// earlier start are kept and go on ageing.
void Emitter::start() {
  if (removed()) return;
  startMs_ = lastMs_ = clock::nowMs();
  nextSlot_ = 0;
  // With a rate of 0 emitting_ stays false, which keeps advanceTo() from dividing by it.
  emitting_ = desc_.emissionRate() > 0;
  Runtime* rt = Runtime::current();
  // A repeated start() on the same runtime keeps its listener; a second one would stay registered
  // after detachClock() removed the first.
  if (rt && (!frameListener_ || runtime_ != rt)) {
    detachClock();
    runtime_ = rt;
    frameListener_ = rt->addFrameListener([this](const FrameEvent& e) { advanceTo(e.time); });
  }
  // Must follow the registration above, because advanceTo() may detach the listener again.
  advanceTo(startMs_);  // the first particle is born at the start
}

// Only births end. The listener stays, so living particles move and fade until they die.
void Emitter::stop() { emitting_ = false; }

// A uniform draw around base: 10 with variance 3 gives 7 to 13. A variance of 0 takes nothing from
// the random sequence.
double Emitter::vary(double base, double variance) {
  if (variance == 0) return base;
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  return base + variance * u(random_);
}

// Makes the particle born at birthMs and brings it forward by age, the seconds between its birth
// and this update. Births thus spread evenly between frames: one due at 0.06 s and met by a frame
// at 0.07 s starts with 0.01 s of motion behind it.
void Emitter::spawn(double birthMs, double age) {
  ++emitted_;
  Particle p;
  p.birthMs = birthMs;
  p.life = std::max(0.0, vary(desc_.lifespan, desc_.lifespanVariance));
  // Comes before the divisions by p.life below. Such a particle still counts in emitted_.
  if (age >= p.life - kEps) return;  // born and gone within one frame
  p.pos = {vary(0, desc_.sourcePositionVariance.x), vary(0, desc_.sourcePositionVariance.y)};
  p.start = p.pos;
  double a = vary(desc_.angle, desc_.angleVariance) * kDegToRad;
  double speed = vary(desc_.speed, desc_.speedVariance);
  p.velocity = {std::cos(a) * speed, std::sin(a) * speed};
  p.radialAccel = vary(desc_.radialAcceleration, desc_.radialAccelVariance);
  p.tangentialAccel = vary(desc_.tangentialAcceleration, desc_.tangentialAccelVariance);
  // A radial particle ignores the velocity drawn above and circles the origin, its radius going
  // from maxRadius to minRadius over its life: 100 to 20 in 4 s is -20 a second.
  if (desc_.emitterType == 1) {
    p.radius = vary(desc_.maxRadius, desc_.maxRadiusVariance);
    double end = vary(desc_.minRadius, desc_.minRadiusVariance);
    p.radiusDelta = p.life > 0 ? (end - p.radius) / p.life : 0;
    p.radialAngle = vary(desc_.angle, desc_.angleVariance);
    p.degreesPerSecond = vary(desc_.rotatePerSecond, desc_.rotatePerSecondVariance);
    p.pos = {-std::cos(p.radialAngle * kDegToRad) * p.radius, -std::sin(p.radialAngle * kDegToRad) * p.radius};
  }
  // Both end colours are clamped before the deltas are taken, so the fade runs between colours
  // that can be shown.
  auto varyColor = [&](const Color& base, const Color& var) {
    return Color{clamp01(vary(base.r, var.r)), clamp01(vary(base.g, var.g)), clamp01(vary(base.b, var.b)),
                 clamp01(vary(base.a, var.a))};
  };
  Color c0 = varyColor(desc_.startColor, desc_.startColorVariance);
  Color c1 = varyColor(desc_.finishColor, desc_.finishColorVariance);
  p.color = c0;
  p.colorDelta = {(c1.r - c0.r) / p.life, (c1.g - c0.g) / p.life, (c1.b - c0.b) / p.life, (c1.a - c0.a) / p.life};
  double s0 = std::max(0.0, vary(desc_.startSize, desc_.startSizeVariance));
  // A finish size of -1 means "as at the start", as designers write it.
  double s1 = desc_.finishSize == -1 ? s0 : std::max(0.0, vary(desc_.finishSize, desc_.finishSizeVariance));
  p.size = s0;
  p.sizeDelta = (s1 - s0) / p.life;
  double r0 = vary(desc_.rotationStart, desc_.rotationStartVariance);
  double r1 = vary(desc_.rotationEnd, desc_.rotationEndVariance);
  p.rotation = r0;
  p.rotationDelta = (r1 - r0) / p.life;
  // Records how far the particle has been moved, so that the next advanceTo() adds only the time
  // since.
  p.age = age;
  integrate(p, age);
  particles_.push_back(p);
}

// Moves a particle by dt seconds. p.pos is the simulated place with y upward; p.position is the
// same point with y negated, and is what draw() uses. With no time to pass only that conversion is
// done, which a particle born exactly on a frame still needs.
void Emitter::integrate(Particle& p, double dt) const {
  if (dt <= 0) {
    p.position = {p.pos.x, -p.pos.y};
    return;
  }
  if (desc_.emitterType == 1) {
    p.radialAngle += p.degreesPerSecond * dt;
    p.radius += p.radiusDelta * dt;
    p.pos = {-std::cos(p.radialAngle * kDegToRad) * p.radius, -std::sin(p.radialAngle * kDegToRad) * p.radius};
  } else {
    Point radial{0, 0};
    double len = std::hypot(p.pos.x, p.pos.y);
    // At the origin there is no outward direction, so both accelerations that depend on it are 0
    // there.
    if (len > 0) radial = {p.pos.x / len, p.pos.y / len};
    // The outward direction turned a quarter: (1, 0) with an acceleration of 5 gives (0, 5).
    Point tangential{-radial.y * p.tangentialAccel, radial.x * p.tangentialAccel};
    // Velocity changes before position uses it. From rest, a gravity of -100 over 0.1 s gives a
    // velocity of -10 and a move of -1. The path therefore depends slightly on the frame lengths.
    p.velocity.x += (desc_.gravity.x + radial.x * p.radialAccel + tangential.x) * dt;
    p.velocity.y += (desc_.gravity.y + radial.y * p.radialAccel + tangential.y) * dt;
    p.pos.x += p.velocity.x * dt;
    p.pos.y += p.velocity.y * dt;
  }
  p.color = {clamp01(p.color.r + p.colorDelta.r * dt), clamp01(p.color.g + p.colorDelta.g * dt),
             clamp01(p.color.b + p.colorDelta.b * dt), clamp01(p.color.a + p.colorDelta.a * dt)};
  p.size = std::max(0.0, p.size + p.sizeDelta * dt);
  p.rotation += p.rotationDelta * dt;
  p.position = {p.pos.x, -p.pos.y};
}

// Brings the emitter to nowMs; a time earlier than the last one seen counts as the last one, so
// ages never run backwards.
void Emitter::advanceTo(double nowMs) {
  lastMs_ = std::max(lastMs_, nowMs);
  // Deaths first, so a particle that dies as another is born frees its place.
  // Ages come from the birth times, not from summed frame steps, so that a death
  // and the birth it makes room for fall on the same instant.
  std::erase_if(particles_, [&](Particle& p) {
    double age = (lastMs_ - p.birthMs) / 1000.0;
    if (age >= p.life - kEps) return true;
    // p.age still holds the age at the previous update here, so it must be overwritten only after
    // this step.
    integrate(p, age - p.age);
    p.age = age;
    return false;
  });
  if (emitting_) {
    double rate = desc_.emissionRate();
    double elapsed = (lastMs_ - startMs_) / 1000.0;
    // A long update (the clock jumped, or a fast emitter) takes only its latest
    // birth times; the slots before them are passed over.
    const double due = std::min(std::floor((elapsed + kEps) * rate), 9e18);
    // Leaves exactly the latest kMaxBirthsPerUpdate due slots. Were the limit 100, with slot 1000
    // due and nextSlot_ at 10, the scan would begin at 901. The cap of 9e18 above keeps the cast
    // within 64 bits.
    if (due >= static_cast<double>(nextSlot_) + kMaxBirthsPerUpdate)
      nextSlot_ = static_cast<std::uint64_t>(due) - (kMaxBirthsPerUpdate - 1);
    // One pass more than the limit, so that after a full batch the loop can still see that the
    // next slot is past the duration.
    for (int taken = 0; taken <= kMaxBirthsPerUpdate; ++taken) {
      double t = static_cast<double>(nextSlot_) / rate;
      // A negative duration means no end. At 10 births a second and a duration of 1 s, slots 0 to
      // 9 are born and slot 10, at 1.0 s, ends emission. This is tested before whether the slot is
      // due, so emission ends right after the last birth.
      if (desc_.duration >= 0 && t >= desc_.duration) {
        emitting_ = false;
        break;
      }
      if (t > elapsed + kEps) break;
      // A slot that finds no free place is lost, not postponed, as nextSlot_ moves on regardless.
      if (particles_.size() < static_cast<std::size_t>(desc_.maxParticles)) spawn(startMs_ + t * 1000.0, elapsed - t);
      ++nextSlot_;
    }
  }
  if (!isActive()) detachClock();  // nothing left to move until start() is called again
}

void Emitter::draw(Renderer& renderer, const Affine& toPixels, double alpha) const {
  SDL_Renderer* sdl = renderer.sdl();
  if (!sdl || particles_.empty()) return;
  SDL_BlendMode mode = desc_.additive() ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;
  // A texture of our own for this draw: the renderer's cache is its own, and its
  // blend mode is fixed there.
  SDL_Texture* tex = nullptr;
  if (texture_ && texture_->surface) {
    tex = SDL_CreateTextureFromSurface(sdl, texture_->surface);
    if (tex) {
      SDL_SetTextureBlendMode(tex, mode);
      SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);  // a soft blob, drawn at every size
    }
  }
  std::vector<SDL_Vertex> vertices;
  std::vector<int> indices;
  vertices.reserve(particles_.size() * 4);
  indices.reserve(particles_.size() * 6);
  for (const Particle& p : particles_) {
    // Skipped particles add no vertices, which is why the indices below count from vertices.size()
    // and not from the particle's place in the list.
    if (p.size <= 0 || p.color.a <= 0) continue;
    double h = p.size / 2, rad = p.rotation * kDegToRad;
    double cs = std::cos(rad), sn = std::sin(rad);
    auto c = [](double v) { return static_cast<Uint8>(std::lround(clamp01(v) * 255)); };
    SDL_Color col{c(p.color.r), c(p.color.g), c(p.color.b), c(p.color.a * alpha)};
    // Each corner is x and y from the particle's centre, then its texture coordinates.
    const double corners[4][4] = {{-h, -h, 0, 0}, {h, -h, 1, 0}, {h, h, 1, 1}, {-h, h, 0, 1}};
    int base = static_cast<int>(vertices.size());
    for (const auto& k : corners) {
      // The corner is rotated about the particle's centre first and then carried to pixels with
      // the emitter's transform.
      Point q = toPixels.apply({p.position.x + k[0] * cs - k[1] * sn, p.position.y + k[0] * sn + k[1] * cs});
      vertices.push_back({{static_cast<float>(q.x), static_cast<float>(q.y)},
                          col,
                          {static_cast<float>(k[2]), static_cast<float>(k[3])}});
    }
    // Two triangles sharing a diagonal; the second particle drawn gets 4, 5, 6 and 4, 6, 7.
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  if (!vertices.empty()) {
    SDL_BlendMode old = SDL_BLENDMODE_BLEND;
    // The renderer's blend mode is shared with other drawing, so it is put back after the call.
    SDL_GetRenderDrawBlendMode(sdl, &old);
    SDL_SetRenderDrawBlendMode(sdl, mode);  // for untextured particles
    SDL_RenderGeometry(sdl, tex, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                       static_cast<int>(indices.size()));
    SDL_SetRenderDrawBlendMode(sdl, old);
  }
  if (tex) SDL_DestroyTexture(tex);
}

Ref<Emitter> newEmitter(Group* parent, const Description& description, const std::filesystem::path& baseDirectory) {
  ensureDrawHook();
  // The limits are applied to a copy, so the caller's description keeps its values; each change is
  // reported on the console.
  Description bounded = description;
  for (const std::string& change : bounded.bound()) console::writeLine("newEmitter: " + change);
  std::shared_ptr<const ImageData> texture;
  if (!bounded.textureFileName.empty()) {
    // Like every path a map names: inside the resources, whatever links lead where.
    const std::filesystem::path& root = baseDirectory.empty() ? files::resourceDirectory() : baseDirectory;
    if (auto file = files::resolveWithin(root, {}, bounded.textureFileName)) {
      texture = images::load(file->string());
    } else {
      console::writeLine("newEmitter: the texture \"" + bounded.textureFileName +
                         "\" lies outside the resources; the particles are drawn untextured");
    }
  }
  Ref<Emitter> e(new Emitter(std::move(bounded), std::move(texture)));
  // Without a parent the emitter goes on the current stage.
  Group* into = parent ? parent : &Stage::current();
  into->insert(e);
  e->start();
  return e;
}

// Decodes first; a description that is refused is reported on the console and gives null, with
// nothing inserted.
Ref<Emitter> newEmitter(Group* parent, const Value& description, const std::filesystem::path& baseDirectory) {
  std::string why;
  auto d = Description::fromValue(description, &why);
  if (!d) {
    console::writeLine("newEmitter: " + why);
    return nullptr;
  }
  return newEmitter(parent, *d, baseDirectory);
}

}  // namespace platform::particles
