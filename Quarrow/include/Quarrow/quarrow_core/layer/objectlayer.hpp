// The object layer: every object of a Tiled object layer (ellipse, polygon,
// polyline, tile object, rectangle) made at once into a display object of its
// shape, with a body when its own or its layer's properties ask for one, fields
// and props from its property set, and filed by position and by name.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Quarrow/quarrow_core/layer/layer.hpp"

namespace quarrow::tilesets {
struct Tilesets;  // the tilesets of one map build (internal: load/tilesets.hpp)
}

namespace quarrow {

class ObjectLayer : public Layer {
 public:
  static Ref<ObjectLayer> createLayer(Map& map, const Value& mapData, const Value& layerRecord, int filePosition,
                                      const std::shared_ptr<const tilesets::Tilesets>& tilesets);

  // The object list: positions 1..n (element 0 is position 1) and the last
  // object of each name.
  std::vector<Ref<platform::DisplayObject>> objectList;
  std::unordered_map<std::string, Ref<platform::DisplayObject>> objectByName;
  platform::DisplayObject* object(std::size_t position) const;  // null outside 1..n
  platform::DisplayObject* object(std::string_view name) const;

  // Searches. With asList false the result's `next` gives one object per call,
  // then null; with asList true `list` holds every match, in position order.
  struct Result {
    std::function<platform::DisplayObject*()> next;
    std::vector<platform::DisplayObject*> list;
  };
  using Test = std::function<bool(const platform::DisplayObject&)>;
  Result _newIterator(const Test& test, bool asList = false) const;
  // Field equals value / field's text holds a match of an ECMAScript pattern;
  // the field defaults to "type". An absent value or pattern is an engine error.
  Result _literal(const Value& value, const Value& field = {}, bool asList = false) const;
  Result _match(const Value& pattern, const Value& field = {}, bool asList = false) const;
  Result nameIs(const Value& name, bool asList = false) const { return _literal(name, "_name", asList); }
  Result nameMatches(const Value& pattern, bool asList = false) const { return _match(pattern, "_name", asList); }
  Result typeIs(const Value& type, bool asList = false) const { return _literal(type, "_type", asList); }
  Result typeMatches(const Value& pattern, bool asList = false) const { return _match(pattern, "_type", asList); }
  Result objTypeIs(const Value& kind, bool asList = false) const { return _literal(kind, "_objType", asList); }
  Result objects(bool asList = false) const;

  // What the body of the object at a position was made with: one parameter
  // table, or a list of them for a body of several parts; absent when the
  // object has no body. For tools that show a map's bodies, and for tests.
  Value bodyParameters(std::size_t position) const;

  void destroy() override;

 private:
  friend struct ObjectLayerBuilder;
  std::vector<Value> bodyParameters_;  // by position, as objectList
};

}  // namespace quarrow
