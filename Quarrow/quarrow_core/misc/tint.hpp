// Tiled's tint colours: "#RRGGBB" or "#AARRGGBB" (the "#" may be left out; a list of
// the four numbers in Lua maps), each
// channel multiplying the colours drawn under it, and the alpha their opacity.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "quarrow_platform/display/Geometry.hpp"
#include "quarrow_platform/value/Value.hpp"

namespace quarrow::tint {

inline std::optional<platform::Color> parse(const platform::Value& text) {
  // Tiled's Lua export writes the colour as a list {r, g, b} or {r, g, b, a}.
  if (text.isTable() && (text.length() == 3 || text.length() == 4)) {
    double c[4] = {255, 255, 255, 255};
    for (std::size_t i = 0; i < text.length(); ++i) {
      const platform::Value v = text.get(static_cast<double>(i + 1));
      if (!v.isNumber() || !(v.asNumber() >= 0 && v.asNumber() <= 255)) return std::nullopt;
      c[i] = v.asNumber();
    }
    return platform::Color{c[0] / 255, c[1] / 255, c[2] / 255, c[3] / 255};
  }
  if (!text.isText()) return std::nullopt;
  std::string_view t = text.asText();
  if (!t.empty() && t[0] == '#') t.remove_prefix(1);
  if (t.size() != 6 && t.size() != 8) return std::nullopt;
  unsigned channel[4] = {255, 255, 255, 255};  // a, r, g, b
  const std::size_t first = t.size() == 8 ? 0 : 1;
  for (std::size_t i = 0; i < t.size() / 2; ++i) {
    unsigned v = 0;
    for (char c : t.substr(2 * i, 2)) {
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<unsigned>(d);
    }
    channel[first + i] = v;
  }
  return platform::Color{channel[1] / 255.0, channel[2] / 255.0, channel[3] / 255.0, channel[0] / 255.0};
}

inline platform::Color times(const platform::Color& a, const platform::Color& b) {
  return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// As Tiled writes it, "#AARRGGBB".
inline std::string text(const platform::Color& c) {
  auto byte = [](double v) { return static_cast<unsigned>(v * 255 + 0.5); };
  char out[10];
  std::snprintf(out, sizeof out, "#%02x%02x%02x%02x", byte(c.a), byte(c.r), byte(c.g), byte(c.b));
  return out;
}

}  // namespace quarrow::tint
