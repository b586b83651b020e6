// Group layers laid out into the record's layer list, with their offsets,
// opacity, parallax, visibility and names handed down to their layers. Leans on
// tiled_compat for the record form of the layers that were nested, and on
// tellwick for errors.
#include "Quarrow/quarrow_core/load/groups.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/load/data.hpp"
#include "Quarrow/quarrow_core/load/tiled_compat.hpp"
#include "Quarrow/quarrow_core/misc/tint.hpp"

namespace quarrow::groups {

using platform::Table;
using platform::Value;

namespace {

// What a group hands down to the layers inside it.
struct Inherited {
  double offsetX = 0, offsetY = 0;
  double opacity = 1, parallaxX = 1, parallaxY = 1;
  std::optional<platform::Color> tint;  // the groups' tint colours multiplied
  bool visible = true;
  bool inactive = false;
  std::vector<Value> names;
};

double number(const Value& record, const char* key, double absent) {
  const Value v = record.get(key);
  return v.isNumber() ? v.asNumber() : absent;
}

// "!inactive!" = "true" (or true) in the properties, in the record form or in
// Tiled's newer list of {name, type, value}: a group's own properties are not
// brought into the record form by the reader.
bool inactive(const Value& layer) {
  const Value properties = layer.get("properties");
  const Table* table = properties.asTable();
  if (table == nullptr) return false;
  auto yes = [](const Value& v) { return v == Value("true") || v == Value(true); };
  if (yes(properties.get("!inactive!"))) return true;
  for (const Value& entry : table->positional())
    if (entry.get("name") == Value("!inactive!") && yes(entry.get("value"))) return true;
  return false;
}

bool isGroup(const Value& layer) { return layer.isTable() && layer.get("type") == Value("group"); }

bool walkFrom(const Value& layers, const std::function<void(const Value& layer, std::span<const Value> within)>& visit,
              std::vector<Value>& within, std::vector<Value>* tooDeep) {
  const Table* list = layers.asTable();
  if (list == nullptr) return true;
  for (const Value& layer : list->positional()) {
    const bool group = isGroup(layer);
    if (group && within.size() >= static_cast<std::size_t>(kMaxDepth)) {
      if (tooDeep != nullptr) {
        *tooDeep = within;
        tooDeep->push_back(layer);
      }
      return false;
    }
    visit(layer, within);
    if (!group) continue;
    within.push_back(layer);
    if (!walkFrom(layer.get("layers"), visit, within, tooDeep)) return false;
    within.pop_back();
  }
  return true;
}

// The layers of `layers` with their groups' offsets, opacity, parallax, tint,
// visibility and names handed down; `nested` gets those that were in a group.
void collect(const Value& layers, std::vector<Value>& out, std::vector<Value>& nested, const std::string& invalid) {
  // What the groups hand down at each depth of the walk: entry d for the layers
  // inside d groups. The walk is depth first, so the entries past a layer's own
  // depth belong to groups it does not lie in.
  std::vector<Inherited> down(1);
  const bool whole = walk(layers, [&](const Value& layer, std::span<const Value> within) {
    const std::size_t depth = within.size();
    down.resize(depth + 1);
    const Inherited& from = down[depth];
    if (!isGroup(layer)) {
      out.push_back(layer);
      if (depth == 0 || !layer.isTable()) return;
      nested.push_back(layer);
      layer.set("offsetx", from.offsetX + number(layer, "offsetx", 0));
      layer.set("offsety", from.offsetY + number(layer, "offsety", 0));
      layer.set("opacity", from.opacity * number(layer, "opacity", 1));
      layer.set("parallaxx", from.parallaxX * number(layer, "parallaxx", 1));
      layer.set("parallaxy", from.parallaxY * number(layer, "parallaxy", 1));
      if (from.tint)
        layer.set("tintcolor",
                  tint::text(tint::times(*from.tint, tint::parse(layer.get("tintcolor")).value_or(platform::Color{}))));
      const Value visible = layer.get("visible");
      layer.set("visible", from.visible && (visible.isAbsent() || visible == Value(true)));
      if (from.inactive) layer.set("_inactiveGroup", true);
      Value names = Value::table();
      for (const Value& name : from.names) names.asTable()->append(name);
      layer.set("_group", names);
      return;
    }
    const Value inner = layer.get("layers");
    if (!inner.isAbsent() && (!inner.isTable() || !inner.asTable()->keyed().empty()))
      tellwick::error(invalid + "the `layers` of group '" + layer.get("name").toString() + "' must be a list");
    Inherited passed = from;
    passed.offsetX += number(layer, "offsetx", 0);
    passed.offsetY += number(layer, "offsety", 0);
    passed.opacity *= number(layer, "opacity", 1);
    passed.parallaxX *= number(layer, "parallaxx", 1);
    passed.parallaxY *= number(layer, "parallaxy", 1);
    if (auto own = tint::parse(layer.get("tintcolor")))
      passed.tint = tint::times(passed.tint.value_or(platform::Color{}), *own);
    const Value visible = layer.get("visible");
    passed.visible = passed.visible && (visible.isAbsent() || visible == Value(true));
    passed.inactive = passed.inactive || inactive(layer);
    const Value name = layer.get("name");
    passed.names.push_back(name.isText() ? name : Value(""));
    down.push_back(std::move(passed));
  });
  if (!whole) tellwick::error(invalid + "groups nest more than " + std::to_string(kMaxDepth) + " deep");
}

// The checks the reader makes of every top-level tile layer, for those that were nested.
void check(const Value& record, const std::vector<Value>& nested, const std::string& invalid) {
  const double mapWidth = record.get("width").asNumber(0), mapHeight = record.get("height").asNumber(0);
  for (const Value& layer : nested) {
    if (layer.get("type") != Value("tilelayer")) continue;
    const std::string who = "tile layer '" + layer.get("name").toString() + "'";
    data::checkTileLayer(layer, who, invalid, mapWidth, mapHeight);
  }
}

}  // namespace

bool flatten(const Value& record, std::string_view path) {
  const Table* layers = record.get("layers").asTable();
  if (layers == nullptr) return false;
  bool any = false;
  for (const Value& layer : layers->positional()) any = any || isGroup(layer);
  if (!any) return false;

  const std::string invalid = "Invalid map '" + std::string(path) + "': ";
  std::vector<Value> flat, nested;
  collect(record.get("layers"), flat, nested, invalid);
  Value list = Value::table();
  list.asTable()->assignPositional(std::vector<Value>(flat));
  record.set("layers", list);

  // The reader has brought the top-level layers into its record form; those that
  // were nested get the same, through a record of the map's size holding only them.
  Value inner = Value::table();
  inner.asTable()->assignPositional(std::move(nested));
  Value wrapper =
      platform::makeTable({{"width", record.get("width")}, {"height", record.get("height")}, {"layers", inner}});
  std::string problem;
  if (!tiled_compat::normalise(wrapper, &problem))
    tellwick::error("Failed to decode map '" + std::string(path) + "': " + problem);
  const platform::Positional innerLayers = inner.asTable()->positional();
  std::vector<Value> normalised(innerLayers.begin(), innerLayers.end());
  check(record, normalised, invalid);
  return true;
}

bool walk(const Value& layers, const std::function<void(const Value& layer, std::span<const Value> within)>& visit,
          std::vector<Value>* tooDeep) {
  std::vector<Value> within;
  return walkFrom(layers, visit, within, tooDeep);
}

void checkDepth(const Value& record, std::string_view path) {
  std::vector<Value> groups;
  if (walk(
          record.get("layers"), [](const Value&, std::span<const Value>) {}, &groups))
    return;
  std::string chain;
  for (std::size_t i = 0; i < groups.size() && i < 3; ++i) {
    const Value name = groups[i].get("name");
    chain += (i ? "/" : "") + (name.isText() ? std::string(name.asText()) : std::string("?"));
  }
  tellwick::error("Map '" + std::string(path) + "' nests group layers more than " + std::to_string(kMaxDepth) +
                  " deep (" + chain + "/...); the engine reads at most " + std::to_string(kMaxDepth) +
                  " levels: move layers out of their innermost groups in Tiled.");
}

}  // namespace quarrow::groups
