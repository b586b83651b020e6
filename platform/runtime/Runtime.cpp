// The runtime: one queue of timed happenings (accelerometer samples, timers, tween
// starts and ends, frames) run on a virtual or real-time clock, input routing
// through the display tree, and the SDL window loop. Leans on the display tree,
// the renderer, the physics world and sprites.
#include "quarrow_platform/runtime/Runtime.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <queue>
#include <set>
#include <stdexcept>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/physics/Physics.hpp"
#include "quarrow_platform/render/Renderer.hpp"
#include "quarrow_platform/runtime/Clock.hpp"
#include "quarrow_platform/web/Web.hpp"

namespace platform {

namespace easing {
double linear(double t) { return t; }
double inQuad(double t) { return t * t; }
double outQuad(double t) { return t * (2 - t); }
double inOutQuad(double t) { return t < 0.5 ? 2 * t * t : -1 + (4 - 2 * t) * t; }
}  // namespace easing

namespace {

Runtime* g_current = nullptr;

// Negative, NaN and infinite durations count as 0.
double sanitize(double ms) { return std::isfinite(ms) && ms > 0 ? ms : 0; }

// Happenings at the same time run by rank. Tween starts are internal: they read
// the starting values of a delayed tween after the timers of that moment ran.
enum class Step { Sample = 0, Timer = 1, TweenStart = 2, TweenEnd = 3, Frame = 4 };

struct Happening {
  double time;
  Step kind;
  std::uint64_t seq;  // timers and tweens: their id, so they run in the order they were started
  std::uint64_t id;   // timer or tween id, or the generation of the sample schedule
  bool operator>(const Happening& o) const {
    if (time != o.time) return time > o.time;
    if (kind != o.kind) return kind > o.kind;
    return seq > o.seq;
  }
};

// Listeners are kept behind shared slots: a listener may remove itself (or
// others) while it runs; a removed slot is skipped and its function stays alive
// until the call returns.
template <class Fn>
struct Slot {
  ListenerId id;
  Fn fn;
  bool removed = false;
};
template <class Fn>
using Slots = std::vector<std::shared_ptr<Slot<Fn>>>;

template <class Fn>
bool removeFrom(Slots<Fn>& slots, ListenerId id) {
  for (auto it = slots.begin(); it != slots.end(); ++it) {
    if ((*it)->id == id) {
      (*it)->removed = true;
      slots.erase(it);
      return true;
    }
  }
  return false;
}

// Whether an object takes part in hit tests at all (itself; children apart).
bool hitVisible(const DisplayObject& obj) { return obj.isHitTestable() || (obj.isVisible() && obj.alpha() > 0); }

// Walks the subtree top-most first and appends the objects under content point
// `p` that `wanted` accepts. A group counts as under the point when something
// inside it is; the stage covers the whole content area. Invisible objects are
// skipped with their children (unless hit-testable); fully transparent ones are
// skipped themselves but their children are still walked. A group's clip box
// bounds what of it can be hit.
template <class Wanted>
bool collectHits(DisplayObject& obj, Point p, const Wanted& wanted, std::vector<Ref<DisplayObject>>& out) {
  if (!obj.isVisible() && !obj.isHitTestable()) return false;
  bool hit = false;
  bool seen = hitVisible(obj);
  if (obj.kind() == ObjectKind::Group) {
    auto& group = static_cast<Group&>(obj);
    // Nothing of a clipped group is under a point outside its clip box.
    if (const auto& clip = group.clip()) {
      Point q = group.contentToLocal(p);
      if (!(q.x >= clip->xMin && q.x <= clip->xMax && q.y >= clip->yMin && q.y <= clip->yMax)) return false;
    }
    // A copy: the walk must not be disturbed by anything the tree does meanwhile.
    std::vector<Ref<DisplayObject>> children(group.children().begin(), group.children().end());
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (collectHits(**it, p, wanted, out)) hit = true;
    }
    if (&obj == &Stage::current()) hit = true;
  } else {
    hit = seen && obj.containsLocal(obj.contentToLocal(p));
  }
  if (hit && seen && wanted(obj)) out.emplace_back(&obj);
  return hit;
}

template <class Wanted>
std::vector<Ref<DisplayObject>> hitsAt(Point p, const Wanted& wanted) {
  std::vector<Ref<DisplayObject>> out;
  collectHits(Stage::current(), p, wanted, out);
  return out;
}

constexpr double kTapSlop = 10;    // content units a tap may wander
constexpr double kTapMaxMs = 500;  // longest press that still is a tap
constexpr double kShakeG = 1.5;    // instant change that counts as a shake
constexpr double kDragPerG = 100;  // content units of drag per g

}  // namespace

struct Runtime::Impl {
  struct Timer {
    std::shared_ptr<std::function<void(const TimerEvent&)>> fn;
    double delay = 0;
    double due = 0;
    int iterations = 1;  // <= 0: without end
    int count = 0;
  };
  struct Tween {
    Ref<DisplayObject> object;
    std::vector<std::pair<std::string, double>> to;
    std::vector<double> from;
    double start = 0, duration = 0;
    Easing easing;
    std::function<void(DisplayObject&)> onComplete;
    bool started = false;
  };
  struct TouchState {
    Ref<DisplayObject> focus;  // null: the runtime's listeners get the touch
    double xStart = 0, yStart = 0, startTime = 0;
    bool wandered = false;  // went farther than a tap may
  };

  std::priority_queue<Happening, std::vector<Happening>, std::greater<>> queue;
  std::map<TimerId, Timer> timers;
  std::map<TweenId, Tween> tweens;
  std::uint64_t nextId = 1;

  // Accelerometer schedule: sample k falls at sampleBase + k * 1000 / hz.
  double sampleBase = 0;
  std::uint64_t sampleK = 0;
  std::uint64_t sampleGeneration = 0;
  double tiltX = 0, tiltY = 0, tiltZ = -1;

  Slots<FrameListener> frameListeners;
  Slots<KeyListener> keyListeners;
  Slots<AccelerometerListener> accelListeners;
  Slots<TouchListener> touchListeners;

  std::map<int, TouchState> touches;

  std::unique_ptr<Renderer> renderer;
  bool rendererTried = false;
  std::string rendererError;  // why there is no renderer
  int advancing = 0;
  ErrorHandler errorHandler;

  void push(double time, Step kind, std::uint64_t seq, std::uint64_t id) { queue.push({time, kind, seq, id}); }

  template <class Fn, class... Args>
  static void callAll(const Slots<Fn>& slots, const Args&... args) {
    Slots<Fn> copy = slots;
    for (auto& slot : copy) {
      if (!slot->removed) slot->fn(args...);
    }
  }
  template <class Fn, class Event>
  static bool callUntilHandled(const Slots<Fn>& slots, const Event& event) {
    Slots<Fn> copy = slots;
    for (auto& slot : copy) {
      if (!slot->removed && slot->fn(event)) return true;
    }
    return false;
  }

  void setValues(Tween& tw, double progress) {
    double eased = tw.easing ? tw.easing(progress) : progress;
    for (std::size_t i = 0; i < tw.to.size(); ++i) {
      double v = tw.from[i] + (tw.to[i].second - tw.from[i]) * eased;
      tw.object->setField(Value(tw.to[i].first), Value(v));
    }
  }
  static void readStart(Tween& tw) {
    tw.from.clear();
    for (auto& [name, target] : tw.to) tw.from.push_back(tw.object->getField(Value(name)).asNumber(0));
    tw.started = true;
  }
};

Runtime::Runtime(RuntimeOptions options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
  if (g_current) throw std::logic_error("a Runtime exists already; only one may exist at a time");
  if (options_.fps <= 0) options_.fps = 60;
  g_current = this;
  PhysicsWorld::setClock(&clock::nowMs);
  Stage::current().setContentSize(options_.contentWidth, options_.contentHeight);
  impl_->push(1000.0 / options_.fps, Step::Frame, 0, 1);
  impl_->sampleK = 1;
  impl_->push(1000.0 / accelHz_, Step::Sample, 0, impl_->sampleGeneration);
}

Runtime::~Runtime() {
  if (g_current == this) {
    g_current = nullptr;
    PhysicsWorld::setClock(nullptr);
  }
}

Runtime* Runtime::current() { return g_current; }

Stage& Runtime::stage() { return Stage::current(); }
PhysicsWorld& Runtime::physics() { return PhysicsWorld::current(); }

Renderer* Runtime::renderer() {
  if (!impl_->renderer && !impl_->rendererTried) {
    impl_->rendererTried = true;
    if (options_.window) {
      impl_->renderer =
          Renderer::window(options_.title, options_.outputWidth, options_.outputHeight, &impl_->rendererError);
    } else {
      impl_->renderer = Renderer::headless(std::max(1, options_.outputWidth), std::max(1, options_.outputHeight),
                                           &impl_->rendererError);
    }
    if (impl_->renderer) impl_->renderer->setBackground(options_.background);
  }
  return impl_->renderer.get();
}

const std::string& Runtime::rendererError() const { return impl_->rendererError; }

void Runtime::render() {
  if (Renderer* r = renderer()) r->render(stage());
}

bool Runtime::captureScreen(const std::filesystem::path& path) {
  Renderer* r = renderer();
  if (!r) {
    console::writeLine("Screen capture: no renderer, nothing written to " + path.string());
    return false;
  }
  r->render(stage());
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (!r->savePng(path)) return false;
  web::offerDownload(path);
  return true;
}

void Runtime::advance(double ms) {
  Impl& im = *impl_;
  double target = now_ + sanitize(ms);
  // Sums of frame lengths drift by an ulp or so; a happening that close to the
  // target is due now rather than one advance later.
  double slack = 1e-9 * std::max(1.0, std::fabs(target));
  ++im.advancing;
  while (!im.queue.empty() && im.queue.top().time <= target + slack) {
    if ((im.queue.top().kind == Step::Frame || im.queue.top().kind == Step::Sample) && idle() &&
        skipIdle(target + slack))
      continue;
    Happening h = im.queue.top();
    im.queue.pop();
    now_ = std::max(now_, h.time);
    try {
      switch (h.kind) {
        case Step::Sample:
          if (h.id == im.sampleGeneration) takeSample();
          break;
        case Step::Frame: runFrame(); break;
        case Step::Timer: {
          auto it = im.timers.find(h.id);
          if (it == im.timers.end() || it->second.due != h.time) break;
          Impl::Timer& t = it->second;
          t.count++;
          TimerEvent event{h.id, t.count, now_};
          auto fn = t.fn;  // keeps the callback alive if it cancels its own timer
          (*fn)(event);
          it = im.timers.find(h.id);  // the callback may have started or cancelled timers
          if (it == im.timers.end()) break;
          Impl::Timer& after = it->second;
          bool more = after.iterations <= 0 || after.count < after.iterations;
          double next = after.due + after.delay;
          if (more && after.delay > 0 && next > after.due) {
            after.due = next;
            im.push(next, Step::Timer, h.id, h.id);
          } else {
            im.timers.erase(it);
          }
          break;
        }
        case Step::TweenStart: {
          auto it = im.tweens.find(h.id);
          if (it == im.tweens.end() || it->second.started) break;
          if (it->second.object->removed()) {
            im.tweens.erase(it);
            break;
          }
          Impl::readStart(it->second);
          break;
        }
        case Step::TweenEnd: {
          auto it = im.tweens.find(h.id);
          if (it == im.tweens.end()) break;
          Impl::Tween tw = std::move(it->second);
          im.tweens.erase(it);
          if (tw.object->removed()) break;
          if (!tw.started) Impl::readStart(tw);
          for (auto& [name, value] : tw.to) tw.object->setField(Value(name), Value(value));
          if (tw.onComplete) tw.onComplete(*tw.object);
          break;
        }
      }
    } catch (...) {
      if (!handled(std::current_exception())) {
        --im.advancing;
        throw;
      }
    }
  }
  --im.advancing;
  now_ = std::max(now_, target);
}

bool Runtime::idle() const {
  const Impl& im = *impl_;
  if (options_.window || !im.frameListeners.empty() || !im.accelListeners.empty()) return false;
  if (PhysicsWorld::current().isRunning() || Sprite::anyPlaying()) return false;
  return std::none_of(im.tweens.begin(), im.tweens.end(), [](const auto& tween) { return tween.second.started; });
}

// Moves the frame or sample at the head of the queue on to the first one that
// does not fall before `limit` or before the next timer or tween happening (which
// may make the runtime busy again); false when there is none to pass over. The
// frame and sample at that time stay: they run after, or before, that happening
// as they would have. Times are worked out as the schedule works them out, so
// the frames that do run fall on the same instants.
bool Runtime::skipIdle(double limit) {
  Impl& im = *impl_;
  double until = limit;
  for (const auto& [id, timer] : im.timers) until = std::min(until, timer.due);
  for (const auto& [id, tween] : im.tweens) until = std::min(until, tween.start);
  const Happening h = im.queue.top();
  // The first k from `from` on whose time is not before `until`.
  auto firstFrom = [&](std::uint64_t from, const auto& timeOf) {
    const double step = timeOf(from + 1) - timeOf(from);
    const double guess = std::ceil((until - timeOf(from)) / step);
    std::uint64_t at = from;
    if (guess > 0) at += static_cast<std::uint64_t>(std::min(guess, 9e18));
    while (at > from && timeOf(at - 1) >= until) --at;  // the ceil's rounding, either way
    while (timeOf(at) < until) ++at;
    return at;
  };
  if (h.kind == Step::Frame) {
    const double fps = options_.fps;
    auto timeOf = [fps](std::uint64_t k) { return static_cast<double>(k) * 1000.0 / fps; };
    const std::uint64_t next = firstFrom(h.id, timeOf);
    if (next == h.id) return false;
    im.queue.pop();
    framesSkipped_ += next - h.id;
    frames_ = next - 1;
    im.push(timeOf(next), Step::Frame, 0, next);
    return true;
  }
  if (h.id != im.sampleGeneration) return false;  // dropped when it comes up anyway
  const double base = im.sampleBase, hz = accelHz_;
  auto timeOf = [base, hz](std::uint64_t k) { return base + static_cast<double>(k) * 1000.0 / hz; };
  const std::uint64_t next = firstFrom(im.sampleK, timeOf);
  if (next == im.sampleK) return false;
  im.queue.pop();
  // As the last of the samples passed over would have left it.
  lastSample_.xGravity = im.tiltX;
  lastSample_.yGravity = im.tiltY;
  lastSample_.zGravity = im.tiltZ;
  lastSample_.time = timeOf(next - 1);
  im.sampleK = next;
  im.push(timeOf(next), Step::Sample, 0, im.sampleGeneration);
  return true;
}

void Runtime::runFrame() {
  Impl& im = *impl_;
  ++frames_;
  im.push((frames_ + 1) * 1000.0 / options_.fps, Step::Frame, 0, frames_ + 1);

  std::vector<TweenId> ids;
  for (auto& [id, tw] : im.tweens) ids.push_back(id);
  for (TweenId id : ids) {
    auto it = im.tweens.find(id);
    if (it == im.tweens.end() || !it->second.started) continue;
    Impl::Tween& tw = it->second;
    if (tw.object->removed()) {
      im.tweens.erase(it);
      continue;
    }
    double progress = tw.duration > 0 ? std::clamp((now_ - tw.start) / tw.duration, 0.0, 1.0) : 1.0;
    im.setValues(tw, progress);
  }

  PhysicsWorld& world = PhysicsWorld::current();
  if (world.isRunning()) world.step(1.0 / options_.fps);
  Sprite::advanceAll(now_, frameMs());

  FrameEvent event{now_, frames_};
  Impl::callAll(im.frameListeners, event);

  if (options_.window && im.renderer) {
    im.renderer->render(stage());
    im.renderer->present();
  }
}

void Runtime::takeSample() {
  Impl& im = *impl_;
  ++im.sampleK;
  im.push(im.sampleBase + im.sampleK * 1000.0 / accelHz_, Step::Sample, 0, im.sampleGeneration);

  AccelerometerEvent e;
  e.xGravity = im.tiltX;
  e.yGravity = im.tiltY;
  e.zGravity = im.tiltZ;
  e.xInstant = e.xGravity - lastSample_.xGravity;
  e.yInstant = e.yGravity - lastSample_.yGravity;
  e.zInstant = e.zGravity - lastSample_.zGravity;
  e.deltaTime = (now_ - lastSample_.time) / 1000.0;
  e.isShake = std::fabs(e.xInstant) > kShakeG || std::fabs(e.yInstant) > kShakeG || std::fabs(e.zInstant) > kShakeG;
  e.time = now_;
  lastSample_ = e;
  Impl::callAll(im.accelListeners, e);
}

void Runtime::setAccelerometerInterval(double hz) {
  hz = std::clamp(std::isnan(hz) ? 0.0 : hz, 10.0, 100.0);
  if (hz == accelHz_) return;
  accelHz_ = hz;
  Impl& im = *impl_;
  im.sampleBase = now_;
  im.sampleK = 1;
  ++im.sampleGeneration;  // the sample already queued is dropped when it comes up
  im.push(now_ + 1000.0 / hz, Step::Sample, 0, im.sampleGeneration);
}

void Runtime::setTilt(double xGravity, double yGravity, double zGravity) {
  auto num = [](double v) { return std::isfinite(v) ? v : 0.0; };
  impl_->tiltX = num(xGravity);
  impl_->tiltY = num(yGravity);
  impl_->tiltZ = num(zGravity);
}

// --- timers -----------------------------------------------------------------

TimerId Runtime::performWithDelay(double delayMs, std::function<void(const TimerEvent&)> fn, int iterations) {
  Impl& im = *impl_;
  TimerId id = im.nextId++;
  Impl::Timer t;
  t.fn = std::make_shared<std::function<void(const TimerEvent&)>>(std::move(fn));
  t.delay = sanitize(delayMs);
  if (std::isinf(delayMs) && delayMs > 0) t.delay = delayMs;  // never falls due
  t.due = now_ + t.delay;
  t.iterations = t.delay > 0 ? iterations : 1;
  im.timers.emplace(id, std::move(t));
  im.push(now_ + im.timers[id].delay, Step::Timer, id, id);
  return id;
}

bool Runtime::cancelTimer(TimerId id) { return impl_->timers.erase(id) > 0; }
bool Runtime::isTimerActive(TimerId id) const { return impl_->timers.count(id) > 0; }
std::size_t Runtime::activeTimers() const { return impl_->timers.size(); }

// --- tweens -----------------------------------------------------------------

TweenId Runtime::tweenTo(const Ref<DisplayObject>& object, TweenOptions options) {
  if (!object || object->removed()) return 0;
  Impl& im = *impl_;
  TweenId id = im.nextId++;
  Impl::Tween tw;
  tw.object = object;
  tw.to = std::move(options.to);
  tw.start = now_ + sanitize(options.delay);
  tw.duration = sanitize(options.time);
  tw.easing = std::move(options.easing);
  tw.onComplete = std::move(options.onComplete);
  if (tw.start == now_) {
    Impl::readStart(tw);
  } else {
    im.push(tw.start, Step::TweenStart, id, id);
  }
  im.push(tw.start + tw.duration, Step::TweenEnd, id, id);
  im.tweens.emplace(id, std::move(tw));
  return id;
}

bool Runtime::cancelTween(TweenId id) { return impl_->tweens.erase(id) > 0; }

void Runtime::cancelTweensOf(const DisplayObject* object) {
  std::erase_if(impl_->tweens, [&](const auto& entry) { return entry.second.object.get() == object; });
}

std::size_t Runtime::activeTweens() const { return impl_->tweens.size(); }

// --- listeners --------------------------------------------------------------

template <class Fn>
static ListenerId addSlot(Slots<Fn>& slots, Fn fn) {
  ListenerId id = nextListenerId();
  slots.push_back(std::make_shared<Slot<Fn>>(Slot<Fn>{id, std::move(fn)}));
  return id;
}

ListenerId Runtime::addFrameListener(FrameListener fn) { return addSlot(impl_->frameListeners, std::move(fn)); }
ListenerId Runtime::addKeyListener(KeyListener fn) { return addSlot(impl_->keyListeners, std::move(fn)); }
ListenerId Runtime::addAccelerometerListener(AccelerometerListener fn) {
  return addSlot(impl_->accelListeners, std::move(fn));
}
ListenerId Runtime::addTouchListener(TouchListener fn) { return addSlot(impl_->touchListeners, std::move(fn)); }

bool Runtime::removeListener(ListenerId id) {
  Impl& im = *impl_;
  return removeFrom(im.frameListeners, id) || removeFrom(im.keyListeners, id) || removeFrom(im.accelListeners, id) ||
         removeFrom(im.touchListeners, id);
}

// --- input ------------------------------------------------------------------

void Runtime::setErrorHandler(ErrorHandler handler) { impl_->errorHandler = std::move(handler); }

bool Runtime::handled(std::exception_ptr error) {
  if (!impl_->errorHandler) return false;
  // A copy: the handler may replace itself.
  ErrorHandler handler = impl_->errorHandler;
  handler(std::move(error));
  return true;
}

void Runtime::touch(TouchPhase phase, double x, double y, int id) {
  try {
    touchUnguarded(phase, x, y, id);
  } catch (...) {
    if (!handled(std::current_exception())) throw;
  }
}

void Runtime::touchUnguarded(TouchPhase phase, double x, double y, int id) {
  Impl& im = *impl_;
  TouchEvent event;
  event.phase = phase;
  event.x = x;
  event.y = y;
  event.id = id;
  event.time = now_;

  if (phase == TouchPhase::Began) {
    Impl::TouchState& state = im.touches[id];
    state = Impl::TouchState{};
    state.xStart = x;
    state.yStart = y;
    state.startTime = now_;
    event.xStart = x;
    event.yStart = y;
    auto hits = hitsAt({x, y}, [](const DisplayObject& o) { return o.hasTouchListeners(); });
    for (auto& obj : hits) {
      if (obj->removed()) continue;  // an earlier listener removed it
      event.target = obj.get();
      if (obj->dispatchTouch(event)) {
        // A listener may have moved the focus itself; otherwise it stays here.
        auto it = im.touches.find(id);
        if (it != im.touches.end() && !it->second.focus) it->second.focus = obj;
        return;
      }
    }
    event.target = nullptr;
    Impl::callUntilHandled(im.touchListeners, event);
    return;
  }

  auto it = im.touches.find(id);
  bool ends = phase == TouchPhase::Ended || phase == TouchPhase::Cancelled;
  if (it == im.touches.end()) {
    // A touch that began before anything listened: only the runtime hears it.
    event.xStart = x;
    event.yStart = y;
    Impl::callUntilHandled(im.touchListeners, event);
    return;
  }
  Impl::TouchState state = it->second;
  event.xStart = state.xStart;
  event.yStart = state.yStart;
  double dist = std::hypot(x - state.xStart, y - state.yStart);
  if (dist > kTapSlop) it->second.wandered = state.wandered = true;
  if (ends) im.touches.erase(it);

  if (state.focus) {
    if (!state.focus->removed()) {
      event.target = state.focus.get();
      state.focus->dispatchTouch(event);
    }
  } else {
    Impl::callUntilHandled(im.touchListeners, event);
  }

  if (phase == TouchPhase::Ended && !state.wandered && now_ - state.startTime <= kTapMaxMs) {
    auto hits = hitsAt({x, y}, [](const DisplayObject& o) { return o.hasTapListeners(); });
    if (!hits.empty()) {
      TapEvent tap{x, y, 1, now_, hits.front().get()};
      hits.front()->dispatchTap(tap);
    }
  }
}

void Runtime::tap(double x, double y) {
  touch(TouchPhase::Began, x, y, 0);
  touch(TouchPhase::Ended, x, y, 0);
}

bool Runtime::key(std::string_view name, KeyPhase phase, bool shift, bool ctrl, bool alt) {
  KeyEvent event{std::string(name), phase, shift, ctrl, alt, now_};
  try {
    return Impl::callUntilHandled(impl_->keyListeners, event);
  } catch (...) {
    if (!handled(std::current_exception())) throw;
    return true;
  }
}

DisplayObject* Runtime::touchFocus(int id) const {
  auto it = impl_->touches.find(id);
  if (it == impl_->touches.end() || !it->second.focus || it->second.focus->removed()) return nullptr;
  return it->second.focus.get();
}

void Runtime::setTouchFocus(DisplayObject* object, int id) {
  auto it = impl_->touches.find(id);
  if (it == impl_->touches.end()) {
    if (!object) return;
    Impl::TouchState state;
    state.startTime = now_;
    state.wandered = true;  // no press seen: never a tap
    it = impl_->touches.emplace(id, state).first;
  }
  it->second.focus = Ref<DisplayObject>(object);
}

// --- desktop stand-ins --------------------------------------------------------

namespace desktop {

double keyTilt(double heldMs, bool fine) {
  if (fine) return kKeyTiltFine;
  double rise = std::clamp(heldMs / kKeyTiltRiseMs, 0.0, 1.0);
  return kKeyTiltFirst + (kKeyTiltFull - kKeyTiltFirst) * rise;
}

Tilt tiltFrom(const TiltInput& input) {
  Tilt tilt;
  for (const HeldKey& key : input.heldKeys) {
    double g = keyTilt(key.heldMs, input.fine);
    if (key.name == "right" || key.name == "d") tilt.yGravity -= g;
    if (key.name == "left" || key.name == "a") tilt.yGravity += g;
    if (key.name == "down" || key.name == "s") tilt.xGravity -= g;
    if (key.name == "up" || key.name == "w") tilt.xGravity += g;
  }
  if (input.dragOffset) {
    tilt.yGravity -= input.dragOffset->x / kDragPerG;
    tilt.xGravity -= input.dragOffset->y / kDragPerG;
  }
  if (input.pressOffset) {
    double dx = input.pressOffset->x, dy = input.pressOffset->y, d = std::hypot(dx, dy);
    if (d > kPressDeadZone) {
      double g = std::min((d - kPressDeadZone) / kPressUnitsPerG, kPressTiltMax);
      tilt.yGravity -= dx / d * g;
      tilt.xGravity -= dy / d * g;
    }
  }
  tilt.xGravity = std::clamp(tilt.xGravity, -1.0, 1.0);
  tilt.yGravity = std::clamp(tilt.yGravity, -1.0, 1.0);
  return tilt;
}

std::string keyName(std::int32_t code) {
  switch (code) {
    case SDLK_LEFT: return "left";
    case SDLK_RIGHT: return "right";
    case SDLK_UP: return "up";
    case SDLK_DOWN: return "down";
    case SDLK_SPACE: return "space";
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return "enter";
    case SDLK_ESCAPE: return "escape";
    case SDLK_BACKSPACE: return "back";
    case SDLK_TAB: return "tab";
    default: break;
  }
  if (code >= SDLK_a && code <= SDLK_z) return std::string(1, static_cast<char>(code));
  if (code >= SDLK_0 && code <= SDLK_9) return std::string(1, static_cast<char>(code));
  if (code >= SDLK_F1 && code <= SDLK_F12) {
    std::string name = "f";  // built in two steps: g++ 12 -O3 warns falsely on "f" + to_string
    name += std::to_string(code - SDLK_F1 + 1);
    return name;
  }
  return {};
}

namespace {
bool isTiltKey(const std::string& name) {
  static const std::set<std::string> keys{"left", "right", "up", "down", "a", "d", "w", "s"};
  return keys.count(name) > 0;
}
}  // namespace

void PointerKeys::button(Runtime& rt, bool left, bool down, Point p) {
  std::optional<Point>& from = left ? pressFrom_ : dragFrom_;
  std::optional<Point>& now = left ? pressNow_ : dragNow_;
  if (down) {
    from = now = p;
  } else {
    from.reset();
    now.reset();
  }
  if (!left) return;
  leftDown_ = down;
  rt.touch(down ? TouchPhase::Began : TouchPhase::Ended, p.x, p.y, 0);
}

void PointerKeys::motion(Runtime& rt, Point p) {
  if (leftDown_) rt.touch(TouchPhase::Moved, p.x, p.y, 0);
  if (pressFrom_) pressNow_ = p;
  if (dragFrom_) dragNow_ = p;
}

void PointerKeys::key(Runtime& rt, std::int32_t sdlKeycode, bool down, bool shift, bool ctrl, bool alt) {
  std::string name = keyName(sdlKeycode);
  if (name.empty()) return;
  if (isTiltKey(name)) {
    if (down) {
      held_.emplace(name, rt.now());
    } else {
      held_.erase(name);
    }
  }
  rt.key(name, down ? KeyPhase::Down : KeyPhase::Up, shift, ctrl, alt);
}

TiltInput PointerKeys::input(double nowMs, bool fine) const {
  TiltInput input;
  for (const auto& [name, since] : held_) input.heldKeys.push_back({name, nowMs - since});
  if (dragFrom_ && dragNow_) input.dragOffset = Point{dragNow_->x - dragFrom_->x, dragNow_->y - dragFrom_->y};
  if (pressFrom_ && pressNow_) input.pressOffset = Point{pressNow_->x - pressFrom_->x, pressNow_->y - pressFrom_->y};
  input.fine = fine;
  return input;
}

}  // namespace desktop

// In a web page the browser drives the loop instead (web/WebRuntime.cpp).
#if !defined(__EMSCRIPTEN__)
namespace {

// A real accelerometer through SDL's sensor API, when the machine has one.
class SensorSource {
 public:
  SensorSource() {
    if (SDL_InitSubSystem(SDL_INIT_SENSOR) != 0) return;
    inited_ = true;
    for (int i = 0; i < SDL_NumSensors(); ++i) {
      if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) {
        sensor_ = SDL_SensorOpen(i);
        if (sensor_) break;
      }
    }
  }
  ~SensorSource() {
    if (sensor_) SDL_SensorClose(sensor_);
    if (inited_) SDL_QuitSubSystem(SDL_INIT_SENSOR);
  }
  SensorSource(const SensorSource&) = delete;
  SensorSource& operator=(const SensorSource&) = delete;
  bool available() const { return sensor_ != nullptr; }
  // The sensor measures the push that holds the device up (m/s^2, away from the
  // earth); gravity is its opposite, in g.
  bool read(desktop::Tilt& out) {
    float v[3];
    if (!sensor_ || SDL_SensorGetData(sensor_, v, 3) != 0) return false;
    out.xGravity = -v[0] / SDL_STANDARD_GRAVITY;
    out.yGravity = -v[1] / SDL_STANDARD_GRAVITY;
    out.zGravity = -v[2] / SDL_STANDARD_GRAVITY;
    return true;
  }

 private:
  SDL_Sensor* sensor_ = nullptr;
  bool inited_ = false;
};

}  // namespace

void Runtime::run() {
  if (!options_.window) return;
  Renderer* r = renderer();
  if (!r) return;  // rendererError() says why; the caller tells the user
  bool eventsInited = SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
  SensorSource sensor;
  desktop::PointerKeys pointerKeys;

  // Window coordinates to content coordinates (the content is stretched over the window).
  auto toContent = [&](int wx, int wy) {
    int w = r->outputWidth(), h = r->outputHeight();
    if (SDL_Window* win = r->sdlWindow()) SDL_GetWindowSize(win, &w, &h);
    double sx = w > 0 ? options_.contentWidth / w : 1, sy = h > 0 ? options_.contentHeight / h : 1;
    return Point{wx * sx, wy * sy};
  };

  Uint64 last = SDL_GetTicks64();
  while (!quit_) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT: quit_ = true; break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED) {
            r->render(stage());
            r->present();
          } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            pointerKeys.lostFocus();
          }
          break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
          if (e.button.button == SDL_BUTTON_LEFT || e.button.button == SDL_BUTTON_RIGHT)
            pointerKeys.button(*this, e.button.button == SDL_BUTTON_LEFT, e.type == SDL_MOUSEBUTTONDOWN,
                               toContent(e.button.x, e.button.y));
          break;
        case SDL_MOUSEMOTION: pointerKeys.motion(*this, toContent(e.motion.x, e.motion.y)); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
          if (e.key.repeat) break;
          const Uint16 mod = e.key.keysym.mod;
          pointerKeys.key(*this, e.key.keysym.sym, e.type == SDL_KEYDOWN, (mod & KMOD_SHIFT) != 0,
                          (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0);
          break;
        }
        default: break;
      }
    }
    if (quit_) break;

    desktop::Tilt tilt;
    if (!sensor.read(tilt)) {
      tilt = desktop::tiltFrom(pointerKeys.input(now_, (SDL_GetModState() & KMOD_SHIFT) != 0));
    }
    if (desktopTilt_) setTilt(tilt.xGravity, tilt.yGravity, tilt.zGravity);

    Uint64 ticks = SDL_GetTicks64();
    advance(static_cast<double>(std::min<Uint64>(ticks - last, 250)));
    last = ticks;

    double untilFrame = (static_cast<double>(frames_) + 1) * frameMs() - now_;
    if (untilFrame > 0) SDL_Delay(static_cast<Uint32>(untilFrame));
  }
  quit_ = false;
  if (eventsInited) SDL_QuitSubSystem(SDL_INIT_EVENTS);
}
#endif  // !__EMSCRIPTEN__

namespace clock {
double nowMs() { return Runtime::current() ? Runtime::current()->now() : 0; }
int frameRate() { return Runtime::current() ? Runtime::current()->fps() : 60; }
}  // namespace clock

}  // namespace platform
