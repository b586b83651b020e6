// Map assembly: a loaded map record becomes the built `Map`, with its tilesets,
// its background, its layers in drawing order and their registration for view updates.
#include "Quarrow/quarrow_core/assembly.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/layer/imagelayer.hpp"
#include "Quarrow/quarrow_core/layer/objectlayer.hpp"
#include "Quarrow/quarrow_core/layer/tilelayer.hpp"
#include "Quarrow/quarrow_core/load/tilesets.hpp"
#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "Quarrow/quarrow_core/run/update.hpp"

namespace quarrow::core {

using platform::Value;

namespace {

// The engine's screen follows the platform's stage wherever maps are built.
[[maybe_unused]] const bool followsStage = [] {
  screen::followStageOf([] {
    const platform::Stage& stage = platform::Stage::current();
    return std::make_pair(stage.contentWidth(), stage.contentHeight());
  });
  return true;
}();

// "#rrggbb", or "#aarrggbb" as Tiled writes a colour with alpha. Absent for anything else.
std::optional<platform::Color> backgroundColor(std::string_view text) {
  auto hex = [](std::string_view pair, double& out) {
    unsigned value = 0;
    for (char c : pair) {
      value *= 16;
      if (c >= '0' && c <= '9')
        value += static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value += static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value += static_cast<unsigned>(c - 'A' + 10);
      else
        return false;
    }
    out = value / 255.0;
    return true;
  };
  platform::Color color;
  std::string_view rgb;
  if (text.size() == 7) {
    rgb = text.substr(1);
  } else if (text.size() == 9) {
    if (!hex(text.substr(1, 2), color.a)) return std::nullopt;
    rgb = text.substr(3);
  } else {
    return std::nullopt;
  }
  if (!hex(rgb.substr(0, 2), color.r) || !hex(rgb.substr(2, 2), color.g) || !hex(rgb.substr(4, 2), color.b))
    return std::nullopt;
  return color;
}

// A layer is inactive when its properties say "!inactive!" = "true". Typed
// properties of newer map files keep booleans as booleans, so true counts too.
bool isInactive(const Value& layer) {
  if (layer.get("_inactiveGroup") == Value(true)) return true;  // a layer of an inactive group
  Value flag = layer.get("properties").get("!inactive!");
  return flag == Value("true") || flag == Value(true);
}

// A layer record's number field, or `absent` when it has none.
double recordNumber(const Value& record, const char* key, double absent) {
  const Value v = record.get(key);
  return v.isNumber() && std::isfinite(v.asNumber()) ? v.asNumber() : absent;
}

// Bodies take their place in content coordinates when they are made. An
// object layer makes its bodies before it is put into the map, so once it is in,
// they are moved to where their objects now are (the map sits at the screen's
// top-left corner, which is not the content origin on every screen).
void placeBodies(platform::DisplayObject& object) {
  if (platform::Body* body = object.body()) body->ownerMoved();
  if (object.kind() == platform::ObjectKind::Group)
    for (const auto& child : static_cast<platform::Group&>(object).children()) placeBodies(*child);
}

void setDefault(Layer& layer, std::string_view name, const Value& value) {
  if (layer.field(name).isAbsent()) layer.setFieldValue(name, value);
}

}  // namespace

Ref<Map> buildMap(const Value& mapData) {
  if (!mapData.isTable() || !mapData.get("stats").isTable() || !mapData.get("_quarrow").isTable())
    tellwick::error("Map data passed to `buildMap()` is not a loaded map: load it with `loadMap()` first.");
  const Value stats = mapData.get("stats");
  const Value dirTree = mapData.get("_quarrow").get("dirTree");

  // Tile property sets (and their expressions) are worked out before this
  // build's math variables are set.
  std::shared_ptr<const tilesets::Tilesets> sets = tilesets::get(mapData, dirTree);

  const std::pair<const char*, const char*> variables[] = {
      {"mapWidth", "mapWidth"},           {"mapHeight", "mapHeight"},         {"pixelWidth", "width"},
      {"pixelHeight", "height"},          {"tileWidth", "tileWidth"},         {"tileHeight", "tileHeight"},
      {"rawTileWidth", "rawTileWidth"},   {"rawTileHeight", "rawTileHeight"}, {"scaledTileWidth", "tileWidth"},
      {"scaledTileHeight", "tileHeight"},
  };
  for (const auto& [variable, stat] : variables) settings::setMathVariable(variable, stats.get(stat));

  // Tiled's four orientations are laid out as Tiled lays them out; any other
  // still builds, on a square grid, and the author is told.
  Value orientation = mapData.get("orientation");
  if (orientation.isText() && orientation != Value("orthogonal") && orientation != Value("isometric") &&
      orientation != Value("staggered") && orientation != Value("hexagonal"))
    tellwick::alert(Value("Warning: the map's orientation is \"" + std::string(orientation.asText()) +
                          "\", which is not drawn; the engine lays the map out as an orthogonal grid."));

  Ref<Map> map = Map::create();
  // An engine error anywhere below leaves nothing of the map on the display.
  try {
    map->setTilesets(sets);
    const screen::Metrics& metrics = screen::current();

    Value background = mapData.get("backgroundcolor");
    if (background.isText() && settings::get("displayBackgroundRectangle").truthy()) {
      if (auto color = backgroundColor(background.asText())) {
        const platform::Stage& stage = platform::Stage::current();
        const double w = stage.contentWidth() - 2 * metrics.left;
        const double h = stage.contentHeight() - 2 * metrics.top;
        platform::Point centre = map->contentToLocal({stage.contentCenterX(), stage.contentCenterY()});
        auto rect = platform::display::newRect(map.get(), centre.x, centre.y, w, h);
        rect->setFill(*color);
      } else {
        tellwick::alert(Value("Warning: background colour \"" + std::string(background.asText()) +
                              "\" is not #rrggbb or #aarrggbb; no background is drawn."));
      }
    }

    map->setPosition(metrics.left, metrics.top);
    map->setField("props", Value::table());
    map->setField("data", stats);

    Value properties = mapData.get("properties");
    Value mapSet = functions::getProperties(properties.isTable() ? properties : Value::table(), "map", false);
    functions::addProperties(mapSet, "object", Value(static_cast<platform::Object*>(map.get())));
    functions::addProperties(mapSet, "props", map->props());

    // Which layers are made: active ones of a kind the engine knows. Others of
    // unknown kinds are left out with a warning, so the indexes stay closed up.
    const Value layerRecords = mapData.get("layers");
    const std::size_t fileLayers = layerRecords.length();
    std::vector<std::size_t> made;  // file positions, 1-based
    for (std::size_t i = 1; i <= fileLayers; ++i) {
      Value record = layerRecords.get(static_cast<double>(i));
      if (isInactive(record)) continue;
      Value type = record.get("type");
      if (type == Value("tilelayer") || type == Value("objectgroup") || type == Value("imagelayer")) {
        made.push_back(i);
      } else {
        tellwick::alert(Value("Warning: layer \"" + std::string(record.get("name").asText()) + "\" is of type \"" +
                              type.toString() + "\", which the engine does not build; it is left out."));
      }
    }
    const int numLayers = static_cast<int>(made.size());
    stats.set("numLayers", numLayers);
    map->layers_.assign(made.size(), Ref<Layer>());
    std::vector<std::pair<double, double>> offsets;  // by file order of the made layers

    int k = 0;
    for (std::size_t i : made) {
      Value record = layerRecords.get(static_cast<double>(i));
      Value type = record.get("type");
      Ref<Layer> layer;
      if (type == Value("tilelayer")) {
        layer = TileLayer::createLayer(*map, mapData, record, static_cast<int>(i), sets);
        layer->setFieldValue("_type", "tile");
        setDefault(*layer, "tileCullingEnabled", true);
      } else if (type == Value("objectgroup")) {
        layer = ObjectLayer::createLayer(*map, mapData, record, static_cast<int>(i), sets);
        layer->setFieldValue("_type", "object");
      } else {
        layer = ImageLayer::createLayer(*map, record, dirTree, mapData);
        layer->setFieldValue("_type", "image");
      }
      Value name = record.get("name");
      std::string layerName =
          name.isText() && !name.asText().empty() ? std::string(name.asText()) : "layer" + std::to_string(k);
      layer->setFieldValue("_name", layerName);
      setDefault(*layer, "cameraTrackingEnabled", true);
      // Tiled 1.5 and later keep parallax factors in the layer record itself.
      Value parallax = layer->field("parallax");
      Value xParallax = parallax, yParallax = parallax;
      if (xParallax.isAbsent()) xParallax = record.get("parallaxx");
      if (yParallax.isAbsent()) yParallax = record.get("parallaxy");
      setDefault(*layer, "xParallax", xParallax.isAbsent() ? Value(1) : xParallax);
      setDefault(*layer, "yParallax", yParallax.isAbsent() ? Value(1) : yParallax);
      // Tiled always writes `visible`; a record without one counts as shown, as in Tiled.
      Value visible = record.get("visible");
      layer->setVisible(visible.isAbsent() || visible == Value(true));
      // The layer's opacity (with its groups') over whatever alpha its properties gave.
      layer->setAlpha(layer->alpha() * std::clamp(recordNumber(record, "opacity", 1), 0.0, 1.0));
      // The layer's offset (with its groups') in map pixels, zoomed as its tiles are:
      // the layer stands there, and the camera keeps it there (see below).
      offsets.emplace_back(recordNumber(record, "offsetx", 0) * metrics.zoomX,
                           recordNumber(record, "offsety", 0) * metrics.zoomY);
      layer->setPosition(offsets.back().first, offsets.back().second);
      // The groups the layer was in, outermost first; it is also found by its path
      // ("group/inner/layer"), unless another layer has that name.
      Value groupNames = record.get("_group");
      std::string path;
      if (groupNames.isTable()) {
        layer->setFieldValue("_group", groupNames);
        for (const Value& group : groupNames.asTable()->positional()) path += group.toString() + "/";
      }

      map->layers_[static_cast<std::size_t>(numLayers - k - 1)] = layer;
      map->layerByName_[layerName] = layer;
      if (!path.empty()) map->layerByName_.try_emplace(path + layerName, layer);
      map->insert(layer);
      if (type == Value("objectgroup")) placeBodies(*layer);
      ++k;
    }

    for (int index = 1; index <= numLayers; ++index) {
      std::string kind = map->layer(index)->layerType();
      if (kind == "tile")
        map->tileLayerIndexes_.push_back(index);
      else if (kind == "object")
        map->objectLayerIndexes_.push_back(index);
      else
        map->imageLayerIndexes_.push_back(index);
    }

    update::registerMap(*map);
    // A tracked layer's place is the camera's: its offset from the file is where
    // its camera offset starts (setCameraOffset replaces it).
    for (int m = 0; m < numLayers; ++m) {
      Layer* layer = map->layers_[static_cast<std::size_t>(numLayers - m - 1)].get();
      const auto [ox, oy] = offsets[static_cast<std::size_t>(m)];
      if (layer->isCameraTracked() && (ox != 0 || oy != 0)) layer->setCameraOffsetTo(ox, oy);
    }
  } catch (...) {
    map->destroy();
    throw;
  }
  return map;
}

}  // namespace quarrow::core
