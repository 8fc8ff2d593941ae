// Whole decodes of the small synthetic streams with 1, 3 and 8 workers: the
// video stage and the frame stage run on workers, so the frames must not
// depend on how many there are. ThreadSanitizer runs these (scripts/tsan.sh)
// to watch the workers, the job queue and the held pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzDecodeStreams.h"
#include "FuzzHostDecode.h"
#include "RealStreams.h"
#include "brellix.h"

namespace pcc::test {
namespace {

// Each frame's positions and colours as handed out, in the decoder's order.
struct Frames {
  int32_t result = -1;
  std::vector<std::vector<uint8_t>> bytes;
};

Frames decodeWith(const FuzzDecodeStream& stream, int32_t workers) {
  Frames frames;
  BRLX_Handle handle = nullptr;
  if (BRLX_Create(&handle, stream.createFlags, workers) != BRLX_OK) {
    return frames;
  }
  fflush(stdout);
  testing::internal::CaptureStdout();  // the library's progress lines
  const FuzzHostOutcome outcome =
      decodeLikeHost(handle, stream.sampleStream.data(), stream.sampleStream.size(), [&](const BRLX_Frame& frame) {
        const auto* positions = reinterpret_cast<const uint8_t*>(frame.positions);
        const auto* colors = static_cast<const uint8_t*>(frame.colors);
        std::vector<uint8_t> bytes(positions, positions + size_t(frame.pointCount) * frame.positionStride);
        if (colors != nullptr) {
          bytes.insert(bytes.end(), colors, colors + size_t(frame.pointCount) * frame.colorStride);
        }
        frames.bytes.push_back(std::move(bytes));
      });
  testing::internal::GetCapturedStdout();
  BRLX_Destroy(&handle);
  frames.result = outcome.unexpected == 0 ? outcome.lastDecodeResult : -1;
  return frames;
}

class ThreadedDecode : public testing::TestWithParam<std::string> {};

TEST_P(ThreadedDecode, GivesTheSameFramesWithOneThreeAndEightWorkers) {
  const FuzzDecodeStream stream = fuzzDecodeStream(GetParam());
  ASSERT_TRUE(stream.error.empty()) << stream.error;
  const Frames alone = decodeWith(stream, 1);
  ASSERT_EQ(alone.result, BRLX_OK);
  ASSERT_EQ(alone.bytes.size(), stream.frames);
  for (int32_t workers : {3, 8}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    const Frames threaded = decodeWith(stream, workers);
    ASSERT_EQ(threaded.result, BRLX_OK);
    ASSERT_EQ(threaded.bytes.size(), alone.bytes.size());
    for (size_t f = 0; f < alone.bytes.size(); ++f) {
      EXPECT_EQ(threaded.bytes[f], alone.bytes[f]) << "frame " << f;
    }
  }
}

// The small real stream: 8-bit pictures held as decoded and blocks of 4, so
// its frames go through the vectorised block pass, and with 8 workers for its
// 4 frames the threads without a frame make runs of the others' passes.
TEST(ThreadedDecodeRealStream, ThreadsWithoutAFrameMakeRunsOfTheBlockPass) {
  const RealStream real = readRealStream("bunny9_ai_4f.v3c");
  ASSERT_FALSE(real.units.empty()) << real.path;
  FuzzDecodeStream stream;
  stream.sampleStream.push_back(static_cast<uint8_t>((real.unitSizePrecision - 1) << 5));
  stream.sampleStream.insert(stream.sampleStream.end(), real.units.begin(), real.units.end());
  stream.createFlags = BRLX_NAL_LENGTH_PREFIX;
  const Frames alone = decodeWith(stream, 1);
  ASSERT_EQ(alone.result, BRLX_OK);
  ASSERT_EQ(alone.bytes.size(), 4u);
  const Frames threaded = decodeWith(stream, 8);
  ASSERT_EQ(threaded.result, BRLX_OK);
  EXPECT_EQ(threaded.bytes, alone.bytes);
}

INSTANTIATE_TEST_SUITE_P(Streams, ThreadedDecode, testing::ValuesIn(fuzzDecodeStreamNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             c = c == '-' ? '_' : c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace pcc::test
