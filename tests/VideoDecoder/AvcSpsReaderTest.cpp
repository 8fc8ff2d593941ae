// The picture size of H.264 sequence parameter sets, read before FFmpeg sees
// a stream: hand-built sets of every field that moves the size or lies
// before it (profiles with and without the chroma format fields, scaling
// lists, order count types, field coding, chroma formats, cropping,
// emulation prevention), sets libx264 writes, and sets that leave the size
// unknown.
#include "VideoDecoder/AvcSpsReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AvcFixtureEncoder.h"
#include "AvcSpsWriter.h"
#include "ExactBytes.h"

namespace pcc {
namespace {

// Hands the reader only the first `length` bytes of the unit, so a test can cut a set short
// without changing the vector it came from.
bool readFormat(const std::vector<uint8_t>& nal, AvcSpsPictureFormat& format, size_t length) {
  const test::ExactBytes exact(nal, length);
  return readAvcSpsPictureFormat(exact.data(), exact.size(), format);
}
bool readFormat(const std::vector<uint8_t>& nal, AvcSpsPictureFormat& format) {
  return readFormat(nal, format, nal.size());
}

// A set written by hand, bit by bit: Baseline profile (no chroma format
// fields), level 3, sps id 0, frame numbers of 4 bits, order count type 2,
// one reference frame, 4 x 3 macroblocks (64 x 48) cropped by 4 chroma rows
// at the bottom, no VUI.
const std::vector<uint8_t> HAND_WRITTEN_SPS = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x11, 0xFE, 0x54};

// Baseline sets carry no chroma format or bit depth fields, so the 4:2:0 format and the 8 bits
// expected here are the values inferred in their absence. The height is 48 rows less 4 offsets of
// 2 rows each, 40.
TEST(AvcSpsReader, AHandWrittenSet) {
  AvcSpsPictureFormat format;
  ASSERT_TRUE(readFormat(HAND_WRITTEN_SPS, format));
  EXPECT_EQ(format.profileIdc, 66u);
  EXPECT_EQ(format.chromaFormatIdc, 1u);
  EXPECT_EQ(format.bitDepthLuma, 8u);
  EXPECT_EQ(format.codedWidth, 64u);
  EXPECT_EQ(format.codedHeight, 48u);
  EXPECT_EQ(format.width, 64u);
  EXPECT_EQ(format.height, 40u);
  // The test writer gives the same bytes for the same fields.
  test::AvcSpsFields fields;
  // Only the fields that differ from the writer's defaults are set. The width of 4 macroblocks is
  // already a default, and the last crop offset is the bottom one.
  fields.profileIdc = 66;
  fields.constraintFlags = 0xC0;
  fields.picOrderCntType = 2;
  fields.heightInMapUnitsMinus1 = 2;
  fields.cropping = true;
  fields.cropOffsets[3] = 4;
  EXPECT_EQ(test::avcSpsNalUnit(fields), HAND_WRITTEN_SPS);
  // The size form the picture-size checks take.
  HevcSpsPictureSize size;
  // The AVC reader fills the same size structure as the HEVC one, so this call has to agree with
  // the fuller format read above.
  ASSERT_TRUE(readAvcSpsPictureSize(HAND_WRITTEN_SPS.data(), HAND_WRITTEN_SPS.size(), size));
  EXPECT_EQ(size.codedWidth, 64u);
  EXPECT_EQ(size.codedHeight, 48u);
  EXPECT_EQ(size.width, 64u);
  EXPECT_EQ(size.height, 40u);
}

// One set of fields with the outcome expected of it. The four sizes are compared only when
// `readable` is true; refused cases leave them at 0.
struct SpsCase {
  const char* name;
  test::AvcSpsFields fields;
  bool readable;
  uint32_t codedWidth, codedHeight, width, height;
};

// Takes the size in macroblocks, at least 1 each way because the fields store the count minus one.
// The height counts map units, so a case that later clears `frameMbsOnly` gets twice the rows. The
// crop values are coded offsets, whose worth in samples depends on the chroma format and on field
// coding.
test::AvcSpsFields cropped(uint64_t chromaFormat, uint64_t widthInMbs, uint64_t heightInMbs, uint64_t left,
                           uint64_t right, uint64_t top, uint64_t bottom) {
  test::AvcSpsFields f;
  f.chromaFormatIdc = chromaFormat;
  f.widthInMbsMinus1 = widthInMbs - 1;
  f.heightInMapUnitsMinus1 = heightInMbs - 1;
  f.cropping = true;
  f.cropOffsets[0] = left;
  f.cropOffsets[1] = right;
  f.cropOffsets[2] = top;
  f.cropOffsets[3] = bottom;
  return f;
}

// The table that both the field test and the cut test walk through. The readable sets come first;
// from chroma format 4 on, each set has a value the reader must refuse, often just past the
// largest one accepted earlier.
std::vector<SpsCase> spsCases() {
  std::vector<SpsCase> cases;
  cases.push_back({"high profile, 4:2:0, no cropping", {}, true, 64, 64, 64, 64});
  test::AvcSpsFields baseline;
  baseline.profileIdc = 66;
  cases.push_back({"baseline profile: no chroma format fields", baseline, true, 64, 64, 64, 64});
  test::AvcSpsFields main;
  main.profileIdc = 77;
  main.widthInMbsMinus1 = 39;
  main.heightInMapUnitsMinus1 = 21;
  cases.push_back({"main profile", main, true, 640, 352, 640, 352});
  // Width 5 x 16 = 80 less (1 + 3) x 2 = 72; height 3 x 16 = 48 less 4 x 2 = 40.
  cases.push_back({"4:2:0 cropping counts two samples per offset", cropped(1, 5, 3, 1, 3, 0, 4), true, 80, 48, 72,
                   40});
  // Chroma is halved across but not down: 64 - (1 + 1) x 2 = 60 columns and 64 - (2 + 2) x 1 = 60
  // rows.
  cases.push_back({"4:2:2 cropping: two columns, one row per offset", cropped(2, 4, 4, 1, 1, 2, 2), true, 64, 64, 60,
                   60});
  cases.push_back({"4:4:4 cropping: one sample per offset", cropped(3, 4, 4, 1, 2, 3, 4), true, 64, 64, 61, 57});
  test::AvcSpsFields separate = cropped(3, 4, 4, 1, 2, 3, 4);
  // This flag is in the set only for chroma format 3. A reader that skipped over it would take
  // every later field one bit out of place.
  separate.separateColourPlane = true;
  cases.push_back({"4:4:4 in separate planes reads its flag", separate, true, 64, 64, 61, 57});
  cases.push_back({"grey cropping: one sample per offset", cropped(0, 4, 2, 5, 0, 0, 7), true, 64, 32, 59, 25});
  // Two map units of 16 rows, doubled for the two fields, make 64 rows. An offset then counts 2
  // chroma rows x 2 fields = 4 rows, so 2 offsets leave 56.
  test::AvcSpsFields fields = cropped(1, 4, 2, 0, 0, 0, 2);
  fields.frameMbsOnly = false;
  fields.mbAdaptiveFrameField = true;
  cases.push_back({"fields: two map units a frame row, cropping rows of both", fields, true, 64, 64, 64, 56});
  // Without chroma subsampling only the doubling for fields remains: 32 - (1 + 2) x 2 = 26 rows.
  test::AvcSpsFields greyFields = cropped(0, 4, 1, 0, 0, 1, 2);
  greyFields.frameMbsOnly = false;
  cases.push_back({"grey fields: two rows per offset", greyFields, true, 64, 32, 64, 26});
  test::AvcSpsFields deep;
  // 8 + 6 = 14 bits is the deepest sample accepted; the cases with 7 in these fields are refused.
  deep.profileIdc = 244;
  deep.bitDepthLumaMinus8 = 6;
  deep.bitDepthChromaMinus8 = 6;
  deep.transformBypass = true;
  cases.push_back({"14-bit samples, lossless", deep, true, 64, 64, 64, 64});

  // Scaling lists: full lists of the extreme deltas, lists that end early
  // (a delta that makes the next scale 0), lists not present.
  test::AvcSpsFields lists = cropped(1, 10, 6, 0, 2, 0, 3);
  lists.scalingMatrixPresent = true;
  // Each scale is the last one plus the delta, modulo 256, starting from 8: 8 + 127 = 135, 135 -
  // 128 = 7, then fourteen steps of 1 up to 21. No scale reaches 0, so all 16 deltas are read.
  std::vector<int64_t> full4x4{127, -128};
  full4x4.resize(16, 1);
  std::vector<int64_t> full8x8;
  for (int j = 0; j < 64; ++j) {
    // Pairs of +3 and -2 climb slowly from 8 without touching 0, which keeps the list going for
    // its full 64 deltas.
    full8x8.push_back(j % 2 == 0 ? 3 : -2);
  }
  // Six 4x4 lists, then two 8x8 ones. {-8} ends at once because 8 - 8 = 0, and {5, -13} ends after
  // 13 - 13 = 0. Reading one delta too many or too few would shift the size fields that follow.
  lists.scalingLists = {full4x4, {-8}, {}, {5, -13}, {}, full4x4, full8x8, {-8}};
  cases.push_back({"scaling lists, full and ending early", lists, true, 160, 96, 156, 90});
  test::AvcSpsFields lists444 = cropped(3, 4, 3, 0, 0, 0, 1);
  lists444.profileIdc = 244;
  lists444.scalingMatrixPresent = true;
  // Format 4:4:4 has six 8x8 lists instead of two. A reader that stopped after eight lists would
  // take the remaining ones for the fields behind them.
  lists444.scalingLists = {{-8}, {-8}, {-8}, {-8}, {-8}, {-8}, {-8}, {-8}, {}, full8x8, {-8}, full8x8};
  cases.push_back({"4:4:4 reads twelve scaling lists", lists444, true, 64, 48, 64, 47});

  test::AvcSpsFields cycle = cropped(1, 120, 68, 0, 0, 0, 4);
  cycle.picOrderCntType = 1;
  cycle.offsetForNonRefPic = -5;
  cycle.offsetForTopToBottomField = 7;
  cycle.refFramesInPocCycle = 3;
  // The number of offsets has to match `refFramesInPocCycle`, since the reader takes that many
  // signed codes before it gets to the size.
  cycle.offsetsForRefFrame = {1, -2, 300};
  cycle.maxNumRefFrames = 4;
  cases.push_back({"order count type 1 with a cycle of three", cycle, true, 1920, 1088, 1920, 1080});
  test::AvcSpsFields longCycle;
  longCycle.picOrderCntType = 1;
  // The longest cycle accepted; 256 is refused below.
  longCycle.refFramesInPocCycle = 255;
  cases.push_back({"a cycle of 255 reference frames", longCycle, true, 64, 64, 64, 64});
  test::AvcSpsFields type2;
  type2.picOrderCntType = 2;
  // 12 + 4 = 16 bits, the longest frame number accepted.
  type2.log2MaxFrameNumMinus4 = 12;
  type2.gapsInFrameNumAllowed = true;
  cases.push_back({"order count type 2, 16-bit frame numbers", type2, true, 64, 64, 64, 64});

  test::AvcSpsFields zeros;
  zeros.profileIdc = 0;
  zeros.levelIdc = 0;
  zeros.spsId = 31;
  cases.push_back({"runs of zero bytes behind emulation prevention", zeros, true, 64, 64, 64, 64});
  test::AvcSpsFields large;
  // (2^28 - 1) macroblocks x 16 = 4294967280 samples. One macroblock more makes 2^32, which no
  // longer fits and is refused below.
  large.widthInMbsMinus1 = (uint64_t(1) << 28) - 2;
  large.heightInMapUnitsMinus1 = 999;
  cases.push_back({"the widest size 32 bits hold", large, true, 4294967280u, 16000, 4294967280u, 16000});

  test::AvcSpsFields chroma4;
  chroma4.chromaFormatIdc = 4;
  cases.push_back({"chroma format 4", chroma4, false, 0, 0, 0, 0});
  test::AvcSpsFields luma15;
  luma15.bitDepthLumaMinus8 = 7;
  cases.push_back({"15-bit luma", luma15, false, 0, 0, 0, 0});
  test::AvcSpsFields chroma15;
  chroma15.bitDepthChromaMinus8 = 7;
  cases.push_back({"15-bit chroma", chroma15, false, 0, 0, 0, 0});
  test::AvcSpsFields frameNum;
  frameNum.log2MaxFrameNumMinus4 = 13;
  cases.push_back({"17-bit frame numbers", frameNum, false, 0, 0, 0, 0});
  test::AvcSpsFields type3;
  type3.picOrderCntType = 3;
  cases.push_back({"order count type 3", type3, false, 0, 0, 0, 0});
  test::AvcSpsFields lsb;
  lsb.log2MaxPocLsbMinus4 = 13;
  cases.push_back({"17-bit order count lsb", lsb, false, 0, 0, 0, 0});
  test::AvcSpsFields cycle256 = longCycle;
  cycle256.refFramesInPocCycle = 256;
  cases.push_back({"a cycle of 256 reference frames", cycle256, false, 0, 0, 0, 0});
  test::AvcSpsFields delta128;
  delta128.scalingMatrixPresent = true;
  // Deltas run from -128 to 127. This one is too large in the first 4x4 list; the next case is too
  // small in the seventh list, the first of the 8x8 ones, so both list sizes are checked.
  delta128.scalingLists = {{128}};
  cases.push_back({"a scaling delta of 128", delta128, false, 0, 0, 0, 0});
  test::AvcSpsFields deltaMinus129;
  deltaMinus129.scalingMatrixPresent = true;
  deltaMinus129.scalingLists = {{}, {}, {}, {}, {}, {}, {-129}};
  cases.push_back({"a scaling delta of -129", deltaMinus129, false, 0, 0, 0, 0});
  test::AvcSpsFields wide;
  wide.widthInMbsMinus1 = (uint64_t(1) << 28) - 1;
  cases.push_back({"a coded width of 2^32", wide, false, 0, 0, 0, 0});
  test::AvcSpsFields high;
  // 2^27 map units x 16 rows x 2 fields = 2^32, so the doubling for fields has to be part of the
  // overflow check.
  high.heightInMapUnitsMinus1 = (uint64_t(1) << 27) - 1;
  high.frameMbsOnly = false;
  cases.push_back({"fields of a coded height of 2^32", high, false, 0, 0, 0, 0});
  // (16 + 16) x 2 = 64 samples, the whole width. Cropping must leave at least one column, and in
  // the next case at least one row (60 + 4 = 64).
  cases.push_back({"cropping as wide as the picture", cropped(1, 4, 4, 16, 16, 0, 0), false, 0, 0, 0, 0});
  cases.push_back({"cropping as high as the picture", cropped(2, 4, 4, 0, 0, 60, 4), false, 0, 0, 0, 0});
  // Each offset is the largest value a 32-bit Exp-Golomb code holds, so the codes themselves can
  // be read. Added in 32 bits they wrap to 4294967292, and 64 less that would come out as a
  // plausible width of 68.
  cases.push_back({"cropping offsets whose sum passes 32 bits", cropped(3, 4, 4, 4294967294u, 4294967294u, 0, 0),
                   false, 0, 0, 0, 0});
  test::AvcSpsFields tooLong;
  tooLong.widthInMbsMinus1 = 4294967295u;  // 32 leading zeros
  cases.push_back({"an Exp-Golomb code of 33 bits", tooLong, false, 0, 0, 0, 0});
  return cases;
}

TEST(AvcSpsReader, FieldsThatMoveOrHideTheSize) {
  for (const SpsCase& c : spsCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> nal = test::avcSpsNalUnit(c.fields);
    AvcSpsPictureFormat format;
    // A marker value: a refused set must leave the caller's structure as it was.
    format.width = 7;
    ASSERT_EQ(readFormat(nal, format), c.readable);
    if (!c.readable) {
      EXPECT_EQ(format.width, 7u) << "nothing is written";
      continue;
    }
    EXPECT_EQ(format.codedWidth, c.codedWidth);
    EXPECT_EQ(format.codedHeight, c.codedHeight);
    EXPECT_EQ(format.width, c.width);
    EXPECT_EQ(format.height, c.height);
    EXPECT_EQ(format.profileIdc, c.fields.profileIdc);
    EXPECT_EQ(format.spsId, c.fields.spsId);
    EXPECT_EQ(format.frameMbsOnly, c.fields.frameMbsOnly);
    // Of the profiles in the table only 100 and 244 carry chroma fields. For the others 4:2:0 is
    // inferred, and the bit depths below still match because those cases leave the depth fields at
    // 0.
    const bool highProfile = c.fields.profileIdc == 100 || c.fields.profileIdc == 244;
    EXPECT_EQ(format.chromaFormatIdc, highProfile ? c.fields.chromaFormatIdc : 1u);
    EXPECT_EQ(format.separateColourPlane, c.fields.separateColourPlane);
    EXPECT_EQ(format.bitDepthLuma, 8 + c.fields.bitDepthLumaMinus8);
    EXPECT_EQ(format.bitDepthChroma, 8 + c.fields.bitDepthChromaMinus8);
  }
}

// A unit cut anywhere before the end of its cropping leaves the size unknown;
// from there on the rest of the unit does not matter.
TEST(AvcSpsReader, AUnitCutBeforeItsSizeEnds) {
  for (const SpsCase& c : spsCases()) {
    if (!c.readable) {
      continue;
    }
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> nal = test::avcSpsNalUnit(c.fields);
    // One past the full length stands for "not readable yet". The first length that reads replaces
    // it, and every longer one must then read too, with the same size.
    size_t shortest = nal.size() + 1;
    for (size_t length = 0; length <= nal.size(); ++length) {
      AvcSpsPictureFormat format;
      const bool read = readFormat(nal, format, length);
      if (read && shortest > nal.size()) {
        shortest = length;
      }
      if (length >= shortest) {
        ASSERT_TRUE(read) << length << " bytes";
        EXPECT_EQ(format.width, c.width);
        EXPECT_EQ(format.height, c.height);
      } else {
        ASSERT_FALSE(read) << length << " bytes";
      }
    }
    // The size follows the header, the profile and the level at least.
    EXPECT_GT(shortest, 4u) << "readable from " << shortest << " of " << nal.size() << " bytes";
    // Fails if no length was readable, not even the whole unit.
    EXPECT_LE(shortest, nal.size());
  }
}

TEST(AvcSpsReader, OnlySequenceParameterSetsAreRead) {
  for (uint32_t type : {0u, 1u, 5u, 6u, 8u, 13u, 15u, 31u}) {
    std::vector<uint8_t> nal = HAND_WRITTEN_SPS;
    // Replaces the five type bits and keeps the three above them, so 0x67 becomes 0x68 for type 8.
    // The rest is still a well-formed set, which leaves the type as the only reason to refuse it.
    nal[0] = static_cast<uint8_t>((nal[0] & 0xE0) | type);
    AvcSpsPictureFormat format;
    EXPECT_FALSE(readFormat(nal, format)) << type;
    EXPECT_EQ(getAvcNalUnitType(nal.data(), nal.size()), type);
  }
  // An empty unit has no type; 32 lies outside the 0 to 31 that five bits can hold.
  EXPECT_EQ(getAvcNalUnitType(HAND_WRITTEN_SPS.data(), 0), 32u);
  AvcSpsPictureFormat format;
  EXPECT_FALSE(readFormat(HAND_WRITTEN_SPS, format, 1));
  EXPECT_FALSE(readFormat(HAND_WRITTEN_SPS, format, 0));
}

// libx264 writes the sets: the size read is the size encoded, for sizes that
// need cropping, formats of every chroma layout, and scaling lists.
TEST(AvcSpsReader, SetsLibx264Writes) {
  struct Fixture {
    const char* format;
    int width, height;
    const char* params;
  };
  const std::string flat4x4 = "cqm4=6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21";
  std::string ramp8x8 = "cqm8=";
  for (int j = 0; j < 64; ++j) {
    ramp8x8 += (j == 0 ? "" : ",") + std::to_string(6 + j);
  }
  // A named string, because the fixture below keeps only a pointer to its characters while the
  // loop runs.
  const std::string lists = "qp=20:8x8dct=1:" + flat4x4 + ":" + ramp8x8;
  // Sizes that are not multiples of 16 make the encoder pad to whole macroblocks and crop: 72 x 40
  // needs at least 80 x 48 coded.
  for (const Fixture& f : {Fixture{"yuv420p", 64, 64, ""}, Fixture{"yuv420p", 72, 40, ""},
                           Fixture{"yuv420p10le", 100, 60, ""}, Fixture{"yuv422p", 36, 18, ""},
                           Fixture{"yuv444p", 30, 22, ""}, Fixture{"gray", 20, 16, ""}, Fixture{"gbrp", 128, 16, ""},
                           Fixture{"yuv420p", 72, 40, "qp=20:cqm=jvt"}, Fixture{"yuv444p", 48, 34, lists.c_str()},
                           Fixture{"yuv420p", 64, 52, "interlaced=1"}}) {
    SCOPED_TRACE(std::string(f.format) + " " + std::to_string(f.width) + "x" + std::to_string(f.height) + " " +
                 f.params);
    const test::HevcFixture fixture = test::encodeAvcFixture(f.format, f.width, f.height, 1, f.params);
    ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
    const std::vector<std::vector<uint8_t>> sets = test::avcSpsNalUnits(fixture.bitstream);
    ASSERT_EQ(sets.size(), 1u);
    AvcSpsPictureFormat format;
    ASSERT_TRUE(readFormat(sets[0], format));
    EXPECT_EQ(format.width, uint32_t(f.width));
    EXPECT_EQ(format.height, uint32_t(f.height));
    EXPECT_GE(format.codedWidth, uint32_t(f.width));
    EXPECT_GE(format.codedHeight, uint32_t(f.height));
    // Padding stays under one macroblock across. Down it may reach almost 32 rows, since
    // interlaced coding rounds the height to pairs of macroblock rows: 52 becomes 64.
    EXPECT_LT(format.codedWidth - uint32_t(f.width), 16u);
    EXPECT_LT(format.codedHeight - uint32_t(f.height), 32u);
    EXPECT_EQ(format.bitDepthLuma, uint32_t(fixture.bitDepth));
  }
}

}  // namespace
}  // namespace pcc
