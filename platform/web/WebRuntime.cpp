// Runtime::run() in a web page: the browser drives the loop (one call per animation frame),
// so all the loop's state lives on the heap rather than in run()'s stack frame, which is gone
// once the loop starts. The tilt comes from the page's devicemotion events, turned into the
// game's landscape axes at either orientation angle; without a motion sensor (a desktop
// browser) the arrow keys and a right-button drag tilt, as in a desktop window. Touches
// arrive as SDL finger events over the canvas and become the runtime's touches.
#if defined(__EMSCRIPTEN__)

#include <SDL2/SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "quarrow_platform/render/Renderer.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"

namespace platform {

namespace {

constexpr double kStandardGravity = 9.80665;
// A phone at rest measures about 1 g; a browser without a sensor reports zeros or nothing.
constexpr double kSensorFloor = 1.0;    // m/s^2
constexpr double kSensorTimeout = 500;  // ms without a reading before the keys take over

// clang-format off
// The screen's orientation angle (0, 90, 180, 270) and the page's axis flips
// (?flip=x, ?flip=y or ?flip=xy), which let a player fix a sign the page got wrong.
EM_JS(int, pageOrientationAngle, (), {
  let a = (screen.orientation && typeof screen.orientation.angle === "number") ? screen.orientation.angle
        : (typeof window.orientation === "number" ? window.orientation : 0);
  return ((a % 360) + 360) % 360;
});
EM_JS(int, pageAxisFlips, (), {
  const flip = new URLSearchParams(location.search).get("flip") || "";
  return (flip.includes("x") ? 1 : 0) | (flip.includes("y") ? 2 : 0);
});
EM_JS(void, pageFrameTime, (double ms), {
  const list = Module.frameTimes || (Module.frameTimes = []);
  list.push(ms);
  if (list.length > 5000) list.splice(0, list.length - 5000);
  if (!Module.firstFrameAt) {
    Module.firstFrameAt = performance.now();
    if (Module.onFirstFrame) Module.onFirstFrame();
  }
});
// clang-format on

struct WebLoop {
  Runtime* runtime = nullptr;
  Renderer* renderer = nullptr;
  desktop::PointerKeys pointerKeys;
  std::map<SDL_FingerID, int> fingers;  // SDL's finger ids to the runtime's small touch ids
  double last = 0;
  // The latest device-motion reading, in the game's axes (g), and when it came.
  std::optional<desktop::Tilt> motion;
  double motionAt = -1e9;
  int flips = 0;
};

// The sensor's reading is the push that holds the device up, along the device's own axes
// (x to the right and y to the top of the device held upright, z out of the screen); gravity
// is its opposite. The game reads its samples as a phone held in landscape with the device's
// top to the screen's left (orientation angle 90): the ball rolls right for a negative
// yGravity and down for a negative xGravity. So the gravity is taken apart along the screen's
// right and down as they lie in the device at the current angle, and put back in those axes.
EM_BOOL onMotion(int, const EmscriptenDeviceMotionEvent* e, void* user) {
  auto& loop = *static_cast<WebLoop*>(user);
  const double ax = e->accelerationIncludingGravityX, ay = e->accelerationIncludingGravityY,
               az = e->accelerationIncludingGravityZ;
  if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(az)) return EM_FALSE;
  if (std::sqrt(ax * ax + ay * ay + az * az) < kSensorFloor) return EM_FALSE;
  const double gx = -ax / kStandardGravity, gy = -ay / kStandardGravity, gz = -az / kStandardGravity;
  const double angle = pageOrientationAngle() * M_PI / 180.0;
  const double c = std::round(std::cos(angle)), s = std::round(std::sin(angle));
  double right = gx * c - gy * s;  // along the screen's right: (cos, -sin) in device axes
  double down = -gx * s - gy * c;  // along the screen's down: (-sin, -cos)
  if (loop.flips & 1) right = -right;
  if (loop.flips & 2) down = -down;
  desktop::Tilt tilt;
  tilt.xGravity = std::clamp(-down, -1.0, 1.0);
  tilt.yGravity = std::clamp(-right, -1.0, 1.0);
  tilt.zGravity = std::clamp(gz, -1.0, 1.0);
  loop.motion = tilt;
  loop.motionAt = emscripten_get_now();
  return EM_FALSE;
}

int touchId(WebLoop& loop, SDL_FingerID finger, bool began) {
  auto it = loop.fingers.find(finger);
  if (it != loop.fingers.end()) return it->second;
  if (!began) return -1;
  int id = 0;
  for (bool used = true; used; ++id) {
    used = false;
    for (auto& [f, taken] : loop.fingers) used = used || taken == id;
    if (!used) break;
  }
  loop.fingers[finger] = id;
  return id;
}

void handle(WebLoop& loop, const SDL_Event& e) {
  Runtime& rt = *loop.runtime;
  const RuntimeOptions& o = rt.options();
  // Window coordinates (CSS pixels of the canvas) to content coordinates.
  auto toContent = [&](int wx, int wy) {
    int w = 1, h = 1;
    if (SDL_Window* win = loop.renderer->sdlWindow()) SDL_GetWindowSize(win, &w, &h);
    return Point{wx * o.contentWidth / std::max(1, w), wy * o.contentHeight / std::max(1, h)};
  };
  switch (e.type) {
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) loop.pointerKeys.lostFocus();
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // Finger positions are fractions of the canvas, whatever its size on the page.
      const bool began = e.type == SDL_FINGERDOWN;
      int id = touchId(loop, e.tfinger.fingerId, began);
      if (id < 0) break;
      const double x = e.tfinger.x * o.contentWidth, y = e.tfinger.y * o.contentHeight;
      TouchPhase phase = began ? TouchPhase::Began : e.type == SDL_FINGERUP ? TouchPhase::Ended : TouchPhase::Moved;
      if (e.type == SDL_FINGERUP) loop.fingers.erase(e.tfinger.fingerId);
      rt.touch(phase, x, y, id);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) break;  // the same touch again, as a mouse
      if (e.button.button == SDL_BUTTON_LEFT || e.button.button == SDL_BUTTON_RIGHT)
        loop.pointerKeys.button(rt, e.button.button == SDL_BUTTON_LEFT, e.type == SDL_MOUSEBUTTONDOWN,
                                toContent(e.button.x, e.button.y));
      break;
    }
    case SDL_MOUSEMOTION:
      if (e.motion.which != SDL_TOUCH_MOUSEID) loop.pointerKeys.motion(rt, toContent(e.motion.x, e.motion.y));
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (e.key.repeat) break;
      const Uint16 mod = e.key.keysym.mod;
      loop.pointerKeys.key(rt, e.key.keysym.sym, e.type == SDL_KEYDOWN, (mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0,
                           (mod & KMOD_ALT) != 0);
      break;
    }
    default: break;
  }
}

void frame(void* user) {
  auto& loop = *static_cast<WebLoop*>(user);
  Runtime& rt = *loop.runtime;
  const double start = emscripten_get_now();
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(loop, e);

  desktop::Tilt tilt;
  if (loop.motion && start - loop.motionAt < kSensorTimeout) {
    tilt = *loop.motion;
  } else {
    // As a desktop window takes them (Runtime.cpp): keys by how long they are held, Shift for
    // fine tilts, a right-button drag, a held left button moved off its press point.
    tilt = desktop::tiltFrom(loop.pointerKeys.input(rt.now(), (SDL_GetModState() & KMOD_SHIFT) != 0));
  }
  if (rt.usesDesktopTilt()) rt.setTilt(tilt.xGravity, tilt.yGravity, tilt.zGravity);

  const std::uint64_t framesBefore = rt.frameCount();
  rt.advance(std::clamp(start - loop.last, 0.0, 250.0));
  loop.last = start;
  if (rt.frameCount() != framesBefore) pageFrameTime(emscripten_get_now() - start);
}

}  // namespace

void Runtime::run() {
  if (!options_.window) return;
  Renderer* r = renderer();
  if (!r) return;  // rendererError() says why; the caller tells the user
  SDL_InitSubSystem(SDL_INIT_EVENTS);
  // The loop outlives this call: the page keeps running it until it is closed.
  auto* loop = new WebLoop;
  loop->runtime = this;
  loop->renderer = r;
  loop->last = emscripten_get_now();
  loop->flips = pageAxisFlips();
  emscripten_set_devicemotion_callback(loop, EM_TRUE, onMotion);
  emscripten_set_main_loop_arg(frame, loop, 0, EM_TRUE);
}

}  // namespace platform

#endif  // __EMSCRIPTEN__
