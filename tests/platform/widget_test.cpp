// Buttons and the scroll view through the harness: when a button acts and what
// it reports, its pressed looks (checked in rendered pixels too), labels and
// the enabled switch; the scroll view's drags, elastic ends, clipping, and the
// hand-over between a button inside it and the view. Test images are written
// into a scratch resource folder by the tests themselves.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/testing/Harness.hpp"
#include "quarrow_platform/widget/Button.hpp"
#include "quarrow_platform/widget/ScrollView.hpp"

using namespace platform;
using namespace platform::widget;
namespace fs = std::filesystem;

namespace {

fs::path scratchResources() {
  std::random_device rd;
  fs::path dir = fs::temp_directory_path() / ("tiltmaze-widgets-" + std::to_string(rd()));
  fs::create_directories(dir);
  return dir;
}

void writeSolidPng(const fs::path& path, Uint8 r, Uint8 g, Uint8 b) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_RGBA32);
  ASSERT_NE(s, nullptr);
  SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, r, g, b, 255));
  EXPECT_EQ(IMG_SavePNG(s, path.string().c_str()), 0) << IMG_GetError();
  SDL_FreeSurface(s);
}

platform::testing::HarnessOptions withResources(const fs::path& dir) {
  platform::testing::HarnessOptions o;
  o.resources = dir;
  return o;
}

// A red and a blue image in a resource folder of the test's own.
class WidgetTest : public ::testing::Test {
 protected:
  WidgetTest() : dir(scratchResources()), h((prepare(dir), withResources(dir))) {}
  ~WidgetTest() override {
    images::clearCache();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static void prepare(const fs::path& d) {
    images::clearCache();
    writeSolidPng(d / "red.png", 255, 0, 0);
    writeSolidPng(d / "blue.png", 0, 0, 255);
  }

  void expectPixel(int x, int y, Color want, const char* what) {
    Color got = h.pixel(x, y);
    EXPECT_NEAR(got.r, want.r, 0.02) << what;
    EXPECT_NEAR(got.g, want.g, 0.02) << what;
    EXPECT_NEAR(got.b, want.b, 0.02) << what;
  }

  fs::path dir;
  platform::testing::Harness h;
};

// Counts what a button reports, phases joined by commas.
struct Reports {
  int presses = 0, releases = 0;
  std::string phases;
  void hook(ButtonOptions& o) {
    o.onPress = [this](const ButtonEvent&) { ++presses; };
    o.onRelease = [this](const ButtonEvent& e) {
      ++releases;
      EXPECT_EQ(e.phase, TouchPhase::Ended);
    };
    o.onEvent = [this](const ButtonEvent& e) {
      if (!phases.empty()) phases += ",";
      phases += e.phaseName();
    };
  }
};

// The level select's open-level look.
ShapeButtonOptions levelButton(std::string id, double x, double y) {
  ShapeButtonOptions o;
  o.id = id;
  o.label = id;
  o.x = x;
  o.y = y;
  o.width = 48;
  o.height = 32;
  o.cornerRadius = 8;
  o.fillColor = {0, 0.5, 1, 1};
  o.fillOverColor = {0.5, 0.75, 1, 1};
  o.strokeColor = {0, 0, 1, 1};
  o.strokeOverColor = {0.333, 0.667, 1, 1};
  o.strokeWidth = 2;
  o.font = std::string(kSystemFontBold);
  o.fontSize = 18;
  o.labelColor = {1, 1, 1, 1};
  o.labelOverColor = {0.5, 0.5, 0.5, 1};
  o.labelYOffset = -6;
  return o;
}

}  // namespace

// --- buttons -------------------------------------------------------------------

TEST_F(WidgetTest, AButtonActsOnlyWhenTheTouchEndsOnIt) {
  struct Step {
    TouchPhase phase;
    double x, y;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int presses, releases;
    const char* phases;
  };
  using P = TouchPhase;
  // The button covers x 216..264, y 144..176.
  const std::vector<Case> cases = {
      {"tap", {{P::Began, 240, 160}, {P::Ended, 240, 160}}, 1, 1, "began,ended"},
      {"moves on it", {{P::Began, 240, 160}, {P::Moved, 260, 170}, {P::Ended, 260, 170}}, 1, 1, "began,moved,ended"},
      {"ends elsewhere",
       {{P::Began, 240, 160}, {P::Moved, 400, 300}, {P::Ended, 400, 300}},
       1,
       0,
       "began,moved,cancelled"},
      {"leaves and comes back",
       {{P::Began, 240, 160}, {P::Moved, 400, 300}, {P::Moved, 250, 150}, {P::Ended, 250, 150}},
       1,
       1,
       "began,moved,moved,ended"},
      {"begins elsewhere", {{P::Began, 400, 300}, {P::Moved, 240, 160}, {P::Ended, 240, 160}}, 0, 0, ""},
      {"cancelled", {{P::Began, 240, 160}, {P::Cancelled, 240, 160}}, 1, 0, "began,cancelled"},
      {"just off the corner", {{P::Began, 214, 142}, {P::Ended, 214, 142}}, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reports r;
    ShapeButtonOptions o = levelButton("3", 240, 160);
    r.hook(o);
    auto button = newButton(nullptr, o);
    for (const Step& s : c.steps) h.touch(s.phase, s.x, s.y);
    EXPECT_EQ(r.presses, c.presses);
    EXPECT_EQ(r.releases, c.releases);
    EXPECT_EQ(r.phases, c.phases);
    EXPECT_FALSE(button->isPressed());
    button->removeSelf();
  }
}

TEST_F(WidgetTest, AShapeButtonShowsItsPressedColoursWhileTheTouchIsOverIt) {
  auto button = newButton(nullptr, levelButton("3", 240, 160));
  Rect* shape = button->shape();
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->cornerRadius(), 8);
  EXPECT_EQ(shape->width(), 48);
  EXPECT_EQ(shape->strokeWidth(), 2);
  EXPECT_EQ(button->label()->y(), -6) << "the label sits 6 units above the centre";

  struct Look {
    Color fill, stroke, label;
  };
  const Look normal{{0, 0.5, 1, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
  const Look pressed{{0.5, 0.75, 1, 1}, {0.333, 0.667, 1, 1}, {0.5, 0.5, 0.5, 1}};
  auto expectLook = [&](const Look& want, const char* when) {
    EXPECT_EQ(shape->fill(), want.fill) << when;
    EXPECT_EQ(shape->stroke(), want.stroke) << when;
    EXPECT_EQ(button->label()->color(), want.label) << when;
    h.render();
    expectPixel(230, 170, want.fill, when);  // inside the outline, clear of the label
  };

  expectLook(normal, "at rest");
  h.touch(TouchPhase::Began, 240, 160);
  expectLook(pressed, "pressed");
  h.touch(TouchPhase::Moved, 300, 160);
  expectLook(normal, "moved off");
  h.touch(TouchPhase::Moved, 245, 165);
  expectLook(pressed, "back on");
  h.touch(TouchPhase::Ended, 245, 165);
  expectLook(normal, "released");
}

TEST_F(WidgetTest, AnImageButtonSwapsToItsPressedImageOrTintsItsImage) {
  struct Case {
    const char* name;
    const char* overFile;
    Color restPixel, pressedPixel;
  };
  for (const Case& c : {Case{"pressed image", "blue.png", {1, 0, 0, 1}, {0, 0, 1, 1}},
                        Case{"tint", "", {1, 0, 0, 1}, {0.75, 0, 0, 1}}}) {
    SCOPED_TRACE(c.name);
    ImageButtonOptions o;
    o.defaultFile = "red.png";
    o.overFile = c.overFile;
    o.width = 142;
    o.height = 80;
    o.x = 240;
    o.y = 160;
    Reports r;
    r.hook(o);
    auto button = newButton(nullptr, o);
    ASSERT_NE(button->defaultImage()->image(), nullptr) << "loaded from the resource folder";
    EXPECT_EQ(button->defaultImage()->width(), 142);
    EXPECT_EQ(button->defaultImage()->height(), 80);
    EXPECT_EQ(button->overImage() != nullptr, std::string(c.overFile) != "");

    h.render();
    expectPixel(240, 160, c.restPixel, "at rest");
    h.touch(TouchPhase::Began, 200, 140);
    h.render();
    expectPixel(240, 160, c.pressedPixel, "pressed");
    h.touch(TouchPhase::Ended, 200, 140);
    h.render();
    expectPixel(240, 160, c.restPixel, "released");
    EXPECT_EQ(r.releases, 1);
    button->removeSelf();
  }
}

TEST_F(WidgetTest, LabelsIdsAndEmboss) {
  ShapeButtonOptions o = levelButton("12", 100, 100);
  o.emboss = true;
  auto button = newButton(nullptr, o);
  EXPECT_EQ(button->getLabel(), "12");
  EXPECT_EQ(button->id(), "12");
  EXPECT_EQ(button->getField(Value("id")).asText(), "12");
  // The shape, two emboss copies and the label, the label on top.
  ASSERT_EQ(button->numChildren(), 4u);
  EXPECT_EQ(button->child(3), button->label());
  button->setLabel("13");
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(static_cast<Text*>(button->child(i))->text(), "13");
  EXPECT_EQ(button->getLabel(), "13");

  ImageButtonOptions lock;
  lock.defaultFile = "red.png";
  lock.width = 48;
  lock.height = 32;
  lock.label = "9";
  lock.labelYOffset = 6;
  auto locked = newButton(nullptr, lock);
  EXPECT_EQ(locked->label()->y(), 6) << "below the centre";
  EXPECT_EQ(locked->numChildren(), 2u) << "no emboss copies unless asked";
}

TEST_F(WidgetTest, ADisabledButtonTakesNoTouchAndLetsItThrough) {
  int below = 0;
  auto under = display::newRect(nullptr, 240, 160, 200, 200);
  under->addTouchListener([&](const TouchEvent& e) {
    if (e.phase == TouchPhase::Began) ++below;
    return true;
  });
  Reports r;
  ShapeButtonOptions o = levelButton("8", 240, 160);
  o.enabled = false;
  r.hook(o);
  auto button = newButton(nullptr, o);
  EXPECT_FALSE(button->isEnabled());
  h.tap(240, 160);
  EXPECT_EQ(r.presses + r.releases, 0);
  EXPECT_EQ(r.phases, "");
  EXPECT_EQ(below, 1) << "the touch went on to what lies below";
  EXPECT_EQ(button->shape()->fill(), (Color{0, 0.5, 1, 1})) << "never looked pressed";

  // Enabled, it acts; disabled in the middle of a touch, the touch is over for it.
  button->setEnabled(true);
  h.tap(240, 160);
  EXPECT_EQ(r.releases, 1);
  h.touch(TouchPhase::Began, 240, 160);
  button->setEnabled(false);
  EXPECT_FALSE(button->isPressed());
  h.touch(TouchPhase::Ended, 240, 160);
  EXPECT_EQ(r.releases, 1);
  EXPECT_EQ(r.phases, "began,ended,began,cancelled");
}

TEST_F(WidgetTest, AButtonMayRemoveItselfWhenItActs) {
  Ref<ShapeButton> button;
  int releases = 0;
  ShapeButtonOptions o = levelButton("1", 240, 160);
  o.onRelease = [&](const ButtonEvent& e) {
    ++releases;
    e.target->removeSelf();
  };
  button = newButton(nullptr, o);
  button = nullptr;  // only the stage holds it now
  h.tap(240, 160);
  EXPECT_EQ(releases, 1);
  h.tap(240, 160);
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(h.stage().numChildren(), 0u);
}

// --- the scroll view -----------------------------------------------------------

namespace {

// A 200 x 100 window centred at (240, 160) (so x 140..340, y 110..210) on ten
// buttons in a column at content (100, 20 + 40 i), each 80 x 30, ids "1".."10":
// the content is 395 high, so it scrolls up to 295.
struct Column {
  Ref<ScrollView> view;
  std::vector<Ref<ShapeButton>> buttons;
  std::vector<int> releases = std::vector<int>(10, 0);
  std::vector<std::string> phases = std::vector<std::string>(10);

  explicit Column(ScrollViewOptions o = {}) {
    o.x = 240;
    o.y = 160;
    o.width = 200;
    o.height = 100;
    o.horizontalScrollDisabled = true;
    view = newScrollView(nullptr, o);
    for (int i = 0; i < 10; ++i) {
      ShapeButtonOptions b;
      b.id = std::to_string(i + 1);
      b.label = b.id;
      b.x = 100;
      b.y = 20 + 40 * i;
      b.width = 80;
      b.height = 30;
      b.onRelease = [this, i](const ButtonEvent&) { ++releases[i]; };
      b.onEvent = [this, i](const ButtonEvent& e) {
        if (!phases[i].empty()) phases[i] += ",";
        phases[i] += e.phaseName();
      };
      auto button = newButton(nullptr, b);
      view->insert(button);
      buttons.push_back(button);
    }
  }
  int totalReleases() const {
    int n = 0;
    for (int r : releases) n += r;
    return n;
  }
};

}  // namespace

TEST_F(WidgetTest, ATapOnAButtonInAScrolledViewReachesTheButton) {
  Column col;
  EXPECT_EQ(col.view->minOffsetY(), -295);
  // Button "5" is at content y 180: below the window until the view scrolls.
  h.tap(240, 290);
  EXPECT_EQ(col.totalReleases(), 0) << "what lies outside the window cannot be touched";

  // A drag on the gap between buttons "2" and "3" (content y 80) moves the content up by 100.
  h.drag({240, 190}, {240, 90}, 5);
  EXPECT_EQ(col.view->getContentPosition().y, -100);
  EXPECT_EQ(col.view->getContentPosition().x, 0);
  EXPECT_EQ(col.totalReleases(), 0);

  h.tap(240, 190);  // content y 180 now shows at window y 80
  EXPECT_EQ(col.releases[4], 1);
  EXPECT_EQ(col.totalReleases(), 1);
  EXPECT_EQ(col.view->getContentPosition().y, -100) << "a tap does not move the view";
}

TEST_F(WidgetTest, ADragThatBeginsOnAButtonMovesTheViewAndNotTheButton) {
  Column col;
  // Button "2" is at content y 60, window y 170.
  h.touch(TouchPhase::Began, 240, 170);
  EXPECT_TRUE(col.buttons[1]->isPressed());
  h.touch(TouchPhase::Moved, 240, 164);  // 6 units: still a press
  EXPECT_TRUE(col.buttons[1]->isPressed());
  EXPECT_EQ(col.view->getContentPosition().y, 0);
  h.touch(TouchPhase::Moved, 240, 150);  // 20 units: a drag of the view
  EXPECT_FALSE(col.buttons[1]->isPressed());
  EXPECT_EQ(h.runtime().touchFocus(), col.view.get());
  EXPECT_EQ(col.view->getContentPosition().y, -20) << "the content stays under the finger";
  h.touch(TouchPhase::Moved, 240, 120);
  h.touch(TouchPhase::Ended, 240, 120);
  EXPECT_EQ(col.view->getContentPosition().y, -50);
  EXPECT_EQ(col.totalReleases(), 0);
  EXPECT_EQ(col.phases[1], "began,moved,cancelled");

  // A small wander is still a tap on the button.
  h.touch(TouchPhase::Began, 240, 165);  // content y 105: button "3"
  h.touch(TouchPhase::Moved, 244, 171);
  h.touch(TouchPhase::Ended, 244, 171);
  EXPECT_EQ(col.releases[2], 1);
  EXPECT_EQ(col.view->getContentPosition().y, -50);

  // A sideways move in a view that scrolls only up and down is no drag of it.
  h.touch(TouchPhase::Began, 240, 165);
  h.touch(TouchPhase::Moved, 255, 165);
  EXPECT_TRUE(col.buttons[2]->isPressed());
  h.touch(TouchPhase::Ended, 255, 165);
  EXPECT_EQ(col.releases[2], 2);
}

TEST_F(WidgetTest, ADisabledButtonInTheViewLetsTheDragMoveTheView) {
  Column col;
  col.buttons[1]->setEnabled(false);
  h.drag({240, 170}, {240, 130}, 4);
  EXPECT_EQ(col.view->getContentPosition().y, -40);
  EXPECT_EQ(col.phases[1], "");
}

TEST_F(WidgetTest, TheEndsAreElasticAndSpringBack) {
  struct Case {
    const char* name;
    bool bounce;
    double pull;                  // finger travel, + down (past the top), - up (past the bottom)
    double restAt;                // where the content comes to rest
    double minDuring, maxDuring;  // offset bounds while the finger holds it
  };
  const std::vector<Case> cases = {
      {"past the top", true, 80, 0, 10, 60},
      {"past the bottom", true, -400, -295, -360, -300},
      {"past the top, no bounce", false, 80, 0, 0, 0},
      {"past the bottom, no bounce", false, -400, -295, -295, -295},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollViewOptions o;
    o.isBounceEnabled = c.bounce;
    Column col(o);
    double y0 = c.pull > 0 ? 115 : 205;
    h.touch(TouchPhase::Began, 150, y0);  // left of the buttons: on the background
    for (int i = 1; i <= 4; ++i) {
      h.advance(16);
      h.touch(TouchPhase::Moved, 150, y0 + c.pull * i / 4);
    }
    double during = col.view->getContentPosition().y;
    EXPECT_GE(during, c.minDuring);
    EXPECT_LE(during, c.maxDuring);
    EXPECT_TRUE(col.view->isDragging());
    h.touch(TouchPhase::Ended, 150, y0 + c.pull);
    EXPECT_FALSE(col.view->isDragging());
    if (c.bounce) {
      h.advance(kScrollReturnMs - 1);
      EXPECT_NE(col.view->getContentPosition().y, c.restAt) << "still springing back";
      h.advance(1);
    }
    EXPECT_EQ(col.view->getContentPosition().y, c.restAt);
    col.view->removeSelf();
  }
}

TEST_F(WidgetTest, ScrollingToAPositionStaysInTheRange) {
  Column col;
  col.view->scrollToPosition(0, -1000);
  EXPECT_EQ(col.view->getContentPosition().y, -295);
  col.view->scrollToPosition(50, 40, 200);
  h.advance(200);
  EXPECT_EQ(col.view->getContentPosition().y, 0);
  EXPECT_EQ(col.view->getContentPosition().x, 0) << "sideways scrolling is off";
  h.drag({150, 160}, {250, 160}, 4);
  EXPECT_EQ(col.view->getContentPosition().x, 0);

  // Content no taller than the window does not scroll, but still stretches.
  ScrollViewOptions o;
  o.width = 100;
  o.height = 100;
  o.x = 60;
  o.y = 60;
  o.horizontalScrollDisabled = true;
  auto small = newScrollView(nullptr, o);
  small->insert(display::newRect(nullptr, 50, 50, 40, 40));
  EXPECT_EQ(small->minOffsetY(), 0);
  h.touch(TouchPhase::Began, 60, 20);
  h.touch(TouchPhase::Moved, 60, 50);
  EXPECT_GT(small->getContentPosition().y, 0);
  h.touch(TouchPhase::Ended, 60, 50);
  h.advance(kScrollReturnMs);
  EXPECT_EQ(small->getContentPosition().y, 0);
}

TEST_F(WidgetTest, ContentOutsideTheWindowIsNotDrawn) {
  ScrollViewOptions o;
  o.x = 240;
  o.y = 160;
  o.width = 200;
  o.height = 100;
  o.hideBackground = true;
  auto view = newScrollView(nullptr, o);
  // A red square far larger than the window, from content (-100, -100) to (500, 500).
  auto square = display::newRect(nullptr, 200, 200, 600, 600);
  square->setFill({1, 0, 0, 1});
  int touches = 0;
  square->addTouchListener([&](const TouchEvent& e) {
    if (e.phase == TouchPhase::Began) ++touches;
    return false;  // on to the view, which drags
  });
  view->insert(square);

  // What is clipped away cannot be touched either, nor can the view there.
  h.touch(TouchPhase::Began, 240, 250);
  EXPECT_EQ(touches, 0);
  EXPECT_FALSE(view->isDragging());
  h.touch(TouchPhase::Ended, 240, 250);
  h.touch(TouchPhase::Began, 240, 200);
  EXPECT_EQ(touches, 1);
  EXPECT_TRUE(view->isDragging());
  h.touch(TouchPhase::Ended, 240, 200);

  h.render();
  const Color red{1, 0, 0, 1}, black{0, 0, 0, 1};
  expectPixel(240, 160, red, "inside the window");
  expectPixel(141, 111, red, "inside, at the top-left corner");
  expectPixel(338, 208, red, "inside, at the bottom-right corner");
  expectPixel(240, 100, black, "above");
  expectPixel(240, 220, black, "below");
  expectPixel(130, 160, black, "left");
  expectPixel(350, 160, black, "right");
  EXPECT_EQ(view->getField(Value("contentWidth")).asNumber(), 200);
  EXPECT_EQ(view->getField(Value("contentHeight")).asNumber(), 100);

  // Nested clips: a clipped group inside the content only narrows the window.
  auto inner = display::newGroup(&view->content());
  inner->setClip(Bounds{150, 0, 400, 400});  // content x 150.. shows, that is x 290..
  auto blue = display::newRect(inner.get(), 200, 50, 600, 600);
  blue->setFill({0, 0, 1, 1});
  h.render();
  expectPixel(250, 160, red, "left of the inner clip");
  expectPixel(300, 160, {0, 0, 1, 1}, "inside both clips");
  expectPixel(350, 160, black, "inside the inner clip, outside the window");
}
