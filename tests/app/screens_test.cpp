// The screens as a player sees them, measured from rendered frames at 1x and 2x:
// the HUD texts read on every level's floor, a change of scene blends the two
// screens as whole pictures, and the menu has a background.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app.hpp"
#include "game.hpp"
#include "level.hpp"
#include "levels.hpp"
#include "levelselect.hpp"
#include "quarrow_platform/scene/Scene.hpp"
#include "quarrow_platform/services/Record.hpp"
#include "quarrow_platform/services/Settings.hpp"
#include "quarrow_platform/testing/Harness.hpp"

namespace gametest {
namespace {

using namespace platform;

// A frame's pixels, 0..1 per channel.
struct Frame {
  // Rows follow one another without gaps, four bytes a pixel, so pixel (x, y) starts at (y * w +
  // x) * 4. channel() does not check its arguments: x and y must lie inside the frame.
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgba;
  double channel(int x, int y, int c) const {
    return rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4 +
                static_cast<std::size_t>(c)] /
           255.0;
  }
  // Relative luminance of the pixel (sRGB channels made linear first).
  double luminance(int x, int y) const {
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(channel(x, y, 0)) + 0.7152 * linear(channel(x, y, 1)) + 0.0722 * linear(channel(x, y, 2));
  }
};

// The contrast ratio of WCAG, the same whichever luminance comes first. It runs from 1 for equal
// colours to 1.05 / 0.05 = 21 for white on black.
double contrast(double l1, double l2) { return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05); }

// The parameter is the output scale, so each test runs once for each scale listed at the end.
class Screens : public ::testing::TestWithParam<int> {
 protected:
  Screens() : harness_(options(GetParam())) {}
  // This body runs before harness_ is destroyed, so the scenes and the app's state are released
  // while the runtime still exists.
  ~Screens() override {
    platform::scene::reset();
    app::reset();
  }

  static platform::testing::HarnessOptions options(int scale) {
    platform::testing::HarnessOptions o;
    o.resources = ASSETS_DIR;
    // The game's coordinates stay 480 by 320 whatever the scale; at 2x the output is 960 by 640
    // pixels.
    o.runtime.outputWidth = 480 * scale;
    o.runtime.outputHeight = 320 * scale;
    return o;
  }

  // Scenes, record and settings are shared by the whole process, so what an earlier test left is
  // cleared before the scenes are registered and the game starts. The 400 ms let the first screen
  // settle.
  void startGame() {
    platform::scene::reset();
    app::reset();
    services::record().clear();
    services::settings().platformName = "Linux";
    app::registerScenes();
    app::start(harness_.runtime());
    harness_.advance(400);
  }

  // Draws first, because readPixels returns what was last rendered. The clock does not move, so
  // several frames can be taken of the same moment.
  Frame frame() {
    harness_.render();
    Renderer& r = *harness_.runtime().renderer();
    return {r.outputWidth(), r.outputHeight(), r.readPixels()};
  }

  int scale() const { return GetParam(); }
  platform::testing::Harness harness_;
};

// How well a white HUD text reads: its glyphs against what borders them (the
// outline, or the floor without one), and against the bare floor under its box.
struct Legibility {
  // Both are contrast ratios, which are at least 1 once measured; 0 means that nothing could be
  // measured.
  double border = 0, floor = 0;
  std::size_t glyphPixels = 0;
};

// Compares two frames of the same moment, with and without the text. A first pass marks the glyph
// pixels and a second finds the pixels that border them; the mean luminances of glyphs, border and
// floor then give the two ratios. borderPx is in output pixels, the text's bounds are in game
// units.
Legibility measure(const Frame& with, const Frame& without, const Text& text, int scale, int borderPx) {
  Bounds b = text.contentBounds();
  // The box is scaled to pixels, widened by 4 game units on each side so that the outline fits in,
  // and cut to the frame. At 2x an xMin of 10.3 gives floor(20.6) - 8 = 12.
  int x0 = std::max(0, static_cast<int>(std::floor(b.xMin * scale)) - 4 * scale);
  int x1 = std::min(with.w - 1, static_cast<int>(std::ceil(b.xMax * scale)) + 4 * scale);
  int y0 = std::max(0, static_cast<int>(std::floor(b.yMin * scale)) - 4 * scale);
  int y1 = std::min(with.h - 1, static_cast<int>(std::ceil(b.yMax * scale)) + 4 * scale);
  // The glyphs: pixels that the text turned (nearly) white.
  auto isGlyph = [&](int x, int y) {
    double changed = 0;
    for (int c = 0; c < 3; ++c) changed = std::max(changed, std::abs(with.channel(x, y, c) - without.channel(x, y, c)));
    // Both conditions are needed: the first leaves out floor that was bright already, the second
    // the outline and the darker, blended edges of the glyphs.
    return changed > 0.05 && with.luminance(x, y) > 0.85;
  };
  // The mask covers the whole frame, so it is indexed like the frame. It has to be complete before
  // the second pass, which also looks at pixels to the right and below.
  std::vector<char> glyph(static_cast<std::size_t>(with.w) * static_cast<std::size_t>(with.h), 0);
  double glyphSum = 0, floorSum = 0, borderSum = 0;
  std::size_t glyphs = 0, floors = 0, borders = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      // The floor is averaged over the whole box in the frame without text, so it includes what
      // the glyphs hide.
      floorSum += without.luminance(x, y);
      ++floors;
      if (isGlyph(x, y)) {
        glyph[static_cast<std::size_t>(y) * static_cast<std::size_t>(with.w) + static_cast<std::size_t>(x)] = 1;
        glyphSum += with.luminance(x, y);
        ++glyphs;
      }
    }
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      if (glyph[static_cast<std::size_t>(y) * static_cast<std::size_t>(with.w) + static_cast<std::size_t>(x)]) continue;
      bool near = false;
      // Searches the square around the pixel, 5 by 5 for a borderPx of 2, and both loops stop at
      // the first glyph pixel found.
      for (int dy = -borderPx; dy <= borderPx && !near; ++dy)
        for (int dx = -borderPx; dx <= borderPx && !near; ++dx) {
          int u = x + dx, v = y + dy;
          near = u >= 0 && v >= 0 && u < with.w && v < with.h &&
                 glyph[static_cast<std::size_t>(v) * static_cast<std::size_t>(with.w) + static_cast<std::size_t>(u)];
        }
      if (!near) continue;
      borderSum += with.luminance(x, y);
      ++borders;
    }
  Legibility out;
  out.glyphPixels = glyphs;
  // Avoids dividing by zero. The ratios stay 0, so a text that is not drawn cannot pass the
  // contrast limit.
  if (glyphs == 0 || borders == 0) return out;
  double glyphL = glyphSum / static_cast<double>(glyphs);
  out.border = contrast(glyphL, borderSum / static_cast<double>(borders));
  out.floor = contrast(glyphL, floorSum / static_cast<double>(floors));
  return out;
}

TEST_P(Screens, HudTextsReadOnEveryLevelsFloor) {
  startGame();
  std::printf("HUD contrast at %dx (glyphs : border | glyphs : bare floor)\n", scale());
  for (int n = 1; n <= app::levels::kCount; ++n) {
    SCOPED_TRACE("level " + std::to_string(n));
    Point at = app::LevelSelectScene::buttonPosition(n);
    harness_.tap(at.x + 10, at.y + 30);
    harness_.advance(400);
    app::LevelScene* level = app::currentLevelScene();
    ASSERT_NE(level, nullptr);
    Text* texts[2] = {level->counterText(), level->levelText()};
    // Nothing advances the clock between the two frames, so the texts are the only difference
    // between them. They are shown again before the level goes on.
    Frame with = frame();
    for (Text* t : texts) t->setVisible(false);
    Frame without = frame();
    for (Text* t : texts) t->setVisible(true);
    const char* names[2] = {"counter", "level number"};
    std::printf("  level %2d:", n);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(names[i]);
      // The outline's width is in game units; 1.5 at 2x gives 3 pixels. The minimum of 1 lets a
      // text without an outline be measured against the floor next to it.
      int borderPx = std::max(1, static_cast<int>(std::lround(texts[i]->outlineWidth() * scale())));
      Legibility l = measure(with, without, *texts[i], scale(), borderPx);
      ASSERT_GT(l.glyphPixels, 10u) << "the text is drawn";
      EXPECT_GE(l.border, 3.0) << "large text needs at least 3:1";
      // The ratio against the bare floor is only printed; the limit applies to the border.
      std::printf("  %s %.1f:1 | %.1f:1", names[i], l.border, l.floor);
    }
    std::printf("\n");
    // Goes back to the level select, where the next turn of the loop taps its button.
    harness_.tap(app::kDoneButtonAt.x, app::kDoneButtonAt.y);
    harness_.advance(400);
  }
}

// One cross-fade, frame by frame, against the linear blend of the two screens
// that it goes between. The scenes do not move while it runs, so each screen is
// drawn alone at the same moment.
struct FadeFigures {
  double worst = 0;       // largest difference of a channel from the blend
  double brightness = 1;  // the frame's mean over the blend's, at the frame nearest 217 ms
  double worstAt217 = 0;
};

// Starts a change of scene and checks each frame of it. The two screens are drawn alone at the
// same moment and blended here by the incoming view's alpha, which gives the picture to compare
// with.
FadeFigures followFade(platform::testing::Harness& h, const std::function<void()>& start,
                       const std::function<Frame()>& render) {
  // Must come before the names are read: only after the tap are "current" and "previous" the two
  // screens of this fade.
  start();
  FadeFigures out;
  double begun = h.now();
  std::string inName = platform::scene::getSceneName("current");
  platform::scene::Scene* in = platform::scene::getScene(inName);
  platform::scene::Scene* outgoing = platform::scene::getScene(platform::scene::getSceneName("previous"));
  double bestTo217 = 1e9;
  while (platform::scene::isTransitioning()) {
    h.advance(1000.0 / 60);
    // The step may have ended the fade, and then there is no mixed picture left to compare.
    if (!platform::scene::isTransitioning()) break;
    // Both alphas are kept, as the drawing below overwrites them.
    double a = in->view()->alpha();
    double outAlpha = outgoing ? outgoing->view()->alpha() : 1;
    Frame mixed = render();
    // Each screen whole and alone.
    in->view()->setVisible(false);
    if (outgoing) outgoing->view()->setAlpha(1);
    Frame before = render();
    in->view()->setVisible(true);
    in->view()->setAlpha(1);
    if (outgoing) outgoing->view()->setVisible(false);
    Frame after = render();
    // The views get back the state they had in the fade, so that the next step continues from
    // there.
    in->view()->setAlpha(a);
    if (outgoing) {
      outgoing->view()->setVisible(true);
      outgoing->view()->setAlpha(outAlpha);
    }
    double worst = 0, sumMixed = 0, sumBlend = 0;
    for (std::size_t i = 0; i < mixed.rgba.size(); ++i) {
      if (i % 4 == 3) continue;
      // Blends the stored byte values, not linear light: with a = 0.25, 200 over 40 gives 50 + 30
      // = 80.
      double blend = (a * after.rgba[i] + (1 - a) * before.rgba[i]) / 255.0;
      double got = mixed.rgba[i] / 255.0;
      worst = std::max(worst, std::abs(got - blend));
      sumMixed += got;
      sumBlend += blend;
    }
    out.worst = std::max(out.worst, worst);
    double t = h.now() - begun;
    // Keeps the figures of the frame closest to 217 ms. At 60 steps a second that is the 13th, at
    // about 216.7 ms; a shorter fade leaves its last frame.
    if (std::abs(t - 217) < bestTo217) {
      bestTo217 = std::abs(t - 217);
      out.brightness = sumBlend > 0 ? sumMixed / sumBlend : 1;
      out.worstAt217 = worst;
    }
  }
  return out;
}

TEST_P(Screens, ACrossFadeIsALinearBlendOfTheTwoScreens) {
  startGame();
  auto render = [this] { return frame(); };
  // Returns the tap as a function to be called later, so that followFade can set it off itself.
  auto tap = [this](double x, double y) { return [this, x, y] { harness_.tap(x, y); }; };
  Point level1 = app::LevelSelectScene::buttonPosition(1);
  struct Step {
    const char* name;
    std::function<void()> start;
  } steps[] = {
      {"level select to level 1", tap(level1.x + 10, level1.y + 30)},
      {"level 1 to the level select", tap(app::kDoneButtonAt.x, app::kDoneButtonAt.y)},
      {"level select to the menu", tap(140, 30)},
      {"menu to the level select", tap(30, 30)},
  };
  std::printf("cross-fades at %dx: worst channel difference from a linear blend over the fade; at 217 ms\n", scale());
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Each step starts on the screen where the one before ended, so their order matters.
    // followFade returns only when the fade is over.
    FadeFigures f = followFade(harness_, step.start, render);
    // 0.05 is about 13 of the 255 steps of a channel.
    EXPECT_LE(f.worst, 0.05);
    EXPECT_NEAR(f.brightness, 1, 0.05);
    std::printf("  %-28s worst %.3f; at 217 ms worst %.3f, brightness %.1f %% of the blend\n", step.name, f.worst,
                f.worstAt217, 100 * f.brightness);
  }
}

TEST_P(Screens, TheMenuIsNotBareBlack) {
  startGame();
  harness_.tap(140, 30);  // the settings button
  harness_.advance(400);
  ASSERT_EQ(platform::scene::currentSceneName(), app::scenes::kMenu);
  Frame f = frame();
  std::size_t black = 0, pixels = static_cast<std::size_t>(f.w) * static_cast<std::size_t>(f.h);
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x) black += f.luminance(x, y) < 0.003;
  // Less than one pixel in a hundred may be black: at 1x, fewer than 1536 of 153600.
  EXPECT_LT(black, pixels / 100) << "a background lies behind the controls";
}

INSTANTIATE_TEST_SUITE_P(Scales, Screens, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "x"; });

}  // namespace
}  // namespace gametest
