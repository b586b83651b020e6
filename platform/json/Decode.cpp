// JSON text to Value trees: a one-pass reader of the strict JSON grammar (RFC 8259)
// straight from the caller's bytes, with no copy of the input. This file holds the value
// reader (values, numbers, texts, lists and records) and decode(); the reader's parts
// live beside it:
//   DecodeText.hpp     white space, digits, UTF-8 and the plain run of a text;
//   DecodeKeys.hpp     the shared texts of object keys and of short texts that recur;
//   DecodeLists.hpp    the list scanners' shared parts, DecodeLists.cpp the portable
//                      ones, DecodeListsAvx512.cpp those on AVX-512, DecodeBlocks.hpp
//                      the block checks both kinds use;
//   DecodeMemory.hpp   the release of pages read and the making present of pages to fill.
//
// Lists whose items are all whole numbers 0..2^32 - 1 (tile data: millions of them) are
// read into 4-byte cells by a list scanner: first the list's extent is found (the first
// byte that is not a digit, comma or white space must be its "]"), which gives its
// length, then the numbers are read 64 bytes at a time (with AVX-512 where the processor
// has it, else with SSE2 masks and a fold per number), and item by item where a block
// holds anything else. Whatever the scanner does not take (a fraction, a sign, a number
// past 2^32 - 1, a malformed number, a misplaced comma) goes to the general reader from
// the item where the scanner stopped, so the result is the general reader's own.
//
// Object keys are made into texts once per document, and each key of a record is first
// looked for where the keys of the record before led; short texts that come again (type
// names, "true") share one text too.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quarrow_platform/json/DecodeKeys.hpp"
#include "quarrow_platform/json/DecodeLists.hpp"
#include "quarrow_platform/json/DecodeMemory.hpp"
#include "quarrow_platform/json/DecodeText.hpp"
#include "quarrow_platform/json/Json.hpp"
#include "quarrow_platform/json/Scanners.hpp"
#include "quarrow_platform/value/NumberChars.hpp"

namespace platform::json {

namespace decoding {

namespace {

// Documents past this many bytes do not decode (a top-level scalar counts two bytes more).
constexpr std::size_t kMaxTextBytes = 0xFFFFFFFFu;

// ---- numbers -------------------------------------------------------------------

// Reads a JSON number from its text, checking the grammar strictly, for the numbers the
// quick paths do not take. Values past the double range are refused; values below it
// become 0 (with the sign), and exponents of any length are taken.
bool numberFromText(std::string_view raw, double& out) {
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
  auto [end, ec] = platform::fromChars(raw.data(), raw.data() + n, out);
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

// Powers of ten that are exact as doubles.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// ---- per-document state --------------------------------------------------------

// Buffers a document is read with, kept per thread between documents.
struct Scratch {
  std::vector<Value> items;  // items of the open lists, innermost last
  KeyTexts keys;
  RecentTexts recent;
  std::string text;  // a text with escapes, unescaped

  void reset() {
    items.clear();
    if (items.capacity() > (std::size_t{1} << 16)) std::vector<Value>().swap(items);
    keys.reset();
    recent.reset();
    if (text.capacity() > (std::size_t{1} << 16)) std::string().swap(text);
  }
};

// The calling thread's scratch, or a fresh one when a release callback decodes another
// document while the first is being read.
class ScratchLease {
 public:
  ScratchLease() {
    if (!busy_) {
      busy_ = true;
      scratch_ = &shared();
    } else {
      own_ = std::make_unique<Scratch>();
      scratch_ = own_.get();
    }
  }
  ~ScratchLease() {
    scratch_->reset();
    if (!own_) busy_ = false;
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  Scratch& get() { return *scratch_; }

 private:
  static Scratch& shared() {
    thread_local Scratch scratch;
    return scratch;
  }
  static thread_local bool busy_;
  Scratch* scratch_ = nullptr;
  std::unique_ptr<Scratch> own_;
};

thread_local bool ScratchLease::busy_ = false;

// ---- the reader ------------------------------------------------------------------

class Reader {
 public:
  Reader(std::string_view text, Scratch& scratch, const DecodeOptions& options)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), scratch_(scratch) {
    progress_.begin = begin_;
    if (options.release) {
      progress_.release = &options.release;
      progress_.step = std::max<std::size_t>(options.releaseEvery, 1);
      progress_.next = progress_.step;
    }
    budget_ = options.maxTreeBytes;
    avx512_ = scanners::current() == scanners::Scanner::Avx512;
  }

  // The document's value; absent, with failed() set, when the text is not one JSON value.
  Value document() {
    skipSpace();
    if (p_ == end_) return fail();
    KeyEntry* hint = nullptr;
    Value out = value(0, &hint);
    skipSpace();
    if (p_ != end_) failed_ = true;
    return out;
  }

  bool failed() const { return failed_; }
  bool overBudget() const { return overBudget_; }
  std::size_t treeBytes() const { return spent_; }

  // What the tree's parts cost, near enough: a table with its header and vectors, an
  // item of a list, a cell, an entry of a record, a text of its own.
  static constexpr std::size_t kTableBytes = 128;
  static constexpr std::size_t kItemBytes = sizeof(Value);
  static constexpr std::size_t kCellBytes = 4;
  static constexpr std::size_t kEntryBytes = 2 * sizeof(Value) + 16;
  static constexpr std::size_t kTextBytes = 32;
  static constexpr std::size_t kSpaceAllowance = std::size_t{64} << 10;

 private:
  void skipSpace() {
    while (p_ < end_ && isSpace(static_cast<unsigned char>(*p_))) {
      // A long run of white space gives its pages back too, looked at once a page.
      if ((static_cast<std::size_t>(++p_ - begin_) & 4095) == 0) progress_.reach(p_);
    }
  }

  // Counts `bytes` against the tree's budget; false (and reading fails) past it.
  bool charge(std::size_t bytes) {
    spent_ += bytes;
    if (budget_ == 0 || spent_ <= budget_) return true;
    overBudget_ = true;
    failed_ = true;
    return false;
  }

  Value fail() {
    failed_ = true;
    return {};
  }

  // A value at p_ (which is before end_), inside `depth` lists and records. Once
  // failed_ is set, what comes back is of no use. A record takes its first key to be
  // *hint and leaves its first key there.
  Value value(int depth, KeyEntry** hint) {
    progress_.reach(p_);
    switch (*p_) {
      case '{':
        if (depth >= kMaxDepth) return fail();
        ++p_;
        return record(depth + 1, hint);
      case '[':
        if (depth >= kMaxDepth) return fail();
        ++p_;
        return list(depth + 1);
      case '"': {
        std::string_view text;
        if (!string(text)) return fail();
        return shortText(text);
      }
      case 't': return literal("true", Value(true));
      case 'f': return literal("false", Value(false));
      case 'n': return literal("null", Value());
      default: return number();
    }
  }

  Value literal(std::string_view word, Value value) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      return fail();
    p_ += word.size();
    return value;
  }

  Value number() {
    const char* s = p_;
    const char* p = s;
    bool negative = *p == '-';
    p += negative;
    if (p == end_ || !isDigit(*p)) return fail();
    std::uint64_t mantissa = 0;
    std::size_t digits = 0;  // significant digits in the mantissa
    int exponent = 0;        // of ten, for the mantissa's last digit
    bool exact = true;       // the mantissa holds every significant digit
    if (*p == '0') {
      ++p;
    } else {
      const char* start = p;
      while (p < end_ && isDigit(*p)) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
      digits = static_cast<std::size_t>(p - start);
      if (digits > 19) exact = false;
    }
    if (p < end_ && *p == '.') {
      const char* start = ++p;
      while (p < end_ && isDigit(*p)) ++p;
      if (p == start) return fail();
      if (p - start > 40) exact = false;
      for (const char* q = start; exact && q < p; ++q) {
        unsigned d = static_cast<unsigned>(*q - '0');
        if (digits == 0 && d == 0) {
          --exponent;  // a zero before the first significant digit
        } else if (digits < 19) {
          mantissa = mantissa * 10 + d;
          ++digits;
          --exponent;
        } else {
          exact = false;
        }
      }
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
      ++p;
      bool negativeExponent = p < end_ && *p == '-';
      if (p < end_ && (*p == '+' || *p == '-')) ++p;
      const char* start = p;
      int e = 0;
      for (; p < end_ && isDigit(*p); ++p) e = std::min(e * 10 + (*p - '0'), 100000);
      if (p == start) return fail();
      exponent += negativeExponent ? -e : e;
    }
    p_ = p;
    double d;
    if (exact && mantissa == 0) {
      d = 0;
    } else if (exact && exponent == 0) {
      d = static_cast<double>(mantissa);  // one rounding, when past 2^53
    } else if (exact && mantissa <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
      // Both exact: one correctly rounded operation.
      d = exponent > 0 ? static_cast<double>(mantissa) * kExactPowers[exponent]
                       : static_cast<double>(mantissa) / kExactPowers[-exponent];
    } else {
      if (!numberFromText(std::string_view(s, static_cast<std::size_t>(p - s)), d)) return fail();
      return Value(d);
    }
    return Value(negative ? -d : d);
  }

  // A text at p_ (its opening quote). Without escapes it is a view of the input, else of
  // the scratch buffer (valid until the next text with escapes).
  bool string(std::string_view& text) {
    const char* s = ++p_;
    const char* p = s;
    for (;;) {
      p = plainTextEnd(p, end_);
      if (p == end_) return false;
      unsigned char c = static_cast<unsigned char>(*p);
      if (c == '"') {
        text = std::string_view(s, static_cast<std::size_t>(p - s));
        p_ = p + 1;
        return true;
      }
      if (c == '\\') return escapedString(s, p, text);
      if (c < 0x20) return false;
      std::size_t length = utf8Sequence(p, end_);
      if (length == 0) return false;
      p += length;
    }
  }

  bool escapedString(const char* s, const char* p, std::string_view& text) {
    std::string& buffer = scratch_.text;
    buffer.assign(s, p);
    for (;;) {
      const char* plain = plainTextEnd(p, end_);
      buffer.append(p, plain);
      p = plain;
      if (p == end_) return false;
      unsigned char c = static_cast<unsigned char>(*p);
      if (c == '"') {
        p_ = p + 1;
        text = buffer;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        std::size_t length = utf8Sequence(p, end_);
        if (length == 0) return false;
        buffer.append(p, length);
        p += length;
        continue;
      }
      if (end_ - p < 2) return false;
      char escaped = p[1];
      p += 2;
      switch (escaped) {
        case '"': buffer += '"'; break;
        case '\\': buffer += '\\'; break;
        case '/': buffer += '/'; break;
        case 'b': buffer += '\b'; break;
        case 'f': buffer += '\f'; break;
        case 'n': buffer += '\n'; break;
        case 'r': buffer += '\r'; break;
        case 't': buffer += '\t'; break;
        case 'u': {
          std::uint32_t cp;
          if (end_ - p < 4 || !hex4(p, cp)) return false;
          p += 4;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate must come with a low one.
            std::uint32_t low;
            if (end_ - p < 6 || p[0] != '\\' || p[1] != 'u' || !hex4(p + 2, low) || low < 0xDC00 || low > 0xDFFF)
              return false;
            p += 6;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          appendUtf8(buffer, cp);
          break;
        }
        default: return false;
      }
    }
  }

  Value shortText(std::string_view text) {
    if (text.size() <= RecentTexts::kLongest) return scratch_.recent.get(text);
    if (!charge(text.size() + kTextBytes)) return {};
    return Value(text);
  }

  // A list, p_ just after its "[".
  Value list(int depth) {
    if (!charge(kTableBytes)) return {};
    skipSpace();
    if (p_ == end_) return fail();
    if (*p_ == ']') {
      ++p_;
      return Value::table();
    }
    std::vector<Value>& items = scratch_.items;
    const std::size_t base = items.size();
    bool afterItem = false;
    KeyEntry* hint = nullptr;  // for records in the list
    if (isDigit(*p_)) {
      Value cells;
      if (cellList(cells, afterItem)) return cells;
    }
    for (;;) {
      if (!afterItem) {
        skipSpace();
        if (p_ == end_) return fail();
        items.push_back(value(depth, &hint));  // an absent item (null) breaks the positional run
        if (failed_) return {};
      }
      afterItem = false;
      skipSpace();
      if (p_ == end_) return fail();
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != ']') return fail();
      ++p_;
      break;
    }
    if (!charge((items.size() - base) * kItemBytes)) return {};
    std::vector<Value> own(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(base)),
                           std::make_move_iterator(items.end()));
    items.resize(base);
    Value out = Value::table();
    out.asTable()->assignPositional(std::move(own));
    return out;
  }

  // The list whose first item is at p_, as cells. False when it is not all cells: then the
  // cells read so far are on the item stack and p_ is where reading goes on, just after an
  // item when afterItem is set, else where an item begins. Out of line, so that value(),
  // which recurses once per level of nesting, keeps a small frame.
  __attribute__((noinline)) bool cellList(Value& out, bool& afterItem) {
    const char* first = p_;
    std::size_t commas = 0;
    // The extent is found before the list is read, and nothing is given back on the way;
    // a list that is mostly white space (more than 64 KB past 256 bytes an item) is
    // read item by item instead, which gives the pages of its white space back.
    const char* close = first;
    for (;;) {
      const std::size_t allowance = kSpaceAllowance + 256 * (commas + 1), scanned = close - first;
      if (scanned >= allowance) return false;
      const char* until =
          static_cast<std::size_t>(end_ - close) > allowance - scanned ? close + (allowance - scanned) : end_;
      std::size_t more = 0;
#if defined(TILTMAZE_JSON_AVX512)
      close = avx512_ ? listExtentAvx512(close, until, more) : listExtentPortable(close, until, more);
#else
      close = listExtentPortable(close, until, more);
#endif
      commas += more;
      if (close != until || until == end_) break;
    }
    if (close == end_ || *close != ']') return false;
    Cells cells(commas + 1);
    ScanPoint point{first, false};
    Scan scan = Scan::Stopped;
    while (scan == Scan::Stopped) {
#if defined(TILTMAZE_JSON_AVX512)
      if (avx512_ && !point.afterItem) {
        scan = scanBlocksAvx512(point, close, cells, progress_);
        if (scan != Scan::Stopped) break;
      }
#endif
      if (!avx512_ && !point.afterItem) {
        scan = scanBlocksPortable(point, close, cells, progress_, begin_);
        if (scan != Scan::Stopped) break;
      }
      // A stretch item by item, of what the blocks do not take.
      progress_.reach(point.at);
      const char* until = close - point.at > 256 ? point.at + 256 : close;
      scan = scanItems(point, close, cells, until);
    }
    if (scan == Scan::Done && cells.n == cells.count) {
      // A list of cells keeps the reader's slack of 32 after its last cell.
      if (!charge((cells.n + Cells::kSlack) * kCellBytes)) return false;
      p_ = close + 1;
      out = Value::table();
      out.asTable()->assignCells(cells.finish());
      return true;
    }
    std::vector<Value>& items = scratch_.items;
    items.reserve(items.size() + cells.n);
    for (std::size_t i = 0; i < cells.n; ++i) items.emplace_back(static_cast<double>(cells.cells[i]));
    p_ = point.at;
    afterItem = point.afterItem;
    return false;
  }

  // Whether the text at p_ is the key's, with its quotes.
  bool at(const KeyEntry& entry) const {
    const std::size_t n = entry.view.size();
    return entry.plain && static_cast<std::size_t>(end_ - p_) > n + 1 && p_[n + 1] == '"' &&
           std::memcmp(p_ + 1, entry.view.data(), n) == 0;
  }

  // A record, p_ just after its "{".
  Value record(int depth, KeyEntry** hint) {
    if (!charge(kTableBytes)) return {};
    Value table = Value::table();
    Table* t = table.asTable();
    skipSpace();
    if (p_ == end_) return fail();
    if (*p_ == '}') {
      ++p_;
      return table;
    }
    KeyEntry* previous = nullptr;
    for (;;) {
      if (p_ == end_ || *p_ != '"') return fail();
      KeyEntry* key = previous != nullptr ? previous->next : *hint;
      if (key != nullptr && at(*key)) {
        p_ += key->view.size() + 2;
      } else {
        std::string_view text;
        if (!string(text)) return fail();
        key = &scratch_.keys.get(text);
      }
      (previous != nullptr ? previous->next : *hint) = key;
      previous = key;
      skipSpace();
      if (p_ == end_ || *p_ != ':') return fail();
      ++p_;
      skipSpace();
      if (p_ == end_) return fail();
      Value item = value(depth, &key->firstInside);
      if (failed_ || !charge(kEntryBytes)) return {};
      if (!item.isAbsent())
        t->setSharedKey(key->key, std::move(item));  // one text per distinct key of the document
      else if (t->size() != 0)
        t->setSharedKey(key->key, Value());  // a later null removes an earlier entry
      skipSpace();
      if (p_ == end_) return fail();
      if (*p_ == ',') {
        ++p_;
        skipSpace();
        continue;
      }
      if (*p_ != '}') return fail();
      ++p_;
      return table;
    }
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  Scratch& scratch_;
  Progress progress_;
  std::size_t budget_ = 0;  // 0: none
  std::size_t spent_ = 0;
  bool overBudget_ = false;
  bool avx512_ = false;
  bool failed_ = false;
};

}  // namespace

}  // namespace decoding

Value decode(std::string_view text, const DecodeOptions& options) try {
  // Only a text near the size limit is looked at before reading (a scalar document
  // may be two bytes longer): the reader gives back the pages of leading white space
  // as it passes them, a scan here would not.
  if (text.size() > decoding::kMaxTextBytes - 2) {
    std::size_t first = 0;
    while (first < text.size() && decoding::isSpace(static_cast<unsigned char>(text[first]))) ++first;
    if (first == text.size()) return {};
    bool scalar = text[first] != '[' && text[first] != '{';
    if (text.size() > decoding::kMaxTextBytes - (scalar ? 2 : 0)) return {};
  }
  decoding::ScratchLease lease;
  decoding::Reader reader(text, lease.get(), options);
  Value out = reader.document();
  if (options.report != nullptr) {
    options.report->treeBytes = reader.treeBytes();
    options.report->overBudget = reader.overBudget();
    options.report->keys = lease.get().keys.size();
    options.report->keyProbes = lease.get().keys.probes();
  }
  if (reader.failed()) return {};
  return out;
} catch (const std::exception&) {  // out of memory on a huge document: it does not decode
  return {};
}

Value decode(std::string_view text) {
  static const DecodeOptions plain;
  return decode(text, plain);
}

}  // namespace platform::json
