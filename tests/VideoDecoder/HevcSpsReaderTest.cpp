// The picture size of HEVC sequence parameter sets, read before FFmpeg sees a
// stream: hand-built sets of every field that moves the size (sub-layers,
// chroma formats, conformance windows, emulation prevention), sets libx265
// writes at several sizes, sets that leave the size unknown, and the NAL
// units of a byte stream.
#include "VideoDecoder/HevcSpsReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ExactBytes.h"
#include "HevcFixtureEncoder.h"
#include "VideoGuardHevc.h"

namespace pcc {
namespace {

// The size read from the bytes, held in a block of exactly their size.
bool readSize(const std::vector<uint8_t>& nal, HevcSpsPictureSize& size, size_t length) {
  const test::ExactBytes exact(nal, length);
  return readHevcSpsPictureSize(exact.data(), exact.size(), size);
}
bool readSize(const std::vector<uint8_t>& nal, HevcSpsPictureSize& size) { return readSize(nal, size, nal.size()); }

// A set written by hand, bit by bit: Main profile, level 3, sps id 0, 4:2:0,
// 64 x 48 coded with a conformance window of 4 chroma rows at the bottom,
// then 8-bit samples, an 8-bit order count lsb and one sub-layer ordering
// entry. The compatibility and constraint flags leave runs of zero bytes that
// carry three emulation prevention bytes (the 03s).
const std::vector<uint8_t> HAND_WRITTEN_SPS = {0x42, 0x01, 0x01, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00,
                                               0x90, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x5A,
                                               0xA0, 0x20, 0x83, 0x1F, 0x2E, 0x59, 0x78};

TEST(HevcSpsReader, AHandWrittenSet) {
  HevcSpsPictureSize size;
  ASSERT_TRUE(readSize(HAND_WRITTEN_SPS, size));
  EXPECT_EQ(size.codedWidth, 64u);
  EXPECT_EQ(size.codedHeight, 48u);
  EXPECT_EQ(size.width, 64u);
  EXPECT_EQ(size.height, 40u);
  // The test writer gives the same bytes for the same fields.
  test::HevcSpsFields fields;
  fields.levelIdc = 90;
  fields.width = 64;
  fields.height = 48;
  fields.conformanceWindow = true;
  fields.windowOffsets[3] = 4;
  EXPECT_EQ(test::hevcSpsNalUnit(fields), HAND_WRITTEN_SPS);
}

struct SpsCase {
  const char* name;
  test::HevcSpsFields fields;
  bool readable;
  uint32_t width, height;  // output size
};

test::HevcSpsFields withWindow(uint64_t chromaFormat, uint64_t width, uint64_t height, uint64_t left, uint64_t right,
                               uint64_t top, uint64_t bottom) {
  test::HevcSpsFields f;
  f.chromaFormatIdc = chromaFormat;
  f.width = width;
  f.height = height;
  f.conformanceWindow = true;
  f.windowOffsets[0] = left;
  f.windowOffsets[1] = right;
  f.windowOffsets[2] = top;
  f.windowOffsets[3] = bottom;
  return f;
}

std::vector<SpsCase> spsCases() {
  std::vector<SpsCase> cases;
  cases.push_back({"4:2:0 without a window", {}, true, 64, 64});
  cases.push_back({"4:2:0 window counts two samples per offset", withWindow(1, 80, 48, 1, 3, 0, 4), true, 72, 40});
  cases.push_back({"4:2:2 window: two columns, one row per offset", withWindow(2, 64, 64, 1, 1, 2, 2), true, 60, 60});
  cases.push_back({"4:4:4 window: one sample per offset", withWindow(3, 64, 64, 1, 2, 3, 4), true, 61, 57});
  test::HevcSpsFields separate = withWindow(3, 64, 64, 1, 2, 3, 4);
  separate.separateColourPlane = true;
  cases.push_back({"4:4:4 in separate planes reads its flag", separate, true, 61, 57});
  cases.push_back({"grey window: one sample per offset", withWindow(0, 64, 32, 5, 0, 0, 7), true, 59, 25});

  test::HevcSpsFields subLayers;
  subLayers.maxSubLayersMinus1 = 6;
  subLayers.subLayerProfilePresent = {true, false, true, false, false, true};
  subLayers.subLayerLevelPresent = {true, true, false, false, true, false};
  subLayers.width = 1920;
  subLayers.height = 1080;
  cases.push_back({"seven sub-layers, some with profile or level", subLayers, true, 1920, 1080});
  test::HevcSpsFields twoLayers;
  twoLayers.maxSubLayersMinus1 = 1;
  twoLayers.width = 608;
  twoLayers.height = 440;
  cases.push_back({"two sub-layers without profile or level", twoLayers, true, 608, 440});

  test::HevcSpsFields zeros;
  zeros.profileIdc = 0;
  zeros.compatibilityFlags = 0;
  zeros.levelIdc = 0;
  zeros.maxSubLayersMinus1 = 2;
  zeros.subLayerProfilePresent = {true, true};
  zeros.width = 256;
  zeros.height = 8;
  cases.push_back({"runs of zero bytes behind emulation prevention", zeros, true, 256, 8});

  test::HevcSpsFields large;
  large.spsId = 15;
  large.width = 4294967294u;  // the longest code read: 31 leading zeros
  large.height = 16000;
  cases.push_back({"the largest size a code of 32 bits holds", large, true, 4294967294u, 16000});
  test::HevcSpsFields layer;
  layer.layerId = 1;
  layer.forbiddenZeroBit = 1;
  cases.push_back({"a set of another layer, header bits aside", layer, true, 64, 64});

  test::HevcSpsFields multiLayer;
  multiLayer.maxSubLayersMinus1 = 7;
  cases.push_back({"eight sub-layers: the multi-layer form", multiLayer, false, 0, 0});
  test::HevcSpsFields chroma4;
  chroma4.chromaFormatIdc = 4;
  cases.push_back({"chroma format 4", chroma4, false, 0, 0});
  test::HevcSpsFields noWidth;
  noWidth.width = 0;
  cases.push_back({"a coded width of 0", noWidth, false, 0, 0});
  test::HevcSpsFields noHeight;
  noHeight.height = 0;
  cases.push_back({"a coded height of 0", noHeight, false, 0, 0});
  cases.push_back({"a window as wide as the picture", withWindow(1, 64, 64, 16, 16, 0, 0), false, 0, 0});
  cases.push_back({"a window as high as the picture", withWindow(2, 64, 64, 0, 0, 60, 4), false, 0, 0});
  cases.push_back({"window offsets whose sum passes 32 bits", withWindow(3, 64, 64, 4294967294u, 4294967294u, 0, 0),
                   false, 0, 0});
  test::HevcSpsFields tooLong;
  tooLong.width = 4294967295u;  // 32 leading zeros
  cases.push_back({"an Exp-Golomb code of 33 bits", tooLong, false, 0, 0});
  return cases;
}

TEST(HevcSpsReader, FieldsThatMoveOrHideTheSize) {
  for (const SpsCase& c : spsCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> nal = test::hevcSpsNalUnit(c.fields);
    HevcSpsPictureSize size;
    size.width = 7;
    ASSERT_EQ(readSize(nal, size), c.readable);
    if (!c.readable) {
      EXPECT_EQ(size.width, 7u) << "nothing is written";
      continue;
    }
    EXPECT_EQ(size.codedWidth, c.fields.width);
    EXPECT_EQ(size.codedHeight, c.fields.height);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
  }
}

// A unit cut anywhere before the end of its conformance window leaves the size
// unknown; from there on the rest of the unit does not matter.
TEST(HevcSpsReader, AUnitCutBeforeItsSizeEnds) {
  for (const SpsCase& c : spsCases()) {
    if (!c.readable) {
      continue;
    }
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> nal = test::hevcSpsNalUnit(c.fields);
    size_t shortest = nal.size() + 1;
    for (size_t length = 0; length <= nal.size(); ++length) {
      HevcSpsPictureSize size;
      const bool read = readSize(nal, size, length);
      if (read && shortest > nal.size()) {
        shortest = length;
      }
      if (length >= shortest) {
        ASSERT_TRUE(read) << length << " bytes";
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
      } else {
        ASSERT_FALSE(read) << length << " bytes";
      }
    }
    // The size follows the 12 bytes of the profile, tier and level at least.
    EXPECT_GT(shortest, 2u + 1 + 12) << "readable from " << shortest << " of " << nal.size() << " bytes";
    EXPECT_LE(shortest, nal.size());
  }
}

TEST(HevcSpsReader, OnlySequenceParameterSetsAreRead) {
  for (uint32_t type : {0u, 1u, 19u, 32u, 34u, 35u, 39u, 63u}) {
    std::vector<uint8_t> nal = HAND_WRITTEN_SPS;
    nal[0] = static_cast<uint8_t>((nal[0] & 0x81) | (type << 1));
    HevcSpsPictureSize size;
    EXPECT_FALSE(readSize(nal, size)) << type;
    EXPECT_EQ(getHevcNalUnitType(nal.data(), nal.size()), type);
  }
  EXPECT_EQ(getHevcNalUnitType(HAND_WRITTEN_SPS.data(), 1), 64u);
  HevcSpsPictureSize size;
  EXPECT_FALSE(readSize(HAND_WRITTEN_SPS, size, 1));
  EXPECT_FALSE(readSize(HAND_WRITTEN_SPS, size, 0));
}

// The NAL units of an encoded stream, in order, with their types.
std::vector<std::vector<uint8_t>> nalUnitsOf(const std::vector<uint8_t>& stream) {
  const test::ExactBytes exact(stream);
  HevcNalUnitScanner scanner(exact.data(), exact.size());
  std::vector<std::vector<uint8_t>> units;
  const uint8_t* nal = nullptr;
  size_t size = 0;
  while (scanner.next(nal, size)) {
    units.emplace_back(nal, nal + size);
  }
  return units;
}

// libx265 writes the sets: the size read is the size encoded, for sizes that
// need a conformance window and formats of every chroma layout.
TEST(HevcSpsReader, SetsOfEncodedFixtures) {
  struct Fixture {
    const char* format;
    int width, height;
  };
  for (const Fixture& f : {Fixture{"yuv420p", 64, 64}, Fixture{"yuv420p", 72, 40}, Fixture{"yuv420p10le", 100, 60},
                           Fixture{"yuv422p", 36, 18}, Fixture{"yuv444p10le", 30, 22}, Fixture{"gray", 20, 16},
                           Fixture{"gbrp", 128, 16}, Fixture{"gray12le", 16, 200}}) {
    SCOPED_TRACE(std::string(f.format) + " " + std::to_string(f.width) + "x" + std::to_string(f.height));
    const test::HevcFixture fixture = test::encodeHevcFixture(f.format, f.width, f.height, 1);
    ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
    size_t sets = 0;
    for (const std::vector<uint8_t>& nal : nalUnitsOf(fixture.bitstream)) {
      if (getHevcNalUnitType(nal.data(), nal.size()) != HEVC_NAL_SPS) {
        continue;
      }
      ++sets;
      HevcSpsPictureSize size;
      ASSERT_TRUE(readSize(nal, size));
      EXPECT_EQ(size.width, uint32_t(f.width));
      EXPECT_EQ(size.height, uint32_t(f.height));
      // libx265 codes whole blocks and crops the rest: less than the largest
      // coding block of padding, which the decoder's size check allows.
      EXPECT_GE(size.codedWidth, uint32_t(f.width));
      EXPECT_GE(size.codedHeight, uint32_t(f.height));
      EXPECT_LT(size.codedWidth - uint32_t(f.width), 64u);
      EXPECT_LT(size.codedHeight - uint32_t(f.height), 64u);
    }
    EXPECT_EQ(sets, 1u);
  }
}

// The test writer that rewrites a fixture's size keeps every other field: the
// reader sees the new size, and a rewrite back gives the fixture's bytes.
TEST(HevcSpsReader, FixtureSetsWithARewrittenSize) {
  const test::HevcFixture fixture = test::encodeHevcFixture("yuv420p", 64, 64, 2);
  ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
  std::vector<uint8_t> stream = fixture.bitstream;
  ASSERT_EQ(test::rewriteHevcSpsPictureSize(stream, 16000, 8192), 1u);
  bool found = false;
  for (const std::vector<uint8_t>& nal : nalUnitsOf(stream)) {
    HevcSpsPictureSize size;
    if (readSize(nal, size)) {
      found = true;
      EXPECT_EQ(size.width, 16000u);
      EXPECT_EQ(size.height, 8192u);
    }
  }
  EXPECT_TRUE(found);
  // A huge coded picture cropped to the fixture's size (4:2:0: two samples an offset).
  const uint32_t window[4] = {0, 7968, 0, 7968};
  ASSERT_EQ(test::rewriteHevcSpsPictureSize(stream, 16000, 16000, window), 1u);
  found = false;
  for (const std::vector<uint8_t>& nal : nalUnitsOf(stream)) {
    HevcSpsPictureSize size;
    if (readSize(nal, size)) {
      found = true;
      EXPECT_EQ(size.codedWidth, 16000u);
      EXPECT_EQ(size.codedHeight, 16000u);
      EXPECT_EQ(size.width, 64u);
      EXPECT_EQ(size.height, 64u);
    }
  }
  EXPECT_TRUE(found);
  ASSERT_EQ(test::rewriteHevcSpsPictureSize(stream, 64, 64), 1u);
  EXPECT_EQ(stream, fixture.bitstream);
}

TEST(HevcNalUnitScanner, UnitsBetweenStartCodes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> units;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"no start code", {0x40, 0x01, 0x0C, 0x00, 0x00}, {}},
      {"bytes before the first start code belong to no unit", {0x55, 0x00, 0x00, 0x01, 0x42, 0x01}, {{0x42, 0x01}}},
      {"three- and four-byte start codes",
       {0x00, 0x00, 0x00, 0x01, 0x40, 0x01, 0x0C, 0x00, 0x00, 0x01, 0x42, 0x01, 0x00, 0x00, 0x00, 0x01, 0x44},
       {{0x40, 0x01, 0x0C}, {0x42, 0x01, 0x00}, {0x44}}},
      {"a start code right before another gives an empty unit",
       {0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x26},
       {{}, {0x26}}},
      {"a start code at the very end begins none", {0x00, 0x00, 0x01, 0x26, 0x01, 0x00, 0x00, 0x01}, {{0x26, 0x01}}},
      {"emulation prevented zeros stay inside their unit",
       {0x00, 0x00, 0x01, 0x42, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x02},
       {{0x42, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x02}}},
      {"a lone 01 and 00 01 are no start code",
       {0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x30, 0x01, 0x00, 0x01},
       {{0x30, 0x01, 0x00, 0x01}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nalUnitsOf(c.bytes), c.units);
  }
  // A null buffer of no bytes has no unit.
  HevcNalUnitScanner none(nullptr, 0);
  const uint8_t* nal = nullptr;
  size_t size = 0;
  EXPECT_FALSE(none.next(nal, size));
}

}  // namespace
}  // namespace pcc
