// Runs a map stored as a Lua module in a sandboxed Lua 5.4 state and converts
// the table it returns into a Value tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "value/Value.hpp"

namespace quarrow::lua_loader {

struct Limits {
  long long instructions = 200'000'000;  // Lua VM instructions before the run is stopped
  std::size_t memoryBytes = 512u << 20;  // Lua heap ceiling
  int maxDepth = 200;                    // table nesting converted
};

// Loads the module `name` ("maps.level1") from the resource directory. The
// module may `require` other modules under the resource directory only.
// Absent on any failure; `problem` then says why.
platform::Value loadModule(std::string_view name, std::string* problem = nullptr, const Limits& limits = Limits());

}  // namespace quarrow::lua_loader
