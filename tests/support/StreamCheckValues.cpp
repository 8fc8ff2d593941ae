/*
 * Reduces the points of a decoded frame to a count and two hashes, and holds the expected values
 * of known streams for comparison. Sorting comes first, so the result does not depend on the order
 * in which a decoder emits the points. The tables hold for exactly this byte order and these
 * constants; a change to either invalidates them.
 */
#include "StreamCheckValues.h"

#include <algorithm>

namespace pcc::test {

namespace {

constexpr uint64_t FNV_OFFSET_BASIS = 1469598103934665603ull;
constexpr uint64_t FNV_PRIME = 1099511628211ull;

void feed(uint64_t& hash, uint8_t byte) {
  hash ^= byte;
  hash *= FNV_PRIME;
}

}  // namespace

FrameCheckValue checkValuesOf(std::vector<CheckPoint> points) {
  // std::array compares element by element, so x decides first and b last. Duplicate points stay
  // and count.
  std::sort(points.begin(), points.end());
  FrameCheckValue values;
  values.points = points.size();
  values.sortedHash = FNV_OFFSET_BASIS;
  values.fullSortedHash = FNV_OFFSET_BASIS;
  for (const CheckPoint& p : points) {
    for (int c = 0; c < 3; ++c) {
      feed(values.fullSortedHash, uint8_t(p[c]));
      feed(values.fullSortedHash, uint8_t(p[c] >> 8));
    }
    // Colours sit in 16-bit elements but feed one byte, so 6 + 3 = 9 bytes go in per point.
    for (int c = 3; c < 6; ++c) {
      feed(values.fullSortedHash, uint8_t(p[c]));
    }
    // For (1, 2, 3) this is 0x0000000100020003, fed from the low byte up: 3, 0, 2, 0, 1, 0, 0, 0.
    // Here z goes in first, unlike in the full hash.
    const uint64_t position = (uint64_t(p[0]) << 32) | (uint64_t(p[1]) << 16) | p[2];
    for (int b = 0; b < 8; ++b) {
      feed(values.sortedHash, uint8_t(position >> (8 * b)));
    }
  }
  return values;
}

// Looks the name up by exact match, without any path. The tables are static, so the returned
// reference stays valid; an unlisted name yields the empty table.
const std::vector<FrameCheckValue>& publishedCheckValues(const std::string& streamName) {
  static const std::vector<FrameCheckValue> bunny9 = {
      {260667, 0xd8ad1b8b4b1e98f5ull, 0x6153e32b0407c3a9ull},
      {244619, 0x39af57fb5a5572e5ull, 0x4235dac62c9fbc32ull},
      {259296, 0x5b438ab006a19632ull, 0x0678eb63554d93abull},
      {255485, 0xb7975d1c6df3a1f4ull, 0xfcc0b361a356b722ull}};
  static const std::vector<FrameCheckValue> bunny10 = {
      {778829, 0x3a0948a1250eb4d2ull, 0x43dc91586e800576ull},
      {845464, 0xd7d05f98ac6470e0ull, 0xc1b52c6d515fcfbbull},
      {775430, 0xabf07d047eb8f844ull, 0x622c9afc8c71542aull},
      {772293, 0x8438557e13164b0dull, 0x0625e794c61069f0ull},
      {867034, 0xc48f6fa4c86c9891ull, 0x84681bc8cff8ccedull},
      {817093, 0x5b129d17f70bc6dbull, 0x9cc4bef457b317ecull},
      {773493, 0x5c15627e0ec98092ull, 0xc49f81f223985605ull},
      {789698, 0xb35488e93d8e7487ull, 0xf62419520bff4108ull}};
  static const std::vector<FrameCheckValue> bunny9Occupancy2 = {
      {228311, 0xc44da9774a5e9287ull, 0xed82f881e8d054a7ull},
      {246509, 0xcfa65e6187b541f3ull, 0xbb4f7f190339e27cull},
      {253475, 0x616dc8a3ded7b1ecull, 0x33f7ab5b3ed20f21ull},
      {240179, 0x105b8358703af96eull, 0x4a3e3f257f5f590aull}};
  static const std::vector<FrameCheckValue> bunny9OneMap = {
      {196592, 0xda379eb1b36f0146ull, 0x295f585d9211e0efull},
      {197024, 0xe645469999bdb234ull, 0xdbd5dd7903719f35ull},
      {197472, 0xc8a9b315f298357eull, 0xe6bb48a039ef8c24ull},
      {194992, 0x4ac2b7b55ef59d57ull, 0x241fad571674b46dull}};
  static const std::vector<FrameCheckValue> none;
  if (streamName == "bunny9_ai_occ2_4f.v3c") {
    return bunny9Occupancy2;
  }
  if (streamName == "bunny9_ai_1map_4f.v3c") {
    return bunny9OneMap;
  }
  if (streamName == "bunny9_ai_4f.v3c") {
    return bunny9;
  }
  if (streamName == "bunny10_ra_8f.v3c") {
    return bunny10;
  }
  return none;
}

}  // namespace pcc::test
