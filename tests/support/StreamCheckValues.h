#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pcc::test {

// Per-frame check values of the shared real streams, as their README lists
// them: the point count, and FNV-1a 64 over the points sorted by
// (x, y, z, r, g, b) as unsigned values, once over positions only (each point
// the little-endian 64-bit x * 2^32 + y * 2^16 + z) and once over positions
// and colours (9 bytes a point: x, y, z little-endian 16-bit, then r, g, b).
struct FrameCheckValue {
  uint64_t points = 0;
  uint64_t sortedHash = 0;
  uint64_t fullSortedHash = 0;
};

// One decoded point as the check values take it: x, y, z, r, g, b.
using CheckPoint = std::array<uint16_t, 6>;

// The check values of one frame's points (in any order; sorted here).
FrameCheckValue checkValuesOf(std::vector<CheckPoint> points);

// The README's values for "bunny9_ai_4f.v3c" and "bunny10_ra_8f.v3c"; empty
// for any other name.
const std::vector<FrameCheckValue>& publishedCheckValues(const std::string& streamName);

}  // namespace pcc::test
