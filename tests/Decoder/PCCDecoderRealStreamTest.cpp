// The shared real streams through decode: every frame's point count and
// sorted-point hashes are those of the independent reading of the same
// streams, with and without workers.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Decoder/PCCDecoder.h"
#include "PCCDecoderTestStream.h"
#include "RealStreams.h"

namespace pcc {
namespace {

constexpr uint64_t FNV_OFFSET_BASIS = 1469598103934665603ull;
constexpr uint64_t FNV_PRIME = 1099511628211ull;

void fnv(uint64_t& hash, uint8_t byte) {
  hash ^= byte;
  hash *= FNV_PRIME;
}

struct FrameHashes {
  size_t points = 0;
  uint64_t sortedHash = FNV_OFFSET_BASIS;      // positions
  uint64_t fullSortedHash = FNV_OFFSET_BASIS;  // positions and colours
};

// Points sorted by (x, y, z, r, g, b) as unsigned values, hashed as the
// streams' README describes.
FrameHashes hashFrame(const PCCPointSet& frame) {
  std::vector<std::array<uint16_t, 6>> points(frame.getPointCount());
  const uint8_t* colors = frame.getColorBuffer();
  for (size_t i = 0; i < points.size(); ++i) {
    const PCCVec3<int16_t>& p = frame.getPositions()[i];
    points[i] = {uint16_t(p[0]), uint16_t(p[1]), uint16_t(p[2]), colors[3 * i], colors[3 * i + 1],
                 colors[3 * i + 2]};
  }
  std::sort(points.begin(), points.end());
  FrameHashes hashes;
  hashes.points = points.size();
  for (const auto& p : points) {
    for (int c = 0; c < 3; ++c) {
      fnv(hashes.fullSortedHash, uint8_t(p[c]));
      fnv(hashes.fullSortedHash, uint8_t(p[c] >> 8));
    }
    for (int c = 3; c < 6; ++c) {
      fnv(hashes.fullSortedHash, uint8_t(p[c]));
    }
    const uint64_t position = (uint64_t(p[0]) << 32) | (uint64_t(p[1]) << 16) | p[2];
    for (int b = 0; b < 8; ++b) {
      fnv(hashes.sortedHash, uint8_t(position >> (8 * b)));
    }
  }
  return hashes;
}

struct StreamCase {
  const char* name;
  std::vector<FrameHashes> frames;
  std::vector<uint32_t> workerCounts;
};

// The README's check values of both shared streams; the benchmark stream
// (random access, about 800,000 points a frame) decodes with workers only.
const std::vector<StreamCase>& streamCases() {
  static const std::vector<StreamCase> cases = {
      {"bunny9_ai_4f.v3c",
       {{260667, 0xd8ad1b8b4b1e98f5ull, 0x6153e32b0407c3a9ull},
        {244619, 0x39af57fb5a5572e5ull, 0x4235dac62c9fbc32ull},
        {259296, 0x5b438ab006a19632ull, 0x0678eb63554d93abull},
        {255485, 0xb7975d1c6df3a1f4ull, 0xfcc0b361a356b722ull}},
       {1, 2, 3, 8}},
      {"bunny10_ra_8f.v3c",
       {{778829, 0x3a0948a1250eb4d2ull, 0x43dc91586e800576ull},
        {845464, 0xd7d05f98ac6470e0ull, 0xc1b52c6d515fcfbbull},
        {775430, 0xabf07d047eb8f844ull, 0x622c9afc8c71542aull},
        {772293, 0x8438557e13164b0dull, 0x0625e794c61069f0ull},
        {867034, 0xc48f6fa4c86c9891ull, 0x84681bc8cff8ccedull},
        {817093, 0x5b129d17f70bc6dbull, 0x9cc4bef457b317ecull},
        {773493, 0x5c15627e0ec98092ull, 0xc49f81f223985605ull},
        {789698, 0xb35488e93d8e7487ull, 0xf62419520bff4108ull}},
       {8}},
  };
  return cases;
}

TEST(PCCDecoderRealStream, SharedStreamsGiveTheirCheckValues) {
  for (const StreamCase& c : streamCases()) {
    const test::RealStream stream = test::readRealStream(c.name);
    if (stream.units.empty()) {
      GTEST_SKIP() << "stream not found: " << stream.path;
    }
    for (uint32_t workers : c.workerCounts) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << workers << " workers");
      // Each decode rewrites the length prefixes of its own copy.
      test::ParsedGroups groups(stream.units, stream.unitSizePrecision, test::RealStream::UNIT_COUNT);
      PCCDecodingContext context;
      PCCGroupOfFrames frames;
      ASSERT_TRUE(groups.parseNextGroup(context));
      PCCDecoderOptions options;  // length prefixes rewritten into start codes
      options.m_createFlags = 0x200;
      PCCDecoder decoder;
      decoder.init(options, workers);
      int32_t result = -1;
      const std::string out = test::capturedStdout([&] { result = decoder.decode(context, frames); });
      ASSERT_EQ(result, DECODE_OK) << out.substr(0, 2000);
      ASSERT_EQ(frames.getNumFrames(), c.frames.size());
      for (uint32_t f = 0; f < c.frames.size(); ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        const PCCPointSet& frame = *frames.getFrame(f);
        ASSERT_NE(frame.getColorBuffer(), nullptr);
        EXPECT_EQ(frame.getColorBitDepth(), 8u);
        const FrameHashes hashes = hashFrame(frame);
        EXPECT_EQ(hashes.points, c.frames[f].points);
        EXPECT_EQ(hashes.sortedHash, c.frames[f].sortedHash) << std::hex << hashes.sortedHash;
        EXPECT_EQ(hashes.fullSortedHash, c.frames[f].fullSortedHash) << std::hex << hashes.fullSortedHash;
      }
      decoder.stop();
    }
  }
}

}  // namespace
}  // namespace pcc
