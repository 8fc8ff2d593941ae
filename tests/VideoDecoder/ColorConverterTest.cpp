/*
 * Covers what the converter keeps besides its conversions: a scratch buffer that grows on demand,
 * the clamp helper, and the processor feature word shared by the whole process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "Common/PCCMath.h"
#include "Platform/CpuFeatures.h"
#include "VideoDecoder/ColorConverter.h"

namespace {

using pcc::ColorConverter;

TEST(ColorConverter, TempBufferOnlyGrows) {
  ColorConverter converter;
  EXPECT_EQ(converter.getTempBuffer(), nullptr);
  EXPECT_EQ(converter.getTempBufferSize(), 0u);
  ASSERT_TRUE(converter.ensureTempBuffer(1000));
  const int16_t* first = converter.getTempBuffer();
  ASSERT_NE(first, nullptr);
  // The 16-byte alignment must also hold after the buffer has grown, so it is checked again below.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
  EXPECT_EQ(converter.getTempBufferSize(), 1000u);
  ASSERT_TRUE(converter.ensureTempBuffer(1000));
  // A smaller request keeps both the pointer and the reported size of 1000.
  ASSERT_TRUE(converter.ensureTempBuffer(10));
  EXPECT_EQ(converter.getTempBuffer(), first);
  EXPECT_EQ(converter.getTempBufferSize(), 1000u);
  ASSERT_TRUE(converter.ensureTempBuffer(100000));
  EXPECT_EQ(converter.getTempBufferSize(), 100000u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(converter.getTempBuffer()) % 16, 0u);
  // The whole buffer is usable (AddressSanitizer checks the extent).
  int16_t* buffer = const_cast<int16_t*>(converter.getTempBuffer());
  buffer[0] = 1;
  // Sizes are in bytes, so 100000 bytes end at 16-bit element 49999.
  buffer[100000 / 2 - 1] = 2;
}

TEST(ColorConverter, ClampHelper) {
  EXPECT_EQ(pcc::clamp(5, 0, 3), 3);
  EXPECT_EQ(pcc::clamp(-2, 0, 3), 0);
  EXPECT_EQ(pcc::clamp(2, 0, 3), 2);
}

// Converters built from 8 threads at once all see one complete feature
// word, equal to what the processor reports.
TEST(ColorConverter, ConcurrentConstructionSeesOneProbedWord) {
  std::atomic<bool> go{false};
  std::vector<uint32_t> seen(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Threads spin until the flag is set, so the constructions overlap as far as possible.
      while (!go.load()) {
      }
      ColorConverter converter;
      // Each thread writes its own element, and the results are read only after the joins, so no
      // lock is needed.
      seen[t] = pcc::g_cpuFeatures.load();
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  const uint32_t expected = pcc::CpuFeatureProbe::detect(pcc::cpuidQuery, pcc::xgetbvQuery);
  for (uint32_t word : seen) EXPECT_EQ(word, expected);
  // Without this, a probe that found nothing would match eight empty words.
  EXPECT_NE(expected, 0u);
}

}  // namespace
