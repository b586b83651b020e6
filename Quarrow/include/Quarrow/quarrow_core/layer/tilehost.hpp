// What a tile layer needs of the map it belongs to, held here so that the layer folder reaches
// neither up to the map nor to the view updates: the drawing budget that all of a map's tile
// layers share, and the animator that hears of every animated tile made and removed (the map's
// animation manager, in run/, is one).
#pragma once

#include <cstddef>
#include <memory>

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

struct TileLayerHost {
  // The drawing budget of the map's tile layers (setting maxDrawnTiles): what
  // their drawn tiles count, and whether the warning that it is spent was given.
  std::size_t _drawnTileCost = 0;
  bool _drawBudgetWarned = false;
  // The animator while it lives; the map owns it (Map::_animManager).
  std::weak_ptr<TileAnimator> _tileAnimator;
};

}  // namespace quarrow
