// The property language: property texts to values, property tables to property
// sets, the dotted-name rule, and small geometry and argument helpers.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "value/Value.hpp"

namespace quarrow::functions {

using platform::Value;

// A property value from its text. Values that are not texts (typed properties
// of newer map files: numbers, booleans) are given back unchanged.
Value stringToValue(const Value& text);

// The tag set of a `!tags!` text (without the prefix): a table of tag -> true.
Value tagSet(std::string_view text);

// A new property set: options, physics, object, props, anim, and layer when
// the layer flag is on.
Value getProperties(const Value& properties, std::string_view objectPrefix = "tiles", bool layerFlag = false);

// Applies every entry of one part ("object", "props" or "layer") of a set to a
// target (a table or an object with fields) under the dotted-name rule.
void addProperties(const Value& propertySet, std::string_view part, const Value& target);

// Stores a value under a name; a dotted name builds nested tables.
void setProperty(const Value& target, std::string_view name, const Value& value);

Value spliceTable(const Value& keys, const Value& primary, const Value& fallback);
bool isPolyClockwise(const Value& coordinates);
Value reversePolygon(const Value& coordinates);
// Two coordinates, or (deprecated) one table with x/y or positions 1/2.
std::pair<double, double> getXY(const Value& x, const Value& y = Value());
double clamp(double value, double minimum, double maximum);
Value reverseTable(const Value& list);
std::pair<double, double> rotatePoint(double x, double y, double degrees);
// The directory left after the leading "../" steps of `path`, and the rest of the path.
std::pair<std::string, std::string> getDirectory(const Value& directories, std::string_view path);

}  // namespace quarrow::functions
