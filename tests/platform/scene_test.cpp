// The scene manager through the harness: loading a scene's module afresh after
// removal, the order of its steps, fades and cross-fades on the virtual clock,
// input blocked during a transition, overlapping transitions and scenes that
// remove themselves. Uses plain display objects as the scenes' contents.
#include "quarrow_platform/scene/Scene.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarrow_platform/testing/Harness.hpp"

using namespace platform;
using platform::scene::Phase;

namespace {

// What the scenes did, in order, as "what name" lines.
std::vector<std::string> g_log;

// A scene that writes every step to the log. Its constructor is the module's
// load-time step; its destructor marks the module gone.
class Recorder : public scene::Scene {
 public:
  // The line is built from n_ and not n, because the parameter has already been moved from when
  // the body runs.
  explicit Recorder(std::string n) : n_(std::move(n)) { g_log.push_back("load " + n_); }
  ~Recorder() override { g_log.push_back("unload " + n_); }
  void create(Group& view) override {
    g_log.push_back("create " + n_);
    // A full-screen backdrop, so that a touch anywhere lands on the scene.
    backdrop = display::newRect(&view, 240, 160, 480, 320);
    backdrop->addTouchListener([this](const TouchEvent& e) {
      // Counting on Ended alone gives one touch for each tap, however many phases the tap passes
      // through.
      if (e.phase == TouchPhase::Ended) {
        // Counted before the callback runs, so a handler that reads self.touches already sees the
        // touch that called it.
        ++touches;
        // Most tests leave the callback unset, and calling an empty std::function would throw.
        if (onTouchEnded) onTouchEnded(*this);
      }
      return true;
    });
  }
  void show(Phase p) override { g_log.push_back(std::string("show ") + scene::phaseName(p) + " " + n_); }
  void hide(Phase p) override { g_log.push_back(std::string("hide ") + scene::phaseName(p) + " " + n_); }
  void destroy() override { g_log.push_back("destroy " + n_); }

  // Tests copy this Ref to keep the rectangle reachable after its scene has gone and to ask it
  // whether it was removed.
  Ref<Rect> backdrop;
  int touches = 0;
  std::function<void(Recorder&)> onTouchEnded;

 private:
  std::string n_;
};

class SceneTest : public ::testing::Test {
 protected:
  // The harness member h is built before this body runs, so the reset has a stage to work with.
  // The log is cleared after the reset, so nothing that scenes write while being dropped gets into
  // the test.
  SceneTest() {
    scene::reset();
    g_log.clear();
    // The factory runs when a scene is entered, long after this loop has ended. Capturing the bare
    // pointer works because string literals last for the whole program.
    for (const char* n : {"a", "b", "c"}) scene::registerScene(n, [n] { return std::make_unique<Recorder>(n); });
  }
  // The body of a destructor runs before the members are destroyed, so the scenes go while the
  // harness is still there.
  ~SceneTest() override { scene::reset(); }

  // Gives null when the name has no live Recorder, since a dynamic_cast of null is null. Tests
  // that can't be sure of the scene assert on the result before using it.
  static Recorder* rec(std::string_view name) { return dynamic_cast<Recorder*>(scene::getScene(name)); }
  // Hands over the log and leaves it empty, so each check sees just the lines written since the
  // last one.
  static std::vector<std::string> takeLog() { return std::exchange(g_log, {}); }

  platform::testing::Harness h;
};

}  // namespace

TEST_F(SceneTest, GoingWithoutEffectRunsEveryStepInOrder) {
  ASSERT_TRUE(scene::gotoScene("a"));
  ASSERT_TRUE(scene::gotoScene("b"));
  // The first four lines come from entering a, with nothing to hide. After that a hears that it
  // will hide before b is even loaded, and both "did" steps wait until b has been told it will
  // show.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"load a", "create a", "show will a", "show did a", "hide will a",
                                                 "load b", "create b", "show will b", "hide did a", "show did b"}));
  EXPECT_EQ(scene::currentSceneName(), "b");
  EXPECT_EQ(scene::getSceneName("previous"), "a");
  EXPECT_FALSE(scene::isTransitioning());

  // The left scene is hidden, not destroyed; its view sits under the scene layer.
  ASSERT_NE(rec("a"), nullptr);
  EXPECT_FALSE(rec("a")->view()->isVisible());
  EXPECT_TRUE(rec("b")->view()->isVisible());
  EXPECT_EQ(rec("a")->view()->parent(), &scene::sceneLayer());
  EXPECT_EQ(scene::sceneLayer().parent(), &h.stage());
  EXPECT_EQ(rec("a")->name(), "a");

  // Going back shows the same object again: no load, no create.
  Recorder* a = rec("a");
  ASSERT_TRUE(scene::gotoScene("a"));
  EXPECT_EQ(rec("a"), a);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"hide will b", "show will a", "hide did b", "show did a"}));
  EXPECT_TRUE(a->view()->isVisible());

  // Going to the current scene does nothing.
  ASSERT_TRUE(scene::gotoScene("a", {"crossFade", 333}));
  EXPECT_TRUE(takeLog().empty());
  EXPECT_FALSE(scene::isTransitioning());
}

TEST_F(SceneTest, ASceneEnteredAgainAfterRemovalIsLoadedAndBuiltAfresh) {
  // Taken before the first scene is entered, so the scene layer and overlay made later account for
  // the 2 added in the final count.
  std::size_t before = h.liveObjects();
  ASSERT_TRUE(scene::gotoScene("a"));
  ASSERT_TRUE(scene::gotoScene("b"));
  // Holding the first rectangle also keeps its address in use. Otherwise the second backdrop could
  // be allocated at the same place, and comparing the pointers further down would prove nothing.
  Ref<Rect> firstBackdrop = rec("a")->backdrop;
  takeLog();

  ASSERT_TRUE(scene::removeScene("a"));
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"destroy a"}));
  EXPECT_FALSE(scene::isLive("a"));
  EXPECT_TRUE(firstBackdrop->removed()) << "the view goes with every object in it";
  h.advance(0);  // the object itself goes once the running event has returned
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"unload a"}));

  ASSERT_TRUE(scene::gotoScene("a", {"crossFade", 333}));
  h.advance(333);
  auto log = takeLog();
  // The two steps are counted rather than the whole log compared, as the cross-fade mixes in the
  // hide and show lines of both scenes.
  EXPECT_EQ(std::count(log.begin(), log.end(), "load a"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "create a"), 1);
  ASSERT_NE(rec("a"), nullptr);
  EXPECT_NE(rec("a")->backdrop.get(), firstBackdrop.get());
  EXPECT_FALSE(rec("a")->backdrop->removed());

  // Two scenes' worth of objects, no more: the first view left nothing behind.
  firstBackdrop = nullptr;
  scene::removeAll();
  h.advance(0);
  EXPECT_EQ(h.liveObjects(), before + 2) << "the scene layer and its overlay stay";
  EXPECT_TRUE(scene::liveScenes().empty());
}

TEST_F(SceneTest, EffectsEndAfterTheirTimeOfVirtualClock) {
  struct Case {
    const char* effect;
    double time;
  };
  for (Case c : {Case{"crossFade", 333}, Case{"fade", 333}, Case{"crossFade", 1000}, Case{"fade", 250}}) {
    SCOPED_TRACE(std::string(c.effect) + " " + std::to_string(c.time));
    // Each case starts over, because a scene b still live from the case before would be shown
    // again without the "load b" and "create b" expected below.
    scene::reset();
    for (const char* n : {"a", "b"}) scene::registerScene(n, [n] { return std::make_unique<Recorder>(n); });
    ASSERT_TRUE(scene::gotoScene("a"));
    // Drops the lines of entering a along with those the reset wrote for the previous case's
    // scenes.
    takeLog();
    double start = h.now();
    ASSERT_TRUE(scene::gotoScene("b", {c.effect, c.time}));
    EXPECT_TRUE(scene::isTransitioning());
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"hide will a", "load b", "create b", "show will b"}));
    // Stops one unit short, at 332 of 333 for the first case, so that the next step of 1 pins the
    // end to the exact moment.
    h.advance(c.time - 1);
    EXPECT_TRUE(scene::isTransitioning());
    EXPECT_TRUE(takeLog().empty()) << "nothing is told \"did\" before the time is up";
    h.advance(1);
    // The times are whole numbers, which doubles add and subtract exactly, so plain equality holds
    // here.
    EXPECT_EQ(h.now() - start, c.time);
    EXPECT_FALSE(scene::isTransitioning());
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"hide did a", "show did b"}));
    EXPECT_FALSE(rec("a")->view()->isVisible());
    EXPECT_EQ(rec("a")->view()->alpha(), 1) << "a hidden view is left ready to be shown again";
    EXPECT_TRUE(rec("b")->view()->isVisible());
    EXPECT_EQ(rec("b")->view()->alpha(), 1);
    g_log.clear();
  }
}

TEST_F(SceneTest, ACrossFadeShowsBothScenesAndAFadeOneAfterTheOther) {
  ASSERT_TRUE(scene::gotoScene("a"));
  ASSERT_TRUE(scene::gotoScene("b", {"crossFade", 400}));
  Group* a = rec("a")->view();
  Group* b = rec("b")->view();
  EXPECT_EQ(b->alpha(), 0);
  h.advance(200);
  EXPECT_TRUE(a->isVisible());
  EXPECT_TRUE(b->isVisible());
  EXPECT_EQ(a->alpha(), 1) << "the outgoing scene stays whole under the incoming one";
  EXPECT_TRUE(a->isFlattened() && b->isFlattened()) << "each scene fades as one picture";
  // At 200 of 400 the incoming scene is about half faded in. The wide range leaves the exact curve
  // of the fade open.
  EXPECT_GT(b->alpha(), 0.3);
  EXPECT_LT(b->alpha(), 0.7);
  h.advance(200);

  ASSERT_TRUE(scene::gotoScene("a", {"fade", 400}));
  // The fade is sampled at 100, 250 and 400. At 100 the old scene is still fading out, at 250 the
  // two have changed places and the new one is still faint, and at 400 it is whole.
  h.advance(100);
  EXPECT_TRUE(b->isVisible());
  EXPECT_LT(b->alpha(), 1);
  EXPECT_FALSE(a->isVisible()) << "the incoming scene waits for the outgoing one to fade out";
  h.advance(150);
  EXPECT_FALSE(b->isVisible());
  EXPECT_TRUE(a->isVisible());
  EXPECT_LT(a->alpha(), 0.5);
  h.advance(150);
  EXPECT_EQ(a->alpha(), 1);
  EXPECT_FALSE(scene::isTransitioning());
}

TEST_F(SceneTest, TouchesAreSwallowedWhileATransitionRuns) {
  ASSERT_TRUE(scene::gotoScene("a"));
  h.tap(100, 100);
  EXPECT_EQ(rec("a")->touches, 1);

  ASSERT_TRUE(scene::gotoScene("b", {"crossFade", 333}));
  h.advance(100);
  h.tap(100, 100);
  EXPECT_EQ(rec("a")->touches, 1) << "the outgoing scene hears nothing";
  EXPECT_EQ(rec("b")->touches, 0) << "nor does the incoming one";

  // Together with the 100 above this makes up the full 333, so the next tap comes when the
  // transition has just ended.
  h.advance(233);
  h.tap(100, 100);
  EXPECT_EQ(rec("b")->touches, 1);
  EXPECT_EQ(rec("a")->touches, 1) << "a hidden scene hears nothing";
}

TEST_F(SceneTest, ASecondTapOnAButtonThatLeavesStartsOnlyOneTransition) {
  int leaves = 0;
  ASSERT_TRUE(scene::gotoScene("a"));
  // The handler refers to a local variable but is stored in the scene, which lives until the
  // fixture resets. No tap may come after the test body has returned.
  rec("a")->onTouchEnded = [&](Recorder&) {
    ++leaves;
    scene::gotoScene("b", {"crossFade", 333});
  };
  h.tap(50, 50);
  rec("b")->backdrop->removeSelf();  // so that only the leaving scene lies under the finger
  // The second tap falls 50 into the 333 of the cross-fade. Had it reached scene a, leaves would
  // be 2.
  h.advance(50);
  h.tap(50, 50);
  h.advance(400);
  EXPECT_EQ(leaves, 1);
  EXPECT_EQ(scene::currentSceneName(), "b");
}

TEST_F(SceneTest, GoingElsewhereMidTransitionEndsTheRunningOneFirst) {
  ASSERT_TRUE(scene::gotoScene("a"));
  ASSERT_TRUE(scene::gotoScene("b", {"crossFade", 333}));
  h.advance(100);
  takeLog();
  ASSERT_TRUE(scene::gotoScene("c", {"crossFade", 333}));
  // The running cross-fade is finished on the spot, 100 into its 333: its two "did" steps come
  // first, and only then does b, now the current scene, hear that it will hide.
  EXPECT_EQ(takeLog(),
            (std::vector<std::string>{"hide did a", "show did b", "hide will b", "load c", "create c", "show will c"}));
  EXPECT_FALSE(rec("a")->view()->isVisible());
  // The first transition had 233 left when it was cut short. If its timer were still running, the
  // new transition would end too early and the check at 332 would fail.
  h.advance(332);
  EXPECT_TRUE(scene::isTransitioning()) << "the new transition takes its own full time";
  h.advance(1);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"hide did b", "show did c"}));
  EXPECT_FALSE(rec("b")->view()->isVisible());
  EXPECT_TRUE(rec("c")->view()->isVisible());
  EXPECT_EQ(rec("c")->view()->alpha(), 1);

  // Back to the scene that is fading out: it comes back fully shown.
  ASSERT_TRUE(scene::gotoScene("a", {"crossFade", 333}));
  h.advance(50);
  // Only 50 into the change from c to a, the test turns back. The final checks make sure that c
  // has not kept a partial alpha or stayed hidden from the transition that was cut short.
  ASSERT_TRUE(scene::gotoScene("c", {"fade", 200}));
  h.advance(200);
  EXPECT_EQ(scene::currentSceneName(), "c");
  EXPECT_TRUE(rec("c")->view()->isVisible());
  EXPECT_EQ(rec("c")->view()->alpha(), 1);
  EXPECT_FALSE(rec("a")->view()->isVisible());
}

TEST_F(SceneTest, ASceneThatRemovesItselfFromItsOwnHandlerGoesSafely) {
  ASSERT_TRUE(scene::gotoScene("a"));
  takeLog();
  int after = -1;
  rec("a")->onTouchEnded = [&](Recorder& self) {
    // The listener on the scene's own backdrop is still running at this point. The scene leaves
    // the manager at once, but its object has to last until the listener returns, as the read of
    // self.touches relies on it.
    scene::removeScene("a");
    scene::gotoScene("b", {"crossFade", 333});
    after = self.touches;  // the object outlives the handler that removed it
  };
  h.tap(10, 10);
  EXPECT_EQ(after, 1);
  EXPECT_FALSE(scene::isLive("a"));
  EXPECT_EQ(scene::currentSceneName(), "b");
  h.advance(333);
  auto log = takeLog();
  // There are no hide lines for a, since it was removed and not left. Its "unload a" comes after
  // "show will b", which the handler caused, and so proves that the object was released after the
  // handler had returned.
  EXPECT_EQ(log,
            (std::vector<std::string>{"destroy a", "load b", "create b", "show will b", "unload a", "show did b"}));

  // The removed scene is loaded afresh on its next entry.
  ASSERT_TRUE(scene::gotoScene("a", {"crossFade", 333}));
  h.advance(333);
  log = takeLog();
  // This time b is current, so the first line is b being told to hide; a then has to be loaded
  // again.
  EXPECT_EQ(log.front(), "hide will b");
  EXPECT_EQ(std::count(log.begin(), log.end(), "load a"), 1);
}

TEST_F(SceneTest, RemovingTheCurrentSceneAndEnteringItAgainRebuildsIt) {
  // The game's scene entry of the scene it is in: remove, then go.
  ASSERT_TRUE(scene::gotoScene("a"));
  Ref<Rect> old = rec("a")->backdrop;
  ASSERT_TRUE(scene::removeScene("a"));
  EXPECT_EQ(scene::currentSceneName(), "");
  // The clock isn't advanced between removing and going, so the old scene object may still be
  // waiting to be released while the new one is built under the same name.
  ASSERT_TRUE(scene::gotoScene("a", {"crossFade", 333}));
  EXPECT_EQ(rec("a")->view()->alpha(), 0) << "with nothing to fade out, the scene fades in";
  h.advance(333);
  EXPECT_EQ(scene::currentSceneName(), "a");
  EXPECT_TRUE(old->removed());
  EXPECT_FALSE(rec("a")->backdrop->removed());
  EXPECT_EQ(rec("a")->view()->alpha(), 1);
}

TEST_F(SceneTest, RemovingASceneMidTransitionEndsTheTransitionFirst) {
  ASSERT_TRUE(scene::gotoScene("a"));
  ASSERT_TRUE(scene::gotoScene("b", {"crossFade", 333}));
  h.advance(100);
  takeLog();
  ASSERT_TRUE(scene::removeScene("b"));
  // Removing the incoming scene first completes the transition, so b hears "did" before it is
  // destroyed.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"hide did a", "show did b", "destroy b"}));
  EXPECT_FALSE(scene::isTransitioning());
  EXPECT_EQ(scene::currentSceneName(), "");
  // 500 is well past the 233 that were left, so a leftover timer would have fired by now.
  h.advance(500);  // the cancelled timers and tweens do nothing more
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"unload b"}));
  h.tap(10, 10);
  // Removing the current scene does not bring the previous one back: there is no current scene
  // until the next go.
  EXPECT_EQ(rec("a")->touches, 0) << "the hidden scene stays hidden";
}

TEST_F(SceneTest, UnknownNamesAndEffects) {
  EXPECT_FALSE(scene::gotoScene("nowhere"));
  EXPECT_TRUE(h.consoleHas("no scene named \"nowhere\""));
  EXPECT_FALSE(scene::removeScene("nowhere"));
  EXPECT_FALSE(scene::removeScene("a")) << "registered but never entered";
  // A go that fails leaves the manager as it was, here with no current scene at all.
  EXPECT_EQ(scene::currentSceneName(), "");

  ASSERT_TRUE(scene::gotoScene("a", {"slideLeft", 300}));
  EXPECT_TRUE(h.consoleHas("unknown effect \"slideLeft\""));
  EXPECT_FALSE(scene::isTransitioning()) << "an unknown effect goes at once";
  EXPECT_EQ(scene::currentSceneName(), "a");

  ASSERT_TRUE(scene::gotoScene("b", {"crossFade", 0}));
  EXPECT_FALSE(scene::isTransitioning()) << "a zero time goes at once";
  // A word that getSceneName doesn't know gives an empty name, not a failure.
  EXPECT_EQ(scene::getSceneName("nonsense"), "");
}

TEST_F(SceneTest, ClearingTheStageDropsTheLiveScenes) {
  ASSERT_TRUE(scene::gotoScene("a"));
  ASSERT_TRUE(scene::gotoScene("b", {"crossFade", 333}));
  takeLog();
  h.stage().clear();
  // The log is read without advancing the clock, so both scenes must have been torn down within
  // clear() itself, even though a cross-fade was running.
  auto log = takeLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "destroy a"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "unload b"), 1);
  EXPECT_TRUE(scene::liveScenes().empty());
  EXPECT_FALSE(scene::isTransitioning());
  h.advance(400);

  // The manager starts over on a new scene layer.
  ASSERT_TRUE(scene::gotoScene("a"));
  EXPECT_EQ(scene::sceneLayer().parent(), &h.stage());
  // With "load a" first there was no old scene to hide, and a itself was not kept from before the
  // clearing.
  EXPECT_EQ(takeLog().front(), "load a");
}
