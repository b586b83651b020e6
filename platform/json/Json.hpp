// JSON text to Value trees and back. Decoding never throws: text that is not
// valid JSON gives absent. Arrays become positional tables, objects keyed tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "quarrow_platform/value/Value.hpp"

namespace platform::json {

// Arrays and objects nest at most this deep; deeper text does not decode, and the
// writer puts null for tables nested deeper.
inline constexpr int kMaxDepth = 1024;

// Decodes one JSON document; absent when the text does not decode. JSON null
// gives absent (and so leaves no entry inside a table). Numbers become doubles
// (-0 stays -0; numbers past the double range do not decode, those below it become
// 0); a later duplicate key replaces the earlier one's value in the earlier one's
// place. Lists of whole numbers 0..2^32 - 1 become tables of cells (Positional).
// Texts must be UTF-8; documents longer than 4 GiB - 1 bytes do not decode.
Value decode(std::string_view text);

inline constexpr std::size_t kReleaseStep = std::size_t{4} << 20;

// What reading a document came to, for a caller that asks (DecodeOptions::report).
struct DecodeReport {
  // The estimated memory of the decoded tree, in bytes, so far: tables, list items
  // (4 bytes a cell, and room for 32 more after a list's last), record entries and
  // long texts.
  std::size_t treeBytes = 0;
  bool overBudget = false;    // the tree passed maxTreeBytes, so the text did not decode
  std::size_t keys = 0;       // distinct object keys
  std::size_t keyProbes = 0;  // slots of the key table looked at to find or place them
};

// How a document is read.
struct DecodeOptions {
  // When set, called as reading passes each `releaseEvery` bytes of the text, with an
  // offset (growing from call to call) before which the reader will not look at the text
  // again: a caller reading a memory-mapped file may give those pages back. It must not
  // change the text at or after the offset.
  std::function<void(std::size_t)> release;
  std::size_t releaseEvery = kReleaseStep;  // at least 1
  // When not 0, a document whose decoded tree would pass this many bytes (as
  // DecodeReport::treeBytes counts them) does not decode; reading stops there.
  std::size_t maxTreeBytes = 0;
  DecodeReport* report = nullptr;  // when set, filled in as the document is read
};

Value decode(std::string_view text, const DecodeOptions& options);

// The same on simdjson's DOM parser: slower, kept for measurement and as a
// reference in cross-checks. Unlike decode it refuses integers beyond 64 bits.
Value decodeWithDom(std::string_view text);

// Writes a value as JSON on one line: absent as null; numbers with up to 14
// significant digits, infinities and not-a-number as the texts "inf", "-inf",
// "nan" (JSON has no such numbers; a text keeps what they were and reads back to
// the same output, where null would drop the entry); a
// non-empty table whose keys are exactly 1..n as an array; any other table as an
// object whose keys are written as texts (numbers as formatNumber, booleans as
// "true"/"false"). Functions and objects are written as their toString() text.
// Object keys are sorted when sortKeys is true, else in table order.
// Texts are escaped as JSON needs; bytes that are not valid UTF-8 are written as
// U+FFFD. A table met again inside itself (a cycle) is written as null.
std::string encode(const Value& value, bool sortKeys = true);

}  // namespace platform::json
