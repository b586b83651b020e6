// Small geometry the layers and the camera share: polygon winding (flat lists of
// coordinates x1, y1, x2, y2, ...), turned points, clamping, and a point from a
// dynamic call's arguments.
#pragma once

#include <utility>

#include "quarrow_platform/value/Value.hpp"

namespace quarrow::geometry {

using platform::Value;

bool isPolyClockwise(const Value& coordinates);
Value reversePolygon(const Value& coordinates);
// Two coordinates, or (deprecated) one table with x/y or positions 1/2. A
// coordinate that is not a number counts as missing (an engine error).
std::pair<double, double> getXY(const Value& x, const Value& y = Value());
double clamp(double value, double minimum, double maximum);
Value reverseTable(const Value& list);
std::pair<double, double> rotatePoint(double x, double y, double degrees);

}  // namespace quarrow::geometry
