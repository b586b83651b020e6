// What a tile layer needs of the map it belongs to, held here so that the layer folder reaches
// neither up to the map nor to the view updates: the drawing budget that all of a map's tile
// layers share, and the animator that hears of every animated tile made and removed (the map's
// animation manager, in run/, is one).
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace platform {
class Sprite;
}

namespace quarrow {

class TileAnimator {
 public:
  // Called right after an animated tile is made and placed, and right before one
  // is taken off the screen.
  virtual void animatedTileCreated(platform::Sprite& tile) = 0;
  virtual void animatedTileRemoved(platform::Sprite& tile) = 0;

 protected:
  ~TileAnimator() = default;
};

class TileLayerHost {
 public:
  // The drawing budget of the map's tile layers (setting maxDrawnTiles): what
  // their drawn tiles count, and whether the warning that it is spent was given.
  struct DrawBudget {
    std::size_t used = 0;
    bool warned = false;
  };
  const DrawBudget& drawBudget() const { return drawBudget_; }
  DrawBudget& _drawBudget() { return drawBudget_; }  // the tile layers' own account
  // The animator while it lives; the map owns it (Map::animManager()).
  std::shared_ptr<TileAnimator> tileAnimator() const { return tileAnimator_.lock(); }
  void setTileAnimator(std::weak_ptr<TileAnimator> animator) { tileAnimator_ = std::move(animator); }

 protected:
  ~TileLayerHost() = default;

 private:
  DrawBudget drawBudget_;
  std::weak_ptr<TileAnimator> tileAnimator_;
};

}  // namespace quarrow
