// Particle emitters: the designer description decoded (and refused when it is
// wrong), emission and lifetimes on the virtual clock, motion in the designer's
// y-up convention, and pixels drawn headless with normal and additive blending.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "quarrow_platform/json/Json.hpp"
#include "quarrow_platform/particles/Emitter.hpp"
#include "quarrow_platform/testing/Harness.hpp"

using namespace platform;
using namespace platform::particles;
namespace fs = std::filesystem;

namespace {

// A white opaque square image, the particle texture.
void writeWhiteBmp(const fs::path& path) {
  // White leaves the particle's colour unchanged when the two are multiplied, so a pixel check can
  // compare directly with the described colour. The surface belongs to this function and is freed
  // once it has been saved.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_RGBA32);
  SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 255, 255, 255));
  SDL_SaveBMP(s, path.string().c_str());
  SDL_FreeSurface(s);
}

// Gives each test its own resource directory and its own harness, so neither console lines nor
// clock time carry over from one test to the next.
class ParticlesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep test processes running at the same time out of each
    // other's directories.
    dir_ = fs::temp_directory_path() / ("tiltmaze-particles-" + std::to_string(::getpid()) + "-" + info->name());
    fs::create_directories(dir_);
    writeWhiteBmp(dir_ / "dot.bmp");
    platform::testing::HarnessOptions o;
    o.resources = dir_;
    h_ = std::make_unique<platform::testing::Harness>(o);
  }
  void TearDown() override {
    // The harness goes before the directory it was given as resources. The removal below takes an
    // error_code, so a failed cleanup does not throw out of the teardown.
    h_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  platform::testing::Harness& h() { return *h_; }
  fs::path dir_;
  std::unique_ptr<platform::testing::Harness> h_;
};

// 8 particles of 1 s: one born every 125 ms, which no 60 fps frame time hits.
Description steady() {
  Description d;
  d.maxParticles = 8;
  d.lifespan = 1;
  d.startSize = d.finishSize = 10;
  return d;
}

}  // namespace

TEST(ParticleDescription, DecodesTheDesignerKeys) {
  Value v = json::decode(R"({"emitterType": 0, "maxParticles": 50, "particleLifespan": 0.8,
    "particleLifespanVariance": 0.2, "angle": 90, "angleVariance": 30, "speed": 120, "speedVariance": 20,
    "gravityx": 0, "gravityy": -300, "startColorRed": 1, "startColorGreen": 0.5, "startColorBlue": 0.25,
    "startColorAlpha": 1, "startColorVarianceAlpha": 0.1, "finishColorRed": 0.2, "finishColorAlpha": 0,
    "startParticleSize": 24, "startParticleSizeVariance": 4, "finishParticleSize": 4, "duration": 0.3,
    "blendFuncSource": 770, "blendFuncDestination": 1, "textureFileName": "particle.png",
    "configName": "ignored", "yCoordFlipped": 1})");
  std::string why;
  auto d = Description::fromValue(v, &why);
  ASSERT_TRUE(d) << why;
  EXPECT_EQ(d->maxParticles, 50);
  EXPECT_DOUBLE_EQ(d->lifespan, 0.8);
  EXPECT_DOUBLE_EQ(d->lifespanVariance, 0.2);
  EXPECT_DOUBLE_EQ(d->angle, 90);
  EXPECT_DOUBLE_EQ(d->speedVariance, 20);
  // The sign stays as the designer wrote it, even with yCoordFlipped set to 1. The turn to y-down
  // shows only in the particles' motion.
  EXPECT_DOUBLE_EQ(d->gravity.y, -300);
  EXPECT_EQ(d->startColor, (Color{1, 0.5, 0.25, 1}));
  EXPECT_DOUBLE_EQ(d->startColorVariance.a, 0.1);
  EXPECT_DOUBLE_EQ(d->finishColor.r, 0.2);
  EXPECT_DOUBLE_EQ(d->finishColor.a, 0);
  EXPECT_DOUBLE_EQ(d->startSizeVariance, 4);
  EXPECT_DOUBLE_EQ(d->finishSize, 4);
  EXPECT_DOUBLE_EQ(d->duration, 0.3);
  EXPECT_TRUE(d->additive());
  EXPECT_EQ(d->textureFileName, "particle.png");
  // maxParticles / lifespan = 50 / 0.8 = 62.5 births a second, a rate at which a full set is alive
  // once the first lifespan has passed.
  EXPECT_DOUBLE_EQ(d->emissionRate(), 62.5);
}

TEST(ParticleDescription, RefusesWhatIsNotADescription) {
  const std::pair<const char*, const char*> cases[] = {
      {"[1, 2]", "not a JSON object"},
      {"not json", "not a JSON object"},
      {R"({"emitterType": 2})", "emitterType"},
      {R"({"maxParticles": "ten"})", "'maxParticles' is not a number"},
      {R"({"textureFileName": 5})", "'textureFileName' is not a text"},
  };
  for (auto [text, fragment] : cases) {
    std::string why;
    EXPECT_FALSE(Description::fromValue(json::decode(text), &why)) << text;
    // Only a fragment is matched, so the rest of the message may be reworded as long as it still
    // names the offending key or the problem.
    EXPECT_NE(why.find(fragment), std::string::npos) << text << ": " << why;
  }
}

TEST_F(ParticlesTest, ABadDescriptionGivesNoEmitterAndOneLine) {
  EXPECT_FALSE(newEmitter(nullptr, json::decode(R"({"emitterType": 7})")));
  // An assertion rather than an expectation, because the next line indexes the first console line.
  ASSERT_EQ(h().consoleLines().size(), 1u);
  EXPECT_EQ(h().consoleLines()[0].rfind("newEmitter: ", 0), 0u) << h().consoleLines()[0];
}

TEST_F(ParticlesTest, EmitsOnTheClockUpToMaxParticlesAndParticlesDieAtTheirLifespan) {
  auto e = newEmitter(nullptr, steady());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->particleCount(), 1u) << "the first is born at the start";
  struct Step {
    double toMs;  // clock after the step
    std::size_t alive;
    std::uint64_t emitted;
  };
  // Births at 0, 125, 250, ...; each dies 1000 ms after its birth, when the next-but-7 is born.
  // Frames come every 1000/60 ms; no step ends on a frame or a birth.
  const Step steps[] = {{110, 1, 1}, {140, 2, 2}, {460, 4, 4}, {990, 8, 8}, {1110, 8, 9}, {2030, 8, 17}};
  for (const Step& s : steps) {
    // The table holds absolute clock times while advance takes a difference. At 1110 ms, for
    // example, births at 0 to 1000 ms make 9 emitted, and the one from 0 has died, which leaves 8.
    h().advance(s.toMs - h().now());
    EXPECT_EQ(e->particleCount(), s.alive) << "at " << s.toMs;
    EXPECT_EQ(e->emittedCount(), s.emitted) << "at " << s.toMs;
    for (const Particle& p : e->particles()) {
      EXPECT_LT(p.age, p.life);
      EXPECT_DOUBLE_EQ(p.life, 1);
    }
  }
  // At the last frame (the 121st) the oldest alive was born at 1125 ms (the one of 1000 ms has died).
  double oldest = 0;
  for (const Particle& p : e->particles()) oldest = std::max(oldest, p.age);
  // 121 frames are 2016.67 ms, so the age is 0.89167 s. The tight tolerance requires ages to count
  // from the exact birth time of 1125 ms, not from the next frame at 1133.33 ms.
  EXPECT_NEAR(oldest, 121.0 / 60 - 1.125, 1e-9);
}

TEST_F(ParticlesTest, ADurationEndsEmissionAndTheLastParticlesLiveOut) {
  Description d = steady();
  d.duration = 0.5;  // births at 0, 125, 250 and 375 ms
  auto e = newEmitter(nullptr, d);
  // At 700 ms emission is over but the oldest particle lives until 1000 ms, so all four are still
  // there. A fifth birth would fall at 500 ms, exactly on the end of the duration, and must not
  // happen.
  h().advance(700);
  EXPECT_FALSE(e->isEmitting());
  EXPECT_EQ(e->emittedCount(), 4u);
  EXPECT_EQ(e->particleCount(), 4u);
  h().advance(700);  // 1400 ms: the last, born at 375 ms, died at 1375 ms
  EXPECT_EQ(e->particleCount(), 0u);
  EXPECT_FALSE(e->isActive());
  EXPECT_FALSE(e->removed()) << "nothing removes a finished emitter";
  e->start();
  EXPECT_EQ(e->particleCount(), 1u);
  h().advance(200);
  // A restart keeps the running total: 4 from the first run, one at the restart and one 125 ms
  // later.
  EXPECT_EQ(e->emittedCount(), 6u);
}

TEST_F(ParticlesTest, LifespanVarianceStaysInItsRange) {
  Description d = steady();
  d.maxParticles = 40;
  d.lifespan = 2;
  d.lifespanVariance = 0.5;
  auto e = newEmitter(nullptr, d);
  // 40 particles over 2 s is one birth every 50 ms, about 28 by now. The shortest life allowed is
  // 1.5 s, so none has died and the sample is not skewed towards long lives.
  h().advance(1400);
  ASSERT_GE(e->particleCount(), 20u);
  double lo = 10, hi = 0;
  for (const Particle& p : e->particles()) {
    EXPECT_GE(p.life, 1.5);
    EXPECT_LE(p.life, 2.5);
    lo = std::min(lo, p.life);
    hi = std::max(hi, p.life);
  }
  EXPECT_GT(hi - lo, 0.3) << "lives do vary";
}

TEST_F(ParticlesTest, ParticlesMoveAsTheDesignerDrawsThemYUp) {
  struct Case {
    double angle, speed, gravityY;
    Point afterHalfSecond;  // of the first particle, emitter coordinates (y down)
  };
  const Case cases[] = {
      {0, 100, 0, {50, 0}},
      {90, 100, 0, {0, -50}},   // angle 90 goes up the screen
      {0, 0, 100, {0, -12.5}},  // positive gravityy pulls up, about g t^2 / 2
  };
  for (const Case& c : cases) {
    Description d = steady();
    // One particle per 5 s lifespan puts the second birth at 5 s, so the half second measured here
    // has a single particle.
    d.maxParticles = 1;
    d.lifespan = 5;
    d.angle = c.angle;
    d.speed = c.speed;
    d.gravity = {0, c.gravityY};
    auto e = newEmitter(nullptr, d);
    e->setPosition(100, 100);
    // The clock runs on from case to case, so the half second is measured from here. The small
    // margin in the loop keeps rounding from adding a 31st frame.
    double start = h().now();
    while (h().now() < start + 500 - 1e-6) h().advance(1000.0 / 60);
    ASSERT_EQ(e->particleCount(), 1u);
    const Particle& p = e->particles()[0];
    EXPECT_NEAR(p.position.x, c.afterHalfSecond.x, 1.0) << c.angle << " " << c.gravityY;
    // The one-unit tolerance allows for frame-by-frame integration: 30 steps under a pull of 100
    // may give 12.9 where the exact formula gives 12.5.
    EXPECT_NEAR(p.position.y, c.afterHalfSecond.y, 1.0) << c.angle << " " << c.gravityY;
    e->removeSelf();
  }
}

TEST_F(ParticlesTest, DrawsTexturedParticlesWithNormalOrAdditiveBlending) {
  struct Case {
    int destination;
    double red;  // two half-transparent red particles on top of each other, over black
  };
  // Normal blending gives 0.5 over black, then 0.5 + 0.5 * 0.5 = 0.75. Additive blending gives 0.5
  // + 0.5 = 1.
  for (const Case& c : {Case{771, 0.75}, Case{1, 1.0}}) {
    Description d;
    d.maxParticles = 2;
    d.lifespan = 10;  // one born every 5 s
    d.startColor = d.finishColor = {1, 0, 0, 0.5};
    d.startSize = d.finishSize = 40;
    d.blendFuncDestination = c.destination;
    d.textureFileName = "dot.bmp";
    auto e = newEmitter(nullptr, d);
    ASSERT_TRUE(e->texture());
    e->setPosition(240, 160);
    // The second particle is due at 5000 ms, and the extra 10 ms keep the check off that boundary.
    h().advance(5010);
    ASSERT_EQ(e->particleCount(), 2u);
    h().render();
    Color centre = h().pixel(240, 160);
    EXPECT_NEAR(centre.r, c.red, 0.02) << c.destination;
    EXPECT_NEAR(centre.g, 0, 0.02);
    EXPECT_NEAR(h().pixel(240 + 25, 160).r, 0, 0.02) << "outside the 40-unit particle";
    // The particle reaches 20 units each way from its centre. This point is about 24 units away
    // diagonally, so a disc of that width would miss it.
    EXPECT_NEAR(h().pixel(240 + 17, 160 - 17).r, c.red, 0.02) << "inside it";
    // Without this the first case's particles would still be drawn under the second's, which
    // expects a black background.
    e->removeSelf();
  }
  EXPECT_TRUE(h().consoleLines().empty());
}

TEST_F(ParticlesTest, AMissingTextureWritesOneLineAndDrawsPlainSquares) {
  Description d = steady();
  d.startColor = d.finishColor = {0, 1, 0, 1};
  d.startSize = d.finishSize = 20;
  d.textureFileName = "particle_missing.png";
  auto e = newEmitter(nullptr, d);
  e->setPosition(100, 200);
  EXPECT_FALSE(e->texture());
  EXPECT_EQ(h().consoleLines().size(), 1u);
  // No time needs to pass before drawing, since the first particle is born when the emitter is
  // created.
  h().render();
  EXPECT_GT(h().pixel(100, 200).g, 0.95);
  EXPECT_NEAR(h().pixel(100 + 8, 200 + 8).g, 1, 0.05) << "a square reaches its corners";
  EXPECT_LT(h().pixel(130, 200).g, 0.05);
}

TEST_F(ParticlesTest, ARemovedEmitterStopsAndLetsGoOfTheClock) {
  auto e = newEmitter(nullptr, steady());
  h().advance(300);
  e->removeSelf();
  EXPECT_EQ(e->particleCount(), 0u);
  h().advance(1000);
  EXPECT_EQ(e->particleCount(), 0u);
  // Births at 0, 125 and 250 ms. An emitter still on the clock would have reached 11 by 1300 ms,
  // so the unchanged total shows that it no longer runs, which an empty particle list alone would
  // not prove.
  EXPECT_EQ(e->emittedCount(), 3u);
}

// A description is a file a player can replace: its numbers are held to bounds
// (each change one console line) and emission stays finite however it is written.
TEST_F(ParticlesTest, HostileNumbersAreBoundedAndEmissionStaysFinite) {
  struct Case {
    const char* json;
    int maxParticles;   // as the emitter uses it
    double lifespan;    // as the emitter uses it
    const char* line;   // the console line's start; "" for none
    std::size_t alive;  // alive after 1000 ms
    std::uint64_t emittedAtMost;
  } cases[] = {
      // 1e8 alive at once would be gigabytes; births come at 10,000 a second, so
      // after a second all 10,000 places are taken.
      {R"({"maxParticles": 1e8, "particleLifespan": 1})", kMaxParticlesAlive, 1,
       "newEmitter: 'maxParticles' 100000000 is more than 10000 alive at once", kMaxParticlesAlive, 10001},
      // Every birth of 1e-300 s lifespans would fall at the start: without the floor
      // the emitter never got out of its first update. At the floor, 10^5 births a
      // second: an update's last 1000 span 10 ms, of which the last 1 ms live.
      {R"({"maxParticles": 100, "particleLifespan": 1e-300})", 100, kMinLifespan,
       "newEmitter: 'particleLifespan' 1e-300 is shorter than", 100, 61 * kMaxBirthsPerUpdate},
      // At the floor with the most particles: 10^7 births a second, 166,667 a frame,
      // of which each update takes only its last 1000 (all alive: they span 0.1 ms).
      {R"({"maxParticles": 10000, "particleLifespan": 0.001})", kMaxParticlesAlive, kMinLifespan, "",
       kMaxBirthsPerUpdate, 61 * kMaxBirthsPerUpdate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    h().clearConsole();
    auto e = newEmitter(nullptr, json::decode(c.json));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->description().maxParticles, c.maxParticles);
    EXPECT_DOUBLE_EQ(e->description().lifespan, c.lifespan);
    if (*c.line) {
      ASSERT_EQ(h().consoleLines().size(), 1u);
      EXPECT_EQ(h().consoleLines()[0].rfind(c.line, 0), 0u) << h().consoleLines()[0];
    } else {
      EXPECT_TRUE(h().consoleLines().empty());
    }
    h().advance(1000);
    EXPECT_EQ(e->particleCount(), c.alive);
    EXPECT_LE(e->emittedCount(), c.emittedAtMost);
    EXPECT_GT(e->emittedCount(), 0u);
    e->removeSelf();
  }
}

TEST_F(ParticlesTest, ALongUpdateTakesOnlyItsLatestBirths) {
  // 100 births a second for 100 s, crossed in one step: only the last 1000 birth
  // times are taken, and the 100 born in the last second are the ones alive.
  Description d;
  d.maxParticles = 100;
  d.lifespan = 1;
  auto e = newEmitter(nullptr, d);
  e->advanceTo(h().now() + 100000.5);
  EXPECT_EQ(e->emittedCount(), 1u + kMaxBirthsPerUpdate);
  EXPECT_EQ(e->particleCount(), 100u);
  for (const Particle& p : e->particles()) EXPECT_LT(p.age, 1.0);
}

TEST_F(ParticlesTest, TheTextureIsLookedUpOnlyInsideTheResources) {
  // A picture beside the resource folder, named in every way that leads out of it.
  const fs::path outside = dir_.parent_path() / (dir_.filename().string() + "-outside.bmp");
  writeWhiteBmp(outside);
  fs::create_symlink(outside, dir_ / "link.bmp");
  struct Case {
    std::string name;
    bool textured;
  } cases[] = {
      {"dot.bmp", true},      {(dir_ / "dot.bmp").string(), true},  // absolute, but inside
      {"/etc/passwd", false}, {outside.string(), false},           {"../" + outside.filename().string(), false},
      {"link.bmp", false},  // a link inside that leads out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h().clearConsole();
    Description d = steady();
    d.textureFileName = c.name;
    auto e = newEmitter(nullptr, d);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->texture() != nullptr, c.textured);
    if (!c.textured) {
      ASSERT_EQ(h().consoleLines().size(), 1u);
      EXPECT_EQ(h().consoleLines()[0], "newEmitter: the texture \"" + c.name +
                                           "\" lies outside the resources; the particles are drawn untextured");
    }
    e->removeSelf();
  }
  fs::remove(outside);
}
