// The texts a document's reading makes once and shares: object keys, one text per
// distinct key of a document (a table keyed with a per-process secret, and for each key
// the key that came after it last time), and short texts that come again. Internal to
// the reader (Decode*.cpp); not installed.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <string_view>
#include <vector>

#include "quarrow_platform/value/Value.hpp"

namespace platform::json::decoding {

// Each reader file that includes these has them as its own (nothing here crosses from
// file to file), so the compiler may inline them as it does a file's own functions.
namespace {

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

inline const HashKey& hashKey() {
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

inline std::uint64_t hashText(std::string_view text, const TextWords& words) {
  const HashKey& key = hashKey();
  std::uint64_t h = fold(words.first ^ key.a, words.last ^ key.b ^ text.size());
  for (std::size_t i = 8; i + 8 < text.size(); i += 8) {  // the middle of longer texts
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    h = fold(h ^ word ^ key.a, key.c);
  }
  return fold(h, key.c);
}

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

}  // namespace

}  // namespace platform::json::decoding
