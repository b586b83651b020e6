// The statistics of a map record: size in tiles and on screen, tile sizes,
// layer and tileset counts, orientation and a back reference to the record.
#pragma once

#include "quarrow_platform/value/Value.hpp"

namespace quarrow::stats {

platform::Value get(const platform::Value& record);

}  // namespace quarrow::stats
