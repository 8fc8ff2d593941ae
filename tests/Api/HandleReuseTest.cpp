// One handle decoding stream after stream through the exported functions: the
// video decoders keep their FFmpeg contexts from call to call, so each decode
// must give exactly what a new handle gives: the same stream again, another
// stream of other picture sizes, and a clean stream after one whose videos
// failed or decoded damaged.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "DecodedFrames.h"
#include "FuzzStreamLayout.h"
#include "RealStreams.h"
#include "StreamCheckValues.h"
#include "brellix.h"

namespace pcc::test {
namespace {

// A handle of its own for the test, destroyed at its end.
class Handle {
 public:
  explicit Handle(int32_t workers) { m_created = BRLX_Create(&m_handle, BRLX_NAL_LENGTH_PREFIX, workers); }
  ~Handle() { BRLX_Destroy(&m_handle); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  int32_t created() const { return m_created; }

  // One call over a copy of the units (the library rewrites NAL length
  // prefixes in place), every frame fetched.
  DecodeResult decode(const std::vector<uint8_t>& units, uint32_t unitSizePrecision, uint32_t unitCount) {
    DecodeResult result;
    result.createResult = m_created;
    decodeOnHandle(m_handle, units, unitSizePrecision, unitCount, result);
    return result;
  }
  DecodeResult decode(const RealStream& stream) {
    return decode(stream.units, stream.unitSizePrecision, RealStream::UNIT_COUNT);
  }

 private:
  BRLX_Handle m_handle = nullptr;
  int32_t m_created = -1;
};

void expectCheckValues(const DecodeResult& decoded, const std::string& streamName) {
  const std::vector<FrameCheckValue>& expected = publishedCheckValues(streamName);
  ASSERT_EQ(decoded.decodeResult, 0);
  ASSERT_EQ(decoded.frames.size(), expected.size());
  for (size_t f = 0; f < expected.size(); ++f) {
    const FrameCheckValue values = checkValuesOf(decoded.frames[f].points);
    EXPECT_EQ(values.points, expected[f].points) << "frame " << f;
    EXPECT_EQ(values.sortedHash, expected[f].sortedHash) << std::hex << "frame " << f;
    EXPECT_EQ(values.fullSortedHash, expected[f].fullSortedHash) << std::hex << "frame " << f;
  }
}

void expectSameFrames(const DecodeResult& decoded, const DecodeResult& reference) {
  ASSERT_EQ(decoded.frames.size(), reference.frames.size());
  for (size_t f = 0; f < decoded.frames.size(); ++f) {
    EXPECT_EQ(decoded.frames[f].positionBytes, reference.frames[f].positionBytes) << "frame " << f;
    EXPECT_EQ(decoded.frames[f].colorBytes, reference.frames[f].colorBytes) << "frame " << f;
  }
}

struct SequenceCase {
  const char* name;
  int32_t workers;
  std::vector<std::string> streams;
};

std::ostream& operator<<(std::ostream& out, const SequenceCase& c) { return out << c.name; }

class HandleReuseSequence : public testing::TestWithParam<SequenceCase> {};

// Every decode of the sequence gives its stream's check values, and a stream
// decoded again (at once, or after another stream of other picture sizes)
// gives the bytes of its earlier decode.
TEST_P(HandleReuseSequence, EveryDecodeGivesItsStreamsCheckValues) {
  const SequenceCase& c = GetParam();
  Handle handle(c.workers);
  ASSERT_EQ(handle.created(), 0);
  std::vector<std::pair<std::string, DecodeResult>> earlier;
  for (size_t i = 0; i < c.streams.size(); ++i) {
    const RealStream stream = readRealStream(c.streams[i]);
    if (stream.units.empty()) {
      GTEST_SKIP() << stream.path << " is absent";
    }
    SCOPED_TRACE("decode " + std::to_string(i) + " of " + c.streams[i]);
    const DecodeResult decoded = handle.decode(stream);
    expectCheckValues(decoded, c.streams[i]);
    for (const auto& [name, result] : earlier) {
      if (name == c.streams[i]) {
        expectSameFrames(decoded, result);
      }
    }
    earlier.emplace_back(c.streams[i], decoded);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, HandleReuseSequence,
    testing::Values(SequenceCase{"SameStreamTwiceTwoWorkers", 2, {"bunny9_ai_4f.v3c", "bunny9_ai_4f.v3c"}},
                    SequenceCase{"SameStreamTwiceThreeWorkers", 3, {"bunny9_ai_4f.v3c", "bunny9_ai_4f.v3c"}},
                    SequenceCase{"TwoStreamsOneWorker",
                                 1,
                                 {"bunny9_ai_4f.v3c", "bunny10_ra_8f.v3c", "bunny9_ai_4f.v3c"}},
                    SequenceCase{"TwoStreamsEightWorkers",
                                 8,
                                 {"bunny10_ra_8f.v3c", "bunny10_ra_8f.v3c", "bunny9_ai_4f.v3c"}}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

// ---- A clean stream after a hostile one ----

// Changes made to the video units of a stream taken apart; each leaves the
// parameter sets as they are, so that the videos reach FFmpeg.
enum class VideoDamage {
  GEOMETRY_CUT_IN_HALF,          // too few pictures: the group fails after FFmpeg decoded some
  GEOMETRY_TWICE,                // too many pictures: the group fails with pictures in flight
  ATTRIBUTE_SLICES_FLIPPED,      // damaged slice data: FFmpeg conceals it, or the group fails
  OCCUPANCY_AFTER_ITS_PICTURES,  // the occupancy video cut after its parameter sets and first picture
};

struct DamageCase {
  const char* name;
  VideoDamage damage;
  int32_t workers;
};

FuzzUnit* videoUnit(FuzzStreamLayout& layout, uint32_t type) {
  for (FuzzUnit& unit : layout.m_units) {
    if (unit.type() == type) {
      return &unit;
    }
  }
  return nullptr;
}

// The stream's units with the damage, as the library takes them (no sample
// stream header byte); empty when the stream has no unit to damage.
std::vector<uint8_t> damaged(const RealStream& stream, VideoDamage damage) {
  std::vector<uint8_t> sampleStream{static_cast<uint8_t>((stream.unitSizePrecision - 1) << 5)};
  sampleStream.insert(sampleStream.end(), stream.units.begin(), stream.units.end());
  FuzzStreamLayout layout;
  if (!layout.parse(sampleStream.data(), sampleStream.size())) {
    return {};
  }
  const uint32_t type = damage == VideoDamage::ATTRIBUTE_SLICES_FLIPPED       ? FUZZ_UNIT_ATTRIBUTE
                        : damage == VideoDamage::OCCUPANCY_AFTER_ITS_PICTURES ? FUZZ_UNIT_OCCUPANCY
                                                                              : FUZZ_UNIT_GEOMETRY;
  FuzzUnit* unit = videoUnit(layout, type);
  if (unit == nullptr || unit->payload.size() < 64) {
    return {};
  }
  std::vector<uint8_t>& video = unit->payload;
  switch (damage) {
    case VideoDamage::GEOMETRY_CUT_IN_HALF: video.resize(video.size() / 2); break;
    case VideoDamage::GEOMETRY_TWICE: video.insert(video.end(), video.begin(), video.end()); break;
    case VideoDamage::ATTRIBUTE_SLICES_FLIPPED:
      // Past the parameter sets and the first picture's start: slice data.
      for (size_t at = video.size() / 3; at < video.size(); at += 97) {
        video[at] ^= 0x5a;
      }
      break;
    case VideoDamage::OCCUPANCY_AFTER_ITS_PICTURES: video.resize(video.size() * 2 / 5); break;
  }
  std::vector<uint8_t> bytes = layout.bytes();
  if (bytes.empty() || ((bytes[0] >> 5) + 1u) != stream.unitSizePrecision) {
    return {};
  }
  return std::vector<uint8_t>(bytes.begin() + 1, bytes.end());
}

std::ostream& operator<<(std::ostream& out, const DamageCase& c) { return out << c.name; }

class HandleReuseAfterDamage : public testing::TestWithParam<DamageCase> {};

// Clean, damaged, clean on one handle: whatever the damaged stream does to
// the video decoders (it may fail its group or decode), the clean stream
// after it gives its check values and the bytes of the first clean decode.
TEST_P(HandleReuseAfterDamage, CleanStreamDecodesAsOnANewHandle) {
  const DamageCase& c = GetParam();
  const RealStream stream = readRealStream("bunny9_ai_4f.v3c");
  if (stream.units.empty()) {
    GTEST_SKIP() << stream.path << " is absent";
  }
  const std::vector<uint8_t> hostile = damaged(stream, c.damage);
  ASSERT_FALSE(hostile.empty());
  ASSERT_NE(hostile, stream.units);

  Handle handle(c.workers);
  ASSERT_EQ(handle.created(), 0);
  const DecodeResult first = handle.decode(stream);
  expectCheckValues(first, "bunny9_ai_4f.v3c");
  const DecodeResult bad = handle.decode(hostile, stream.unitSizePrecision, RealStream::UNIT_COUNT);
  EXPECT_TRUE(bad.decodeResult == 0 || bad.decodeResult == 1) << bad.decodeResult;
  if (c.damage != VideoDamage::ATTRIBUTE_SLICES_FLIPPED) {
    EXPECT_EQ(bad.decodeResult, 1);
  }
  const DecodeResult again = handle.decode(stream);
  expectCheckValues(again, "bunny9_ai_4f.v3c");
  expectSameFrames(again, first);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, HandleReuseAfterDamage,
    testing::Values(DamageCase{"GeometryCutInHalfEightWorkers", VideoDamage::GEOMETRY_CUT_IN_HALF, 8},
                    DamageCase{"GeometryTwiceOneWorker", VideoDamage::GEOMETRY_TWICE, 1},
                    DamageCase{"GeometryTwiceEightWorkers", VideoDamage::GEOMETRY_TWICE, 8},
                    DamageCase{"AttributeSlicesFlippedOneWorker", VideoDamage::ATTRIBUTE_SLICES_FLIPPED, 1},
                    DamageCase{"AttributeSlicesFlippedEightWorkers", VideoDamage::ATTRIBUTE_SLICES_FLIPPED, 8},
                    DamageCase{"OccupancyCutOneWorker", VideoDamage::OCCUPANCY_AFTER_ITS_PICTURES, 1}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pcc::test
