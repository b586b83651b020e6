// Registration of a built map for view updates: makes the animation manager,
// the camera and the tile culling as the settings say, draws the first tiles,
// and makes the map's ViewUpdate (map.hpp), which is what `updateView` runs.
#pragma once

#include <memory>

#include "Quarrow/quarrow_core/map/map.hpp"
#include "Quarrow/quarrow_core/run/camera.hpp"
#include "Quarrow/quarrow_core/run/tileculling.hpp"

namespace quarrow {

namespace update {

// Makes the map's ViewUpdate and gives it to the map. (Named so because
// `register` is a reserved word in C++.)
std::shared_ptr<ViewUpdate> registerMap(Map& map);

}  // namespace update
}  // namespace quarrow
