// One attempt at a level: its play set-up, steering, the ball's contacts, the
// timers of its end and its removal. Leans on the platform's display tree,
// physics world, timers and listeners.
#include "attempt.hpp"

#include <algorithm>
#include <string>

#include "config.hpp"
#include "quarrow_platform/physics/Physics.hpp"

namespace app {

using namespace platform;

namespace {

Runtime& runtime() { return *Runtime::current(); }
PhysicsWorld& physics() { return runtime().physics(); }

std::string nameOf(const DisplayObject* object) {
  if (!object) return {};
  Value v = object->getField(Value("name"));
  return v.isText() ? std::string(v.asText()) : std::string();
}

}  // namespace

LevelAttempt::LevelAttempt(Group& view, const levels::Level& level, Contacts contacts)
    : contacts_(std::move(contacts)) {
  const double w = config::kContentWidth, h = config::kContentHeight;

  // Made here, inserted below in drawing order (texts first, the goal on top).
  Ref<Image> goal = display::newImageRect(nullptr, "b6.png", 2 * kGoalRadius, 2 * kGoalRadius);
  goal->setPosition(level.goal.x, level.goal.y);
  goal->setField(Value("name"), Value(kGoalName));
  const Point ends[4][2] = {
      {{-1, 0}, {-1, 2 * h}}, {{w + 1, 0}, {w + 1, 2 * h}}, {{0, 0}, {2 * w, 0}}, {{0, h}, {2 * w, h}}};
  for (int i = 0; i < 4; ++i) {
    edges_[i] = display::newLine(nullptr, {ends[i][0], ends[i][1]});
    // The screen's own edges are the walls a player sees; a drawn line along the
    // top would only look like a seam.
    edges_[i]->setVisible(false);
  }

  // The white HUD texts get a dark outline, so they read on the light floors too.
  constexpr Color kHudOutline{0.04, 0.06, 0.1, 0.9};
  constexpr double kHudOutlineWidth = 1.5;
  counter_ = display::newText(&view, "0", 460, 10, kSystemFontBold, 14);
  counter_->setColor({1, 1, 1, 1});
  counter_->setOutline(kHudOutline, kHudOutlineWidth);

  count_ = 0;
  counterTimer_ = runtime().performWithDelay(
      1000,
      [this](const TimerEvent&) {
        ++count_;
        if (counter_) counter_->setText(std::to_string(count_));
      },
      0);

  levelText_ = display::newText(&view, std::to_string(level.number), 240, 10, kSystemFontBold, 16);
  levelText_->setColor({1, 1, 1, 1});
  levelText_->setOutline(kHudOutline, kHudOutlineWidth);

  ball_ = display::newImageRect(nullptr, "bubble-151854.png", 2 * kBallRadius, 2 * kBallRadius);
  ball_->setPosition(level.start.x, level.start.y);

  for (auto& edge : edges_) physics().addBody(*edge, BodyType::Static, {});
  physics().addBody(*ball_, BodyType::Dynamic, {makeTable({{"radius", kBallRadius}})});
  // The tilt presses the ball against a wall at every sample; a bounce off it
  // would throw the ball back a few units each time.
  PhysicsWorld::setBounceless(*ball_, true);
  // The tilt moves the ball; nothing should spin it (a spinning ball would creep along walls).
  ball_->setField(Value("isFixedRotation"), Value(true));
  physics().addBody(*goal, BodyType::Static, {makeTable({{"radius", kGoalRadius}})});

  view.insert(ball_);
  for (auto& edge : edges_) view.insert(edge);
  view.insert(goal);
  goal_ = goal;
}

LevelAttempt::~LevelAttempt() {
  if (Runtime::current()) {
    stop();
    setListening(false);
  }
  if (ball_) ball_->removeSelf();
  if (counter_) counter_->removeSelf();
  if (levelText_) levelText_->removeSelf();
  if (goal_) goal_->removeSelf();
  for (auto& edge : edges_)
    if (edge) edge->removeSelf();
}

void LevelAttempt::stop() {
  if (!Runtime::current()) return;
  if (counterTimer_) runtime().cancelTimer(counterTimer_);
  if (panelTimer_) runtime().cancelTimer(panelTimer_);
  counterTimer_ = panelTimer_ = 0;
  stopSinking();
}

void LevelAttempt::setListening(bool on) {
  if (on == listening_) return;
  listening_ = on;
  Runtime& rt = runtime();
  if (on) {
    accelListener_ = rt.addAccelerometerListener([this](const AccelerometerEvent& e) { steer(e); });
    // The tilt's move is carried out as a velocity for one physics step, so the
    // world's contact solver stops the ball where a wall stands instead of
    // pushing it out after it has sunk in; after the step the ball rests again.
    frameListener_ = rt.addFrameListener([this](const FrameEvent&) {
      if (ball_ && ball_->body()) PhysicsWorld::setLinearVelocity(*ball_, 0, 0);
    });
    if (ball_)
      collisionListener_ = ball_->addCollisionListener([this](const CollisionEvent& e) { onBallCollision(e); });
  } else {
    rt.removeListener(accelListener_);
    rt.removeListener(frameListener_);
    if (ball_) {
      ball_->removeListener(collisionListener_);
      if (ball_->body()) PhysicsWorld::setLinearVelocity(*ball_, 0, 0);
    }
    accelListener_ = frameListener_ = collisionListener_ = 0;
  }
}

void LevelAttempt::steer(const AccelerometerEvent& event) {
  if (!ball_ || !ball_->body()) return;
  // Landscape: the device's y axis runs against the screen's x, its x against the screen's y.
  double dx = -kSteeringUnitsPerG * event.yGravity;
  double dy = -kSteeringUnitsPerG * event.xGravity;
  double perSecond = runtime().fps();
  PhysicsWorld::setLinearVelocity(*ball_, dx * perSecond, dy * perSecond);
}

void LevelAttempt::onBallCollision(const CollisionEvent& event) {
  if (event.phase != CollisionPhase::Began || !listening_) return;
  std::string name = nameOf(event.other);
  if (name == kHoleName) {
    contacts_.hole(event.other ? event.other->localToContent({0, 0}) : Point{ball_->x(), ball_->y()});
  } else if (name == kGoalName) {
    contacts_.goal();
  } else {
    ++wallContacts_;
  }
}

void LevelAttempt::end(State outcome, std::function<void()> panel) {
  setListening(false);
  state_ = outcome;
  panelTimer_ = runtime().performWithDelay(kPanelDelayMs, [this, panel = std::move(panel)](const TimerEvent&) {
    panelTimer_ = 0;
    panel();
  });
}

// The ball rolls on to the hole's middle, shrinking and darkening, so that a
// loss reads as falling in rather than stopping at the rim.
void LevelAttempt::sink(Point hole) {
  if (!ball_) return;
  stopSinking();
  const Point from{ball_->x(), ball_->y()};
  const double start = runtime().now();
  Ref<Image> ball = ball_;
  sinkListener_ = runtime().addFrameListener([this, ball, from, hole, start](const FrameEvent&) {
    double t = std::clamp((runtime().now() - start) / kSinkMs, 0.0, 1.0);
    double eased = t * t * (3 - 2 * t);
    ball->setPosition(from.x + (hole.x - from.x) * eased, from.y + (hole.y - from.y) * eased);
    double scale = 1 + (kSunkScale - 1) * eased, shade = 1 + (kSunkShade - 1) * eased;
    ball->setScale(scale, scale);
    ball->setTint({shade, shade, shade, 1});
    if (t >= 1) stopSinking();
  });
}

void LevelAttempt::stopSinking() {
  if (sinkListener_ && Runtime::current()) runtime().removeListener(sinkListener_);
  sinkListener_ = 0;
}

}  // namespace app
