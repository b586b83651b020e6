// The runtime: one event thread, the millisecond clock, timers, tweens, frame
// events, input (touch, tap, key, accelerometer) and the physics steps.
//
// Headless (tests, tools) the clock is virtual and moves only in advance(ms).
// In a window it follows real time: run() polls SDL, advances the clock by the
// time that passed and draws each frame.
//
// What advance(ms) does, in order: every scheduled happening whose time has come
// runs at its own time (the clock reads that time while it runs), earliest first.
// Happenings at the same time run in this order:
//   1. accelerometer samples (every 1000/hz ms),
//   2. timers (in the order they were started),
//   3. tween ends (a tween's last value and its completion callback),
//   4. the frame (every 1000/fps ms): tweens move on, the physics world takes one
//      1/fps s step, collision reports are delivered, sprites move on, then the
//      frame listeners run, and (in a window) the frame is drawn.
// The clock stops at exactly now + ms, between happenings.
// Headless, a frame or a sample that nothing would notice (no frame or
// accelerometer listener, the physics world not running, no tween moving, no
// sprite playing) is not run: the clock goes on to the next timer or tween, or to
// the end of the advance, and the frame count is what it would have been. So a
// long wait in a still scene costs nothing, and stays exact.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/display/Events.hpp"

namespace platform {

class Renderer;
class PhysicsWorld;

using TimerId = std::uint64_t;
using TweenId = std::uint64_t;

struct TimerEvent {
  TimerId id = 0;
  int count = 0;    // 1 at the first firing
  double time = 0;  // clock, ms
};

// Easing of a tween: takes progress 0..1, gives the eased progress.
using Easing = std::function<double(double)>;
namespace easing {
double linear(double t);
double inQuad(double t);
double outQuad(double t);
double inOutQuad(double t);
}  // namespace easing

struct TweenOptions {
  double time = 500;                               // ms
  double delay = 0;                                // ms before it starts
  std::vector<std::pair<std::string, double>> to;  // field name -> final number ("x", "y", "alpha", ...)
  Easing easing;                                   // default linear
  std::function<void(DisplayObject&)> onComplete;
};

struct RuntimeOptions {
  bool window = false;  // false: headless with a virtual clock
  int fps = 60;         // 30 or 60
  double contentWidth = 480, contentHeight = 320;
  int outputWidth = 480, outputHeight = 320;  // window or offscreen size in pixels
  std::string title = "Quarrow game";         // the window's; a game sets its own
  Color background{0, 0, 0, 1};
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The runtime that exists now (there is at most one), or null.
  static Runtime* current();

  const RuntimeOptions& options() const { return options_; }
  bool isHeadless() const { return !options_.window; }
  double now() const { return now_; }  // ms since the runtime started
  int fps() const { return options_.fps; }
  double frameMs() const { return 1000.0 / options_.fps; }
  std::uint64_t frameCount() const { return frames_; }
  // Of frameCount(), the frames passed over because nothing would have noticed them.
  std::uint64_t framesSkipped() const { return framesSkipped_; }
  Stage& stage();
  PhysicsWorld& physics();
  // The renderer (made on first use: offscreen when headless). Null only when a
  // window was asked for and none could be opened; rendererError() then says why.
  Renderer* renderer();
  const std::string& rendererError() const;

  // Virtual clock: runs everything due in the next `ms` (see the order above).
  void advance(double ms);
  // Window: runs until the window is closed or quit() is called. Headless, or when no
  // window could be opened (renderer() is null): returns at once.
  void run();
  void quit() { quit_ = true; }
  // Draws the stage into the renderer now (headless frames are drawn on demand).
  void render();
  // Screen capture: draws the whole screen now and writes it as a PNG (creating
  // missing folders). False, with a console line, when it cannot be written.
  bool captureScreen(const std::filesystem::path& path);

  // Timers: `iterations` 1 fires once, n fires n times, 0 or less repeats without end.
  // Repeats fall due at the previous due time + delay (no drift). A delay of 0
  // (or a negative or NaN one) fires once, at the current time, after whatever is
  // running, whatever `iterations` says.
  TimerId performWithDelay(double delayMs, std::function<void(const TimerEvent&)> fn, int iterations = 1);
  bool cancelTimer(TimerId id);  // also from inside its own callback; false if unknown
  bool isTimerActive(TimerId id) const;
  std::size_t activeTimers() const;

  // Tweens of numeric fields of a display object (through its field routing).
  TweenId tweenTo(const Ref<DisplayObject>& object, TweenOptions options);
  bool cancelTween(TweenId id);
  void cancelTweensOf(const DisplayObject* object);
  std::size_t activeTweens() const;

  // An exception that escapes what the runtime calls (a timer, a tween's
  // completion, a frame's work or listener, a collision report, an input's
  // listeners) goes to this handler, and the runtime goes on with what comes
  // next; the happening it escaped from is cut short. Without a handler (null)
  // it goes on to the caller of advance, touch, tap or key.
  using ErrorHandler = std::function<void(std::exception_ptr)>;
  void setErrorHandler(ErrorHandler handler);

  // Runtime-wide listeners.
  ListenerId addFrameListener(FrameListener fn);
  ListenerId addKeyListener(KeyListener fn);
  ListenerId addAccelerometerListener(AccelerometerListener fn);
  ListenerId addTouchListener(TouchListener fn);  // touches no object handled
  bool removeListener(ListenerId id);
  // Samples per second (10..100; clamped). Default 30.
  void setAccelerometerInterval(double hz);
  double accelerometerInterval() const { return accelHz_; }

  // Input, at content coordinates. Touches go to the topmost visible object with
  // touch listeners under the point; moves and the end go to the object where the
  // touch began. A touch that begins and ends within 10 units and 500 ms is also
  // a tap for the topmost object with tap listeners under the point.
  void touch(TouchPhase phase, double x, double y, int id = 0);
  void tap(double x, double y);  // a whole touch (began + ended) at one point
  bool key(std::string_view name, KeyPhase phase, bool shift = false, bool ctrl = false, bool alt = false);
  // The gravity the accelerometer reports from now on (in g, device axes).
  void setTilt(double xGravity, double yGravity, double zGravity = -1);
  // In a window, run() takes the tilt from a real sensor or the desktop's keys
  // and drag before each step (on by default). Off: only setTilt sets it, for a
  // program that tilts by itself (a player that plays alone).
  void useDesktopTilt(bool on) { desktopTilt_ = on; }
  bool usesDesktopTilt() const { return desktopTilt_; }
  AccelerometerEvent lastSample() const { return lastSample_; }

  // The object that gets the rest of touch `id` (null when none).
  DisplayObject* touchFocus(int id = 0) const;
  void setTouchFocus(DisplayObject* object, int id = 0);

  struct Impl;

 private:
  void runFrame();
  void touchUnguarded(TouchPhase phase, double x, double y, int id);
  // False when there is no handler, and the caller must let the exception go on.
  bool handled(std::exception_ptr error);
  void takeSample();
  bool idle() const;
  bool skipIdle(double limit);
  RuntimeOptions options_;
  double now_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t framesSkipped_ = 0;
  double accelHz_ = 30;
  bool quit_ = false;
  bool desktopTilt_ = true;
  AccelerometerEvent lastSample_;
  std::unique_ptr<Impl> impl_;
};

// The desktop's stand-in for a phone's accelerometer, used by run() when no
// real accelerometer is found. Each has a slow and a fast way:
// - arrow keys and WASD (right/D yGravity -, left/A +, down/S xGravity -, up/W +):
//   a tap tilts a little (kKeyTiltFirst g), and a key held builds up to
//   kKeyTiltFull g over kKeyTiltRiseMs; with Shift held every key gives only
//   kKeyTiltFine g, for fine moves;
// - the left mouse button held, as a finger on the screen: the pointer's offset
//   from where it was pressed tilts the board, 1 g per kPressUnitsPerG content
//   units past a dead zone of kPressDeadZone units (the distance a tap may
//   wander, so a tap or a press on a button never tilts), at most kPressTiltMax g;
// - a drag with the right mouse button: 100 content units of offset are 1 g.
// Keys and pointers add up; each axis is clamped to -1..1.
namespace desktop {
inline constexpr double kKeyTiltFirst = 0.1, kKeyTiltFull = 0.35, kKeyTiltRiseMs = 400, kKeyTiltFine = 0.05;
inline constexpr double kPressDeadZone = 10, kPressUnitsPerG = 150, kPressTiltMax = 0.5;
struct HeldKey {
  std::string name;   // as key() gets it ("left", "w", ...)
  double heldMs = 0;  // how long it has been held
};
struct TiltInput {
  std::vector<HeldKey> heldKeys;
  std::optional<Point> dragOffset;   // right-button drag: current point minus press point
  bool fine = false;                 // Shift held
  std::optional<Point> pressOffset;  // left button held: current point minus press point
};
struct Tilt {
  double xGravity = 0, yGravity = 0, zGravity = -1;
};
// The g that one tilt key gives after being held so long.
double keyTilt(double heldMs, bool fine);
Tilt tiltFrom(const TiltInput& input);
// The runtime's name for an SDL key code ("left", "a", "7", "space", "enter",
// "escape", "back", "f1".."f12", "tab"); empty for keys it does not report.
std::string keyName(std::int32_t sdlKeycode);
// What the mouse and keys have said so far, as the tilt reads it: the tilt keys held
// and since when, a right-button drag, a held left button and where it was pressed.
// The desktop window and the web page feed it the same events; a left button also
// touches the runtime (touch id 0), and every reported key reaches key().
class PointerKeys {
 public:
  // `left`: the left button, else the right one (other buttons are not passed).
  void button(Runtime& rt, bool left, bool down, Point p);
  void motion(Runtime& rt, Point p);
  // `sdlKeycode` and the Shift/Ctrl/Alt flags of a key event that is not a repeat.
  void key(Runtime& rt, std::int32_t sdlKeycode, bool down, bool shift, bool ctrl, bool alt);
  // Key-up events are not seen once the focus is gone.
  void lostFocus() { held_.clear(); }
  // The input for tiltFrom at runtime time `nowMs`, with `fine` for Shift held.
  TiltInput input(double nowMs, bool fine) const;

 private:
  std::map<std::string, double> held_;  // tilt key -> when it went down (runtime clock)
  std::optional<Point> dragFrom_, dragNow_, pressFrom_, pressNow_;
  bool leftDown_ = false;
};
}  // namespace desktop

}  // namespace platform
