// The scene manager: the registry of scene modules, the live scenes with their
// views under the scene layer, and transitions run by the runtime's timers and
// tweens. Leans on the display tree, the runtime and the console.
#include "quarrow_platform/scene/Scene.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"

namespace platform::scene {

const char* phaseName(Phase phase) { return phase == Phase::Will ? "will" : "did"; }

// The manager's way into a scene's private members.
struct Access {
  static void attach(Scene& s, std::string name, Ref<Group> view) {
    s.name_ = std::move(name);
    s.view_ = std::move(view);
  }
};

namespace {

class Layer;

struct Live {
  std::string name;
  std::unique_ptr<Scene> scene;
  bool removing = false;  // its destroy() runs now
};

struct Transition {
  std::string from, to;  // `from` empty: nothing to fade out
  std::string effect;
  double time = 0;
  TimerId midTimer = 0, endTimer = 0;
  std::vector<TweenId> tweens;
};

struct State {
  std::map<std::string, Factory, std::less<>> registry;
  Layer* layer = nullptr;  // the stage owns it; null once it is removed
  Ref<Rect> overlay;
  std::vector<Live> live;
  std::string current, previous;
  std::optional<Transition> transition;
  // Objects of removed scenes, deleted once the running event has returned.
  std::vector<std::unique_ptr<Scene>> graveyard;
  TimerId buryTimer = 0;
  std::string failedLoad;  // the last scene whose module or create threw
};

// Never freed: scenes still live at exit are not torn down during static
// destruction, when the runtime they would talk to may be gone.
State& state() {
  static State* s = new State();
  return *s;
}

Live* findLive(std::string_view name) {
  for (Live& l : state().live)
    if (l.name == name) return &l;
  return nullptr;
}

Scene* sceneOf(std::string_view name) {
  Live* l = name.empty() ? nullptr : findLive(name);
  return l ? l->scene.get() : nullptr;
}

void cancelTransitionWork(const Transition& t) {
  Runtime* rt = Runtime::current();
  if (!rt) return;
  if (t.midTimer) rt->cancelTimer(t.midTimer);
  if (t.endTimer) rt->cancelTimer(t.endTimer);
  for (TweenId id : t.tweens) rt->cancelTween(id);
}

void emptyGraveyard() {
  State& st = state();
  st.buryTimer = 0;
  // Moved out first: a destructor may remove or bury further scenes.
  auto dead = std::move(st.graveyard);
  st.graveyard.clear();
  dead.clear();
}

void bury(std::unique_ptr<Scene> scene) {
  State& st = state();
  st.graveyard.push_back(std::move(scene));
  Runtime* rt = Runtime::current();
  if (!rt) {
    emptyGraveyard();
    return;
  }
  if (!st.buryTimer || !rt->isTimerActive(st.buryTimer))
    st.buryTimer = rt->performWithDelay(0, [](const TimerEvent&) { emptyGraveyard(); });
}

// Everything the manager holds for a layer that is going away. Views are not
// removed here: the layer removes them with itself.
void dropLiveScenes() {
  State& st = state();
  if (st.transition) cancelTransitionWork(*st.transition);
  st.transition.reset();
  auto live = std::move(st.live);
  st.live.clear();
  for (Live& l : live) {
    if (l.scene) l.scene->destroy();
  }
  live.clear();
  emptyGraveyard();
  st.current.clear();
  st.previous.clear();
  st.overlay = nullptr;
}

// The scene layer: a group on the stage whose removal takes the live scenes along.
class Layer : public Group {
 protected:
  void onRemoved() override {
    State& st = state();
    if (st.layer == this) {
      st.layer = nullptr;
      dropLiveScenes();
    }
    Group::onRemoved();
  }
};

Layer& ensureLayer() {
  State& st = state();
  if (!st.layer || st.layer->removed()) {
    if (st.layer) dropLiveScenes();
    auto* layer = new Layer();
    Stage::current().insert(Ref<DisplayObject>(layer));
    st.layer = layer;
    // Swallows every touch and tap on the scenes while a transition runs.
    Stage& stage = Stage::current();
    st.overlay = display::newRect(layer, stage.contentCenterX(), stage.contentCenterY(), stage.contentWidth(),
                                  stage.contentHeight());
    st.overlay->setVisible(false);
    st.overlay->setHitTestable(false);
    st.overlay->addTouchListener([](const TouchEvent&) { return true; });
    st.overlay->addTapListener([](const TapEvent&) { return true; });
  }
  return *st.layer;
}

void setBlocking(bool on) {
  State& st = state();
  if (!st.overlay) return;
  st.overlay->setHitTestable(on);
  if (on) st.overlay->toFront();
}

void setLook(Scene* s, bool visible, double alpha) {
  if (!s || !s->view()) return;
  s->view()->setVisible(visible);
  s->view()->setAlpha(alpha);
}

// Brings the running transition to its end at once: the outgoing scene hidden,
// the incoming one fully shown, both told "did".
void finishTransition() {
  State& st = state();
  if (!st.transition) return;
  Transition t = std::move(*st.transition);
  st.transition.reset();
  cancelTransitionWork(t);
  setBlocking(false);
  setLook(sceneOf(t.from), false, 1);
  setLook(sceneOf(t.to), true, 1);
  if (Scene* out = sceneOf(t.from)) out->hide(Phase::Did);
  if (Scene* in = sceneOf(t.to)) in->show(Phase::Did);
}

TweenId fadeTo(Scene* s, double alpha, double time) {
  Runtime* rt = Runtime::current();
  if (!rt || !s || !s->view()) return 0;
  TweenOptions o;
  o.time = time;
  o.to = {{"alpha", alpha}};
  return rt->tweenTo(Ref<DisplayObject>(s->view()), std::move(o));
}

// The fade's midpoint: the outgoing scene is gone, the incoming one fades in.
void fadeMidpoint() {
  State& st = state();
  if (!st.transition) return;
  Transition& t = *st.transition;
  t.midTimer = 0;
  setLook(sceneOf(t.from), false, 1);
  setLook(sceneOf(t.to), true, 0);
  if (TweenId id = fadeTo(sceneOf(t.to), 1, t.time / 2)) t.tweens.push_back(id);
}

// Loads the module of `name` and builds its view. Null when it cannot.
Scene* load(std::string_view name) {
  State& st = state();
  auto reg = st.registry.find(name);
  if (reg == st.registry.end() || !reg->second) return nullptr;
  Factory factory = reg->second;  // a copy: the constructor may register scenes
  st.failedLoad.clear();          // a failure someone else caught is not this load's
  std::unique_ptr<Scene> made;
  try {
    made = factory();
  } catch (...) {
    st.failedLoad = std::string(name);
    throw;
  }
  if (!made) {
    console::writeLine("scene: the module of \"" + std::string(name) + "\" made no scene");
    return nullptr;
  }
  Layer& layer = ensureLayer();
  Ref<Group> view = display::newGroup(&layer);
  view->setVisible(false);
  // A scene fades as one picture (see gotoScene's cross-fade).
  view->setFlattened(true);
  Access::attach(*made, std::string(name), view);
  Scene* scene = made.get();
  // A scene of this name loaded meanwhile (by the constructor) gives way.
  if (Live* old = findLive(name)) {
    bury(std::move(old->scene));
    old->scene = std::move(made);
  } else {
    st.live.push_back(Live{std::string(name), std::move(made)});
  }
  try {
    scene->create(*view);
  } catch (...) {
    // A view built halfway is no scene: it goes, as removeScene would take it,
    // and the next entry loads the module afresh.
    std::string failed(name);
    removeScene(failed);
    state().failedLoad = std::move(failed);
    throw;
  }
  return scene;
}

}  // namespace

void registerScene(std::string name, Factory factory) { state().registry[std::move(name)] = std::move(factory); }

bool isRegistered(std::string_view name) {
  const auto& reg = state().registry;
  return reg.find(name) != reg.end();
}

bool gotoScene(std::string_view name, const Options& options) {
  State& st = state();
  ensureLayer();
  if (!findLive(name) && !isRegistered(name)) {
    console::writeLine("scene: no scene named \"" + std::string(name) + "\"");
    return false;
  }
  finishTransition();
  if (name == st.current && findLive(name)) return true;

  std::string from = sceneOf(st.current) ? st.current : std::string();
  std::string to(name);
  if (Scene* out = sceneOf(from)) out->hide(Phase::Will);

  Scene* in = sceneOf(to);
  if (!in) in = load(to);
  if (!in) {
    console::writeLine("scene: \"" + to + "\" could not be loaded");
    return false;
  }
  in->view()->toFront();
  in->view()->setVisible(true);
  in->view()->setAlpha(1);
  st.previous = st.current;
  st.current = to;

  std::string effect = options.effect;
  if (effect == "none") effect.clear();
  if (!effect.empty() && effect != "fade" && effect != "crossFade") {
    console::writeLine("scene: unknown effect \"" + effect + "\", going without one");
    effect.clear();
  }
  Runtime* rt = Runtime::current();
  bool animated = !effect.empty() && rt && options.time > 0;
  if (animated) {
    Transition t;
    t.from = from;
    t.to = to;
    t.effect = effect;
    t.time = options.time;
    if (effect == "crossFade") {
      // The outgoing scene stays whole under the incoming one, which fades in as
      // one opaque picture: each frame is the linear blend of the two screens.
      // (Fading both would dim the middle of the fade, and fading each object on
      // its own would let one object show through another.)
      setLook(in, true, 0);
      if (TweenId id = fadeTo(in, 1, t.time)) t.tweens.push_back(id);
    } else {
      setLook(in, false, 0);
      if (TweenId id = fadeTo(sceneOf(from), 0, t.time / 2)) t.tweens.push_back(id);
      t.midTimer = rt->performWithDelay(t.time / 2, [](const TimerEvent&) { fadeMidpoint(); });
    }
    t.endTimer = rt->performWithDelay(t.time, [](const TimerEvent&) { finishTransition(); });
    st.transition = std::move(t);
    setBlocking(true);
  }

  in->show(Phase::Will);
  if (!animated) {
    // Nothing to wait for: the transition is over as it starts.
    Transition t;
    t.from = from;
    t.to = to;
    st.transition = std::move(t);
    finishTransition();
  }
  return true;
}

bool removeScene(std::string_view name) {
  State& st = state();
  if (st.transition) finishTransition();
  Live* l = findLive(name);
  if (!l || l->removing) return false;
  l->removing = true;
  l->scene->destroy();
  // destroy() may have changed the list; find the entry again.
  auto it = std::find_if(st.live.begin(), st.live.end(), [&](const Live& e) { return e.name == name; });
  if (it == st.live.end()) return true;
  std::unique_ptr<Scene> scene = std::move(it->scene);
  st.live.erase(it);
  if (Group* view = scene->view()) view->removeSelf();
  if (st.current == name) st.current.clear();
  bury(std::move(scene));
  return true;
}

void removeAll() {
  for (const std::string& name : liveScenes()) removeScene(name);
}

std::string takeFailedLoad() { return std::exchange(state().failedLoad, std::string()); }

std::string getSceneName(std::string_view which) {
  const State& st = state();
  if (which == "current") return st.current;
  if (which == "previous") return st.previous;
  return {};
}

std::string currentSceneName() { return state().current; }

Scene* getScene(std::string_view name) { return sceneOf(name); }

bool isLive(std::string_view name) { return findLive(name) != nullptr; }

std::vector<std::string> liveScenes() {
  std::vector<std::string> out;
  for (const Live& l : state().live) out.push_back(l.name);
  return out;
}

bool isTransitioning() { return state().transition.has_value(); }

Group& sceneLayer() { return ensureLayer(); }

void reset() {
  State& st = state();
  removeAll();
  emptyGraveyard();
  if (st.layer) {
    Layer* layer = st.layer;
    st.layer = nullptr;
    layer->removeSelf();
  }
  dropLiveScenes();
  st.registry.clear();
  st.failedLoad.clear();
}

}  // namespace platform::scene
