// Brings maps saved by newer Tiled versions into the record form the engine
// reads: property lists, tileset `tiles` properties, encoded/compressed layer
// data, object `class` and Lua `shape` "ellipse". Old-form records pass through unchanged.
#pragma once

#include <string>

#include "value/Value.hpp"

namespace quarrow::tiled_compat {

// Rewrites the record in place. On undecodable layer data, gives false and
// a message naming the layer in `problem`.
bool normalise(const platform::Value& record, std::string* problem = nullptr);

}  // namespace quarrow::tiled_compat
