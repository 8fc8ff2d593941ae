// The streaming copies: every byte lands, whatever the destination's
// alignment and the length, and the OR of the words copied misses no word,
// be it in the unaligned head, the vector body or the tail.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Common/StreamingCopy.h"

namespace pcc {
namespace {

TEST(StreamingCopy, CopiesEveryByteAndOrsEveryWordAtEveryAlignmentAndLength) {
  constexpr size_t MOST = 600;
  std::vector<uint8_t> source(MOST);
  for (size_t i = 0; i < MOST; ++i) {
    source[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  for (size_t offset = 0; offset < 16; offset += 2) {
    for (size_t bytes : {size_t(0), size_t(2), size_t(6), size_t(254), size_t(256), size_t(258), size_t(318),
                         size_t(320), size_t(384), size_t(590)}) {
      std::vector<uint8_t> destination(MOST + 32, 0xEE);
      copyStreaming(destination.data() + offset, source.data(), bytes);
      EXPECT_EQ(std::memcmp(destination.data() + offset, source.data(), bytes), 0) << offset << " " << bytes;
      EXPECT_EQ(destination[offset + bytes], 0xEE) << offset << " " << bytes;

      // One bit of its own in each word in turn, the others 0.
      std::vector<uint16_t> words(bytes / 2, 0);
      for (size_t w = 0; w < words.size(); ++w) {
        std::fill(words.begin(), words.end(), 0);
        words[w] = static_cast<uint16_t>(1u << (w % 16));
        for (auto copy : {&copyStreamingOr16, &copyOr16}) {
          std::vector<uint8_t> out(MOST + 32, 0xEE);
          const uint32_t bits = copy(out.data() + offset, words.data(), bytes);
          ASSERT_EQ(bits, words[w]) << offset << " " << bytes << " word " << w;
          ASSERT_EQ(std::memcmp(out.data() + offset, words.data(), bytes), 0) << offset << " " << bytes;
          ASSERT_EQ(out[offset + bytes], 0xEE) << offset << " " << bytes;
        }
        ASSERT_EQ(orWords16(words.data(), bytes), words[w]) << bytes << " word " << w;
      }
    }
  }
}

}  // namespace
}  // namespace pcc
