#pragma once

// The range check every test applies to the frames a decode hands out: a
// frame's points lie in [0, 2^b - 1] on every axis, b being the geometry bit
// depth its record reports. Positions are read as the check values take them,
// unsigned 16-bit values.

#include <cstddef>
#include <cstdint>

#include "brellix.h"

namespace pcc::test {

// Points of the frame with a coordinate at or above 2^geometryBitDepth (every
// point when the depth is 0 or beyond the 16 bits positions hold).
inline uint64_t pointsOutsideRange(const BRLX_Frame& frame) {
  if (frame.pointCount == 0) {
    return 0;
  }
  if (frame.geometryBitDepth == 0 || frame.geometryBitDepth > 16 || frame.positions == nullptr) {
    return frame.pointCount;
  }
  const uint32_t top = (uint32_t(1) << frame.geometryBitDepth) - 1;
  uint64_t outside = 0;
  for (size_t i = 0; i < frame.pointCount; ++i) {
    const int16_t* p = frame.positions + 3 * i;
    const uint32_t bits = uint32_t(uint16_t(p[0])) | uint16_t(p[1]) | uint16_t(p[2]);
    outside += (bits & ~top) != 0 ? 1 : 0;
  }
  return outside;
}

}  // namespace pcc::test
