// The scene manager: a game registers each scene as a module (a factory that
// makes the scene object) under a name, then goes from scene to scene, with no
// effect, a fade or a cross-fade run on the runtime's clock. Leans on the display
// tree (each scene's view is a group under one scene layer on the stage) and on
// the runtime's timers and tweens.
//
// A scene's life:
//   - Loading its module = calling the factory; the constructor holds the scene's
//     load-time steps. It happens at the first gotoScene of that name, and again
//     after removeScene, which destroys the object and so its module state.
//   - create(view) builds the view once per load; show/hide are told "will"
//     before a transition and "did" after it; destroy() runs before the view is
//     removed by removeScene.
//   - A scene that is left is hidden (its view made invisible), not destroyed.
//   - Its view is a flattened group (display/Display.hpp): it fades as one picture.
//
// During a transition every touch and tap on the scenes is swallowed by an
// invisible overlay above them, so a button cannot fire twice mid-transition.
// Going elsewhere while a transition runs first brings that transition to its
// end (both scenes told "did"), then starts the new one. A scene may remove
// itself (even while it is current, or from its own button's handler): its view
// goes at once, while the C++ object is deleted only after the running event
// has returned, so the handler that asked may still read its own members.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quarrow_platform/display/Display.hpp"

namespace platform::scene {

enum class Phase { Will, Did };
const char* phaseName(Phase phase);  // "will", "did"

class Scene {
 public:
  Scene() = default;
  virtual ~Scene() = default;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // Builds the scene's display objects into `view` (once per load).
  virtual void create(Group& view) { (void)view; }
  virtual void show(Phase phase) { (void)phase; }
  virtual void hide(Phase phase) { (void)phase; }
  // Before the view is removed: release timers, listeners and what the view does not own.
  virtual void destroy() {}

  // The scene's view group (made just before create; after removeScene a removed
  // group, harmless to touch).
  Group* view() const { return view_.get(); }
  const std::string& name() const { return name_; }

 private:
  friend struct Access;
  std::string name_;
  Ref<Group> view_;
};

using Factory = std::function<std::unique_ptr<Scene>()>;

// Registers (or replaces) the module of a scene name. A live scene of that
// name keeps its object until it is removed.
void registerScene(std::string name, Factory factory);
template <class S>
void registerScene(std::string name) {
  registerScene(std::move(name), [] { return std::unique_ptr<Scene>(std::make_unique<S>()); });
}
bool isRegistered(std::string_view name);

struct Options {
  // "" or "none": at once; "fade": out to the background, then in; "crossFade":
  // the new scene fades in over the old one, each frame a blend of the two screens
  std::string effect;
  double time = 500;  // ms the effect takes (0 or less: at once)
};

// Goes to the scene `name`, loading and creating it when it has no live object.
// False, with a console line, when no such scene is registered. Going to the
// current scene (outside a transition) does nothing and returns true.
bool gotoScene(std::string_view name, const Options& options = {});

// Destroys the scene `name`: destroy(), its view removed, its object (module
// state) deleted, so the next gotoScene loads it afresh. A running transition
// is first brought to its end. False when no such scene is live.
bool removeScene(std::string_view name);
// Removes every live scene (the registry stays).
void removeAll();

// "current" or "previous": the name of that scene; empty when there is none.
std::string getSceneName(std::string_view which = "current");
std::string currentSceneName();
// The live scene object of a name, or null.
Scene* getScene(std::string_view name);
bool isLive(std::string_view name);
std::vector<std::string> liveScenes();  // in the order they were loaded

// The name of the last scene whose loading (its module or its create) threw,
// forgotten as it is taken; empty when none did since. Such a scene is not left
// live: it was removed before the exception went on.
std::string takeFailedLoad();

// True while a transition runs (input to the scenes is blocked meanwhile).
bool isTransitioning();

// The group on the stage that holds every scene's view (made on first use).
// Removing it (as clearing the stage does) drops every live scene at once.
Group& sceneLayer();

// Forgets everything: live scenes (as removeAll), the transition and the
// registry. For tests and for a game that starts over.
void reset();

}  // namespace platform::scene
