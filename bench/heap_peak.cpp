// Counts the heap the process holds, and its high-water mark, by standing in for
// the C library's allocation functions (the executable's own definitions win over
// the C library's for every shared library too, Box2D's included). glibc only;
// elsewhere the counts stay at zero.
#include "heap_peak.hpp"

#include <atomic>
#include <cstddef>

#if defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<long long> gInUse{0}, gPeak{0};

void* noted(void* p) {
  if (p != nullptr) {
    const long long now =
        gInUse.fetch_add(static_cast<long long>(malloc_usable_size(p))) + static_cast<long long>(malloc_usable_size(p));
    long long peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
  }
  return p;
}

void forget(void* p) {
  if (p != nullptr) gInUse.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) noexcept { return noted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) noexcept { return noted(__libc_calloc(count, size)); }
void free(void* p) noexcept {
  forget(p);
  __libc_free(p);
}
void* realloc(void* p, std::size_t size) noexcept {
  const long long before = p != nullptr ? static_cast<long long>(malloc_usable_size(p)) : 0;
  void* q = __libc_realloc(p, size);
  // A failed realloc leaves the block as it was; one to size 0 frees it.
  if (q != nullptr || size == 0) gInUse.fetch_sub(before);
  return noted(q);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept { return noted(__libc_memalign(alignment, size)); }
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  return noted(__libc_memalign(alignment, size));
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
  void* p = noted(__libc_memalign(alignment, size));
  if (p == nullptr && size != 0) return 12;  // ENOMEM
  *out = p;
  return 0;
}
void* valloc(std::size_t size) noexcept {
  return noted(__libc_memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size));
}
}

namespace heap_peak {
double inUse() { return static_cast<double>(gInUse.load()); }
double peak() { return static_cast<double>(gPeak.load()); }
void resetPeak() { gPeak.store(gInUse.load()); }
bool counting() { return true; }
}  // namespace heap_peak

#else

namespace heap_peak {
double inUse() { return 0; }
double peak() { return 0; }
void resetPeak() {}
bool counting() { return false; }
}  // namespace heap_peak

#endif
