// Small geometry types shared by the display tree, the renderer and physics:
// points, 2-D affine transforms (content <- local) and colours.
#pragma once

#include <cmath>

namespace platform {

struct Point {
  double x = 0;
  double y = 0;
};

// Colour components from 0 to 1; `a` is the opacity.
struct Color {
  double r = 1;
  double g = 1;
  double b = 1;
  double a = 1;
  bool operator==(const Color&) const = default;
};

// Axis-aligned bounds.
struct Bounds {
  double xMin = 0;
  double yMin = 0;
  double xMax = 0;
  double yMax = 0;
  double width() const { return xMax - xMin; }
  double height() const { return yMax - yMin; }
};

// x' = a*x + c*y + tx ; y' = b*x + d*y + ty
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // this * other: apply `other` first, then this.
  Affine operator*(const Affine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
            b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
  }
  double determinant() const { return a * d - b * c; }
  // The inverse; a degenerate transform (a zero scale) gives the identity so
  // conversions never produce NaN.
  Affine inverse() const {
    double det = determinant();
    if (det == 0 || !std::isfinite(det)) return {};
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
  }
  // No rotation or shear: only scale (possibly negative) and translation.
  bool axisAligned() const { return b == 0 && c == 0; }

  // translate(x, y) * rotate(degrees) * scale(sx, sy)
  static Affine placement(double x, double y, double degrees, double sx, double sy) {
    double rad = degrees * (M_PI / 180.0);
    double cs = degrees == 0 ? 1 : std::cos(rad), sn = degrees == 0 ? 0 : std::sin(rad);
    return {cs * sx, sn * sx, -sn * sy, cs * sy, x, y};
  }
};

}  // namespace platform
