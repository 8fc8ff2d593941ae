#pragma once

#include <cstddef>
#include <cstdint>

namespace pcc::test {

// Counts the heap memory the test binary holds through operator new.
//
// The test support library replaces the global operator new and delete (every
// form: plain, array, nothrow, aligned, sized), so every C++ allocation of the
// binary and of the library it tests is counted, live bytes at all times. A
// meter is a scoped guard: while it exists it records the peak of the live
// bytes above the level at its start, and with a limit it refuses (std::bad_alloc,
// or null for the nothrow forms) any allocation that would take the live bytes
// more than the limit above that level. A test of a resource guard thus fails
// by name, with the size asked for, instead of running the machine out of
// memory. Memory from malloc or posix_memalign directly is not counted.
//
// One meter at a time; the counters are atomic, so allocations of other
// threads are counted too.
class AllocationMeter {
 public:
  static constexpr size_t NO_LIMIT = SIZE_MAX;

  explicit AllocationMeter(size_t limitBytes = NO_LIMIT);
  ~AllocationMeter();
  AllocationMeter(const AllocationMeter&) = delete;
  AllocationMeter& operator=(const AllocationMeter&) = delete;

  // Highest live bytes above the start level so far.
  size_t peakBytes() const;
  // Live bytes above the start level now (0 when below it).
  size_t liveBytes() const;
  // Allocations made since the start.
  uint64_t allocationCount() const;
  // Allocations refused for the limit, and the largest size one of them asked for.
  uint64_t refusedCount() const;
  size_t largestRefusedBytes() const;

  // Live bytes of the whole binary (meter or not).
  static int64_t totalLiveBytes();
};

}  // namespace pcc::test
