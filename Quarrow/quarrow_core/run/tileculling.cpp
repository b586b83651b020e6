// Tile culling (work in progress).
#include "Quarrow/quarrow_core/run/tileculling.hpp"

namespace quarrow::tileculling {

std::shared_ptr<Record> addTileCulling(Map&) { return std::make_shared<Record>(); }

}  // namespace quarrow::tileculling
