// Lua map exports list tile properties under each tileset's `tiles`; the engine
// reads them from `tileproperties`, keyed by the local id as decimal text.
#include "Quarrow/quarrow_core/load/preprocessor_lua.hpp"

namespace quarrow::preprocessor_lua {

using platform::Value;

void process(const Value& record) {
  platform::Table* tilesets = record.get("tilesets").asTable();
  if (tilesets == nullptr) return;
  for (const Value& tileset : tilesets->positional()) {
    if (!tileset.isTable()) continue;
    Value tileproperties = Value::table();
    tileset.set("tileproperties", tileproperties);
    platform::Table* tiles = tileset.get("tiles").asTable();
    if (tiles == nullptr) continue;
    for (const Value& tile : tiles->positional()) {
      Value id = tile.get("id");
      if (id.isNumber()) {
        tileproperties.set(platform::formatNumber(id.asNumber()), tile.get("properties"));
      } else if (id.isText()) {
        tileproperties.set(id, tile.get("properties"));
      }
    }
  }
}

}  // namespace quarrow::preprocessor_lua
