// Deep comparison of Value trees for the loader tests: tables by content, the
// first difference reported with its path. Leans only on platform/value.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "quarrow_platform/value/Value.hpp"

namespace quarrow::testing {

struct TreeCompare {
  // Keys skipped wherever they appear (text keys only).
  std::set<std::string, std::less<>> ignoredKeys;
  // When set, compares the values inside property tables (under `properties`,
  // and each entry of `tileproperties`) unless both are tables.
  std::function<bool(const platform::Value&, const platform::Value&)> propertyValuesEqual;

  // Empty when the trees are equal; otherwise "path: left vs right".
  std::string difference(const platform::Value& a, const platform::Value& b) const {
    return walk(a, b, "", Place::Plain, 0);
  }

 private:
  enum class Place { Plain, PropertyTable, TilePropertyTables };

  static std::string show(const platform::Value& v) {
    if (v.isText()) return "\"" + std::string(v.asText()) + "\"";
    if (v.isTable()) return "table of " + std::to_string(v.asTable()->size());
    if (v.isAbsent()) return "absent";
    return v.toString();
  }

  bool ignored(const platform::Value& key) const { return key.isText() && ignoredKeys.count(key.asText()) > 0; }

  std::string walk(const platform::Value& a, const platform::Value& b, const std::string& path, Place place,
                   int depth) const {
    const std::string where = path.empty() ? "(root)" : path;
    if (depth > 64) return where + ": nested too deep (a cycle?)";
    if (!a.isTable() || !b.isTable()) return a == b ? "" : where + ": " + show(a) + " vs " + show(b);
    std::string found;
    auto entry = [&](const platform::Value& key, const platform::Value& left, const platform::Value& right) {
      if (!found.empty() || ignored(key)) return;
      std::string next = path.empty() ? key.toString() : path + "/" + key.toString();
      if (place == Place::PropertyTable && propertyValuesEqual && !(left.isTable() && right.isTable())) {
        if (!propertyValuesEqual(left, right)) found = next + ": " + show(left) + " vs " + show(right);
        return;
      }
      // Each entry of `tileproperties` is one tile's property table.
      const bool plainKey = place == Place::Plain && key.isText();
      Place inner = Place::Plain;
      if (place == Place::TilePropertyTables || (plainKey && key.asText() == "properties"))
        inner = Place::PropertyTable;
      else if (plainKey && key.asText() == "tileproperties")
        inner = Place::TilePropertyTables;
      found = walk(left, right, next, inner, depth + 1);
    };
    a.asTable()->forEach(
        [&](const platform::Value& key, const platform::Value& left) { entry(key, left, b.get(key)); });
    b.asTable()->forEach([&](const platform::Value& key, const platform::Value& right) {
      if (a.get(key).isAbsent()) entry(key, platform::Value(), right);
    });
    return found;
  }
};

// The value at a path of "/"-separated keys; all-digit segments are positions,
// a segment in single quotes is a text key ('7' for a tileproperties entry).
inline platform::Value at(platform::Value v, std::string_view path) {
  while (!path.empty()) {
    std::size_t cut = path.find('/');
    std::string_view key = path.substr(0, cut);
    bool digits = !key.empty() && key.find_first_not_of("0123456789") == std::string_view::npos;
    bool quoted = key.size() >= 2 && key.front() == '\'' && key.back() == '\'';
    v = digits ? v.get(std::stod(std::string(key))) : v.get(quoted ? key.substr(1, key.size() - 2) : key);
    path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
  }
  return v;
}

}  // namespace quarrow::testing
