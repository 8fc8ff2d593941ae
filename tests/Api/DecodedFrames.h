#pragma once

// Whole streams decoded through the four exported functions, with every frame
// copied out of the decoder, and the forms the tests compare them in.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FrameRange.h"
#include "StreamCheckValues.h"
#include "brellix.h"

namespace pcc::test {

using SortKey = unsigned __int128;

struct DecodedPoint {
  int16_t x = 0, y = 0, z = 0;
  uint16_t r = 0, g = 0, b = 0;
  // (x, y, z, r, g, b) as unsigned 16-bit values, most significant first:
  // the order the check values sort in.
  SortKey key() const {
    return SortKey(uint16_t(x)) << 80 | SortKey(uint16_t(y)) << 64 | SortKey(uint16_t(z)) << 48 | SortKey(r) << 32 |
           SortKey(g) << 16 | SortKey(b);
  }
  static DecodedPoint fromKey(SortKey k) {
    return DecodedPoint{int16_t(uint16_t(k >> 80)), int16_t(uint16_t(k >> 64)), int16_t(uint16_t(k >> 48)),
                        uint16_t(k >> 32),           uint16_t(k >> 16),           uint16_t(k)};
  }
  bool operator==(const DecodedPoint& o) const { return key() == o.key(); }
};

// The points' keys in ascending order.
inline std::vector<SortKey> sortedKeys(const std::vector<DecodedPoint>& points) {
  std::vector<SortKey> keys(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    keys[i] = points[i].key();
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

struct DecodedFrame {
  std::vector<DecodedPoint> points;  // in the decoder's order
  bool withColors = false;
  uint32_t colorBitDepth = 0;
  uint32_t geometryBitDepth = 0;
  uint32_t colorStride = 0;
  std::vector<uint8_t> positionBytes;  // as handed out
  std::vector<uint8_t> colorBytes;
  uint64_t pointsOutsideRange = 0;  // points beyond the geometry bit depth
};

struct DecodeResult {
  int32_t createResult = -1;
  int32_t decodeResult = -1;
  std::vector<DecodedFrame> frames;
};

// Copies the frame the record describes. Every frame handed out lies in its
// geometry range: a test that copies one that does not fails.
inline DecodedFrame copyFrame(const BRLX_Frame& frame) {
  DecodedFrame out;
  out.pointsOutsideRange = test::pointsOutsideRange(frame);
  EXPECT_EQ(out.pointsOutsideRange, 0u) << "a frame of " << frame.pointCount << " points handed out with "
                                        << out.pointsOutsideRange << " outside its " << frame.geometryBitDepth
                                        << "-bit geometry range";
  out.withColors = frame.colors != nullptr;
  out.colorBitDepth = frame.colorBitDepth;
  out.geometryBitDepth = frame.geometryBitDepth;
  out.colorStride = frame.colorStride;
  const size_t n = frame.pointCount;
  const auto* positions = reinterpret_cast<const uint8_t*>(frame.positions);
  out.positionBytes.assign(positions, positions + n * 6);
  if (out.withColors) {
    const auto* colors = static_cast<const uint8_t*>(frame.colors);
    out.colorBytes.assign(colors, colors + n * frame.colorStride);
  }
  out.points.resize(n);
  for (size_t i = 0; i < n; ++i) {
    DecodedPoint& p = out.points[i];
    p.x = frame.positions[3 * i];
    p.y = frame.positions[3 * i + 1];
    p.z = frame.positions[3 * i + 2];
    if (out.withColors && frame.colorStride == 3) {
      p.r = out.colorBytes[3 * i];
      p.g = out.colorBytes[3 * i + 1];
      p.b = out.colorBytes[3 * i + 2];
    } else if (out.withColors) {
      uint16_t c[3];
      std::memcpy(c, &out.colorBytes[6 * i], 6);
      p.r = c[0];
      p.g = c[1];
      p.b = c[2];
    }
  }
  return out;
}

// Decodes a copy of the buffer (the library may rewrite it in place) in one
// call on the handle and fetches every frame into result.
inline void decodeOnHandle(BRLX_Handle handle, const std::vector<uint8_t>& units, uint32_t unitSizePrecision,
                           uint32_t unitCount, DecodeResult& result) {
  std::vector<uint8_t> copy = units;
  BRLX_Bitstream record{};
  record.unitSizePrecision = static_cast<uint16_t>(unitSizePrecision);
  record.unitCount = static_cast<uint16_t>(unitCount);
  record.size = static_cast<uint32_t>(copy.size());
  record.data = copy.data();
  result.decodeResult = BRLX_DecodeFrames(handle, &record);
  BRLX_Frame frame;
  while (BRLX_GetFrame(handle, &frame) == 0) {
    result.frames.push_back(copyFrame(frame));
  }
}

// The same on a new handle, destroyed after.
inline DecodeResult decodeBuffer(const std::vector<uint8_t>& units, uint32_t unitSizePrecision, uint32_t unitCount,
                                 int32_t createFlags, int32_t workers) {
  DecodeResult result;
  BRLX_Handle handle = nullptr;
  result.createResult = BRLX_Create(&handle, createFlags, workers);
  if (result.createResult != 0) {
    return result;
  }
  decodeOnHandle(handle, units, unitSizePrecision, unitCount, result);
  BRLX_Destroy(&handle);
  return result;
}

// The frame's points as the streams' check values take them.
inline test::FrameCheckValue checkValuesOf(const std::vector<DecodedPoint>& points) {
  std::vector<test::CheckPoint> records;
  records.reserve(points.size());
  for (const DecodedPoint& p : points) {
    records.push_back({uint16_t(p.x), uint16_t(p.y), uint16_t(p.z), uint16_t(p.r), uint16_t(p.g), uint16_t(p.b)});
  }
  return test::checkValuesOf(std::move(records));
}

}  // namespace pcc::test
