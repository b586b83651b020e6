// The runtime on its virtual clock: the order of happenings at one time, timers,
// tweens, touch/tap/key routing through the display tree, accelerometer samples
// and the desktop tilt source. Uses display objects from the display tree.
#include "quarrow_platform/runtime/Runtime.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/physics/Physics.hpp"
#include "quarrow_platform/render/Renderer.hpp"
#include "quarrow_platform/runtime/Clock.hpp"

using namespace platform;

namespace {

// One headless runtime per test; the stage is emptied afterwards so objects do
// not leak from one test into the next.
class RuntimeFixture : public ::testing::Test {
 protected:
  // The defaults give 60 frames per second and 30 accelerometer samples per second, and the frame
  // and sample counts in the fixture tests rest on those two rates.
  explicit RuntimeFixture(RuntimeOptions options = {}) : rt(options) {}
  // This body runs before the member rt is destroyed, so the stage is emptied while its runtime
  // still exists.
  ~RuntimeFixture() override { Stage::current().clear(); }

  // Advances to `until` in steps of `step` ms (the last one shorter).
  void advanceTo(double until, double step) {
    while (rt.now() < until) rt.advance(std::min(step, until - rt.now()));
  }

  // A second Runtime throws while one is alive, so tests on this fixture use rt and never build
  // their own; tests that need other options use plain TEST instead.
  Runtime rt;
};

// The empty subclasses share one fixture and exist so that each group of tests runs and is
// reported under its own suite name.
class RuntimeTest : public RuntimeFixture {};
class TimerTest : public RuntimeFixture {};
class TweenTest : public RuntimeFixture {};
class InputTest : public RuntimeFixture {};
class AccelerometerTest : public RuntimeFixture {};

// x and y are the centre: a 100 x 100 rect at (100, 100) covers 50 to 150 both ways. Without a
// parent the rect goes onto the stage, above what is already there, which is how touches and
// rendering find it even if the returned Ref is dropped.
Ref<Rect> rectAt(double x, double y, double w, double h, Group* parent = nullptr) {
  return display::newRect(parent, x, y, w, h);
}

}  // namespace

// --- the clock and the order of happenings -------------------------------------

TEST(RuntimeOrder, SameTimeRunsSamplesTimersTweenEndsThenTheFrame) {
  // Plain TEST, because each row needs a runtime with its own frame rate. Four kinds of happening
  // are made to fall on one instant and the log shows the order in which they ran.
  struct Case {
    int fps;
    double hz;
    double at;    // a time when a sample and a frame coincide
    // Both kinds of granularity matter: a step of 1000 passes the shared instant inside one
    // advance, while 7, 3 and 13 approach it in small steps that do not land on it. The order must
    // be the same.
    double step;  // advance granularity
  };
  const Case cases[] = {
      {60, 30, 100, 7},     // frame 6, sample 3
      {30, 30, 100, 1000},  // frame 3, sample 3, in one advance
      {60, 20, 50, 3},      // frame 3, sample 1
      {30, 10, 200, 13},    // frame 6, sample 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("fps " + std::to_string(c.fps) + " hz " + std::to_string(c.hz));
    RuntimeOptions options;
    options.fps = c.fps;
    // Lives for one turn of the loop; it has to be gone before the next row builds its own.
    Runtime rt(options);
    rt.setAccelerometerInterval(c.hz);
    auto box = rectAt(0, 0, 10, 10);
    std::vector<std::string> log;
    // Earlier frames and samples are dropped by the time check, so the log holds just the shared
    // instant. The suffix is 1 when the clock equals that instant exactly, so "frame@1" also
    // proves that the clock stood there during the call, not at the target of the advance.
    auto note = [&](const char* what, double time) {
      if (std::fabs(time - c.at) < 1e-9) log.push_back(what + std::string("@") + std::to_string(rt.now() == c.at));
    };
    rt.addFrameListener([&](const FrameEvent& e) { note("frame", e.time); });
    rt.addAccelerometerListener([&](const AccelerometerEvent& e) { note("sample", e.time); });
    TweenOptions tween;
    tween.time = c.at;
    tween.to = {{"x", 5}};
    tween.onComplete = [&](DisplayObject&) { note("tween", rt.now()); };
    // The tween is started before the timers: its end still comes after them.
    rt.tweenTo(box, tween);
    rt.performWithDelay(c.at, [&](const TimerEvent& e) { note("timer1", e.time); });
    // Started later, due at the same time: after the first.
    rt.performWithDelay(c.at / 2, [&](const TimerEvent& e) {
      // The delay counts from the instant of the outer callback: for 100 ms the outer timer fires
      // at 50 and asks for 50 more, so both timers are due at 100 and the order of starting
      // decides.
      rt.performWithDelay(c.at - e.time, [&](const TimerEvent& e2) { note("timer2", e2.time); });
    });
    while (rt.now() < c.at + 1) rt.advance(c.step);
    // Timers come before tween ends and the frame comes last, so a frame listener sees what the
    // timers and finished tweens of that instant have done.
    const std::vector<std::string> expected{"sample@1", "timer1@1", "timer2@1", "tween@1", "frame@1"};
    EXPECT_EQ(log, expected);
    Stage::current().clear();
  }
}

// Frame k must lie at k * 1000 / 60 as computed from its number. Adding up frame lengths would
// drift away from that, and the exact comparisons below would fail.
TEST_F(RuntimeTest, FramesFallAtExactMultiplesAndTheClockStopsAtTheTarget) {
  std::vector<double> times;
  std::vector<std::uint64_t> numbers;
  rt.addFrameListener([&](const FrameEvent& e) {
    times.push_back(e.time);
    numbers.push_back(e.frame);
    // During a callback the clock stands at the time of that happening, not at the target of the
    // advance.
    EXPECT_EQ(rt.now(), e.time);
  });
  // Advancing by the frame length itself sums rounding errors; every frame still comes.
  for (int i = 0; i < 60; ++i) rt.advance(rt.frameMs());
  // The sixty steps may add up to slightly less than 1000 ms, yet frame 60 must not be held back
  // until the next advance.
  ASSERT_EQ(times.size(), 60u);
  for (std::size_t k = 1; k <= times.size(); ++k) {
    EXPECT_EQ(times[k - 1], k * 1000.0 / 60) << k;
    EXPECT_EQ(numbers[k - 1], k);
  }
  EXPECT_EQ(rt.frameCount(), 60u);
  EXPECT_NEAR(rt.now(), 1000, 1e-9);

  // Frame 61 is due at 1016.7 ms, so the clock moves to 1005.5 and the frame count stays.
  rt.advance(5.5);
  EXPECT_NEAR(rt.now(), 1005.5, 1e-9);
  EXPECT_EQ(rt.frameCount(), 60u);
  // Negative and NaN amounts leave the clock where it is; time never runs backwards.
  rt.advance(-20);
  rt.advance(std::numeric_limits<double>::quiet_NaN());
  EXPECT_NEAR(rt.now(), 1005.5, 1e-9);
  // The free clock functions read the live runtime, so they must agree with it.
  EXPECT_EQ(clock::nowMs(), rt.now());
  EXPECT_EQ(clock::frameRate(), 60);
}

// The first timer fires at 10 and asks for 15 and 40. The advance to 20 has to look at the
// schedule again after the callback to find the one at 15; the one at 40 waits for the second
// advance.
TEST_F(RuntimeTest, HappeningsScheduledInACallbackRunInTheSameAdvanceWhenDue) {
  std::vector<double> fired;
  rt.performWithDelay(10, [&](const TimerEvent&) {
    fired.push_back(rt.now());
    rt.performWithDelay(5, [&](const TimerEvent&) { fired.push_back(rt.now()); });
    rt.performWithDelay(30, [&](const TimerEvent&) { fired.push_back(rt.now()); });
  });
  rt.advance(20);
  EXPECT_EQ(fired, (std::vector<double>{10, 15}));
  // The clock ends at the target, not at the last happening.
  EXPECT_EQ(rt.now(), 20);
  rt.advance(20);
  EXPECT_EQ(fired, (std::vector<double>{10, 15, 40}));
}

// Plain TEST, since the fixture would already hold a runtime and the state without one could not
// be seen.
TEST(RuntimeLifetime, OnlyOneRuntimeAtATime) {
  EXPECT_EQ(Runtime::current(), nullptr);
  // With no runtime the clock functions still answer: time 0 and 60 frames per second.
  EXPECT_EQ(clock::nowMs(), 0);
  EXPECT_EQ(clock::frameRate(), 60);
  {
    RuntimeOptions options;
    options.fps = 30;
    options.contentWidth = 320;
    options.contentHeight = 200;
    Runtime rt(options);
    EXPECT_EQ(Runtime::current(), &rt);
    // Constructing a runtime sizes the shared stage from its options.
    EXPECT_EQ(Stage::current().contentWidth(), 320);
    EXPECT_EQ(Stage::current().contentHeight(), 200);
    // The failed construction must leave the first runtime registered as the current one.
    EXPECT_THROW(Runtime second, std::logic_error);
    EXPECT_EQ(Runtime::current(), &rt);
    rt.advance(250);
    EXPECT_EQ(clock::nowMs(), 250);
    EXPECT_EQ(clock::frameRate(), 30);
    // At 30 frames per second frame 7 falls at 233.3 ms and frame 8 at 266.7, so 250 ms holds
    // seven.
    EXPECT_EQ(rt.frameCount(), 7u);
    rt.run();  // headless: returns at once
  }
  EXPECT_EQ(Runtime::current(), nullptr);
  // Destroying the first runtime cleared the registration, so a new one may be built, and its
  // clock starts again at 0.
  Runtime again;
  EXPECT_EQ(Runtime::current(), &again);
  EXPECT_EQ(again.now(), 0);
  // The stage outlives the runtimes and was resized to 320 x 200 above; later tests in this
  // process count on 480 x 320.
  Stage::current().setContentSize(480, 320);
}

// Nothing here steps the world by hand: the frames that fall inside advance do it, and just while
// the world is running.
TEST_F(RuntimeTest, FramesStepARunningPhysicsWorld) {
  PhysicsWorld& world = rt.physics();
  world.start();
  world.setGravity(0, 9.8);
  auto ball = display::newCircle(nullptr, 100, 100, 10);
  ASSERT_TRUE(world.addBody(*ball, BodyType::Dynamic, {}));
  rt.advance(500);
  double fallen = ball->y();
  // y grows downwards, so positive gravity makes y larger.
  EXPECT_GT(fallen, 100);
  world.pause();
  rt.advance(500);
  // Compared exactly: a paused world must not move the ball at all, although 30 more frames go by.
  EXPECT_EQ(ball->y(), fallen);
  world.stop();
}

TEST_F(RuntimeTest, HeadlessRendererIsMadeOnFirstUse) {
  // Default options, the same as the fixture's, used just to know which output size to expect.
  RuntimeOptions options;
  Renderer* r = rt.renderer();
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->isWindow());
  EXPECT_EQ(r->outputWidth(), options.outputWidth);
  EXPECT_EQ(r->outputHeight(), options.outputHeight);
  // A second call returns the same renderer rather than making another.
  EXPECT_EQ(rt.renderer(), r);
  auto box = rectAt(240, 160, 100, 100);
  box->setFill({1, 0, 0, 1});
  rt.render();
  // The box covers x 190 to 290 and y 110 to 210, so the centre pixel must be red and the corner
  // pixel must show the unpainted background.
  Color centre = r->pixel(240, 160), corner = r->pixel(5, 5);
  EXPECT_NEAR(centre.r, 1, 0.01);
  EXPECT_NEAR(centre.g, 0, 0.01);
  EXPECT_NEAR(corner.r, 0, 0.01);
}

TEST_F(RuntimeTest, ScreenCaptureWritesTheWholeScreenIntoFolders) {
  auto box = rectAt(240, 160, 480, 320);
  box->setFill({0, 1, 0, 1});
  // The tick count in the name keeps runs from sharing a folder. Nothing creates the folder or its
  // "Pictures" subfolder beforehand, so captureScreen has to make both.
  auto dir = std::filesystem::temp_directory_path() / ("tiltmaze-capture-" + std::to_string(SDL_GetTicks64()));
  auto path = dir / "Pictures" / "shot.png";
  ASSERT_TRUE(rt.captureScreen(path));
  // The picture is read back from disk, which shows that a readable image was written. The surface
  // belongs to the caller and is freed below.
  SDL_Surface* shot = IMG_Load(path.c_str());
  ASSERT_NE(shot, nullptr);
  // The image has the size of the output, which is set separately from the content size.
  EXPECT_EQ(shot->w, rt.options().outputWidth);
  EXPECT_EQ(shot->h, rt.options().outputHeight);
  SDL_FreeSurface(shot);
  std::filesystem::remove_all(dir);
}

// --- timers -------------------------------------------------------------------

TEST_F(TimerTest, FiresAtExactTimesWhenAdvancedInOddSteps) {
  // Events are copied, since the reference handed to a callback is used here after the callback
  // has returned.
  std::vector<TimerEvent> events;
  TimerId id = rt.performWithDelay(
      100, [&](const TimerEvent& e) { events.push_back(e); }, 3);
  EXPECT_TRUE(rt.isTimerActive(id));
  // Steps of 7 ms pass over the firing times (98 then 105, 196 then 203), so the exact times below
  // can only come from the clock stopping at them inside an advance. Going on to 500 shows that
  // there is no fourth firing.
  advanceTo(500, 7);
  ASSERT_EQ(events.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].time, 100.0 * (i + 1));
    // count starts at 1 for the first firing and id is the one performWithDelay returned.
    EXPECT_EQ(events[i].count, i + 1);
    EXPECT_EQ(events[i].id, id);
  }
  // After its last firing the timer is gone without being cancelled.
  EXPECT_FALSE(rt.isTimerActive(id));
  EXPECT_EQ(rt.activeTimers(), 0u);
}

// An iteration count of 0 repeats without end. Each due time must come from the planned time of
// the one before, not from the end of the advance that reached it, or the error would grow.
TEST_F(TimerTest, RepeatsWithoutDrift) {
  // Started off a frame boundary, advanced in frame-sized steps: each firing is
  // still exactly start + n * delay.
  rt.advance(3);
  std::vector<double> times;
  rt.performWithDelay(
      40, [&](const TimerEvent& e) { times.push_back(e.time); }, 0);
  for (int i = 0; i < 30; ++i) rt.advance(rt.frameMs());
  // Thirty frame steps take the clock from 3 to about 503 ms. The firings run 43, 83 and so on to
  // 483, which is 3 + 12 * 40; the next is due at 523.
  ASSERT_EQ(times.size(), 12u);
  for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], 3 + 40.0 * (i + 1));
}

// Four firings fit in 1000 ms, the last exactly at the target, which still counts. So 4 iterations
// end just there, while 0 and negative counts repeat without end and stay active.
TEST_F(TimerTest, IterationCounts) {
  struct Case {
    int iterations;
    int fired;  // within 1000 ms at 250 ms
    bool activeAfter;
  };
  const Case cases[] = {{1, 1, false}, {3, 3, false}, {4, 4, false}, {0, 4, true}, {-2, 4, true}};
  for (const auto& c : cases) {
    int fired = 0;
    TimerId id = rt.performWithDelay(
        250, [&](const TimerEvent&) { ++fired; }, c.iterations);
    rt.advance(1000);
    EXPECT_EQ(fired, c.fired) << c.iterations;
    EXPECT_EQ(rt.isTimerActive(id), c.activeAfter) << c.iterations;
    // The endless timers must be stopped before the next row: they would go on firing into a
    // counter that goes out of scope with this turn of the loop. For the finished ones the call
    // just returns false.
    rt.cancelTimer(id);
  }
}

TEST_F(TimerTest, CancelFromInsideItsOwnCallbackAndOfAnotherDueAtTheSameTime) {
  int count = 0;
  bool cancelled = false;
  // Declared ahead of the timer because the callback captures it by reference and reads it later,
  // after the assignment.
  TimerId self = 0;
  self = rt.performWithDelay(
      10,
      [&](const TimerEvent& e) {
        ++count;
        // Cancelling from the running callback succeeds and stops the firing that would follow at
        // 30 ms; without it the endless timer would fire ten times in the 100 ms.
        if (e.count == 2) cancelled = rt.cancelTimer(self);
      },
      0);
  rt.advance(100);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(rt.isTimerActive(self));
  // Cancelling again, or with an id that was never given out, reports false and does nothing.
  EXPECT_FALSE(rt.cancelTimer(self));
  EXPECT_FALSE(rt.cancelTimer(9999));

  bool laterFired = false;
  TimerId later = 0;
  // Started first, so it runs first at the shared instant. The other timer is already due by then
  // and must still be held back.
  rt.performWithDelay(50, [&](const TimerEvent&) { rt.cancelTimer(later); });
  later = rt.performWithDelay(50, [&](const TimerEvent&) { laterFired = true; });
  rt.advance(100);
  EXPECT_FALSE(laterFired);
  EXPECT_EQ(rt.activeTimers(), 0u);
}

// A zero delay with endless repeats would keep the clock at one instant forever, so such a timer
// fires once whatever its iteration count.
TEST_F(TimerTest, ZeroDelayFiresOnceAtTheCurrentTimeAfterWhatIsRunning) {
  std::vector<std::string> log;
  rt.addFrameListener([&](const FrameEvent& e) {
    // Only the first frame starts a timer; otherwise later frames would add entries to the log.
    if (e.frame != 1) return;
    rt.performWithDelay(
        0, [&log, at = e.time](const TimerEvent& t) { log.push_back("timer " + std::to_string(t.time == at)); }, 0);
    // Logged after the timer was started and yet first in the log: a timer due now waits until the
    // running callback has returned.
    log.push_back("frame");
  });
  rt.advance(100);
  EXPECT_EQ(log, (std::vector<std::string>{"frame", "timer 1"}));
  EXPECT_EQ(rt.activeTimers(), 0u);

  // Negative and NaN delays count as 0: due now, run by the next advance, even of 0 ms.
  int fired = 0;
  // Three iterations are asked for, but with the delay taken as 0 it fires once. The callback adds
  // 1 only if the event time is 100, so a firing at a wrong time would not be counted.
  rt.performWithDelay(
      -5, [&](const TimerEvent& e) { fired += e.time == 100; }, 3);
  rt.performWithDelay(std::numeric_limits<double>::quiet_NaN(), [&](const TimerEvent& e) { fired += e.time == 100; });
  // performWithDelay never calls back by itself, even for a timer that is already due.
  EXPECT_EQ(fired, 0);
  rt.advance(0);
  // One from the negative delay and one from the NaN delay; the 100 ms after this add nothing.
  EXPECT_EQ(fired, 2);
  rt.advance(100);
  EXPECT_EQ(fired, 2);
}

// --- tweens -------------------------------------------------------------------

TEST_F(TweenTest, ValuesMidwayAndFinalForEachEasing) {
  struct Case {
    const char* name;
    Easing easing;
    // With progress p, inQuad gives p * p (0.25 becomes 0.0625), outQuad gives 1 - (1 - p) * (1 -
    // p), here 0.4375, and inOutQuad gives 2 * p * p in its first half, here 0.125.
    double at250, at500;  // progress after easing
  };
  // A null easing must behave as linear does.
  const Case cases[] = {
      {"default", nullptr, 0.25, 0.5},
      {"linear", easing::linear, 0.25, 0.5},
      {"inQuad", easing::inQuad, 0.0625, 0.25},
      {"outQuad", easing::outQuad, 0.4375, 0.75},
      {"inOutQuad", easing::inOutQuad, 0.125, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto box = rectAt(10, 20, 10, 10);
    box->setRotation(90);
    TweenOptions options;
    options.time = 1000;
    // The four properties start from different values and move in both directions; x goes up from
    // 10 to 110 while rotation goes down from 90 to 0.
    options.to = {{"x", 110}, {"alpha", 0}, {"rotation", 0}, {"xScale", 3}};
    options.easing = c.easing;
    // The rows share one runtime whose clock runs on, so times are taken relative to this start.
    // Each row lasts 1000 ms, which keeps every start on a frame boundary.
    double start = rt.now();
    rt.tweenTo(box, options);
    // 250 and 500 ms are frames 15 and 30 at 60 fps.
    advanceTo(start + 250, 11);
    // For outQuad at 250 ms this is 10 + 100 * 0.4375 = 53.75.
    EXPECT_NEAR(box->x(), 10 + 100 * c.at250, 1e-9);
    EXPECT_NEAR(box->alpha(), 1 - c.at250, 1e-9);
    EXPECT_NEAR(box->rotation(), 90 - 90 * c.at250, 1e-9);
    EXPECT_NEAR(box->xScale(), 1 + 2 * c.at250, 1e-9);
    advanceTo(start + 500, 11);
    EXPECT_NEAR(box->x(), 10 + 100 * c.at500, 1e-9);
    advanceTo(start + 1000, 11);
    // Exact here, unlike the midway checks: at the end the object must hold the targets
    // themselves, free of rounding.
    EXPECT_EQ(box->x(), 110);
    EXPECT_EQ(box->alpha(), 0);
    EXPECT_EQ(box->rotation(), 0);
    EXPECT_EQ(box->xScale(), 3);
    // Properties that are not named in the options stay untouched.
    EXPECT_EQ(box->y(), 20);
    EXPECT_EQ(rt.activeTweens(), 0u);
    box->removeSelf();
  }
}

// A tween must read its starting values when its delay has passed, not when it is requested, or it
// would jump back over changes made in the meantime.
TEST_F(TweenTest, DelayedTweenStartsFromTheValuesAtItsStartTime) {
  auto box = rectAt(0, 0, 10, 10);
  TweenOptions options;
  options.time = 600;
  options.delay = 200;
  options.to = {{"x", 100}};
  rt.tweenTo(box, options);
  rt.performWithDelay(100, [&](const TimerEvent&) { box->setX(40); });
  rt.performWithDelay(200, [&](const TimerEvent&) { box->setX(70); });  // at the start: read by the tween
  rt.advance(150);
  EXPECT_EQ(box->x(), 40);
  rt.advance(350);  // 500: half-way
  // From 70 at 200 ms, 300 of 600 ms make half of the remaining 30, so 85. Starting from 0 or 40
  // would give 50 or 70 instead.
  EXPECT_NEAR(box->x(), 85, 1e-9);
  rt.advance(300);
  EXPECT_EQ(box->x(), 100);
}

TEST_F(TweenTest, CompletesOnceAfterTheFinalValue) {
  auto box = rectAt(0, 0, 10, 10);
  int completions = 0;
  double seenY = -1, seenAt = -1;
  TweenOptions options;
  // 333 ms lies between frames 19 (316.7) and 20 (333.3), so the end must be a happening of its
  // own instead of waiting for the next frame.
  options.time = 333;
  options.to = {{"y", 50}};
  options.onComplete = [&](DisplayObject& obj) {
    ++completions;
    // Read inside the callback, to show that the final value is already in place when completion
    // is reported.
    seenY = obj.getField(Value("y")).asNumber();
    seenAt = rt.now();
    EXPECT_EQ(&obj, box.get());
  };
  rt.tweenTo(box, options);
  EXPECT_EQ(rt.activeTweens(), 1u);
  // Runs far past the end, so that a second completion would be noticed.
  advanceTo(2000, 17);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(seenY, 50);
  EXPECT_EQ(seenAt, 333);
  EXPECT_EQ(rt.activeTweens(), 0u);
}

// Three tweens run: x and y of a, and y of b. One is cancelled by its id and one through its
// object, which must leave b's alone.
TEST_F(TweenTest, CancelByIdAndByObject) {
  auto a = rectAt(0, 0, 10, 10), b = rectAt(0, 0, 10, 10);
  int completions = 0;
  TweenOptions options;
  options.time = 1000;
  options.to = {{"x", 100}};
  options.onComplete = [&](DisplayObject&) { ++completions; };
  TweenId ax = rt.tweenTo(a, options);
  // The options are changed and used again after the first call; the tween already started keeps
  // its own target, as the x value of 50 below shows.
  options.to = {{"y", 100}};
  rt.tweenTo(a, options);
  rt.tweenTo(b, options);
  rt.advance(500);
  EXPECT_TRUE(rt.cancelTween(ax));
  // An id is spent once its tween is cancelled, so a second cancel reports false.
  EXPECT_FALSE(rt.cancelTween(ax));
  EXPECT_EQ(rt.activeTweens(), 2u);
  rt.advance(250);
  // A cancelled tween leaves its property where it stood at 500 ms: it neither goes back nor jumps
  // to the target. The y tween of the same object carries on to 75.
  EXPECT_NEAR(a->x(), 50, 1e-9);
  EXPECT_NEAR(a->y(), 75, 1e-9);
  rt.cancelTweensOf(a.get());
  EXPECT_EQ(rt.activeTweens(), 1u);
  rt.advance(500);
  EXPECT_NEAR(a->x(), 50, 1e-9);
  EXPECT_NEAR(a->y(), 75, 1e-9);
  EXPECT_EQ(b->y(), 100);
  // Only b's tween ran to its end; cancelled ones never call onComplete.
  EXPECT_EQ(completions, 1);
}

// Removing an object must end its tweens both while playing and while still waiting for their
// delay, without callbacks and without further writes to the object.
TEST_F(TweenTest, RemovedObjectsTweensEndSilently) {
  auto box = rectAt(0, 0, 10, 10);
  int completions = 0;
  TweenOptions options;
  options.time = 500;
  options.to = {{"x", 100}};
  options.onComplete = [&](DisplayObject&) { ++completions; };
  rt.tweenTo(box, options);
  options.delay = 400;  // removed before it even starts
  rt.tweenTo(box, options);
  rt.advance(200);
  // The Ref held here keeps the object readable after removeSelf, so its x can be compared later.
  double x = box->x();
  box->removeSelf();
  rt.advance(1000);
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(box->x(), x);
  EXPECT_EQ(rt.activeTweens(), 0u);
  // A removed object or a null one starts nothing, and 0 is returned in place of a tween id.
  EXPECT_EQ(rt.tweenTo(box, options), 0u);
  EXPECT_EQ(rt.tweenTo(nullptr, options), 0u);

  // Removed at the very time the tween ends (timers run before tween ends): no
  // frame comes in between, and still no completion and no final value.
  auto other = rectAt(0, 0, 10, 10);
  options.delay = 0;
  options.time = 300;
  rt.tweenTo(other, options);
  // This timer comes before the tween's end at 300 ms, so the end has to check again that its
  // object is still on the display tree.
  rt.performWithDelay(300, [&](const TimerEvent&) { other->removeSelf(); });
  double before = -1;
  // Started last but due first. Frame 17, at 283.3 ms, was the last to move the object, to about
  // 94.4, so x is still short of 100 and a final write would show.
  rt.performWithDelay(299, [&](const TimerEvent&) { before = other->x(); });
  rt.advance(400);
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(other->x(), before);
  EXPECT_LT(before, 100);
}

// --- touches and taps -----------------------------------------------------------

TEST_F(InputTest, TouchGoesToTheTopmostListenerAndFallsThroughOnFalse) {
  struct Case {
    bool topHandles, bottomHandles;
    std::vector<std::string> expected;
  };
  // A true answer stops the touch there; a false one passes it to the next object beneath, and
  // finally to the runtime's own listeners.
  const Case cases[] = {
      {true, true, {"top"}},
      {false, true, {"top", "bottom"}},
      {false, false, {"top", "bottom", "runtime"}},
      {true, false, {"top"}},
  };
  std::vector<std::string> got;
  auto bottom = rectAt(100, 100, 100, 100);
  auto top = rectAt(120, 120, 100, 100);
  rectAt(120, 120, 50, 50);  // on top of both but without listeners
  // The listeners capture these by reference, so each row changes their answers without adding
  // listeners again.
  bool topHandles = false, bottomHandles = false;
  top->addTouchListener([&](const TouchEvent& e) {
    EXPECT_EQ(e.target, top.get());
    got.push_back("top");
    return topHandles;
  });
  bottom->addTouchListener([&](const TouchEvent& e) {
    EXPECT_EQ(e.target, bottom.get());
    got.push_back("bottom");
    return bottomHandles;
  });
  rt.addTouchListener([&](const TouchEvent& e) {
    // No object is involved at this level, so the target is null.
    EXPECT_EQ(e.target, nullptr);
    got.push_back("runtime");
    return true;
  });
  for (const auto& c : cases) {
    topHandles = c.topHandles;
    bottomHandles = c.bottomHandles;
    got.clear();
    // (130, 130) lies inside all three rects: bottom covers 50 to 150, top 70 to 170 and the small
    // one 95 to 145.
    rt.touch(TouchPhase::Began, 130, 130);
    EXPECT_EQ(got, c.expected) << c.topHandles << c.bottomHandles;
    // Ends the touch, so that focus taken by a handler does not last into the next row. What this
    // call logs is cleared at the start of that row.
    rt.touch(TouchPhase::Cancelled, 130, 130);
  }
  // Outside both: only the runtime.
  got.clear();
  rt.touch(TouchPhase::Began, 10, 10);
  EXPECT_EQ(got, (std::vector<std::string>{"runtime"}));
}

TEST_F(InputTest, HitWalkSkipsHiddenObjectsAndFollowsTransforms) {
  struct Case {
    const char* name;
    bool visible;
    double alpha;
    bool hitTestable;
    bool groupVisible;
    const char* expected;  // who gets the touch at (200, 150)
  };
  // Hidden or fully transparent objects let the touch through to what lies below, unless they are
  // marked hit-testable themselves. In the last row the child is plain and visible, and its parent
  // group hides it.
  const Case cases[] = {
      {"shown", true, 1, false, true, "child"},
      {"invisible", false, 1, false, true, "below"},
      {"transparent", true, 0, false, true, "below"},
      {"transparent but hit-testable", true, 0, true, true, "child"},
      {"invisible but hit-testable", false, 1, true, true, "child"},
      {"in an invisible group", true, 1, false, false, "below"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got;
    auto below = rectAt(200, 150, 40, 40);
    below->addTouchListener([&](const TouchEvent&) {
      got = "below";
      return true;
    });
    // A moved, scaled and rotated group: the child's box (20 x 10 local, scaled 2)
    // covers content (200, 150) only through the transform.
    auto group = display::newGroup();
    group->setPosition(200, 100);
    group->setScale(2, 2);
    group->setRotation(90);
    group->setVisible(c.groupVisible);
    // Local x runs from 15 to 35; scaled by 2 that is 30 to 70, and the quarter turn lays it along
    // content y, giving 130 to 170 once the group's y of 100 is added. Local y from -5 to 5
    // becomes content x 190 to 210.
    auto child = rectAt(25, 0, 20, 10, group.get());
    child->setVisible(c.visible);
    child->setAlpha(c.alpha);
    child->setHitTestable(c.hitTestable);
    child->addTouchListener([&](const TouchEvent&) {
      got = "child";
      return true;
    });
    rt.touch(TouchPhase::Began, 200, 150);
    rt.touch(TouchPhase::Ended, 200, 150);
    EXPECT_EQ(got, c.expected);
    // Beside the child's rotated box (x 190..210), still on `below`.
    got.clear();
    rt.touch(TouchPhase::Began, 215, 150);
    EXPECT_EQ(got, "below");
    rt.touch(TouchPhase::Cancelled, 215, 150);
    // Removes this row's objects, whose listeners refer to the local got, before the next row
    // builds its own set.
    Stage::current().clear();
  }
}

// When the child answers false, its parent group is asked next, with itself as the target.
TEST_F(InputTest, GroupListenersHearTouchesOnTheirChildren) {
  std::vector<std::string> got;
  auto group = display::newGroup();
  auto child = rectAt(50, 50, 20, 20, group.get());
  group->addTouchListener([&](const TouchEvent& e) {
    EXPECT_EQ(e.target, group.get());
    got.push_back("group");
    return true;
  });
  child->addTouchListener([&](const TouchEvent&) {
    got.push_back("child");
    return false;
  });
  rt.touch(TouchPhase::Began, 55, 55);
  EXPECT_EQ(got, (std::vector<std::string>{"child", "group"}));
  // The first touch is left open on purpose or not, it makes no difference: a new Began is routed
  // by its position, not by the focus the group holds.
  got.clear();
  rt.touch(TouchPhase::Began, 100, 100);  // beside the child: the group has no area of its own
  EXPECT_TRUE(got.empty());
}

TEST_F(InputTest, FocusStaysWithTheObjectWhenTheTouchMovesOff) {
  auto a = rectAt(100, 100, 50, 50);
  auto b = rectAt(300, 200, 50, 50);
  std::vector<TouchEvent> aEvents;
  int bEvents = 0, runtimeEvents = 0;
  a->addTouchListener([&](const TouchEvent& e) {
    aEvents.push_back(e);
    return true;
  });
  // Counts the event and answers true in one expression, since the counter is above 0 after the
  // increment.
  b->addTouchListener([&](const TouchEvent&) { return ++bEvents > 0; });
  rt.addTouchListener([&](const TouchEvent&) { return ++runtimeEvents > 0; });
  rt.touch(TouchPhase::Began, 110, 105);
  // Handling Began is what gives an object the focus for that finger.
  EXPECT_EQ(rt.touchFocus(), a.get());
  // Moves the clock so that the events after Began carry a different time, checked below as 20.
  rt.advance(20);
  rt.touch(TouchPhase::Moved, 300, 200);  // over b now
  rt.touch(TouchPhase::Ended, 305, 205);
  ASSERT_EQ(aEvents.size(), 3u);
  EXPECT_EQ(aEvents[1].phase, TouchPhase::Moved);
  EXPECT_EQ(aEvents[2].phase, TouchPhase::Ended);
  for (const auto& e : aEvents) {
    // The start point stays that of Began through the whole touch, even though the finger is now
    // far away.
    EXPECT_EQ(e.xStart, 110);
    EXPECT_EQ(e.yStart, 105);
    EXPECT_EQ(e.target, a.get());
  }
  EXPECT_EQ(aEvents[2].x, 305);
  EXPECT_EQ(aEvents[2].time, 20);
  EXPECT_EQ(bEvents, 0);
  EXPECT_EQ(runtimeEvents, 0);
  // Ended releases the focus.
  EXPECT_EQ(rt.touchFocus(), nullptr);

  // Fingers are independent: finger 1 on b while finger 0 stays on a.
  rt.touch(TouchPhase::Began, 110, 105, 0);
  rt.touch(TouchPhase::Began, 300, 200, 1);
  rt.touch(TouchPhase::Moved, 10, 10, 1);
  EXPECT_EQ(rt.touchFocus(0), a.get());
  EXPECT_EQ(rt.touchFocus(1), b.get());
  // Both events of finger 1 reached b, Began and then Moved, although the move to (10, 10) was off
  // it.
  EXPECT_EQ(bEvents, 2);
  // setTouchFocus hands the rest of a touch to another object.
  rt.setTouchFocus(b.get(), 0);
  rt.touch(TouchPhase::Ended, 110, 105, 0);
  // The Ended at (110, 105) lies over a but goes to b, its third event. Finger 0 gave a just one
  // more, the Began, which makes four with the three from before.
  EXPECT_EQ(bEvents, 3);
  EXPECT_EQ(aEvents.size(), 4u);
}

TEST_F(InputTest, EventsForARemovedFocusObjectAreDropped) {
  auto a = rectAt(100, 100, 50, 50);
  // Covers 60 to 140, so the later points lie on it as well; it would hear them if they fell
  // through when the focus object disappears.
  auto under = rectAt(100, 100, 80, 80);
  under->toBack();
  // One counter for the object underneath and the runtime, as neither may hear anything.
  int aEvents = 0, others = 0;
  a->addTouchListener([&](const TouchEvent&) { return ++aEvents > 0; });
  under->addTouchListener([&](const TouchEvent&) { return ++others > 0; });
  rt.addTouchListener([&](const TouchEvent&) { return ++others > 0; });
  rt.touch(TouchPhase::Began, 100, 100);
  a->removeSelf();
  // The focus reads as null although the finger is still down. The runtime must nevertheless
  // remember that this touch had an owner, so that the rest of it is dropped and not routed anew.
  EXPECT_EQ(rt.touchFocus(), nullptr);
  rt.touch(TouchPhase::Moved, 105, 100);
  rt.touch(TouchPhase::Ended, 110, 100);
  EXPECT_EQ(aEvents, 1);
  EXPECT_EQ(others, 0);
}

TEST_F(InputTest, TapsVersusDrags) {
  struct Move {
    double afterMs, x, y;
  };
  struct Case {
    const char* name;
    std::vector<Move> moves;  // the last one is where it ends
    bool cancelled;
    bool tap;
  };
  // A touch counts as a tap if it is never more than 10 units from its start and lasts at most 500
  // ms. The diagonal end is sqrt(6 * 6 + 8 * 8) = 10 away and still passes. "out and back" fails
  // because the farthest point counts, here 30 away, even though it ends where it began.
  const Case cases[] = {
      {"still", {{50, 100, 100}}, false, true},
      {"ends 8 away", {{50, 108, 100}}, false, true},
      {"ends 10 away diagonally", {{50, 106, 108}}, false, true},
      {"ends 12 away", {{50, 112, 100}}, false, false},
      {"out and back", {{20, 130, 100}, {20, 100, 100}}, false, false},
      {"wobbles within reach", {{20, 105, 105}, {20, 95, 97}, {20, 101, 100}}, false, true},
      {"held 500 ms", {{500, 100, 100}}, false, true},
      {"held 501 ms", {{501, 100, 100}}, false, false},
      {"cancelled", {{50, 100, 100}}, true, false},
  };
  // Covers 50 to 150, so every point in the table stays on it: distance and time decide, not
  // leaving the object.
  auto target = rectAt(100, 100, 100, 100);
  std::vector<TapEvent> taps;
  target->addTapListener([&](const TapEvent& e) {
    taps.push_back(e);
    return true;
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taps.clear();
    rt.touch(TouchPhase::Began, 100, 100);
    for (std::size_t i = 0; i < c.moves.size(); ++i) {
      // Time passes before each touch call, so the waits add up to the total time the finger is
      // held.
      rt.advance(c.moves[i].afterMs);
      bool last = i + 1 == c.moves.size();
      TouchPhase phase = !last ? TouchPhase::Moved : c.cancelled ? TouchPhase::Cancelled : TouchPhase::Ended;
      rt.touch(phase, c.moves[i].x, c.moves[i].y);
    }
    // Must stop the test on failure, because the checks below read the first entry.
    ASSERT_EQ(taps.size(), c.tap ? 1u : 0u);
    if (c.tap) {
      // The tap reports where the finger was lifted, not where it went down: 108 in the row that
      // ends 8 away.
      EXPECT_EQ(taps[0].x, c.moves.back().x);
      EXPECT_EQ(taps[0].target, target.get());
      EXPECT_EQ(taps[0].numTaps, 1);
      EXPECT_EQ(taps[0].time, rt.now());
    }
  }
}

// Unlike touches, a tap does not fall through on false: the topmost object that has a tap listener
// is the only one asked. Objects without one are passed over.
TEST_F(InputTest, TapGoesOnlyToTheTopmostTapListenerAfterTheTouchEnded) {
  std::vector<std::string> log;
  auto bottom = rectAt(100, 100, 100, 100);
  auto top = rectAt(100, 100, 50, 50);
  auto plain = rectAt(100, 100, 20, 20);  // topmost, but listens only to touches
  auto logging = [&](std::string what, bool handled) {
    log.push_back(std::move(what));
    return handled;
  };
  bottom->addTapListener([&](const TapEvent&) { return logging("bottom tap", true); });
  top->addTapListener([&](const TapEvent&) { return logging("top tap", false); });
  // Handles Began and so holds the touch focus, yet the tap still finds its receiver by position.
  plain->addTouchListener([&](const TouchEvent& e) { return logging(touchPhaseName(e.phase), true); });
  rt.tap(100, 100);
  // top answered false and bottom was still not called.
  EXPECT_EQ(log, (std::vector<std::string>{"began", "ended", "top tap"}));
  log.clear();
  // bottom reaches to 150, top only to 125 and plain to 110.
  rt.tap(140, 140);  // only the bottom one there
  EXPECT_EQ(log, (std::vector<std::string>{"bottom tap"}));
}

TEST_F(InputTest, KeysGoToListenersInOrderUntilOneHandlesThem) {
  std::vector<std::string> log;
  rt.addKeyListener([&](const KeyEvent& e) {
    log.push_back("first " + e.keyName);
    return false;
  });
  rt.addKeyListener([&](const KeyEvent& e) {
    log.push_back("second " + e.keyName);
    EXPECT_TRUE(e.shift);
    EXPECT_FALSE(e.ctrl);
    // Handles just this one key, so the two calls below cover both a stopped and a fully passed
    // key.
    return e.keyName == "space";
  });
  rt.addKeyListener([&](const KeyEvent& e) {
    log.push_back("third " + e.keyName);
    return false;
  });
  // The result tells the caller whether any listener handled the key.
  EXPECT_TRUE(rt.key("space", KeyPhase::Down, true));
  EXPECT_EQ(log, (std::vector<std::string>{"first space", "second space"}));
  log.clear();
  // Key releases take the same path as presses.
  EXPECT_FALSE(rt.key("a", KeyPhase::Up, true));
  EXPECT_EQ(log, (std::vector<std::string>{"first a", "second a", "third a"}));
}

TEST_F(InputTest, ListenersMayAddAndRemoveListenersWhileCalled) {
  // A key listener that removes itself, one that removes a later one, and one
  // that adds a new one: the new one hears only the next key.
  std::vector<std::string> log;
  // Captured by reference before they have values; the callbacks read them after both
  // registrations are done.
  ListenerId self = 0, victim = 0;
  self = rt.addKeyListener([&](const KeyEvent&) {
    log.push_back("self");
    // Removing the listener that is being called must not disturb the walk: the next one is still
    // reached.
    rt.removeListener(self);
    return false;
  });
  rt.addKeyListener([&](const KeyEvent&) {
    log.push_back("remover");
    // The victim comes later in the same round and must not be called, so the walk has to check
    // that a listener still exists just before calling it.
    rt.removeListener(victim);
    rt.addKeyListener([&](const KeyEvent&) {
      log.push_back("added");
      return false;
    });
    return false;
  });
  victim = rt.addKeyListener([&](const KeyEvent&) {
    log.push_back("victim");
    return false;
  });
  rt.key("x", KeyPhase::Down);
  EXPECT_EQ(log, (std::vector<std::string>{"self", "remover"}));
  log.clear();
  rt.key("x", KeyPhase::Down);
  // The remover ran again and added one more listener, which is silent in this round; the single
  // "added" comes from the one added by the first key.
  EXPECT_EQ(log, (std::vector<std::string>{"remover", "added"}));

  int frames = 0, samples = 0;
  ListenerId frameId = 0, sampleId = 0;
  frameId = rt.addFrameListener([&](const FrameEvent&) {
    ++frames;
    rt.removeListener(frameId);
  });
  sampleId = rt.addAccelerometerListener([&](const AccelerometerEvent&) {
    ++samples;
    rt.removeListener(sampleId);
  });
  // A frame listener that removes a later one: that one is not called any more,
  // not even in the frame where it was removed.
  int removedFrames = 0;
  ListenerId laterId = 0;
  rt.addFrameListener([&](const FrameEvent&) { rt.removeListener(laterId); });
  // Registered after its remover, so in frame 1 the remover runs first and this one is never
  // reached.
  laterId = rt.addFrameListener([&](const FrameEvent&) { ++removedFrames; });
  // 500 ms hold 30 frames and 15 samples, yet listeners that remove themselves are called once.
  rt.advance(500);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(samples, 1);
  EXPECT_EQ(removedFrames, 0);
  EXPECT_FALSE(rt.removeListener(frameId));

  auto box = rectAt(50, 50, 20, 20);
  int touches = 0;
  ListenerId touchId = 0;
  touchId = box->addTouchListener([&](const TouchEvent&) {
    ++touches;
    // removeListener answers true, so Began counts as handled and the box takes the focus. The
    // Ended of that tap then finds no listener left, as does the second tap.
    return box->removeListener(touchId);
  });
  rt.tap(50, 50);
  rt.tap(50, 50);
  EXPECT_EQ(touches, 1);
}

// --- accelerometer ---------------------------------------------------------------

TEST_F(AccelerometerTest, SamplesAt30HzAndRebasedWhenTheRateChanges) {
  std::vector<AccelerometerEvent> samples;
  rt.addAccelerometerListener([&](const AccelerometerEvent& e) { samples.push_back(e); });
  EXPECT_EQ(rt.accelerometerInterval(), 30);
  // Sample 6 falls at 200 ms and sample 7 at 233.3, so 210 ms hold six.
  advanceTo(210, 7);
  ASSERT_EQ(samples.size(), 6u);
  for (std::size_t k = 1; k <= samples.size(); ++k) {
    EXPECT_EQ(samples[k - 1].time, k * 1000.0 / 30);
    // deltaTime is in seconds, while time is in milliseconds.
    EXPECT_NEAR(samples[k - 1].deltaTime, 1.0 / 30, 1e-12);
  }
  samples.clear();
  rt.setAccelerometerInterval(10);  // at 210: the next ones at 310, 410, ...
  advanceTo(520, 9);
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_NEAR(samples[0].time, 310, 1e-9);
  // The time since the last sample really taken, at 200 ms, is 0.11 s; the new period of 0.1 s
  // holds from the second one on.
  EXPECT_NEAR(samples[0].deltaTime, (310 - 200) / 1000.0, 1e-12);
  EXPECT_NEAR(samples[1].time, 410, 1e-9);
  EXPECT_NEAR(samples[2].time, 510, 1e-9);
  EXPECT_NEAR(samples[2].deltaTime, 0.1, 1e-12);
}

TEST_F(AccelerometerTest, IntervalIsClamped) {
  struct Case {
    double hz, expected;
  };
  // Rates are held between 10 and 100 per second. NaN ends at the lower bound, since as a rate it
  // would give no usable sample times.
  const Case cases[] = {
      {5, 10}, {10, 10}, {60, 60}, {100, 100}, {500, 100}, {-3, 10}, {std::numeric_limits<double>::quiet_NaN(), 10}};
  for (const auto& c : cases) {
    rt.setAccelerometerInterval(c.hz);
    EXPECT_EQ(rt.accelerometerInterval(), c.expected) << c.hz;
  }
}

// Instant values are the difference from the sample before, and a large enough change on any one
// axis marks a shake.
TEST_F(AccelerometerTest, InstantChangesAndShakes) {
  struct Case {
    double x, y, z;
    double dx, dy, dz;
    bool shake;
  };
  // Each row is the tilt set before the next sample; changes are against the previous row.
  const Case cases[] = {
      {0, 0, -1, 0, 0, 0, false},
      {0.5, -0.3, -0.8, 0.5, -0.3, 0.2, false},
      {-0.9, -0.3, -0.8, -1.4, 0, 0, false},
      {0.7, -0.3, -0.8, 1.6, 0, 0, true},
      {0.7, 1.3, -0.8, 0, 1.6, 0, true},
      {0.7, 1.3, 0.8, 0, 0, 1.6, true},
  };
  std::vector<AccelerometerEvent> samples;
  rt.addAccelerometerListener([&](const AccelerometerEvent& e) { samples.push_back(e); });
  for (const auto& c : cases) {
    rt.setTilt(c.x, c.y, c.z);
    samples.clear();
    // One sample period, so each row yields exactly one sample and is compared with the row just
    // before it.
    rt.advance(1000.0 / 30);
    ASSERT_EQ(samples.size(), 1u);
    const auto& s = samples[0];
    EXPECT_EQ(s.xGravity, c.x);
    EXPECT_EQ(s.yGravity, c.y);
    EXPECT_EQ(s.zGravity, c.z);
    EXPECT_NEAR(s.xInstant, c.dx, 1e-12);
    EXPECT_NEAR(s.yInstant, c.dy, 1e-12);
    EXPECT_NEAR(s.zInstant, c.dz, 1e-12);
    EXPECT_EQ(s.isShake, c.shake) << c.x << " " << c.y << " " << c.z;
    // lastSample keeps the sample that listeners were just given.
    EXPECT_EQ(rt.lastSample().time, s.time);
    EXPECT_EQ(rt.lastSample().xGravity, c.x);
  }
}

TEST(AccelerometerDesktop, KeysAndPointersMapToTilt) {
  struct Case {
    // A held key gives 0.1 + 0.25 * min(heldMs, 400) / 400: 200 ms make 0.225 and 100 ms make
    // 0.1625. Right and "d" lower y, up and "w" raise x; opposite keys cancel out, keys for one
    // direction add up, and others count for nothing.
    std::vector<desktop::HeldKey> keys;
    // An offset of 100 units is a tilt of 1, with both signs turned: 50 to the right gives y -0.5.
    // It adds to the keys (0.35 - 0.1 = 0.25), and the sum is cut to the range -1 to 1, so -0.7 -
    // 0.6 ends at -1.
    std::optional<Point> drag;  // right button
    bool fine;
    // The strength is (length - 10) / 150, at most 0.5, laid along the offset's direction. (40, 0)
    // gives 30 / 150 = 0.2; (-60, 80) has length 100, so 0.6 is cut to 0.5 and split 0.8 to 0.6
    // into -0.4 and 0.3.
    std::optional<Point> press;  // left button
    double x, y;
  };
  const Case cases[] = {
      {{}, std::nullopt, false, std::nullopt, 0, 0},
      // A tap is a small tilt; held, a key builds to the full tilt in 0.4 s and stays there.
      {{{"right", 0}}, std::nullopt, false, std::nullopt, 0, -0.1},
      {{{"right", 200}}, std::nullopt, false, std::nullopt, 0, -0.225},
      {{{"d", 400}}, std::nullopt, false, std::nullopt, 0, -0.35},
      {{{"left", 5000}}, std::nullopt, false, std::nullopt, 0, 0.35},
      {{{"a", 100}}, std::nullopt, false, std::nullopt, 0, 0.1625},
      {{{"down", 400}}, std::nullopt, false, std::nullopt, -0.35, 0},
      {{{"s", 0}}, std::nullopt, false, std::nullopt, -0.1, 0},
      {{{"up", 400}}, std::nullopt, false, std::nullopt, 0.35, 0},
      {{{"w", 0}}, std::nullopt, false, std::nullopt, 0.1, 0},
      {{{"up", 400}, {"right", 0}}, std::nullopt, false, std::nullopt, 0.35, -0.1},
      {{{"left", 400}, {"right", 400}}, std::nullopt, false, std::nullopt, 0, 0},
      {{{"right", 400}, {"d", 400}}, std::nullopt, false, std::nullopt, 0, -0.7},
      {{{"space", 400}, {"q", 400}}, std::nullopt, false, std::nullopt, 0, 0},
      // Shift: every key gives the fine tilt, however long it is held.
      {{{"right", 0}}, std::nullopt, true, std::nullopt, 0, -0.05},
      {{{"up", 3000}}, std::nullopt, true, std::nullopt, 0.05, 0},
      {{}, Point{50, 0}, false, std::nullopt, 0, -0.5},
      {{}, Point{0, -30}, false, std::nullopt, 0.3, 0},
      {{}, Point{-250, 400}, false, std::nullopt, -1, 1},
      {{{"left", 400}}, Point{10, 0}, false, std::nullopt, 0, 0.25},
      {{{"right", 400}, {"d", 400}}, Point{60, 0}, false, std::nullopt, 0, -1},
      // The left button: nothing within the dead zone (a tap), then in proportion to the offset.
      {{}, std::nullopt, false, Point{6, -8}, 0, 0},
      {{}, std::nullopt, false, Point{40, 0}, 0, -0.2},
      {{}, std::nullopt, false, Point{0, -85}, 0.5, 0},
      {{}, std::nullopt, false, Point{0, 500}, -0.5, 0},
      {{}, std::nullopt, false, Point{-30, 40}, -40.0 / 150 * 0.8, 40.0 / 150 * 0.6},
      {{}, std::nullopt, false, Point{-60, 80}, -0.4, 0.3},
  };
  for (const auto& c : cases) {
    desktop::TiltInput input;
    input.heldKeys = c.keys;
    input.dragOffset = c.drag;
    input.fine = c.fine;
    input.pressOffset = c.press;
    desktop::Tilt t = desktop::tiltFrom(input);
    // Spells out the row's inputs, so that a failed check tells which one it was.
    std::string name;
    for (const auto& k : c.keys) name += k.name + "@" + std::to_string(k.heldMs) + " ";
    if (c.fine) name += "shift ";
    if (c.drag) name += "drag " + std::to_string(c.drag->x) + "," + std::to_string(c.drag->y);
    if (c.press) name += "press " + std::to_string(c.press->x) + "," + std::to_string(c.press->y);
    EXPECT_NEAR(t.xGravity, c.x, 1e-12) << name;
    EXPECT_NEAR(t.yGravity, c.y, 1e-12) << name;
    // The desktop source moves x and y only; z stays at its resting value even at full tilt.
    EXPECT_EQ(t.zGravity, -1) << name;
  }
}

TEST(InputDesktop, SdlKeysGetLowerCaseNames) {
  struct Case {
    SDL_Keycode code;
    const char* name;
  };
  // Both enter keys share one name, and backspace is called "back". Keys the runtime has no name
  // for, such as shift alone, F13 or delete, give an empty string.
  const Case cases[] = {
      {SDLK_LEFT, "left"},
      {SDLK_RIGHT, "right"},
      {SDLK_UP, "up"},
      {SDLK_DOWN, "down"},
      {SDLK_a, "a"},
      {SDLK_z, "z"},
      {SDLK_0, "0"},
      {SDLK_9, "9"},
      {SDLK_SPACE, "space"},
      {SDLK_RETURN, "enter"},
      {SDLK_KP_ENTER, "enter"},
      {SDLK_ESCAPE, "escape"},
      {SDLK_BACKSPACE, "back"},
      {SDLK_F1, "f1"},
      {SDLK_F10, "f10"},
      {SDLK_F12, "f12"},
      {SDLK_TAB, "tab"},
      {SDLK_LSHIFT, ""},
      {SDLK_F13, ""},
      {SDLK_DELETE, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop::keyName(c.code), c.name) << c.code;
}

// In a window the desktop sets the tilt before every step, unless the program
// tilts by itself.
TEST(RuntimeWindow, DesktopTiltCanBeLeftToTheProgram) {
  const char* old = std::getenv("SDL_VIDEODRIVER");
  // Copied at once, because the pointer from getenv may no longer be valid after the variable is
  // set. Later old serves only to tell whether there was a value at all.
  std::string saved = old ? old : "";
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  for (bool desktop : {true, false}) {
    SCOPED_TRACE(desktop);
    RuntimeOptions options;
    options.window = true;
    // Built after the variable is set, since SDL reads it when its video part starts.
    Runtime rt(options);
    if (!rt.renderer()) GTEST_SKIP() << "no dummy video driver";
    // At 60 per second several samples fall before the quit at 100 ms, so lastSample holds one
    // taken while running.
    rt.setAccelerometerInterval(60);
    rt.setTilt(0.5, -0.25);
    rt.useDesktopTilt(desktop);
    // With a window, run goes on until quit is called, so this timer is what ends the loop.
    rt.performWithDelay(100, [&rt](const TimerEvent&) { rt.quit(); });
    rt.run();
    // With no key or button held the desktop source gives 0 and overwrites the tilt set above.
    // Switched off, the program's own values reach the samples.
    EXPECT_DOUBLE_EQ(rt.lastSample().xGravity, desktop ? 0 : 0.5);
    EXPECT_DOUBLE_EQ(rt.lastSample().yGravity, desktop ? 0 : -0.25);
  }
  if (old) {
    ::setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
  } else {
    ::unsetenv("SDL_VIDEODRIVER");
  }
  // No fixture here, so the stage has to be emptied by hand.
  Stage::current().clear();
}

// --- still stretches and errors -------------------------------------------------

TEST_F(RuntimeTest, FramesNobodyNoticesArePassedOverAndTheScheduleStaysExact) {
  // Nothing listens until the timer at 100 s starts listening to frames and samples.
  std::vector<FrameEvent> frames;
  std::vector<AccelerometerEvent> samples;
  int fired = 0;
  // Set before the long wait, so that it is also the tilt of the samples passed over.
  rt.setTilt(0.25, -0.5);
  rt.performWithDelay(100000, [&](const TimerEvent&) {
    ++fired;
    rt.addFrameListener([&](const FrameEvent& e) { frames.push_back(e); });
    rt.addAccelerometerListener([&](const AccelerometerEvent& e) { samples.push_back(e); });
  });
  rt.advance(100050);
  EXPECT_EQ(fired, 1);
  // 100.05 s * 60 = 6003. Frames passed over still count, which keeps frame numbers and times the
  // same as if each had run.
  EXPECT_EQ(rt.frameCount(), 6003u) << "frames 1 to 6003 fall in 100.05 s, as they would have run";
  // Frames 1 to 5999 lie before the timer. Frame 6000 shares its instant of 100000 ms and runs
  // after it, when the new listener is already there.
  EXPECT_EQ(rt.framesSkipped(), 5999u) << "all but those from the timer's own instant on";
  // The frame at the timer's instant runs after it, as at any instant they share.
  ASSERT_EQ(frames.size(), 4u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].frame, 6000 + i);
    EXPECT_EQ(frames[i].time, (6000 + i) * 1000.0 / 60);
  }
  // Samples go on from where the passed-over ones would have left them.
  ASSERT_EQ(samples.size(), 1u);  // 100033.3 ms; the one at 100000 ran before the timer
  EXPECT_EQ(samples[0].time, 3001 * 1000.0 / 30);
  // One ordinary period, not the whole wait: the sample before is taken to be number 3000 at
  // 100000 ms.
  EXPECT_NEAR(samples[0].deltaTime, 1.0 / 30, 1e-9);
  EXPECT_EQ(samples[0].xInstant, 0) << "the tilt was the same at the sample before";
  EXPECT_EQ(samples[0].yGravity, -0.5);

  // Busy (a listener there): every frame runs.
  const std::uint64_t skipped = rt.framesSkipped();
  rt.advance(1000);
  // One second adds 60 frames for the listener, and the skipped count stands still.
  EXPECT_EQ(frames.size(), 4u + 60u);
  EXPECT_EQ(rt.framesSkipped(), skipped);
}

TEST_F(RuntimeTest, AWaitOfADayInAStillSceneEnds) {
  // 1e8 ms hold 100000 s * 60 = 6000000 frames. With nothing to run them for, they are counted
  // without being worked through one by one.
  rt.advance(1e8);
  EXPECT_EQ(rt.frameCount(), 6000000u);
  EXPECT_EQ(rt.framesSkipped(), 6000000u);
  // A running physics world or a playing tween keeps frames running.
  auto box = rectAt(10, 10, 5, 5);
  TweenOptions o;
  o.time = 100;
  o.to = {{"x", 110}};
  rt.tweenTo(box, o);
  rt.advance(50);
  // Unchanged: the frames of these 50 ms really ran, because a tween was playing.
  EXPECT_EQ(rt.framesSkipped(), 6000000u);
  // Half of the 100 ms takes x half-way from 10 to 110.
  EXPECT_NEAR(box->x(), 60, 2);
}

TEST_F(RuntimeTest, WhatEscapesACallbackGoesToTheErrorHandlerAndTheRestRuns) {
  std::vector<std::string> caught;
  auto record = [&](std::exception_ptr e) {
    try {
      // An exception_ptr cannot be read directly; throwing it again is the way to get at its
      // message.
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      caught.emplace_back(x.what());
    }
  };
  rt.setErrorHandler(record);
  int later = 0;
  rt.performWithDelay(10, [](const TimerEvent&) { throw std::runtime_error("timer"); });
  rt.performWithDelay(20, [&](const TimerEvent&) { ++later; });
  ListenerId frame = rt.addFrameListener([](const FrameEvent&) { throw std::runtime_error("frame"); });
  // Runs the failing timer at 10 ms, the failing frame at 16.7 and the good timer at 20, so the
  // good one shows that an advance goes on after two errors.
  rt.advance(25);
  EXPECT_EQ(later, 1);
  EXPECT_EQ(caught, (std::vector<std::string>{"timer", "frame"}));  // at 10 ms, then frame 1 at 16.7 ms
  // Otherwise this listener would throw again in the advances further down.
  rt.removeListener(frame);

  caught.clear();
  auto button = rectAt(100, 100, 40, 40);
  // The return type has to be spelled out: a body that only throws would be taken to return void,
  // which does not fit a listener that answers bool.
  button->addTapListener([](const TapEvent&) -> bool { throw std::runtime_error("tap"); });
  rt.addKeyListener([](const KeyEvent&) -> bool { throw std::runtime_error("key"); });
  rt.tap(100, 100);
  // A key listener that throws counts as having handled the key.
  EXPECT_TRUE(rt.key("a", KeyPhase::Down));
  EXPECT_EQ(caught, (std::vector<std::string>{"tap", "key"}));

  // Without a handler it goes on to the caller, and the runtime stays usable.
  rt.setErrorHandler(nullptr);
  rt.performWithDelay(10, [](const TimerEvent&) { throw std::runtime_error("timer"); });
  // The exception leaves advance part of the way through, at the timer's instant, instead of at
  // the target.
  EXPECT_THROW(rt.advance(20), std::runtime_error);
  rt.performWithDelay(10, [&](const TimerEvent&) { ++later; });
  rt.advance(20);
  // The first count came from the advance with a handler; this second one shows that the schedule
  // still works after an exception went through it.
  EXPECT_EQ(later, 2);
}
