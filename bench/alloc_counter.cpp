/*
 * Forwards the C allocation functions to glibc's own __libc_ entry points and keeps three
 * process-wide counters: live bytes, their peak, and blocks handed out. A successful allocation
 * goes through added() and a release through removed(). Both size the block with
 * malloc_usable_size, so the amount taken off matches the amount put on. The accessors in
 * varn::bench read the counters without a lock, and resetPeakHeap() restarts the peak from the
 * live figure.
 */
#include "bench/alloc_counter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
void __libc_free(void* p);
}

namespace varn::bench {
namespace {

// Constant-initialised, so malloc calls made before dynamic initialisers run are counted too.
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};
std::atomic<std::int64_t> allocations{0};

void added(void* p) {
  if (p == nullptr) return;
  allocations.fetch_add(1, std::memory_order_relaxed);
  const auto size = static_cast<std::int64_t>(malloc_usable_size(p));
  const auto now = live.fetch_add(size, std::memory_order_relaxed) + size;
  auto seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once this thread's total is stored or another
  // thread has recorded one at least as high.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

// Has to run before the block is released, because the size is read from the block itself.
void removed(void* p) {
  if (p != nullptr)
    live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

}  // namespace

std::int64_t liveHeapBytes() {
  return live.load(std::memory_order_relaxed);
}
std::int64_t peakHeapBytes() {
  return peak.load(std::memory_order_relaxed);
}
void resetPeakHeap() {
  peak.store(live.load(std::memory_order_relaxed), std::memory_order_relaxed);
}
std::int64_t allocationCount() {
  return allocations.load(std::memory_order_relaxed);
}

}  // namespace varn::bench

// glibc routes its own internal allocations through these symbols as well, so every block is
// counted on the way in and on the way out.
extern "C" {

void* malloc(std::size_t size) {
  void* p = __libc_malloc(size);
  varn::bench::added(p);
  return p;
}

void* calloc(std::size_t count, std::size_t size) {
  void* p = __libc_calloc(count, size);
  varn::bench::added(p);
  return p;
}

void* realloc(void* old, std::size_t size) {
  // Read before the call, since a successful realloc may already have freed old.
  const auto before = old == nullptr ? 0 : static_cast<std::int64_t>(malloc_usable_size(old));
  void* p = __libc_realloc(old, size);
  if (p == nullptr && size != 0) return p;  // the old block is untouched
  varn::bench::live.fetch_sub(before, std::memory_order_relaxed);
  // A successful resize counts as one more allocation; going from 24 usable bytes to 40 changes
  // live by -24 + 40 = 16.
  varn::bench::added(p);
  return p;
}

void* reallocarray(void* old, std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) return nullptr;
  return realloc(old, bytes);
}

void* memalign(std::size_t alignment, std::size_t size) {
  void* p = __libc_memalign(alignment, size);
  varn::bench::added(p);
  return p;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  // The second test rejects what is not a power of two: 24 is a multiple of 8, but 24 & 23 is 16.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = memalign(alignment, size);
  if (p == nullptr && size != 0) return ENOMEM;
  *out = p;
  return 0;
}

void* valloc(std::size_t size) {
  void* p = __libc_valloc(size);
  varn::bench::added(p);
  return p;
}

void* pvalloc(std::size_t size) {
  void* p = __libc_pvalloc(size);
  varn::bench::added(p);
  return p;
}

void free(void* p) {
  varn::bench::removed(p);
  __libc_free(p);
}

}  // extern "C"
