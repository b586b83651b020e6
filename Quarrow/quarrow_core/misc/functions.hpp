// The property language: property texts to values, property tables to property
// sets, the dotted-name rule.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "quarrow_platform/value/Value.hpp"

namespace quarrow::functions {

using platform::Value;

// A property value from its text. Values that are not texts (typed properties
// of newer map files: numbers, booleans) are given back unchanged.
Value stringToValue(const Value& text);

// The tag set of a `!tags!` text (without the prefix): a table of tag -> true.
Value tagSet(std::string_view text);

// A new property set: options, physics, object, props, anim, and layer when
// the layer flag is on. Entries whose names are not texts are skipped.
Value getProperties(const Value& properties, std::string_view objectPrefix = "tiles", bool layerFlag = false);

// Applies every entry of one part ("object", "props" or "layer") of a set to a
// target (a table or an object with fields) under the dotted-name rule.
void addProperties(const Value& propertySet, std::string_view part, const Value& target);

// Stores a value under a name; a dotted name builds nested tables. A name that
// cannot be expanded (it ends without a last segment, or a segment on the way
// already holds something other than a table) is stored under the whole name,
// leaving the value in the way as it is. A segment whose converted
// value cannot be a key (absent, not-a-number) is used as its text. A name of
// more than kMaxDottedSegments segments before its last is an engine error:
// each segment is a table, and every drawn tile gets its own.
inline constexpr std::size_t kMaxDottedSegments = 64;
void setProperty(const Value& target, std::string_view name, const Value& value);
// The tables setProperty may make for a name: its segments before the last, 0 when
// it is stored as written, kMaxDottedSegments + 1 when there are too many.
std::size_t dottedSegments(std::string_view name);

Value spliceTable(const Value& keys, const Value& primary, const Value& fallback);

}  // namespace quarrow::functions
