// A headless runtime for tests: virtual clock, input at content coordinates,
// console capture, live object and body counts, and frames as pixels or PNG.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/physics/Physics.hpp"
#include "quarrow_platform/render/Renderer.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"
#include "quarrow_platform/services/Record.hpp"

namespace platform::testing {

struct HarnessOptions {
  RuntimeOptions runtime;           // headless; output 480 x 320 unless changed
  std::filesystem::path resources;  // default: the current resource directory
  std::filesystem::path documents;  // default: a fresh temporary directory, removed at the end
};

class Harness {
 public:
  Harness();
  explicit Harness(HarnessOptions options);
  // Clears the stage, stops the physics world, restores the console and the directories.
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  Runtime& runtime() { return *runtime_; }
  Stage& stage() { return runtime_->stage(); }
  PhysicsWorld& physics() { return runtime_->physics(); }

  void advance(double ms) { runtime_->advance(ms); }
  double now() const { return runtime_->now(); }

  void tap(double x, double y) { runtime_->tap(x, y); }
  void touch(TouchPhase phase, double x, double y, int id = 0) { runtime_->touch(phase, x, y, id); }
  // began at `from`, `steps` moves, ended at `to`, with `msPerStep` of clock between.
  void drag(Point from, Point to, int steps = 4, double msPerStep = 16);
  // A key pressed and released; true when a listener handled the press.
  bool pressKey(std::string_view name);
  void tilt(double xGravity, double yGravity, double zGravity = -1) { runtime_->setTilt(xGravity, yGravity, zGravity); }

  const std::vector<std::string>& consoleLines() const { return capture_->lines(); }
  void clearConsole() { capture_->clear(); }
  bool consoleHas(std::string_view fragment) const;  // some line contains it

  std::size_t liveObjects() const { return DisplayObject::liveCount(); }
  std::size_t bodies() const { return runtime_->physics().bodyCount(); }

  // Draws the stage now; pixel() and savePng() read that frame.
  void render() { runtime_->render(); }
  Color pixel(int x, int y) { return runtime_->renderer()->pixel(x, y); }
  bool savePng(const std::filesystem::path& path) { return runtime_->renderer()->savePng(path); }

  const std::filesystem::path& documents() const { return documents_; }

  // Every service call made since the harness started (the services are reset
  // when it starts and ends; see services/Record.hpp).
  const services::CallRecord& serviceCalls() const { return services::record(); }

 private:
  std::unique_ptr<console::Capture> capture_;
  std::unique_ptr<Runtime> runtime_;
  std::filesystem::path documents_, oldResources_, oldDocuments_;
  bool ownDocuments_ = false;
};

}  // namespace platform::testing
