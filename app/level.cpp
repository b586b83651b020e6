// The level scene template: module load, create, the play set-up, the ends of
// an attempt, retry and leaving. Leans on the engine front (buildMap), the
// attempt, the results, and the platform's display tree, physics, timers, sound,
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
#include "results.hpp"

namespace app {

using namespace platform;

namespace {

// A designer's description is a few kilobytes, a few hundred with an embedded
// texture (which is not read).
constexpr std::size_t kParticleDescriptionCap = 1 << 20;

Runtime& runtime() { return *Runtime::current(); }
PhysicsWorld& physics() { return runtime().physics(); }

}  // namespace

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
  // leave its timers or listeners behind (the attempt stops its own as it goes).
  stopTimers();
  attempt_.reset();
}

void LevelScene::create(Group& view) {
  view_ = &view;
  try {
    map_ = quarrow::buildMap(Value(info_.mapFile));
  } catch (const quarrow::EngineError&) {
    // A map fault: the engine has written its line. Anything else thrown here is
    // no fault of the map and goes on to the scene-error recovery (app.hpp).
    mapFailed();
    return;
  }
  view.insert(map_);
  pictureMap();

  widget::ImageButtonOptions done;
  done.defaultFile = "button-309039_1280.png";
  done.width = kDoneButtonWidth;
  done.height = kDoneButtonHeight;
  done.x = kDoneButtonAt.x;
  done.y = kDoneButtonAt.y;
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
    scene::removeScene(scenes::kLevelSelect);
    goScene(scenes::kLevelSelect);
  });
}

void LevelScene::destroy() {
  stopTimers();
  attempt_.reset();
  destroyMap();
}

void LevelScene::stopTimers() {
  if (!Runtime::current()) return;
  if (attempt_) attempt_->stop();
  if (howToTimer_) runtime().cancelTimer(howToTimer_);
  howToTimer_ = 0;
}

void LevelScene::destroyMap() {
  if (map_) map_->destroy();
  map_ = nullptr;
}

void LevelScene::playSetup() {
  attempt_ = std::make_unique<LevelAttempt>(
      *view_, info_, LevelAttempt::Contacts{[this](Point hole) { lose(hole); }, [this] { win(); }});
  ++attempts_;
  setListening(true);
  if (onAttemptStarted) onAttemptStarted(*this);
}

void LevelScene::setListening(bool on) {
  if (attempt_) attempt_->setListening(on);
}

void LevelScene::lose(Point hole) {
  // The description is a resource a player can replace: a pipe, a device or a
  // file far larger than any designer's description is not read.
  std::string why;
  if (auto text = files::readSmallFile(files::pathIn("particle_texture.json"), kParticleDescriptionCap, &why)) {
    Value description = json::decode(*text);
    Image* ball = attempt_->ball();
    if (auto emitter = particles::newEmitter(view_, description)) emitter->setPosition(ball->x(), ball->y());
  } else {
    console::writeLine("particle_texture.json\tcannot be read\t" + why);
  }
  if (mydata::store().settings.soundOn) audio::play(die_);
  endAttempt(Attempt::Lost);
  attempt_->sink(hole);
}

void LevelScene::win() {
  mydata::Store& store = mydata::store();
  if (store.settings.soundOn) audio::play(yes_);
  sstars_ = gradeStars(attempt_->count());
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
  attempt_->end(outcome, [this, outcome] {
    if (outcome == Attempt::Lost) {
      showLosePanel();
    } else {
      showWinPanel();
    }
  });
  endOfAttemptAdvert();
  if (onAttemptEnded) onAttemptEnded(*this, outcome);
}

void LevelScene::drawStars() {
  for (Ref<Polygon>& star : results::drawStars(*view_, sstars_)) stars_.push_back(std::move(star));
}

void LevelScene::showLosePanel() {
  losePanel_ = results::showLosePanel(*view_, [this] { retry(); });
}

void LevelScene::showWinPanel() {
  results::WinPanel panel =
      results::showWinPanel(*view_, {[this] { facebookShare(); }, [this] { twitterShare(); }, [this] { nextLevel(); }});
  facebookIcon_ = panel.facebookIcon;
  twitterIcon_ = panel.twitterIcon;
  shareIcon_ = panel.shareIcon;
  nextButton_ = panel.nextButton;
}

void LevelScene::nextLevel() {
  if (info_.number < levels::kCount) {
    leaveForNextLevel();
    return;
  }
  logEvent(prefix_, "more app");
  openMakerAppList();
}

void LevelScene::facebookShare() { results::facebookShare(); }

void LevelScene::twitterShare() { results::twitterShare(sstars_, info_.number); }

void LevelScene::retry() {
  // The panel and everything the play set-up made (bodies with their objects, in
  // the attempt) go before the new attempt is made, so that its objects are the only ones.
  if (losePanel_) losePanel_->removeSelf();
  attempt_.reset();
  playSetup();
}

void LevelScene::leaveToLevelSelect() {
  stopTimers();
  setListening(false);
  physics().stop();
  hideAdverts();
  scene::removeScene(scenes::kLevelSelect);
  destroyMap();
  goScene(scenes::kLevelSelect);
}

void LevelScene::leaveForNextLevel() {
  stopTimers();
  setListening(false);
  physics().stop();
  destroyMap();
  enterScene(levels::sceneName(info_.number + 1));
}

}  // namespace app
