// Whole decodes of streams that cost little input but claim large videos,
// each against the bound that holds it: video sub-bitstreams whose sequence
// parameter sets claim pictures far larger than the frame (occupancy, main
// geometry and attribute, auxiliary videos), a parameter set that declares
// every attribute, partition and map it can, and one whose attribute 0 needs
// a thousand pictures a frame over a group of 64 frames, with units that
// carry none. Each decode runs in a child process whose resident growth
// (FFmpeg's included) and time are limited in proportion to the input; the
// same streams with honest sizes decode within the same limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SmallStreams.h"
#include "VideoGuardHevc.h"

namespace pcc::test {
namespace {

constexpr uint32_t SIDE = 64;  // frame, and every video at occupancy precision 1
constexpr uint32_t FRAMES = 4;
// The largest picture FFmpeg takes: every table it allocates at an SPS of
// this size is hundreds of megabytes.
constexpr uint32_t CLAIMED_SIDE = 16000;

// Video type keys of the sub-bitstreams the guard streams carry.
constexpr int32_t OCCUPANCY = 0;
constexpr int32_t GEOMETRY = 1;
constexpr int32_t AUX_GEOMETRY = 18;
constexpr int32_t ATTRIBUTE = 19;
constexpr int32_t AUX_ATTRIBUTE = 1044;

// The videos of a group of FRAMES frames of SIDE x SIDE, one map, one patch
// covering the frame, encoded once for every test.
struct GuardVideos {
  HevcFixture occupancy, geometry, attribute, auxGeometry, auxAttribute;
  std::string error;
};

const GuardVideos& guardVideos() {
  static const GuardVideos videos = [] {
    GuardVideos v;
    v.occupancy = encodeHevcFixture("gray", SIDE, SIDE, FRAMES);
    v.geometry = encodeHevcFixture("gray", SIDE, SIDE, FRAMES);
    v.attribute = encodeHevcFixture("yuv420p", SIDE, SIDE, FRAMES);
    v.auxGeometry = encodeHevcFixture("gray", SIDE, SIDE, FRAMES);
    v.auxAttribute = encodeHevcFixture("yuv420p", SIDE, SIDE, FRAMES);
    for (const HevcFixture* f : {&v.occupancy, &v.geometry, &v.attribute, &v.auxGeometry, &v.auxAttribute}) {
      if (f->bitstream.empty()) {
        v.error = f->error;
      }
    }
    return v;
  }();
  return videos;
}

// The atlas of the guard streams: one intra patch of the whole frame per
// frame; with the auxiliary videos, raw patches enabled and one strip of
// SIDE x SIDE samples.
AtlasSubBitstream guardAtlas(uint32_t frames, bool auxiliary) {
  AtlasSequenceParameterSetRbsp asps = makeAsps(SIDE, SIDE);
  asps.setLog2MaxAtlasFrameOrderCntLsb(8);
  if (auxiliary) {
    asps.setRawPatchEnabledFlag(1);
    asps.setAuxiliaryVideoEnabledFlag(1);
  }
  return intraAtlas(asps, AfpsDesc{.tiles = {.auxiliaryVideoTileRowWidth = 1, .auxiliaryVideoTileRowHeights = {1}}},
                    frames,
                    TileLayerDesc{.type = I_TILE,
                                  .patches = {IntraPatch{.sizeXMinus1 = SIDE / 16 - 1, .sizeYMinus1 = SIDE / 16 - 1}}});
}

VpsFields guardVps(bool auxiliary) {
  return vpsOf(FrameVideosDesc{.width = SIDE, .height = SIDE, .auxiliary = auxiliary});
}

// A group whose videos are all honest but the one of claimedKey, whose
// sequence parameter set claims CLAIMED_SIDE x CLAIMED_SIDE pictures (-1:
// none does); cropped, with a conformance window that crops them to the
// frame (for a grey video, whose window counts luma samples).
DecodeRequest guardStream(bool auxiliary, int32_t claimedKey, bool cropped) {
  const GuardVideos& v = guardVideos();
  const auto bytesOf = [claimedKey, cropped](const HevcFixture& fixture, int32_t key) {
    std::vector<uint8_t> bytes = fixture.bitstream;
    const uint32_t window[4] = {0, CLAIMED_SIDE - SIDE, 0, CLAIMED_SIDE - SIDE};
    if (key == claimedKey) {
      EXPECT_EQ(rewriteHevcSpsPictureSize(bytes, CLAIMED_SIDE, CLAIMED_SIDE, cropped ? window : nullptr), 1u);
    }
    return bytes;
  };
  V3CStreamBuilder builder;
  builder.vps(guardVps(auxiliary)).atlas(guardAtlas(FRAMES, auxiliary));
  builder.occupancy(bytesOf(v.occupancy, OCCUPANCY));
  builder.geometry(bytesOf(v.geometry, GEOMETRY));
  if (auxiliary) {
    builder.geometry(bytesOf(v.auxGeometry, AUX_GEOMETRY), 0, 1);
  }
  builder.attribute(bytesOf(v.attribute, ATTRIBUTE));
  if (auxiliary) {
    builder.attribute(bytesOf(v.auxAttribute, AUX_ATTRIBUTE), 0, 0, 1);
  }
  return smallStreamOf(builder).request();
}

struct ClaimCase {
  const char* name;
  bool auxiliary;
  int32_t key;
  bool cropped;
};

// Each video in turn claims pictures of 16000 x 16000 for a 64 x 64 frame:
// the group fails before FFmpeg allocates anything at that size (and the
// occupancy video before it is allocated at it). So does a coded picture of
// that size cropped to the frame, which FFmpeg's own limit on the output
// size lets through. The honest streams decode.
TEST(VideoBoundsGuard, SequenceParameterSetsClaimingHugePictures) {
  ASSERT_TRUE(guardVideos().error.empty()) << guardVideos().error;
  const ClaimCase cases[] = {
      {"honest", false, -1, false},
      {"occupancy", false, OCCUPANCY, false},
      {"geometry", false, GEOMETRY, false},
      {"geometry coded huge and cropped to the frame", false, GEOMETRY, true},
      {"attribute", false, ATTRIBUTE, false},
      {"honest with auxiliary videos", true, -1, false},
      {"auxiliary geometry", true, AUX_GEOMETRY, false},
      {"auxiliary attribute", true, AUX_ATTRIBUTE, false},
  };
  for (const ClaimCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeRequest request = guardStream(c.auxiliary, c.key, c.cropped);
    const DecodeOutcome outcome = decodeWithinInputLimits(request);
    if (c.key < 0) {
      expectDecoded(outcome, FRAMES);
    } else {
      expectRefused(outcome);
    }
  }
}

// A parameter set that declares 127 attributes of 64 partitions each over 16
// maps in separate streams, with auxiliary videos, and no video at all: only
// the videos the group decodes (attribute 0's) would be sized, and the group
// fails on its missing sub-bitstreams before any is.
TEST(VideoBoundsGuard, EveryDeclaredAttributePartitionAndMap) {
  VpsFields vps = guardVps(true);
  vps.mapCount = 16;
  vps.multipleMapStreamsPresentFlag = 1;
  AttributeFields attribute;
  attribute.dimensionMinus1 = 63;
  attribute.partitionsMinus1 = 63;
  attribute.channelsMinus1.assign(64, 0);
  vps.attributes.assign(127, attribute);
  V3CStreamBuilder builder;
  builder.vps(vps).atlas(guardAtlas(1, true));
  expectRefused(decodeWithinInputLimits(smallStreamOf(builder).request()));
}

// A parameter set whose attribute 0 has up to 64 partitions over 16 maps,
// in separate streams (1,024 attribute videos of 64 frames) or in one (64
// videos of 1,024 pictures), for a group of 64 frames: up to 65,536 attribute
// pictures and 1,024 geometry pictures the sub-bitstreams would have to
// carry. With one tiny video unit the group fails, missing the others,
// before any video is sized. With every unit the group needs (a unit header
// names 32 partitions at most, so 32 here), each a few bytes that hold no
// picture, the videos are sized, but no frame takes memory before its
// picture comes, and the group fails on its first video.
TEST(VideoBoundsGuard, ThousandsOfDeclaredPicturesWithUnitsThatCarryNone) {
  constexpr uint32_t GROUP = 64;
  constexpr uint32_t MAPS = 16;
  struct Case {
    const char* name;
    uint32_t partitions;
    bool separateStreams;
    bool everyUnit;
    int32_t threads;
  };
  const Case cases[] = {
      {"64 partitions, separate map streams, one unit", 64, true, false, 1},
      {"64 partitions, one stream of every map, one unit", 64, false, false, 1},
      {"32 partitions, separate map streams, every unit", 32, true, true, 1},
      {"32 partitions, separate map streams, every unit, workers", 32, true, true, 4},
      {"32 partitions, one stream of every map, every unit", 32, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VpsFields vps = guardVps(false);
    vps.mapCount = MAPS;
    vps.multipleMapStreamsPresentFlag = c.separateStreams ? 1 : 0;
    vps.attributes[0].dimensionMinus1 = static_cast<uint8_t>(c.partitions - 1);
    vps.attributes[0].partitionsMinus1 = static_cast<uint8_t>(c.partitions - 1);
    vps.attributes[0].channelsMinus1.assign(c.partitions, 0);
    V3CStreamBuilder builder;
    builder.vps(vps).atlas(guardAtlas(GROUP, false));
    // A start code and a NAL unit header: no parameter set, no picture.
    const std::vector<uint8_t> tiny = {0, 0, 0, 1, 0x40, 0x01};
    builder.occupancy(tiny);
    if (c.everyUnit) {
      const uint32_t streams = c.separateStreams ? MAPS : 1;
      for (uint32_t m = 0; m < streams; ++m) {
        builder.geometry(tiny, static_cast<uint8_t>(m));
      }
      for (uint32_t p = 0; p < c.partitions; ++p) {
        for (uint32_t m = 0; m < streams; ++m) {
          builder.attribute(tiny, static_cast<uint8_t>(p), static_cast<uint8_t>(m));
        }
      }
    }
    DecodeRequest request = smallStreamOf(builder).request();
    request.threads = c.threads;
    expectRefused(decodeWithinInputLimits(request));
  }
}

}  // namespace
}  // namespace pcc::test
