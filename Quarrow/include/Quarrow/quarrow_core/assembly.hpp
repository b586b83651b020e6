// Map assembly: a record that loadMap gave (core.hpp) becomes the built `Map`
// with its layers.
#pragma once

#include "Quarrow/quarrow_core/map/map.hpp"
#include "quarrow_platform/value/Value.hpp"

namespace quarrow::core {

// Builds the map from a record that loadMap gave, registers it for view updates
// and draws its first tiles. Engine errors leave nothing of the map on screen.
Ref<Map> buildMap(const platform::Value& mapData);

}  // namespace quarrow::core
