// Tile animation: all tiles drawn from one animated tileset tile play in step.
// Only the watch tile of each animation plays; a listener on it copies its
// frame to the other synchronised tiles. Tiles come and go with culling, so the
// watch role is handed on and a new watch tile is started on schedule.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "display/ImageSheet.hpp"
#include "value/Value.hpp"

namespace quarrow {

class Map;

class AnimManager {
 public:
  // One animation: the tiles drawn from one tileset tile's animation data.
  struct Record {
    double zero = 0;
    std::vector<platform::Sprite*> tiles;  // position i + 1 = the tile's `_animTilesIndex`
    // Column -> row -> frame, for cells whose tile is unsynchronised.
    std::unordered_map<int, std::unordered_map<int, int>> noSyncTileAnimation;
    double frameTime = 0;
    int frameCount = 1;
    double nextFrameTime = 0;
    int numFramesElapsed = 2;
    int currentFrame = 1;
    platform::Sprite* watchTile = nullptr;
    platform::ListenerId watchListener = 0;
    bool requiresManualAnimStart = true;
  };

  // Makes the manager of `map`, stores it in `map._animManager` and takes the first clock reading.
  static std::shared_ptr<AnimManager> create(Map& map);
  ~AnimManager();

  // Called by the tile layer right after an animated tile is made and placed,
  // and right before one is taken off the screen.
  void animatedTileCreated(platform::Sprite& tile);
  void animatedTileRemoved(platform::Sprite& tile);
  void sync(Record& record, int frame);
  void update();

  double clockReading() const { return clock_; }
  const std::vector<std::string>& animationList() const { return list_; }
  Record* record(const std::string& key);

 private:
  AnimManager() = default;
  double clock_ = 0;
  std::unordered_map<std::string, Record> records_;
  std::vector<std::string> list_;
  std::uint64_t nextKey_ = 0;
};

}  // namespace quarrow
