// One attempt at a level: what the play set-up makes and a retry removes. The
// level scene makes the map, the sounds and the done button once; each attempt
// makes its goal, the four screen edges, the counter and level-number texts and
// the ball (with their bodies), the counter's timer, the listening that steers
// the ball and reports its contacts, and what follows its end (the sinking of a
// lost ball and the delayed call of its panel). It owns all of it, so that a
// retry is dropping the attempt and making a new one.
#pragma once

#include <functional>

#include "identities.hpp"
#include "levels.hpp"
#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"

namespace app {

// The ball's move per accelerometer sample at a tilt of 1 g along an axis.
inline constexpr double kSteeringUnitsPerG = 15;
// A lost ball sinks into its hole for this long (well before the 1000 ms panel),
// shrinking to kSunkScale of its size and darkening to kSunkShade.
inline constexpr double kSinkMs = 400, kSunkScale = 0.35, kSunkShade = 0.2;
// An attempt's panel follows its end by this long.
inline constexpr double kPanelDelayMs = 1000;

class LevelAttempt {
 public:
  enum class State { Playing, Lost, Won };

  // What the attempt reports while it listens: a contact of the ball that began
  // with a hole (at the hole's centre) or with the goal.
  struct Contacts {
    std::function<void(platform::Point hole)> hole;
    std::function<void()> goal;
  };

  // The play set-up, in its order: the goal, the four edges, the counter text
  // (into the view), the count at 0 with its timer, the level-number text (into
  // the view), the ball, the bodies (edges, ball, goal), then the ball, the
  // edges and the goal into the view. The listening is still off.
  LevelAttempt(platform::Group& view, const levels::Level& level, Contacts contacts);
  // Stops what runs and removes everything the attempt made, bodies with their
  // objects, always in the same order (ball, counter, level text, goal, edges),
  // so that the physics world of the next attempt is the same.
  ~LevelAttempt();
  LevelAttempt(const LevelAttempt&) = delete;
  LevelAttempt& operator=(const LevelAttempt&) = delete;

  // The listening switch: on, the accelerometer steers the ball and its
  // contacts are handled; off, neither, and the ball rests.
  void setListening(bool on);
  bool isListening() const { return listening_; }

  // The end of the attempt: listening off, the state, and `panel` called once
  // after kPanelDelayMs (unless the attempt is stopped or dropped before).
  void end(State outcome, std::function<void()> panel);
  // The lost ball rolls on to the hole's middle, shrinking and darkening.
  void sink(platform::Point hole);
  // The attempt's clocks stop (counter, panel, sinking); what it made stays on
  // screen, as it does while the scene is left.
  void stop();

  State state() const { return state_; }
  int count() const { return count_; }
  // Contacts of the ball with bodies that are neither a hole nor the goal.
  int wallContacts() const { return wallContacts_; }
  platform::Image* ball() const { return ball_.get(); }
  platform::Image* goal() const { return goal_.get(); }
  platform::Text* counterText() const { return counter_.get(); }
  platform::Text* levelText() const { return levelText_.get(); }

 private:
  void steer(const platform::AccelerometerEvent& event);
  void onBallCollision(const platform::CollisionEvent& event);
  void stopSinking();

  Contacts contacts_;
  platform::Ref<platform::Image> goal_, ball_;
  platform::Ref<platform::Line> edges_[4];
  platform::Ref<platform::Text> counter_, levelText_;
  int count_ = 0;
  int wallContacts_ = 0;
  State state_ = State::Playing;
  bool listening_ = false;
  platform::TimerId counterTimer_ = 0, panelTimer_ = 0;
  platform::ListenerId sinkListener_ = 0;
  platform::ListenerId accelListener_ = 0, frameListener_ = 0, collisionListener_ = 0;
};

}  // namespace app
