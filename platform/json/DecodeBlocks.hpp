// What the block scanners of both kinds (portable and AVX-512) share: the check of a
// block's bit masks and the reading of a number from the bytes before its end.
// Internal to the reader (Decode*.cpp); not installed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform::json::decoding {

// Each reader file that includes these has them as its own (nothing here crosses from
// file to file), so the compiler may inline them as it does a file's own functions.
namespace {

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

// The checks of one block; `parity` is prefixParityShifts or a quicker equal, `count`
// counts set bits. False when the block is not taken or holds more numbers than `left`.
// Always inlined: only inside an AVX-512 caller can the AVX-512 `parity` and `count` be
// inlined into it in turn.
template <class Parity, class Count>
inline __attribute__((always_inline)) bool checkBlock(const BlockMasks& m, BlockState& state, std::size_t left,
                                                      Parity parity, Count count, BlockNumbers& out) {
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

}  // namespace

}  // namespace platform::json::decoding
