// The level scene template: module load, create, the play set-up, steering,
// the ball's contacts, the end of an attempt, retry and leaving. Leans on the
// engine front (buildMap), the platform's display tree, physics, timers, sound,
// particles and scenes.
#include "level.hpp"

#include "config.hpp"
#include "mydata.hpp"
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/files/SmallFile.hpp"
#include "quarrow_platform/json/Json.hpp"
#include "quarrow_platform/particles/Emitter.hpp"
#include "quarrow_platform/physics/Physics.hpp"

namespace app {

using namespace platform;

namespace {

// A designer's description is a few kilobytes, a few hundred with an embedded
// texture (which is not read).
constexpr std::size_t kParticleDescriptionCap = 1 << 20;

Runtime& runtime() { return *Runtime::current(); }
PhysicsWorld& physics() { return runtime().physics(); }

std::string nameOf(const DisplayObject* object) {
  if (!object) return {};
  Value v = object->getField(Value("name"));
  return v.isText() ? std::string(v.asText()) : std::string();
}

}  // namespace

int gradeStars(int count) {
  if (count < 20) return 3;
  if (count < 60) return 2;
  return 1;
}

LevelScene* currentLevelScene() { return dynamic_cast<LevelScene*>(scene::getScene(scene::currentSceneName())); }

LevelScene::LevelScene(int number) : LevelScene(levels::at(number)) {}

LevelScene::LevelScene(const levels::Level& level) : info_(level) {
  prefix_ = scenePrologue(info_.iad);
  mydata::store();
  game().level = info_.number;
  logEvent(prefix_, "關卡" + std::to_string(info_.number));
  physics().start();
  physics().setGravity(0, 0);
  yes_ = audio::loadSound("yes.wav");
  die_ = audio::loadSound("die.wav");
}

LevelScene::~LevelScene() {
  // Normally destroy() ran before; a scene deleted without it must still not
  // leave its timers or listeners behind.
  stopTimers();
  if (Runtime::current()) setListening(false);
}

void LevelScene::create(Group& view) {
  view_ = &view;
  try {
    map_ = quarrow::buildMap(Value(info_.mapFile));
  } catch (const std::exception&) {  // EngineError among them; the engine has written its lines
    mapFailed();
    return;
  }
  view.insert(map_);
  pictureMap();

  widget::ImageButtonOptions done;
  done.defaultFile = "button-309039_1280.png";
  done.width = 32;
  done.height = 27.5;
  done.x = 16;
  done.y = 15;
  done.onEvent = [this](const widget::ButtonEvent& event) {
    setListening(false);
    if (event.phase == TouchPhase::Ended) leaveToLevelSelect();
  };
  done_ = widget::newButton(&view, done);

  playSetup();
  if (info_.number == 1) showHowToSteer();
}

std::string LevelScene::howToSteerText(std::string_view platformName) {
  if (platformName == kIos || platformName == kAndroid) return "Tilt the device to roll the ball to the green goal";
  return "Tap or hold the arrow keys to tilt (Shift: fine), or hold the mouse and pull";
}

// A first-timer is told how to steer, over the lower edge of level 1, for a few seconds.
void LevelScene::showHowToSteer() {
  howTo_ = display::newText(nullptr, howToSteerText(game().platformName), config::kCenterX, 300, kSystemFontBold, 10);
  howTo_->setColor({1, 1, 1, 1});
  howToPlate_ = display::newRoundedRect(view_, config::kCenterX, 300, howTo_->width() + 16, howTo_->height() + 8, 6);
  howToPlate_->setFill({0, 0, 0, 0.65});
  view_->insert(howTo_);
  howToTimer_ = runtime().performWithDelay(kHowToSteerMs, [this](const TimerEvent&) {
    howToTimer_ = 0;
    if (howTo_) howTo_->removeSelf();
    if (howToPlate_) howToPlate_->removeSelf();
    howTo_ = nullptr;
    howToPlate_ = nullptr;
  });
}

namespace {
bool hasSprites(const DisplayObject& o) {
  if (o.kind() == ObjectKind::Sprite) return true;
  if (o.kind() == ObjectKind::Group)
    for (const auto& child : static_cast<const Group&>(o).children())
      if (hasSprites(*child)) return true;
  return false;
}
}  // namespace

// The game never updates the map's view, so what the map shows never changes
// unless it has sprites (animated tiles): such a map is drawn once into a
// picture that the renderer shows each frame, instead of hundreds of tiles.
void LevelScene::pictureMap() { map_->setStill(!hasSprites(*map_)); }

void LevelScene::mapFailed() {
  console::writeLine("Level " + std::to_string(info_.number) + ": its map " + info_.mapFile +
                     " could not be built; back to the level select");
  physics().stop();
  runtime().performWithDelay(0, [](const TimerEvent&) {
    scene::removeScene("levelselect");
    goScene("levelselect");
  });
}

void LevelScene::destroy() {
  stopTimers();
  setListening(false);
  destroyMap();
}

void LevelScene::stopTimers() {
  if (!Runtime::current()) return;
  if (counterTimer_) runtime().cancelTimer(counterTimer_);
  if (panelTimer_) runtime().cancelTimer(panelTimer_);
  if (howToTimer_) runtime().cancelTimer(howToTimer_);
  counterTimer_ = panelTimer_ = howToTimer_ = 0;
  stopSinking();
}

void LevelScene::destroyMap() {
  if (map_) map_->destroy();
  map_ = nullptr;
}

void LevelScene::playSetup() {
  Group& view = *view_;
  const double w = config::kContentWidth, h = config::kContentHeight;

  // Made here, inserted below in drawing order (texts first, the goal on top).
  Ref<Image> goal = display::newImageRect(nullptr, "b6.png", 24, 24);
  goal->setPosition(info_.goal.x, info_.goal.y);
  goal->setField(Value("name"), Value("g"));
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

  levelText_ = display::newText(&view, std::to_string(info_.number), 240, 10, kSystemFontBold, 16);
  levelText_->setColor({1, 1, 1, 1});
  levelText_->setOutline(kHudOutline, kHudOutlineWidth);

  ball_ = display::newImageRect(nullptr, "bubble-151854.png", 2 * kBallRadius, 2 * kBallRadius);
  ball_->setPosition(info_.start.x, info_.start.y);

  for (auto& edge : edges_) physics().addBody(*edge, BodyType::Static, {});
  physics().addBody(*ball_, BodyType::Dynamic, {makeTable({{"radius", kBallRadius}})});
  // The tilt presses the ball against a wall at every sample; a bounce off it
  // would throw the ball back a few units each time.
  PhysicsWorld::setBounceless(*ball_, true);
  // The tilt moves the ball; nothing should spin it (a spinning ball would creep along walls).
  ball_->setField(Value("isFixedRotation"), Value(true));
  physics().addBody(*goal, BodyType::Static, {makeTable({{"radius", 12}})});

  view.insert(ball_);
  for (auto& edge : edges_) view.insert(edge);
  view.insert(goal);
  goal_ = goal;

  attempt_ = Attempt::Playing;
  wallContacts_ = 0;
  ++attempts_;
  setListening(true);
  if (onAttemptStarted) onAttemptStarted(*this);
}

void LevelScene::setListening(bool on) {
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

void LevelScene::steer(const AccelerometerEvent& event) {
  if (!ball_ || !ball_->body()) return;
  // Landscape: the device's y axis runs against the screen's x, its x against the screen's y.
  double dx = -kSteeringUnitsPerG * event.yGravity;
  double dy = -kSteeringUnitsPerG * event.xGravity;
  double perSecond = runtime().fps();
  PhysicsWorld::setLinearVelocity(*ball_, dx * perSecond, dy * perSecond);
}

void LevelScene::onBallCollision(const CollisionEvent& event) {
  if (event.phase != CollisionPhase::Began || !listening_) return;
  std::string name = nameOf(event.other);
  if (name == "hole") {
    lose(event.other ? event.other->localToContent({0, 0}) : Point{ball_->x(), ball_->y()});
  } else if (name == "g") {
    win();
  } else {
    ++wallContacts_;
  }
}

void LevelScene::lose(Point hole) {
  // The description is a resource a player can replace: a pipe, a device or a
  // file far larger than any designer's description is not read.
  std::string why;
  if (auto text = files::readSmallFile(files::pathIn("particle_texture.json"), kParticleDescriptionCap, &why)) {
    Value description = json::decode(*text);
    if (auto emitter = particles::newEmitter(view_, description)) emitter->setPosition(ball_->x(), ball_->y());
  } else {
    console::writeLine("particle_texture.json\tcannot be read\t" + why);
  }
  if (mydata::store().settings.soundOn) audio::play(die_);
  endAttempt(Attempt::Lost);
  sink(hole);
}

// The ball rolls on to the hole's middle, shrinking and darkening, so that a
// loss reads as falling in rather than stopping at the rim.
void LevelScene::sink(Point hole) {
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

void LevelScene::stopSinking() {
  if (sinkListener_ && Runtime::current()) runtime().removeListener(sinkListener_);
  sinkListener_ = 0;
}

void LevelScene::win() {
  mydata::Store& store = mydata::store();
  if (store.settings.soundOn) audio::play(yes_);
  sstars_ = gradeStars(count_);
  store.settings.levels[static_cast<std::size_t>(info_.number)].stars = sstars_;
  store.init(mydata::gameOptions())->setVisible(false);
  drawStars();
  if (info_.number == store.levelscore) {
    store.add(1);
    store.save();
  }
  endAttempt(Attempt::Won);
}

void LevelScene::endAttempt(Attempt outcome) {
  setListening(false);
  attempt_ = outcome;
  panelTimer_ = runtime().performWithDelay(1000, [this, outcome](const TimerEvent&) {
    panelTimer_ = 0;
    if (outcome == Attempt::Lost) {
      showLosePanel();
    } else {
      showWinPanel();
    }
  });
  endOfAttemptAdvert();
  if (onAttemptEnded) onAttemptEnded(*this, outcome);
}

void LevelScene::retry() {
  stopSinking();
  // Everything the play set-up made goes with its attempt (bodies with their
  // objects), so that the new attempt's objects are the only ones.
  if (ball_) ball_->removeSelf();
  if (losePanel_) losePanel_->removeSelf();
  if (counter_) counter_->removeSelf();
  if (levelText_) levelText_->removeSelf();
  if (goal_) goal_->removeSelf();
  for (auto& edge : edges_)
    if (edge) edge->removeSelf();
  if (counterTimer_) runtime().cancelTimer(counterTimer_);
  counterTimer_ = 0;
  playSetup();
}

void LevelScene::leaveToLevelSelect() {
  stopTimers();
  setListening(false);
  physics().stop();
  hideAdverts();
  scene::removeScene("levelselect");
  destroyMap();
  goScene("levelselect");
}

void LevelScene::leaveForNextLevel() {
  stopTimers();
  setListening(false);
  physics().stop();
  destroyMap();
  enterScene(levels::sceneName(info_.number + 1));
}

}  // namespace app
