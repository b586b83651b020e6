// The engine front: the settings operations under their public names, the two
// map operations and the edit modes.
#include "Quarrow/Quarrow.hpp"

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/run/camera.hpp"

namespace quarrow {

// Forwards the public calls to the settings, console, core and camera modules, keeping no state
// here. Map building is the one path with steps of its own: the source is checked, loaded if it is
// a file name, built, then given a view update. Edits turn their mode into the text that the tile
// layer takes.
std::string withoutStyles(std::string_view consoleLine) { return tellwick::withoutStyles(consoleLine); }

void setPreference(const platform::Value& key, const platform::Value& value) { settings::set(key, value); }
platform::Value getPreference(const platform::Value& key) { return settings::get(key); }
void setMathVariable(const platform::Value& name, const platform::Value& value) {
  settings::setMathVariable(name, value);
}
void removeMathVariable(const platform::Value& name) { settings::removeMathVariable(name); }

void setEvalVariable(const platform::Value& name, const platform::Value& value) {
  tellwick::alert("Warning: `quarrow.setEvalVariable()` has been deprecated in favor of `quarrow.setMathVariable()`");
  setMathVariable(name, value);
}

void removeEvalVariable(const platform::Value& name) {
  tellwick::alert(
      "Warning: `quarrow.removeEvalVariable()` has been deprecated in favor of `quarrow.removeMathVariable()`");
  removeMathVariable(name);
}

Ref<Map> buildMap(const platform::Value& source, const std::optional<std::filesystem::path>& base) {
  // The error call throws EngineError, so only a text or a table reaches the lines below.
  if (!source.isText() && !source.isTable())
    tellwick::error("`buildMap()` takes a map file name or a map loaded with `loadMap()`.");
  // A table is used as it stands, and `base` then plays no part.
  platform::Value mapData = source.isText() ? core::loadMap(source.asText(), base).mapData : source;
  Ref<Map> map = core::buildMap(mapData);
  // Calling an empty std::function would throw std::bad_function_call, hence the test.
  if (map->updateView) map->updateView();
  return map;
}

Ref<Map> buildMap(const core::LoadedMap& loaded) { return buildMap(loaded.mapData); }

std::string_view editModeText(EditMode mode) {
  switch (mode) {
    case EditMode::Draw: return "d";
    case EditMode::Erase: return "e";
    case EditMode::LockDrawn: return "ld";
    case EditMode::LockErased: return "le";
    case EditMode::Unlock: return "u";
  }
  // Reached only by a value cast from outside the enum; `_edit` likewise erases on a mode it does
  // not know.
  return "e";
}

bool edit(TileLayer& layer, EditMode mode, int x1, int x2, int y1, int y2) {
  // `_edit` gives true when nothing was done, so the result is inverted: columns 11..12 on a map
  // 10 wide make it true, and this false.
  return !layer._edit(Value(x1), Value(x2), Value(y1), Value(y2), Value(editModeText(mode)));
}

void moveLayer(Layer& layer, double x, double y) { camera::moveLayer(layer, x, y); }
void placeBodies(Map& map) { camera::placeBodies(map); }

}  // namespace quarrow
