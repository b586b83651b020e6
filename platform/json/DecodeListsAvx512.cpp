// The list scanners on AVX-512 (with AVX-512 VBMI2 and BMI2): a list's extent 64 bytes
// at a time, and its blocks of 64 bytes, their numbers of up to four digits converted
// in vectors. Compiled for that target function by function, so that the rest of the
// program runs anywhere; called only where decoding::avx512Available().
#include "quarrow_platform/json/DecodeLists.hpp"

#if defined(TILTMAZE_JSON_AVX512)

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "quarrow_platform/json/DecodeBlocks.hpp"

#define AVX512_CODE \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt,lzcnt,pclmul")))

namespace platform::json::decoding {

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

namespace {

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

}  // namespace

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

}  // namespace platform::json::decoding

#endif
