// The level scene template: one scene class for the 25 levels. It builds the
// level's maze with the engine, adds the goal, the screen edges, the counter and
// the ball, steers the ball by the tilt, ends an attempt on a hole (lost) or the
// goal (won), grades a win in stars and shows the panel that follows.
#pragma once

#include <functional>
#include <string>

#include "Quarrow/Quarrow.hpp"
#include "levels.hpp"
#include "quarrow_platform/audio/Audio.hpp"
#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"
#include "quarrow_platform/scene/Scene.hpp"
#include "quarrow_platform/widget/Button.hpp"

namespace app {

// Stars for a won attempt from its whole seconds: 0-19 give 3, 20-59 give 2, more 1.
int gradeStars(int count);

// The ball's move per accelerometer sample at a tilt of 1 g along an axis.
inline constexpr double kSteeringUnitsPerG = 15;
inline constexpr double kBallRadius = 12;
// A lost ball sinks into its hole for this long (well before the 1000 ms panel),
// shrinking to kSunkScale of its size and darkening to kSunkShade.
inline constexpr double kSinkMs = 400, kSunkScale = 0.35, kSunkShade = 0.2;
// How long level 1 shows the line that says how to steer.
inline constexpr double kHowToSteerMs = 6000;

class LevelScene : public platform::scene::Scene {
 public:
  enum class Attempt { Playing, Lost, Won };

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
  platform::Image* ball() const { return ball_.get(); }
  platform::Image* goal() const { return goal_.get(); }
  platform::Text* counterText() const { return counter_.get(); }
  platform::Text* levelText() const { return levelText_.get(); }
  platform::widget::ImageButton* doneButton() const { return done_.get(); }
  platform::widget::ImageButton* losePanel() const { return losePanel_.get(); }
  platform::widget::ImageButton* nextButton() const { return nextButton_.get(); }
  platform::DisplayObject* facebookIcon() const { return facebookIcon_.get(); }
  platform::DisplayObject* twitterIcon() const { return twitterIcon_.get(); }
  platform::DisplayObject* shareIcon() const { return shareIcon_.get(); }
  int count() const { return count_; }
  int sstars() const { return sstars_; }
  Attempt attempt() const { return attempt_; }
  bool isListening() const { return listening_; }
  int attemptsStarted() const { return attempts_; }
  // Contacts of the ball with bodies that are neither a hole nor the goal, this attempt.
  int wallContacts() const { return wallContacts_; }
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
  void playSetup();
  void setListening(bool on);
  void retry();
  void leaveToLevelSelect();
  void leaveForNextLevel();
  void nextLevel();  // the next-level button: the next level, or the maker's apps from the last
  void facebookShare();
  void twitterShare();

 private:
  void steer(const platform::AccelerometerEvent& event);
  void onBallCollision(const platform::CollisionEvent& event);
  void lose(platform::Point hole);
  void sink(platform::Point hole);
  void stopSinking();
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

  levels::Level info_;
  std::string prefix_;
  platform::audio::SoundHandle yes_, die_;
  platform::Group* view_ = nullptr;
  platform::Ref<quarrow::Map> map_;
  platform::Ref<platform::widget::ImageButton> done_;
  platform::Ref<platform::Image> goal_, ball_;
  platform::Ref<platform::Line> edges_[4];
  platform::Ref<platform::Text> counter_, levelText_;
  platform::Ref<platform::widget::ImageButton> losePanel_, nextButton_;
  platform::Ref<platform::Image> facebookIcon_, twitterIcon_, shareIcon_;
  std::vector<platform::Ref<platform::Polygon>> stars_;
  platform::Ref<platform::Text> howTo_;
  platform::Ref<platform::Rect> howToPlate_;
  int count_ = 0;
  int sstars_ = 0;
  int attempts_ = 0;
  int wallContacts_ = 0;
  Attempt attempt_ = Attempt::Playing;
  bool listening_ = false;
  platform::TimerId counterTimer_ = 0, panelTimer_ = 0, howToTimer_ = 0;
  platform::ListenerId sinkListener_ = 0;
  platform::ListenerId accelListener_ = 0, frameListener_ = 0, collisionListener_ = 0;
};

// The live level scene that is current, or null.
LevelScene* currentLevelScene();

}  // namespace app
