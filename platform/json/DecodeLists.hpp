// The list scanners' shared parts: the result of a scan, the point where one stops, the
// cells of a list as they are read, and the scanners the value reader calls (the
// portable ones in DecodeLists.cpp, the AVX-512 ones in DecodeListsAvx512.cpp).
// Internal to the reader (Decode*.cpp); not installed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "quarrow_platform/json/DecodeMemory.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TILTMAZE_JSON_AVX512 1
#endif

namespace platform::json::decoding {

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
    constexpr std::size_t kLarge = std::size_t{8} << 20;
    if (count * sizeof(std::uint32_t) >= kLarge) makePresent(cells.data(), count * sizeof(std::uint32_t));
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

// Whether this processor can run the AVX-512 scanners.
bool avx512Available();

// The first byte from p that is not a digit, comma or white space (or end), and the
// commas before it.
const char* listExtentPortable(const char* p, const char* end, std::size_t& commas);

// Reads items one at a time from the point until it passes `until` (where it stops only
// just after a comma) or the list ends.
Scan scanItems(ScanPoint& point, const char* close, Cells& cells, const char* until);

// Reads the list by blocks of 64 bytes from a point where an item begins; stops at the
// first block it does not take. `text` is where the whole text begins.
Scan scanBlocksPortable(ScanPoint& point, const char* close, Cells& cells, Progress& progress, const char* text);

#if defined(TILTMAZE_JSON_AVX512)
// The same two on AVX-512, for a processor where avx512Available().
const char* listExtentAvx512(const char* p, const char* end, std::size_t& commas);
Scan scanBlocksAvx512(ScanPoint& point, const char* close, Cells& cells, Progress& progress);
#endif

}  // namespace platform::json::decoding
