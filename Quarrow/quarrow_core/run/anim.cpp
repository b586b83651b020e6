// Tile animation (work in progress).
#include "Quarrow/quarrow_core/run/anim.hpp"

#include "Quarrow/quarrow_core/map.hpp"

namespace quarrow {

std::shared_ptr<AnimManager> AnimManager::create(Map& map) {
  std::shared_ptr<AnimManager> manager(new AnimManager());
  map._animManager = manager;
  return manager;
}
AnimManager::~AnimManager() = default;
void AnimManager::animatedTileCreated(platform::Sprite&) {}
void AnimManager::animatedTileRemoved(platform::Sprite&) {}
void AnimManager::sync(Record&, int) {}
void AnimManager::update() {}
AnimManager::Record* AnimManager::record(const std::string& key) {
  auto it = records_.find(key);
  return it == records_.end() ? nullptr : &it->second;
}

}  // namespace quarrow
