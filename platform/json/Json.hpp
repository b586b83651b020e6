// JSON text to Value trees and back. Decoding never throws: text that is not
// valid JSON gives absent. Arrays become positional tables, objects keyed tables.
#pragma once

#include <string>
#include <string_view>

#include "value/Value.hpp"

namespace platform::json {

// Decodes one JSON document; absent when the text does not decode. JSON null
// gives absent (and so leaves no entry inside a table).
Value decode(std::string_view text);

// Writes a value as JSON on one line: absent as null; numbers with up to 14
// significant digits, infinities and not-a-number as "inf", "-inf", "nan"; a
// non-empty table whose keys are exactly 1..n as an array; any other table as an
// object whose keys are written as texts (numbers as formatNumber, booleans as
// "true"/"false"). Functions and objects are written as their toString() text.
// Object keys are sorted when sortKeys is true, else in table order.
std::string encode(const Value& value, bool sortKeys = true);

}  // namespace platform::json
