// Tile animation: one record per animation data table, a watch tile per record
// whose frame listener keeps the other tiles in step, and a start schedule that
// update() follows. Leans on platform sprites, their field tables and the clock.
#include "Quarrow/quarrow_core/run/anim.hpp"

#include <algorithm>

#include "Quarrow/quarrow_core/layer/layer.hpp"
#include "Quarrow/quarrow_core/map/map.hpp"
#include "quarrow_platform/runtime/Clock.hpp"

namespace quarrow {

namespace {

using platform::Value;

// Field names, made once.
struct Keys {
  const Value animData{"_animData"}, options{"options"}, time{"time"}, hash{"hash"}, tileX{"tileX"}, tileY{"tileY"},
      index{"_animTilesIndex"}, synced{"_syncTileAnimation"}, dataHash{"_animDataHash"},
      setSyncAnimation{"setSyncAnimation"};
};
const Keys& keys() {
  static const Keys k;
  return k;
}

// Keys are unique across every manager of the process, so an animation data
// table met by two maps can never make one map's key stand for another record.
std::string newKey() {
  static std::uint64_t counter = 0;
  return "anim:" + std::to_string(++counter);
}

int cellOf(const platform::Sprite& tile, const Value& key) {
  return static_cast<int>(tile.fields().get(key).asNumber());
}

bool isSynced(const platform::Sprite& tile) { return tile.fields().get(keys().synced).truthy(); }

int* noSyncEntry(AnimManager::Record& record, int x, int y) {
  auto column = record.noSyncTileAnimation.find(x);
  if (column == record.noSyncTileAnimation.end()) return nullptr;
  auto row = column->second.find(y);
  return row == column->second.end() ? nullptr : &row->second;
}

// Frame 1 + (n mod count), the frame numbering that update() works with.
int wrapFrame(int n, int count) { return count > 0 ? n % count + 1 : 1; }

}  // namespace

std::shared_ptr<AnimManager> AnimManager::create(Map& map) {
  std::shared_ptr<AnimManager> manager(new AnimManager());
  manager->self_ = manager;
  manager->clock_ = platform::clock::nowMs();
  map._animManager = manager;
  map._tileAnimator = manager;
  return manager;
}

AnimManager::~AnimManager() {
  // The tiles may outlive the manager (the map's layers are released after it,
  // or someone else holds a tile): none may keep a listener that calls back here.
  for (auto& [key, record] : records_) stopWatching(record);
  for (auto& [tile, binding] : bindings_) binding->tile = nullptr;
}

AnimManager::Record* AnimManager::record(const std::string& key) {
  auto it = records_.find(key);
  return it == records_.end() ? nullptr : &it->second;
}

void AnimManager::animatedTileCreated(platform::Sprite& tile) {
  const Keys& K = keys();
  platform::Table& fields = tile.fields();
  const Value animData = fields.get(K.animData);
  // The tile layer always gives an animated tile its data; without it there is
  // no animation to join.
  if (!animData.isTable()) return;
  const Value options = animData.get(K.options);
  const int numFrames = std::max(1, tile.numFrames());

  // 1. A missing duration becomes the frame rate times the frame count, used as
  //    milliseconds; it goes into the shared options for later sprites.
  Value time = options.get(K.time);
  if (!time.isNumber()) {
    time = Value(static_cast<double>(platform::clock::frameRate()) * numFrames);
    options.set(K.time, time);
  }

  // 2. The key, made the first time the data table is met.
  Value hash = animData.get(K.hash);
  if (!hash.isText()) {
    hash = Value(newKey());
    animData.set(K.hash, hash);
  }
  const std::string key(hash.asText());

  // A tile made known twice without being removed in between stays where it is.
  if (Record* existing = record(key)) {
    const auto at = static_cast<std::size_t>(fields.get(K.index).asNumber());
    if (fields.get(K.dataHash) == hash && at >= 1 && at <= existing->tiles.size() &&
        existing->tiles[at - 1].get() == &tile)
      return;
  }

  // 3. Join the record, or make it from the manager's present clock reading.
  auto [it, made] = records_.try_emplace(key);
  Record& rec = it->second;
  if (made) {
    list_.push_back(key);
    rec.zero = clock_;
    rec.frameCount = numFrames;
    rec.frameTime = time.asNumber() / numFrames;
    rec.nextFrameTime = clock_ + rec.frameTime;
  }
  rec.tiles.emplace_back(&tile);
  fields.set(K.index, static_cast<double>(rec.tiles.size()));

  // 4. A cell remembered as unsynchronised keeps its tile out of the rhythm.
  const int x = cellOf(tile, K.tileX), y = cellOf(tile, K.tileY);
  int* remembered = noSyncEntry(rec, x, y);
  fields.set(K.synced, remembered == nullptr);

  // 5. The tile's own switch, bound to this tile, its key and its cell.
  auto binding = std::make_shared<Binding>(Binding{&tile, key, x, y});
  if (auto old = bindings_.find(&tile); old != bindings_.end()) old->second->tile = nullptr;
  bindings_[&tile] = binding;
  std::weak_ptr<AnimManager> weak = self_;
  // Called method style ({tile, on}) or with the flag alone ({on}); either way
  // it acts on the tile it was given to.
  fields.set(K.setSyncAnimation, Value(platform::Function([weak, binding](std::span<const Value> args) -> Value {
               const std::size_t at = args.size() >= 2 && args[0].isObject() ? 1 : 0;
               const bool on = at < args.size() && args[at].truthy();
               auto manager = weak.lock();
               if (manager && binding->tile != nullptr) manager->applySync(*binding, on);
               return Value();
             })));

  // 6. An animation without a watch tile takes this one if it is synchronised.
  if (rec.watchTile == nullptr) chooseWatchTile(rec);

  // 7, 8.
  fields.set(K.dataHash, hash);
  if (remembered == nullptr)
    tile.setFrame(rec.currentFrame);
  else
    tile.setFrame(*remembered);
}

void AnimManager::animatedTileRemoved(platform::Sprite& tile) {
  const Keys& K = keys();
  platform::Table& fields = tile.fields();
  Record* rec = record(std::string(fields.get(K.dataHash).asText()));
  if (rec == nullptr) return;

  // The tile's position, checked: a tile removed twice, or never made known,
  // must not take another tile's place in the list.
  std::size_t at = static_cast<std::size_t>(fields.get(K.index).asNumber());
  if (at < 1 || at > rec->tiles.size() || rec->tiles[at - 1].get() != &tile) {
    auto found = std::find_if(rec->tiles.begin(), rec->tiles.end(), [&](const auto& t) { return t.get() == &tile; });
    if (found == rec->tiles.end()) return;
    at = static_cast<std::size_t>(found - rec->tiles.begin()) + 1;
  }
  const platform::Ref<platform::Sprite> keep = rec->tiles[at - 1];

  // An unsynchronised tile leaves its frame with its cell for when it comes back.
  if (!isSynced(tile))
    if (int* remembered = noSyncEntry(*rec, cellOf(tile, K.tileX), cellOf(tile, K.tileY))) *remembered = tile.frame();

  rec->tiles.erase(rec->tiles.begin() + static_cast<std::ptrdiff_t>(at - 1));
  for (std::size_t i = at - 1; i < rec->tiles.size(); ++i)
    rec->tiles[i]->fields().set(K.index, static_cast<double>(i + 1));

  if (auto binding = bindings_.find(&tile); binding != bindings_.end()) {
    binding->second->tile = nullptr;
    bindings_.erase(binding);
  }

  if (rec->watchTile == &tile) {
    stopWatching(*rec);
    chooseWatchTile(*rec);
    if (rec->watchTile == nullptr) rec->requiresManualAnimStart = true;
  }
}

void AnimManager::sync(Record& record, int frame) {
  // A still group above the tiles shows the new frame only when told.
  if (!record.tiles.empty()) markStillAncestors(*record.tiles.front());
  for (const auto& tile : record.tiles)
    if (tile.get() != record.watchTile && isSynced(*tile)) tile->setFrame(frame);
}

void AnimManager::update() {
  clock_ = platform::clock::nowMs();
  for (const std::string& key : list_) {
    Record* rec = record(key);
    if (rec == nullptr) continue;
    if (rec->requiresManualAnimStart && !rec->tiles.empty() && clock_ >= rec->nextFrameTime) {
      rec->requiresManualAnimStart = false;
      if (platform::Sprite* watch = rec->watchTile) {
        // Two frames on from the one shown: the start lands where the rhythm is.
        watch->setFrame(wrapFrame(rec->currentFrame + 1, rec->frameCount));
        watch->play();
        sync(*rec, watch->frame());
      }
      // The schedule moves on even when there was no tile to start.
      rec->nextFrameTime = rec->zero + rec->frameTime * rec->numFramesElapsed;
      ++rec->numFramesElapsed;
    }
    rec->currentFrame =
        rec->watchTile != nullptr ? rec->watchTile->frame() : wrapFrame(rec->numFramesElapsed - 1, rec->frameCount);
  }
}

void AnimManager::setSyncAnimation(platform::Sprite& tile, bool on) {
  auto it = bindings_.find(&tile);
  if (it == bindings_.end()) return;
  const std::shared_ptr<Binding> binding = it->second;  // applySync may not drop it, but be safe
  applySync(*binding, on);
}

void AnimManager::applySync(Binding& binding, bool on) {
  Record* rec = record(binding.key);
  if (rec == nullptr || binding.tile == nullptr) return;
  platform::Sprite& tile = *binding.tile;
  if (on) {
    tile.setFrame(rec->currentFrame);
    auto column = rec->noSyncTileAnimation.find(binding.x);
    if (column != rec->noSyncTileAnimation.end()) {
      column->second.erase(binding.y);
      if (column->second.empty()) rec->noSyncTileAnimation.erase(column);
    }
    tile.fields().set(keys().synced, true);
    return;
  }
  tile.setFrame(1);
  rec->noSyncTileAnimation[binding.x][binding.y] = 1;
  tile.fields().set(keys().synced, false);
  if (rec->watchTile == &tile) {
    tile.pause();
    stopWatching(*rec);
    chooseWatchTile(*rec);
    if (rec->watchTile == nullptr) rec->requiresManualAnimStart = true;
  }
}

void AnimManager::chooseWatchTile(Record& record) {
  auto found = std::find_if(record.tiles.begin(), record.tiles.end(), [](const auto& tile) { return isSynced(*tile); });
  if (found == record.tiles.end()) return;
  platform::Sprite* watch = found->get();
  record.watchTile = watch;
  record.requiresManualAnimStart = true;
  record.currentFrame = watch->frame();
  // The destructor and stopWatching detach this listener, so `this` is alive
  // whenever it runs.
  record.watchListener =
      watch->addSpriteListener([this, watch](const platform::SpriteEvent&) { onWatchTileEvent(*watch); });
}

void AnimManager::stopWatching(Record& record) {
  if (record.watchTile != nullptr) record.watchTile->removeSpriteListener(record.watchListener);
  record.watchTile = nullptr;
  record.watchListener = 0;
}

void AnimManager::onWatchTileEvent(platform::Sprite& tile) {
  Record* rec = record(std::string(tile.fields().get(keys().dataHash).asText()));
  if (rec == nullptr) return;
  rec->currentFrame = tile.frame();
  sync(*rec, rec->currentFrame);
}

}  // namespace quarrow
