// The tile layer (work in progress).
#include "Quarrow/quarrow_core/layer/tilelayer.hpp"

namespace quarrow {

struct TileLayer::State {};

Ref<TileLayer> TileLayer::createLayer(Map&, const Value&, const Value&, int, std::shared_ptr<const tilesets::Tilesets>) {
  return Ref<TileLayer>(new TileLayer());
}
platform::DisplayObject* TileLayer::tile(int, int) const { return nullptr; }
std::size_t TileLayer::drawnCount() const { return 0; }
bool TileLayer::_edit(const Value&, const Value&, const Value&, const Value&, const Value&) { return true; }
void TileLayer::lock(const Value&, const Value&, const Value&, const Value&, const Value&) {}
char TileLayer::lockOf(int, int) const { return 0; }
TileLayer::TileIterator TileLayer::tilesInRange(const Value&, const Value&, const Value&, const Value&) {
  return [] { return nullptr; };
}
TileLayer::TileIterator TileLayer::tilesInRect(const Value&, const Value&, const Value&, const Value&) {
  return [] { return nullptr; };
}
std::vector<platform::DisplayObject*> TileLayer::_getTilesInRange(int, int, int, int) const { return {}; }
platform::DisplayObject* TileLayer::tileByPixels(const Value&, const Value&) { return nullptr; }
std::pair<double, double> TileLayer::tilesToPixels(const Value&, const Value&) const { return {0, 0}; }
std::pair<double, double> TileLayer::pixelsToTiles(const Value&, const Value&) const { return {0, 0}; }
void TileLayer::destroy() { removeSelf(); }

}  // namespace quarrow
