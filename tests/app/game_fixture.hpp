// What the game's tests share: a headless harness on the game's own resources
// with a fresh documents folder, the scenes registered and the program-wide
// state reset, and helpers that act as a player does (taps at content points).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app.hpp"
#include "game.hpp"
#include "level.hpp"
#include "levels.hpp"
#include "levelselect.hpp"
#include "menu.hpp"
#include "mydata.hpp"
#include "quarrow_platform/physics/Physics.hpp"
#include "quarrow_platform/scene/Scene.hpp"
#include "quarrow_platform/services/Record.hpp"
#include "quarrow_platform/services/Settings.hpp"
#include "quarrow_platform/testing/Harness.hpp"

namespace gametest {

namespace fs = std::filesystem;
using namespace platform;

inline platform::testing::HarnessOptions harnessOptions() {
  platform::testing::HarnessOptions o;
  o.resources = ASSETS_DIR;
  return o;
}

// Where each control sits on the screen, in content units.
inline constexpr Point kDone = app::kDoneButtonAt;
inline constexpr Point kPanel{240, 160};  // lose panel and next-level button
inline constexpr Point kMoreApps{340, 30};
inline constexpr Point kSettings{140, 30};
inline constexpr Point kMenuInfo{240, 30};
inline constexpr Point kMenuBack{30, 30};
inline constexpr Point kMenuSound{300, 160};
inline constexpr Point kFacebook{190, 260};
inline constexpr Point kTwitter{290, 260};
inline constexpr double kEntryMs = 400;  // longer than the 333 ms cross-fade

class GameTest : public ::testing::Test {
 protected:
  GameTest() : harness_(harnessOptions()) {}
  ~GameTest() override {
    platform::scene::reset();
    app::reset();
  }

  // Starts the game on a platform ("" keeps the desktop's own name).
  void startGame(const std::string& platformName = "Linux") {
    platform::scene::reset();
    app::reset();
    services::record().clear();
    harness_.clearConsole();
    services::settings().platformName = platformName;
    app::registerScenes();
    app::start(harness_.runtime());
  }

  platform::testing::Harness& h() { return harness_; }
  void advance(double ms) { harness_.advance(ms); }
  void tap(Point p) { harness_.tap(p.x, p.y); }
  std::string current() const { return platform::scene::currentSceneName(); }

  // The screen point of level n's button in the level select.
  static Point levelButton(int n) {
    Point at = app::LevelSelectScene::buttonPosition(n);
    return {at.x + 10, at.y + 30};  // the 460 x 260 scroll view is centred on the screen
  }
  // From the level select: taps the level's button and waits for the cross-fade.
  app::LevelScene* enterLevel(int n) {
    tap(levelButton(n));
    advance(kEntryMs);
    return app::currentLevelScene();
  }
  app::LevelScene* level() const { return app::currentLevelScene(); }

  // Puts the ball over a point so that the next physics step reports the contact.
  void moveBallTo(Point p) {
    app::LevelScene* l = level();
    ASSERT_NE(l, nullptr);
    l->ball()->setPosition(p.x, p.y);
  }
  void winNow() {
    app::LevelScene* l = level();
    ASSERT_NE(l, nullptr);
    moveBallTo({l->goal()->x() - 20, l->goal()->y()});
    advance(20);
    ASSERT_EQ(l->attempt(), app::LevelScene::Attempt::Won);
  }
  void loseNow() {
    app::LevelScene* l = level();
    ASSERT_NE(l, nullptr);
    std::vector<DisplayObject*> holes = named(*l->map(), app::kHoleName);
    ASSERT_FALSE(holes.empty());
    Point at = holes[0]->localToContent({0, 0});
    moveBallTo(at);
    advance(20);
    ASSERT_EQ(l->attempt(), app::LevelScene::Attempt::Lost);
  }

  // Every display object under `root` whose field `name` is `name`.
  static std::vector<DisplayObject*> named(const DisplayObject& root, std::string_view name) {
    std::vector<DisplayObject*> out;
    collect(root, name, out);
    return out;
  }

  // The analytics events logged so far, in order.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& call : harness_.serviceCalls().of("analytics", "logEvent")) out.push_back(call.args.at(0));
    return out;
  }
  std::size_t countEvent(std::string_view name) const {
    std::vector<std::string> all = events();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), name));
  }
  std::size_t countCalls(std::string_view service, std::string_view call = {}) const {
    return harness_.serviceCalls().count(service, call);
  }
  bool consoleHas(std::string_view text) const { return harness_.consoleHas(text); }
  std::size_t consoleCount(std::string_view line) const {
    std::size_t n = 0;
    for (const std::string& l : harness_.consoleLines()) n += l == line;
    return n;
  }
  fs::path scoreFile() const { return harness_.documents() / "scorefile.txt"; }
  void writeScore(const std::string& text) { std::ofstream(scoreFile(), std::ios::binary) << text; }
  std::string readScore() const {
    std::ifstream in(scoreFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static void collect(const DisplayObject& object, std::string_view name, std::vector<DisplayObject*>& out) {
    Value v = object.getField(Value("name"));
    if (v.isText() && v.asText() == name) out.push_back(const_cast<DisplayObject*>(&object));
    if (object.kind() == ObjectKind::Group) {
      for (const auto& child : static_cast<const Group&>(object).children()) collect(*child, name, out);
    }
  }

  platform::testing::Harness harness_;
};

}  // namespace gametest
