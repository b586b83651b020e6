// The object layer (work in progress).
#include "Quarrow/quarrow_core/layer/objectlayer.hpp"

namespace quarrow {

Ref<ObjectLayer> ObjectLayer::createLayer(Map&, const Value&, const Value&, int, std::shared_ptr<const tilesets::Tilesets>) {
  return Ref<ObjectLayer>(new ObjectLayer());
}
platform::DisplayObject* ObjectLayer::object(std::size_t) const { return nullptr; }
platform::DisplayObject* ObjectLayer::object(std::string_view) const { return nullptr; }
ObjectLayer::Result ObjectLayer::_newIterator(const Test&, bool) const { return {[] { return nullptr; }, {}}; }
ObjectLayer::Result ObjectLayer::_literal(const Value&, const Value&, bool) const { return {[] { return nullptr; }, {}}; }
ObjectLayer::Result ObjectLayer::_match(const Value&, const Value&, bool) const { return {[] { return nullptr; }, {}}; }
ObjectLayer::Result ObjectLayer::objects(bool) const { return {[] { return nullptr; }, {}}; }
void ObjectLayer::destroy() { removeSelf(); }

}  // namespace quarrow
