/*
 * Checks the parser of atlas sequence parameter sets, its VUI and HRD blocks and its reference
 * lists. Table cases change a plain set, write it and compare the parsed fields and the number of
 * bits consumed; other tests use bit strings worked out by hand, so that a mistake shared by
 * writer and parser still shows. The malformed sets are written element by element and must be
 * refused, while sets at the limits must pass. Whole sets go through parseAsps, which starts from
 * a new store and reader each time, so no case depends on another.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "AtlasParseFixture.h"
#include "AtlasSyntaxExpect.h"
#include "AtlasWriter.h"
#include "BitWriter.h"

namespace pcc {
namespace {

using test::AtlasWriter;
using test::BitWriter;
using test::ParseOutcome;

struct AspsParse {
  ParseOutcome outcome;
  AtlasSequenceParameterSetRbsp asps{0};
};

// A size below bytes.size() parses a truncated set: the parser then gets a block of just that many
// bytes.
AspsParse parseAsps(const std::vector<uint8_t>& bytes, size_t size) {
  AspsParse result;
  PCCHighLevelSyntax store;
  PCCBitstreamReader reader;
  result.outcome = test::parseBytes(bytes, size, [&](PCCBitstream& bitstream) {
    return reader.atlasSequenceParameterSetRbsp(result.asps, store, bitstream);
  });
  return result;
}

AspsParse parseAsps(const std::vector<uint8_t>& bytes) { return parseAsps(bytes, bytes.size()); }

// ---- Round trips ---------------------------------------------------------------

AtlasSequenceParameterSetRbsp withVuiAndHrd() {
  // The blocks get mostly different values, so that two fields read in the wrong order don't
  // compare equal. The geometry resolution and the middle anchor coordinate are left unset, to
  // cover absent parts between present ones.
  AtlasSequenceParameterSetRbsp asps = test::makeAsps(1280, 1280);
  asps.setVuiParametersPresentFlag(1);
  VUIParameters& vui = asps.getVuiParameters();
  vui.setTimingInfoPresentFlag(1);
  vui.setNumUnitsInTick(1);
  vui.setTimeScale(30);
  vui.setPocProportionalToTimingFlag(1);
  vui.setNumTicksPocDiffOne(7);
  vui.setHrdParametersPresentFlag(1);
  HrdParameters& hrd = vui.getHrdParameters();
  hrd.setNalParametersPresentFlag(1);
  hrd.setAclParametersPresentFlag(1);
  hrd.setBitRateScale(3);
  hrd.setCabSizeScale(5);
  // The stored count is one more than the coded value, and the coded value is the number of
  // entries: 4 is written as ue(3) and gives three entries.
  hrd.setCabCnt(0, 4);  // three entries per kind
  for (size_t kind : {HrdParameters::HRD_NAL, HrdParameters::HRD_ACL}) {
    for (size_t j = 0; j < 3; ++j) {
      // Adding the kind keeps the two tables apart: entry 0 is 100000 in one and 100001 in the
      // other if the kinds are 0 and 1.
      hrd.getHrdSubLayerParameters(kind).setBitRateValue(j, uint32_t(100000 * (j + 1) + kind));
      // These values are above 2^31, so they would not survive being read into a signed 32-bit
      // integer.
      hrd.getHrdSubLayerParameters(kind).setCabSizeValue(j, uint32_t(4000000000u - j));
      hrd.getHrdSubLayerParameters(kind).setCbrFlag(j, uint8_t(j & 1));
    }
  }
  vui.setTileRestrictionsPresentFlag(1);
  vui.setFixedAtlasTileStructureFlag(1);
  vui.setConstrainedTilesAcrossV3cComponentsIdc(2);
  vui.setMaxNumTilesPerAtlas(4);
  vui.setMaxCodedVideoResolutionPresentFlag(1);
  MaxCodedVideoResolution& mcvr = vui.getMaxCodedVideoResolution();
  mcvr.setOccupancyResolutionPresentFlag(1);
  mcvr.setOccupancyWidth(320);
  mcvr.setOccupancyHeight(320);
  mcvr.setAttributeResolutionPresentFlag(1);
  mcvr.setAttributeWidth(1280);
  mcvr.setAttributeHeight(1280);
  vui.setCoordinateSystemParametersPresentFlag(1);
  vui.getCoordinateSystemParameters().setForwardAxis(2);
  vui.getCoordinateSystemParameters().setLeftSign(1);
  vui.setUnitInMetresFlag(1);
  vui.setDisplayBoxInfoPresentFlag(1);
  for (size_t d = 0; d < 3; ++d) {
    vui.setDisplayBoxOrigin(d, uint32_t(d));
    vui.setDisplayBoxSize(d, uint32_t(1024 + d));
  }
  vui.setAnchorPointPresentFlag(1);
  // 1023 is the largest value that fits a 10-bit anchor coordinate.
  vui.setAnchorPoint(0, 1023);
  vui.setAnchorPoint(2, 512);
  return asps;
}

// The tweak gets the plain set and may change fields or replace the whole object; what it leaves
// is both what is written and what is expected back.
struct AspsCase {
  std::string name;
  std::function<void(AtlasSequenceParameterSetRbsp&)> tweak;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name of a failing
// case instead of the raw bytes of the struct.
void PrintTo(const AspsCase& c, std::ostream* os) { *os << c.name; }

class AspsRoundTrip : public testing::TestWithParam<AspsCase> {};

// Comparing the bit count as well as the fields catches a parser that gets the values right but
// stops early or reads on past the end.
TEST_P(AspsRoundTrip, FieldsAndBitsMatchTheWriter) {
  AtlasSequenceParameterSetRbsp expected = test::makeAsps(1280, 1280, 3);
  GetParam().tweak(expected);
  AtlasWriter writer;
  BitWriter bits;
  writer.writeAsps(bits, expected);
  const AspsParse parsed = parseAsps(bits.data());
  ASSERT_TRUE(parsed.outcome.ok);
  EXPECT_EQ(parsed.outcome.bitsConsumed, bits.bitCount());
  test::expectAspsEq(parsed.asps, expected);
}

const AspsCase ASPS_CASES[] = {
    {"Minimal", [](AtlasSequenceParameterSetRbsp&) {}},
    {"ExtendedProjections",
     [](AtlasSequenceParameterSetRbsp& a) {
       a.setExtendedProjectionEnabledFlag(1);
       a.setMaxNumberProjections(18);
     }},
    {"MostProjections",
     [](AtlasSequenceParameterSetRbsp& a) {
       a.setExtendedProjectionEnabledFlag(1);
       // The count is coded minus one, so this writes 254. A coded 255 is refused, as the
       // NoProjections case below checks.
       a.setMaxNumberProjections(255);
     }},
    {"EomWithOneMapReadsFixBitCount",
     [](AtlasSequenceParameterSetRbsp& a) {
       a.setEomPatchEnabledFlag(1);
       a.setEomFixBitCount(5);
       a.setAuxiliaryVideoEnabledFlag(1);
     }},
    {"EomWithTwoMapsHasNoFixBitCount",
     [](AtlasSequenceParameterSetRbsp& a) {
       // With two maps no bit count is coded, so the field must keep its initial value on both
       // sides; setting it here would make the comparison fail.
       a.setMapCount(2);
       a.setEomPatchEnabledFlag(1);
     }},
    {"RawPatchesWithAuxiliaryVideo",
     [](AtlasSequenceParameterSetRbsp& a) {
       a.setRawPatchEnabledFlag(1);
       a.setAuxiliaryVideoEnabledFlag(1);
     }},
    {"PixelDeinterleavingThreeMaps",
     [](AtlasSequenceParameterSetRbsp& a) {
       a.setMapCount(3);
       a.setPixelDeinterleavingEnabledFlag(1);
       // Map 1 stays at 0 between two set flags, so a flag stored at the wrong map index shows.
       a.setMapPixelDeinterleavingFlag(0, 1);
       a.setMapPixelDeinterleavingFlag(2, 1);
     }},
    {"PlrWithAnAbsentMap",
     [](AtlasSequenceParameterSetRbsp& a) {
       a.setMapCount(2);
       a.setPlrEnabledFlag(1);
       // Only map 1 gets data. Map 0 is coded as absent, and the modes must still land at index 1.
       test::setPlrMap(a, 1, {PLRMode(1, 0, 2, 3), PLRMode(0, 1, 1, 0), PLRMode(1, 1, 3, 2)}, 64);
     }},
    {"ReferenceListsWithLongTermEntries",
     [](AtlasSequenceParameterSetRbsp& a) {
       a.setLog2MaxAtlasFrameOrderCntLsb(10);
       a.setLongTermRefAtlasFramesFlag(1);
       // An entry is either {true, delta} for short term or {false, 0, lsb} for long term. The lsb
       // 1000 fits only because the order count was set to 10 bits above (2^10 = 1024). The empty
       // middle list checks that the third keeps its index.
       test::setRefLists(a, {{{true, -1}, {true, 0}, {false, 0, 1000}}, {}, {{true, 300}}});
     }},
    {"FlagsAndQuantizers",
     [](AtlasSequenceParameterSetRbsp& a) {
       a.setUseEightOrientationsFlag(1);
       a.setNormalAxisLimitsQuantizationEnabledFlag(0);
       a.setNormalAxisMaxDeltaValueEnabledFlag(1);
       a.setPatchPrecedenceOrderFlag(1);
       // 7 is the largest value of this three-bit field.
       a.setLog2PatchPackingBlockSize(7);
       a.setPatchSizeQuantizerPresentFlag(1);
       a.setMaxDecAtlasFrameBuffering(9);
       // 16 is the largest width accepted and is coded as 12; a coded 13 is refused below.
       a.setLog2MaxAtlasFrameOrderCntLsb(16);
     }},
    {"VuiWithHrd", [](AtlasSequenceParameterSetRbsp& a) { a = withVuiAndHrd(); }},
    {"VpccExtensionWithSurfaceThickness",
     [](AtlasSequenceParameterSetRbsp& a) {
       // The surface thickness is coded only when pixel deinterleaving is on, so this flag has to
       // be set for the 4 below to reach the bits.
       a.setPixelDeinterleavingEnabledFlag(1);
       a.setExtensionPresentFlag(1);
       a.setVpccExtensionPresentFlag(1);
       a.getAspsVpccExtension().setRemoveDuplicatePointEnabledFlag(1);
       a.getAspsVpccExtension().setSurfaceThickness(4);
     }},
    {"VpccExtensionWithoutThickness",
     [](AtlasSequenceParameterSetRbsp& a) {
       a.setExtensionPresentFlag(1);
       a.setVpccExtensionPresentFlag(1);
       // Pixel deinterleaving is off here, so no thickness is written and the parsed one must keep
       // its default of 1.
       a.getAspsVpccExtension().setRemoveDuplicatePointEnabledFlag(1);
     }},
    {"ExtensionBitsReadNoData",
     [](AtlasSequenceParameterSetRbsp& a) {
       a.setExtensionPresentFlag(1);
       // 0x55 is 1010101 in seven bits, so a shift by one bit changes the value.
       a.setExtension7Bits(0x55);
     }},
    {"Everything",
     [](AtlasSequenceParameterSetRbsp& a) {
       // This replaces the whole set, so it must come before the other changes or it would undo
       // them.
       a = withVuiAndHrd();
       a.setMapCount(2);
       a.setLongTermRefAtlasFramesFlag(1);
       test::setRefLists(a, {{{true, 2}, {false, 0, 9}}});
       a.setExtendedProjectionEnabledFlag(1);
       a.setMaxNumberProjections(10);
       a.setRawPatchEnabledFlag(1);
       a.setEomPatchEnabledFlag(1);
       a.setAuxiliaryVideoEnabledFlag(1);
       a.setPixelDeinterleavingEnabledFlag(1);
       a.setMapPixelDeinterleavingFlag(1, 1);
       a.setPlrEnabledFlag(1);
       test::setPlrMap(a, 0, {PLRMode(1, 1, 1, 1)}, 1);
       a.setExtensionPresentFlag(1);
       a.setVpccExtensionPresentFlag(1);
       a.setExtension7Bits(1);
       // Coded minus one as 254. One more, a coded 255, is the refused SurfaceThicknessAbove8Bits
       // case.
       a.getAspsVpccExtension().setSurfaceThickness(255);
     }},
};

// The case names become part of the GoogleTest test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Asps, AspsRoundTrip, testing::ValuesIn(ASPS_CASES),
                         [](const testing::TestParamInfo<AspsCase>& info) { return info.param.name; });

// ---- Hand-computed bits --------------------------------------------------------

// id 0; 64 x 64; 3D minus1 9, 2D minus1 7; lsb minus4 4; buffering minus1 0;
// no long-term references, no lists; 6 projections; normal-axis quantization;
// 16-sample blocks; one map; no tools, no VUI, no extension; trailing bits.
constexpr const char* MINIMAL_ASPS_BITS =
    "1 0000001000001 0000001000001 01001 00111 00101 1 0 1 0 0 1 0 0 100 0 0000 0 0 0 0 0 0 1";

TEST(AspsHandBits, MinimalParameterSet) {
  BitWriter bits;
  // The fields take 64 bits and the trailing one bit makes 65, so the zeros fill up the ninth
  // byte: 72 bits in all, which the parser must consume including the padding.
  bits.bits(MINIMAL_ASPS_BITS).zeroAlign();
  const AspsParse parsed = parseAsps(bits.data());
  ASSERT_TRUE(parsed.outcome.ok);
  EXPECT_EQ(parsed.outcome.bitsConsumed, bits.bitCount());
  const AtlasSequenceParameterSetRbsp& a = parsed.asps;
  EXPECT_EQ(a.getFrameWidth(), 64);
  EXPECT_EQ(a.getFrameHeight(), 64);
  EXPECT_EQ(a.getGeometry3DBitDepthMinus1(), 9);
  EXPECT_EQ(a.getGeometry2DBitDepthMinus1(), 7);
  // The coded value is 4 and the field holds 4 more.
  EXPECT_EQ(a.getLog2MaxAtlasFrameOrderCntLsb(), 8);
  EXPECT_EQ(a.getMaxDecAtlasFrameBuffering(), 1);
  // No bits carry this count, because the extended projection flag is 0: 6 is the default. The
  // surface thickness of 1 checked below is likewise a default, as there is no extension.
  EXPECT_EQ(a.getMaxNumberProjections(), 6);
  EXPECT_EQ(a.getNormalAxisLimitsQuantizationEnabledFlag(), 1);
  EXPECT_EQ(a.getLog2PatchPackingBlockSize(), 4);
  EXPECT_EQ(a.getMapCount(), 1);
  EXPECT_EQ(a.getAspsVpccExtension().getSurfaceThickness(), 1);
  // The writer produces the same bits from the same values.
  AtlasWriter writer;
  AtlasSequenceParameterSetRbsp same = test::makeAsps(64, 64);
  same.setLog2MaxAtlasFrameOrderCntLsb(8);
  EXPECT_EQ(writer.asps(same), bits.data());
}

// A VUI that ends before a known sentinel: the bits the parser takes must be
// exactly the hand-counted ones.
struct VuiCase {
  std::string name;
  std::function<void(VUIParameters&)> tweak;
  uint64_t bits;  // counted by hand
};

void PrintTo(const VuiCase& c, std::ostream* os) { *os << c.name; }

class VuiBitCount : public testing::TestWithParam<VuiCase> {};

// The VUI is parsed alone, outside a parameter set, with a known byte right behind it. A parser
// that takes one bit too many or too few reads a shifted sentinel even when the fields happen to
// match.
TEST_P(VuiBitCount, ReadsExactlyTheCountedBits) {
  AtlasSequenceParameterSetRbsp asps = test::makeAsps(64, 64);  // 3D minus1 = 9: 10-bit anchor points
  VUIParameters expected;
  GetParam().tweak(expected);
  BitWriter bits;
  test::writeVuiParameters(bits, expected, asps);
  // The writer is held to the hand count first, so that an error common to writer and parser
  // doesn't go unnoticed.
  EXPECT_EQ(bits.bitCount(), GetParam().bits) << "writer";
  bits.bits("1011 0010");  // sentinel
  PCCBitstreamReader reader;
  VUIParameters vui;
  uint32_t sentinel = 0;
  const ParseOutcome outcome = test::parseBytes(bits.data(), [&](PCCBitstream& bitstream) {
    const bool ok = reader.vuiParameters(bitstream, vui, asps);
    // The sentinel is read inside the callback because the read position must be the one the VUI
    // parser left.
    sentinel = bitstream.read(8);
    return ok;
  });
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(sentinel, 0xB2u);
  test::expectVuiEq(vui, expected);
}

// Timing block: flag, two 32-bit values, POC flag, HRD flag = 67 bits; the
// other five present flags and the display box flag = 5 more.
constexpr uint64_t TIMING_BITS = 1 + 32 + 32 + 1 + 1;
// With the timing flag itself these make the 6 bits of a VUI whose flags are all zero.
constexpr uint64_t FLAGS_AFTER_TIMING = 5;

// The HRD flag is coded inside the timing block, so it reaches the bits only when timing
// information is present too. TIMING_BITS already counts the flag, but none of the HRD content.
void timingWithHrd(VUIParameters& v) {
  v.setTimingInfoPresentFlag(1);
  v.setHrdParametersPresentFlag(1);
}

const VuiCase VUI_CASES[] = {
    {"AllFlagsZero", [](VUIParameters&) {}, 6},
    {"TimingWithoutPocTicks", [](VUIParameters& v) { v.setTimingInfoPresentFlag(1); }, TIMING_BITS + 5},
    {"HrdTwoEntriesPerKind",  // flags 2, scales 8, general, within, low delay 3, cab ue(2) 3, 4 entries of 3
     [](VUIParameters& v) {
       timingWithHrd(v);
       HrdParameters& h = v.getHrdParameters();
       h.setNalParametersPresentFlag(1);
       h.setAclParametersPresentFlag(1);
       h.setCabCnt(0, 3);
       for (size_t kind : {HrdParameters::HRD_NAL, HrdParameters::HRD_ACL}) {
         for (size_t j = 0; j < 2; ++j) {
           // A value of 1 is coded minus one as ue(0), a single bit. Rate, size and the CBR flag
           // thus take 3 bits per entry, and two kinds of two entries take 12.
           h.getHrdSubLayerParameters(kind).setBitRateValue(j, 1);
           h.getHrdSubLayerParameters(kind).setCabSizeValue(j, 1);
         }
       }
     },
     TIMING_BITS + 2 + 8 + 3 + 3 + 4 * 3 + FLAGS_AFTER_TIMING},
    {"HrdCabCountMinus1ZeroReadsNoEntry",
     [](VUIParameters& v) {
       // The count is left at its default, coded as ue(0) in one bit, and no entry follows
       // although both kinds are present. The 8 bits are the two scales.
       timingWithHrd(v);
       v.getHrdParameters().setNalParametersPresentFlag(1);
       v.getHrdParameters().setAclParametersPresentFlag(1);
     },
     TIMING_BITS + 2 + 8 + 3 + 1 + FLAGS_AFTER_TIMING},
    {"HrdGeneralFlagReadsLowDelay",  // no within-CAS flag; low delay 1: no CAB count
     [](VUIParameters& v) {
       timingWithHrd(v);
       // A set general flag means that neither the within-CAS flag nor an elemental duration is
       // read. With neither kind present the scales are absent too, which leaves the two kind
       // flags, the general flag and the low delay flag.
       v.getHrdParameters().setFixedAtlasRateGeneralFlag(0, 1);
       v.getHrdParameters().setLowDelayFlag(0, 1);
     },
     TIMING_BITS + 2 + 1 + 1 + FLAGS_AFTER_TIMING},
    {"HrdLowDelayReadsNoCabCount",
     [](VUIParameters& v) {
       timingWithHrd(v);
       // One present kind is enough for the 8 scale bits to be read. The low delay flag then
       // suppresses the count, and with it the entries.
       v.getHrdParameters().setNalParametersPresentFlag(1);
       v.getHrdParameters().setLowDelayFlag(0, 1);
     },
     TIMING_BITS + 2 + 8 + 3 + FLAGS_AFTER_TIMING},
    {"HrdNeitherKindStillReadsItsPass",  // flags 2, general, within, low delay, cab ue(0)
     [](VUIParameters& v) { timingWithHrd(v); }, TIMING_BITS + 2 + 4 + FLAGS_AFTER_TIMING},
    {"HrdWithinCasReadsElementalDuration",  // general 0, within 1, ue(3) 5 bits, cab ue(0)
     [](VUIParameters& v) {
       timingWithHrd(v);
       v.getHrdParameters().setFixedAtlasRateWithinCasFlag(0, 1);
       // The duration is coded minus one: 4 becomes ue(3), which is 00100. The low delay flag is
       // not read in this branch, but the count still is.
       v.getHrdParameters().setElementalDurationInTc(0, 4);
     },
     TIMING_BITS + 2 + 2 + 5 + 1 + FLAGS_AFTER_TIMING},
    {"PocTicks",  // ue(6) takes 5 bits
     [](VUIParameters& v) {
       v.setTimingInfoPresentFlag(1);
       v.setPocProportionalToTimingFlag(1);
       // Coded minus one: 7 becomes ue(6), which is 00111.
       v.setNumTicksPocDiffOne(7);
     },
     TIMING_BITS + 5 + 5},
    {"TileRestrictions",  // flag, two flags, ue(1) 3 bits, ue(0) 1 bit
     [](VUIParameters& v) {
       v.setTileRestrictionsPresentFlag(1);
       v.setFixedVideoTileStructureFlag(1);
       v.setConstrainedTilesAcrossV3cComponentsIdc(1);
     },
     6 + 2 + 3 + 1},
    {"MaxCodedVideoResolution",  // 3 flags, geometry 64 x 64: two 13-bit codes
     [](VUIParameters& v) {
       v.setMaxCodedVideoResolutionPresentFlag(1);
       v.getMaxCodedVideoResolution().setGeometryResolutionPresentFlag(1);
       v.getMaxCodedVideoResolution().setGeometryWidth(64);
       v.getMaxCodedVideoResolution().setGeometryHeight(64);
     },
     6 + 3 + 26},
    {"CoordinateSystem",
     [](VUIParameters& v) {
       v.setCoordinateSystemParametersPresentFlag(1);
       v.getCoordinateSystemParameters().setForwardAxis(3);
       v.getCoordinateSystemParameters().setUpSign(1);
     },
     6 + 6},
    {"AnchorPointOfTenBits",  // six ue(0), anchor flag, three 10-bit values
     [](VUIParameters& v) {
       v.setDisplayBoxInfoPresentFlag(1);
       v.setAnchorPointPresentFlag(1);
       // 777 lies above 511 and so needs all ten bits, and zeros on both sides show whether it
       // landed in the middle coordinate.
       v.setAnchorPoint(1, 777);
     },
     6 + 6 + 1 + 30},
    {"DisplayBoxWithoutAnchor", [](VUIParameters& v) { v.setDisplayBoxInfoPresentFlag(1); }, 6 + 6 + 1},
};

INSTANTIATE_TEST_SUITE_P(Vui, VuiBitCount, testing::ValuesIn(VUI_CASES),
                         [](const testing::TestParamInfo<VuiCase>& info) { return info.param.name; });

// The extension bits come after the VUI, so they come out as 0x55 only if the VUI and HRD were
// read at exactly their length.
TEST(AspsSentinel, ExtensionBitsAfterAVuiWithHrdLandWhereWritten) {
  AtlasSequenceParameterSetRbsp asps = withVuiAndHrd();
  asps.setExtensionPresentFlag(1);
  asps.setExtension7Bits(0x55);
  AtlasWriter writer;
  const AspsParse parsed = parseAsps(writer.asps(asps));
  ASSERT_TRUE(parsed.outcome.ok);
  EXPECT_EQ(parsed.asps.getExtension7Bits(), 0x55);
}

// ---- Reference lists -----------------------------------------------------------

struct RefListCase {
  std::string name;
  // Copied to the enclosing set's long-term flag, which decides whether each entry starts with a
  // bit telling its type.
  bool longTerm;
  std::vector<test::RefEntry> entries;
  const char* bits;  // by hand, with log2 max order count lsb 6
};

void PrintTo(const RefListCase& c, std::ostream* os) { *os << c.name; }

class RefListParse : public testing::TestWithParam<RefListCase> {};

TEST_P(RefListParse, FieldsAndBits) {
  AtlasSequenceParameterSetRbsp asps = test::makeAsps(64, 64);
  asps.setLongTermRefAtlasFramesFlag(GetParam().longTerm);
  // The long-term lsb is read with this width, so it must agree with the six-bit value in the
  // hand-written strings.
  asps.setLog2MaxAtlasFrameOrderCntLsb(6);
  const RefListStruct expected = test::makeRefList(GetParam().entries);
  BitWriter bits;
  bits.bits(GetParam().bits);
  BitWriter written;
  test::writeRefListStruct(written, expected, asps);
  // Equal bytes alone can hide a different number of zero bits at the end, so the bit counts are
  // compared as well.
  EXPECT_EQ(written.data(), bits.data());
  EXPECT_EQ(written.bitCount(), bits.bitCount());
  PCCBitstreamReader reader;
  RefListStruct rls;
  const ParseOutcome outcome = test::parseBytes(
      bits.data(), [&](PCCBitstream& bitstream) { return reader.refListStruct(rls, asps, bitstream); });
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.bitsConsumed, bits.bitCount());
  test::expectRefListEq(rls, expected);
}

// Traced for LongTermEntry: 011 is ue(2), two entries; 1 marks a short-term one, 010 is a delta of
// 1 and 1 its positive sign; 0 marks a long-term one, whose lsb 101101 is 45.
const RefListCase REF_LIST_CASES[] = {
    {"Empty", false, {}, "1"},
    // Short-term only: delta 0 keeps sign 1 without a bit; |-2| = ue(2) then sign 0.
    {"ShortTermOnly", false, {{true, 0}, {true, -2}, {true, 1}}, "00100 1 011 0 010 1"},
    // Long-term on: a flag per entry; the long-term lsb takes 6 bits.
    {"LongTermEntry", true, {{true, 1}, {false, 0, 45}}, "011 1 010 1 0 101101"},
};

INSTANTIATE_TEST_SUITE_P(RefList, RefListParse, testing::ValuesIn(REF_LIST_CASES),
                         [](const testing::TestParamInfo<RefListCase>& info) { return info.param.name; });

// ---- Malformed sets ------------------------------------------------------------

// The elements before the reference lists, with room to make them wrong.
void writeAspsHead(BitWriter& w, uint64_t log2LsbMinus4, uint64_t lists, bool longTerm = false) {
  // Both numbers are the coded values: 4 means an order count lsb of 8 bits. The lists themselves
  // are not written, so the caller has to add as many as it announces unless the case is about
  // their absence.
  w.ue(0).ue(64).ue(64).u(9, 5).u(7, 5).ue(log2LsbMinus4).ue(0).flag(longTerm).ue(lists);
}

// The elements after the reference lists of a plain set.
void writeAspsTail(BitWriter& w) { w.bits("0 0 1 0 0 100 0 0000 0 0 0 0 0 0").rbspTrailingBits(); }

// The function writes the elements directly rather than filling in a parameter set object, so a
// case can hold values that the writer would not produce from one.
struct MalformedCase {
  std::string name;
  std::function<void(BitWriter&)> write;
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class MalformedAsps : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedAsps, IsRefused) {
  BitWriter bits;
  GetParam().write(bits);
  EXPECT_FALSE(parseAsps(bits.data()).outcome.ok);
}

// Every entry of a list of n short-term entries with delta 0: one bit each.
void writeShortTermList(BitWriter& w, uint64_t n) {
  w.ue(n);
  for (uint64_t i = 0; i < n; ++i) {
    w.ue(0);
  }
}

const MalformedCase MALFORMED_ASPS[] = {
    {"SeventeenReferenceEntries",
     [](BitWriter& w) {
       // One entry above the limit of 16. The entries and the tail are all there, so the set isn't
       // refused for running out of bits.
       writeAspsHead(w, 4, 1);
       writeShortTermList(w, 17);
       writeAspsTail(w);
     }},
    {"TwentyReferenceEntries",
     [](BitWriter& w) {
       writeAspsHead(w, 4, 1);
       writeShortTermList(w, 20);
       writeAspsTail(w);
     }},
    {"MoreListsThanBitsLeft", [](BitWriter& w) { writeAspsHead(w, 4, 200); }},
    {"ListCountAbove255",
     [](BitWriter& w) {
       // Each empty list is a single bit, so all 256 are really present. A count cut to eight bits
       // would become 0.
       writeAspsHead(w, 4, 256);
       for (int i = 0; i < 256; ++i) {
         w.ue(0);
       }
       writeAspsTail(w);
     }},
    {"OrderCountLsbOf17Bits",
     [](BitWriter& w) {
       // 13 + 4 gives 17 bits, one above the accepted maximum.
       writeAspsHead(w, 13, 0);
       writeAspsTail(w);
     }},
    {"OrderCountLsbMinus4Of40",
     [](BitWriter& w) {
       writeAspsHead(w, 40, 0);
       writeAspsTail(w);
     }},
    {"FrameWidthAbove16Bits",
     [](BitWriter& w) {
       // 65536 is 2^16 and would become 0 in a 16-bit width. The head is written out here because
       // writeAspsHead fixes the width at 64.
       w.ue(0).ue(65536).ue(64).u(9, 5).u(7, 5).ue(4).ue(0).flag(false).ue(0);
       writeAspsTail(w);
     }},
    {"NoProjections",  // asps_max_number_projections_minus1 = 255
     [](BitWriter& w) {
       writeAspsHead(w, 4, 0);
       // The first 0 is the orientations flag and the 1 turns on extended projections, without
       // which no count is coded. 255 plus one is 256, which becomes 0 in eight bits.
       w.bits("0 1").ue(255).bits("1 0 0 100 0 0000 0 0 0 0 0 0").rbspTrailingBits();
     }},
    {"SurfaceThicknessAbove8Bits",  // pixel deinterleaving on, V-PCC extension, minus1 = 255
     [](BitWriter& w) {
       writeAspsHead(w, 4, 0);
       // After the map count: deinterleaving on, its flag for the one map, then raw, EOM, PLR and
       // VUI off, extension present, V-PCC extension present, seven zero bits and the duplicate
       // removal flag. The thickness code comes last.
       w.bits("0 0 1 0 0 100 0 0000 1 1 0 0 0 0 1 1 0000000 0").ue(255).rbspTrailingBits();
     }},
    {"HrdCabCountMinus1Of33",
     [](BitWriter& w) {
       writeAspsHead(w, 4, 0);
       w.bits("0 0 1 0 0 100 0 0000 0 0 0 0 1");  // ... plr 0, vui 1
       w.bits("1").u(1, 32).u(30, 32).bits("0 1");  // timing, HRD present
       w.bits("10 0000 0000 0 0 0").ue(33);         // NAL only, cab_cnt_minus1 = 33
       for (int j = 0; j < 33; ++j) {
         // Two one-bit codes and the CBR flag per entry. All 33 entries are present, so the count
         // is what is wrong with the set.
         w.bits("1 1 0");
       }
       // Five zero flags finish the VUI; the sixth says that the parameter set has no extension.
       w.bits("0 0 0 0 0 0").rbspTrailingBits();
     }},
    {"HrdCabCountMinus1Of255",
     [](BitWriter& w) {
       writeAspsHead(w, 4, 0);
       w.bits("0 0 1 0 0 100 0 0000 0 0 0 0 1");
       w.bits("1").u(1, 32).u(30, 32).bits("0 1");
       // Here only the second kind is present, and no entries follow the count.
       w.bits("01 0000 0000 0 0 0").ue(255).bits("0 0 0 0 0 0").rbspTrailingBits();
     }},
};

INSTANTIATE_TEST_SUITE_P(Asps, MalformedAsps, testing::ValuesIn(MALFORMED_ASPS),
                         [](const testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

// The counterpart of the malformed cases: an lsb of 12 + 4 = 16 bits and a list of 16 entries are
// the last values accepted, so a check that is too strict fails here.
TEST(AspsLimits, LimitsThemselvesAreAccepted) {
  BitWriter w;
  writeAspsHead(w, 12, 1);
  writeShortTermList(w, 16);
  writeAspsTail(w);
  const AspsParse parsed = parseAsps(w.data());
  ASSERT_TRUE(parsed.outcome.ok);
  EXPECT_EQ(parsed.outcome.bitsConsumed, w.bitCount());
  EXPECT_EQ(parsed.asps.getRefListStruct(0).getNumRefEntries(), 16);
  EXPECT_EQ(parsed.asps.getLog2MaxAtlasFrameOrderCntLsb(), 16);
}

TEST(AspsLimits, HrdCountAboveTheTablesIsRefusedBeforeAnyEntry) {
  PCCBitstreamReader reader;
  HrdSubLayerParameters hlsp;
  BitWriter bits;
  // 40 entries of 3 bits are 120 bits, more than the 99 that 33 entries need, so lack of input
  // can't be the reason for the refusal.
  for (int j = 0; j < 40; ++j) {
    bits.bits("1 1 0");
  }
  EXPECT_FALSE(test::parseBytes(bits.data(), [&](PCCBitstream& bitstream) {
                 return reader.hrdSubLayerParameters(bitstream, hlsp, 33);
               }).ok);
}

// The set carries the optional blocks up to the V-PCC extension at its end, so the cuts fall into
// the VUI, HRD, reference list, PLR and extension code in turn.
TEST(AspsLimits, EveryTruncationIsRefused) {
  AtlasSequenceParameterSetRbsp asps = withVuiAndHrd();
  asps.setLongTermRefAtlasFramesFlag(1);
  test::setRefLists(asps, {{{true, 3}, {false, 0, 5}}});
  asps.setPlrEnabledFlag(1);
  test::setPlrMap(asps, 0, {PLRMode(1, 0, 1, 1), PLRMode()}, 4);
  asps.setExtensionPresentFlag(1);
  asps.setVpccExtensionPresentFlag(1);
  AtlasWriter writer;
  const std::vector<uint8_t> bytes = writer.asps(asps);
  // The complete set has to parse first; otherwise the loop could pass because of some other error
  // in it.
  ASSERT_TRUE(parseAsps(bytes).outcome.ok);
  // The sizes run from no bytes at all to one byte short. Even the last cut must fail, because the
  // final byte still holds bits of the set or its trailing one bit.
  for (size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_FALSE(parseAsps(bytes, size).outcome.ok) << size << " of " << bytes.size() << " bytes";
  }
}

}  // namespace
}  // namespace pcc
