// Small geometry the layers and the camera share: polygon winding, turned points,
// clamping, and a point from a dynamic call's arguments.
#include "Quarrow/quarrow_core/misc/geometry.hpp"

#include <cmath>

#include "Quarrow/quarrow_core/external/tellwick.hpp"

namespace quarrow::geometry {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// The sum is twice the signed area, negated. With y growing downwards, (0,0), (10,0), (10,10)
// gives -100, so true; points on one line give 0, so false.
bool isPolyClockwise(const Value& coordinates) {
  std::size_t vertices = coordinates.length() / 2;
  if (vertices < 2) return false;
  auto coord = [&](std::size_t index) { return coordinates.get(static_cast<double>(index)).asNumber(); };
  // Measuring from the first vertex makes the closing edge's term zero, so the loop can leave that
  // edge out.
  const double x0 = coord(1), y0 = coord(2);
  double sum = 0;
  for (std::size_t i = 1; i < vertices; ++i) {
    double dx = coord(2 * i - 1) - x0, dy = coord(2 * i) - y0;
    double nx = coord(2 * i + 1) - x0, ny = coord(2 * i + 2) - y0;
    sum += nx * dy - dx * ny;
  }
  return sum < 0;
}

// Reverses whole pairs, so each x stays before its y: 1, 2, 3, 4 becomes 3, 4, 1, 2.
Value reversePolygon(const Value& coordinates) {
  Value result = Value::table();
  std::size_t vertices = coordinates.length() / 2;  // a trailing unpaired coordinate is dropped
  for (std::size_t v = vertices; v >= 1; --v) {
    result.asTable()->append(coordinates.get(static_cast<double>(2 * v - 1)));
    result.asTable()->append(coordinates.get(static_cast<double>(2 * v)));
  }
  return result;
}

std::pair<double, double> getXY(const Value& x, const Value& y) {
  Value first = x, second = y;
  if (x.isTable()) {
    tellwick::alert("Warning: Table-based XY location is deprecated. Send coordinates as two numbers.");
    // Named fields count only when both are there; a table with just one of them is read by
    // position.
    if (!x.get("x").isAbsent() && !x.get("y").isAbsent()) {
      first = x.get("x");
      second = x.get("y");
    } else {
      first = x.get(1);
      second = x.get(2);
    }
  }
  // A coordinate must be a number; anything else counts as missing.
  if (!first.isNumber() || !second.isNumber()) tellwick::error("Missing X- or Y-argument.");
  return {first.asNumber(), second.asNumber()};
}

// The minimum is tested first, so with crossed limits 10 and 0 a value of 5 gives 10. Not-a-number
// passes through unchanged.
double clamp(double value, double minimum, double maximum) {
  if (value < minimum) return minimum;
  if (value > maximum) return maximum;
  return value;
}

Value reverseTable(const Value& list) {
  Value result = Value::table();
  for (std::size_t i = list.length(); i >= 1; --i) result.asTable()->append(list.get(static_cast<double>(i)));
  return result;
}

// Turns about the origin: 90 degrees takes (1, 0) to about (0, 1), clockwise where y grows
// downwards.
std::pair<double, double> rotatePoint(double x, double y, double degrees) {
  double theta = degrees * kPi / 180.0;
  double c = std::cos(theta), s = std::sin(theta);
  return {x * c - y * s, x * s + y * c};
}

}  // namespace quarrow::geometry
