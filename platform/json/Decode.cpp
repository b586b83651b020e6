// JSON text to Value trees: a one-pass reader of the strict JSON grammar (RFC 8259)
// straight from the caller's bytes, with no copy of the input.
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
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "quarrow_platform/json/Json.hpp"
#include "quarrow_platform/json/Scanners.hpp"
#include "quarrow_platform/value/NumberChars.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TILTMAZE_JSON_AVX512 1
#define AVX512_CODE \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt,lzcnt,pclmul")))
#endif

namespace platform::json {

namespace {

// Documents past this many bytes do not decode (a top-level scalar counts two bytes more).
constexpr std::size_t kMaxTextBytes = 0xFFFFFFFFu;

inline bool isSpace(unsigned char c) { return c <= ' ' && ((0x100002600ull >> c) & 1); }
inline bool isDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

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

// ---- texts ---------------------------------------------------------------------

// Length of the valid UTF-8 sequence at p (a byte of 0x80 or more), or 0 when the bytes
// there are not one: overlong forms, surrogates and code points past U+10FFFF are not.
std::size_t utf8Sequence(const char* at, const char* end) {
  const auto* p = reinterpret_cast<const unsigned char*>(at);
  std::size_t left = static_cast<std::size_t>(end - at);
  unsigned char c = p[0];
  auto cont = [&](std::size_t k) { return (p[k] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    if (c == 0xED && p[1] > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
    if (c == 0xF4 && p[1] > 0x8F) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

// The first byte at or after p that a text cannot take as it is: a quote, a backslash,
// a control byte or a byte of 0x80 or more; end when there is none.
inline const char* plainTextEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(' ');
  while (end - p >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed: bytes of 0x80 and more compare below the space too.
    __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)), _mm_cmplt_epi8(x, space));
    if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit))) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
  }
  return end;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at p (which has at least four bytes) as a number.
bool hex4(const char* p, std::uint32_t& out) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    int d = hexDigit(p[i]);
    if (d < 0) return false;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  out = v;
  return true;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A text's first and last eight bytes (overlapping; fewer for shorter texts), which for
// texts of up to 16 bytes hold all of it: two such texts are equal when their lengths
// and words are.
struct TextWords {
  std::uint64_t first = 0, last = 0;

  explicit TextWords(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    if (n >= 8) {
      std::memcpy(&first, p, 8);
      std::memcpy(&last, p + n - 8, 8);
    } else if (n >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      first = a;
      last = b;
    } else if (n > 0) {
      first = static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) |
              static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
              static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
    }
  }
  bool operator==(const TextWords&) const = default;
};

// The key table's hash is keyed with a secret drawn once per process: a document
// cannot be written so that its keys share a slot, which with linear probing would
// make reading it quadratic in its keys.
struct HashKey {
  std::uint64_t a, b, c;
};

const HashKey& hashKey() {
  static const HashKey key = [] {
    std::random_device device;
    auto word = [&device] { return std::uint64_t{device()} << 32 ^ device(); };
    return HashKey{word(), word(), word() | 1};
  }();
  return key;
}

// The two halves of the full product, folded: every bit of each input reaches every
// bit of the result.
inline std::uint64_t fold(std::uint64_t x, std::uint64_t y) {
  const unsigned __int128 product = static_cast<unsigned __int128>(x) * y;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t hashText(std::string_view text, const TextWords& words) {
  const HashKey& key = hashKey();
  std::uint64_t h = fold(words.first ^ key.a, words.last ^ key.b ^ text.size());
  for (std::size_t i = 8; i + 8 < text.size(); i += 8) {  // the middle of longer texts
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    h = fold(h ^ word ^ key.a, key.c);
  }
  return fold(h, key.c);
}

// ---- per-document state --------------------------------------------------------

// An object key of a document, with what came with it last time: records in a list mostly
// have the same keys in the same order, so a key is first looked for where the last one
// led.
struct KeyEntry {
  explicit KeyEntry(std::string_view text) : key(text), view(key.asText()) {
    plain = std::all_of(view.begin(), view.end(),
                        [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\'; });
  }
  Value key;
  std::string_view view;            // its text
  bool plain;                       // written in JSON as it is, without escapes
  KeyEntry* next = nullptr;         // the key after it in the last record that had it
  KeyEntry* firstInside = nullptr;  // the first key of the last record that was its value
};

// Object keys, one shared text Value per distinct key of a document. The entries stay
// where they are until reset().
class KeyTexts {
 public:
  KeyEntry& get(std::string_view text) {
    if (slots_.empty()) slots_.resize(64);
    const TextWords words(text);
    const std::uint64_t h = hashText(text, words);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      ++probes_;
      Slot& slot = slots_[i];
      if (slot.entry == nullptr) {
        entries_.emplace_back(text);
        slot = {h, text.size(), words, &entries_.back()};
        if (entries_.size() * 2 > slots_.size()) grow();
        return entries_.back();
      }
      if (slot.hash == h && slot.size == text.size() && slot.words == words &&
          (text.size() <= 16 || slot.entry->view == text))
        return *slot.entry;
    }
  }

  std::size_t size() const { return entries_.size(); }
  std::size_t probes() const { return probes_; }

  // Drops the keys; the room stays for the next document unless it grew large.
  void reset() {
    probes_ = 0;
    if (entries_.empty()) return;
    if (slots_.size() > 4096)
      std::vector<Slot>().swap(slots_);
    else
      std::fill(slots_.begin(), slots_.end(), Slot());
    entries_.clear();
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t size = 0;
    TextWords words{std::string_view()};
    KeyEntry* entry = nullptr;
  };

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.entry == nullptr) continue;
      std::size_t i = slot.hash & mask;
      while (slots_[i].entry != nullptr) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::deque<KeyEntry> entries_;
  std::size_t probes_ = 0;
};

// Short texts met lately (type names, "true", ...): one shared Value for each text of up
// to 16 bytes that comes again while it holds its slot.
class RecentTexts {
 public:
  static constexpr std::size_t kLongest = 16;

  Value get(std::string_view text) {
    const TextWords words(text);
    Slot& slot = slots_[hashText(text, words) % slots_.size()];
    if (slot.text.isAbsent() || slot.size != text.size() || !(slot.words == words)) {
      slot.size = text.size();
      slot.words = words;
      slot.text = Value(text);
      used_ = true;
    }
    return slot.text;
  }

  void reset() {
    if (!used_) return;
    for (Slot& slot : slots_) slot.text = Value();
    used_ = false;
  }

 private:
  struct Slot {
    std::size_t size = 0;
    TextWords words{std::string_view()};
    Value text;
  };
  std::array<Slot, 256> slots_;
  bool used_ = false;
};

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

// Calls the release callback as reading passes each `step` bytes.
struct Progress {
  const char* begin = nullptr;
  std::size_t next = std::numeric_limits<std::size_t>::max();  // offset that calls it next
  std::size_t step = kReleaseStep;
  std::size_t released = 0;  // the last offset given
  const std::function<void(std::size_t)>* release = nullptr;

  // Reading is at `at`, and will not go before it again.
  void reach(const char* at) {
    if (static_cast<std::size_t>(at - begin) >= next) fire(at, at);
  }
  // Reading has come to `at`, and will not go before `safe` again.
  void fire(const char* at, const char* safe) {
    next = (static_cast<std::size_t>(at - begin) / step + 1) * step;
    std::size_t offset = static_cast<std::size_t>(safe - begin);
    if (offset <= released) return;
    released = offset;
    (*release)(offset);
  }
};

// ---- list scanners -------------------------------------------------------------
//
// A list scanner reads the items of a list whose extent is known: [first, close), close
// being its "]", every byte in between a digit, a comma or white space. Where it stops,
// a ScanPoint tells where the next unread byte is and whether an item was just read.

enum class Scan {
  Done,     // every item read
  Stopped,  // this scanner cannot go on from the point: another must
  Failed,   // the list is not all cells from the point on: the general reader goes on
};

struct ScanPoint {
  const char* at;
  bool afterItem;  // a comma or the "]" comes next; else an item begins at `at`
};

// The cells of one list as they are read. They are made writable a stretch at a time,
// so that zeroing each stretch and writing over it happen while it is in cache, and
// there are always 32 writable cells from the n-th on (past the list's end too, until
// finish()), so that scanners may write whole vectors.
struct Cells {
  static constexpr std::size_t kSlack = 32;
  std::vector<std::uint32_t> cells;
  std::size_t count;  // items in the list
  std::size_t n = 0;  // items read

  explicit Cells(std::size_t items) : count(items) {
    cells.reserve(count + kSlack);
#if defined(__linux__)
    // The pages of a large list are made present in one call rather than at a fault
    // each as the list is filled. Not huge pages: on a virtual machine that hands idle
    // memory back to its host, huge pages are the very memory it handed back, and the
    // first load after a pause paid several times a steady one for them (310 ms against
    // 44 for a 4096 x 4096 map), where small pages cost the same at any time. Where the
    // system does not know the request, the pages come at a fault each as before.
    constexpr std::size_t kLarge = std::size_t{8} << 20;
    if (count * sizeof(std::uint32_t) >= kLarge) {
      constexpr std::uintptr_t kPage = 4096;
      constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, Linux 5.14
      const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(cells.data()) + kPage - 1) & ~(kPage - 1);
      const std::uintptr_t end =
          (reinterpret_cast<std::uintptr_t>(cells.data()) + count * sizeof(std::uint32_t)) & ~(kPage - 1);
      if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite);
    }
#endif
  }

  // Makes cells n .. n + 31 writable and gives the cells.
  std::uint32_t* room() {
    std::size_t need = n + kSlack;
    if (cells.size() < need) cells.resize(std::min(count + kSlack, std::max(need, cells.size() + 16384)));
    return cells.data();
  }

  // The list's cells, once all are read.
  std::vector<std::uint32_t> finish() {
    cells.resize(count);
    return std::move(cells);
  }
};

bool avx512Available() {
#if defined(TILTMAZE_JSON_AVX512)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
  }();
  return has;
#else
  return false;
#endif
}

thread_local scanners::Scanner chosenScanner =
    avx512Available() ? scanners::Scanner::Avx512 : scanners::Scanner::Portable;

// Set bits (without relying on the popcnt instruction).
inline unsigned bitCount(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
}

// The portable extent: the first byte from p that is not a digit, comma or white space
// (or end), and the commas before it.
const char* listExtentPortable(const char* p, const char* end, std::size_t& commas) {
  std::size_t count = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9), comma = _mm_set1_epi8(',');
  const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                cr = _mm_set1_epi8('\r');
  while (end - p >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i d = _mm_sub_epi8(x, zero);
    __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
    __m128i isComma = _mm_cmpeq_epi8(x, comma);
    __m128i ws = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, space), _mm_cmpeq_epi8(x, tab)),
                              _mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr)));
    unsigned commaBits = static_cast<unsigned>(_mm_movemask_epi8(isComma));
    unsigned allowed = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(digit, isComma), ws)));
    if (allowed != 0xFFFFu) {
      unsigned i = static_cast<unsigned>(__builtin_ctz(~allowed));
      commas = count + bitCount(commaBits & ((1u << i) - 1));
      return p + i;
    }
    count += bitCount(commaBits);
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    if (*p == ',')
      ++count;
    else if (!isDigit(*p) && !isSpace(static_cast<unsigned char>(*p)))
      break;
  }
  commas = count;
  return p;
}

// Reads items one at a time from the point until it passes `until` (where it stops only
// just after a comma) or the list ends.
Scan scanItems(ScanPoint& point, const char* close, Cells& cells, const char* until) {
  const char* p = point.at;
  bool afterItem = point.afterItem;
  for (;;) {
    if (afterItem) {
      while (p < close && isSpace(static_cast<unsigned char>(*p))) ++p;
      if (p == close) {
        point = {close + 1, true};
        return Scan::Done;
      }
      if (*p != ',') {
        point = {p, true};
        return Scan::Failed;
      }
      ++p;
      if (p >= until) {
        point = {p, false};
        return Scan::Stopped;
      }
    }
    const char* item = p;
    point = {item, false};
    while (p < close && isSpace(static_cast<unsigned char>(*p))) ++p;
    if (p == close || !isDigit(*p) || cells.n == cells.count) return Scan::Failed;
    const char* start = p;
    std::uint64_t v = static_cast<std::uint64_t>(*p++ - '0');
    if (v == 0) {
      if (p < close && isDigit(*p)) return Scan::Failed;  // a leading zero
    } else {
      while (p < close && isDigit(*p)) {
        if (p - start >= 10) return Scan::Failed;  // past 2^32 - 1
        v = v * 10 + static_cast<std::uint64_t>(*p++ - '0');
      }
      if (v > 0xFFFFFFFFu) return Scan::Failed;
    }
    cells.room()[cells.n++] = static_cast<std::uint32_t>(v);
    afterItem = true;
  }
}

// ---- list scanners by blocks ---------------------------------------------------
//
// The block scanners read a list 64 bytes at a time, the blocks at fixed places. Each
// block is checked on bit masks (a bit per byte): its digits, commas and zeros, with what
// the block before left (BlockState). A block is taken when it holds only numbers of one
// to ten digits without a leading zero, each followed, past any white space, by a comma
// or the "]" (which counts as a comma here), items and commas alternating, and every
// number that ends in it is below 2^32; then those numbers are written. At the first block
// that is not taken the scanner stops, at the point after the last number written, for
// the item scanner to go on.

struct BlockState {
  std::uint64_t previousDigits = 0;  // of the block before
  std::uint64_t previousZeros = 0;
  std::uint64_t previousStarts = 0;  // first digits of numbers
  std::uint64_t parity = 0;          // all ones when an item was the last event before the block
};

struct BlockMasks {
  std::uint64_t digits = 0, commas = 0, zeros = 0;
};

// What the checks found in a block: per byte after a number (`after`), whether the
// number has a second, third and fourth digit from its end, and whether it has a fifth
// (`longer`); where numbers start, and where they started in the block before.
struct BlockNumbers {
  std::uint64_t after, two, three, four, longer, starts, startsBefore;
  unsigned items;
};

// Each bit the parity of the set bits at and below it.
inline std::uint64_t prefixParityShifts(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// The checks of one block; `parity` is prefixParityShifts or a quicker equal, `count`
// counts set bits. False when the block is not taken or holds more numbers than `left`.
template <class Parity, class Count>
inline bool checkBlock(const BlockMasks& m, BlockState& state, std::size_t left, Parity parity, Count count,
                       BlockNumbers& out) {
  const std::uint64_t digits = m.digits, before = state.previousDigits;
  // Digits one to ten places back.
  auto back = [&](int k) { return digits << k | before >> (64 - k); };
  std::uint64_t back1 = back(1), back2 = back(2), back3 = back(3), back4 = back(4);
  std::uint64_t starts = digits & ~back1;
  // Items and commas alternate, an item first: an event is an item exactly when it is the
  // odd one counted from the list's start.
  std::uint64_t events = starts | m.commas;
  std::uint64_t odd = parity(events) ^ state.parity;
  std::uint64_t bad = (starts & ~odd) | (m.commas & odd);
  const std::uint64_t five = digits & back1 & back2 & back3 & back4;         // ends five digits
  bad |= five & back(5) & back(6) & back(7) & back(8) & back(9) & back(10);  // eleven or more
  std::uint64_t zeroBefore = m.zeros << 1 | state.previousZeros >> 63;
  bad |= digits & zeroBefore & ~back2;  // a digit after a number's leading zero
  out.after = ~digits & back1;          // the byte after each number
  out.items = count(out.after);
  if (bad || out.items > left) return false;
  out.two = back2;
  out.three = back2 & back3;
  out.four = back2 & back3 & back4;
  out.longer = out.after & out.four & back(5);
  out.starts = starts;
  out.startsBefore = state.previousStarts;
  state.parity = std::uint64_t{0} - (odd >> 63);  // the parity of all events so far
  state.previousDigits = digits;
  state.previousZeros = m.zeros;
  state.previousStarts = starts;
  return true;
}

// Eight digit bytes (0..9, the first the most significant) folded into their number.
inline std::uint64_t foldEight(std::uint64_t v) {
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
  return (v * 10000 + (v >> 32)) & 0xFFFFFFFFull;
}

// The number of a checked block whose byte after it is at bit i, from its bytes in the
// text: the eight bytes before that byte (those that are not its digits masked off),
// folded, and for nine or ten digits the one or two before. 2^32 or more when it does not
// fit a cell. `text` is where the whole text begins.
inline std::uint64_t numberAt(std::uintptr_t base, unsigned i, const BlockNumbers& numbers, std::uintptr_t text) {
  // The number's first digit: in this block, or (at most ten bytes back) in the one before.
  const std::uint64_t below = numbers.starts & ((std::uint64_t{1} << i) - 1);
  const int first = below ? 63 - __builtin_clzll(below) : -1 - __builtin_clzll(numbers.startsBefore);
  const unsigned digits = i - static_cast<unsigned>(first);
  const std::uintptr_t end = base + i;
  const char* p = reinterpret_cast<const char*>(end);
  std::uint64_t word = 0;
  if (end - text >= 8) {
    std::memcpy(&word, p - 8, 8);
  } else {
    for (unsigned k = 0; k < digits && k < 8; ++k)
      word |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[-1 - static_cast<int>(k)])) << (56 - 8 * k);
  }
  // Digits to 0..9 (no borrow between bytes), then the bytes before the number masked off.
  word ^= 0x3030303030303030ull;
  word &= ~std::uint64_t{0} << (8 * (8 - std::min(digits, 8u)));
  std::uint64_t value = foldEight(word);
  if (digits > 8) {
    std::uint64_t top = static_cast<unsigned>(p[-9] - '0');
    if (digits == 10) top += std::uint64_t{10} * static_cast<unsigned>(p[-10] - '0');
    value += top * 100000000u;
  }
  return value;
}

// Writes the numbers of a checked block one at a time; false when one does not fit a cell.
inline bool writeNumbers(std::uintptr_t base, const BlockNumbers& numbers, std::uintptr_t text, std::uint32_t* out) {
  std::uint64_t all = 0;
  for (std::uint64_t after = numbers.after; after; after &= after - 1) {
    std::uint64_t value = numberAt(base, static_cast<unsigned>(__builtin_ctzll(after)), numbers, text);
    all |= value;
    *out++ = static_cast<std::uint32_t>(value);
  }
  return all <= 0xFFFFFFFFu;
}

// The masks of 64 readable bytes at p.
inline BlockMasks blockMasks(const char* p) {
  BlockMasks m;
#if defined(__SSE2__)
  const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9), comma = _mm_set1_epi8(',');
  for (std::size_t k = 0; k < 4; ++k) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    __m128i d = _mm_sub_epi8(x, zero);
    auto bits = [k](__m128i v) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << (16 * k);
    };
    m.digits |= bits(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d));
    m.commas |= bits(_mm_cmpeq_epi8(x, comma));
    m.zeros |= bits(_mm_cmpeq_epi8(x, zero));
  }
#else
  for (int i = 0; i < 64; ++i) {
    std::uint64_t bit = std::uint64_t{1} << i;
    if (isDigit(p[i])) m.digits |= bit;
    if (p[i] == ',') m.commas |= bit;
    if (p[i] == '0') m.zeros |= bit;
  }
#endif
  return m;
}

// Reads the list by blocks from a point where an item begins, the numbers of each block
// with writeNumbers. `text` is where the whole text begins.
Scan scanBlocksPortable(ScanPoint& point, const char* close, Cells& cells, Progress& progress, const char* text) {
  const auto start = reinterpret_cast<std::uintptr_t>(point.at), hi = reinterpret_cast<std::uintptr_t>(close);
  const auto origin = reinterpret_cast<std::uintptr_t>(text);
  std::uintptr_t resume = start;  // the point after the last number read, once there is one
  bool resumeAfterItem = false;
  BlockState state;
  std::uint32_t* out = cells.room();
  std::size_t n = cells.n, room = cells.cells.size();
  const std::size_t count = cells.count;
  std::uintptr_t base = start & ~std::uintptr_t{63};
  for (; base <= hi; base += 64) {
    // Numbers that end in the block are read from up to ten bytes before it.
    if (base - origin >= progress.next && base >= start + 16)
      progress.fire(reinterpret_cast<const char*>(base), reinterpret_cast<const char*>(std::min(resume, base - 16)));
    BlockMasks masks;
    if (base >= start && hi - base >= 64) {
      masks = blockMasks(reinterpret_cast<const char*>(base));
    } else {
      // An end block: its bytes outside the list read as 0.
      char bytes[64] = {};
      std::uintptr_t from = std::max(base, start), to = std::min(base + 64, hi);
      if (to > from) std::memcpy(bytes + (from - base), reinterpret_cast<const char*>(from), to - from);
      masks = blockMasks(bytes);
    }
    if (hi - base < 64) masks.commas |= 1ull << (hi - base);  // the "]"
    BlockNumbers numbers;
    if (!checkBlock(masks, state, count - n, prefixParityShifts, bitCount, numbers)) break;
    if (n + 32 > room) {
      cells.n = n;
      out = cells.room();
      room = cells.cells.size();
    }
    if (!writeNumbers(base, numbers, origin, out + n)) break;
    n += numbers.items;
    if (numbers.after) {
      resume = base + 63 - static_cast<unsigned>(__builtin_clzll(numbers.after));
      resumeAfterItem = true;
    }
  }
  cells.n = n;
  if (base > hi) {
    point = {close + 1, true};
    return Scan::Done;
  }
  point = {reinterpret_cast<const char*>(resume), resumeAfterItem};
  return Scan::Stopped;
}

#if defined(TILTMAZE_JSON_AVX512)

AVX512_CODE const char* listExtentAvx512(const char* p, const char* end, std::size_t& commas) {
  const __m512i zero = _mm512_set1_epi8('0'), nine = _mm512_set1_epi8(9), comma = _mm512_set1_epi8(',');
  const __m512i space = _mm512_set1_epi8(' ');
  // By the low four bits: tab, line feed and carriage return stand for themselves; byte 0
  // maps to 1 so that a zero byte is no white space.
  const __m512i controls =
      _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_setr_epi8(1, 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', 0, 0, '\r', 0, 0));
  std::size_t count = 0;
  for (;;) {
    std::size_t left = static_cast<std::size_t>(end - p);
    __mmask64 valid = left >= 64 ? ~0ull : (1ull << left) - 1;
    __m512i x = _mm512_maskz_loadu_epi8(valid, p);
    std::uint64_t digit = _mm512_cmple_epu8_mask(_mm512_sub_epi8(x, zero), nine);
    std::uint64_t commaBits = _mm512_cmpeq_epi8_mask(x, comma);
    std::uint64_t ws = _mm512_cmpeq_epi8_mask(x, space) | _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(controls, x), x);
    std::uint64_t stop = ~(digit | commaBits | ws);  // bytes past the end read as 0: a stop
    if (stop) {
      unsigned i = static_cast<unsigned>(_tzcnt_u64(stop));
      commas = count + static_cast<std::size_t>(_mm_popcnt_u64(commaBits & ((1ull << i) - 1)));
      return p + i;
    }
    count += static_cast<std::size_t>(_mm_popcnt_u64(commaBits));
    p += 64;
  }
}

// The 64 bytes from `from`, those outside [lo, hi) read as 0 and never touched in memory.
AVX512_CODE inline __m512i loadSpan(std::uintptr_t from, std::uintptr_t lo, std::uintptr_t hi) {
  std::uintptr_t begin = lo > from ? lo - from : 0;
  std::uintptr_t end = hi > from ? std::min<std::uintptr_t>(hi - from, 64) : 0;
  std::uint64_t mask = 0;
  if (begin < end) mask = (end == 64 ? ~0ull : (1ull << end) - 1) & ~((1ull << begin) - 1);
  return _mm512_maskz_loadu_epi8(mask, reinterpret_cast<const void*>(from));
}

// The low half of x. (The masked forms of these intrinsics, here and below, keep g++ 12
// from warning about the undefined vectors the plain ones start from.)
AVX512_CODE inline __m256i low256(__m512i x) { return _mm512_maskz_extracti64x4_epi64(0xFF, x, 0); }

AVX512_CODE inline unsigned popcount64(std::uint64_t x) { return static_cast<unsigned>(_mm_popcnt_u64(x)); }

// Each bit the parity of the set bits at and below it, as a carry-less product with all ones.
AVX512_CODE inline std::uint64_t prefixParityClmul(std::uint64_t x) {
  return static_cast<std::uint64_t>(
      _mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(x)), _mm_set1_epi8(-1), 0)));
}

// Ten times each byte (kept to the low eight bits).
AVX512_CODE inline __m512i timesTen(__m512i x) {
  __m512i two = _mm512_add_epi8(x, x);
  __m512i eight = _mm512_add_epi8(_mm512_add_epi8(two, two), _mm512_add_epi8(two, two));
  return _mm512_add_epi8(eight, two);
}

// One block of 64 bytes from `base`: checks it and writes the numbers that end in it to
// out (which has room for 32); false when it is not taken. `xk` are the bytes from
// base - k; `last` tells that the "]" (at hi) lies in the block.
AVX512_CODE inline __attribute__((always_inline)) bool scanBlock(__m512i x0, __m512i x1, __m512i x2, __m512i x3,
                                                                 __m512i x4, std::uintptr_t base, std::uintptr_t hi,
                                                                 bool last, BlockState& state, std::uint32_t* out,
                                                                 std::size_t left, std::uintptr_t text,
                                                                 BlockNumbers& numbers) {
  const __m512i zero = _mm512_set1_epi8('0'), nine = _mm512_set1_epi8(9), comma = _mm512_set1_epi8(',');
  BlockMasks masks;
  masks.digits = _mm512_cmple_epu8_mask(_mm512_sub_epi8(x0, zero), nine);
  masks.commas = _mm512_cmpeq_epi8_mask(x0, comma);
  masks.zeros = _mm512_cmpeq_epi8_mask(x0, zero);
  if (last) masks.commas |= 1ull << (hi - base);  // the "]"
  if (!checkBlock(masks, state, left, prefixParityClmul, popcount64, numbers)) return false;
  const std::uint64_t after = numbers.after;
  // At each byte after a number, its last two digits and the two before as numbers
  // below 100 (digits that are not the number's own count 0), then packed in order.
  __m512i d1 = _mm512_sub_epi8(x1, zero), d2 = _mm512_sub_epi8(x2, zero), d3 = _mm512_sub_epi8(x3, zero),
          d4 = _mm512_sub_epi8(x4, zero);
  __m512i low = _mm512_mask_add_epi8(d1, numbers.two, d1, timesTen(d2));
  __m512i high = _mm512_mask_add_epi8(_mm512_maskz_mov_epi8(numbers.three, d3), numbers.four, d3, timesTen(d4));
  low = _mm512_maskz_compress_epi8(after, low);
  high = _mm512_maskz_compress_epi8(after, high);
  // Pairs (low, high) in 16-bit lanes, each low + 100 * high.
  const __m512i interleave =
      _mm512_set_epi8(95, 31, 94, 30, 93, 29, 92, 28, 91, 27, 90, 26, 89, 25, 88, 24, 87, 23, 86, 22, 85, 21, 84, 20,
                      83, 19, 82, 18, 81, 17, 80, 16, 79, 15, 78, 14, 77, 13, 76, 12, 75, 11, 74, 10, 73, 9, 72, 8, 71,
                      7, 70, 6, 69, 5, 68, 4, 67, 3, 66, 2, 65, 1, 64, 0);
  __m512i value = _mm512_maddubs_epi16(_mm512_permutex2var_epi8(low, interleave, high), _mm512_set1_epi16(0x6401));
  // At most 32 numbers end in 64 bytes; out has room for 32.
  _mm512_storeu_si512(out, _mm512_maskz_cvtepu16_epi32(0xFFFF, low256(value)));
  _mm512_storeu_si512(out + 16, _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm512_maskz_extracti64x4_epi64(0xFF, value, 1)));
  // Numbers of five digits or more (flipped tiles, say) one by one, over what was written.
  std::uint64_t all = 0;
  for (std::uint64_t longer = numbers.longer; longer; longer &= longer - 1) {
    const unsigned i = static_cast<unsigned>(_tzcnt_u64(longer));
    const std::uint64_t number = numberAt(base, i, numbers, text);
    all |= number;
    out[_mm_popcnt_u64(after & ((std::uint64_t{1} << i) - 1))] = static_cast<std::uint32_t>(number);
  }
  return all <= 0xFFFFFFFFu;
}

// Reads the list 64 bytes at a time from a point where an item begins. Stops at the first
// block scanBlock does not take, at the point after the last number read.
AVX512_CODE Scan scanBlocksAvx512(ScanPoint& point, const char* close, Cells& cells, Progress& progress) {
  const auto start = reinterpret_cast<std::uintptr_t>(point.at), hi = reinterpret_cast<std::uintptr_t>(close);
  std::uintptr_t resume = start;  // the point after the last number read, once there is one
  bool resumeAfterItem = false;
  BlockState state;
  std::uint32_t* out = cells.room();
  std::size_t n = cells.n, room = cells.cells.size();
  const std::size_t count = cells.count;
  // Blocks whose bytes, and the four before them, all lie in the list are read whole.
  const std::uintptr_t wholeFrom = start + 4, wholeTo = hi >= 64 ? hi - 64 : 0;
  const auto origin = reinterpret_cast<std::uintptr_t>(progress.begin);
  std::uintptr_t base = start & ~std::uintptr_t{63};
  for (; base <= hi; base += 64) {
    // Numbers that end in the block are read from up to ten bytes before it.
    if (base - origin >= progress.next && base >= start + 16)
      progress.fire(reinterpret_cast<const char*>(base), reinterpret_cast<const char*>(std::min(resume, base - 16)));
    __m512i x0, x1, x2, x3, x4;
    if (base >= wholeFrom && base <= wholeTo) {
      x0 = _mm512_loadu_si512(reinterpret_cast<const void*>(base));
      x1 = _mm512_loadu_si512(reinterpret_cast<const void*>(base - 1));
      x2 = _mm512_loadu_si512(reinterpret_cast<const void*>(base - 2));
      x3 = _mm512_loadu_si512(reinterpret_cast<const void*>(base - 3));
      x4 = _mm512_loadu_si512(reinterpret_cast<const void*>(base - 4));
    } else {
      x0 = loadSpan(base, start, hi);
      x1 = loadSpan(base - 1, start, hi);
      x2 = loadSpan(base - 2, start, hi);
      x3 = loadSpan(base - 3, start, hi);
      x4 = loadSpan(base - 4, start, hi);
    }
    if (n + 32 > room) {
      cells.n = n;
      out = cells.room();
      room = cells.cells.size();
    }
    BlockNumbers numbers;
    if (!scanBlock(x0, x1, x2, x3, x4, base, hi, hi - base < 64, state, out + n, count - n, origin, numbers)) break;
    n += numbers.items;
    if (numbers.after) {
      resume = base + 63 - _lzcnt_u64(numbers.after);
      resumeAfterItem = true;
    }
  }
  cells.n = n;
  if (base > hi) {
    point = {close + 1, true};
    return Scan::Done;
  }
  point = {reinterpret_cast<const char*>(resume), resumeAfterItem};
  return Scan::Stopped;
}

#endif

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
    avx512_ = chosenScanner == scanners::Scanner::Avx512;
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

namespace scanners {

bool available(Scanner scanner) { return scanner == Scanner::Portable || avx512Available(); }

Scanner current() { return chosenScanner; }

bool use(Scanner scanner) {
  if (!available(scanner)) return false;
  chosenScanner = scanner;
  return true;
}

}  // namespace scanners

Value decode(std::string_view text, const DecodeOptions& options) try {
  // Only a text near the size limit is looked at before reading (a scalar document
  // may be two bytes longer): the reader gives back the pages of leading white space
  // as it passes them, a scan here would not.
  if (text.size() > kMaxTextBytes - 2) {
    std::size_t first = 0;
    while (first < text.size() && isSpace(static_cast<unsigned char>(text[first]))) ++first;
    if (first == text.size()) return {};
    bool scalar = text[first] != '[' && text[first] != '{';
    if (text.size() > kMaxTextBytes - (scalar ? 2 : 0)) return {};
  }
  ScratchLease lease;
  Reader reader(text, lease.get(), options);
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
