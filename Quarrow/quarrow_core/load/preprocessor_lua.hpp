// Rewrites a Lua map's tileset `tiles` lists into `tileproperties` tables.
#pragma once

#include "value/Value.hpp"

namespace quarrow::preprocessor_lua {

void process(const platform::Value& record);

}  // namespace quarrow::preprocessor_lua
