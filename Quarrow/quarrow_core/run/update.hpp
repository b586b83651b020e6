// Registration of a built map for view updates: makes the animation manager,
// the camera and the tile culling as the settings say, draws the first tiles,
// and chooses once what the map's `updateView` does.
#pragma once

#include <memory>

#include "Quarrow/quarrow_core/run/camera.hpp"
#include "Quarrow/quarrow_core/run/tileculling.hpp"

namespace quarrow {

class Map;

namespace update {

struct Record {
  std::shared_ptr<camera::Control> camera;
  std::shared_ptr<tileculling::Record> culling;
  void destroy() {
    camera.reset();
    culling.reset();
  }
  ~Record() { destroy(); }
};

// Sets the map's `updateView` and `snapCamera`. (Named so because `register`
// is a reserved word in C++.)
std::shared_ptr<Record> registerMap(Map& map);

}  // namespace update
}  // namespace quarrow
