// The level scene template: one scene class for the 25 levels. What it makes
// once, when it is entered, is the level's maze (built with the engine), the two
// sounds and the done button; each attempt (attempt.hpp) brings its goal, screen
// edges, texts and ball, and a retry replaces the attempt whole. The scene ends
// an attempt on a hole (lost) or the goal (won), grades a win in stars and shows
// the panel that follows (results.hpp).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Quarrow/Quarrow.hpp"
#include "attempt.hpp"
#include "levels.hpp"
#include "quarrow_platform/audio/Audio.hpp"
#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"
#include "quarrow_platform/scene/Scene.hpp"
#include "quarrow_platform/widget/Button.hpp"
#include "results.hpp"

namespace app {

// How long level 1 shows the line that says how to steer.
inline constexpr double kHowToSteerMs = 6000;

class LevelScene : public platform::scene::Scene {
 public:
  using Attempt = LevelAttempt::State;

  // Loading the scene's module: prologue, level, "關卡" event, physics, sounds.
  explicit LevelScene(int number);
  // A level that is not in the table (tests: a map of their own).
  explicit LevelScene(const levels::Level& level);
  ~LevelScene() override;

  void create(platform::Group& view) override;
  void destroy() override;

  const levels::Level& info() const { return info_; }
  int number() const { return info_.number; }
  // Null when the map could not be built (the scene then returns to the level select).
  quarrow::Map* map() const { return map_.get(); }
  // The current attempt's objects (null before the first attempt or after the scene's destroy).
  platform::Image* ball() const { return attempt_ ? attempt_->ball() : nullptr; }
  platform::Image* goal() const { return attempt_ ? attempt_->goal() : nullptr; }
  platform::Text* counterText() const { return attempt_ ? attempt_->counterText() : nullptr; }
  platform::Text* levelText() const { return attempt_ ? attempt_->levelText() : nullptr; }
  platform::widget::ImageButton* doneButton() const { return done_.get(); }
  // The panel shown after the latest lost attempt (removed once retried).
  platform::widget::ImageButton* losePanel() const { return losePanel_.get(); }
  platform::widget::ImageButton* nextButton() const { return nextButton_.get(); }
  platform::DisplayObject* facebookIcon() const { return facebookIcon_.get(); }
  platform::DisplayObject* twitterIcon() const { return twitterIcon_.get(); }
  platform::DisplayObject* shareIcon() const { return shareIcon_.get(); }
  int count() const { return attempt_ ? attempt_->count() : 0; }
  int sstars() const { return sstars_; }
  Attempt attempt() const { return attempt_ ? attempt_->state() : Attempt::Playing; }
  bool isListening() const { return attempt_ && attempt_->isListening(); }
  int attemptsStarted() const { return attempts_; }
  // Contacts of the ball with bodies that are neither a hole nor the goal, this attempt.
  int wallContacts() const { return attempt_ ? attempt_->wallContacts() : 0; }
  std::size_t starsDrawn() const { return stars_.size(); }
  // Level 1's how-to-steer line while it shows (null otherwise).
  platform::Text* howToSteer() const { return howTo_.get(); }
  // The steering line for the platform the game runs on.
  static std::string howToSteerText(std::string_view platformName);

  // Heard by whoever watches an attempt (the autoplayer): after every play
  // set-up and at every end of an attempt.
  std::function<void(LevelScene&)> onAttemptStarted;
  std::function<void(LevelScene&, Attempt)> onAttemptEnded;

  // The scene's steps, as the controls call them.
  void setListening(bool on);
  void retry();
  void leaveToLevelSelect();
  void leaveForNextLevel();
  void nextLevel();  // the next-level button: the next level, or the maker's apps from the last
  void facebookShare();
  void twitterShare();

 private:
  // A new attempt (the one before, if any, has gone), listening.
  void playSetup();
  void lose(platform::Point hole);
  void showHowToSteer();
  void win();
  void endAttempt(Attempt outcome);
  void drawStars();
  void showLosePanel();
  void showWinPanel();
  void stopTimers();
  void destroyMap();
  void mapFailed();
  void pictureMap();

  // Made once: when the scene's module loads, and in create.
  levels::Level info_;
  std::string prefix_;
  platform::audio::SoundHandle yes_, die_;
  platform::Group* view_ = nullptr;
  platform::Ref<quarrow::Map> map_;
  platform::Ref<platform::widget::ImageButton> done_;
  // Made by each play set-up and dropped by a retry.
  std::unique_ptr<LevelAttempt> attempt_;
  // The panel after a loss goes with its retry; what a win brings stays until the scene is left.
  platform::Ref<platform::widget::ImageButton> losePanel_, nextButton_;
  platform::Ref<platform::Image> facebookIcon_, twitterIcon_, shareIcon_;
  std::vector<platform::Ref<platform::Polygon>> stars_;
  platform::Ref<platform::Text> howTo_;
  platform::Ref<platform::Rect> howToPlate_;
  int sstars_ = 0;
  int attempts_ = 0;
  platform::TimerId howToTimer_ = 0;
};

// The live level scene that is current, or null.
LevelScene* currentLevelScene();

}  // namespace app
