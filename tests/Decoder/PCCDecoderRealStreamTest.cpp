// The shared real streams through decode: every frame's point count and
// sorted-point hashes are those of the independent reading of the same
// streams, with and without workers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Decoder/PCCDecoder.h"
#include "PCCDecoderTestStream.h"
#include "RealStreams.h"
#include "StreamCheckValues.h"

namespace pcc {
namespace {

// Each frame's points as the check values take them.
test::FrameCheckValue checkValuesOf(const PCCPointSet& frame) {
  std::vector<test::CheckPoint> points(frame.getPointCount());
  const uint8_t* colors = frame.getColorBuffer();
  for (size_t i = 0; i < points.size(); ++i) {
    const PCCVec3<int16_t>& p = frame.getPositions()[i];
    points[i] = {uint16_t(p[0]), uint16_t(p[1]), uint16_t(p[2]), colors[3 * i], colors[3 * i + 1],
                 colors[3 * i + 2]};
  }
  return test::checkValuesOf(std::move(points));
}

struct StreamCase {
  const char* name;
  std::vector<uint32_t> workerCounts;
};

// Both shared streams; the benchmark stream (random access, about 800,000
// points a frame) decodes with workers only.
const std::vector<StreamCase>& streamCases() {
  static const std::vector<StreamCase> cases = {{"bunny9_ai_4f.v3c", {1, 2, 3, 8}}, {"bunny10_ra_8f.v3c", {8}}};
  return cases;
}

TEST(PCCDecoderRealStream, SharedStreamsGiveTheirCheckValues) {
  for (const StreamCase& c : streamCases()) {
    const test::RealStream stream = test::readRealStream(c.name);
    if (stream.units.empty()) {
      GTEST_SKIP() << "stream not found: " << stream.path;
    }
    const std::vector<test::FrameCheckValue>& expected = test::publishedCheckValues(c.name);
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
      ASSERT_EQ(frames.getNumFrames(), expected.size());
      for (uint32_t f = 0; f < expected.size(); ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        const PCCPointSet& frame = *frames.getFrame(f);
        ASSERT_NE(frame.getColorBuffer(), nullptr);
        EXPECT_EQ(frame.getColorBitDepth(), 8u);
        const test::FrameCheckValue values = checkValuesOf(frame);
        EXPECT_EQ(values.points, expected[f].points);
        EXPECT_EQ(values.sortedHash, expected[f].sortedHash) << std::hex << values.sortedHash;
        EXPECT_EQ(values.fullSortedHash, expected[f].fullSortedHash) << std::hex << values.fullSortedHash;
      }
      decoder.stop();
    }
  }
}

}  // namespace
}  // namespace pcc
