#include "AllocationMeter.h"

#include <malloc.h>

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <new>

namespace pcc::test {
namespace {

// Live bytes of the whole binary, counted by usable block size (what
// malloc_usable_size reports for the block, which free gives back).
std::atomic<int64_t> g_liveBytes{0};

// The meter in force, if any.
std::atomic<bool> g_metering{false};
std::atomic<int64_t> g_baseBytes{0};
std::atomic<int64_t> g_peakBytes{0};
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_refused{0};
std::atomic<size_t> g_largestRefused{0};
std::atomic<size_t> g_limitBytes{AllocationMeter::NO_LIMIT};

// Whether an allocation of size bytes stays within the meter's limit; counts a refusal.
bool allowed(size_t size) {
  if (!g_metering.load(std::memory_order_relaxed)) {
    return true;
  }
  const size_t limit = g_limitBytes.load(std::memory_order_relaxed);
  if (limit == AllocationMeter::NO_LIMIT) {
    return true;
  }
  const int64_t above = g_liveBytes.load(std::memory_order_relaxed) - g_baseBytes.load(std::memory_order_relaxed);
  const size_t used = above > 0 ? static_cast<size_t>(above) : 0;
  if (size <= limit && used <= limit - size) {
    return true;
  }
  g_refused.fetch_add(1, std::memory_order_relaxed);
  size_t largest = g_largestRefused.load(std::memory_order_relaxed);
  while (size > largest && !g_largestRefused.compare_exchange_weak(largest, size, std::memory_order_relaxed)) {
  }
  return false;
}

void counted(void* p) {
  const int64_t bytes = static_cast<int64_t>(malloc_usable_size(p));
  const int64_t live = g_liveBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  if (g_metering.load(std::memory_order_relaxed)) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    int64_t peak = g_peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
  }
}

void* allocate(size_t size, size_t alignment, bool nothrow) {
  if (!allowed(size)) {
    if (nothrow) {
      return nullptr;
    }
    throw std::bad_alloc();
  }
  size = size == 0 ? 1 : size;
  void* p = nullptr;
  for (;;) {
    if (alignment <= alignof(std::max_align_t)) {
      p = std::malloc(size);
    } else if (posix_memalign(&p, alignment, size) != 0) {
      p = nullptr;
    }
    if (p != nullptr) {
      break;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      if (nothrow) {
        return nullptr;
      }
      throw std::bad_alloc();
    }
    handler();
  }
  counted(p);
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) {
    return;
  }
  g_liveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

AllocationMeter::AllocationMeter(size_t limitBytes) {
  [[maybe_unused]] const bool wasMetering = g_metering.exchange(false);
  assert(!wasMetering && "one allocation meter at a time");
  const int64_t live = g_liveBytes.load();
  g_baseBytes.store(live);
  g_peakBytes.store(live);
  g_allocations.store(0);
  g_refused.store(0);
  g_largestRefused.store(0);
  g_limitBytes.store(limitBytes);
  g_metering.store(true);
}

AllocationMeter::~AllocationMeter() {
  g_metering.store(false);
  g_limitBytes.store(NO_LIMIT);
}

size_t AllocationMeter::peakBytes() const {
  const int64_t above = g_peakBytes.load() - g_baseBytes.load();
  return above > 0 ? static_cast<size_t>(above) : 0;
}

size_t AllocationMeter::liveBytes() const {
  const int64_t above = g_liveBytes.load() - g_baseBytes.load();
  return above > 0 ? static_cast<size_t>(above) : 0;
}

uint64_t AllocationMeter::allocationCount() const { return g_allocations.load(); }
uint64_t AllocationMeter::refusedCount() const { return g_refused.load(); }
size_t AllocationMeter::largestRefusedBytes() const { return g_largestRefused.load(); }
int64_t AllocationMeter::totalLiveBytes() { return g_liveBytes.load(); }

}  // namespace pcc::test

// ---- The replacement global allocation functions ----------------------------

using pcc::test::allocate;
using pcc::test::release;

void* operator new(size_t size) { return allocate(size, 0, false); }
void* operator new[](size_t size) { return allocate(size, 0, false); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0, true); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0, true); }
void* operator new(size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<size_t>(alignment), false);
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<size_t>(alignment), false);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<size_t>(alignment), true);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<size_t>(alignment), true);
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
