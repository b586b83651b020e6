// The statistics of a map record, measured with the screen zoom in force now.
// Leans on the screen metrics; the back reference to the record is weak.
#include "Quarrow/quarrow_core/load/stats.hpp"

#include "Quarrow/quarrow_core/misc/projection.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"

namespace quarrow::stats {

using platform::Value;

Value get(const Value& record) {
  const screen::Metrics& screen = screen::current();
  double mapWidth = record.get("width").asNumber();
  double mapHeight = record.get("height").asNumber();
  double rawTileWidth = record.get("tilewidth").asNumber();
  double rawTileHeight = record.get("tileheight").asNumber();
  double tileWidth = rawTileWidth * screen.zoomX;
  double tileHeight = rawTileHeight * screen.zoomY;

  Value stats = Value::table();
  stats.set("numTiledLayers", record.get("layers").length());
  stats.set("tilesetCount", record.get("tilesets").length());
  stats.set("orientation", record.get("orientation"));
  stats.set("mapWidth", mapWidth);
  stats.set("mapHeight", mapHeight);
  stats.set("rawTileWidth", rawTileWidth);
  stats.set("rawTileHeight", rawTileHeight);
  stats.set("tileWidth", tileWidth);
  stats.set("tileHeight", tileHeight);
  stats.set("width", mapWidth * tileWidth);
  stats.set("height", mapHeight * tileHeight);
  // Tiled's render order, where it is not the usual one: overlapping tiles of
  // orthogonal maps are drawn in it (misc/projection).
  const Value renderOrder = record.get("renderorder");
  if (renderOrder.isText() && renderOrder != Value("right-down")) stats.set("renderOrder", renderOrder);
  // Tiled 1.8's parallax origin, in map pixels at the zoom.
  if (record.get("parallaxoriginx").isNumber() || record.get("parallaxoriginy").isNumber()) {
    stats.set("parallaxOriginX", record.get("parallaxoriginx").asNumber(0) * screen.zoomX);
    stats.set("parallaxOriginY", record.get("parallaxoriginy").asNumber(0) * screen.zoomY);
  }
  // Maps of other orientations lay their cells out otherwise (misc/projection):
  // their stagger goes with the statistics, and their size is Tiled's.
  if (record.get("orientation").isText() && record.get("orientation") != Value("orthogonal")) {
    stats.set("staggerAxis", record.get("staggeraxis"));
    stats.set("staggerIndex", record.get("staggerindex"));
    stats.set("hexSideLength", record.get("hexsidelength"));
    auto [width, height] = projection::Projection::of(stats).size();
    stats.set("width", width);
    stats.set("height", height);
  }
  // The record holds these stats, so a strong reference back would be a cycle.
  stats.set("mapData", Value::weakRef(record));
  return stats;
}

}  // namespace quarrow::stats
