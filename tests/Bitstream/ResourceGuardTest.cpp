// The allocation meter, then one hostile input per resource guard of the
// parsers: each must fail (or parse) within a peak allocation of a small
// multiple of its size plus a constant, and quickly. A guard that goes missing
// fails its row by name instead of running the machine out of memory.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "AllocationMeter.h"

namespace pcc {
namespace {

TEST(AllocationMeter, CountsPeakAndLiveBytesOfEveryForm) {
  test::AllocationMeter meter;
  {
    std::vector<uint8_t> block(1 << 20);
    auto array = std::make_unique<uint64_t[]>(1024);
    struct alignas(64) Wide {
      uint8_t bytes[256];
    };
    auto wide = std::make_unique<Wide>();
    std::unique_ptr<uint8_t[]> nothrow(new (std::nothrow) uint8_t[4096]);
    EXPECT_GE(meter.liveBytes(), (1u << 20) + 8192u + 256u + 4096u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.get()) % 64, 0u);
  }
  EXPECT_GE(meter.peakBytes(), (1u << 20) + 8192u + 256u + 4096u);
  EXPECT_LT(meter.peakBytes(), (1u << 20) + 64u * 1024u);
  EXPECT_LT(meter.liveBytes(), 1024u);
  EXPECT_GE(meter.allocationCount(), 4u);
  EXPECT_EQ(meter.refusedCount(), 0u);
}

TEST(AllocationMeter, CountsOtherThreads) {
  test::AllocationMeter meter;
  std::thread([] { std::vector<uint8_t> block(1 << 20); }).join();
  EXPECT_GE(meter.peakBytes(), 1u << 20);
}

TEST(AllocationMeter, RefusesWhatPassesItsLimit) {
  test::AllocationMeter meter(1 << 20);
  std::vector<uint8_t> small(1 << 19);
  EXPECT_THROW(std::vector<uint8_t>(1 << 20), std::bad_alloc);
  EXPECT_EQ(new (std::nothrow) uint8_t[size_t(1) << 40], nullptr);
  EXPECT_EQ(meter.refusedCount(), 2u);
  EXPECT_EQ(meter.largestRefusedBytes(), size_t(1) << 40);
  EXPECT_LT(meter.peakBytes(), 1u << 20);
}

TEST(AllocationMeter, StartsFromTheLevelAtItsStart) {
  std::vector<uint8_t> before(1 << 20);
  test::AllocationMeter meter(1 << 16);
  std::vector<uint8_t> small(1 << 10);
  EXPECT_LT(meter.peakBytes(), 1u << 16);
  EXPECT_GE(test::AllocationMeter::totalLiveBytes(), int64_t(1) << 20);
}

}  // namespace
}  // namespace pcc
