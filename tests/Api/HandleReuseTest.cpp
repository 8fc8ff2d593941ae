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
#include "Decoder/DecoderInstance.h"
#include "FuzzStreamLayout.h"
#include "RealStreams.h"
#include "SmallStreams.h"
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

// ---- Groups of two picture sizes ----

// A group of frames of its own parameter set, atlas and videos at a frame size
// of its own: occupancy at a precision of 4, one map, 4:2:0 colour.
struct SizedGroup {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frames = 2;
};

constexpr uint32_t GROUP_BLOCK = 16;  // the patch packing block of makeEveryViewAsps

// The patches of every group, inside the smallest frame (128 x 64).
using GroupPatch = BlockPatch;
const GroupPatch GROUP_PATCHES[] = {{0, 0, 2, 1, 0, 0, 5, 6, 7},
                                    {2, 0, 2, 2, 1, 1, 40, 3, 12},
                                    {4, 1, 3, 2, 2, 3, 9, 70, 100},
                                    {0, 2, 1, 2, 5, 6, 30, 31, 250}};

bool insideGroupPatch(uint32_t x, uint32_t y) {
  for (const GroupPatch& p : GROUP_PATCHES) {
    const bool swapped = p.orientation == 1 || p.orientation == 2 || p.orientation == 4 || p.orientation == 6;
    const uint32_t w = (swapped ? p.sizeV : p.sizeU) * GROUP_BLOCK, h = (swapped ? p.sizeU : p.sizeV) * GROUP_BLOCK;
    if (x >= p.u0 * GROUP_BLOCK && x < p.u0 * GROUP_BLOCK + w && y >= p.v0 * GROUP_BLOCK &&
        y < p.v0 * GROUP_BLOCK + h) {
      return true;
    }
  }
  return false;
}

// The units of the group, its videos coded losslessly with libx264 (avc) or
// libx265; the pictures differ with the frame and the size.
SmallStream sizedGroupStream(const SizedGroup& g, bool avc) {
  VpsFields vps = vpsOf(FrameVideosDesc{.width = g.width, .height = g.height, .maps = 1, .attributeBitDepth = 8});
  vps.ptl.codecGroupIdc = avc ? 0 : 1;
  const AtlasSequenceParameterSetRbsp asps =
      makeEveryViewAsps(static_cast<uint16_t>(g.width), static_cast<uint16_t>(g.height), 1);
  const TileLayerDesc layer = intraLayerOf(GROUP_PATCHES);
  const AtlasSubBitstream atlas = intraAtlas(asps, AfpsDesc{}, g.frames, layer);
  const uint32_t ow = g.width / 4, oh = g.height / 4;
  VideoPictures occupancy{"yuv420p", ow, oh};
  VideoPictures geometry{"yuv420p", g.width, g.height};
  VideoPictures attribute{"yuv420p", g.width, g.height};
  for (uint32_t f = 0; f < g.frames; ++f) {
    occupancy.pictures.push_back(pictureOf("yuv420p", ow, oh, [&](int plane, uint32_t x, uint32_t y) -> uint16_t {
      return plane != 0 ? 128 : insideGroupPatch(x * 4, y * 4) && (x * 5 + y * 3 + f) % 7 != 0 ? 1 : 0;
    }));
    geometry.pictures.push_back(
        pictureOf("yuv420p", g.width, g.height, [&](int plane, uint32_t x, uint32_t y) -> uint16_t {
          return plane != 0 ? 128 : static_cast<uint16_t>((x * 3 + y * 5 + f * 7 + g.height) % 200);
        }));
    attribute.pictures.push_back(
        pictureOf("yuv420p", g.width, g.height, [&](int plane, uint32_t x, uint32_t y) -> uint16_t {
          return static_cast<uint16_t>((x * 13 + y * 7 + uint32_t(plane) * 60 + f * 50 + g.height) % 256);
        }));
  }
  const std::vector<VideoUnit> videos{{.type = VideoUnit::OCCUPANCY, .video = occupancy},
                                      {.type = VideoUnit::GEOMETRY, .video = geometry},
                                      {.type = VideoUnit::ATTRIBUTE, .video = attribute}};
  return smallStreamOf(vps, atlas, videos, VideoCoding{.avc = avc});
}

// The units of a, then those of b: two groups in one buffer.
SmallStream followedBy(const SmallStream& a, const SmallStream& b) {
  SmallStream both = a;
  both.units.insert(both.units.end(), b.units.begin(), b.units.end());
  both.unitCount += b.unitCount;
  both.error = a.error.empty() ? b.error : a.error;
  return both;
}

// Codec contexts the handle's three video decoders have opened so far.
uint32_t decoderContextsOpened(BRLX_Handle handle) {
  PCCDecoder& decoder = reinterpret_cast<DecoderInstance*>(handle)->getDecoder();
  return decoder.getOccupancyDecoder().getCore().getNumDecoderContextsOpened() +
         decoder.getGeometryDecoder().getCore().getNumDecoderContextsOpened() +
         decoder.getAttributeDecoder().getCore().getNumDecoderContextsOpened();
}

struct MixedSizeCase {
  const char* name;
  bool avc;
  int32_t workers;
};

std::ostream& operator<<(std::ostream& out, const MixedSizeCase& c) { return out << c.name; }

class HandleReuseMixedSizes : public testing::TestWithParam<MixedSizeCase> {};

// Streams of two groups of two frame sizes, the larger first and the smaller
// first, decoded by turns on one handle: the first decode opens one codec
// context per video decoder, at the larger size, and no later decode opens
// another; every decode hands out exactly the frames that a new handle gives
// for its last group alone.
TEST_P(HandleReuseMixedSizes, OneContextPerVideoDecoderServesBothSizes) {
  const MixedSizeCase& c = GetParam();
  const SmallStream large = sizedGroupStream({128, 128}, c.avc);
  const SmallStream small = sizedGroupStream({128, 64}, c.avc);
  ASSERT_TRUE(large.error.empty()) << large.error;
  ASSERT_TRUE(small.error.empty()) << small.error;
  const DecodeResult largeAlone = decodeBuffer(large.units, large.unitSizePrecision, large.unitCount, 0, c.workers);
  const DecodeResult smallAlone = decodeBuffer(small.units, small.unitSizePrecision, small.unitCount, 0, c.workers);
  ASSERT_EQ(largeAlone.decodeResult, 0);
  ASSERT_EQ(smallAlone.decodeResult, 0);
  ASSERT_EQ(largeAlone.frames.size(), 2u);
  ASSERT_FALSE(largeAlone.frames[0].points.empty());
  ASSERT_FALSE(smallAlone.frames[0].points.empty());
  ASSERT_NE(largeAlone.frames[0].colorBytes, smallAlone.frames[0].colorBytes);

  const SmallStream largeThenSmall = followedBy(large, small);
  const SmallStream smallThenLarge = followedBy(small, large);
  BRLX_Handle handle = nullptr;
  ASSERT_EQ(BRLX_Create(&handle, 0, c.workers), 0);
  for (int decode = 0; decode < 4; ++decode) {
    SCOPED_TRACE("decode " + std::to_string(decode));
    const bool smallLast = decode % 2 == 0;
    const SmallStream& stream = smallLast ? largeThenSmall : smallThenLarge;
    DecodeResult decoded;
    decodeOnHandle(handle, stream.units, stream.unitSizePrecision, stream.unitCount, decoded);
    ASSERT_EQ(decoded.decodeResult, 0);
    expectSameFrames(decoded, smallLast ? smallAlone : largeAlone);
    EXPECT_EQ(decoderContextsOpened(handle), 3u);
  }
  BRLX_Destroy(&handle);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, HandleReuseMixedSizes,
    testing::Values(MixedSizeCase{"HevcOneWorker", false, 1}, MixedSizeCase{"HevcFourWorkers", false, 4},
                    MixedSizeCase{"AvcFourWorkers", true, 4}),
    [](const testing::TestParamInfo<MixedSizeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pcc::test
