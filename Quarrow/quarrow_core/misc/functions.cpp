// The property language (value forms, name prefixes, escape marks, dotted names).
// Leans on the JSON reader, the brace
// literal reader (kurlo), the expression evaluator (numrik), settings and tellwick.
#include "Quarrow/quarrow_core/misc/functions.hpp"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Quarrow/quarrow_core/external/kurlo.hpp"
#include "Quarrow/quarrow_core/external/numrik.hpp"
#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "quarrow_platform/json/Json.hpp"

namespace quarrow::functions {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Letters, digits and the fourteen extra characters that may appear in a key.
bool isKeyChar(char c) {
  if (isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  constexpr std::string_view kExtra = "_-+\"'!@#$^&*()";
  return kExtra.find(c) != std::string_view::npos;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// An optional minus, digits, an optional point, digits: at least two digits in all.
bool hasNumberForm(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  std::size_t start = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  std::size_t intDigits = i - start;
  if (i == text.size()) return intDigits >= 2;
  if (intDigits == 0 || text[i] != '.') return false;
  ++i;
  start = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  return i == text.size() && i > start;
}

Value textToValue(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  if (hasNumberForm(text)) return std::strtod(std::string(text).c_str(), nullptr);
  if (startsWith(text, "!json!")) return platform::json::decode(text.substr(6));
  if (startsWith(text, "!!!")) return kurlo::read(text.substr(3));
  bool eval = startsWith(text, "!eval!");
  if (eval || startsWith(text, "!math!")) {
    if (eval) tellwick::alert("Warning: `!eval!` prefix has been deprecated in favor of `!math!`");
    // The live table: variables set after the settings were read still count.
    return numrik::solve(text.substr(6), settings::get("mathVariables"));
  }
  if (startsWith(text, "!tags!")) return tagSet(text.substr(6));
  if (!text.empty() && text.front() == '"' && text.back() == '"')
    return text.size() == 1 ? std::string_view() : text.substr(1, text.size() - 2);
  return text;
}

// Writing through Value::set keeps an Object's field routing in the loop.
bool canHoldFields(const Value& v) { return v.isTable() || v.isObject(); }

// A segment as a key: converted like a property text, but a segment whose value can
// not be a key (absent from a bad `!json!`, not-a-number from `!math!`) stays a text.
Value segmentKey(std::string_view segment) {
  Value key = textToValue(segment);
  if (key.isAbsent() || (key.isNumber() && std::isnan(key.asNumber()))) return segment;
  return key;
}

Value physicsBody(const Value& bodies, double number) {
  Value body = bodies.get(number);
  if (body.isAbsent()) {
    body = Value::table();
    bodies.set(number, body);
  }
  return body;
}

}  // namespace

Value stringToValue(const Value& text) {
  if (!text.isText()) return text;
  return textToValue(text.asText());
}

Value tagSet(std::string_view text) {
  Value tags = Value::table();
  std::size_t start = 0;
  for (std::size_t comma = text.find(','); comma != std::string_view::npos; comma = text.find(',', start)) {
    std::size_t from = start;
    while (from < comma && isSpace(text[from])) ++from;
    tags.set(text.substr(from, comma - from), true);
    start = comma + 1;
  }
  // After the last comma only the final word counts, and only when the text does
  // not end in white space.
  std::size_t end = text.size();
  std::size_t from = end;
  while (from > start && !isSpace(text[from - 1])) --from;
  if (from < end) tags.set(text.substr(from), true);
  return tags;
}

Value getProperties(const Value& properties, std::string_view objectPrefix, bool layerFlag) {
  Value nodot = Value::table();
  Value usedot = Value::table();
  Value options = Value::table();
  options.set("nodot", nodot);
  options.set("usedot", usedot);
  Value bodies = Value::table();  // body number -> body, renumbered into a list at the end
  Value body1 = physicsBody(bodies, 1);
  Value object = Value::table();
  Value props = Value::table();
  Value anim = Value::table();
  anim.set("currentFrame", 1);
  anim.set("tiles", Value::table());
  Value layer = layerFlag ? Value::table() : Value();

  const bool spaceAfterMark = settings::get("spaceAfterEscapedPrefix").truthy();
  const std::string objectMark = std::string(objectPrefix) + ":";

  // Entries are copied out first: converting a value may run code that touches tables.
  std::vector<std::pair<Value, Value>> entries;
  if (platform::Table* t = properties.asTable())
    t->forEach([&](const Value& k, const Value& v) { entries.emplace_back(k, v); });

  for (const auto& [key, text] : entries) {
    // Property names are texts; anything else has no name to read prefixes from.
    if (!key.isText()) continue;
    std::string_view name = key.asText();

    bool markNodot = false, markUsedot = false;
    if (startsWith(name, "!nodot!")) {
      markNodot = true;
      name.remove_prefix(7);
    } else if (startsWith(name, "!dot!")) {
      markUsedot = true;
      name.remove_prefix(5);
    }
    if ((markNodot || markUsedot) && spaceAfterMark && !name.empty()) name.remove_prefix(1);

    Value part;
    bool isBody1 = false;
    if (startsWith(name, "physics:")) {
      part = body1;
      isBody1 = true;
      name.remove_prefix(8);
    } else if (std::size_t i = 7; startsWith(name, "physics") && i < name.size() && isDigit(name[i])) {
      while (i < name.size() && isDigit(name[i])) ++i;
      if (i < name.size() && name[i] == ':') {
        double number = std::strtod(std::string(name.substr(7, i - 7)).c_str(), nullptr);
        part = physicsBody(bodies, number);
        isBody1 = number == 1;
        name.remove_prefix(i + 1);
      }
    }
    if (part.isAbsent()) {
      if (startsWith(name, "props:")) {
        part = props;
        name.remove_prefix(6);
      } else if (startsWith(name, "anim:")) {
        part = anim;
        name.remove_prefix(5);
      } else if (layerFlag) {
        if (startsWith(name, objectMark)) {
          part = object;
          name.remove_prefix(objectMark.size());
        } else {
          part = layer;
          if (startsWith(name, "layer:")) name.remove_prefix(6);
        }
      } else {
        part = object;
        if (startsWith(name, "self:")) name.remove_prefix(5);
      }
    }

    Value value = stringToValue(text);
    if (isBody1 && name == "enabled") {
      if (value.isBoolean()) options.set("physicsExistent", value.asBoolean());
      continue;
    }
    if (markNodot) nodot.set(name, true);
    if (markUsedot) usedot.set(name, true);
    part.set(name, value);  // an absent value stores nothing
  }

  Value physics = Value::table();
  for (double n = 1;; ++n) {
    Value body = bodies.get(n);
    if (body.isAbsent()) break;
    physics.asTable()->append(body);
  }
  options.set("physicsBodyCount", static_cast<double>(physics.length()));

  Value set = Value::table();
  set.set("options", options);
  set.set("physics", physics);
  set.set("object", object);
  set.set("props", props);
  set.set("anim", anim);
  if (layerFlag) set.set("layer", layer);
  return set;
}

void addProperties(const Value& propertySet, std::string_view part, const Value& target) {
  Value entries = propertySet.get(part);
  platform::Table* table = entries.asTable();
  if (!table) return;
  Value options = propertySet.get("options");
  Value nodot = options.get("nodot");
  Value usedot = options.get("usedot");
  const bool dotImpliesTable = settings::get("dotImpliesTable").truthy();

  // Copied first, so a target that is the part itself (or holds it) is safe to write.
  std::vector<std::pair<Value, Value>> copy;
  table->forEach([&](const Value& k, const Value& v) { copy.emplace_back(k, v); });
  for (const auto& [name, value] : copy) {
    bool expand = name.isText() && (dotImpliesTable || usedot.get(name).truthy()) && !nodot.get(name).truthy();
    if (expand)
      setProperty(target, name.asText(), value);
    else
      target.set(name, value);
  }
}

namespace {

// Every run of key characters directly followed by a point is a segment; at most
// `limit` are given, the name's last part (possibly empty) goes to `last`.
std::vector<std::string_view> segmentsOf(std::string_view name, std::size_t limit, std::string_view& last) {
  std::vector<std::string_view> segments;
  for (std::size_t i = 0; i < name.size() && segments.size() < limit;) {
    if (!isKeyChar(name[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < name.size() && isKeyChar(name[i])) ++i;
    if (i < name.size() && name[i] == '.') segments.push_back(name.substr(start, i - start));
  }
  std::size_t lastStart = name.size();
  while (lastStart > 0 && isKeyChar(name[lastStart - 1])) --lastStart;
  last = name.substr(lastStart);
  return segments;
}

}  // namespace

std::size_t dottedSegments(std::string_view name) {
  std::string_view last;
  const std::size_t n = segmentsOf(name, kMaxDottedSegments + 1, last).size();
  return last.empty() ? 0 : n;
}

void setProperty(const Value& target, std::string_view name, const Value& value) {
  std::string_view last;
  std::vector<std::string_view> segments = segmentsOf(name, kMaxDottedSegments + 1, last);
  if (segments.size() > kMaxDottedSegments && !last.empty()) {
    constexpr std::size_t kShown = 40;
    const std::string shown = name.size() > kShown ? std::string(name.substr(0, kShown)) + "..." : std::string(name);
    tellwick::error("Property name '" + shown + "' (" + std::to_string(name.size()) + " characters) nests more than " +
                    std::to_string(kMaxDottedSegments) + " tables deep.");
  }

  // No segment, or a name that ends without one (such as "a.b."): stored as written.
  if (segments.empty() || last.empty()) {
    target.set(name, value);
    return;
  }

  std::vector<Value> keys;
  keys.reserve(segments.size());
  for (std::string_view segment : segments) keys.push_back(segmentKey(segment));
  Value lastKey = segmentKey(last);

  // A segment that already holds something other than a table cannot be walked
  // into. Rather than overwrite it, the whole name is stored as written. Such a
  // value can only be met before the first new table is made (every lookup inside
  // a new table is empty), so nothing is left half built.
  Value current = target;
  for (const Value& key : keys) {
    Value next = current.get(key);
    if (next.isAbsent()) {
      next = Value::table();
      current.set(key, next);
    } else if (!canHoldFields(next)) {
      target.set(name, value);
      return;
    }
    current = next;
  }
  current.set(lastKey, value);
}

Value spliceTable(const Value& keys, const Value& primary, const Value& fallback) {
  Value result = Value::table();
  platform::Table* keyTable = keys.asTable();
  if (!keyTable) return result;
  std::vector<Value> names;
  keyTable->forEach([&](const Value& k, const Value&) { names.push_back(k); });
  for (const Value& k : names) {
    Value v = primary.get(k);
    result.set(k, v.isAbsent() ? fallback.get(k) : v);
  }
  return result;
}

}  // namespace quarrow::functions
