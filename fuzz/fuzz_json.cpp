// Fuzzes the JSON reader and writer: decode must agree with the DOM-based reader, every
// list scanner the machine has must give exactly the same tree, a reader that gives the
// text back as it goes must never look at it again, whatever decodes must write and read
// back to the same text, and any bytes written as a text must give JSON that reads back.
// Leans on platform/json.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "quarrow_platform/json/Json.hpp"
#include "quarrow_platform/json/Scanners.hpp"

using platform::Kind;
using platform::Table;
using platform::Value;
using platform::json::decode;
using platform::json::decodeWithDom;
using platform::json::encode;

namespace {

// The same as the DOM reader's tree, keyed parts in the same order. The DOM reader reads
// the integer -0 as 0, so an -0 of ours may stand for its 0.
bool same(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Absent: return true;
    case Kind::Boolean: return a.asBoolean() == b.asBoolean();
    case Kind::Number: {
      double x = a.asNumber(), y = b.asNumber();
      return x == y && (std::signbit(x) == std::signbit(y) || (x == 0 && std::signbit(x)));
    }
    case Kind::Text: return a.asText() == b.asText();
    case Kind::Table: {
      const Table& x = *a.asTable();
      const Table& y = *b.asTable();
      if (x.length() != y.length() || x.keyed().size() != y.keyed().size()) return false;
      for (std::size_t i = 0; i < x.length(); ++i)
        if (!same(x.positional()[i], y.positional()[i])) return false;
      for (std::size_t i = 0; i < x.keyed().size(); ++i)
        if (!same(x.keyed()[i].first, y.keyed()[i].first) || !same(x.keyed()[i].second, y.keyed()[i].second))
          return false;
      return true;
    }
    default: return false;
  }
}

// Exactly the same tree: numbers bit for bit, the positional part in the same form.
bool identical(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Number: {
      double x = a.asNumber(), y = b.asNumber();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Kind::Table: {
      const Table& x = *a.asTable();
      const Table& y = *b.asTable();
      if (x.length() != y.length() || x.keyed().size() != y.keyed().size()) return false;
      if (x.positional().isCells() != y.positional().isCells()) return false;
      for (std::size_t i = 0; i < x.length(); ++i)
        if (!identical(x.positional()[i], y.positional()[i])) return false;
      for (std::size_t i = 0; i < x.keyed().size(); ++i)
        if (!identical(x.keyed()[i].first, y.keyed()[i].first) || !identical(x.keyed()[i].second, y.keyed()[i].second))
          return false;
      return true;
    }
    default: return a == b;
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

  namespace scanners = platform::json::scanners;
  const scanners::Scanner chosen = scanners::current();
  for (scanners::Scanner scanner : {scanners::Scanner::Portable, scanners::Scanner::Avx512}) {
    if (!scanners::use(scanner)) continue;
    if (!identical(decode(text), value)) std::abort();
  }
  scanners::use(chosen);

  // Released text is overwritten at once; reading it again would change the result.
  std::string copy(text);
  std::size_t released = 0;
  platform::json::DecodeOptions options;
  options.releaseEvery = 1 + size % 61;
  options.release = [&](std::size_t offset) {
    if (offset <= released || offset > copy.size()) std::abort();
    std::memset(copy.data() + released, '#', offset - released);
    released = offset;
  };
  if (!identical(decode(copy, options), value)) std::abort();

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
