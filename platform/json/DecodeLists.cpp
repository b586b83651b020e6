// The portable list scanners (SSE2 where there is SSE2, else byte by byte): a list's
// extent, its items one at a time, and its blocks of 64 bytes; and which scanner decode
// uses on each thread.
#include "quarrow_platform/json/DecodeLists.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "quarrow_platform/json/DecodeBlocks.hpp"
#include "quarrow_platform/json/DecodeText.hpp"
#include "quarrow_platform/json/Scanners.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::json {

namespace decoding {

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

namespace {

thread_local scanners::Scanner chosenScanner =
    avx512Available() ? scanners::Scanner::Avx512 : scanners::Scanner::Portable;

// Set bits (without relying on the popcnt instruction).
inline unsigned bitCount(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
}

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace decoding

namespace scanners {

bool available(Scanner scanner) { return scanner == Scanner::Portable || decoding::avx512Available(); }

Scanner current() { return decoding::chosenScanner; }

bool use(Scanner scanner) {
  if (!available(scanner)) return false;
  decoding::chosenScanner = scanner;
  return true;
}

}  // namespace scanners

}  // namespace platform::json
