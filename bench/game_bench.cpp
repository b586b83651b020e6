// The game's benchmarks: one 60 Hz frame of a level in play (a sample, the
// physics step, the contacts, drawing 960 x 640) against the same frame of an
// empty stage; frames of the level select and of a cross-fade; a level's scene
// entry; one level played by the autoplayer.
#include <benchmark/benchmark.h>

#include "app.hpp"
#include "autoplay.hpp"
#include "game.hpp"
#include "level.hpp"
#include "levelselect.hpp"
#include "quarrow_platform/scene/Scene.hpp"
#include "quarrow_platform/services/Record.hpp"
#include "quarrow_platform/services/Settings.hpp"
#include "quarrow_platform/testing/Harness.hpp"

namespace {

using namespace platform;

platform::testing::HarnessOptions options() {
  platform::testing::HarnessOptions o;
  o.resources = TILTMAZE_ASSETS_DIR;
  o.runtime.outputWidth = 960;
  o.runtime.outputHeight = 640;
  return o;
}

void startGame(platform::testing::Harness& h) {
  platform::scene::reset();
  app::reset();
  services::settings().platformName = "Linux";
  app::registerScenes();
  app::start(h.runtime());
}

Point levelButton(int n) {
  Point at = app::LevelSelectScene::buttonPosition(n);
  return {at.x + 10, at.y + 30};
}

void BM_emptyFrame(benchmark::State& state) {
  platform::testing::Harness h(options());
  h.runtime().setAccelerometerInterval(60);
  for (auto _ : state) {
    h.advance(h.runtime().frameMs());
    h.render();
  }
}
BENCHMARK(BM_emptyFrame)->Unit(benchmark::kMillisecond);

void BM_gameFrame(benchmark::State& state) {
  platform::testing::Harness h(options());
  startGame(h);
  Point p = levelButton(13);
  h.tap(p.x, p.y);
  h.advance(400);
  h.tilt(0.05, -0.2);
  for (auto _ : state) {
    h.advance(h.runtime().frameMs());
    h.render();
  }
  platform::scene::reset();
  app::reset();
}
BENCHMARK(BM_gameFrame)->Unit(benchmark::kMillisecond);

// From the tap on the level's button to the end of the cross-fade, and back.
void BM_enterLevel(benchmark::State& state) {
  platform::testing::Harness h(options());
  startGame(h);
  Point p = levelButton(13);
  for (auto _ : state) {
    h.tap(p.x, p.y);
    h.advance(340);
    state.PauseTiming();
    h.tap(16, 15);
    h.advance(340);
    services::record().clear();
    state.ResumeTiming();
  }
  platform::scene::reset();
  app::reset();
}
BENCHMARK(BM_enterLevel)->Unit(benchmark::kMillisecond);

// The level select drawn again as it stands (its shapes' pictures kept), and while
// its grid moves by a fraction of a pixel each frame (every button and star is
// rasterised afresh), and one frame in the middle of the cross-fade into a level
// (the incoming scene drawn into a picture first).
void BM_levelSelectFrame(benchmark::State& state) {
  platform::testing::Harness h(options());
  startGame(h);
  h.advance(400);
  auto* select = dynamic_cast<app::LevelSelectScene*>(platform::scene::getScene("levelselect"));
  Group& grid = select->scrollView()->content();
  double y0 = grid.y();
  double step = state.range(0) ? 0.37 : 0;
  int frame = 0;
  for (auto _ : state) {
    grid.setPosition(grid.x(), y0 - step * (++frame % 20));
    h.advance(h.runtime().frameMs());
    h.render();
  }
  platform::scene::reset();
  app::reset();
}
BENCHMARK(BM_levelSelectFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_crossFadeFrame(benchmark::State& state) {
  platform::testing::Harness h(options());
  startGame(h);
  h.advance(400);
  Point p = levelButton(13);
  h.tap(p.x, p.y);
  h.advance(150);
  for (auto _ : state) h.render();
  platform::scene::reset();
  app::reset();
}
BENCHMARK(BM_crossFadeFrame)->Unit(benchmark::kMillisecond);

// One level from the tap to the win, headless, nothing drawn.
void BM_autoplayLevel(benchmark::State& state) {
  platform::testing::Harness h(options());
  startGame(h);
  int level = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto results = app::autoplay::playHeadless(h.runtime(), {level, level, {}});
    if (results.empty() || !results[0].won) state.SkipWithError("the level was not won");
    services::record().clear();
  }
  platform::scene::reset();
  app::reset();
}
BENCHMARK(BM_autoplayLevel)->Arg(1)->Arg(25)->Unit(benchmark::kMillisecond);

}  // namespace
