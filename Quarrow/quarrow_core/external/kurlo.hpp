// The brace literal reader: a compact notation for tables (numbers, words,
// quoted texts, booleans, nested groups, key-value pairs) read with a PEG grammar.
#pragma once

#include <string_view>

#include "quarrow_platform/value/Value.hpp"

namespace quarrow::kurlo {

// Reads as many entries as the text holds from its start; never fails.
platform::Value read(std::string_view text);

}  // namespace quarrow::kurlo
