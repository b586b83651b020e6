// The engine-wide settings table: a fixed set of named settings with defaults,
// among them the math variables that property expressions can name.
#pragma once

#include <string>
#include <vector>

#include "quarrow_platform/value/Value.hpp"

namespace quarrow::settings {

using platform::Value;

// Stores a setting. Errors: missing key or value, or a key that is not a setting.
void set(const Value& key, const Value& value);
// Reads a setting; false and unknown keys read as absent. Error: missing key.
Value get(const Value& key);
void setMathVariable(const Value& name, const Value& value);
void removeMathVariable(const Value& name);

// The setting names, in table order.
const std::vector<std::string>& keys();

// Rebuilds the table with its defaults, taking the screen entries of the math
// variables from the screen metrics as they are now (as on first load).
void reset();

}  // namespace quarrow::settings
