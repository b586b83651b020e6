// Registration of a built map for view updates. The choice of what one view
// update does is made here once, so an update tests no setting.
#include "Quarrow/quarrow_core/run/update.hpp"

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/layer/tilelayer.hpp"
#include "Quarrow/quarrow_core/map/map.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "Quarrow/quarrow_core/run/anim.hpp"

namespace quarrow::update {

namespace {

// The map's functions hold the map only weakly (a plain pointer guarded by the
// record): the map owns them, and a strong reference would keep it alive.
struct Weak {
  Map* map;
  std::weak_ptr<Record> record;
  Map* get() const { return record.expired() ? nullptr : map; }
};

}  // namespace

std::shared_ptr<Record> registerMap(Map& map) {
  const bool cameraOn = settings::get("enableCamera").truthy();
  const bool cullingOn = settings::get("enableTileCulling").truthy();

  auto record = std::make_shared<Record>();
  std::shared_ptr<AnimManager> anim = AnimManager::create(map);
  if (cameraOn) record->camera = camera::addControl(map);

  // The first draw: the visible range of each culled layer, the whole map for the others.
  if (cullingOn) record->culling = tileculling::addTileCulling(map);
  const Value mapWidth = map.mapWidth(), mapHeight = map.mapHeight();
  auto layers = map.tileLayers();
  for (auto [layer, position] = layers(); layer != nullptr; std::tie(layer, position) = layers()) {
    auto* tileLayer = static_cast<TileLayer*>(layer);
    std::shared_ptr<tileculling::LayerRecord> culled;
    if (record->culling) {
      auto it = record->culling->layer.find(position);
      if (it != record->culling->layer.end()) culled = it->second;
    }
    if (culled) {
      culled->firstDraw();
    } else {
      tileLayer->_edit(1, mapWidth, 1, mapHeight, "d");
    }
  }

  // The records are reached through the update record, which the map holds:
  // a view update after destroy() finds nothing to do.
  std::weak_ptr<Record> weak = record;
  std::weak_ptr<AnimManager> weakAnim = anim;
  auto animate = [weakAnim] {
    if (auto a = weakAnim.lock()) a->update();
  };
  auto cameraViewpoint = [weak] {
    if (auto r = weak.lock(); r && r->camera) r->camera->processCameraViewpoint();
  };
  auto cameraLayers = [weak] {
    auto r = weak.lock();
    if (!r || !r->camera) return;
    auto control = r->camera;  // a layer update must not drop the record under us
    for (auto& [index, layerRecord] : control->layer) layerRecord->update();
  };
  auto cullLayers = [weak] {
    auto r = weak.lock();
    if (!r || !r->culling) return;
    auto culling = r->culling;
    for (auto& [position, layerRecord] : culling->layer) layerRecord->update();
  };
  // Culling reads where its layer stands, so every layer is moved before any is
  // culled: one update brings every layer to the new view, whatever the order of
  // the layers (culling records count tile layers only, camera records all).
  auto both = [cameraLayers, cullLayers] {
    cameraLayers();
    cullLayers();
  };

  if (!cameraOn && cullingOn) {
    map.updateView = [animate, cullLayers] {
      animate();
      cullLayers();
    };
  } else if (cameraOn && !cullingOn) {
    map.updateView = [cameraViewpoint, animate, cameraLayers] {
      cameraViewpoint();
      animate();
      cameraLayers();
    };
  } else if (cameraOn && cullingOn) {
    map.updateView = [cameraViewpoint, animate, both] {
      cameraViewpoint();
      animate();
      both();
    };
  } else {
    map.updateView = animate;
  }

  // With the camera off there is no tracking level to raise: a snap is one view update.
  Weak self{&map, weak};
  map.snapCamera = [self] {
    Map* m = self.get();
    if (m == nullptr) return;
    auto view = m->updateView;  // a copy: the update may replace the map's functions
    Camera* camera = m->camera();
    if (camera == nullptr) {
      if (view) view();
      return;
    }
    const double saved = camera->trackingLevel();
    camera->setTrackingLevel(1.0);
    if (view) view();
    if (self.get() != nullptr && (camera = m->camera()) != nullptr) camera->setTrackingLevel(saved);
  };
  return record;
}

}  // namespace quarrow::update
