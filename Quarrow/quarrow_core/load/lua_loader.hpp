// Runs a map stored as a Lua module in a sandboxed Lua 5.4 state and converts
// the table it returns into a Value tree.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quarrow_platform/value/Value.hpp"

namespace quarrow::lua_loader {

struct Limits {
  long long instructions = 200'000'000;  // Lua VM instructions before the run is stopped
  std::size_t memoryBytes = 256u << 20;  // Lua heap ceiling
  int maxDepth = 200;                    // table nesting converted
  // Added to the limits above. Work done inside library functions (copying
  // strings, sorting, rounds of string.rep) is charged to the instruction count,
  // one per 16 bytes allocated and per element handled, so a loop over costly
  // calls ends too.
  std::size_t maxValues = 32u << 20;  // entries in the converted Value tree
  // The converted Value tree's memory, estimated per table, entry and text. A
  // table reached by several paths is copied for each, so a few hundred bytes of
  // Lua can ask for far more than the Lua heap holds; this stops them.
  std::size_t treeBytes = 256u << 20;
  double seconds = 60;  // wall-clock backstop; 0 for none
};

// Loads the module `name` ("maps.level1") from the resource directory. The
// module may `require` other modules under the resource directory only.
// Absent on any failure; `problem` then says why.
platform::Value loadModule(std::string_view name, std::string* problem = nullptr, const Limits& limits = Limits());

// Runs the map file `file` (a path inside `root`, its links resolved) in the same
// sandbox; modules it requires come from `root`. Any file name loads. Absent on
// any failure; `problem` then says why.
platform::Value loadFile(const std::filesystem::path& file, const std::filesystem::path& root,
                         std::string* problem = nullptr, const Limits& limits = Limits());

// The limits the map reader passes to loadFile (fuzz targets and tests lower them).
const Limits& defaultLimits();
void setDefaultLimits(const Limits& limits);

// True for names made of [A-Za-z0-9_] parts joined by ".", the only ones loaded.
bool validModuleName(std::string_view name);

}  // namespace quarrow::lua_loader
