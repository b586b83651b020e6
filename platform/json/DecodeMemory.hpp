// The reader and the memory under it: the pages of text it has passed are offered back to
// the caller (the release callback of DecodeOptions), and the pages of a large list it
// is about to fill are made present in one call. Internal to the JSON readers; not
// installed.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>

#include "quarrow_platform/json/Json.hpp"

namespace platform::json::decoding {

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

// Makes the pages wholly inside [data, data + bytes) present in one call rather than at a
// fault each as they are first written; where the system cannot, they come at a fault
// each as before.
void makePresent(const void* data, std::size_t bytes);

}  // namespace platform::json::decoding
