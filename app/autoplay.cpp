// The autoplayer: planning on a grid of ball positions from the built map's
// bodies, steering by the tilt with feedback, a frame-driven state machine that
// taps through the scenes, and the report and gallery. Leans on the level scene,
// the runtime (tilt, taps, frame listeners) and the renderer for pictures.
#include "autoplay.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <queue>
#include <sstream>

#include "config.hpp"
#include "level.hpp"
#include "levels.hpp"
#include "levelselect.hpp"
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/physics/Physics.hpp"
#include "quarrow_platform/render/Renderer.hpp"
#include "quarrow_platform/scene/Scene.hpp"

namespace app::autoplay {

using namespace platform;

namespace {

// The cast below drops a partial last cell, and cellOf clamps points beyond the last whole cell
// back into it. A smaller cell finds narrower gaps, but the number of cells to fill and search
// grows with the square. It also shortens the stretches that are counted in way points, such as
// the windows of 25 and 30 points and the target 4 points ahead.
constexpr double kCell = 4;  // planning grid, content units
constexpr int kNx = static_cast<int>(config::kContentWidth / kCell),
              kNy = static_cast<int>(config::kContentHeight / kCell);
constexpr double kMaxStep = 6;        // units per sample on open ground (0.4 g)
constexpr double kCarefulStep = 3.5;  // near holes
// Measured on the runtime's clock, not the wall clock. playHeadless builds its limit for the whole
// run from this value, so the two move together.
constexpr double kAttemptLimitMs = 120000;

// Left, top, right and bottom in content coordinates, with y growing downwards, so l <= r and t <=
// b.
struct Box {
  double l, t, r, b;
};
// The autoplayer plans with r as the sensor gives it. The person model first raises r to the
// larger of r and pit, so the same planner then keeps clear of what is drawn.
struct Hole {
  Point c;
  double r;    // of the sensor that ends an attempt
  double pit;  // of the pit drawn (maps give it as the field pitRadius; else the sensor's)
};
// A picture of the map's bodies taken once by collect. Nothing updates it later, so it holds for a
// map whose bodies stay where they are while the level is played.
struct Obstacles {
  std::vector<Box> walls;
  std::vector<Hole> holes;
};

// A missing field and one that is not text both come back as an empty string, so a caller can
// compare the result directly.
std::string fieldText(const DisplayObject& o, const char* name) {
  Value v = o.getField(Value(name));
  return v.isText() ? std::string(v.asText()) : std::string();
}

// The hole test comes first, so a hole that is itself a sensor is still recorded. Any other sensor
// is left out, because a sensor does not stop the ball.
void addObstacle(const Bounds& b, bool hole, bool sensor, const Value& pit, Obstacles& out) {
  if (hole) {
    // Half the longer side, so the circle reaches the farther edges of an oblong box. Bounds from
    // 100 to 120 across and 50 to 66 down give a hole at (110, 58) with radius 10, also used as
    // the pit when the map gives no number.
    const double r = std::max(b.xMax - b.xMin, b.yMax - b.yMin) / 2;
    out.holes.push_back({{(b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2}, r, pit.isNumber() ? pit.asNumber() : r});
  } else if (!sensor) {
    out.walls.push_back({b.xMin, b.yMin, b.xMax, b.yMax});
  }
}

// Walks the display tree depth first. An object without a body adds nothing itself, but the
// children of a group are visited whether or not the group has a body.
void collect(const DisplayObject& o, Obstacles& out) {
  if (o.body()) {
    const bool hole = fieldText(o, "name") == kHoleName;
    std::optional<Value> sensor = o.body()->getProperty("isSensor");
    const bool isSensor = sensor && sensor->truthy();
    const Value pit = o.getField(Value("pitRadius"));
    if (o.kind() == ObjectKind::Group) {
      // A tile layer's body holder: a part per run of cells, each an obstacle.
      const Point at = o.localToContent({0, 0});
      // Part bounds are relative to the holder, so its origin in content coordinates is added to
      // each. This needs a holder that is neither rotated nor scaled. Part numbers start at 1, and
      // numbers without parameters are passed over.
      const int parts = PhysicsWorld::lastPartNumber(o);
      for (int part = 1; part <= parts; ++part)
        if (std::optional<PhysicsWorld::PartParameters> p = PhysicsWorld::partParameters(o, part))
          addObstacle({at.x + p->bounds.xMin, at.y + p->bounds.yMin, at.x + p->bounds.xMax, at.y + p->bounds.yMax},
                      hole, isSensor || p->isSensor, pit, out);
    } else {
      addObstacle(o.contentBounds(), hole, isSensor, pit, out);
    }
  }
  if (o.kind() == ObjectKind::Group)
    for (const auto& child : static_cast<const Group&>(o).children()) collect(*child, out);
}

// Zero for a point inside the box or on its edge. For the box 10, 10, 20, 20 and the point (23,
// 24), dx is 3 and dy is 4, so the distance is 5.
double boxDistance(const Box& b, Point p) {
  double dx = std::max({b.l - p.x, 0.0, p.x - b.r}), dy = std::max({b.t - p.y, 0.0, p.y - b.b});
  return std::hypot(dx, dy);
}

// Clearances of the ball (radius 12) at a point: to walls and edges, and to holes.
struct Clearance {
  // Room left between the ball's edge and the obstacle, in content units. Negative means that the
  // ball would overlap it.
  double wall, hole;
};
// Takes the ball's centre. With a hole of radius 10 whose centre is 30 away, the hole clearance is
// 30 - 10 - 12 = 8.
Clearance clearanceAt(const Obstacles& obs, Point p) {
  // The left and right edges count as lying one unit outside the content, the top and bottom ones
  // exactly on its border.
  double wall = std::min({p.x + 1, config::kContentWidth + 1 - p.x, p.y, config::kContentHeight - p.y});
  for (const Box& b : obs.walls) wall = std::min(wall, boxDistance(b, p));
  // A map without holes keeps this huge value, which passes every margin and adds next to nothing
  // to the planner's cost.
  double hole = 1e9;
  for (const Hole& h : obs.holes) hole = std::min(hole, std::hypot(p.x - h.c.x, p.y - h.c.y) - h.r);
  return {wall - kBallRadius, hole - kBallRadius};
}

// Works out the clearance of each cell once, in the constructor, and then only reads it, so
// planning again during play costs no more than the search. Users keep a reference to the planner,
// so it must outlive them.
class Planner {
 public:
  // clear_ is filled from obs_, not from the parameter, which has been moved from by then.
  explicit Planner(Obstacles obs) : obs_(std::move(obs)), clear_(static_cast<std::size_t>(kNx) * kNy) {
    for (int j = 0; j < kNy; ++j)
      for (int i = 0; i < kNx; ++i) clear_[index(i, j)] = clearanceAt(obs_, centre(i, j));
  }
  const Obstacles& obstacles() const { return obs_; }

  // A way from `from` to `goal`, keeping as much room from holes as the level
  // allows; empty when there is none at all.
  std::vector<Point> plan(Point from, Point goal) const {
    // Margins are tried from widest to narrowest and the first that gives a way wins, so a long
    // way with 7 units of room is taken before a short one with 5. A successful search returns at
    // least the goal, so an empty result can only mean failure.
    for (double margin : {7.0, 5.0, 3.0, 1.5, 0.5}) {
      std::vector<Point> way = search(from, goal, margin);
      if (!way.empty()) return way;
    }
    return {};
  }

 private:
  static int index(int i, int j) { return j * kNx + i; }
  // The middle of a cell: cell (0, 0) stands for the point (2, 2).
  static Point centre(int i, int j) { return {(i + 0.5) * kCell, (j + 0.5) * kCell}; }
  static std::pair<int, int> cellOf(Point p) {
    return {std::clamp(static_cast<int>(p.x / kCell), 0, kNx - 1),
            std::clamp(static_cast<int>(p.y / kCell), 0, kNy - 1)};
  }

  // Dijkstra's search over the grid with eight neighbours per cell. The cost of a step is its
  // length times a weight of at least 1, so costs never fall along a way and the first goal cell
  // taken from the queue is the cheapest.
  std::vector<Point> search(Point from, Point goal, double holeMargin) const {
    auto free = [&](int k) { return clear_[k].wall >= 0.5 && clear_[k].hole >= holeMargin; };
    auto [si, sj] = cellOf(from);
    // The start is queued without the free test. A ball resting against a wall or close to a hole
    // can therefore still be planned for, as long as a neighbouring cell is free.
    int start = index(si, sj);
    std::vector<double> cost(clear_.size(), 1e18);
    std::vector<int> prev(clear_.size(), -1);
    using Item = std::pair<double, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
    cost[start] = 0;
    open.push({0, start});
    int reached = -1;
    while (!open.empty()) {
      auto [c, k] = open.top();
      open.pop();
      // A cell is queued again whenever a cheaper way to it is found, and the older entries stay
      // in the queue. This skips them.
      if (c > cost[k]) continue;
      int i = k % kNx, j = k / kNx;
      Point p = centre(i, j);
      // Near enough means that ball and goal would overlap by more than 2 units, so the ball
      // touches the goal before it reaches the last cell's centre. The goal's own centre need not
      // lie in a free cell.
      if (std::hypot(p.x - goal.x, p.y - goal.y) < kBallRadius + kGoalRadius - 2) {
        reached = k;
        break;
      }
      for (int dj = -1; dj <= 1; ++dj)
        for (int di = -1; di <= 1; ++di) {
          if (!di && !dj) continue;
          int ni = i + di, nj = j + dj;
          if (ni < 0 || nj < 0 || ni >= kNx || nj >= kNy) continue;
          int n = index(ni, nj);
          if (!free(n) && n != start) continue;
          const Clearance& cl = clear_[n];
          // Keep to the middle of corridors and well away from holes.
          double weight = 1 + 2.0 / (1 + std::max(0.0, cl.wall) / 3) + 8.0 / (1 + std::max(0.0, cl.hole) / 3);
          // The weight runs from just above 1 in the open to 11 where both clearances are zero.
          // With a wall clearance of 3 and a hole clearance of 9 it is 1 + 1 + 2 = 4, so a
          // straight step of 4 units costs 16. Holes weigh four times as much as walls at equal
          // clearance.
          double nc = c + std::hypot(di, dj) * kCell * weight;
          if (nc < cost[n]) {
            cost[n] = nc;
            prev[n] = k;
            open.push({nc, n});
          }
        }
    }
    if (reached < 0) return {};
    std::vector<Point> way;
    // Follows the predecessors back to the start, whose entry is still -1. The way therefore
    // begins at the centre of the start's cell, not at the exact position passed in.
    for (int k = reached; k >= 0; k = prev[k]) way.push_back(centre(k % kNx, k / kNx));
    std::reverse(way.begin(), way.end());
    // The goal's centre is added last so that the steering keeps pushing into the goal rather than
    // stopping at the cell where the search ended.
    way.push_back(goal);
    return way;
  }

  Obstacles obs_;
  std::vector<Clearance> clear_;
};

// Steers one attempt along a planned way.
class Attempt {
 public:
  // Keeps a reference to the planner. way_ is never left empty, here or after planning again,
  // which frame relies on when it takes way_.size() - 1.
  Attempt(const Planner& planner, Point start, Point goal) : planner_(planner), goal_(goal) {
    way_ = planner.plan(start, goal);
    planned = !way_.empty();
    if (!planned) way_ = {goal};  // nothing better than heading for the goal
  }
  bool planned = false;

  // After each frame: looks at the ball and sets the tilt for the next sample.
  void frame(Runtime& runtime, Point ball) {
    // The length is summed from the ball's real positions, so it includes wobbling and time spent
    // backing off, not just the planned way. The first frame has no earlier position and adds
    // nothing.
    if (!track.empty()) length += std::hypot(ball.x - track.back().x, ball.y - track.back().y);
    track.push_back(ball);
    Clearance here = clearanceAt(planner_.obstacles(), ball);
    closestHole = std::min(closestHole, here.hole);

    // Progress: the nearest way point a little ahead of the last one.
    std::size_t best = next_;
    double bestD = 1e18;
    for (std::size_t k = next_; k < std::min(way_.size(), next_ + 25); ++k) {
      double d = std::hypot(way_[k].x - ball.x, way_[k].y - ball.y);
      if (d < bestD) {
        bestD = d;
        best = k;
      }
    }
    next_ = best;
    // Stuck against something: plan again from here.
    if (track.size() % 90 == 0 && track.size() >= 90) {
      Point then = track[track.size() - 90];
      if (std::hypot(ball.x - then.x, ball.y - then.y) < 3) {
        std::vector<Point> again = planner_.plan(ball, goal_);
        way_ = again.empty() ? std::vector<Point>{goal_} : std::move(again);
        // The old index belongs to the old way, so it has to start again with the new one.
        next_ = 0;
      }
    }
    // Aiming four points ahead, 16 to about 23 units on the grid, smooths the corners of the way.
    // Near its end the target is the goal itself.
    Point target = way_[std::min(way_.size() - 1, next_ + 4)];
    double dx = target.x - ball.x, dy = target.y - ball.y, d = std::hypot(dx, dy);
    double step = here.hole < 10 ? kCarefulStep : kMaxStep;
    // The step shrinks with the distance to the target so that one sample does not carry the ball
    // past it, but stays at 1 unit or more so that the ball keeps moving.
    step = std::min(step, std::max(d, 1.0));
    double gx = 0, gy = 0;
    if (d > 1e-9) {
      // The axes are crossed and negated: y gravity moves the ball along x and x gravity along y.
      // For a target 3 right and 4 down, in the open, d and the step are 5, which gives gy = -0.2
      // and gx of about -0.27.
      gy = -(dx / d) * step / kSteeringUnitsPerG;
      gx = -(dy / d) * step / kSteeringUnitsPerG;
    }
    runtime.setTilt(std::clamp(gx, -1.0, 1.0), std::clamp(gy, -1.0, 1.0));
  }

  std::vector<Point> track;
  double length = 0;
  double closestHole = std::numeric_limits<double>::infinity();

 private:
  const Planner& planner_;
  Point goal_;
  std::vector<Point> way_;
  std::size_t next_ = 0;
};

// Prefers the middle of the button actually on show. The computed position serves when the scene
// or the button cannot be had.
Point screenPointOfLevelButton(int level) {
  auto* select = dynamic_cast<LevelSelectScene*>(scene::getScene(scenes::kLevelSelect));
  if (select && select->levelButton(level)) {
    Bounds b = select->levelButton(level)->face()->contentBounds();
    return {(b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2};
  }
  Point at = LevelSelectScene::buttonPosition(level);
  return {at.x + 10, at.y + 30};
}

// The name alone is not enough, because a scene can already be current while its transition is
// still running.
bool ready(const std::string& name) { return scene::currentSceneName() == name && !scene::isTransitioning(); }

// Plays levels one after the other, one step per frame.
class Player {
 public:
  // The gallery path is made absolute at once, so a later change of working directory does not
  // move the pictures. The listener holds this object's address, which is why the destructor
  // removes it.
  Player(Runtime& runtime, Options options) : runtime_(runtime), options_(std::move(options)), level_(options_.first) {
    if (!options_.gallery.empty()) options_.gallery = std::filesystem::absolute(options_.gallery);
    listener_ = runtime_.addFrameListener([this](const FrameEvent&) { step(); });
  }
  ~Player() { runtime_.removeListener(listener_); }
  bool done() const { return state_ == State::Done; }
  // Ends the run where it is: the level being played counts as lost.
  void giveUp() {
    if (state_ != State::AtSelect && state_ != State::Done) {
      console::writeLine("level " + std::to_string(level_) + "\tgiven up: the run took too long");
      // finishLevel puts the state back to AtSelect, so Done has to be set after it.
      finishLevel();
    }
    state_ = State::Done;
  }
  std::vector<LevelResult> results;

 private:
  enum class State { AtSelect, Entering, Playing, Ended, Leaving, Done };

  // Goes through a timer with no delay instead of calling directly, so that a tap that changes
  // scenes does not run in the middle of step, inside the frame listener.
  void later(std::function<void()> fn) {
    runtime_.performWithDelay(0, [fn = std::move(fn)](const TimerEvent&) { fn(); });
  }

  // The usual path is AtSelect, Entering, Playing, Ended, Leaving and back to AtSelect for the
  // next level. A retry goes from Leaving to Playing instead. The game needs frames to react to a
  // tap, so each state looks at the game and acts once what it waits for is there.
  void step() {
    switch (state_) {
      case State::AtSelect:
        // Tested before the scene is looked at, so a range with first above last ends at once with
        // no results.
        if (level_ > options_.last) {
          state_ = State::Done;
          return;
        }
        if (!ready(scenes::kLevelSelect)) return;
        current_ = LevelResult{};
        current_.number = level_;
        current_.mapFile = levels::at(level_).mapFile;
        {
          Point p = screenPointOfLevelButton(level_);
          later([this, p] { runtime_.tap(p.x, p.y); });
        }
        state_ = State::Entering;
        waitedMs_ = 0;
        return;
      case State::Entering: {
        waitedMs_ += runtime_.frameMs();
        LevelScene* l = currentLevelScene();
        // All three are needed: the level scene exists, it is the scene of this level with its
        // transition over, and its map was built. Only then can the obstacles and the ball be
        // read.
        if (l && ready(levels::sceneName(level_)) && l->map()) {
          scene_ = l;
          Obstacles obs;
          collect(*l->map(), obs);
          // One planner serves all attempts at the level, since a retry keeps the map.
          planner_ = std::make_unique<Planner>(std::move(obs));
          // Taken before the first attempt is steered, so the picture shows the level with the
          // ball still at its start.
          if (!options_.gallery.empty()) firstFrame();
          startAttempt();
        } else if (waitedMs_ > 3000) {
          // Locked, or its map did not build: the game is back at (or still in) the level select.
          console::writeLine("level " + std::to_string(level_) + "\tcould not be entered");
          // The level still gets its entry in the results, and the run goes on with the next one.
          finishLevel();
        }
        return;
      }
      case State::Playing: {
        // The outcome is looked at before steering, so an attempt that ended since the last frame
        // is closed instead of being steered once more.
        if (scene_->attempt() != LevelScene::Attempt::Playing) {
          endAttempt();
          return;
        }
        attempt_->frame(runtime_, {scene_->ball()->x(), scene_->ball()->y()});
        if (runtime_.now() - attemptStart_ > kAttemptLimitMs) {
          runtime_.setTilt(0, 0);
          endAttempt();
          later([this] { leave(); });
        }
        return;
      }
      case State::Ended:
        // The end of an attempt shows before its panel does, so this waits until the panel is
        // there to be tapped.
        if (scene_->attempt() == LevelScene::Attempt::Lost && scene_->losePanel() && !scene_->losePanel()->removed()) {
          if (current_.attempts < kMaxAttempts) {
            later([this] { runtime_.tap(config::kCenterX, config::kCenterY); });
            // The state changes in the same frame in which the tap is queued. Otherwise the next
            // frame would find the panel still there and queue a second tap.
            state_ = State::Leaving;  // until the new attempt is set up
            retrying_ = true;
          } else {
            later([this] { leave(); });
            state_ = State::Leaving;
          }
        } else if (scene_->attempt() == LevelScene::Attempt::Won && scene_->nextButton()) {
          later([this] { leave(); });
          state_ = State::Leaving;
        }
        return;
      case State::Leaving:
        if (retrying_) {
          // The scene still reports the lost attempt until the tap has taken effect. Starting
          // earlier would read the old ball.
          if (scene_->attempt() == LevelScene::Attempt::Playing) {
            retrying_ = false;
            startAttempt();
          }
          return;
        }
        if (ready(scenes::kLevelSelect)) finishLevel();
        return;
      case State::Done: return;
    }
  }

  // The count goes up here, so after the first call it is 1, and step allows a retry while it is
  // below kMaxAttempts. The way is planned afresh from where the new ball lies.
  void startAttempt() {
    ++current_.attempts;
    attempt_ =
        std::make_unique<Attempt>(*planner_, Point{scene_->ball()->x(), scene_->ball()->y()}, scene_->info().goal);
    if (!attempt_->planned && current_.attempts == 1)
      console::writeLine("level " + std::to_string(level_) +
                         "\tno way clear of walls and holes from the start to the goal");
    attemptStart_ = runtime_.now();
    state_ = State::Playing;
  }

  void endAttempt() {
    runtime_.setTilt(0, 0);
    if (attempt_) {
      // Adds the ball's last position to the track and the length. frame also sets a tilt, so the
      // tilt has to be levelled again after it.
      attempt_->frame(runtime_, {scene_->ball()->x(), scene_->ball()->y()});
      runtime_.setTilt(0, 0);
      current_.tracks.push_back(attempt_->track);
      current_.wayLength = attempt_->length;
      current_.closestHole = std::min(current_.closestHole, attempt_->closestHole);
    }
    // Wall contacts add up over all attempts and the closest hole is the minimum over them, while
    // way length, seconds, stars and the outcome are overwritten and so describe the last attempt.
    current_.wallContacts += scene_->wallContacts();
    current_.seconds = scene_->count();
    current_.won = scene_->attempt() == LevelScene::Attempt::Won;
    current_.stars = current_.won ? scene_->sstars() : 0;
    attempt_.reset();
    state_ = State::Ended;
  }

  // The picture is made before the tap, while the level is still on the stage and its tracks are
  // complete.
  void leave() {
    if (!options_.gallery.empty() && scene_) lastFrame();
    runtime_.tap(kDoneButtonAt.x, kDoneButtonAt.y);
  }

  void finishLevel() {
    // Combines the last attempt's way with the closest approach over all attempts. It has to come
    // before the line is written and the result is copied.
    current_.difficulty = difficulty(current_.wayLength, current_.closestHole);
    console::writeLine(levelLine(current_));
    results.push_back(current_);
    scene_ = nullptr;
    ++level_;
    state_ = State::AtSelect;
  }

  // Level 7 with an empty suffix gives level-07.png. writeGallery builds the same name for its
  // page, so the two patterns must agree.
  std::filesystem::path picture(const char* suffix) const {
    char name[64];
    std::snprintf(name, sizeof name, "level-%02d%s.png", current_.number, suffix);
    return options_.gallery / name;
  }

  // Without a renderer there is no picture, and lastFrame then does nothing.
  void firstFrame() { firstPicture_ = runtime_.renderer() ? runtime_.renderer()->snapshot(runtime_.stage()) : nullptr; }

  // The first frame with every attempt's track drawn over it.
  void lastFrame() {
    if (!runtime_.renderer()) return;
    Stage& stage = runtime_.stage();
    Ref<Group> overlay = display::newGroup(&stage);
    // The first picture fills the whole content area and so hides the current scene. The tracks
    // are then drawn over the level as it looked at the start.
    Ref<Image> first =
        display::newImageRect(overlay.get(), firstPicture_, config::kContentWidth, config::kContentHeight);
    first->setPosition(config::kCenterX, config::kCenterY);
    for (std::size_t a = 0; a < current_.tracks.size(); ++a) {
      const auto& track = current_.tracks[a];
      // A line needs two points to begin with.
      if (track.size() < 2) continue;
      Ref<Line> line = display::newLine(overlay.get(), {track[0], track[1]});
      for (std::size_t k = 2; k < track.size(); ++k) line->append(track[k].x, track[k].y);
      bool last = a + 1 == current_.tracks.size();
      // Orange marks the track that won, which can only be the last one. The others are red.
      line->setStroke(last && current_.won ? Color{1, 0.55, 0, 1} : Color{0.9, 0.1, 0.1, 1});
      line->setStrokeWidth(2);
    }
    runtime_.render();
    std::error_code ec;
    std::filesystem::create_directories(options_.gallery, ec);
    runtime_.renderer()->savePng(picture(""));
    // Taken off the stage again so that the overlay does not stay over the game.
    overlay->removeSelf();
    firstPicture_ = nullptr;
  }

  Runtime& runtime_;
  Options options_;
  int level_;
  State state_ = State::AtSelect;
  ListenerId listener_ = 0;
  // Borrowed from the game, set on entering a level and null again after finishLevel.
  LevelScene* scene_ = nullptr;
  std::unique_ptr<Planner> planner_;
  std::unique_ptr<Attempt> attempt_;
  std::shared_ptr<const ImageData> firstPicture_;
  LevelResult current_;
  double attemptStart_ = 0, waitedMs_ = 0;
  bool retrying_ = false;
};

// ---- the person model ----------------------------------------------------------

// A small generator of its own, so the figures are the same on every library.
class Rand {
 public:
  explicit Rand(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  // The SplitMix64 generator: a counter moved on by a fixed odd step, then mixed. Unsigned
  // arithmetic wraps, so a seed gives the same sequence everywhere.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The top 53 bits fill a double's mantissa exactly, so the fraction lies in [0, 1), with 1
  // itself left out.
  double uniform(double a = 0, double b = 1) { return a + (b - a) * (static_cast<double>(next() >> 11) * 0x1p-53); }
  double normal() {
    // The Box-Muller method. The lower bound keeps the logarithm finite and limits results to
    // about 7.4 in size. Each call uses two numbers, so adding or moving a call changes everything
    // drawn after it.
    double u = std::max(uniform(), 1e-12), v = uniform();
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
  }

 private:
  std::uint64_t state_;
};

constexpr double kReactionMinMs = 150, kReactionMaxMs = 300;
constexpr double kAimAhead = 40;         // units along the way
constexpr double kAimError = 6;          // units, root mean square
constexpr double kReaimMs = 250;         // a new aim error this often
constexpr double kTiltCap = 0.5;         // g, the analogue hand's largest tilt
constexpr double kLookAhead = 100;       // units of way ahead that a person watches for pits
constexpr std::size_t kSpeedFrames = 6;  // how long a look it takes to see how fast the ball goes
constexpr double kKeyTiltFullStep = desktop::kKeyTiltFull * kSteeringUnitsPerG;  // units a frame
constexpr double kKeysSlowest = 0.25;                                            // of that, right beside a pit
constexpr double kAtEase = 40;           // a pit farther than this off the way ahead: full tilt
constexpr double kSlowest = 0.3;         // of the full tilt, right beside a pit
constexpr double kHandRate = 3.0;        // g per second a hand can change the tilt by
constexpr double kKeyDeadZone = 10;      // units of aim offset below which a key is let go
constexpr double kFineNearPit = 5;       // Shift held when the ball's edge comes this close to a pit's
constexpr double kShortestPressMs = 80;  // a finger's quickest tap
constexpr double kShortestReleaseMs = 60;
// 400 + 500 = 900 ms, after the sinking has ended and before kPanelDelayMs. It has to stay between
// the two for the picture to show the sunk ball without the panel.
constexpr double kFallPictureMs = kSinkMs + 500;  // after a fall; the lose panel comes at 1000

// Plays one try with a person's limits: it sees the ball late, aims with an error and moves keys
// or hand at a limited pace. It keeps references to the planner and the generator, so both must
// outlive it.
class PersonTry {
 public:
  PersonTry(const Planner& planner, Point start, Point goal, Hands hands, Rand& rand)
      : planner_(planner), goal_(goal), hands_(hands), rand_(rand) {
    // One reaction time is drawn for the whole try, before any aim error. The order of draws is
    // part of what makes a seed repeatable.
    delayMs_ = rand_.uniform(kReactionMinMs, kReactionMaxMs);
    setWay(planner_.plan(start, goal));
    reaimAt_ = 0;
  }

  // After each frame: sees the ball as it was, decides, and sets the tilt.
  void frame(Runtime& runtime, Point ball) {
    // The try's own clock, in whole frames: the same try plays the same whatever
    // the game's clock read when it began.
    const double now = static_cast<double>(frames_++) * runtime.frameMs();
    seen_.push_back(ball);
    // With frames of 20 ms, a delay of 200 ms is 10 frames, so the decision uses the position from
    // 10 frames ago. Until that many have been seen, the first position stands in.
    std::size_t lag = static_cast<std::size_t>(std::lround(delayMs_ / runtime.frameMs()));
    Point p = seen_[seen_.size() > lag ? seen_.size() - 1 - lag : 0];

    if (now >= reaimAt_) {
      // The error is split over two axes, each with 6 / sqrt(2), about 4.2 units, so that the
      // combined root mean square is 6. The first frame draws one at once, because its time is 0.
      double sigma = kAimError / std::sqrt(2.0);
      error_ = {rand_.normal() * sigma, rand_.normal() * sigma};
      reaimAt_ = now + kReaimMs;
    }
    // Stuck (as far as the eye can tell): plan again from where the ball is seen.
    if (seen_.size() % 90 == 0 && seen_.size() >= 180) {
      Point then = seen_[seen_.size() - 90];
      if (std::hypot(ball.x - then.x, ball.y - then.y) < 3) setWay(planner_.plan(p, goal_));
    }
    // This also moves next_ on to the way point nearest the seen ball, so it has to come before
    // the look ahead for pits, which starts from next_.
    Point aim = aimFrom(p);
    double ox = aim.x + error_.x - p.x, oy = aim.y + error_.y - p.y;
    // The closest a pit comes to the ball here and on the stretch of way just ahead.
    double pit = nearestPit(p);
    for (std::size_t k = next_; k < way_.size() && along_[k] - along_[next_] < kLookAhead; ++k)
      pit = std::min(pit, nearestPit(way_[k]));

    double gx = 0, gy = 0;
    if (hands_ == Hands::Keys) {
      // A key is held towards the aim until the ball is seen going as fast as the
      // person dares there (slower near a pit), then let go: near pits that makes taps.
      desktop::TiltInput input;
      input.fine = pit < kFineNearPit;
      // Speed comes from the seen position and one up to 6 frames before it. While the history is
      // too short both are the same point, frames is 0 and the speed counts as 0.
      std::size_t back = std::min<std::size_t>(seen_.size() - 1, lag + kSpeedFrames);
      Point before = seen_[seen_.size() - 1 - back];
      double frames = static_cast<double>(back - std::min(back, lag));
      double vx = frames > 0 ? (p.x - before.x) / frames : 0, vy = frames > 0 ? (p.y - before.y) / frames : 0;
      // A pit 20 units away halves the full-tilt speed. At 10 units or less it is a quarter, also
      // when the ball's edge is already over the rim.
      double dare = kKeyTiltFullStep * std::clamp(pit / kAtEase, kKeysSlowest, 1.0);
      key(now, "right", ox > kKeyDeadZone && vx < dare, input);
      key(now, "left", ox < -kKeyDeadZone && vx > -dare, input);
      key(now, "down", oy > kKeyDeadZone && vy < dare, input);
      key(now, "up", oy < -kKeyDeadZone && vy > -dare, input);
      // The held keys go through the desktop's own conversion, together with how long each has
      // been down, so the model's tilt is that of a real keyboard.
      desktop::Tilt t = desktop::tiltFrom(input);
      gx = t.xGravity;
      gy = t.yGravity;
    } else {
      // Slower near a pit; the hand turns the device towards the aim at its own pace.
      double g = kTiltCap * std::clamp(pit / kAtEase, kSlowest, 1.0);
      double d = std::hypot(ox, oy);
      double wantX = d > 1e-9 ? -(oy / d) * g : 0, wantY = d > 1e-9 ? -(ox / d) * g : 0;
      // With frames of 20 ms this is 0.06 g, so going from level to 0.5 g takes 9 frames. Each
      // axis is limited on its own.
      double most = kHandRate * runtime.frameMs() / 1000;
      tiltX_ += std::clamp(wantX - tiltX_, -most, most);
      tiltY_ += std::clamp(wantY - tiltY_, -most, most);
      gx = tiltX_;
      gy = tiltY_;
    }
    runtime.setTilt(gx, gy);
  }

 private:
  // along_ holds the distance from the start of the way to each point and has the same size as
  // way_. An empty plan becomes a way of just the goal, so way_ is never empty.
  void setWay(std::vector<Point> way) {
    way_ = way.empty() ? std::vector<Point>{goal_} : std::move(way);
    along_.assign(way_.size(), 0);
    for (std::size_t k = 1; k < way_.size(); ++k)
      along_[k] = along_[k - 1] + std::hypot(way_[k].x - way_[k - 1].x, way_[k].y - way_[k - 1].y);
    next_ = 0;
  }

  // The point kAimAhead along the way from the way point nearest where the ball is seen.
  Point aimFrom(Point p) {
    // Looks up to 30 points ahead and not backwards, so the aim does not jump to a distant stretch
    // or return to one already passed.
    double bestD = 1e18;
    std::size_t best = next_;
    for (std::size_t k = next_; k < std::min(way_.size(), next_ + 30); ++k) {
      double d = std::hypot(way_[k].x - p.x, way_[k].y - p.y);
      if (d < bestD) {
        bestD = d;
        best = k;
      }
    }
    next_ = best;
    std::size_t k = best;
    while (k + 1 < way_.size() && along_[k] - along_[best] < kAimAhead) ++k;
    // Past the last full 40 units this is the end of the way, the goal.
    return way_[k];
  }

  // Uses the radius stored in the planner, which playAsPerson has widened to the pit as drawn.
  // Without pits the huge value means full tilt.
  double nearestPit(Point p) const {
    double nearest = 1e9;
    for (const Hole& h : planner_.obstacles().holes)
      nearest = std::min(nearest, std::hypot(p.x - h.c.x, p.y - h.c.y) - h.r - kBallRadius);
    return nearest;
  }

  // A key held or let go as wanted, but never more quickly than a finger can.
  void key(double now, const std::string& name, bool want, desktop::TiltInput& input) {
    // A key not yet used counts as up for a very long time, so its first press is immediate. One
    // pressed at 1000 ms and no longer wanted at 1040 stays down until a frame at 1080 or later.
    auto it = keys_.find(name);
    bool down = it != keys_.end() && it->second.down;
    double since = it != keys_.end() ? it->second.since : -1e9;
    if (want != down && now - since >= (down ? kShortestPressMs : kShortestReleaseMs)) {
      keys_[name] = {want, now};
      down = want;
      since = now;
    }
    if (down) input.heldKeys.push_back({name, now - since});
  }

  struct KeyState {
    bool down = false;
    // When the key last changed, on the try's own clock.
    double since = 0;
  };
  const Planner& planner_;
  Point goal_;
  Hands hands_;
  Rand& rand_;
  double delayMs_ = 200;
  std::vector<Point> seen_;
  std::vector<Point> way_;
  std::vector<double> along_;
  std::size_t next_ = 0;
  Point error_{0, 0};
  double reaimAt_ = 0;
  double tiltX_ = 0, tiltY_ = 0;
  std::uint64_t frames_ = 0;
  std::map<std::string, KeyState> keys_;
};

// Advances the clock a frame at a time until `done` or `ms` have gone by.
bool advanceUntil(Runtime& runtime, double ms, const std::function<bool()>& done) {
  // The condition is tested before each frame and once more at the end, so one that already holds
  // costs no time. A condition that is always false makes this a plain wait.
  for (double t = 0; t < ms; t += runtime.frameMs()) {
    if (done()) return true;
    runtime.advance(runtime.frameMs());
  }
  return done();
}

std::string fixed(double v, int digits = 1) {
  // JSON has no infinity or NaN, so a value such as the closest hole of a level without holes is
  // written as null.
  if (!std::isfinite(v)) return "null";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", digits, v);
  return buffer;
}

}  // namespace

double difficulty(double wayLength, double closestHole) {
  // No hole counts as 100 units away, and an overlap counts as 0. For a way one content width
  // long, a closeness of 0 gives 4, 16 gives 2, and no hole gives about 1.22. reportJson spells
  // this formula out as text, so both must be changed together.
  double closeness = std::isfinite(closestHole) ? std::max(0.0, closestHole) : 100;
  return wayLength / config::kContentWidth * (1 + 24 / (8 + closeness));
}

std::vector<LevelResult> playHeadless(Runtime& runtime, const Options& options) {
  Player player(runtime, options);
  // The clock moves as a person's time would; nothing is drawn but the gallery's pictures.
  double limit = runtime.now() + (options.last - options.first + 1) * (kMaxAttempts * (kAttemptLimitMs + 5000) + 30000);
  while (!player.done() && runtime.now() < limit) runtime.advance(runtime.frameMs());
  if (!player.done()) player.giveUp();
  return player.results;
}

std::vector<LevelResult> playInWindow(Runtime& runtime, const Options& options) {
  Player player(runtime, options);
  // A second listener ends run once the player is done. Closing the window sooner returns just the
  // levels finished so far.
  ListenerId stop = runtime.addFrameListener([&](const FrameEvent&) {
    if (player.done()) runtime.quit();
  });
  // The player tilts; the desktop's keys would set the tilt back at every step.
  bool desktop = runtime.usesDesktopTilt();
  runtime.useDesktopTilt(false);
  runtime.run();
  runtime.useDesktopTilt(desktop);
  runtime.removeListener(stop);
  return player.results;
}

// True means that an attempt was played, not that it was won, and message is set only when false
// is returned. The scene must already be in a level with an attempt running.
bool playCurrentAttempt(Runtime& runtime, std::string* message) {
  LevelScene* l = currentLevelScene();
  if (!l || !l->map() || l->attempt() != LevelScene::Attempt::Playing) {
    if (message) *message = "no attempt is being played (enter a level first)";
    return false;
  }
  Obstacles obs;
  collect(*l->map(), obs);
  Planner planner(std::move(obs));
  Attempt attempt(planner, {l->ball()->x(), l->ball()->y()}, l->info().goal);
  double start = runtime.now();
  while (l->attempt() == LevelScene::Attempt::Playing && runtime.now() - start < kAttemptLimitMs) {
    runtime.advance(runtime.frameMs());
    // The frame may have left the level, so the scene is compared before l is used again.
    if (currentLevelScene() != l) break;
    if (l->attempt() == LevelScene::Attempt::Playing) attempt.frame(runtime, {l->ball()->x(), l->ball()->y()});
  }
  runtime.setTilt(0, 0);
  return true;
}

const char* handsName(Hands hands) { return hands == Hands::Keys ? "keys" : "tilt"; }

// Each try starts at the level select and ends with a tap on the done button. A level that cannot
// be entered still gets its entry, with the tries made so far.
std::vector<PersonLevelResult> playAsPerson(Runtime& runtime, const PersonOptions& options) {
  std::vector<PersonLevelResult> results;
  bool desktop = runtime.usesDesktopTilt();
  runtime.useDesktopTilt(false);
  for (int n = options.first; n <= options.last; ++n) {
    PersonLevelResult r;
    r.number = n;
    std::vector<int> seconds;
    std::unique_ptr<Planner> planner;
    for (int k = 0; k < options.tries; ++k) {
      if (!advanceUntil(runtime, 3000, [] { return ready(scenes::kLevelSelect); })) break;
      Point button = screenPointOfLevelButton(n);
      runtime.tap(button.x, button.y);
      LevelScene* l = nullptr;
      bool entered = advanceUntil(runtime, 3000, [&] {
        l = currentLevelScene();
        return l && l->number() == n && ready(levels::sceneName(n)) && l->map();
      });
      if (!entered) {
        console::writeLine("level " + std::to_string(n) + "\tcould not be entered");
        break;
      }
      // Built at the first try and kept for the level's other tries.
      if (!planner) {
        // A person sees the pits, which may be drawn wider than the sensors that end an attempt.
        Obstacles obs;
        collect(*l->map(), obs);
        for (Hole& hole : obs.holes) hole.r = std::max(hole.r, hole.pit);
        planner = std::make_unique<Planner>(std::move(obs));
      }
      // Each try draws from its own seed, so a level's tries do not hang on the ones before.
      Rand rand(options.seed * 1000003u + static_cast<std::uint64_t>(n) * 1009u + static_cast<std::uint64_t>(k) +
                (options.hands == Hands::Keys ? 7777777u : 0u));
      PersonTry person(*planner, {l->ball()->x(), l->ball()->y()}, l->info().goal, options.hands, rand);
      double start = runtime.now();
      while (l->attempt() == LevelScene::Attempt::Playing && runtime.now() - start < kPersonTriesLimitMs) {
        person.frame(runtime, {l->ball()->x(), l->ball()->y()});
        runtime.advance(runtime.frameMs());
      }
      runtime.setTilt(0, 0);
      ++r.tries;
      if (l->attempt() == LevelScene::Attempt::Won) {
        ++r.wins;
        // The clamp keeps the index at 1 to 3, one counter for each number of stars.
        ++r.stars[std::clamp(l->sstars(), 1, 3)];
        seconds.push_back(l->count());
      } else if (l->attempt() == LevelScene::Attempt::Lost) {
        ++r.falls;
        // One picture per level. The name is set only once the file is saved, so after a failure
        // the next fall tries again.
        if (r.fallPicture.empty() && !options.gallery.empty() && runtime.renderer()) {
          // Just before the panel: the ball has rolled over the rim into the middle of the
          // pit, shrunk and darkened, and the puff has blown away.
          advanceUntil(runtime, kFallPictureMs, [] { return false; });
          char name[64];
          std::snprintf(name, sizeof name, "level-%02d-fall-%s.png", n, handsName(options.hands));
          std::error_code ec;
          std::filesystem::create_directories(options.gallery, ec);
          runtime.render();
          if (runtime.renderer()->savePng(options.gallery / name)) r.fallPicture = name;
        }
      } else {
        // Neither won nor lost when the time ran out, so wins, falls and those given up add up to
        // the tries.
        ++r.givenUp;
      }
      runtime.tap(kDoneButtonAt.x, kDoneButtonAt.y);
    }
    if (!seconds.empty()) {
      std::sort(seconds.begin(), seconds.end());
      std::size_t m = seconds.size() / 2;
      // With an even count the two middle values are averaged: 9, 12, 14 and 20 s give 13. Without
      // a win the value stays as it was set up.
      r.medianSeconds = seconds.size() % 2 ? seconds[m] : (seconds[m - 1] + seconds[m]) / 2.0;
    }
    results.push_back(r);
  }
  // Leaves the game at the level select for the caller, if it gets there in time.
  advanceUntil(runtime, 3000, [] { return ready(scenes::kLevelSelect); });
  runtime.useDesktopTilt(desktop);
  return results;
}

std::string personLine(Hands hands, const PersonLevelResult& r) {
  std::ostringstream s;
  s << "person " << handsName(hands) << " level " << r.number << "\t" << r.wins << "/" << r.tries
    << " first tries won (" << fixed(100 * r.winRate(), 0) << " %)\tmedian " << fixed(r.medianSeconds, 1)
    << " s\tstars 3:" << r.stars[3] << " 2:" << r.stars[2] << " 1:" << r.stars[1] << "\tfalls " << r.falls
    << "\tgiven up " << r.givenUp;
  return s.str();
}

// Indented to sit inside the array that reportJson writes. Commas go between entries only, since
// JSON allows none after the last.
std::string personJson(Hands hands, const std::vector<PersonLevelResult>& results) {
  std::ostringstream s;
  s << "{\"hands\": \"" << handsName(hands) << "\", \"levels\": [\n";
  for (std::size_t i = 0; i < results.size(); ++i) {
    const PersonLevelResult& r = results[i];
    s << "      {\"level\": " << r.number << ", \"tries\": " << r.tries << ", \"wins\": " << r.wins
      << ", \"winRate\": " << fixed(r.winRate(), 3) << ", \"medianSeconds\": " << fixed(r.medianSeconds, 1)
      << ", \"stars3\": " << r.stars[3] << ", \"stars2\": " << r.stars[2] << ", \"stars1\": " << r.stars[1]
      << ", \"falls\": " << r.falls << ", \"givenUp\": " << r.givenUp << "}" << (i + 1 < results.size() ? "," : "")
      << "\n";
  }
  s << "    ]}";
  return s.str();
}

std::string levelLine(const LevelResult& r) {
  std::ostringstream s;
  s << "level " << r.number << "\t" << (r.won ? "won" : "lost") << "\t" << r.seconds << " s\t" << r.stars << " stars\t"
    << r.attempts << (r.attempts == 1 ? " attempt" : " attempts");
  return s.str();
}

std::string summaryLine(const std::vector<LevelResult>& results) {
  int won = 0, stars = 0;
  for (const auto& r : results) {
    won += r.won;
    stars += r.stars;
  }
  return std::to_string(won) + "/" + std::to_string(results.size()) + " levels won, " + std::to_string(stars) +
         " stars";
}

std::string reportJson(const std::vector<LevelResult>& results) { return reportJson(results, {}); }

std::string reportJson(const std::vector<LevelResult>& results,
                       const std::vector<std::pair<Hands, std::vector<PersonLevelResult>>>& people) {
  std::ostringstream s;
  s << "{\n  \"levels\": [\n";
  for (std::size_t i = 0; i < results.size(); ++i) {
    const LevelResult& r = results[i];
    // The map's file name is written as it stands, so it must not contain quotes or backslashes.
    s << "    {\"level\": " << r.number << ", \"map\": \"" << r.mapFile << "\", \"won\": " << (r.won ? "true" : "false")
      << ", \"seconds\": " << r.seconds << ", \"stars\": " << r.stars << ", \"attempts\": " << r.attempts
      << ", \"wayLength\": " << fixed(r.wayLength) << ", \"closestHole\": " << fixed(r.closestHole)
      << ", \"wallContacts\": " << r.wallContacts << ", \"difficulty\": " << fixed(r.difficulty, 3) << "}"
      << (i + 1 < results.size() ? "," : "") << "\n";
  }
  int won = 0, stars = 0;
  for (const auto& r : results) {
    won += r.won;
    stars += r.stars;
  }
  s << "  ],\n  \"won\": " << won << ",\n  \"stars\": " << stars << ",\n"
    << "  \"difficultyFormula\": \"wayLength / 480 * (1 + 24 / (8 + max(0, closestHole)))\"";
  if (!people.empty()) {
    s << ",\n  \"person\": [\n";
    for (std::size_t i = 0; i < people.size(); ++i)
      s << "    " << personJson(people[i].first, people[i].second) << (i + 1 < people.size() ? "," : "") << "\n";
    s << "  ]";
  }
  s << "\n}\n";
  return s.str();
}

bool writeGallery(const std::filesystem::path& dir, const std::vector<LevelResult>& results,
                  const std::vector<std::pair<Hands, std::vector<PersonLevelResult>>>& people) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The chart: way length (bars) and the closest approach to a hole (line) per level.
  const double w = 760, h = 300, left = 50, bottom = 260, top = 30;
  // Starting at 1 avoids a division by zero when no level has any way length or clearance.
  double maxWay = 1, maxClose = 1;
  for (const auto& r : results) {
    maxWay = std::max(maxWay, r.wayLength);
    if (std::isfinite(r.closestHole)) maxClose = std::max(maxClose, r.closestHole);
  }
  std::ostringstream svg;
  // The right margin grows from 20 to 50 when the person model's percentage scale is drawn there.
  // With ten levels and no people, each slot is (760 - 50 - 20) / 10 = 69 wide.
  double slot = results.empty() ? 1 : (w - left - (people.empty() ? 20 : 50)) / results.size();
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h
      << "\" font-family=\"sans-serif\" font-size=\"11\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"" << left << "\" y=\"18\">way rolled (bars, up to " << fixed(maxWay, 0)
      << " units) and closest approach to a hole (line, up to " << fixed(maxClose, 0) << " units) per level</text>\n";
  std::string points;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const LevelResult& r = results[i];
    double x = left + i * slot, bh = (bottom - top) * r.wayLength / maxWay;
    svg << "<rect x=\"" << fixed(x + 2) << "\" y=\"" << fixed(bottom - bh) << "\" width=\"" << fixed(slot - 4)
        << "\" height=\"" << fixed(bh) << "\" fill=\"" << (r.won ? "#4a90d9" : "#d94a4a") << "\"/>\n"
        << "<text x=\"" << fixed(x + slot / 2) << "\" y=\"" << bottom + 14 << "\" text-anchor=\"middle\">" << r.number
        << "</text>\n";
    // A level without holes is drawn at the top of the chart, like the largest clearance found.
    double c = std::isfinite(r.closestHole) ? std::max(0.0, r.closestHole) : maxClose;
    points += fixed(x + slot / 2) + "," + fixed(bottom - (bottom - top) * c / maxClose) + " ";
  }
  svg << "<polyline points=\"" << points << "\" fill=\"none\" stroke=\"#e08a00\" stroke-width=\"2\"/>\n";
  // The person model's first-try win rates, 0 to 100 % on the right-hand scale.
  if (!people.empty()) {
    svg << "<text x=\"" << w - 4 << "\" y=\"" << top + 4 << "\" text-anchor=\"end\">100 %</text>\n"
        << "<text x=\"" << w - 4 << "\" y=\"" << bottom << "\" text-anchor=\"end\">0 %</text>\n";
    const char* colours[] = {"#2a9d3a", "#8e3ad0"};
    for (std::size_t p = 0; p < people.size(); ++p) {
      std::string rate;
      for (const PersonLevelResult& r : people[p].second) {
        // Rates are placed by level number, not by position, because the two runs may cover
        // different levels. A level the autoplayer did not play goes where it would be if slots
        // started at level 1.
        std::size_t i = 0;
        while (i < results.size() && results[i].number != r.number) ++i;
        double x = left + (i < results.size() ? i : r.number - 1) * slot + slot / 2;
        rate += fixed(x) + "," + fixed(bottom - (bottom - top) * r.winRate()) + " ";
      }
      svg << "<polyline points=\"" << rate << "\" fill=\"none\" stroke=\"" << colours[p % 2]
          << "\" stroke-width=\"2.5\" stroke-dasharray=\"" << (p % 2 ? "6,3" : "none") << "\"/>\n"
          << "<text x=\"" << left + 10 + 230 * p << "\" y=\"" << h - 8 << "\" fill=\"" << colours[p % 2]
          << "\">person model, " << handsName(people[p].first) << ": first-try wins</text>\n";
    }
  }
  svg << "</svg>\n";
  std::ostringstream html;
  html << "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Tilt Maze: the autoplayer's levels</title>\n"
       << "<style>body{font-family:sans-serif;margin:20px;background:#f4f4f0}figure{display:inline-block;margin:8px;"
          "background:white;padding:6px}figcaption{font-size:13px}img{width:480px;height:320px}</style></head><body>\n"
       << "<h1>Tilt Maze: " << summaryLine(results)
       << "</h1>\n<p><img src=\"difficulty.svg\" style=\"width:760px;height:300px\"></p>\n";
  for (const auto& [hands, levels] : people) {
    html << "<h2>Person model, " << handsName(hands)
         << ": first tries</h2>\n<table border=\"1\" cellpadding=\"3\" style=\"border-collapse:collapse;"
            "background:white\"><tr><th>level</th><th>tries</th><th>won</th><th>median s</th><th>3 stars</th>"
            "<th>2 stars</th><th>1 star</th><th>falls</th><th>given up</th></tr>\n";
    for (const PersonLevelResult& r : levels)
      html << "<tr><td>" << r.number << "</td><td>" << r.tries << "</td><td>" << fixed(100 * r.winRate(), 0)
           << " %</td><td>" << fixed(r.medianSeconds, 1) << "</td><td>" << r.stars[3] << "</td><td>" << r.stars[2]
           << "</td><td>" << r.stars[1] << "</td><td>" << r.falls << "</td><td>" << r.givenUp << "</td></tr>\n";
    html << "</table>\n";
    for (const PersonLevelResult& r : levels)
      if (!r.fallPicture.empty())
        html << "<figure><img src=\"" << r.fallPicture << "\" alt=\"level " << r.number
             << ", a fall\"><figcaption>level " << r.number << ", person model with " << handsName(hands)
             << ": the first fall of " << r.falls << ", " << fixed(kFallPictureMs, 0)
             << " ms after the ball met the pit</figcaption></figure>\n";
  }
  for (const LevelResult& r : results) {
    char name[32];
    // The pictures are linked by bare name, so the page finds them if dir is the directory they
    // were saved in.
    std::snprintf(name, sizeof name, "level-%02d.png", r.number);
    html << "<figure><img src=\"" << name << "\" alt=\"level " << r.number << "\"><figcaption>level " << r.number
         << " (" << r.mapFile << "): " << (r.won ? "won" : "<b>lost</b>") << " in " << r.seconds << " s, " << r.stars
         << " stars, " << r.attempts << " attempts; way " << fixed(r.wayLength, 0) << ", closest hole "
         << fixed(r.closestHole) << ", wall contacts " << r.wallContacts << ", difficulty " << fixed(r.difficulty, 2)
         << "</figcaption></figure>\n";
  }
  html << "</body></html>\n";
  // The chart is written first, and if that fails the page is not written. A directory that could
  // not be created shows up here as a failed write, since its error code is not looked at.
  return files::writeTextAtomic(dir / "difficulty.svg", svg.str()) &&
         files::writeTextAtomic(dir / "index.html", html.str());
}

}  // namespace app::autoplay
