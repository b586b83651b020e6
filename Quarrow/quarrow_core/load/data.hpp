// The map file reader: picks the format by extension, reads JSON from the base
// directory or runs a Lua map module, and normalises newer Tiled forms.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "value/Value.hpp"

namespace quarrow::data {

// Reads and decodes the map file at `path` (relative to `base`, or to the
// resource directory when absent). Reports the four load errors through tellwick.
platform::Value get(std::string_view path, const std::optional<std::filesystem::path>& base = std::nullopt);

}  // namespace quarrow::data
