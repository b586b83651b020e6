// Tile animation: all tiles drawn from one animated tileset tile play in step.
// Only the watch tile of each animation plays; a listener on it copies its
// frame to the other synchronised tiles. Tiles come and go with culling, so the
// watch role is handed on and a new watch tile is started on schedule.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Quarrow/quarrow_core/layer/tilehost.hpp"
#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/value/Value.hpp"

namespace quarrow {

class Map;

class AnimManager final : public TileAnimator {
 public:
  // One animation: the tiles drawn from one tileset tile's animation data.
  struct Record {
    double zero = 0;
    // Position i + 1 = the tile's `_animTilesIndex`. The record holds a reference
    // to each of its tiles, so none goes away while the manager still knows it.
    std::vector<platform::Ref<platform::Sprite>> tiles;
    // Column -> row -> frame, for cells whose tile is unsynchronised.
    std::unordered_map<int, std::unordered_map<int, int>> noSyncTileAnimation;
    double frameTime = 0;
    int frameCount = 1;
    double nextFrameTime = 0;
    int numFramesElapsed = 2;
    int currentFrame = 1;
    platform::Sprite* watchTile = nullptr;  // one of `tiles`, or null
    platform::ListenerId watchListener = 0;
    bool requiresManualAnimStart = true;
  };

  // Makes the manager of `map`, stores it in `map._animManager` and takes the first clock reading.
  static std::shared_ptr<AnimManager> create(Map& map);
  // Detaches the frame listener from every watch tile and lets go of the tiles.
  ~AnimManager();
  AnimManager(const AnimManager&) = delete;
  AnimManager& operator=(const AnimManager&) = delete;

  // Called by the tile layer right after an animated tile is made and placed,
  // and right before one is taken off the screen.
  void animatedTileCreated(platform::Sprite& tile) override;
  void animatedTileRemoved(platform::Sprite& tile) override;
  // Shows `frame` on every synchronised tile of the record but its watch tile.
  void sync(Record& record, int frame);
  void update();

  // Takes a tile out of its animation's common rhythm (false) or puts it back
  // (true); what the tile's `setSyncAnimation` field does. Tiles the manager
  // does not hold (never made known, or already removed) are left alone.
  void setSyncAnimation(platform::Sprite& tile, bool on);

  double clockReading() const { return clock_; }
  const std::vector<std::string>& animationList() const { return list_; }
  Record* record(const std::string& key);

 private:
  // What one tile's `setSyncAnimation` function is bound to. The manager clears
  // `tile` when the tile is removed, so a copy of the function kept elsewhere
  // never reaches a discarded tile.
  struct Binding {
    platform::Sprite* tile = nullptr;
    std::string key;
    int x = 0, y = 0;
  };

  AnimManager() = default;
  void applySync(Binding& binding, bool on);
  void chooseWatchTile(Record& record);
  void stopWatching(Record& record);
  void onWatchTileEvent(platform::Sprite& tile);

  double clock_ = 0;
  std::unordered_map<std::string, Record> records_;
  std::vector<std::string> list_;
  std::unordered_map<const platform::Sprite*, std::shared_ptr<Binding>> bindings_;
  std::weak_ptr<AnimManager> self_;
};

}  // namespace quarrow
