// Map loading: the directory names of a map path, the reader, the statistics and
// the per-layer tile bounds. The built map is assembled in assembly.cpp.
#include "Quarrow/quarrow_core/core.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <vector>

#include "Quarrow/quarrow_core/load/data.hpp"
#include "Quarrow/quarrow_core/load/groups.hpp"
#include "Quarrow/quarrow_core/load/stats.hpp"

namespace quarrow::core {

using platform::Value;

namespace {

// Widens the bounds by the filled cells of a list `width` cells a row, row by row:
// a row's first and last filled cells are all that can widen them. `empty(cell)`
// tells an empty cell.
template <class Cell, class Empty>
void widenBounds(std::span<const Cell> cells, std::size_t width, Empty empty, double& left, double& right, double& top,
                 double& bottom) {
  const std::size_t rows = cells.size() / width;
  for (std::size_t row = 0; row < rows; ++row) {
    const Cell* cell = cells.data() + row * width;
    std::size_t first = 0;
    while (first < width && empty(cell[first])) ++first;
    if (first == width) continue;
    std::size_t last = width - 1;
    while (empty(cell[last])) --last;
    const double y = static_cast<double>(row + 1);
    if (y < top) top = y;
    bottom = y;
    left = std::min(left, static_cast<double>(first + 1));
    right = std::max(right, static_cast<double>(last + 1));
  }
}

// The tile bounds of one tile layer, or the infinities of a blank one.
Value tileBounds(const Value& layer) {
  const double inf = std::numeric_limits<double>::infinity();
  double left = inf, top = inf, right = -inf, bottom = -inf;
  const auto width = static_cast<std::size_t>(layer.get("width").asNumber());
  const platform::Table* data = layer.get("data").asTable();
  if (data != nullptr && width > 0) {
    const platform::Positional cells = data->positional();
    if (cells.isCells())
      widenBounds(
          cells.cells(), width, [](std::uint32_t c) { return c == 0; }, left, right, top, bottom);
    else
      widenBounds(
          cells.values(), width, [](const Value& c) { return c.asNumber() == 0; }, left, right, top, bottom);
  }
  // An infinite map's layer holds only its own box, this far from the map's first cell.
  const double startx = layer.get("_startx").asNumber(0), starty = layer.get("_starty").asNumber(0);
  left += startx;
  right += startx;
  top += starty;
  bottom += starty;
  return platform::makeTable({{"leftTile", left}, {"rightTile", right}, {"topTile", top}, {"bottomTile", bottom}});
}

}  // namespace

// The directory part ends at the first position from which the rest of the path
// reads: an optional "/", one or more characters other than "/", a ".", and at
// least one more character of any kind. Such a rest begins in the first run of
// characters without "/" that holds a "." after its first character and before
// the path's last one; the position is the "/" before that run (or the path's
// start). Every run in the directory part that a "/" follows is one name.
Value dirTree(std::string_view path) {
  Value names = Value::table();
  const std::size_t n = path.size();
  std::size_t position = std::string_view::npos;
  for (std::size_t begin = 0; begin < n && position == std::string_view::npos;) {
    std::size_t end = std::min(path.find('/', begin), n);
    for (std::size_t i = end; i > begin + 1; --i) {
      if (path[i - 1] == '.' && i < n) {
        position = begin > 0 ? begin - 1 : 0;
        break;
      }
    }
    begin = end + 1;
  }
  if (position == std::string_view::npos) return names;
  std::string_view directory = path.substr(0, position + 1);
  std::size_t begin = 0;
  for (std::size_t slash = directory.find('/'); slash != std::string_view::npos; slash = directory.find('/', begin)) {
    names.asTable()->append(Value(directory.substr(begin, slash - begin)));
    begin = slash + 1;
  }
  return names;
}

LoadedMap loadMap(std::string_view path, const std::optional<std::filesystem::path>& base) {
  Value names = dirTree(path);
  // The reader has read the tileset files and templates the map names, and put
  // where the map lies into `_quarrow`.
  Value record = data::get(path, base);
  // Each layer of a group becomes a layer of the list, in Tiled's drawing order.
  groups::flatten(record, path);
  Value stats = stats::get(record);
  record.set("stats", stats);
  Value layerBounds = Value::table();
  Value part = record.get("_quarrow");
  if (!part.isTable()) {
    part = Value::table();
    record.set("_quarrow", part);
  }
  part.set("dirTree", names);
  part.set("layers", layerBounds);
  // The reader has checked that every tile layer has width x height cells.
  for (const Value& layer : record.get("layers").asTable()->positional()) {
    layerBounds.asTable()->append(layer.get("type") == Value("tilelayer") ? tileBounds(layer) : Value::table());
  }
  return LoadedMap{record, stats};
}

}  // namespace quarrow::core
