// The scroller example program: in a window (tilt with the arrow keys, WASD,
// dragging with the right mouse button, or a real sensor), or headless for a
// number of frames with a fixed tilt, writing the last frame as PNG and one line
// of where things ended up. Exit status: 0, 1 (the map was refused, no window
// could be opened, or the picture could not be written), 2 (bad command line).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>

#include "quarrow_platform/render/Renderer.hpp"
#include "scroller/scene.hpp"

int main(int argc, char** argv) {
  CLI::App app{"Scroller: a ball rolled through a map larger than the screen"};
  bool headless = false;
  int frames = 240;
  std::string out = "scroller.png";
  std::vector<double> tilt{0.0, -0.5};
  std::vector<double> start;
  int width = 960, height = 640;
  std::string assets = SCROLLER_ASSETS;
  double quitAfter = 0;
  std::string capture;
  app.add_flag("--headless", headless, "Run without a window and write the last frame as PNG");
  app.add_option("--frames", frames, "Headless: frames to run (60 per second)")->check(CLI::Range(0, 1000000));
  app.add_option("--out", out, "Headless: PNG file to write");
  app.add_option("--tilt", tilt, "Headless: xGravity,yGravity in g")->delimiter(',')->expected(2);
  app.add_option("--start", start, "The ball's start X,Y in map pixels (default: the map's start)")
      ->delimiter(',')
      ->expected(2);
  app.add_option("--width", width, "Output width in pixels")->check(CLI::Range(16, 8192));
  app.add_option("--height", height, "Output height in pixels")->check(CLI::Range(16, 8192));
  app.add_option("--assets", assets, "Folder with scroller.json and its pictures");
  app.add_option("--quit-after", quitAfter, "Window: close after this many ms")->check(CLI::PositiveNumber);
  app.add_option("--capture", capture, "Window: capture the screen into this PNG when closing");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    std::fprintf(stderr, "scroller: %s\n(scroller --help)\n", e.what());
    return 2;
  }

  platform::RuntimeOptions options;
  options.window = !headless;
  options.outputWidth = width;
  options.outputHeight = height;
  options.title = "scroller";
  options.background = {0.1, 0.12, 0.2, 1};
  platform::Runtime runtime(options);
  std::optional<std::pair<double, double>> from;
  if (start.size() == 2) from = std::pair<double, double>(start[0], start[1]);
  std::unique_ptr<examples::Scroller> scene;
  try {
    scene = examples::buildScroller(runtime, assets, from);
  } catch (const quarrow::EngineError& e) {
    std::fprintf(stderr, "scroller: the map could not be built: %s\n", e.what());
    return 1;
  }

  if (!headless) {
    if (!runtime.renderer()) {
      std::fprintf(stderr, "scroller: no window could be opened (no display?); run it with --headless\n");
      examples::destroyScroller(runtime, *scene);
      return 1;
    }
    if (quitAfter > 0) runtime.performWithDelay(quitAfter, [&runtime](const platform::TimerEvent&) { runtime.quit(); });
    runtime.run();
    const bool captured = capture.empty() || runtime.captureScreen(capture);
    examples::destroyScroller(runtime, *scene);
    return captured ? 0 : 1;
  }
  runtime.setTilt(tilt[0], tilt[1]);
  runtime.advance(frames * runtime.frameMs());
  runtime.render();
  const bool ok = runtime.renderer() && runtime.renderer()->savePng(out);
  // One line a test or a person can read: the ball in the map's pixels, the
  // camera's viewpoint, where the camera put the rock layer, the contacts.
  const quarrow::Map& map = *scene->map;
  const auto [vx, vy] = map.camera() ? map.camera()->viewpoint() : std::pair<double, double>(0, 0);
  const quarrow::TileLayer* rocks = map.tileLayer("rocks");
  std::printf("ball %.1f %.1f viewpoint %.0f %.0f rocks %.0f %.0f contacts %zu won %d\n", scene->ball->x(),
              scene->ball->y(), vx, vy, rocks ? rocks->x() : 0.0, rocks ? rocks->y() : 0.0, scene->contacts.size(),
              scene->won ? 1 : 0);
  if (!ok) std::fprintf(stderr, "scroller: could not write %s\n", out.c_str());
  examples::destroyScroller(runtime, *scene);
  return ok ? 0 : 1;
}
