// Collision shapes of Tiled's tile collision editor as body parts: convexity,
// ear clipping for concave polygons, ellipses, chains, and the tile's flips.
#include "Quarrow/quarrow_core/layer/tileshapes.hpp"

#include <cmath>
#include <vector>

#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "quarrow_platform/physics/Physics.hpp"

namespace quarrow::tileshapes {

namespace {

using Pt = std::pair<double, double>;

double crossOf(const Pt& o, const Pt& a, const Pt& b) {
  return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
}

bool isConvex(const std::vector<Pt>& p) {
  int sign = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const double c = crossOf(p[i], p[(i + 1) % p.size()], p[(i + 2) % p.size()]);
    if (std::abs(c) < 1e-9) continue;
    const int now = c > 0 ? 1 : -1;
    if (sign != 0 && now != sign) return false;
    sign = now;
  }
  return true;
}

bool inTriangle(const Pt& p, const Pt& a, const Pt& b, const Pt& c) {
  const double d1 = crossOf(a, b, p), d2 = crossOf(b, c, p), d3 = crossOf(c, a, p);
  const bool negative = d1 < 0 || d2 < 0 || d3<0, positive = d1> 0 || d2 > 0 || d3 > 0;
  return !(negative && positive);
}

// A simple polygon cut into triangles by ear clipping (the polygon's own turn
// decides which corners are ears).
std::vector<std::vector<Pt>> triangles(std::vector<Pt> p) {
  std::vector<std::vector<Pt>> out;
  double area = 0;
  for (std::size_t i = 0; i < p.size(); ++i)
    area += p[i].first * p[(i + 1) % p.size()].second - p[(i + 1) % p.size()].first * p[i].second;
  const double turn = area > 0 ? 1 : -1;
  std::size_t guard = p.size() * p.size() + 8;
  while (p.size() > 3 && guard-- > 0) {
    bool cut = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
      const Pt& a = p[(i + p.size() - 1) % p.size()];
      const Pt& b = p[i];
      const Pt& c = p[(i + 1) % p.size()];
      if (crossOf(a, b, c) * turn <= 0) continue;
      bool inside = false;
      for (std::size_t j = 0; j < p.size() && !inside; ++j)
        if (&p[j] != &a && &p[j] != &b && &p[j] != &c && inTriangle(p[j], a, b, c)) inside = true;
      if (inside) continue;
      out.push_back({a, b, c});
      p.erase(p.begin() + static_cast<std::ptrdiff_t>(i));
      cut = true;
      break;
    }
    if (!cut) break;  // not a simple polygon: what is left goes as it is
  }
  if (p.size() >= 3) out.push_back(p);
  return out;
}

Value flatList(const std::vector<Pt>& points) {
  Value list = Value::table();
  for (const Pt& q : points) {
    list.asTable()->append(q.first);
    list.asTable()->append(q.second);
  }
  return list;
}

// The parts that the shapes of one tile make, relative to the tile's centre in
// the layer's units. `picture` is the tile picture's size in pixels, `scale` the
// layer units per pixel; `base` holds the parameters every part starts from
// (density, friction, bounce, isSensor), which an object's own `physics:`
// properties override. Points make no part; an object with `physics:enabled`
// false is left out.
}  // namespace

// A new table with the entries of `t` (Values share their tables).
Value copyOf(const Value& t) {
  Value out = Value::table();
  if (const platform::Table* from = t.asTable()) from->forEach([&](const Value& k, const Value& v) { out.set(k, v); });
  return out;
}

Value shapeParts(const Value& objects, Pt picture, Pt scale, const Value& base, bool* wholeBox) {
  Value parts = Value::table();
  const platform::Table* list = objects.asTable();
  std::size_t shapes = 0;
  *wholeBox = false;
  if (list == nullptr) return parts;
  for (const Value& o : list->positional()) {
    if (!o.isTable() || o.get("point").truthy()) continue;
    const Value set =
        functions::getProperties(o.get("properties").isTable() ? o.get("properties") : Value::table(), "object", false);
    if (set.get("options").get("physicsExistent") == Value(false)) continue;
    Value params = Value::table();
    for (const char* key : {"density", "friction", "bounce", "isSensor"}) params.set(key, base.get(key));
    if (const platform::Table* own = set.get("physics").get(Value(1)).asTable())
      own->forEach([&](const Value& k, const Value& v) {
        if (!(k == Value("shape") || k == Value("radius") || k == Value("chain"))) params.set(k, v);
      });
    const double ox = o.get("x").asNumber(0), oy = o.get("y").asNumber(0);
    const double w = o.get("width").asNumber(0), h = o.get("height").asNumber(0);
    const double turn = o.get("rotation").asNumber(0) * M_PI / 180;
    // Tiled turns a shape about its own origin, clockwise on screen.
    auto place = [&](double px, double py) {
      const double rx = px * std::cos(turn) - py * std::sin(turn), ry = px * std::sin(turn) + py * std::cos(turn);
      return Pt{(ox + rx - picture.first / 2) * scale.first, (oy + ry - picture.second / 2) * scale.second};
    };
    auto add = [&](const Value& p) {
      parts.asTable()->append(p);
      ++shapes;
    };
    auto addPolygon = [&](const std::vector<Pt>& points) {
      if (points.size() < 3) return;
      if (isConvex(points) && points.size() <= static_cast<std::size_t>(platform::kMaxPolygonVertices)) {
        Value p = copyOf(params);
        p.set("shape", flatList(points));
        add(p);
        return;
      }
      for (const std::vector<Pt>& piece : triangles(points)) {
        Value p = copyOf(params);
        p.set("shape", flatList(piece));
        add(p);
      }
    };
    if (o.get("polygon").isTable() || o.get("polyline").isTable()) {
      const bool closed = o.get("polygon").isTable();
      std::vector<Pt> points;
      for (const Value& q : (closed ? o.get("polygon") : o.get("polyline")).asTable()->positional())
        points.push_back(place(q.get("x").asNumber(0), q.get("y").asNumber(0)));
      if (closed) {
        addPolygon(points);
      } else if (points.size() >= 2) {
        Value p = copyOf(params);
        p.set("chain", flatList(points));
        add(p);
      }
    } else if (o.get("ellipse").truthy()) {
      if (!(w > 0 && h > 0)) continue;
      if (std::abs(w - h) < 1e-9 && std::abs(scale.first - scale.second) < 1e-12) {
        const Pt c = place(w / 2, h / 2);
        Value p = copyOf(params);
        p.set("radius", w / 2 * scale.first);
        p.set("x", c.first);
        p.set("y", c.second);
        add(p);
      } else {
        std::vector<Pt> points;
        for (int i = 0; i < platform::kMaxPolygonVertices; ++i) {
          const double a = 2 * M_PI * i / platform::kMaxPolygonVertices;
          points.push_back(place(w / 2 + w / 2 * std::cos(a), h / 2 + h / 2 * std::sin(a)));
        }
        addPolygon(points);
      }
    } else {
      if (!(w > 0 && h > 0)) continue;
      if (turn == 0 && ox == 0 && oy == 0 && w == picture.first && h == picture.second &&
          list->positional().size() == 1)
        *wholeBox = true;
      addPolygon({place(0, 0), place(w, 0), place(w, h), place(0, h)});
    }
  }
  if (shapes == 0) *wholeBox = false;
  return parts;
}

// The objects of the collision shapes of local tile `id` in a tileset record.
Value shapeObjects(const Value& tileset, int id) {
  const platform::Table* tiles = tileset.get("tiles").asTable();
  if (tiles == nullptr) return Value();
  for (const Value& tile : tiles->positional())
    if (tile.get("id") == Value(id)) return tile.get("objectgroup").get("objects");
  return Value();
}

Value turnedList(const Value& list, bool flipH, bool flipV, bool flipD) {
  Value out = Value::table();
  const std::size_t n = list.length();
  for (std::size_t i = 1; i + 1 <= n; i += 2) {
    double x = list.get(Value(static_cast<double>(i))).asNumber(0);
    double y = list.get(Value(static_cast<double>(i + 1))).asNumber(0);
    if (flipD) std::swap(x, y);
    out.asTable()->append(flipH ? -x : x);
    out.asTable()->append(flipV ? -y : y);
  }
  return out;
}

Value turnedParts(const Value& parts, bool flipH, bool flipV, bool flipD) {
  Value list = Value::table();
  const platform::Table* from = parts.asTable();
  if (from == nullptr) return list;
  for (const Value& part : from->positional()) {
    Value out = copyOf(part);
    if (!out.get("radius").isAbsent()) {
      double x = out.get("x").asNumber(0), y = out.get("y").asNumber(0);
      if (flipD) std::swap(x, y);
      out.set("x", flipH ? -x : x);
      out.set("y", flipV ? -y : y);
    } else if (out.get("shape").isTable()) {
      out.set("shape", turnedList(out.get("shape"), flipH, flipV, flipD));
    } else if (out.get("chain").isTable()) {
      out.set("chain", turnedList(out.get("chain"), flipH, flipV, flipD));
    }
    list.asTable()->append(out);
  }
  return list;
}

}  // namespace quarrow::tileshapes
