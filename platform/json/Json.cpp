// JSON writing for Value trees, and the reader on simdjson's DOM parser that is kept for
// measurement and as the reference the reader of Decode.cpp is checked against.
#include "quarrow_platform/json/Json.hpp"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "quarrow_platform/value/NumberChars.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace platform::json {

namespace {

// Room for `count` values.
void reserveValues(std::vector<Value>& items, std::size_t count) {
  items.reserve(count);
#if defined(__linux__)
  // The pages of a large list are made present in one call rather than at a fault
  // each as the list is filled. Not huge pages: on a virtual machine that hands idle
  // memory back to its host, huge pages are the very memory it handed back, and the
  // first load after a pause paid several times a steady one for them (310 ms against
  // 44 for a 4096 x 4096 map), where small pages cost the same at any time. Where the
  // system does not know the request, the pages come at a fault each as before.
  constexpr std::size_t kLarge = std::size_t{8} << 20;
  if (count * sizeof(Value) >= kLarge) {
    constexpr std::uintptr_t kPage = 4096;
    constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, Linux 5.14
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(items.data()) + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(items.data()) + count * sizeof(Value)) & ~(kPage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite);
  }
#endif
}

// ---- DOM reader --------------------------------------------------------------

bool fromElement(const simdjson::dom::element& element, int depth, Value& out) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::ARRAY: {
      if (depth >= kMaxDepth) return false;
      simdjson::dom::array array;
      if (element.get_array().get(array)) return false;
      std::vector<Value> items;
      reserveValues(items, array.size());
      for (simdjson::dom::element child : array) {
        switch (child.type()) {
          case element_type::INT64: items.emplace_back(child.get_int64().value_unsafe()); continue;
          case element_type::UINT64: items.emplace_back(child.get_uint64().value_unsafe()); continue;
          case element_type::DOUBLE: items.emplace_back(child.get_double().value_unsafe()); continue;
          default: break;
        }
        Value item;
        if (!fromElement(child, depth + 1, item)) return false;
        items.push_back(std::move(item));
      }
      out = Value::table();
      out.asTable()->assignPositional(std::move(items));
      return true;
    }
    case element_type::OBJECT: {
      if (depth >= kMaxDepth) return false;
      simdjson::dom::object object;
      if (element.get_object().get(object)) return false;
      Value table = Value::table();
      for (simdjson::dom::key_value_pair field : object) {
        Value item;
        if (!fromElement(field.value, depth + 1, item)) return false;
        table.set(Value(field.key), std::move(item));
      }
      out = std::move(table);
      return true;
    }
    case element_type::INT64: out = Value(element.get_int64().value_unsafe()); return true;
    case element_type::UINT64: out = Value(element.get_uint64().value_unsafe()); return true;
    case element_type::DOUBLE: out = Value(element.get_double().value_unsafe()); return true;
    case element_type::STRING: out = Value(element.get_string().value_unsafe()); return true;
    case element_type::BOOL: out = Value(element.get_bool().value_unsafe()); return true;
    case element_type::NULL_VALUE: out = Value(); return true;
  }
  return false;
}

// ---- writer ------------------------------------------------------------------

// Appends a finite number as "%.14g" would write it in the C locale.
void appendNumber(std::string& out, double number) {
  char buf[32];
  char* end;
  if (number == std::trunc(number) && std::fabs(number) < 1e14 && !(number == 0 && std::signbit(number))) {
    end = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(number)).ptr;
  } else {
    end = platform::toChars(buf, buf + sizeof buf, number, std::chars_format::general, 14).ptr;
  }
  out.append(buf, end);
}

std::string keyText(const Value& key) {
  switch (key.kind()) {
    case Kind::Text: return std::string(key.asText());
    case Kind::Number: {
      double d = key.asNumber();
      if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
      std::string s;
      appendNumber(s, d);
      return s;
    }
    case Kind::Boolean: return key.asBoolean() ? "true" : "false";
    default: return key.toString();
  }
}

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t utf8Length(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  std::size_t left = s.size() - i;
  auto cont = [&](std::size_t k) { return (byte(i + k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !cont(1) || !cont(2)) return 0;
    unsigned char c1 = byte(i + 1);
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    unsigned char c1 = byte(i + 1);
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 > 0x8F) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

void appendString(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // Copy the run of plain printable ASCII in one go.
    std::size_t run = i;
    while (run < s.size()) {
      unsigned char c = static_cast<unsigned char>(s[run]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++run;
    }
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      if (std::size_t n = utf8Length(s, i)) {
        out.append(s.data() + i, n);
        i += n;
      } else {
        out.append("\xEF\xBF\xBD");  // U+FFFD for each byte that is not valid UTF-8
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, 6);
      }
    }
    ++i;
  }
  out.push_back('"');
}

class Writer {
 public:
  explicit Writer(bool sortKeys) : sortKeys_(sortKeys) {}

  void write(const Value& value) {
    switch (value.kind()) {
      case Kind::Absent: out_.append("null"); return;
      case Kind::Boolean: out_.append(value.asBoolean() ? "true" : "false"); return;
      case Kind::Number: {
        double d = value.asNumber();
        if (std::isnan(d))
          out_.append("\"nan\"");
        else if (std::isinf(d))
          out_.append(d > 0 ? "\"inf\"" : "\"-inf\"");
        else
          appendNumber(out_, d);
        return;
      }
      case Kind::Text: appendString(out_, value.asText()); return;
      case Kind::Table: writeTable(*value.asTable()); return;
      case Kind::Function:
      case Kind::Object: appendString(out_, value.toString()); return;
    }
  }

  std::string take() { return std::move(out_); }

 private:
  void writeTable(const Table& table) {
    // A table already open on the way here (a cycle), or nesting past what the reader
    // accepts, is written as null.
    if (path_.size() >= static_cast<std::size_t>(kMaxDepth) ||
        std::find(path_.begin(), path_.end(), &table) != path_.end()) {
      out_.append("null");
      return;
    }
    path_.push_back(&table);
    if (table.keyed().empty() && table.length() > 0) {
      out_.push_back('[');
      bool first = true;
      for (const Value& item : table.positional()) {
        if (!first) out_.push_back(',');
        first = false;
        write(item);
      }
      out_.push_back(']');
    } else {
      std::vector<std::pair<std::string, Value>> entries;
      entries.reserve(table.size());
      const Positional positional = table.positional();
      for (std::size_t i = 0; i < positional.size(); ++i) {
        std::string key;
        appendNumber(key, static_cast<double>(i + 1));
        entries.emplace_back(std::move(key), positional[i]);
      }
      for (const auto& [k, v] : table.keyed()) {
        if (!v.isAbsent()) entries.emplace_back(keyText(k), v);  // a weak reference that has gone
      }
      if (sortKeys_) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
      }
      out_.push_back('{');
      bool first = true;
      for (const auto& [key, item] : entries) {
        if (!first) out_.push_back(',');
        first = false;
        appendString(out_, key);
        out_.push_back(':');
        write(item);
      }
      out_.push_back('}');
    }
    path_.pop_back();
  }

  bool sortKeys_;
  std::string out_;
  std::vector<const Table*> path_;
};

}  // namespace

Value decodeWithDom(std::string_view text) {
  thread_local simdjson::dom::parser parser;
  // simdjson's depth counts one level more than ours; the conversion enforces kMaxDepth.
  if (parser.max_depth() != static_cast<std::size_t>(kMaxDepth) + 1 &&
      parser.allocate(std::max<std::size_t>(text.size(), 64), kMaxDepth + 1)) {
    return {};
  }
  simdjson::dom::element root;
  if (parser.parse(text.data(), text.size(), true).get(root)) return {};
  Value out;
  if (!fromElement(root, 0, out)) return {};
  return out;
}

std::string encode(const Value& value, bool sortKeys) {
  Writer writer(sortKeys);
  writer.write(value);
  return writer.take();
}

}  // namespace platform::json
