// Registration of a built map for view updates, and the view update itself.
#include "Quarrow/quarrow_core/run/update.hpp"

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/layer/tilelayer.hpp"
#include "Quarrow/quarrow_core/map/map.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "Quarrow/quarrow_core/run/anim.hpp"

namespace quarrow {

void ViewUpdate::update() {
  // Copies: a layer's update must not drop the records under us.
  const std::shared_ptr<camera::Control> camera = camera_;
  const std::shared_ptr<tileculling::Record> culling = culling_;
  if (camera) camera->processCameraViewpoint();
  if (auto anim = anim_.lock()) anim->update();
  // Culling reads where its layer stands, so every layer is moved before any is
  // culled: one update brings every layer to the new view, whatever the order of
  // the layers (culling records count tile layers only, camera records all).
  if (camera) camera->updateLayers();
  if (culling)
    for (auto& [position, layerRecord] : culling->layer) layerRecord->update();
}

void ViewUpdate::snap() {
  Map& map = *map_;
  // This map's, and kept alive while the update runs.
  const std::shared_ptr<ViewUpdate> self = map.view_;
  if (self.get() != this) return;
  Camera* camera = map.camera();
  if (camera == nullptr) {
    map.updateView();
    return;
  }
  const double saved = camera->trackingLevel();
  camera->setTrackingLevel(1.0);
  map.updateView();
  // The update may have destroyed the map: then there is no level to put back.
  if (map.view_ == self && (camera = map.camera()) != nullptr) camera->setTrackingLevel(saved);
}

void ViewUpdate::destroy() {
  camera_.reset();
  culling_.reset();
}

namespace update {

std::shared_ptr<ViewUpdate> registerMap(Map& map) {
  const bool cameraOn = settings::get("enableCamera").truthy();
  const bool cullingOn = settings::get("enableTileCulling").truthy();

  std::shared_ptr<ViewUpdate> view(new ViewUpdate(map));
  view->anim_ = AnimManager::create(map);
  if (cameraOn) view->camera_ = camera::addControl(map);

  // The first draw: the visible range of each culled layer, the whole map for the others.
  if (cullingOn) view->culling_ = tileculling::addTileCulling(map);
  const double mapWidth = map.mapWidth(), mapHeight = map.mapHeight();
  auto layers = map.tileLayers();
  for (auto [layer, position] = layers(); layer != nullptr; std::tie(layer, position) = layers()) {
    auto* tileLayer = static_cast<TileLayer*>(layer);
    tileculling::LayerRecord* culled = nullptr;
    if (view->culling_) {
      auto it = view->culling_->layer.find(position);
      if (it != view->culling_->layer.end()) culled = it->second.get();
    }
    if (culled != nullptr)
      culled->firstDraw();
    else
      tileLayer->edit(1, mapWidth, 1, mapHeight, EditMode::Draw);
  }
  map.view_ = view;
  return view;
}

}  // namespace update
}  // namespace quarrow
