// The camera on a map of plain layers: where layers land at each tracking
// level, parallax and offset, the viewpoint and its rounding, bounds and their
// scaling with the map's zoom, focus tracking, snaps, and the argument errors.
#include "Quarrow/quarrow_core/run/camera.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/map/map.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "quarrow_platform/testing/Harness.hpp"

namespace {

using platform::makeTable;
using platform::Value;
using quarrow::Layer;
using quarrow::Map;
using quarrow::Ref;

// An open edge is stored as an infinity, so the limits can be compared like any other number.
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string errorLine(const std::string& message) {
  namespace tw = quarrow::tellwick;
  return tw::ERROR_STYLE + "Error: " + tw::applyCodeTags(message, tw::ERROR_STYLE) + "\n(aborting)" + tw::RESET;
}

// Warnings carry neither the "Error: " prefix nor the "(aborting)" ending, since the call that
// gives them goes on.
std::string alertLine(const std::string& message) {
  namespace tw = quarrow::tellwick;
  return tw::ERROR_STYLE + tw::applyCodeTags(message, tw::ERROR_STYLE) + tw::RESET;
}

// The defaults describe a tracked layer that moves fully with the view, so `build({{}})` makes one
// such layer and `{false}` an untracked one.
struct LayerSetup {
  bool tracked = true;
  double xParallax = 1, yParallax = 1;
};

// Each test calls build() once its settings are in place, then drives the map's dynamic names and
// reads the results from the layers and from control_, which exposes the bounds, scale and layer
// records behind those names.
class Camera : public ::testing::Test {
 protected:
  void SetUp() override {
    quarrow::settings::reset();
    quarrow::screen::reset();
    quarrow::tellwick::resetIndent();
    harness_ = std::make_unique<platform::testing::Harness>();
    map_ = Map::create();
  }
  void TearDown() override {
    map_ = nullptr;
    harness_.reset();
    quarrow::settings::reset();
    quarrow::screen::reset();
  }

  // Puts layers into the map's list (index 1 first), makes the camera, and
  // gives the map the view update and snap that registration would.
  void build(const std::vector<LayerSetup>& setups) {
    for (const LayerSetup& setup : setups) {
      Ref<Layer> layer(new Layer());
      // The fields are filled in before addControl runs, which makes records for the tracked
      // layers only.
      layer->setFieldValue("cameraTrackingEnabled", setup.tracked);
      layer->setFieldValue("xParallax", setup.xParallax);
      layer->setFieldValue("yParallax", setup.yParallax);
      map_->insert(layer);
      map_->_appendLayer(layer);
    }
    control_ = quarrow::camera::addControl(*map_);
    // A local copy lets the lambda hold the control itself and not the fixture. Tests that build a
    // second map replace control_, and each map's update must keep working on its own control.
    auto control = control_;
    map_->updateView = [control] {
      control->processCameraViewpoint();
      for (auto& [index, record] : control->layer) record->update();
    };
    // The function is stored on the map it points to, and it must stay with that map even when a
    // test assigns a new one to map_.
    Map* m = map_.get();
    map_->snapCamera = [m] {
      // At level 1 a single update puts every tracked layer on its target, whatever level is in
      // force. That level is put back afterwards, so a snap leaves the speed of later updates as
      // it was.
      const double saved = m->getTrackingLevel();
      m->setTrackingLevel(1.0);
      m->updateView();
      m->setTrackingLevel(saved);
    };
  }

  Layer& layer(int index) { return *map_->layer(index); }
  std::pair<double, double> pos(int index) { return {layer(index).x(), layer(index).y()}; }

  // Runs `fn`, which must stop with the engine error whose console line says `message`.
  void expectError(const std::function<void()>& fn, const std::string& message) {
    harness_->clearConsole();
    EXPECT_THROW(fn(), quarrow::EngineError) << message;
    // Stops the helper before the index below could read an empty list.
    ASSERT_EQ(harness_->consoleLines().size(), 1u) << message;
    EXPECT_EQ(harness_->consoleLines()[0], errorLine(message));
  }

  std::unique_ptr<platform::testing::Harness> harness_;
  Ref<Map> map_;
  std::shared_ptr<quarrow::camera::Control> control_;
};

using Pair = std::pair<double, double>;

TEST_F(Camera, StartsAtTheScreenCentreWithTheLayersAtRest) {
  // The setting has to come before build(), where the camera takes its starting level. Damping is
  // the reciprocal of the level, so 0.25 reads back as 4.
  quarrow::settings::set("defaultCameraTrackingLevel", 0.25);
  build({{true, 0.5, 2}, {false}, {true, 3, 1}});
  EXPECT_EQ(map_->getViewpoint(), Pair(240, 160));
  EXPECT_EQ(map_->getTrackingLevel(), 0.25);
  EXPECT_EQ(map_->getDamping(), 4);
  EXPECT_TRUE(control_->scaleBoundsToScreen);
  EXPECT_EQ(control_->addX, 240);
  EXPECT_EQ(control_->addY, 160);
  // Only the tracked layers have records, at their list indexes, and functions.
  std::vector<int> indexes;
  for (auto& [index, record] : control_->layer) indexes.push_back(index);
  EXPECT_EQ(indexes, (std::vector<int>{1, 3}));
  EXPECT_TRUE(layer(1).setCameraOffset && layer(1).getCameraOffset && layer(1).setOffset && layer(1).getOffset);
  // Joined with "or", so a single function present on the untracked layer fails the check.
  EXPECT_FALSE(layer(2).setCameraOffset || layer(2).getCameraOffset || layer(2).setOffset || layer(2).getOffset);
  EXPECT_EQ(control_->bounds.xMin, -kInf);
  EXPECT_EQ(control_->scaledBounds.yMax, kInf);

  // The target of every layer is (-centre + centre) x parallax = 0.
  map_->snapCamera();
  EXPECT_EQ(pos(1), Pair(0, 0));
  EXPECT_EQ(pos(3), Pair(0, 0));
  EXPECT_EQ(map_->getTrackingLevel(), 0.25);
}

// Each expected position is (screen centre - viewpoint) x parallax + offset, rounded. For the
// second case that is (240 - 340) x 0.5 = -50 and (160 - 60) x 0.25 = 25.
TEST_F(Camera, AtTrackingLevelOneALayerLandsOnItsRoundedTarget) {
  struct Case {
    double viewX, viewY, xParallax, yParallax, xOffset, yOffset;
    Pair expected;
  };
  const Case cases[] = {
      {340, 60, 1, 1, 0, 0, {-100, 100}},
      {340, 60, 0.5, 0.25, 0, 0, {-50, 25}},
      {340, 60, 2, 0, 0, 0, {-200, 0}},
      {340, 60, 1, 1, 7, -3, {-93, 97}},
      // Halves go toward +infinity: -0.5 gives 0 and 0.5 gives 1.
      {241, 159, 0.5, 0.5, 0, 0, {0, 1}},
      {243, 157, 0.5, 0.5, 0, 0, {-1, 2}},
      {240, 160, 1, 1, 0.5, -0.5, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.viewX << "," << c.viewY << " parallax " << c.xParallax << "," << c.yParallax
                                    << " offset " << c.xOffset << "," << c.yOffset);
    // A new map for each case starts the layer at rest again, with no offset or viewpoint carried
    // over.
    map_ = Map::create();
    build({{true, c.xParallax, c.yParallax}});
    map_->setViewpoint(c.viewX, c.viewY);
    layer(1).setCameraOffset(c.xOffset, c.yOffset);
    map_->updateView();
    EXPECT_EQ(pos(1), c.expected);
    // The record holds the plain negated viewpoint; centre, parallax and offset show only in the
    // layer's position.
    EXPECT_EQ(control_->layer.at(1)->x, -c.viewX);
    EXPECT_EQ(control_->layer.at(1)->y, -c.viewY);
  }
}

TEST_F(Camera, BelowTrackingLevelOneALayerApproachesGeometricallyAndStopsWhereAStepRoundsAway) {
  struct Case {
    double viewX, xOffset;
    std::vector<double> positions;  // after each update; the last one repeats
  };
  // In the offset row the target is 0, and each update halves the position and adds 10: 10, 15,
  // then 17.5 rounded to 18. It rests at 20, where half is lost and 10 gained.
  const Case cases[] = {
      {340, 0, {-50, -75, -87, -93, -96, -98, -99, -99, -99}},
      {140, 0, {50, 75, 88, 94, 97, 99, 100, 100, 100}},
      // An offset added in every update settles at offset / tracking level.
      {240, 10, {10, 15, 18, 19, 20, 20, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "view " << c.viewX << " offset " << c.xOffset);
    map_ = Map::create();
    build({{true, 1, 1}});
    map_->setTrackingLevel(0.5);
    map_->setViewpoint(c.viewX, 160);
    layer(1).setCameraOffset(c.xOffset, 0);
    std::vector<double> seen;
    // One update runs for each listed position, so the repeated values at the end of a row prove
    // that the layer has come to rest.
    for (std::size_t i = 0; i < c.positions.size(); ++i) {
      map_->updateView();
      seen.push_back(layer(1).x());
    }
    EXPECT_EQ(seen, c.positions);
    EXPECT_EQ(layer(1).y(), 0);
  }
}

TEST_F(Camera, ViewpointIsRoundedAndReadThroughTheCoordinateReader) {
  build({{}});
  // Halves round toward +infinity on both sides of zero: 10.5 gives 11, but -10.5 gives -10.
  map_->setViewpoint(10.5, -10.5);
  EXPECT_EQ(map_->getViewpoint(), Pair(11, -10));
  map_->setViewpoint(-3.49, 7.5);
  EXPECT_EQ(map_->getViewpoint(), Pair(-3, 8));

  harness_->clearConsole();
  // The table takes the place of x and the empty Value stands for the absent y. The call works, at
  // the price of one warning.
  map_->setViewpoint(makeTable({{"x", 5}, {"y", 6}}), Value());
  EXPECT_EQ(map_->getViewpoint(), Pair(5, 6));
  ASSERT_EQ(harness_->consoleLines().size(), 1u);
  EXPECT_EQ(harness_->consoleLines()[0],
            alertLine("Warning: Table-based XY location is deprecated. Send coordinates as two numbers."));

  expectError([&] { map_->setViewpoint(5, Value()); }, "Missing X- or Y-argument.");
  expectError([&] { layer(1).setCameraOffset(Value(), 2); }, "Missing X- or Y-argument.");
  // Neither refused call has touched the viewpoint set through the table.
  EXPECT_EQ(map_->getViewpoint(), Pair(5, 6));
}

TEST_F(Camera, DeprecatedOffsetFunctionsWarnAndDoTheSame) {
  build({{}});
  harness_->clearConsole();
  layer(1).setOffset(4, -9);
  EXPECT_EQ(layer(1).getCameraOffset(), Pair(4, -9));
  EXPECT_EQ(layer(1).getOffset(), Pair(4, -9));
  // Two entries for four calls: only the deprecated pair warns, once each, and getCameraOffset
  // adds nothing.
  ASSERT_EQ(harness_->consoleLines().size(), 2u);
  EXPECT_EQ(harness_->consoleLines()[0],
            alertLine("Warning: `layer.setOffset()` is deprecated in favor of `layer.setCameraOffset()`."));
  EXPECT_EQ(harness_->consoleLines()[1],
            alertLine("Warning: `layer.getOffset()` is deprecated in favor of `layer.getCameraOffset()`."));
  map_->updateView();
  EXPECT_EQ(pos(1), Pair(4, -9));
}

// An absent value and false both count as missing, while 0 is a number and fails the range check
// instead.
TEST_F(Camera, TrackingLevelAndDampingRefuseBadArguments) {
  build({{}});
  map_->setTrackingLevel(0.75);
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  // The last damping case expects this text too. A damping of -2 passes the zero check, is turned
  // into the level 1 / -2 = -0.5, and is refused there, so the message names
  // `map.setTrackingLevel()`.
  const std::string tl = "Invalid argument passed to `map.setTrackingLevel()`: expected t > 0 but got ";
  const Case cases[] = {
      {[&] { map_->setTrackingLevel(Value()); }, "Missing argument to `map.setTrackingLevel()`"},
      {[&] { map_->setTrackingLevel(false); }, "Missing argument to `map.setTrackingLevel()`"},
      {[&] { map_->setTrackingLevel(0); }, tl + "0 instead"},
      {[&] { map_->setTrackingLevel(-1); }, tl + "-1 instead"},
      {[&] { map_->setDamping(Value()); }, "Missing argument to `map.setDamping()`"},
      {[&] { map_->setDamping(false); }, "Missing argument to `map.setDamping()`"},
      {[&] { map_->setDamping(0); },
       "Invalid argument passed to `map.setDamping()`: expected d > 0 but got 0 instead."},
      {[&] { map_->setDamping(-2); }, tl + "-0.5 instead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    expectError(c.call, c.message);
    // The level set at the start must outlive each refusal, those of setDamping included, since
    // damping is stored as a level.
    EXPECT_EQ(map_->getTrackingLevel(), 0.75);
  }

  map_->setDamping(4);
  EXPECT_EQ(map_->getTrackingLevel(), 0.25);
  EXPECT_EQ(map_->getDamping(), 4);
  map_->setTrackingLevel(3);  // no upper limit
  EXPECT_EQ(map_->getTrackingLevel(), 3);
}

TEST_F(Camera, BoundsAreOrderedKeptWhenAbsentAndClearedByFalse) {
  build({{}});
  // The x edges are given the wrong way round and must come out swapped. The map's scale is 1
  // here, so the scaled bounds equal the plain ones.
  map_->setCameraBounds(makeTable({{"xMin", 500}, {"xMax", 100}, {"yMin", -5}, {"yMax", 50}}));
  EXPECT_EQ(control_->bounds.xMin, 100);
  EXPECT_EQ(control_->bounds.xMax, 500);
  EXPECT_EQ(control_->scaledBounds.xMin, 100);
  EXPECT_EQ(control_->scaledBounds.xMax, 500);

  // An empty table names no edge and so changes none; it does not clear the bounds.
  map_->setCameraBounds(Value::table());
  EXPECT_EQ(control_->bounds.xMin, 100);
  EXPECT_EQ(control_->bounds.yMax, 50);

  // One edge given: it is paired with the other as it stands.
  map_->setCameraBounds(makeTable({{"xMax", 50}}));
  EXPECT_EQ(control_->bounds.xMin, 50);
  EXPECT_EQ(control_->bounds.xMax, 100);

  // False opens just the edges it names, so xMax stays 100 and yMin stays -5.
  map_->setCameraBounds(makeTable({{"xMin", false}, {"yMax", false}}));
  EXPECT_EQ(control_->bounds.xMin, -kInf);
  EXPECT_EQ(control_->bounds.xMax, 100);
  EXPECT_EQ(control_->bounds.yMin, -5);
  EXPECT_EQ(control_->bounds.yMax, kInf);
  // An axis with an open edge takes its bounds as they are.
  EXPECT_EQ(control_->scaledBounds.xMin, -kInf);
  EXPECT_EQ(control_->scaledBounds.xMax, 100);
  EXPECT_EQ(control_->scaledBounds.yMax, kInf);
}

// Zooming moves both edges of an axis by the same amount in opposite directions. At scale 0.5 the
// low edge goes from 240 to 240 / 0.5 = 480, up by 240, and the high edge from 1000 down to 760.
// At 0.25 they would cross, at 960 and 280, so both take the midpoint 620.
TEST_F(Camera, ScaledBoundsFollowTheMapScaleWhileTracking) {
  struct Case {
    double scale, lo, hi;
    Pair view;  // the screen centre (240, 160) held in the scaled bounds
  };
  const Case cases[] = {{2, 120, 1120, {240, 160}},
                        {0.5, 480, 760, {480, 480}},
                        {0.25, 620, 620, {620, 620}},
                        {1, 240, 1000, {240, 240}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    map_ = Map::create();
    build({{}});
    map_->setCameraBounds(makeTable({{"xMin", 240}, {"xMax", 1000}, {"yMin", 240}, {"yMax", 1000}}));
    map_->setScale(c.scale, c.scale);
    // No focus is given, so the viewpoint is its own focus. Tracking has to be on for the update
    // to take in the new scale and hold the view in the bounds.
    map_->enableFocusTracking(true);
    map_->updateView();
    EXPECT_EQ(control_->xScale, c.scale);
    EXPECT_EQ(control_->scaledBounds.xMin, c.lo);
    EXPECT_EQ(control_->scaledBounds.xMax, c.hi);
    EXPECT_EQ(control_->scaledBounds.yMin, c.lo);
    EXPECT_EQ(control_->scaledBounds.yMax, c.hi);
    // The screen centre is measured in map units, so it shrinks as the map is enlarged: 240 / 2 =
    // 120.
    EXPECT_EQ(control_->addX, 240 / c.scale);
    EXPECT_EQ(control_->addY, 160 / c.scale);
    EXPECT_EQ(map_->getViewpoint(), c.view);
  }
}

TEST_F(Camera, WithScalingOffTheScaledBoundsAreTheBounds) {
  quarrow::settings::set("scaleCameraBoundsToScreen", false);
  build({{}});
  EXPECT_FALSE(control_->scaleBoundsToScreen);
  // The two axes get different scales, so a mix-up between them would show in addX and addY.
  map_->setScale(2, 0.5);
  map_->setCameraBounds(makeTable({{"xMin", 240}, {"xMax", 1000}, {"yMax", 700}}));
  map_->enableFocusTracking(true);
  map_->updateView();
  EXPECT_EQ(control_->scaledBounds.xMin, 240);
  EXPECT_EQ(control_->scaledBounds.xMax, 1000);
  // yMin was not given and stays open.
  EXPECT_EQ(control_->scaledBounds.yMin, -kInf);
  EXPECT_EQ(control_->scaledBounds.yMax, 700);
  EXPECT_EQ(control_->addX, 120);  // the screen centre still follows the zoom
  EXPECT_EQ(control_->addY, 320);
}

TEST_F(Camera, ZoomIsNoticedOnlyWhileTracking) {
  build({{}});
  map_->setCameraBounds(makeTable({{"xMin", 240}, {"xMax", 1000}}));
  map_->setScale(2, 2);
  // Without tracking this update leaves the centre, the scaled bounds and the recorded scale at
  // their values for scale 1, although the map is already at 2.
  map_->updateView();
  EXPECT_EQ(control_->addX, 240);
  EXPECT_EQ(control_->scaledBounds.xMin, 240);
  EXPECT_EQ(control_->scaledBounds.xMax, 1000);
  EXPECT_EQ(control_->xScale, 1);

  map_->enableFocusTracking(true);
  map_->updateView();
  EXPECT_EQ(control_->addX, 120);
  EXPECT_EQ(control_->scaledBounds.xMin, 120);
  EXPECT_EQ(control_->scaledBounds.xMax, 1120);
  // The layer's target uses the zoomed screen centre: (-240 + 120) x 1.
  EXPECT_EQ(layer(1).x(), -120);
}

TEST_F(Camera, FocusObjectIsFollowedWithinTheBounds) {
  build({{true, 1, 0.5}});
  Ref<platform::Rect> ball = platform::display::newRect(map_.get(), 0, 0, 10, 10);
  ball->setPosition(300, 200);
  // With the second argument absent the call snaps by itself, so no update is needed before the
  // checks.
  map_->setCameraFocus(ball.value(), Value());
  // Snapped: the viewpoint is the ball's position and the layer at its target.
  EXPECT_EQ(map_->getViewpoint(), Pair(300, 200));
  EXPECT_EQ(pos(1), Pair(-60, -20));

  ball->setPosition(410.4, 90);
  map_->updateView();
  EXPECT_EQ(map_->getViewpoint(), Pair(410, 90));
  // The x target is 240 - 410 = -170, and y is halved by its parallax: (160 - 90) x 0.5 = 35.
  EXPECT_EQ(pos(1), Pair(-170, 35));

  // The ball stays at (410.4, 90), outside the bounds on both axes. The viewpoint stops at the
  // nearest edges, 400 and 100, and the focus itself is not moved.
  map_->setCameraBounds(makeTable({{"xMin", 0}, {"xMax", 400}, {"yMin", 100}, {"yMax", 300}}));
  map_->updateView();
  EXPECT_EQ(map_->getViewpoint(), Pair(400, 100));
}

TEST_F(Camera, SetCameraFocusSnapsUnlessAskedNotTo) {
  build({{}});
  map_->setTrackingLevel(0.5);
  // True as second argument holds the snap back, so nothing moves until the update. That one
  // covers half the way at level 0.5: from 0 to -50, with the target at -100.
  map_->setCameraFocus(makeTable({{"x", 340}, {"y", 160}}), true);
  EXPECT_EQ(pos(1), Pair(0, 0));
  EXPECT_EQ(map_->getViewpoint(), Pair(240, 160));
  map_->updateView();
  EXPECT_EQ(map_->getViewpoint(), Pair(340, 160));
  EXPECT_EQ(pos(1), Pair(-50, 0));

  // This time the call snaps. The layer goes from -50 straight to 240 - 140 = 100 despite the
  // level of 0.5, which is in force again afterwards.
  map_->setCameraFocus(makeTable({{"x", 140}, {"y", 60}}), Value());
  EXPECT_EQ(pos(1), Pair(100, 100));
  EXPECT_EQ(map_->getTrackingLevel(), 0.5);
}

TEST_F(Camera, InvalidFocusObjectsAreRefused) {
  build({{}});
  // A focus needs both x and y as numbers: the cases are no value, one coordinate missing, a plain
  // number, and a string for x.
  const Value cases[] = {Value(), makeTable({{"x", 3}}), makeTable({{"y", 3}}), Value(5),
                         makeTable({{"x", "a"}, {"y", 1}})};
  for (const Value& focus : cases) {
    SCOPED_TRACE(focus.toString());
    expectError([&] { map_->setCameraFocus(focus, Value()); }, "Invalid focus object passed to `map.setCameraFocus()`");
    // A refusal comes before tracking is switched on.
    EXPECT_FALSE(control_->trackFocus);
  }
}

TEST_F(Camera, PositionCameraSnapsAndFocusTrackingWinsTheSnap) {
  build({{}});
  map_->setTrackingLevel(0.25);
  // Sets the viewpoint and snaps in one call: the layer lands on 240 - 1000 = -760 at once,
  // although the level is 0.25.
  map_->positionCamera(1000.4, 40);
  EXPECT_EQ(map_->getViewpoint(), Pair(1000, 40));
  EXPECT_EQ(pos(1), Pair(-760, 120));
  EXPECT_EQ(map_->getTrackingLevel(), 0.25);

  map_->setCameraBounds(makeTable({{"xMin", 0}, {"xMax", 250}, {"yMin", 0}, {"yMax", 500}}));
  map_->setCameraFocus(makeTable({{"x", 300}, {"y", 200}}), true);
  // The snap runs an update, and that update takes the viewpoint from the focus again. The
  // requested 1000 is replaced by the focus at 300, held to 250 by the bounds.
  map_->positionCamera(1000, 1000);
  EXPECT_EQ(map_->getViewpoint(), Pair(250, 200));
  EXPECT_EQ(pos(1), Pair(-10, -40));
}

TEST_F(Camera, SwitchingTrackingOffForgetsTheFocus) {
  build({{}});
  Value focus = makeTable({{"x", 300}, {"y", 200}});
  map_->setCameraFocus(focus, Value());
  map_->enableFocusTracking(false);
  // The table is changed after tracking went off, so a focus still held would show as a viewpoint
  // of 900 in the checks below.
  focus.set("x", 900);
  map_->updateView();
  EXPECT_EQ(map_->getViewpoint(), Pair(300, 200));

  // Back on, the viewpoint is its own focus: it stays, but is held in the bounds.
  map_->enableFocusTracking(true);
  map_->updateView();
  EXPECT_EQ(map_->getViewpoint(), Pair(300, 200));
  // Setting the bounds does not need a focus: the next update holds the viewpoint itself, so 300
  // becomes 280 and the layer goes to 240 - 280 = -40.
  map_->setCameraBounds(makeTable({{"xMin", 0}, {"xMax", 280}, {"yMin", 0}, {"yMax", 500}}));
  map_->updateView();
  EXPECT_EQ(map_->getViewpoint(), Pair(280, 200));
  EXPECT_EQ(pos(1), Pair(-40, -40));

  map_->enableFocusTracking(Value());  // absent counts as false
  EXPECT_FALSE(control_->trackFocus);
}

}  // namespace

// A map that names a parallax origin (Tiled 1.8) has its parallax layers where
// Tiled draws them: with the view's centre on the origin every layer stands where
// one without parallax stands; from there a layer moves by its factor of the view's
// move. Without an origin the factor scales the whole move, as above.
TEST_F(Camera, AParallaxOriginAlignsTheLayersWhereTheViewIsCentredOnIt) {
  // The origin is read from the map's `data` field, so it is put there before build() makes the
  // camera.
  map_->setField(Value("data"), platform::makeTable({{"parallaxOriginX", 100}, {"parallaxOriginY", 40}}));
  build({{true, 1, 1}, {true, 0.5, 0.25}});
  struct Case {
    double viewX, viewY;
    Pair plain, far;
  };
  // The far layer stands at (origin - view) x parallax + (centre - origin). For a view at x 300
  // that is (100 - 300) x 0.5 + 140 = 40, while the plain layer goes the full 200, from 140 to
  // -60.
  const Case cases[] = {
      {100, 40, {140, 120}, {140, 120}},   // on the origin: aligned
      {300, 40, {-60, 120}, {40, 120}},    // 200 to the right: the far layer moves 100
      {100, 440, {140, -280}, {140, 20}},  // 400 down: the far layer moves 100
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.viewX << "," << c.viewY);
    map_->setViewpoint(c.viewX, c.viewY);
    // All cases share one map, so a snap is used to make each result independent of where the
    // previous case left the layers.
    map_->snapCamera();
    EXPECT_EQ(pos(1), c.plain);
    EXPECT_EQ(pos(2), c.far);
  }
}
