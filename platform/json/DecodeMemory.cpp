// Making the pages of a large list present before it is filled (on Linux; elsewhere
// nothing is done and the pages come at a fault each).
#include "quarrow_platform/json/DecodeMemory.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace platform::json::decoding {

void makePresent(const void* data, std::size_t bytes) {
#if defined(__linux__)
  // Not huge pages: on a virtual machine that hands idle memory back to its host, huge
  // pages are the very memory it handed back, and the first load after a pause paid
  // several times a steady one for them (310 ms against 44 for a 4096 x 4096 map), where
  // small pages cost the same at any time.
  constexpr std::uintptr_t kPage = 4096;
  constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, Linux 5.14
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace platform::json::decoding
