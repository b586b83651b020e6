// The engine front: what a game calls. Settings under their public names, the
// math variables, and the two map operations.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "Quarrow/quarrow_core/core.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"

namespace quarrow {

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

}  // namespace quarrow
