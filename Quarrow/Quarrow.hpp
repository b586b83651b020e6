// The engine front: what a game calls. Map building arrives with the layers;
// for now it offers loading and the settings under their public names.
#pragma once

#include "Quarrow/quarrow_core/core.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"

namespace quarrow {

inline core::LoadedMap loadMap(std::string_view path, const std::optional<std::filesystem::path>& base = std::nullopt) {
  return core::loadMap(path, base);
}
void setPreference(const platform::Value& key, const platform::Value& value);
platform::Value getPreference(const platform::Value& key);

}  // namespace quarrow
