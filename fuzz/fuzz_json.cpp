// Fuzzes the JSON reader and writer: decode must agree with the DOM-based reader, whatever
// decodes must write and read back to the same text, and any bytes written as a text must
// give JSON that reads back. Leans on platform/json.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/Json.hpp"

using platform::Kind;
using platform::Table;
using platform::Value;
using platform::json::decode;
using platform::json::decodeWithDom;
using platform::json::encode;

namespace {

bool same(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Absent: return true;
    case Kind::Boolean: return a.asBoolean() == b.asBoolean();
    case Kind::Number: return a.asNumber() == b.asNumber();  // the DOM reader reads -0 as 0
    case Kind::Text: return a.asText() == b.asText();
    case Kind::Table: {
      const Table& x = *a.asTable();
      const Table& y = *b.asTable();
      if (x.length() != y.length() || x.keyed().size() != y.keyed().size()) return false;
      for (std::size_t i = 0; i < x.length(); ++i)
        if (!same(x.positional()[i], y.positional()[i])) return false;
      for (const auto& [k, v] : x.keyed())
        if (!same(v, y.get(k))) return false;
      return true;
    }
    default: return false;
  }
}

// The DOM reader refuses integers past 64 bits, which decode takes as doubles.
bool hasLongDigitRun(std::string_view text) {
  int run = 0;
  for (char c : text) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    if (run >= 19) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Value value = decode(text);
  Value reference = decodeWithDom(text);
  if (value.isAbsent() != reference.isAbsent() && !(reference.isAbsent() && hasLongDigitRun(text))) std::abort();
  if (!reference.isAbsent() && !same(value, reference)) std::abort();

  for (bool sortKeys : {true, false}) {
    std::string once = encode(value, sortKeys);
    Value back = decode(once);
    if (back.isAbsent() != value.isAbsent()) std::abort();
    if (encode(back, sortKeys) != once) std::abort();
  }

  std::string asText = encode(Value(text));
  Value back = decode(asText);
  if (!back.isText() || encode(back) != asText) std::abort();
  return 0;
}
