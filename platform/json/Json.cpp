// JSON reading and writing for Value trees. Reading runs on simdjson's on-demand API;
// plain integer lists (tile data: millions of numbers) are read from the text first, so
// simdjson never indexes them. A DOM-based reader is kept for measurement and checks.
#include "json/Json.hpp"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::json {

namespace {

namespace od = simdjson::ondemand;

// The input copied into a buffer with the zeroed padding that simdjson reads past the
// end, optionally inside "[" and "]". Kept per thread and reused, like the parsers, so a
// large map does not pay for fresh pages on every load.
struct PaddedCopy {
  char* data;
  std::size_t size;      // without the padding
  std::size_t capacity;  // with it
};

// Buffers for documents up to this size are kept between calls; larger ones (a huge
// map) are given back after the call, so one big load does not pin memory for good.
constexpr std::size_t kKeptBufferBytes = 8u << 20;

thread_local std::unique_ptr<char[]> paddedBuffer;
thread_local std::size_t paddedAllocated = 0;

PaddedCopy padded(std::string_view text, bool bracketed) {
  std::unique_ptr<char[]>& buffer = paddedBuffer;
  std::size_t& allocated = paddedAllocated;
  std::size_t size = text.size() + (bracketed ? 2 : 0);
  std::size_t need = size + simdjson::SIMDJSON_PADDING;
  if (need > allocated) {
    buffer.reset(new char[need]);
    allocated = need;
  }
  char* at = buffer.get();
  if (bracketed) *at++ = '[';
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  if (bracketed) at[text.size()] = ']';
  std::memset(buffer.get() + size, 0, simdjson::SIMDJSON_PADDING);
  return {buffer.get(), size, allocated};
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a JSON number from its text (trailing whitespace allowed), checking the JSON
// grammar strictly. Values past the double range are refused, as simdjson's DOM parser
// does; values below it become 0, and exponents of any length are taken.
bool numberFromText(std::string_view raw, double& out) {
  while (!raw.empty() && isSpace(raw.back())) raw.remove_suffix(1);
  std::size_t i = 0, n = raw.size();
  bool negative = i < n && raw[i] == '-';
  if (negative) ++i;
  std::size_t intStart = i;
  if (i < n && raw[i] == '0')
    ++i;
  else
    while (i < n && isDigit(raw[i])) ++i;
  std::size_t intEnd = i;
  if (intEnd == intStart) return false;
  std::size_t fracStart = i, fracEnd = i;
  if (i < n && raw[i] == '.') {
    fracStart = ++i;
    while (i < n && isDigit(raw[i])) ++i;
    fracEnd = i;
    if (fracEnd == fracStart) return false;
  }
  long long exponent = 0;
  if (i < n && (raw[i] == 'e' || raw[i] == 'E')) {
    ++i;
    bool negativeExponent = i < n && raw[i] == '-';
    if (i < n && (raw[i] == '+' || raw[i] == '-')) ++i;
    std::size_t start = i;
    for (; i < n && isDigit(raw[i]); ++i) exponent = std::min(exponent * 10 + (raw[i] - '0'), 1000000000LL);
    if (i == start) return false;
    if (negativeExponent) exponent = -exponent;
  }
  if (i != n) return false;
  auto [end, ec] = std::from_chars(raw.data(), raw.data() + n, out);
  if (ec == std::errc() && end == raw.data() + n) return true;
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range: where does the first non-zero digit stand?
  long long lead;
  std::size_t k = intStart;
  while (k < intEnd && raw[k] == '0') ++k;
  if (k < intEnd) {
    lead = static_cast<long long>(intEnd - k);
  } else {
    k = fracStart;
    while (k < fracEnd && raw[k] == '0') ++k;
    if (k == fracEnd)
      lead = -1000000000LL;  // all zeros
    else
      lead = -static_cast<long long>(k - fracStart);
  }
  if (lead + exponent > 0) return false;
  out = negative ? -0.0 : 0.0;
  return true;
}

// Folds the first `count` (1..8) digits of a chunk whose digit bytes hold 0..9 into a
// number.
std::uint64_t foldDigits(std::uint64_t digits, int count) {
  std::uint64_t v = digits << (8 * (8 - count));  // leading zero digits in the low bytes
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
  return (v * 10000 + (v >> 32)) & 0xFFFFFFFFull;
}

// Eight bytes from p, with '0'..'9' turned into 0..9; `other` gets the high nibble set
// in each byte that is not a digit. A carry out of a non-digit byte only reaches the
// bytes after it, so the lowest flagged byte is always the first non-digit.
std::uint64_t loadDigits(const char* p, std::uint64_t& other) {
  std::uint64_t chunk;
  std::memcpy(&chunk, p, 8);
  std::uint64_t digits = chunk ^ 0x3030303030303030ull;
  other = (digits | (digits + 0x0606060606060606ull)) & 0xF0F0F0F0F0F0F0F0ull;
  return digits;
}

// Bits set in a 16-bit mask (without relying on the popcnt instruction).
unsigned bitCount16(unsigned x) {
  x = x - ((x >> 1) & 0x5555u);
  x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
  x = (x + (x >> 4)) & 0x0F0Fu;
  return (x + (x >> 8)) & 0x1Fu;
}

// For the list whose "[" is at `open`: when no "[", "{" or quote comes before the first
// "]" (so it may be a flat list of numbers), the commas before that "]" plus one, which
// is its length if it is; else 0. Sixteen bytes at a time; `end` is the end of the text,
// past which only the zero padding lies.
std::size_t flatListLength(const char* open, const char* end) {
  const char* p = open + 1;
  std::size_t commas = 0;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(','), close = _mm_set1_epi8(']');
  const __m128i list = _mm_set1_epi8('['), record = _mm_set1_epi8('{'), quote = _mm_set1_epi8('"');
  for (; p < end; p += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned commaBits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, comma)));
    unsigned stopBits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, close), _mm_cmpeq_epi8(chunk, list)),
                                       _mm_or_si128(_mm_cmpeq_epi8(chunk, record), _mm_cmpeq_epi8(chunk, quote)))));
    if (stopBits != 0) {
      unsigned first = static_cast<unsigned>(__builtin_ctz(stopBits));
      if (p[first] != ']') return 0;
      return commas + bitCount16(commaBits & ((1u << first) - 1)) + 1;
    }
    commas += bitCount16(commaBits);
  }
  return 0;
#else
  for (; p < end; ++p) {
    if (*p == ',')
      ++commas;
    else if (*p == ']')
      return commas + 1;
    else if (*p == '[' || *p == '{' || *p == '"')
      return 0;
  }
  return 0;
#endif
}

// The value of the integer whose text runs from s to e (an optional "-", then 1 to 15
// digits without a leading zero), or false when the text is anything else.
inline bool integerText(const char* s, const char* e, double& out) {
  bool negative = *s == '-';
  s += negative;
  auto length = e - s;
  if (length < 1 || length > 15 || (*s == '0' && length > 1)) return false;
  std::uint64_t other;
  std::uint64_t digits = loadDigits(s, other);
  std::uint64_t n;
  if (length <= 2) {  // most tile ids: skip the general fold
    if (static_cast<int>(__builtin_ctzll(other | (1ull << 63)) >> 3) != length) return false;
    std::uint64_t first = digits & 0xF;
    n = length == 1 ? first : first * 10 + ((digits >> 8) & 0xF);
  } else if (length <= 8) {
    if (length < 8 ? static_cast<int>(__builtin_ctzll(other | (1ull << 63)) >> 3) != length : other != 0) return false;
    n = foldDigits(digits, static_cast<int>(length));
  } else {
    std::uint64_t otherMore;
    std::uint64_t more = loadDigits(s + 8, otherMore);
    int extra = static_cast<int>(length - 8);
    if (other != 0 || static_cast<int>(__builtin_ctzll(otherMore | (1ull << 63)) >> 3) != extra) return false;
    static constexpr std::uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    n = foldDigits(digits, 8) * kPow10[extra] + foldDigits(more, extra);
  }
  double d = static_cast<double>(n);
  out = negative ? -d : d;
  return true;
}

// The integer list from `p`, the start of an element (after "[" or a comma), one number
// at a time; whitespace is allowed anywhere the grammar allows it.
bool readIntegersOneByOne(const char* p, bool first, std::vector<Value>& out, const char*& close) {
  while (isSpace(*p)) ++p;
  if (first && *p == ']') {
    close = p;
    return true;
  }
  for (;;) {
    const char* s = p;
    if (*p == '-') ++p;
    while (isDigit(*p)) ++p;
    double d;
    if (!integerText(s, p, d)) return false;
    out.emplace_back(d);
    while (isSpace(*p)) ++p;
    if (*p != ',') {
      close = p;
      return *p == ']';
    }
    ++p;
    while (isSpace(*p)) ++p;
  }
}

// Reads a list of plain integers (up to 15 digits, so exact as doubles) straight from
// the text, the "[" at `p`. Gives false for anything else: fractions, exponents, long
// numbers, other values and every malformed list are left to the general reader.
// Compact lists go sixteen bytes at a time: the commas of a block give where each number
// ends, so numbers do not wait on one another. The first other byte (a space, say) hands
// over to the one-by-one reader at the start of the number it falls in. The padded
// input ends in zero bytes, so no read here runs past it.
// Flattened so that the appends inline: this runs for every cell of a tile layer.
__attribute__((flatten, noinline)) bool readIntegerList(const char* p, const char* end, std::vector<Value>& out,
                                                        const char*& close) {
  const char* start = p + 1;  // where the current number begins
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(','), closing = _mm_set1_epi8(']'), minus = _mm_set1_epi8('-');
  const __m128i belowZero = _mm_set1_epi8('0' - 1), aboveNine = _mm_set1_epi8('9' + 1);
  for (const char* block = start; block < end; block += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    __m128i isComma = _mm_cmpeq_epi8(chunk, comma);
    __m128i isClose = _mm_cmpeq_epi8(chunk, closing);
    __m128i isDigitOrMinus =
        _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi8(chunk, belowZero), _mm_cmpgt_epi8(aboveNine, chunk)),
                     _mm_cmpeq_epi8(chunk, minus));
    unsigned commas = static_cast<unsigned>(_mm_movemask_epi8(isComma));
    unsigned plain = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(isComma, isDigitOrMinus)));
    unsigned stop = ~plain & 0xFFFFu;  // the close bracket or any other byte
    unsigned limit = stop ? static_cast<unsigned>(__builtin_ctz(stop)) : 16;
    commas &= (1u << limit) - 1;
    while (commas) {
      const char* at = block + __builtin_ctz(commas);
      commas &= commas - 1;
      // One or two digits (most tile ids) straight from the bytes; the rest in full.
      unsigned d0 = static_cast<unsigned char>(start[0]) - '0', d1 = static_cast<unsigned char>(start[1]) - '0';
      auto length = at - start;
      if (length == 1 && d0 <= 9) {
        out.emplace_back(static_cast<double>(d0));
      } else if (length == 2 && d0 - 1 <= 8 && d1 <= 9) {
        out.emplace_back(static_cast<double>(d0 * 10 + d1));
      } else {
        double d;
        if (!integerText(start, at, d)) return false;
        out.emplace_back(d);
      }
      start = at + 1;
    }
    if (stop) {
      const char* at = block + limit;
      if (static_cast<unsigned>(_mm_movemask_epi8(isClose)) & (1u << limit)) {
        close = at;
        if (at == p + 1) return true;  // "[]"
        double d;
        if (!integerText(start, at, d)) return false;
        out.emplace_back(d);
        return true;
      }
      break;
    }
  }
#else
  (void)end;
#endif
  return readIntegersOneByOne(start, start == p + 1, out, close);
}

// Room for `count` values. Large lists are given transparent huge pages where the
// system offers them on request: it saves most of the page faults of filling them.
void reserveValues(std::vector<Value>& items, std::size_t count) {
  items.reserve(count);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  if (count * sizeof(Value) >= 4 * kHuge) {
    char* base = reinterpret_cast<char*>(items.data());
    std::size_t misalign = reinterpret_cast<std::uintptr_t>(base) & (kHuge - 1);
    char* begin = base + (misalign ? kHuge - misalign : 0);
    char* end = base + count * sizeof(Value);
    end -= reinterpret_cast<std::uintptr_t>(end) & (kHuge - 1);
    if (end > begin) ::madvise(begin, static_cast<std::size_t>(end - begin), MADV_HUGEPAGE);
  }
#endif
}

// The first of the bytes a, b, c at or after p, or end.
const char* findAny(const char* p, const char* end, char a, char b, char c) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
  for (; p < end; p += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, va), _mm_cmpeq_epi8(chunk, vb)), _mm_cmpeq_epi8(chunk, vc))));
    if (hits) {
      const char* at = p + __builtin_ctz(hits);
      return at < end ? at : end;
    }
  }
  return end;
#else
  for (; p < end; ++p)
    if (*p == a || *p == b || *p == c) return p;
  return end;
#endif
}

// A plain integer list found before parsing: where its "[" stands, and its values.
struct IntegerList {
  std::size_t offset;
  std::vector<Value> items;
};

// Reads every plain integer list that stands outside a text (tile data, mostly) straight
// from the padded copy of the input, and blanks its inside with spaces, so that simdjson
// indexes and steps over an empty "[ ... ]" instead of millions of numbers. Texts are
// stepped over with the same escape rule simdjson uses; a backslash outside a text (the
// document is broken then) ends the search, so both always agree on what is inside a
// text. Only ASCII digits, signs, commas and spaces are changed, into spaces, and only
// inside a list this reader has checked, so the document is valid exactly when it was.
void takeIntegerLists(char* text, std::size_t size, std::vector<IntegerList>& lists) {
  const char* end = text + size;
  char* p = text;
  while (p < end) {
    char* at = const_cast<char*>(findAny(p, end, '"', '[', '\\'));
    if (at == end || *at == '\\') return;
    if (*at == '"') {
      const char* q = at + 1;
      for (;;) {
        q = findAny(q, end, '"', '\\', '"');
        if (q >= end) return;  // an open text: simdjson refuses the document
        if (*q == '"') break;
        q += 2;  // an escape and the byte it escapes
      }
      p = const_cast<char*>(q) + 1;
      continue;
    }
    p = at + 1;
    std::size_t length = flatListLength(at, end);
    if (length < 2) continue;  // not a flat list, or too short to be worth it
    std::vector<Value> items;
    reserveValues(items, length);
    const char* close = nullptr;
    if (!readIntegerList(at, end, items, close)) continue;
    std::memset(at + 1, ' ', static_cast<std::size_t>(close - at - 1));
    lists.push_back({static_cast<std::size_t>(at - text), std::move(items)});
    p = const_cast<char*>(close) + 1;
  }
}

// ---- on-demand reader ------------------------------------------------------

class Reader {
 public:
  Reader(const char* text, std::vector<IntegerList>& lists) : text_(text), lists_(lists) {}

  // A whole document whose top value is a list or a record.
  bool document(od::document& doc, Value& out) {
    od::json_type type;
    if (doc.type().get(type)) return false;
    if (type == od::json_type::array) {
      const char* at = nullptr;
      od::array array;
      if (doc.current_location().get(at) || doc.get_array().get(array)) return false;
      if (takeList(at, out)) {
        for (auto element : array) {  // blanked: nothing is left in it
          (void)element;
          return false;
        }
        return atEnd(doc);
      }
      return readArray(array, 1, out) && atEnd(doc);
    }
    if (type == od::json_type::object) {
      od::object object;
      return !doc.get_object().get(object) && readObject(object, 1, out) && atEnd(doc);
    }
    return false;
  }

  // A document whose top value is a scalar, read inside brackets: simdjson's own readers
  // for a scalar at the top miss trailing content after a text and refuse "false" with
  // more than one space after it. The list must hold exactly one value.
  bool bracketedScalar(od::document& doc, Value& out) {
    od::array array;
    if (doc.get_array().get(array)) return false;
    int count = 0;
    for (auto element : array) {
      if (element.error() || ++count > 1) return false;
      od::value value = element.value_unsafe();
      if (!readValue(value, 1, out)) return false;
    }
    return count == 1 && atEnd(doc);
  }

 private:
  static bool atEnd(od::document& doc) { return doc.current_location().error() == simdjson::OUT_OF_BOUNDS; }

  bool readValue(od::value& value, int depth, Value& out) {
    od::json_type type;
    if (value.type().get(type)) return false;
    switch (type) {
      case od::json_type::number: {
        // Read from the text rather than with get_double: simdjson 3.0.1's portable
        // number reader, the one compiled into this header-only API, misreads numbers
        // with more than 19 digits after "0." (0.1111111111111111111115 gives 0.00043).
        double number;
        if (!numberFromText(value.raw_json_token(), number)) return false;
        out = Value(number);
        return true;
      }
      case od::json_type::string: {
        std::string_view text;
        if (value.get_string().get(text)) return false;
        out = shared(text);
        return true;
      }
      case od::json_type::array: {
        if (depth >= kMaxDepth) return false;
        // A list of plain integers was read before parsing; its blanked value is left
        // unread, and the enclosing list or record steps over it.
        const char* at = nullptr;
        if (value.current_location().get(at)) return false;
        if (takeList(at, out)) return true;
        od::array array;
        return !value.get_array().get(array) && readArray(array, depth + 1, out);
      }
      case od::json_type::object: {
        if (depth >= kMaxDepth) return false;
        od::object object;
        return !value.get_object().get(object) && readObject(object, depth + 1, out);
      }
      case od::json_type::boolean: {
        bool boolean;
        if (value.get_bool().get(boolean)) return false;
        out = Value(boolean);
        return true;
      }
      case od::json_type::null: {
        bool null = false;
        if (value.is_null().get(null) || !null) return false;
        out = Value();
        return true;
      }
    }
    return false;
  }

  bool readArray(od::array& array, int depth, Value& out) {
    std::vector<Value> items;
    for (auto element : array) {
      if (element.error()) return false;
      od::value value = element.value_unsafe();
      Value item;
      if (!readValue(value, depth, item)) return false;
      items.push_back(std::move(item));  // an absent item (null) breaks the positional run
    }
    out = Value::table();
    out.asTable()->assignPositional(std::move(items));
    return true;
  }

  bool readObject(od::object& object, int depth, Value& out) {
    Value table = Value::table();
    Table* t = table.asTable();
    for (auto field : object) {
      std::string_view key;
      if (field.unescaped_key().get(key)) return false;
      od::value value;
      if (field.value().get(value)) return false;
      Value item;
      if (!readValue(value, depth, item)) return false;
      if (!item.isAbsent())
        t->set(shared(key), std::move(item));
      else if (t->size() != 0)
        t->set(Value(key), Value());  // a later null removes an earlier entry
    }
    out = std::move(table);
    return true;
  }

  // Short texts come back again and again in a map (the keys of thousands of objects,
  // "true", type names): one Value per recent text, shared, saves an allocation each.
  Value shared(std::string_view text) {
    if (text.size() > 24) return Value(text);
    std::uint32_t h = 2166136261u;
    for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    Value& slot = recent_[h % recent_.size()];
    if (!slot.isText() || slot.asText() != text) slot = Value(text);
    return slot;
  }

  // The integer list read before parsing whose "[" is at `at`, if there is one. Lists
  // are met in text order, so the next one is the only candidate.
  bool takeList(const char* at, Value& out) {
    if (next_ == lists_.size() || lists_[next_].offset != static_cast<std::size_t>(at - text_)) return false;
    out = Value::table();
    out.asTable()->assignPositional(std::move(lists_[next_++].items));
    return true;
  }

  const char* text_;  // start of the padded copy of the input
  std::vector<IntegerList>& lists_;
  std::size_t next_ = 0;
  std::array<Value, 256> recent_;
};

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
    end = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::general, 14).ptr;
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

Value decode(std::string_view text) try {
  thread_local od::parser parser;
  struct ReleaseLargeBuffers {
    std::size_t size;
    ~ReleaseLargeBuffers() {
      if (size <= kKeptBufferBytes) return;
      parser = od::parser();
      paddedBuffer.reset();
      paddedAllocated = 0;
    }
  } releaseAfterwards{text.size()};
  // Room for our nesting limit in simdjson's depth count (which its own checks assert).
  if (parser.max_depth() < static_cast<std::size_t>(kMaxDepth) + 2 &&
      parser.allocate(std::max<std::size_t>(text.size(), 64), kMaxDepth + 2)) {
    return {};
  }
  std::size_t first = text.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos) return {};
  bool scalar = text[first] != '[' && text[first] != '{';
  PaddedCopy copy = padded(text, scalar);
  std::vector<IntegerList> lists;
  if (!scalar) takeIntegerLists(copy.data, copy.size, lists);
  od::document doc;
  if (parser.iterate(simdjson::padded_string_view(copy.data, copy.size, copy.capacity)).get(doc)) return {};
  Value out;
  Reader reader(copy.data, lists);
  if (!(scalar ? reader.bracketedScalar(doc, out) : reader.document(doc, out))) return {};
  return out;
} catch (const std::exception&) {  // out of memory on a huge document: it does not decode
  return {};
}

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
