// The sizes picture headers give, read through any reader with `bool read(bytes,
// count)` and `bool skip(count)`: SDL's file where the decoder reads on from the same
// file, a plain file where only the size is wanted (so that a program that reads maps
// needs no SDL). Each reader starts at the file's first byte and gives the size the
// decoder will make a surface of, or nothing when the header is not whole. Only
// formats whose decoder takes its size from one place in the header are read: a GIF
// decoder skips images it cannot read and makes a surface of a later one's size, so
// GIFs (like every other format) are not loaded at all.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>

#include "quarrow_platform/display/ImageSheet.hpp"

namespace platform::images::header {

inline std::uint32_t bigEndian32(const unsigned char* b) {
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}
inline std::uint32_t littleEndian32(const unsigned char* b) {
  return std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[1]} << 8 | b[0];
}
inline int bigEndian16(const unsigned char* b) { return b[0] << 8 | b[1]; }
inline int littleEndian16(const unsigned char* b) { return b[1] << 8 | b[0]; }

enum class Format { Png, Jpeg, Bmp, Other };

// The format the first bytes name; `rewind` goes back to the first byte.
template <class Reader, class Rewind>
Format formatOf(Reader& in, Rewind rewind) {
  unsigned char magic[8];
  if (!in.read(magic, sizeof magic) || !rewind()) return Format::Other;
  if (std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) return Format::Png;
  if (magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) return Format::Jpeg;
  if (magic[0] == 'B' && magic[1] == 'M') return Format::Bmp;
  return Format::Other;
}

// Signature, then the IHDR chunk first: length, "IHDR", width, height (each below 2^31).
template <class Reader>
std::optional<PictureSize> pngSize(Reader& in) {
  unsigned char b[24];
  if (!in.read(b, sizeof b) || std::memcmp(b + 12, "IHDR", 4) != 0) return std::nullopt;
  const std::uint32_t w = bigEndian32(b + 16), h = bigEndian32(b + 20);
  if (w > INT_MAX || h > INT_MAX) return std::nullopt;
  return PictureSize{static_cast<int>(w), static_cast<int>(h)};
}

// Marker segments up to the first start of frame (SOF0 to SOF15 but DHT, JPG and
// DAC), which holds the height and width; a scan or the end before it has no size.
template <class Reader>
std::optional<PictureSize> jpegSize(Reader& in) {
  unsigned char b[8];
  if (!in.read(b, 2)) return std::nullopt;  // the start-of-image marker, checked by the caller
  for (;;) {
    if (!in.read(b, 1)) return std::nullopt;
    if (b[0] != 0xFF) return std::nullopt;
    unsigned char marker = 0xFF;
    while (marker == 0xFF)  // fill bytes before the marker
      if (!in.read(&marker, 1)) return std::nullopt;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length follows
    if (marker == 0xD9 || marker == 0xDA || marker == 0x00) return std::nullopt;
    if (!in.read(b, 2)) return std::nullopt;
    const int length = bigEndian16(b);
    if (length < 2) return std::nullopt;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 7 || !in.read(b, 5)) return std::nullopt;
      return PictureSize{bigEndian16(b + 3), bigEndian16(b + 1)};
    }
    if (!in.skip(length - 2)) return std::nullopt;
  }
}

// The file header, then the info header: its size, then width and height, 16-bit
// in the old 12-byte form, else 32-bit (a negative height runs top down).
template <class Reader>
std::optional<PictureSize> bmpSize(Reader& in) {
  unsigned char b[26];
  if (!in.read(b, 22)) return std::nullopt;
  const std::uint32_t infoSize = littleEndian32(b + 14);
  if (infoSize == 12) return PictureSize{littleEndian16(b + 18), littleEndian16(b + 20)};
  if (infoSize < 16 || !in.read(b + 22, 4)) return std::nullopt;
  const auto w = static_cast<std::int32_t>(littleEndian32(b + 18));
  const auto h = static_cast<std::int32_t>(littleEndian32(b + 22));
  if (w < 0 || h == INT32_MIN) return std::nullopt;
  return PictureSize{w, h < 0 ? -h : h};
}

}  // namespace platform::images::header
