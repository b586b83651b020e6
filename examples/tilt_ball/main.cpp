// The tilt-ball example program: in a window (tilt with the arrow keys, WASD,
// dragging with the right mouse button, or a real sensor), or headless for a
// number of frames with a fixed tilt, writing the last frame as PNG. Exit status: 0,
// 1 (no window could be opened, or the picture could not be written), 2 (bad command line).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>

#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/render/Renderer.hpp"
#include "tilt_ball/scene.hpp"

int main(int argc, char** argv) {
  CLI::App app{"Tilt-ball: the platform layer's example scene"};
  bool headless = false;
  int frames = 120;
  std::string out = "tilt_ball.png";
  std::vector<double> tilt{0.0, -0.5};
  int width = 960, height = 640;
  std::string assets = "assets/examples";
  double quitAfter = 0;
  std::string capture;
  app.add_flag("--headless", headless, "Run without a window and write the last frame as PNG");
  app.add_option("--frames", frames, "Headless: frames to run (60 per second)")->check(CLI::Range(0, 1000000));
  app.add_option("--out", out, "Headless: PNG file to write");
  app.add_option("--tilt", tilt, "Headless: xGravity,yGravity in g")->delimiter(',')->expected(2);
  app.add_option("--width", width, "Output width in pixels")->check(CLI::Range(16, 8192));
  app.add_option("--height", height, "Output height in pixels")->check(CLI::Range(16, 8192));
  app.add_option("--assets", assets, "Folder with ball.png and spinner.png");
  app.add_option("--quit-after", quitAfter, "Window: close after this many ms")->check(CLI::PositiveNumber);
  app.add_option("--capture", capture, "Window: capture the screen into this PNG when closing");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    std::fprintf(stderr, "tilt_ball: %s\n(tilt_ball --help)\n", e.what());
    return 2;
  }

  platform::RuntimeOptions options;
  options.window = !headless;
  options.outputWidth = width;
  options.outputHeight = height;
  options.title = "tilt ball";
  platform::Runtime runtime(options);
  auto scene = examples::buildTiltBall(runtime, assets);

  if (!headless) {
    if (!runtime.renderer()) {
      std::fprintf(stderr, "tilt_ball: no window could be opened (no display?); run it with --headless\n");
      examples::destroyTiltBall(runtime, *scene);
      return 1;
    }
    if (quitAfter > 0) runtime.performWithDelay(quitAfter, [&runtime](const platform::TimerEvent&) { runtime.quit(); });
    runtime.run();
    const bool captured = capture.empty() || runtime.captureScreen(capture);
    examples::destroyTiltBall(runtime, *scene);
    return captured ? 0 : 1;
  }
  runtime.setTilt(tilt[0], tilt[1]);
  runtime.advance(frames * runtime.frameMs());
  runtime.render();
  bool ok = runtime.renderer() && runtime.renderer()->savePng(out);
  std::printf("ball at (%.1f, %.1f) after %d frames; %s %s\n", scene->ball->x(), scene->ball->y(), frames,
              ok ? "wrote" : "could not write", out.c_str());
  examples::destroyTiltBall(runtime, *scene);
  return ok ? 0 : 1;
}
