// quarrow::Camera called from C++: its refusals name the Camera call, the map's
// dynamic names refuse a map that has no camera, and the typed operations share
// one state with the dynamic names (a followed table, layer offsets, tracking).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/map/map.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "Quarrow/quarrow_core/run/camera.hpp"
#include "quarrow_platform/testing/Harness.hpp"

namespace {

using platform::makeTable;
using platform::Value;
using quarrow::Layer;
using quarrow::Map;
using quarrow::Ref;
using Pair = std::pair<double, double>;

// The line break before "(aborting)" is part of this one string, so expectError finds the whole
// error in a single console entry.
std::string errorLine(const std::string& message) {
  namespace tw = quarrow::tellwick;
  return tw::ERROR_STYLE + "Error: " + tw::applyCodeTags(message, tw::ERROR_STYLE) + "\n(aborting)" + tw::RESET;
}

class CameraClass : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings, screen and indent live outside the fixture, so they are reset here to keep one
    // test's changes from reaching the next.
    quarrow::settings::reset();
    quarrow::screen::reset();
    quarrow::tellwick::resetIndent();
    harness_ = std::make_unique<platform::testing::Harness>();
    map_ = Map::create();
  }
  void TearDown() override {
    // The map reference goes before the harness does. The member order gives the same sequence, as
    // map_ is declared after harness_.
    map_ = nullptr;
    harness_.reset();
    quarrow::settings::reset();
  }

  // Two layers, the first tracked; the view update is the camera's alone.
  quarrow::Camera& withCamera() {
    // Layer 1 is tracked and layer 2 is not; the tests below rely on these indexes.
    for (bool tracked : {true, false}) {
      Ref<Layer> layer(new Layer());
      layer->setFieldValue("cameraTrackingEnabled", tracked);
      map_->insert(layer);
      map_->_appendLayer(layer);
    }
    // The layers and their tracking flags must be in place by now, because the camera takes on
    // only the tracked ones.
    auto control = quarrow::camera::addControl(*map_);
    // The lambda keeps its own copy of the handle after this function returns. The viewpoint is
    // settled first, so the layers move to this update's view and not to the previous one.
    map_->updateView = [control] {
      control->processCameraViewpoint();
      control->updateLayers();
    };
    // The camera is null on a map without a control, so it may be dereferenced only after
    // addControl.
    return *map_->camera();
  }

  // Clearing the console first makes the count of one belong to this call alone. The ASSERT guards
  // the index below it, but leaves only this helper, so the calling test goes on.
  void expectError(const std::function<void()>& fn, const std::string& message) {
    harness_->clearConsole();
    EXPECT_THROW(fn(), quarrow::EngineError) << message;
    ASSERT_EQ(harness_->consoleLines().size(), 1u) << message;
    EXPECT_EQ(harness_->consoleLines()[0], errorLine(message));
  }

  std::unique_ptr<platform::testing::Harness> harness_;
  Ref<Map> map_;
};

TEST_F(CameraClass, RefusalsNameTheCameraCallAndChangeNothing) {
  quarrow::Camera& camera = withCamera();
  // None of the cases asks for 0.75, so a refused call that still wrote its value would show up in
  // the loop.
  camera.setTrackingLevel(0.75);
  Layer& untracked = *map_->layer(2);
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  // NaN needs its own case: each ordered comparison with it is false, so a check written as `level
  // <= 0` would let it through. Its text comes from formatNumber, so no spelling of NaN is fixed
  // here.
  const Case cases[] = {
      {[&] { camera.setTrackingLevel(0); },
       "Invalid argument passed to `Camera::setTrackingLevel()`: expected a level > 0 but got 0 instead"},
      {[&] { camera.setTrackingLevel(-0.5); },
       "Invalid argument passed to `Camera::setTrackingLevel()`: expected a level > 0 but got -0.5 instead"},
      {[&] { camera.setTrackingLevel(std::nan("")); },
       "Invalid argument passed to `Camera::setTrackingLevel()`: expected a level > 0 but got " +
           platform::formatNumber(std::nan("")) + " instead"},
      {[&] { camera.setDamping(-2); },
       "Invalid argument passed to `Camera::setDamping()`: expected damping > 0 but got -2 instead"},
      {[&] { camera.setDamping(0); },
       "Invalid argument passed to `Camera::setDamping()`: expected damping > 0 but got 0 instead"},
      {[&] { camera.follow(Value(5)); },
       "Invalid argument passed to `Camera::follow()`: expected a focus with numeric x and y but got 5 instead"},
      {[&] { camera.setLayerOffset(untracked, 1, 2); },
       "Invalid argument passed to `Camera::setLayerOffset()`: the layer is not one that the camera tracks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    expectError(c.call, c.message);
    EXPECT_EQ(camera.trackingLevel(), 0.75);
    EXPECT_FALSE(camera.isTracking());
  }
}

TEST_F(CameraClass, DynamicNamesOnAMapWithoutACameraAreRefused) {
  ASSERT_EQ(map_->camera(), nullptr);
  // An absent camera makes the names test false, yet calling them still raises an engine error
  // that names the call.
  EXPECT_FALSE(map_->setViewpoint);
  EXPECT_FALSE(map_->getTrackingLevel);
  const std::string tail = "()` needs the camera, and this map has none (setting `enableCamera`)";
  expectError([&] { map_->setViewpoint(1, 2); }, "`map.setViewpoint" + tail);
  expectError([&] { map_->getViewpoint(); }, "`map.getViewpoint" + tail);
  // The focus is a valid one, so the missing camera is the only ground for refusal.
  expectError([&] { map_->setCameraFocus(makeTable({{"x", 1}, {"y", 2}}), Value()); }, "`map.setCameraFocus" + tail);
  expectError([&] { map_->setDamping(2); }, "`map.setDamping" + tail);
}

TEST_F(CameraClass, TypedAndDynamicCallsShareOneState) {
  quarrow::Camera& camera = withCamera();
  EXPECT_TRUE(map_->setViewpoint);

  // A followed table is read at each update; switching tracking off forgets it.
  Value focus = makeTable({{"x", 300}, {"y", 200}});
  // False as second argument means no snap: tracking is on at once, but the viewpoint stays at the
  // screen centre until an update. In `map.setCameraFocus()` it is true that holds the snap back.
  camera.follow(focus, false);
  EXPECT_TRUE(camera.isTracking());
  EXPECT_EQ(camera.viewpoint(), Pair(240, 160)) << "not snapped";
  // The table is changed after the call, and the update sees it: 310.5 rounds up to 311.
  focus.set("x", 310.5);
  map_->updateView();
  EXPECT_EQ(map_->getViewpoint(), Pair(311, 200));
  camera.setFocusTracking(false);
  // If the table were still followed, the next update would move the viewpoint to 900.
  focus.set("x", 900);
  camera.setFocusTracking(true);
  map_->updateView();
  EXPECT_EQ(camera.viewpoint(), Pair(311, 200)) << "the table was forgotten";

  // Offsets set either way are one offset, and the update adds it.
  Layer& tracked = *map_->layer(1);
  camera.setLayerOffset(tracked, 7, -3);
  EXPECT_EQ(tracked.getCameraOffset(), Pair(7, -3));
  tracked.setCameraOffset(5, 6);
  EXPECT_EQ(camera.layerOffset(tracked), Pair(5, 6));
  EXPECT_EQ(camera.layerOffset(*map_->layer(2)), Pair(0, 0));
  // With the view on the screen centre the target is 0, so the layer's position is the offset
  // alone. Reaching it in one update takes a tracking level of 1.
  camera.setViewpoint(240, 160);
  map_->updateView();
  EXPECT_EQ(tracked.x(), 5);
  EXPECT_EQ(tracked.y(), 6);

  // Bounds set typed are what the dynamic name keeps for absent edges.
  camera.setBounds(500, 0, 100, 400);
  // False opens the yMax edge to infinity, while the three edges left out keep their typed values.
  map_->setCameraBounds(makeTable({{"yMax", false}}));
  const quarrow::camera::Bounds b = camera.bounds();
  EXPECT_EQ(b.xMin, 100);
  EXPECT_EQ(b.xMax, 500);
  EXPECT_EQ(b.yMin, 0);
  EXPECT_EQ(b.yMax, std::numeric_limits<double>::infinity());
  camera.clearBounds();
  EXPECT_EQ(camera.bounds().xMin, -std::numeric_limits<double>::infinity());
}

}  // namespace
