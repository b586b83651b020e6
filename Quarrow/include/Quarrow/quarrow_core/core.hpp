// Map loading: a map file becomes a map data record with its stats. The record
// becomes the built `Map` in assembly.hpp.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "quarrow_platform/value/Value.hpp"

namespace quarrow::core {

struct LoadedMap {
  platform::Value mapData;
  platform::Value stats;
};

// The directory names of a map path, outermost first ("a/b/c.json" gives a, b).
platform::Value dirTree(std::string_view path);

// Reads the map file, measures it and adds `stats` and `_quarrow` to the record.
// Tilesets kept in files of their own are read into the record.
LoadedMap loadMap(std::string_view path, const std::optional<std::filesystem::path>& base = std::nullopt);

}  // namespace quarrow::core
