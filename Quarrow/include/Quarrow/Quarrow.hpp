// The engine front: what a game includes. The built map with its camera and its
// three layer classes, the engine's error, the settings under their public names,
// the math variables, the two map operations and the tile layer's edit modes.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Quarrow/quarrow_core/assembly.hpp"
#include "Quarrow/quarrow_core/core.hpp"
#include "Quarrow/quarrow_core/external/engine_error.hpp"
#include "Quarrow/quarrow_core/layer/imagelayer.hpp"
#include "Quarrow/quarrow_core/layer/layer.hpp"
#include "Quarrow/quarrow_core/layer/objectlayer.hpp"
#include "Quarrow/quarrow_core/layer/tilelayer.hpp"
#include "Quarrow/quarrow_core/map/map.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"

namespace quarrow {

// An engine console line without its colour and style sequences, for a game's own
// console sink that writes where colour does not belong (a file, NO_COLOR).
std::string withoutStyles(std::string_view consoleLine);

void setPreference(const platform::Value& key, const platform::Value& value);
platform::Value getPreference(const platform::Value& key);
void setMathVariable(const platform::Value& name, const platform::Value& value);
void removeMathVariable(const platform::Value& name);
// Deprecated names: warn, then do the same.
void setEvalVariable(const platform::Value& name, const platform::Value& value);
void removeEvalVariable(const platform::Value& name);

inline core::LoadedMap loadMap(std::string_view path, const std::optional<std::filesystem::path>& base = std::nullopt) {
  return core::loadMap(path, base);
}
// From a map file path (a text, with an optional base directory) or from a
// record that loadMap gave; runs one view update before returning the map.
Ref<Map> buildMap(const platform::Value& source, const std::optional<std::filesystem::path>& base = std::nullopt);
Ref<Map> buildMap(const core::LoadedMap& loaded);

// What an edit does to the cells of a tile layer; each stands for one of the
// mode texts TileLayer::_edit takes ("d", "e", "ld", "le", "u").
enum class EditMode { Draw, Erase, LockDrawn, LockErased, Unlock };
std::string_view editModeText(EditMode mode);
// Applies the mode to columns x1..x2 and rows y1..y2 (from 1), clipped to the
// map; false when the rectangle lies wholly outside it (nothing is done then).
bool edit(TileLayer& layer, EditMode mode, int x1, int x2, int y1, int y2);

// Bodies stand where the screen shows their objects, and the camera moves them
// with the layers it moves. A game that moves a layer itself moves it with
// moveLayer (its place in the map group, as setPosition takes it), which takes
// the bodies in it along; one that moves or scales the whole map calls
// placeBodies(map) afterwards.
void moveLayer(Layer& layer, double x, double y);
void placeBodies(Map& map);

}  // namespace quarrow
