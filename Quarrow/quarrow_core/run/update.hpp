// Registration of a built map for view updates: makes the animation manager,
// the camera and the tile culling as the settings say, draws the first tiles,
// and makes the map's ViewUpdate, which is what `updateView` runs.
#pragma once

#include <memory>

#include "Quarrow/quarrow_core/run/camera.hpp"
#include "Quarrow/quarrow_core/run/tileculling.hpp"

namespace quarrow {

class Map;
class AnimManager;

// One map's view update. It holds the camera's control and the tile culling
// (each only when its setting was on at registration) and reaches the map's
// animation manager; what one update does follows from which of them it has,
// so an update tests no setting.
class ViewUpdate {
 public:
  // The camera's viewpoint step, the tile animation, then every tracked
  // layer's camera update and every culled layer's culling, in that order.
  void update();
  // One update at tracking level 1, the camera's level put back after it; with
  // the camera off, one update. It runs the map's `updateView`, so a map given
  // another update (Map::setUpdateView) snaps with that one.
  void snap();

  camera::Control* camera() const { return camera_.get(); }
  tileculling::Record* culling() const { return culling_.get(); }
  // Lets go of the camera's control and the culling: later updates animate only.
  void destroy();

 private:
  friend std::shared_ptr<ViewUpdate> update::registerMap(Map& map);
  explicit ViewUpdate(Map& map) : map_(&map) {}
  Map* map_;  // the map holds this; a destroyed map drops it
  std::weak_ptr<AnimManager> anim_;
  std::shared_ptr<camera::Control> camera_;
  std::shared_ptr<tileculling::Record> culling_;
};

namespace update {

// Makes the map's ViewUpdate and gives it to the map. (Named so because
// `register` is a reserved word in C++.)
std::shared_ptr<ViewUpdate> registerMap(Map& map);

}  // namespace update
}  // namespace quarrow
