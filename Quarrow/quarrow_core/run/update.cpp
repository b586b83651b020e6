// Registration for view updates (work in progress).
#include "Quarrow/quarrow_core/run/update.hpp"

#include "Quarrow/quarrow_core/map.hpp"

namespace quarrow::update {

std::shared_ptr<Record> registerMap(Map& map) {
  map.updateView = [] {};
  map.snapCamera = [] {};
  return std::make_shared<Record>();
}

}  // namespace quarrow::update
