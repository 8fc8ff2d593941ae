// The reorder trim on random-access streams coded losslessly by libx265: B
// pyramids of several sizes, sequences cut by short key intervals, temporal
// sub-layers and decodable leading pictures, with the reorder their sets
// signal raised as the real encoder has it. The trim finds the need the
// encoder's structure has (from the encoder's own packet order), the trimmed
// sets read back lowered with every other unit kept, FFmpeg lets the pictures
// of the trimmed stream out before the drain, and the core decodes exactly the
// known pictures, in order, with one thread and with frame threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ExactBytes.h"
#include "HevcFixtureEncoder.h"
#include "HevcPictureWriter.h"
#include "HevcPlainDecoder.h"
#include "VideoDecoder/FfmpegVideoDecoder.h"
#include "VideoDecoder/HevcReorderTrim.h"
#include "VideoGuardHevc.h"

namespace pcc {
namespace {

constexpr int CODEC_HEVC = 1;
constexpr int WIDTH = 64;
constexpr int HEIGHT = 48;
// Random access as the real encoder codes it: fixed groups of B pictures,
// closed groups of pictures, no scene cuts.
const std::string RANDOM_ACCESS = "b-adapt=0:open-gop=0:scenecut=0:rc-lookahead=20";

struct StructureCase {
  const char* name;
  std::string params;
  int pictures;
  uint32_t raisedTo;  // 0: as libx265 signals it
  HevcTrimRefusal refusal;
};

std::vector<StructureCase> structureCases() {
  using R = HevcTrimRefusal;
  return {
      {"pyramid of eight, one sequence", "bframes=7:b-pyramid=1:keyint=64:" + RANDOM_ACCESS, 17, 15, R::NONE},
      {"pyramid of four, sequences of eight", "bframes=3:b-pyramid=1:keyint=8:min-keyint=8:" + RANDOM_ACCESS, 20, 15,
       R::NONE},
      {"pyramid of eight, sequences of ten", "bframes=7:b-pyramid=1:keyint=10:min-keyint=10:" + RANDOM_ACCESS, 23, 6,
       R::NONE},
      {"two B pictures without a pyramid", "bframes=2:b-pyramid=0:keyint=64:" + RANDOM_ACCESS, 12, 15, R::NONE},
      {"temporal sub-layers", "bframes=4:b-pyramid=1:temporal-layers=1:keyint=64:" + RANDOM_ACCESS, 15, 15, R::NONE},
      {"decodable leading pictures", "bframes=4:b-pyramid=1:radl=2:keyint=10:min-keyint=10:" + RANDOM_ACCESS, 20, 15,
       R::NONE},
      {"as libx265 signals it", "bframes=7:b-pyramid=1:keyint=64:" + RANDOM_ACCESS, 17, 0, R::NOTHING_TO_GAIN},
      {"open groups of pictures: skipped leading pictures",
       "bframes=7:b-pyramid=1:keyint=10:min-keyint=10:b-adapt=0:open-gop=1:scenecut=0:rc-lookahead=20", 20, 15,
       R::SKIPPED_LEADING},
  };
}

// The most pictures that precede one in decoding order and follow it in
// display order. The encoder's sequences are closed, so display indices
// count across them.
uint32_t needOf(const std::vector<int64_t>& displayOrder) {
  uint32_t need = 0;
  for (size_t j = 0; j < displayOrder.size(); ++j) {
    uint32_t later = 0;
    for (size_t k = 0; k < j; ++k) {
      later += displayOrder[k] > displayOrder[j] ? 1 : 0;
    }
    need = std::max(need, later);
  }
  return need;
}

// For each display position, the decoding index of its picture.
std::vector<uint32_t> outputOrderOf(const std::vector<int64_t>& displayOrder) {
  std::vector<uint32_t> order(displayOrder.size());
  for (size_t j = 0; j < displayOrder.size(); ++j) {
    order.at(static_cast<size_t>(displayOrder[j])) = static_cast<uint32_t>(j);
  }
  return order;
}

// The units of a byte stream other than sequence parameter sets, in order,
// each from its start code up to the next.
std::vector<std::vector<uint8_t>> otherUnitsOf(const std::vector<uint8_t>& stream) {
  const std::vector<size_t> starts = test::nalUnitStarts(stream);
  std::vector<std::vector<uint8_t>> units;
  for (size_t n = 0; n < starts.size(); ++n) {
    const size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : stream.size();
    if (((stream[starts[n]] >> 1) & 63) != HEVC_NAL_SPS) {
      units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(starts[n]),
                         stream.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
  return units;
}

// The stream decoded by a core of the thread count into a geometry video:
// every frame's samples are the fixture's luma, in display order. The number
// of pictures stored before the drain.
int32_t expectDecodedInOrder(const test::HevcFixture& fixture, const std::vector<uint8_t>& stream, int threads,
                             bool trimmed) {
  SCOPED_TRACE(testing::Message() << threads << " threads");
  FfmpegVideoDecoder core;
  EXPECT_TRUE(core.init(threads));
  PCCVideoGeometry video;
  EXPECT_TRUE(video.allocateFrames(static_cast<uint32_t>(fixture.pictures.size()), WIDTH, HEIGHT, COLOR_FORMAT_YUV400));
  EXPECT_TRUE(core.decode(CODEC_HEVC, stream.data(), static_cast<uint32_t>(stream.size()), video, 8, 0));
  EXPECT_EQ(core.getReorderTrim().trimmed, trimmed);
  EXPECT_EQ(video.getNumDecodedFrames(), fixture.pictures.size());
  for (size_t f = 0; f < video.getNumDecodedFrames(); ++f) {
    const uint16_t* plane = video.getFrame(f).m_planes[0];
    bool same = true;
    for (int y = 0; y < HEIGHT; ++y) {
      for (int x = 0; x < WIDTH; ++x) {
        same = same && plane[y * WIDTH + x] == fixture.sample(int(f), 0, x, y);
      }
    }
    EXPECT_TRUE(same) << "frame " << f;
  }
  return core.getNumPicturesBeforeDrain();
}

TEST(FfmpegVideoDecoderReorderTrim, RandomAccessStructuresTrimToWhatTheyNeed) {
  for (const StructureCase& c : structureCases()) {
    SCOPED_TRACE(c.name);
    const test::HevcFixture fixture = test::encodeHevcFixture("yuv420p", WIDTH, HEIGHT, c.pictures, c.params);
    ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
    ASSERT_EQ(fixture.decodingOrder.size(), size_t(c.pictures));
    std::vector<uint8_t> stream = fixture.bitstream;
    if (c.raisedTo != 0) {
      ASSERT_GT(test::raiseHevcSpsReorder(stream, c.raisedTo), 0u);
    }
    const uint32_t need = needOf(fixture.decodingOrder);
    ASSERT_LT(need, 8u);

    std::vector<uint8_t> out;
    HevcReorderTrim result;
    const test::ExactBytes exact(stream);
    const bool trimmed = trimHevcReorderDelay(exact.data(), exact.size(), size_t(c.pictures), out, result);
    ASSERT_EQ(int(result.refusal), int(c.refusal));
    ASSERT_EQ(trimmed, c.refusal == HevcTrimRefusal::NONE);
    if (c.refusal == HevcTrimRefusal::NOTHING_TO_GAIN) {
      // The need is what libx265 signals itself.
      EXPECT_EQ(result.neededReorder, need);
      for (const test::HevcSpsOrdering& set : test::readHevcSpsOrdering(stream)) {
        EXPECT_EQ(set.maxNumReorderPics.back(), need);
      }
    }
    if (trimmed) {
      EXPECT_EQ(result.signalledReorder, c.raisedTo);
      EXPECT_EQ(result.neededReorder, need);
      EXPECT_EQ(result.outputOrder, outputOrderOf(fixture.decodingOrder));
      // Lowered to the need; buffering and latency as they were.
      const std::vector<test::HevcSpsOrdering> before = test::readHevcSpsOrdering(stream);
      const std::vector<test::HevcSpsOrdering> after = test::readHevcSpsOrdering(out);
      ASSERT_EQ(after.size(), before.size());
      for (size_t s = 0; s < after.size(); ++s) {
        EXPECT_EQ(after[s].maxNumReorderPics, std::vector<uint64_t>(before[s].maxNumReorderPics.size(), need));
        EXPECT_EQ(after[s].maxDecPicBufferingMinus1, before[s].maxDecPicBufferingMinus1);
        EXPECT_EQ(after[s].maxLatencyIncreasePlus1, before[s].maxLatencyIncreasePlus1);
        EXPECT_EQ(after[s].maxSubLayersMinus1, before[s].maxSubLayersMinus1);
      }
      EXPECT_EQ(otherUnitsOf(out), otherUnitsOf(stream));

      // FFmpeg alone: the same pictures, and all but the last few out before the drain.
      const test::PlainHevcDecode plainRaised = test::decodeHevcPlainly(stream);
      const test::PlainHevcDecode plainTrimmed = test::decodeHevcPlainly(out);
      ASSERT_TRUE(plainTrimmed.error.empty()) << plainTrimmed.error;
      EXPECT_EQ(plainTrimmed.pictures, fixture.pictures);
      EXPECT_EQ(plainRaised.pictures, fixture.pictures);
      EXPECT_GE(plainTrimmed.beforeDrain, size_t(c.pictures) - need);
      EXPECT_LT(plainRaised.beforeDrain, plainTrimmed.beforeDrain);
    }
    // One thread lets out what FFmpeg alone does; frame threads hold a few more.
    const int32_t early = expectDecodedInOrder(fixture, stream, 1, trimmed);
    if (trimmed) {
      EXPECT_GE(early, c.pictures - int32_t(need));
    } else if (c.raisedTo != 0) {
      EXPECT_LE(early, c.pictures - int32_t(c.raisedTo));
    }
    expectDecodedInOrder(fixture, stream, 4, trimmed);
  }
}

// A core keeps the trimmed copy from decode to decode: streams that trim and
// streams that do not, one after the other on one core, each decode into
// their known pictures.
TEST(FfmpegVideoDecoderReorderTrim, TrimmedAndUntrimmedStreamsOnOneCore) {
  const test::HevcFixture fixture =
      test::encodeHevcFixture("yuv420p", WIDTH, HEIGHT, 12, "bframes=3:b-pyramid=1:keyint=64:" + RANDOM_ACCESS);
  ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
  std::vector<uint8_t> raisedStream = fixture.bitstream;
  ASSERT_EQ(test::raiseHevcSpsReorder(raisedStream, 15), 1u);
  const std::vector<uint8_t>* raised = &raisedStream;
  FfmpegVideoDecoder core;
  ASSERT_TRUE(core.init(2));
  const std::vector<uint8_t>* encoded = &fixture.bitstream;
  for (const std::vector<uint8_t>* stream : {encoded, raised, encoded, raised}) {
    const bool trims = stream == raised;
    SCOPED_TRACE(trims ? "raised" : "as encoded");
    PCCVideoGeometry video;
    ASSERT_TRUE(video.allocateFrames(12, WIDTH, HEIGHT, COLOR_FORMAT_YUV400));
    ASSERT_TRUE(core.decode(CODEC_HEVC, stream->data(), static_cast<uint32_t>(stream->size()), video, 8, 0));
    EXPECT_EQ(core.getReorderTrim().trimmed, trims);
    EXPECT_EQ(core.getReorderTrim().refusal, trims ? HevcTrimRefusal::NONE : HevcTrimRefusal::NOTHING_TO_GAIN);
    for (size_t f = 0; f < 12; ++f) {
      EXPECT_EQ(video.getFrame(f).m_planes[0][WIDTH + 3], fixture.sample(int(f), 0, 3, 1)) << f;
    }
  }
}

// Units that carry no picture before, between and after the pictures: each
// packet FFmpeg reads still carries its picture's decoding index, and the
// trimmed stream decodes in order.
TEST(FfmpegVideoDecoderReorderTrim, UnitsWithoutPicturesAroundThePictures) {
  const test::HevcFixture fixture = test::encodeHevcFixture(
      "yuv420p", WIDTH, HEIGHT, 20, "bframes=3:b-pyramid=1:keyint=8:min-keyint=8:" + RANDOM_ACCESS);
  ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
  std::vector<uint8_t> raised = fixture.bitstream;
  ASSERT_EQ(test::raiseHevcSpsReorder(raised, 15), 3u);
  const std::vector<uint8_t> sei = test::hevcNalUnit(40, {0x05, 0x01, 0x00, 0x80});
  struct Case {
    const char* name;
    std::vector<uint8_t> leading;   // bytes before the stream
    std::vector<uint8_t> unit;      // a unit before every video parameter set but the first
    std::vector<uint8_t> trailing;  // a unit after the stream
  };
  const Case cases[] = {
      {"ends of sequence between sequences and at the end", {}, test::hevcNalUnit(36), test::hevcNalUnit(36)},
      {"an end of bitstream at the end", {}, {}, test::hevcNalUnit(37)},
      {"filler data between sequences, a suffix SEI at the end", {}, test::hevcNalUnit(38, {0xFF, 0x80}), sei},
      {"bytes before the first start code", {0x12, 0x34, 0x56}, {}, {}},
      {"an access unit delimiter first", test::hevcByteStream({test::hevcNalUnit(35, {0x50})}), {}, {}},
      {"an end of sequence first", test::hevcByteStream({test::hevcNalUnit(36)}), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> stream = c.leading;
    const std::vector<size_t> starts = test::nalUnitStarts(raised);
    size_t sets = 0;
    for (size_t n = 0; n < starts.size(); ++n) {
      const size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : raised.size();
      if (((raised[starts[n]] >> 1) & 63) == 32 && sets++ > 0 && !c.unit.empty()) {
        const std::vector<uint8_t> unit = test::hevcByteStream({c.unit});
        stream.insert(stream.end(), unit.begin(), unit.end());
      }
      stream.insert(stream.end(), raised.begin() + static_cast<std::ptrdiff_t>(starts[n] - 3),
                    raised.begin() + static_cast<std::ptrdiff_t>(end));
    }
    if (!c.trailing.empty()) {
      const std::vector<uint8_t> unit = test::hevcByteStream({c.trailing});
      stream.insert(stream.end(), unit.begin(), unit.end());
    }
    for (int threads : {1, 3}) {
      expectDecodedInOrder(fixture, stream, threads, true);
    }
  }
}

// Sets that signal less reorder than the pictures need, against the HEVC rule
// (0 where libx265's groups of B pictures need 1 to 3): FFmpeg alone lets the
// pictures out as they are decoded. The core reads the copy whose sets are
// raised to the need, buffering raised with them and everything else kept,
// and decodes exactly the pictures of the stream as encoded, in order.
TEST(FfmpegVideoDecoderReorderTrim, UnderSignalledReorderIsRaisedToTheNeed) {
  struct Case {
    const char* name;
    std::string params;
    int pictures;
  };
  const Case cases[] = {
      {"two B pictures without a pyramid", "bframes=2:b-pyramid=0:keyint=64:" + RANDOM_ACCESS, 12},
      {"pyramid of four, sequences of eight", "bframes=3:b-pyramid=1:keyint=8:min-keyint=8:" + RANDOM_ACCESS, 20},
      {"pyramid of eight, one sequence", "bframes=7:b-pyramid=1:keyint=64:" + RANDOM_ACCESS, 17},
      {"temporal sub-layers", "bframes=4:b-pyramid=1:temporal-layers=1:keyint=64:" + RANDOM_ACCESS, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::HevcFixture fixture = test::encodeHevcFixture("yuv420p", WIDTH, HEIGHT, c.pictures, c.params);
    ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
    const uint32_t need = needOf(fixture.decodingOrder);
    ASSERT_GT(need, 0u);
    std::vector<uint8_t> lowered = fixture.bitstream;
    ASSERT_GT(test::lowerHevcSpsReorder(lowered, 0), 0u);
    const test::PlainHevcDecode plain = test::decodeHevcPlainly(lowered);
    ASSERT_TRUE(plain.error.empty()) << plain.error;
    ASSERT_EQ(plain.pictures.size(), fixture.pictures.size());
    EXPECT_NE(plain.pictures, fixture.pictures) << "FFmpeg alone keeps the order";

    std::vector<uint8_t> out;
    HevcReorderTrim result;
    const test::ExactBytes exact(lowered);
    ASSERT_TRUE(trimHevcReorderDelay(exact.data(), exact.size(), size_t(c.pictures), out, result))
        << int(result.refusal);
    EXPECT_TRUE(result.underSignalled);
    EXPECT_EQ(result.signalledReorder, 0u);
    EXPECT_EQ(result.neededReorder, need);
    EXPECT_EQ(result.outputOrder, outputOrderOf(fixture.decodingOrder));
    const std::vector<test::HevcSpsOrdering> before = test::readHevcSpsOrdering(lowered);
    const std::vector<test::HevcSpsOrdering> after = test::readHevcSpsOrdering(out);
    ASSERT_EQ(after.size(), before.size());
    for (size_t s = 0; s < after.size(); ++s) {
      ASSERT_FALSE(after[s].maxNumReorderPics.empty());
      EXPECT_EQ(after[s].maxNumReorderPics.back(), need);
      EXPECT_GE(after[s].maxDecPicBufferingMinus1.back(), need);
      EXPECT_EQ(after[s].maxLatencyIncreasePlus1, before[s].maxLatencyIncreasePlus1);
      EXPECT_EQ(after[s].maxSubLayersMinus1, before[s].maxSubLayersMinus1);
    }
    EXPECT_EQ(otherUnitsOf(out), otherUnitsOf(lowered));
    EXPECT_EQ(test::decodeHevcPlainly(out).pictures, fixture.pictures);

    for (int threads : {1, 4}) {
      expectDecodedInOrder(fixture, lowered, threads, true);
      expectDecodedInOrder(fixture, fixture.bitstream, threads, false);
    }
  }
}

// Where the pass finds pictures that need more reordering than their set
// signals but cannot read the stream to its end (skipped leading pictures
// of open groups of pictures), no copy can be sure to signal the need: the
// decode fails with its message before FFmpeg sees a byte, with no frame
// stored. The same stream as encoded decodes.
TEST(FfmpegVideoDecoderReorderTrim, UnderSignalledReorderThatCannotBeRaisedFailsTheDecode) {
  const test::HevcFixture fixture = test::encodeHevcFixture(
      "yuv420p", WIDTH, HEIGHT, 20,
      "bframes=7:b-pyramid=1:keyint=10:min-keyint=10:b-adapt=0:open-gop=1:scenecut=0:rc-lookahead=20");
  ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
  std::vector<uint8_t> lowered = fixture.bitstream;
  ASSERT_GT(test::lowerHevcSpsReorder(lowered, 0), 0u);
  FfmpegVideoDecoder core;
  ASSERT_TRUE(core.init(2));
  const std::vector<uint8_t>* under0 = &lowered;
  for (const std::vector<uint8_t>* stream : {under0, &fixture.bitstream, under0}) {
    const bool under = stream == under0;
    SCOPED_TRACE(under ? "reorder lowered to 0" : "as encoded");
    PCCVideoGeometry video;
    ASSERT_TRUE(video.allocateFrames(20, WIDTH, HEIGHT, COLOR_FORMAT_YUV400));
    testing::internal::CaptureStdout();
    const bool decoded = core.decode(CODEC_HEVC, stream->data(), static_cast<uint32_t>(stream->size()), video, 8, 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(core.getReorderTrim().refusal, HevcTrimRefusal::SKIPPED_LEADING);
    EXPECT_EQ(core.getReorderTrim().underSignalled, under);
    EXPECT_EQ(decoded, !under) << printed;
    if (under) {
      EXPECT_EQ(printed,
                "ERROR: the pictures of the video sub-bitstream need more reordering than its sequence parameter "
                "sets signal\n");
      EXPECT_EQ(video.getNumDecodedFrames(), 0u);
    } else {
      EXPECT_EQ(video.getNumDecodedFrames(), 20u);
    }
  }
}

}  // namespace
}  // namespace pcc
