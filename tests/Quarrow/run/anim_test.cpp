// The tile animation manager with sprites made here, given their animation data
// as the tile layer gives it: the start schedule of a watch tile, followers, the
// handing on of the watch role, unsynchronised cells, list positions, and the
// manager going away while its tiles play.
#include "Quarrow/quarrow_core/run/anim.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Quarrow/quarrow_core/map/map.hpp"
#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/testing/Harness.hpp"

namespace {

using platform::makeTable;
using platform::Ref;
using platform::Sprite;
using platform::Value;
using quarrow::AnimManager;
using quarrow::Map;
using Record = AnimManager::Record;
namespace fs = std::filesystem;

class Anim : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("tiltmaze-anim-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Four 8 x 8 frames side by side.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 32, 8, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 200, 60, 20, 255));
    ASSERT_EQ(IMG_SavePNG(s, (dir_ / "tiles.png").c_str()), 0) << IMG_GetError();
    SDL_FreeSurface(s);
    start(60);
  }
  void TearDown() override {
    stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A fresh runtime at `fps`, a map and its manager, all at clock 0.
  void start(int fps) {
    platform::testing::HarnessOptions options;
    options.runtime.fps = fps;
    options.resources = dir_;
    harness_ = std::make_unique<platform::testing::Harness>(options);
    sheet_ = platform::ImageSheet::fromGrid((dir_ / "tiles.png").string(), 8, 8);
    ASSERT_TRUE(sheet_);
    map_ = Map::create();
    manager_ = AnimManager::create(*map_);
  }
  void stop() {
    manager_.reset();
    map_ = nullptr;
    sheet_.reset();
    harness_.reset();
    platform::images::clearCache();
  }

  // The `anim` part of a tile property set: sprite options of `count` frames.
  static Value animData(int count, std::optional<double> time = 400) {
    Value options = makeTable({{"name", "anim"}, {"start", 1}, {"count", count}});
    if (time) options.set("time", *time);
    return makeTable({{"options", options}});
  }

  // Draws a tile as the tile layer does: sprite from the shared options, fields, then the manager.
  Ref<Sprite> draw(const Value& data, int x, int y) {
    Ref<Sprite> tile = platform::display::newSprite(map_.get(), sheet_, data.get("options"));
    tile->fields().set("_animData", data);
    tile->fields().set("tileX", x);
    tile->fields().set("tileY", y);
    manager_->animatedTileCreated(*tile);
    return tile;
  }
  void erase(const Ref<Sprite>& tile) {
    manager_->animatedTileRemoved(*tile);
    tile->removeSelf();
  }
  // The clock moves to `ms`, then a view update.
  void at(double ms) {
    harness_->advance(ms - harness_->now());
    manager_->update();
  }
  Record& record(const Value& data) {
    Record* r = manager_->record(std::string(data.get("hash").asText()));
    EXPECT_NE(r, nullptr);
    return *r;
  }
  static int index(const Ref<Sprite>& tile) {
    return static_cast<int>(tile->fields().get(Value("_animTilesIndex")).asNumber());
  }
  static Value synced(const Ref<Sprite>& tile) { return tile->fields().get(Value("_syncTileAnimation")); }
  static void setSync(const Ref<Sprite>& tile, std::vector<Value> args) {
    tile->getField(Value("setSyncAnimation")).call(args);
  }
  // `tiles` and every tile's `_animTilesIndex` agree.
  static void expectPositions(const Record& rec, const std::vector<Ref<Sprite>>& expected) {
    ASSERT_EQ(rec.tiles.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(rec.tiles[i].get(), expected[i].get()) << "position " << i + 1;
      EXPECT_EQ(index(expected[i]), static_cast<int>(i + 1)) << "position " << i + 1;
    }
  }

  fs::path dir_;
  std::unique_ptr<platform::testing::Harness> harness_;
  std::shared_ptr<platform::ImageSheet> sheet_;
  Ref<Map> map_;
  std::shared_ptr<AnimManager> manager_;
};

TEST_F(Anim, CreateStoresTheManagerInTheMapWithTheClock) {
  harness_->advance(75);
  auto manager = AnimManager::create(*map_);
  EXPECT_EQ(map_->_animManager, manager);
  EXPECT_DOUBLE_EQ(manager->clockReading(), 75);
  EXPECT_TRUE(manager->animationList().empty());
}

TEST_F(Anim, FirstTileWatchesAndStartsOnScheduleThenOthersFollow) {
  harness_->advance(50);
  manager_ = AnimManager::create(*map_);  // clock reading 50
  harness_->advance(30);                  // not read again before the record is made
  Value data = animData(4);
  Ref<Sprite> a = draw(data, 1, 1);
  Ref<Sprite> b = draw(data, 2, 1);

  Record& rec = record(data);
  EXPECT_EQ(manager_->animationList(), std::vector<std::string>{std::string(data.get("hash").asText())});
  EXPECT_DOUBLE_EQ(rec.zero, 50);
  EXPECT_DOUBLE_EQ(rec.frameTime, 100);
  EXPECT_EQ(rec.frameCount, 4);
  EXPECT_DOUBLE_EQ(rec.nextFrameTime, 150);
  EXPECT_EQ(rec.watchTile, a.get());
  EXPECT_TRUE(rec.requiresManualAnimStart);
  EXPECT_EQ(rec.currentFrame, 1);
  EXPECT_EQ(a->fields().get(Value("_animDataHash")), data.get("hash"));
  EXPECT_EQ(synced(a), Value(true));
  expectPositions(rec, {a, b});

  at(149);  // before the schedule: nothing starts
  EXPECT_TRUE(rec.requiresManualAnimStart);
  EXPECT_FALSE(a->isPlaying());
  EXPECT_EQ(a->frame(), 1);

  at(150);
  EXPECT_FALSE(rec.requiresManualAnimStart);
  EXPECT_TRUE(a->isPlaying());
  EXPECT_FALSE(b->isPlaying());
  EXPECT_EQ(a->frame(), 3);  // two frames after frame 1
  EXPECT_EQ(b->frame(), 3);
  EXPECT_EQ(rec.currentFrame, 3);
  EXPECT_DOUBLE_EQ(rec.nextFrameTime, 50 + 100 * 2);
  EXPECT_EQ(rec.numFramesElapsed, 3);

  // The follower copies every frame the watch tile plays, between view updates too.
  std::set<int> seen;
  for (int step = 0; step < 20; ++step) {
    harness_->advance(25);
    EXPECT_EQ(b->frame(), a->frame()) << "at " << harness_->now();
    seen.insert(a->frame());
  }
  EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4}));

  // A tile drawn while the animation runs joins at the frame it shows.
  manager_->update();
  Ref<Sprite> c = draw(data, 3, 1);
  EXPECT_EQ(c->frame(), a->frame());
  EXPECT_EQ(rec.watchTile, a.get());
  harness_->advance(150);
  EXPECT_EQ(c->frame(), a->frame());
}

TEST_F(Anim, StartFrameWrapsWithTheFrameCount) {
  struct Case {
    int frames;
    int shownBefore;  // the watch tile's frame when the start comes
    int started;
  };
  for (const Case& c :
       {Case{1, 1, 1}, Case{2, 1, 1}, Case{2, 2, 2}, Case{3, 1, 3}, Case{4, 1, 3}, Case{4, 3, 1}, Case{4, 4, 2}}) {
    SCOPED_TRACE("frames " + std::to_string(c.frames) + ", shown " + std::to_string(c.shownBefore));
    stop();
    start(60);
    Value data = animData(c.frames, 100.0 * c.frames);
    Ref<Sprite> a = draw(data, 1, 1);
    Ref<Sprite> b = draw(data, 1, 2);
    Record& rec = record(data);
    rec.currentFrame = c.shownBefore;
    at(100);
    EXPECT_EQ(a->frame(), c.started);
    EXPECT_EQ(b->frame(), c.started);
    EXPECT_TRUE(a->isPlaying());
  }
}

TEST_F(Anim, WithoutWatchTileTheFrameFollowsTheSchedule) {
  struct Case {
    int frames;
    int beforeStart, afterStart;  // currentFrame at an update before and after the pending start
  };
  for (const Case& c : {Case{1, 1, 1}, Case{2, 2, 1}, Case{4, 2, 3}}) {
    SCOPED_TRACE("frames " + std::to_string(c.frames));
    stop();
    start(60);
    Value data = animData(c.frames, 100.0 * c.frames);
    Ref<Sprite> a = draw(data, 1, 1);
    manager_->setSyncAnimation(*a, false);  // no watch tile; the start stays pending
    Record& rec = record(data);
    EXPECT_EQ(rec.watchTile, nullptr);
    at(50);
    EXPECT_EQ(rec.currentFrame, c.beforeStart);
    EXPECT_TRUE(rec.requiresManualAnimStart);
    at(100);
    EXPECT_EQ(rec.currentFrame, c.afterStart);
    EXPECT_FALSE(rec.requiresManualAnimStart);  // idle now
    EXPECT_EQ(rec.numFramesElapsed, 3);
    EXPECT_DOUBLE_EQ(rec.nextFrameTime, 200);
    at(400);  // idle: the schedule waits for a new watch tile
    EXPECT_EQ(rec.numFramesElapsed, 3);
    EXPECT_EQ(rec.currentFrame, c.afterStart);
    EXPECT_EQ(a->frame(), 1);
    EXPECT_FALSE(a->isPlaying());
  }
}

TEST_F(Anim, MissingTimeIsFrameRateTimesFrames) {
  stop();
  start(30);
  Value data = animData(4, std::nullopt);
  Ref<Sprite> a = draw(data, 1, 1);
  Value options = data.get("options");
  EXPECT_EQ(options.get("time"), Value(120));
  EXPECT_DOUBLE_EQ(record(data).frameTime, 30);
  EXPECT_DOUBLE_EQ(record(data).nextFrameTime, 30);
  // Later sprites are made from the options with the time in them.
  Ref<Sprite> b = draw(data, 2, 1);
  EXPECT_DOUBLE_EQ(b->sequence().time, 120);

  // A time that is there is kept.
  Value timed = animData(4, 1000);
  draw(timed, 1, 2);
  EXPECT_EQ(timed.get("options").get("time"), Value(1000));
  EXPECT_DOUBLE_EQ(record(timed).frameTime, 250);
}

TEST_F(Anim, EachDataTableIsOneAnimationInTheOrderMet) {
  Value first = animData(4), second = animData(2);
  draw(first, 1, 1);
  draw(second, 2, 1);
  draw(first, 3, 1);
  const std::string k1(first.get("hash").asText()), k2(second.get("hash").asText());
  EXPECT_FALSE(k1.empty());
  EXPECT_NE(k1, k2);
  EXPECT_EQ(manager_->animationList(), (std::vector<std::string>{k1, k2}));
  EXPECT_EQ(record(first).tiles.size(), 2u);
  EXPECT_EQ(record(second).tiles.size(), 1u);
  EXPECT_EQ(record(second).frameCount, 2);

  // Another map's manager never takes these keys for its own data.
  auto otherMap = Map::create();
  auto other = AnimManager::create(*otherMap);
  Value third = animData(4);
  Ref<Sprite> t = platform::display::newSprite(otherMap.get(), sheet_, third.get("options"));
  t->fields().set("_animData", third);
  other->animatedTileCreated(*t);
  EXPECT_NE(third.get("hash"), first.get("hash"));
  EXPECT_NE(third.get("hash"), second.get("hash"));
  other->animatedTileRemoved(*t);
}

TEST_F(Anim, ErasingTheWatchTileHandsOver) {
  Value data = animData(4);
  Ref<Sprite> a = draw(data, 1, 1), b = draw(data, 2, 1), c = draw(data, 3, 1);
  Record& rec = record(data);
  manager_->setSyncAnimation(*b, false);  // not a candidate
  at(100);
  harness_->advance(120);  // a plays on to frame 4
  manager_->update();
  ASSERT_EQ(a->frame(), 4);
  ASSERT_EQ(c->frame(), 4);

  // Taken from the manager but left playing on screen: its frames must no longer reach the others.
  manager_->animatedTileRemoved(*a);
  EXPECT_EQ(rec.watchTile, c.get());  // the first synchronised tile
  EXPECT_EQ(rec.currentFrame, 4);
  EXPECT_TRUE(rec.requiresManualAnimStart);
  EXPECT_FALSE(c->isPlaying());
  expectPositions(rec, {b, c});
  harness_->advance(300);
  EXPECT_NE(a->frame(), 4);
  EXPECT_EQ(c->frame(), 4);

  // Its time has passed: the next update starts it two frames on.
  manager_->update();
  EXPECT_TRUE(c->isPlaying());
  EXPECT_EQ(c->frame(), 2);
  EXPECT_FALSE(rec.requiresManualAnimStart);
  EXPECT_EQ(b->frame(), 1);
  a->removeSelf();
}

TEST_F(Anim, HandedOverWatchTileWaitsForTheSchedule) {
  Value data = animData(4);
  Ref<Sprite> a = draw(data, 1, 1), b = draw(data, 2, 1);
  Record& rec = record(data);
  at(100);  // started; the next start may come at 200
  erase(a);
  EXPECT_EQ(rec.watchTile, b.get());
  at(150);
  EXPECT_FALSE(b->isPlaying());
  EXPECT_TRUE(rec.requiresManualAnimStart);
  at(200);
  EXPECT_TRUE(b->isPlaying());
  EXPECT_DOUBLE_EQ(rec.nextFrameTime, 300);
}

TEST_F(Anim, ErasingTheLastTileKeepsTheRecord) {
  Value data = animData(4);
  Ref<Sprite> a = draw(data, 1, 1);
  at(100);
  erase(a);
  Record* rec = manager_->record(std::string(data.get("hash").asText()));
  ASSERT_NE(rec, nullptr);
  EXPECT_TRUE(rec->tiles.empty());
  EXPECT_EQ(rec->watchTile, nullptr);
  EXPECT_TRUE(rec->requiresManualAnimStart);
  at(500);  // nothing to start while no tile is drawn
  EXPECT_TRUE(rec->requiresManualAnimStart);
  EXPECT_EQ(rec->numFramesElapsed, 3);
  EXPECT_EQ(rec->currentFrame, 3);

  Ref<Sprite> again = draw(data, 1, 1);
  EXPECT_EQ(manager_->animationList().size(), 1u);
  EXPECT_EQ(rec->watchTile, again.get());
  EXPECT_EQ(index(again), 1);
  at(501);
  EXPECT_TRUE(again->isPlaying());
  EXPECT_EQ(again->frame(), 3);  // two on from the frame it showed when it was chosen
}

TEST_F(Anim, UnsynchronisedCellsKeepTheirFrame) {
  Value data = animData(4);
  Ref<Sprite> a = draw(data, 1, 1), b = draw(data, 2, 1);
  Record& rec = record(data);
  at(100);
  harness_->advance(150);
  ASSERT_NE(b->frame(), 1);

  setSync(b, {Value(false)});  // called with the flag alone
  EXPECT_EQ(b->frame(), 1);
  EXPECT_EQ(synced(b), Value(false));
  ASSERT_EQ(rec.noSyncTileAnimation.count(2), 1u);
  EXPECT_EQ(rec.noSyncTileAnimation[2][1], 1);
  EXPECT_EQ(rec.watchTile, a.get());
  harness_->advance(400);
  EXPECT_EQ(b->frame(), 1);  // still while a plays on

  // Game code shows another frame; the cell keeps it through an erase and a redraw.
  b->setFrame(2);
  erase(b);
  EXPECT_EQ(rec.noSyncTileAnimation[2][1], 2);
  Ref<Sprite> b2 = draw(data, 2, 1);
  EXPECT_EQ(synced(b2), Value(false));
  EXPECT_EQ(b2->frame(), 2);
  harness_->advance(300);
  EXPECT_EQ(b2->frame(), 2);

  // Method style, through the C++ entry as well: back in step, the cell forgotten.
  manager_->update();
  setSync(b2, {b2.value(), Value(true)});
  EXPECT_EQ(b2->frame(), rec.currentFrame);
  EXPECT_EQ(synced(b2), Value(true));
  EXPECT_TRUE(rec.noSyncTileAnimation.empty());
  harness_->advance(250);
  EXPECT_EQ(b2->frame(), a->frame());
  erase(b2);
  Ref<Sprite> b3 = draw(data, 2, 1);
  EXPECT_EQ(synced(b3), Value(true));
  EXPECT_EQ(b3->frame(), rec.currentFrame);

  manager_->setSyncAnimation(*b3, false);
  EXPECT_EQ(synced(b3), Value(false));
  EXPECT_EQ(rec.noSyncTileAnimation[2][1], 1);
}

TEST_F(Anim, UnsynchronisingTheOnlySynchronisedWatchTile) {
  Value data = animData(4);
  Ref<Sprite> a = draw(data, 1, 1), b = draw(data, 2, 1);
  Record& rec = record(data);
  manager_->setSyncAnimation(*b, false);
  at(100);
  ASSERT_TRUE(a->isPlaying());

  setSync(a, {a.value(), Value(false)});
  EXPECT_FALSE(a->isPlaying());
  EXPECT_EQ(a->frame(), 1);
  EXPECT_EQ(rec.watchTile, nullptr);
  EXPECT_TRUE(rec.requiresManualAnimStart);
  harness_->advance(50);
  EXPECT_EQ(a->frame(), 1);

  // The pending start passes without a tile to start; the record goes idle.
  at(200);
  EXPECT_FALSE(rec.requiresManualAnimStart);
  EXPECT_EQ(rec.numFramesElapsed, 4);

  // Back in step: no watch tile is chosen by that.
  setSync(a, {Value(true)});
  EXPECT_EQ(rec.watchTile, nullptr);
  EXPECT_EQ(a->frame(), rec.currentFrame);
  EXPECT_FALSE(a->isPlaying());

  // The next synchronised tile drawn makes the first synchronised one in the list watch tile.
  Ref<Sprite> c = draw(data, 3, 1);
  EXPECT_EQ(rec.watchTile, a.get());
  EXPECT_TRUE(rec.requiresManualAnimStart);
  at(301);
  EXPECT_TRUE(a->isPlaying());
  EXPECT_EQ(c->frame(), a->frame());
  EXPECT_EQ(b->frame(), 1);
}

TEST_F(Anim, RemovalRenumbersTheTilesAfterIt) {
  Value data = animData(4);
  std::vector<Ref<Sprite>> tiles;
  for (int x = 1; x <= 6; ++x) tiles.push_back(draw(data, x, 1));
  Record& rec = record(data);
  expectPositions(rec, tiles);
  for (std::size_t gone : {1u, 4u, 0u, 2u}) {  // middle, last, first, ...
    SCOPED_TRACE("removing the tile at " + std::to_string(gone + 1));
    erase(tiles[gone]);
    tiles.erase(tiles.begin() + static_cast<std::ptrdiff_t>(gone));
    expectPositions(rec, tiles);
  }
  // A second removal of a gone tile, or of a tile never made known, changes nothing.
  Ref<Sprite> stranger = platform::display::newSprite(map_.get(), sheet_, data.get("options"));
  stranger->fields().set("_animDataHash", data.get("hash"));
  stranger->fields().set("_animTilesIndex", 1);
  manager_->animatedTileRemoved(*stranger);
  expectPositions(rec, tiles);
}

TEST_F(Anim, ManagerGoesWhileItsTilesPlay) {
  struct Case {
    const char* name;
    bool tilesFirst;  // the tiles are taken off the screen before the manager goes
    bool viaMap;      // the map is dropped without destroy() and takes the manager with it
  };
  for (const Case& c : {Case{"manager first", false, false}, Case{"tiles first", true, false},
                        Case{"map dropped", false, true}, Case{"map dropped, tiles first", true, true}}) {
    SCOPED_TRACE(c.name);
    stop();
    start(60);
    Value data = animData(4);
    Ref<Sprite> a = draw(data, 1, 1), b = draw(data, 2, 1);
    at(100);
    ASSERT_TRUE(a->isPlaying());
    // Tiles are moved to the stage so that they play on whatever happens to the map.
    harness_->stage().insert(a);
    harness_->stage().insert(b);
    if (c.tilesFirst) {
      a->removeSelf();
      b->removeSelf();
    }
    std::weak_ptr<AnimManager> weak = manager_;
    manager_.reset();
    if (c.viaMap) {
      map_->removeSelf();
      map_ = nullptr;
    } else {
      map_->_animManager.reset();
    }
    EXPECT_TRUE(weak.expired());
    const int bFrame = b->frame();
    harness_->advance(250);  // a plays on two frames; its listener must be gone with the manager
    EXPECT_EQ(b->frame(), bFrame);
    if (!c.tilesFirst) {
      EXPECT_NE(a->frame(), bFrame);
    }
    setSync(b, {Value(false)});  // a kept copy of the switch does nothing now
    EXPECT_EQ(b->frame(), bFrame);
  }
}

TEST_F(Anim, MapDestroyedWhileAnimationsRun) {
  Value first = animData(4), second = animData(2, 200);
  std::vector<Ref<Sprite>> tiles;
  for (int x = 1; x <= 3; ++x) {
    tiles.push_back(draw(first, x, 1));
    tiles.push_back(draw(second, x, 2));
  }
  at(100);
  harness_->advance(70);
  std::weak_ptr<AnimManager> weak = manager_;
  manager_.reset();
  EXPECT_TRUE(map_->destroy());
  EXPECT_TRUE(weak.expired());
  tiles.clear();
  harness_->advance(500);
  EXPECT_EQ(harness_->liveObjects(), 0u);
}

}  // namespace
