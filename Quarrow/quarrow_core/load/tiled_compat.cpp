// Rewrites maps saved by Tiled 1.8 and later into the older record form the
// engine reads. Leans on zlib (zlib and gzip streams) and libzstd for layer data;
// every decode is capped at the layer's cell count, and the cells of all layers at
// the map's budget, so bad input cannot grow memory. Infinite maps' layers are laid
// out over the boxes of their own chunks, within the same budget.
#include "Quarrow/quarrow_core/load/tiled_compat.hpp"

#include <libdeflate.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#include "Quarrow/quarrow_core/load/groups.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"

namespace quarrow::tiled_compat {

namespace {

using platform::Table;
using platform::Value;

using Bytes = std::vector<unsigned char>;

// Output is read in slices of this size, so a small corrupt stream never makes a
// large buffer even when the layer claims many cells.
constexpr std::size_t kSlice = std::size_t{64} * 1024;

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string layerName(const Value& layer, std::size_t position) {
  Value name = layer.get("name");
  if (name.isText()) return "layer " + quoted(name.asText());
  return "layer " + std::to_string(position);
}

std::string tilesetName(const Value& tileset, std::size_t position) {
  Value name = tileset.get("name");
  if (name.isText()) return "tileset " + quoted(name.asText());
  return "tileset " + std::to_string(position);
}

// A whole number in [0, limit], or nothing.
bool wholeNumber(const Value& v, double limit, std::uint64_t* out) {
  if (!v.isNumber()) return false;
  double d = v.asNumber();
  if (!(d >= 0) || d > limit || d != std::floor(d)) return false;
  *out = static_cast<std::uint64_t>(d);
  return true;
}

// ---- properties ------------------------------------------------------------

// A property list ([{name, type, value}, ...]) becomes a name -> value table.
// Values keep the type the file gives them; a name -> value table is left alone.
bool normaliseProperties(const Value& owner, const std::string& who, std::string& problem) {
  Value props = owner.get("properties");
  Table* list = props.asTable();
  if (list == nullptr || list->length() == 0) return true;
  Value table = Value::table();
  for (const auto& [key, value] : list->keyed()) table.set(key, value);
  std::size_t position = 0;
  for (const Value& entry : list->positional()) {
    ++position;
    Value name = entry.get("name");
    if (!name.isText()) {
      problem = who + ": property " + std::to_string(position) + " of its property list has no name";
      return false;
    }
    table.set(name, entry.get("value"));
  }
  owner.set("properties", table);
  return true;
}

// ---- layer data ------------------------------------------------------------

// The cells the tile layers of one map may hold in all (setting `maxMapCells`),
// whatever their form: plain lists, encoded or compressed data, chunks. Counted
// before anything is decoded, so a small file cannot ask for large grids however
// many layers it has.
struct CellBudget {
  std::uint64_t limit = 0;
  std::uint64_t used = 0;

  CellBudget() {
    const double setting = settings::get("maxMapCells").asNumber(0);
    limit = setting >= 0 && setting < 1.8e19 ? static_cast<std::uint64_t>(setting) : 0;
  }
  // Takes `cells` more; false, with the problem, past the limit.
  bool take(std::uint64_t cells, const std::string& who, std::string& problem) {
    if (cells <= limit && used <= limit - cells) {
      used += cells;
      return true;
    }
    problem = who + ": the map's tile layers would hold " + std::to_string(used + cells) +
              " cells, more than its budget of " + std::to_string(limit) + " (setting `maxMapCells`)";
    return false;
  }
};

struct Grid {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t cells() const { return width * height; }
  std::uint64_t bytes() const { return cells() * 4; }
  std::string text() const { return std::to_string(width) + " x " + std::to_string(height); }
};

// Each digit's six bits as they fall in the three bytes of its group of four, the
// group's bytes in memory order, one table per place in the group; anything else
// (white space, '=', other characters) gives a value with bit 24 set, so one test
// of the four OR-ed together tells a plain group from one that needs a closer look.
struct Base64Tables {
  std::array<std::array<std::uint32_t, 256>, 4> place{};
  Base64Tables() {
    constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (auto& t : place) t.fill(0x01FFFFFF);
    for (std::uint32_t d = 0; d < 64; ++d) {
      const auto c = static_cast<unsigned char>(kDigits[d]);
      place[0][c] = d << 2;
      place[1][c] = d >> 4 | (d & 15) << 12;
      place[2][c] = (d >> 2) << 8 | (d & 3) << 22;
      place[3][c] = d << 16;
    }
  }
};

const Base64Tables kBase64;

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QUARROW_BASE64_AVX2 1
// 32 digits a step, where the processor has AVX2: each byte's two halves pick from
// small tables whether it is a digit and what to add to it to get its six bits, the
// groups' bits are packed with two multiply-adds and the 24 bytes gathered. Stops at
// the first 32 that are not all plain digits (white space, padding, a bad character),
// which the caller then reads as it reads the rest. `o` needs 8 bytes of room past
// the 24 each step gives. Gives how many digits it read.
__attribute__((target("avx2"))) std::size_t decodeBase64Avx2(const unsigned char* s, std::size_t n, unsigned char*& o) {
  const __m256i lowTable =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
                       0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i highTable =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i shiftTable = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                              -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i slash = _mm256_set1_epi8(0x2F);
  const __m256i pairs = _mm256_set1_epi32(0x01400140);
  const __m256i quads = _mm256_set1_epi32(0x00011000);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                                         9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32, o += 24) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(in, 4), slash);
    const __m256i low = _mm256_and_si256(in, slash);
    const __m256i lowClass = _mm256_shuffle_epi8(lowTable, low);
    const __m256i highClass = _mm256_shuffle_epi8(highTable, high);
    if (!_mm256_testz_si256(lowClass, highClass)) break;
    const __m256i shift = _mm256_shuffle_epi8(shiftTable, _mm256_add_epi8(_mm256_cmpeq_epi8(in, slash), high));
    const __m256i digits = _mm256_add_epi8(in, shift);
    const __m256i packed = _mm256_madd_epi16(_mm256_maddubs_epi16(digits, pairs), quads);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(packed, order), gather);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), bytes);
  }
  return i;
}

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

int base64Digit(unsigned char c) {
  std::uint32_t v = kBase64.place[3][c];
  return v >> 24 ? -1 : static_cast<int>(v >> 16);
}

// Standard base64; white space is skipped, the "=" padding may be left out.
// `out` gets room for every byte the text can give; the count written is `size`.
bool decodeBase64(std::string_view text, std::unique_ptr<unsigned char[]>& out, std::size_t& size, std::string& why) {
  // Room past the last group for the widest store a step makes: 4 bytes of a group,
  // 32 of the wide steps.
  out.reset(new unsigned char[text.size() / 4 * 3 + 32]);
  unsigned char* o = out.get();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const auto& t = kBase64.place;
  std::uint32_t bits = 0;
  int count = 0;  // digits in the current group of four
  std::size_t padding = 0;
  std::size_t i = 0;
  while (true) {
    // Whole groups of plain digits, at a table look-up per digit and no branch.
    if (count == 0 && padding == 0) {
#if defined(QUARROW_BASE64_AVX2)
      if (hasAvx2()) i += decodeBase64Avx2(s + i, n - i, o);
#endif
      for (; i + 4 <= n; i += 4, o += 3) {
        std::uint32_t group = t[0][s[i]] | t[1][s[i + 1]] | t[2][s[i + 2]] | t[3][s[i + 3]];
        if (group >> 24) break;
        if constexpr (std::endian::native == std::endian::little) {
          std::memcpy(o, &group, 4);
        } else {
          o[0] = static_cast<unsigned char>(group);
          o[1] = static_cast<unsigned char>(group >> 8);
          o[2] = static_cast<unsigned char>(group >> 16);
        }
      }
    }
    if (i >= n) break;
    // White space, padding, a bad character or a group cut by either: one at a time.
    const unsigned char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c == '=') {
      ++padding;
      ++i;
      continue;
    }
    int digit = base64Digit(c);
    if (digit < 0 || padding > 0) {
      why = digit < 0 ? "a character that is not base64 at offset " + std::to_string(i)
                      : "text after the '=' padding at offset " + std::to_string(i);
      return false;
    }
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    if (++count == 4) {
      *o++ = static_cast<unsigned char>(bits >> 16);
      *o++ = static_cast<unsigned char>(bits >> 8);
      *o++ = static_cast<unsigned char>(bits);
      bits = 0;
      count = 0;
    }
    ++i;
  }
  if (count == 1 || (padding > 0 && count + padding != 4) || padding > 2) {
    why = "a last group of digits that is cut short";
    return false;
  }
  if (count == 2) *o++ = static_cast<unsigned char>(bits >> 4);
  if (count == 3) {
    *o++ = static_cast<unsigned char>(bits >> 10);
    *o++ = static_cast<unsigned char>(bits >> 2);
  }
  size = static_cast<std::size_t>(o - out.get());
  return true;
}

// Appends one slice of output, refusing to pass the layer's byte count.
bool appendCapped(Bytes& out, const unsigned char* data, std::size_t size, std::uint64_t cap) {
  if (out.size() + size > cap) return false;
  out.insert(out.end(), data, data + size);
  return true;
}

// zlib or gzip stream -> bytes, a slice at a time. Gives the reason on failure.
bool inflateData(std::span<const unsigned char> in, bool gzip, std::uint64_t cap, Bytes& out, std::string& why) {
  z_stream zs{};
  if (inflateInit2(&zs, gzip ? 16 + MAX_WBITS : MAX_WBITS) != Z_OK) {
    why = "could not start the decoder";
    return false;
  }
  std::array<unsigned char, kSlice> slice;
  zs.next_in = const_cast<unsigned char*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  bool ok = true;
  while (rc != Z_STREAM_END) {
    zs.next_out = slice.data();
    zs.avail_out = static_cast<uInt>(slice.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_BUF_ERROR || (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)) {
      why = "is truncated";
      ok = false;
      break;
    }
    if (rc != Z_OK && rc != Z_STREAM_END) {
      why = "is corrupt";
      ok = false;
      break;
    }
    if (!appendCapped(out, slice.data(), slice.size() - zs.avail_out, cap)) {
      why = "holds more than the layer's cells";
      ok = false;
      break;
    }
  }
  if (ok && zs.avail_in != 0) {
    why = "is corrupt (bytes after the end of the stream)";
    ok = false;
  }
  inflateEnd(&zs);
  return ok;
}

// Deflate gives at most 1032 bytes for each byte of its stream (258 bytes a code
// of 2 bits); a stream shorter than this for the layer's bytes cannot fill it.
constexpr std::uint64_t kDeflateMaxRatio = 1032;

// A zlib or gzip stream straight into the layer's cells with libdeflate, which
// needs the whole output at hand: its size is the layer's, known before the
// stream is read. Gives false, writing nothing of note, for anything but a
// stream that ends exactly at the input's end and gives at most the layer's
// bytes; zlib then reads it again, slice by slice, for the verdict and reason it
// has always given. So are left to zlib: a stream too short to fill the layer
// (no buffer of the layer's size is made for it) and a gzip header with its own
// check value (which libdeflate skips and zlib checks).
bool inflateIntoCells(std::span<const unsigned char> in, bool gzip, std::uint64_t bytes,
                      std::vector<std::uint32_t>& cells, std::size_t& written) {
  if (in.size() * kDeflateMaxRatio + 64 < bytes) return false;
  constexpr unsigned char kGzipHeaderCheck = 0x02;
  if (gzip && in.size() >= 4 && (in[3] & kGzipHeaderCheck)) return false;
  struct Free {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  thread_local std::unique_ptr<libdeflate_decompressor, Free> decompressor(libdeflate_alloc_decompressor());
  if (!decompressor) return false;
  cells.resize(bytes / 4);
  std::size_t read = 0;
  written = 0;
  const libdeflate_result rc = gzip ? libdeflate_gzip_decompress_ex(decompressor.get(), in.data(), in.size(),
                                                                    cells.data(), bytes, &read, &written)
                                    : libdeflate_zlib_decompress_ex(decompressor.get(), in.data(), in.size(),
                                                                    cells.data(), bytes, &read, &written);
  if (rc != LIBDEFLATE_SUCCESS || read != in.size()) {
    std::vector<std::uint32_t>().swap(cells);
    return false;
  }
  return true;
}

// zstd frames -> bytes. The frame's declared size is not trusted: output is
// read slice by slice and capped, and the window the decoder may allocate is
// limited.
bool unzstdData(std::span<const unsigned char> in, std::uint64_t cap, Bytes& out, std::string& why) {
  ZSTD_DStream* ds = ZSTD_createDStream();
  if (ds == nullptr) {
    why = "could not start the decoder";
    return false;
  }
  // Streams of unknown size carry the window of their compression level (up to
  // 2^23 for the command line's levels 1-19) however little they hold; above
  // that, a window larger than the layer's bytes is refused. 27 is zstd's own limit.
  int windowLog = 23;
  while (windowLog < 27 && (std::uint64_t{1} << windowLog) < cap) ++windowLog;
  ZSTD_DCtx_setParameter(ds, ZSTD_d_windowLogMax, windowLog);
  std::array<unsigned char, kSlice> slice;
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  bool ok = true;
  bool frameOpen = false;
  // A frame is complete when the call that ends it returns 0; the data may hold
  // further frames. Once all input is read and no frame is open, the call is not
  // made again: with no input left it would begin a new frame and wait for its header.
  while (frameOpen || input.pos < input.size) {
    ZSTD_outBuffer output{slice.data(), slice.size(), 0};
    std::size_t ret = ZSTD_decompressStream(ds, &output, &input);
    if (ZSTD_isError(ret)) {
      // A window larger than the layer's bytes can only hold more than its cells.
      why = ZSTD_getErrorCode(ret) == ZSTD_error_frameParameter_windowTooLarge
                ? "holds more than the layer's cells"
                : std::string("is corrupt (") + ZSTD_getErrorName(ret) + ")";
      ok = false;
      break;
    }
    if (!appendCapped(out, slice.data(), output.pos, cap)) {
      why = "holds more than the layer's cells";
      ok = false;
      break;
    }
    frameOpen = ret != 0;
    // All input read and the slice not filled: the decoder holds nothing back, so
    // an open frame is cut short.
    if (frameOpen && input.pos == input.size && output.pos < output.size) break;
  }
  if (ok && (frameOpen || in.empty())) {
    why = "is truncated";
    ok = false;
  }
  ZSTD_freeDStream(ds);
  return ok;
}

bool parseCsv(std::string_view text, const Grid& grid, std::vector<std::uint32_t>& cells, std::string& why) {
  std::size_t i = 0;
  auto skipSpace = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  };
  skipSpace();
  while (i < text.size()) {
    std::uint64_t number = 0;
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && number <= 0xFFFFFFFFu) {
      number = number * 10 + static_cast<std::uint64_t>(text[i] - '0');
      ++i;
    }
    if (i == start || number > 0xFFFFFFFFu) {
      why = "csv data has no cell number at offset " + std::to_string(start);
      return false;
    }
    if (cells.size() == grid.cells()) {
      why = "csv data holds more than " + grid.text() + " cells";
      return false;
    }
    cells.push_back(static_cast<std::uint32_t>(number));
    skipSpace();
    if (i < text.size()) {
      if (text[i] != ',') {
        why = "csv data has no cell number at offset " + std::to_string(i);
        return false;
      }
      ++i;
      skipSpace();
    }
  }
  if (cells.size() != grid.cells()) {
    why = "csv data holds " + std::to_string(cells.size()) + " cells, not " + grid.text() + " = " +
          std::to_string(grid.cells());
    return false;
  }
  return true;
}

// Encoded, compressed or csv-text layer data becomes the plain list of cells.
bool normaliseData(const Value& layer, const std::string& who, const Value& map, CellBudget& budget,
                   std::string& problem) {
  if (!layer.get("chunks").isAbsent()) {
    problem = who + " is an infinite-map layer (chunks); save the map with a fixed size";
    return false;
  }
  Value encoding = layer.get("encoding");
  Value data = layer.get("data");
  if (encoding.isAbsent()) {
    const Table* list = data.asTable();
    return list == nullptr || budget.take(list->length(), who, problem);
  }
  if (!encoding.isText()) {
    problem = who + ": the data encoding is not a text";
    return false;
  }
  std::string_view how = encoding.asText();
  bool plainList = how == "csv" || how == "lua";
  if (!plainList && how != "base64") {
    problem = who + ": unknown data encoding " + quoted(how);
    return false;
  }
  if (plainList && data.isTable()) {  // Tiled writes "csv" (JSON) or "lua" beside a plain list
    layer.set("encoding", Value());
    layer.set("compression", Value());
    return budget.take(data.asTable()->length(), who, problem);
  }
  if (!data.isText()) {
    problem = who + ": " + std::string(how) + " data is not a text";
    return false;
  }

  Grid grid;
  Value width = layer.get("width").isAbsent() ? map.get("width") : layer.get("width");
  Value height = layer.get("height").isAbsent() ? map.get("height") : layer.get("height");
  if (!wholeNumber(width, 1e9, &grid.width) || !wholeNumber(height, 1e9, &grid.height)) {
    problem = who + ": the layer has no whole-number width and height";
    return false;
  }
  if (!budget.take(grid.cells(), who, problem)) return false;

  // Cells at 4 bytes each, as the table keeps them.
  std::vector<std::uint32_t> cells;
  std::string why;
  if (plainList) {
    cells.reserve(grid.cells());
    if (!parseCsv(data.asText(), grid, cells, why)) {
      problem = who + ": " + why;
      return false;
    }
  } else {
    std::unique_ptr<unsigned char[]> raw;
    std::size_t rawSize = 0;
    if (!decodeBase64(data.asText(), raw, rawSize, why)) {
      problem = who + ": bad base64 data (" + why + ")";
      return false;
    }
    const std::span<const unsigned char> input(raw.get(), rawSize);
    Value compression = layer.get("compression");
    std::string_view method = compression.asText();
    Bytes bytes;
    std::size_t written = 0;  // bytes written straight into the cells
    bool direct = false;
    bool ok = true;
    if (compression.isAbsent() || (compression.isText() && method.empty())) {
      bytes.assign(input.begin(), input.end());
    } else if (method == "zlib" || method == "gzip") {
      direct = inflateIntoCells(input, method == "gzip", grid.bytes(), cells, written);
      if (!direct) ok = inflateData(input, method == "gzip", grid.bytes(), bytes, why);
    } else if (method == "zstd") {
      ok = unzstdData(input, grid.bytes(), bytes, why);
    } else {
      problem = who + ": unknown compression " + (compression.isText() ? quoted(method) : compression.toString());
      return false;
    }
    if (!ok) {
      problem = who + ": " + std::string(method) + " data " + why;
      return false;
    }
    const std::size_t got = direct ? written : bytes.size();
    if (got != grid.bytes()) {
      problem = who + ": data has " + std::to_string(got) + " bytes; " + grid.text() + " cells need " +
                std::to_string(grid.bytes());
      return false;
    }
    // The compressed stream is gone before the cells are made.
    raw.reset();
    if (!direct) {
      cells.resize(grid.cells());
      if (!bytes.empty()) std::memcpy(cells.data(), bytes.data(), bytes.size());
    }
    // Cells are stored little-end first.
    if constexpr (std::endian::native == std::endian::big)
      for (std::uint32_t& cell : cells) cell = __builtin_bswap32(cell);
  }
  Value list = Value::table();
  list.asTable()->assignCells(std::move(cells));
  layer.set("data", list);
  layer.set("encoding", Value());
  layer.set("compression", Value());
  return true;
}

// ---- layers, objects, tilesets ---------------------------------------------

bool normaliseObjects(const Value& layer, const std::string& who, std::string& problem) {
  Table* objects = layer.get("objects").asTable();
  if (objects == nullptr) return true;
  std::size_t position = 0;
  for (const Value& object : objects->positional()) {
    ++position;
    const Table* fields = object.asTable();
    if (fields == nullptr) continue;
    // A layer can hold thousands of objects: one pass over each one's fields finds
    // what is read here, where a lookup by name would make a key text each time.
    bool listedProperties = false, hasType = false, hasEllipse = false, hasPoint = false;
    Value objectClass, shape;
    for (const auto& [key, value] : fields->keyed()) {
      const std::string_view name = key.asText();  // empty unless a text
      if (name == "properties")
        listedProperties = value.length() > 0;
      else if (name == "type")
        hasType = true;
      else if (name == "class")
        objectClass = value;
      else if (name == "ellipse")
        hasEllipse = true;
      else if (name == "point")
        hasPoint = true;
      else if (name == "shape")
        shape = value;
    }
    // The object's name for a message is only made when there is a problem to report.
    if (listedProperties && !normaliseProperties(object, "", problem)) {
      Value id = object.get("id");
      problem = "object " + (id.isNumber() ? platform::formatNumber(id.asNumber()) : std::to_string(position)) +
                " in " + who + problem;
      return false;
    }
    // Tiled 1.9 wrote an object's type as `class`.
    if (!hasType && !objectClass.isAbsent()) object.set("type", objectClass);
    // The Lua export names an ellipse and a point by their shape only.
    if (!hasEllipse && shape.asText() == "ellipse") object.set("ellipse", true);
    if (!hasPoint && shape.asText() == "point") object.set("point", true);
  }
  return true;
}

// Tiled's fourth flag bit, the 120-degree turn of hexagonal maps: the tile layers
// of hexagonal maps turn their tiles by it; anywhere else it is taken off the id,
// like a flip the engine reads, with a warning that the turn is not drawn.
constexpr std::uint32_t kTurnFlag = 0x10000000u;

bool takeTurnFlag(Value& gid) {
  std::uint64_t bits = 0;
  if (!wholeNumber(gid, 4294967295.0, &bits) || (bits & kTurnFlag) == 0) return false;
  gid = Value(static_cast<double>(bits & ~std::uint64_t{kTurnFlag}));
  return true;
}

// Every id OR-ed together, 32 bytes a step: a plain loop is left one id a step.
std::uint32_t allBitsOf(std::span<const std::uint32_t> ids) {
  std::uint64_t a = 0, b = 0, c = 0, d = 0;
  std::size_t i = 0;
  for (; i + 8 <= ids.size(); i += 8) {
    std::uint64_t w[4];
    std::memcpy(w, ids.data() + i, sizeof w);
    a |= w[0];
    b |= w[1];
    c |= w[2];
    d |= w[3];
  }
  const std::uint64_t wide = a | b | c | d;
  auto all = static_cast<std::uint32_t>(wide | wide >> 32);
  for (; i < ids.size(); ++i) all |= ids[i];
  return all;
}

void takeLayerTurnFlags(const Value& layer, std::size_t& turned) {
  if (Table* cells = layer.get("data").asTable()) {
    // Only ids at or above the flag can carry it; the positions of those that do are
    // gathered first, as a change may move the list to the other form.
    std::vector<std::size_t> flagged;
    const platform::Positional list = cells->positional();
    if (list.isCells()) {
      // Most maps carry no such flag: one quick pass says so.
      const std::span<const std::uint32_t> ids = list.cells();
      if ((allBitsOf(ids) & kTurnFlag) != 0)
        for (std::size_t i = 0; i < ids.size(); ++i)
          if ((ids[i] & kTurnFlag) != 0) flagged.push_back(i);
    } else {
      const std::span<const Value> ids = list.values();
      for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i].isNumber() && ids[i].asNumber() >= kTurnFlag) flagged.push_back(i);
    }
    for (std::size_t i : flagged) {
      Value cell = cells->positional()[i];
      if (takeTurnFlag(cell)) {
        cells->set(Value(static_cast<double>(i + 1)), cell);
        ++turned;
      }
    }
  }
  if (const Table* objects = layer.get("objects").asTable()) {
    const Value gidKey("gid");  // one key text for all the objects
    for (const Value& object : objects->positional()) {
      Value gid = object.get(gidKey);
      if (object.isTable() && takeTurnFlag(gid)) {
        object.set("gid", gid);
        ++turned;
      }
    }
  }
}

bool normaliseLayer(const Value& layer, const std::string& who, const Value& map, CellBudget& budget,
                    std::string& problem) {
  Value type = layer.get("type");
  if (type.asText() == "group") return true;  // nested layers are not read yet
  if (!normaliseProperties(layer, who, problem)) return false;
  if (type.asText() == "tilelayer") return normaliseData(layer, who, map, budget, problem);
  if (type.asText() == "objectgroup") return normaliseObjects(layer, who, problem);
  return true;
}

// ---- infinite maps ---------------------------------------------------------

// Every layer of the map, those inside groups too, in file order.
void allLayers(const Value& owner, std::vector<Value>& out) {
  // Deeper maps than the walk goes are refused before this.
  groups::walk(owner.get("layers"), [&](const Value& layer, std::span<const Value>) {
    if (layer.isTable()) out.push_back(layer);
  });
}

struct Chunk {
  Value record;
  std::int64_t x = 0, y = 0;
  std::uint64_t width = 0, height = 0;
};

bool chunkPlace(const Value& chunk, const std::string& who, std::size_t position, Chunk& out, std::string& problem) {
  auto coordinate = [&](const char* field, std::int64_t& to) {
    Value v = chunk.get(field);
    if (!v.isNumber() || v.asNumber() != std::floor(v.asNumber()) || !(std::abs(v.asNumber()) <= 1e9)) return false;
    to = static_cast<std::int64_t>(v.asNumber());
    return true;
  };
  out.record = chunk;
  if (!chunk.isTable() || !coordinate("x", out.x) || !coordinate("y", out.y) ||
      !wholeNumber(chunk.get("width"), 1e9, &out.width) || !wholeNumber(chunk.get("height"), 1e9, &out.height)) {
    problem = who + ": chunk " + std::to_string(position) + " has no whole-number x, y, width and height";
    return false;
  }
  return true;
}

// A rectangle of cells in Tiled's cell numbers: [left, right) x [top, bottom).
struct Box {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool any = false;
  void widen(const Chunk& c) {
    if (c.width == 0 || c.height == 0) return;
    const std::int64_t r = c.x + static_cast<std::int64_t>(c.width), b = c.y + static_cast<std::int64_t>(c.height);
    left = any ? std::min(left, c.x) : c.x;
    top = any ? std::min(top, c.y) : c.y;
    right = any ? std::max(right, r) : r;
    bottom = any ? std::max(bottom, b) : b;
    any = true;
  }
  void widen(const Box& other) {
    if (!other.any) return;
    widen(Chunk{Value(), other.left, other.top, static_cast<std::uint64_t>(other.right - other.left),
                static_cast<std::uint64_t>(other.bottom - other.top)});
  }
  Grid grid() const {
    if (!any) return {};
    return {static_cast<std::uint64_t>(right - left), static_cast<std::uint64_t>(bottom - top)};
  }
};

// Lays the chunks of each tile layer into a grid over the box of that layer's own
// chunks, placed in the map by `_startx` and `_starty`; the map becomes the box
// around all layers' boxes and its origin moves to that box's corner. A layer holds
// only its own box, so layers far apart cost what their chunks cover, not the map.
bool layOutChunks(const Value& map, const CellBudget& budget, std::string& problem) {
  std::vector<Value> layers;
  allLayers(map, layers);
  bool infinite = false;
  for (const Value& layer : layers) infinite = infinite || layer.get("chunks").isTable();
  if (!infinite) return true;

  // The boxes, of each layer and of all of them.
  std::vector<std::vector<Chunk>> chunksOf(layers.size());
  std::vector<Box> boxOf(layers.size());
  Box all;
  CellBudget trial = budget;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const Value& layer = layers[i];
    const std::string who = layerName(layer, i + 1);
    if (layer.get("type").asText() != "tilelayer") continue;
    const Table* chunks = layer.get("chunks").asTable();
    if (chunks == nullptr) {
      // A fixed-size layer among infinite ones covers the map from cell (0, 0).
      if (!layer.get("chunks").isAbsent()) {
        problem = who + ": `chunks` is not a list";
        return false;
      }
      Chunk whole;
      Value record =
          platform::makeTable({{"x", 0},
                               {"y", 0},
                               {"width", layer.get("width").isAbsent() ? map.get("width") : layer.get("width")},
                               {"height", layer.get("height").isAbsent() ? map.get("height") : layer.get("height")},
                               {"data", layer.get("data")}});
      if (!chunkPlace(record, who, 1, whole, problem)) return false;
      chunksOf[i].push_back(whole);
    } else {
      std::size_t position = 0;
      for (const Value& chunk : chunks->positional()) {
        Chunk placed;
        if (!chunkPlace(chunk, who, ++position, placed, problem)) return false;
        chunksOf[i].push_back(placed);
      }
    }
    for (const Chunk& c : chunksOf[i]) boxOf[i].widen(c);
    all.widen(boxOf[i]);
    // Checked before any cell is made; the layers' own pass counts the cells.
    if (!trial.take(boxOf[i].grid().cells(), who, problem)) return false;
  }
  const Grid mapGrid = all.grid();
  const std::int64_t left = all.any ? all.left : 0, top = all.any ? all.top : 0;

  for (std::size_t i = 0; i < layers.size(); ++i) {
    const Value& layer = layers[i];
    if (layer.get("type").asText() != "tilelayer") continue;
    const std::string who = layerName(layer, i + 1);
    const Box& box = boxOf[i];
    const Grid grid = box.grid();
    // The grid is laid out in cells; should a chunk hold anything else (which the
    // reader's check then reports by its place in the grid), in values from there on.
    std::vector<std::uint32_t> cells(grid.cells(), 0);
    std::vector<Value> values;
    std::size_t position = 0;
    for (const Chunk& c : chunksOf[i]) {
      ++position;
      if (c.width == 0 || c.height == 0) continue;
      // Each chunk decodes as a layer of its own size, in the layer's encoding; its
      // cells are already counted in the layer's box.
      Value piece = platform::makeTable({{"width", static_cast<double>(c.width)},
                                         {"height", static_cast<double>(c.height)},
                                         {"encoding", layer.get("encoding")},
                                         {"compression", layer.get("compression")},
                                         {"data", c.record.get("data")}});
      const std::string chunkWho = who + " chunk " + std::to_string(position);
      CellBudget chunkBudget;
      chunkBudget.limit = std::numeric_limits<std::uint64_t>::max();
      if (!normaliseData(piece, chunkWho, map, chunkBudget, problem)) return false;
      const Table* data = piece.get("data").asTable();
      if (data == nullptr || data->length() != c.width * c.height) {
        problem = chunkWho + ": holds " + std::to_string(data ? data->length() : 0) + " cells, not " +
                  std::to_string(c.width) + " x " + std::to_string(c.height);
        return false;
      }
      const std::uint64_t column = static_cast<std::uint64_t>(c.x - box.left),
                          row = static_cast<std::uint64_t>(c.y - box.top);
      const platform::Positional from = data->positional();
      if (from.isCells() && values.empty()) {
        for (std::uint64_t y = 0; y < c.height; ++y)
          std::copy_n(from.cells().begin() + static_cast<std::ptrdiff_t>(y * c.width), c.width,
                      cells.begin() + static_cast<std::ptrdiff_t>((row + y) * grid.width + column));
        continue;
      }
      if (values.empty()) {
        values.assign(cells.begin(), cells.end());
        std::vector<std::uint32_t>().swap(cells);
      }
      for (std::uint64_t y = 0; y < c.height; ++y)
        for (std::uint64_t x = 0; x < c.width; ++x) values[(row + y) * grid.width + column + x] = from[y * c.width + x];
    }
    Value list = Value::table();
    if (values.empty())
      list.asTable()->assignCells(std::move(cells));
    else
      list.asTable()->assignPositional(std::move(values));
    layer.set("data", list);
    layer.set("chunks", Value());
    layer.set("encoding", Value());
    layer.set("compression", Value());
    layer.set("width", static_cast<double>(grid.width));
    layer.set("height", static_cast<double>(grid.height));
    layer.set("startx", Value());
    layer.set("starty", Value());
    layer.set("_startx", static_cast<double>(box.any ? box.left - left : 0));
    layer.set("_starty", static_cast<double>(box.any ? box.top - top : 0));
  }

  // Everything placed in pixels moves with the origin.
  const double dx = static_cast<double>(left) * map.get("tilewidth").asNumber(0);
  const double dy = static_cast<double>(top) * map.get("tileheight").asNumber(0);
  auto shift = [](const Value& owner, const char* field, double by) {
    Value v = owner.get(field);
    if (v.isNumber()) owner.set(field, v.asNumber() - by);
  };
  for (const Value& layer : layers) {
    const std::string_view type = layer.get("type").asText();
    if (type == "objectgroup") {
      if (const Table* objects = layer.get("objects").asTable())
        for (const Value& object : objects->positional()) {
          if (!object.isTable()) continue;
          shift(object, "x", dx);
          shift(object, "y", dy);
        }
    } else if (type == "imagelayer") {
      shift(layer, "offsetx", dx);
      shift(layer, "offsety", dy);
    }
  }
  map.set("width", static_cast<double>(mapGrid.width));
  map.set("height", static_cast<double>(mapGrid.height));
  Value part = map.get("_quarrow");
  if (!part.isTable()) {
    part = Value::table();
    map.set("_quarrow", part);
  }
  part.set("infiniteOrigin", platform::makeTable({{"x", static_cast<double>(left)}, {"y", static_cast<double>(top)}}));
  return true;
}

// Properties from the `tiles` list are copied to `tileproperties` under the
// local id as decimal text. A tiles entry replaces a tileproperties entry of the
// same id: the list is what Tiled itself reads back, so it is the newer word.
bool normaliseTileset(const Value& tileset, const std::string& who, std::string& problem) {
  if (!normaliseProperties(tileset, who, problem)) return false;
  // The Lua export names a tileset file by `filename`.
  if (tileset.get("source").isAbsent() && tileset.get("filename").isText()) {
    tileset.set("source", tileset.get("filename"));
    tileset.set("filename", Value());
  }
  Table* tiles = tileset.get("tiles").asTable();
  if (tiles == nullptr) return true;
  std::size_t position = 0;
  for (const Value& tile : tiles->positional()) {
    ++position;
    if (!tile.isTable()) continue;
    std::uint64_t id = 0;
    bool hasId = wholeNumber(tile.get("id"), 4294967295.0, &id);
    std::string name = who + " tile " + (hasId ? std::to_string(id) : "at position " + std::to_string(position));
    if (!normaliseProperties(tile, name, problem)) return false;
    // The tile's collision shapes: the Lua export names them `objectGroup`.
    if (tile.get("objectgroup").isAbsent() && tile.get("objectGroup").isTable()) {
      tile.set("objectgroup", tile.get("objectGroup"));
      tile.set("objectGroup", Value());
    }
    if (tile.get("objectgroup").isTable() &&
        !normaliseObjects(tile.get("objectgroup"), name + " collision shapes", problem))
      return false;
    Value props = tile.get("properties");
    if (!props.isTable()) continue;
    if (!hasId) {
      problem = name + " has properties but no whole-number id";
      return false;
    }
    Value tileproperties = tileset.get("tileproperties");
    if (!tileproperties.isTable()) {
      tileproperties = Value::table();
      tileset.set("tileproperties", tileproperties);
    }
    tileproperties.set(std::to_string(id), props);
  }
  return true;
}

// The Lua export writes the background colour as a list {r, g, b} or {r, g, b, a} of
// 0..255; the record form is "#rrggbb".
void normaliseBackgroundColour(const Value& map) {
  Value colour = map.get("backgroundcolor");
  if (!colour.isTable() || colour.length() < 3) return;
  char text[8];
  int channel[3];
  for (int i = 0; i < 3; ++i) {
    Value c = colour.get(i + 1);
    if (!c.isNumber() || !(c.asNumber() >= 0 && c.asNumber() <= 255)) return;
    channel[i] = static_cast<int>(c.asNumber());
  }
  std::snprintf(text, sizeof text, "#%02x%02x%02x", channel[0], channel[1], channel[2]);
  map.set("backgroundcolor", text);
}

// A layer inside a group, counted by the grid it will decode to.
bool countNested(const Value& layer, const Value& map, CellBudget& budget, std::string& problem) {
  const std::string who = layerName(layer, 0);
  if (const Table* list = layer.get("data").asTable()) return budget.take(list->length(), who, problem);
  if (!layer.get("data").isText()) return true;  // its own pass reports what it is
  std::uint64_t width = 0, height = 0;
  const Value w = layer.get("width").isAbsent() ? map.get("width") : layer.get("width");
  const Value h = layer.get("height").isAbsent() ? map.get("height") : layer.get("height");
  if (!wholeNumber(w, 1e9, &width) || !wholeNumber(h, 1e9, &height)) return true;
  return budget.take(width * height, who, problem);
}

bool normaliseMap(const Value& map, std::string& problem) {
  if (!map.isTable()) {
    problem = "the map record is not a table";
    return false;
  }
  if (!normaliseProperties(map, "map", problem)) return false;
  normaliseBackgroundColour(map);
  CellBudget budget;
  if (!layOutChunks(map, budget, problem)) return false;
  if (Table* layers = map.get("layers").asTable()) {
    std::size_t position = 0;
    for (const Value& layer : layers->positional()) {
      ++position;
      if (layer.isTable() && !normaliseLayer(layer, layerName(layer, position), map, budget, problem)) return false;
    }
  }
  // The layers inside groups are brought into the record form when the groups are
  // laid out; their cells are counted now, so that the budget is the whole map's.
  std::vector<Value> all;
  allLayers(map, all);
  std::unordered_set<const Table*> topLevel;
  if (const Table* layers = map.get("layers").asTable())
    for (const Value& layer : layers->positional()) topLevel.insert(layer.asTable());
  for (const Value& layer : all)
    if (layer.get("type").asText() == "tilelayer" && topLevel.count(layer.asTable()) == 0 &&
        !countNested(layer, map, budget, problem))
      return false;
  if (Table* tilesets = map.get("tilesets").asTable()) {
    std::size_t position = 0;
    for (const Value& tileset : tilesets->positional()) {
      ++position;
      if (tileset.isTable() && !normaliseTileset(tileset, tilesetName(tileset, position), problem)) return false;
    }
  }
  return true;
}

}  // namespace

bool normalise(const Value& record, std::string* problem) {
  std::string local;
  std::string& text = problem != nullptr ? *problem : local;
  text.clear();
  return normaliseMap(record, text);
}

std::size_t takeTurnFlags(const Value& record) {
  std::vector<Value> layers;
  allLayers(record, layers);
  std::size_t turned = 0;
  // Hexagonal maps keep the flag on their cells: the tile layer turns such tiles.
  const bool hexagonal = record.get("orientation") == Value("hexagonal");
  for (const Value& layer : layers) {
    if (hexagonal && layer.get("type") == Value("tilelayer")) continue;
    takeLayerTurnFlags(layer, turned);
  }
  return turned;
}

}  // namespace quarrow::tiled_compat
