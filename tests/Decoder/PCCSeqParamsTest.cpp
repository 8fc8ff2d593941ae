// The group's reconstruction parameters from a hand-built store: every field
// from its own source, the absolute coding of map 1, a set without
// attributes, the point local reconstruction mode list, the four switches and
// a store that lacks what the parameters come from.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Bitstream/PCCHighLevelSyntax.h"
#include "Decoder/PCCSeqParams.h"

namespace pcc {
namespace {

// A store whose parameter sets give every field of the parameters a value of
// its own, so that a field read from the wrong source shows.
void fillStore(PCCHighLevelSyntax& syntax) {
  V3CParameterSet& vps = syntax.addVps();
  // With two maps the absolute coding of map 1 depends on its flag; with a single map the flag
  // would make no difference.
  vps.setMapCount(2);
  vps.setMultipleMapStreamsPresentFlag(1);
  vps.setMapAbsoluteCodingEnabledFlag(0, 1);
  vps.setMapAbsoluteCodingEnabledFlag(1, 1);
  vps.getOccupancyInformation().setLossyOccupancyCompressionThreshold(7);
  vps.getGeometryInformation().setGeometry3DCoordinatesBitDepth(11);
  // Differs from the 3D depth of 11 above, so reading the wrong one of the two would show.
  vps.getGeometryInformation().setGeometry2DBitDepth(9);
  AttributeInformation& ai = vps.getAttributeInformation();
  // The count comes first, since allocate makes the entries that setAttribute fills further down.
  ai.setAttributeCount(2);
  ai.allocate();
  AttributeEntry first;
  first.setAttribute2DBitDepth(10);
  AttributeEntry second;
  // The second attribute has another depth than the first, which shows that the group's depth is
  // taken from attribute 0.
  second.setAttribute2DBitDepth(12);
  ai.setAttribute(0, first);
  ai.setAttribute(1, second);

  AtlasSequenceParameterSetRbsp& asps = syntax.addAtlasSequenceParameterSet();
  asps.setLog2PatchPackingBlockSize(4);
  asps.setPatchPrecedenceOrderFlag(1);
  asps.setPatchSizeQuantizerPresentFlag(1);
  asps.setEomFixBitCount(5);
  asps.setPixelDeinterleavingEnabledFlag(1);
  asps.setRawPatchEnabledFlag(1);
  asps.setEomPatchEnabledFlag(1);
  asps.setAuxiliaryVideoEnabledFlag(1);
  asps.setPlrEnabledFlag(1);
  asps.getAspsVpccExtension().setSurfaceThickness(3);
  asps.getAspsVpccExtension().setRemoveDuplicatePointEnabledFlag(1);
  // A second ASPS that must not be read.
  AtlasSequenceParameterSetRbsp& other = syntax.addAtlasSequenceParameterSet();
  // The block size and the point local reconstruction flag are the opposite of, or differ from,
  // those of the first set, so a mix-up changes the expected values.
  other.setLog2PatchPackingBlockSize(6);
  other.setPlrEnabledFlag(0);

  syntax.setOccupancyPrecision(2);
  // The reset leaves the list empty whatever its argument: the three calls below give three modes,
  // and in a later test a reset with 0 and one call give one. The default mode is added first
  // because entry 0 has to be it.
  syntax.resetPlrModes(3);
  syntax.addPlrMode(PLRMode());
  syntax.addPlrMode(PLRMode(1, 0, 2, 3));
  syntax.addPlrMode(PLRMode(0, 1, 4, 5));
}

TEST(PCCSeqParams, EveryFieldComesFromItsOwnSource) {
  PCCHighLevelSyntax syntax;
  fillStore(syntax);
  PCCSeqParams params;
  ASSERT_TRUE(params.set(syntax, false, false, false, false));
  EXPECT_EQ(params.m_log2PatchPackingBlockSize, 4);
  EXPECT_TRUE(params.m_patchPrecedenceOrder);
  EXPECT_EQ(params.m_occupancyPrecision, 2);
  // The log2 is derived from the precision: 2 gives 1.
  EXPECT_EQ(params.m_log2OccupancyPrecision, 1);
  EXPECT_TRUE(params.m_patchSizeQuantizerPresent);
  EXPECT_TRUE(params.m_multipleMapStreams);
  EXPECT_TRUE(params.m_absoluteD1);
  EXPECT_EQ(params.m_surfaceThickness, 3);
  EXPECT_EQ(params.m_eomFixBitCount, 5);
  EXPECT_EQ(params.m_lossyOccupancyThreshold, 7);
  EXPECT_EQ(params.m_removeDuplicatePoints, 1);
  EXPECT_EQ(params.m_mapCount, 2);
  EXPECT_TRUE(params.m_pixelDeinterleaving);
  EXPECT_TRUE(params.m_rawPatchEnabled);
  EXPECT_TRUE(params.m_eomPatchEnabled);
  EXPECT_TRUE(params.m_auxiliaryVideoEnabled);
  EXPECT_EQ(params.m_attributeCount, 2);
  EXPECT_EQ(params.m_attributeBitDepth, 10);
  EXPECT_EQ(params.m_geometry3dBitDepth, 11);
  // The parameters point at the store's own list and hold no copy, so the store has to outlive
  // them. The assertions are fatal because the entries are read next.
  ASSERT_EQ(params.m_pPlrModes, syntax.getPlrModes());
  ASSERT_EQ(params.m_plrModeCount, 3u);
  // Entry 0 is the default mode, the others follow in order.
  EXPECT_EQ(params.m_pPlrModes[0].m_interpolateFlag, 0);
  EXPECT_EQ(params.m_pPlrModes[0].m_fillingFlag, 0);
  EXPECT_EQ(params.m_pPlrModes[0].m_minimumDepth, 0);
  // The default mode has a neighbour value of 1, not 0, so a zeroed entry would not pass for it.
  EXPECT_EQ(params.m_pPlrModes[0].m_neighbourMinus1, 1);
  EXPECT_EQ(params.m_pPlrModes[2].m_minimumDepth, 4);
  EXPECT_FALSE(params.m_disableOccupancySynthesis);
  EXPECT_FALSE(params.m_disableGeometrySmoothing);
  EXPECT_FALSE(params.m_disableRecolor);
  EXPECT_FALSE(params.m_disableAttributeSmoothing);
}

TEST(PCCSeqParams, MapOneIsAbsoluteForASingleMapOrWhenItsFlagSaysSo) {
  struct Case {
    uint8_t mapCount;
    uint8_t map1Absolute;
    bool expected;
  };
  // With one map the result is true even when the flag is 0. With more maps the flag of map 1
  // decides, so two maps give false for 0 and true for 1. Three maps follow the same rule as two.
  for (const Case& c : {Case{1, 0, true}, Case{1, 1, true}, Case{2, 0, false}, Case{2, 1, true}, Case{3, 0, false}}) {
    PCCHighLevelSyntax syntax;
    fillStore(syntax);
    V3CParameterSet& vps = syntax.getVpsList().front();
    vps.setMapCount(c.mapCount);
    vps.setMapAbsoluteCodingEnabledFlag(1, c.map1Absolute);
    PCCSeqParams params;
    ASSERT_TRUE(params.set(syntax, false, false, false, false));
    EXPECT_EQ(params.m_absoluteD1, c.expected) << int(c.mapCount) << " maps, flag " << int(c.map1Absolute);
    EXPECT_EQ(params.m_mapCount, c.mapCount);
  }
}

TEST(PCCSeqParams, WithoutAttributesTheCountAndDepthAreZero) {
  PCCHighLevelSyntax syntax;
  fillStore(syntax);
  AttributeInformation& ai = syntax.getVpsList().front().getAttributeInformation();
  ai.setAttributeCount(0);
  ai.allocate();
  PCCSeqParams params;
  // A stale value is planted so that the check below fails if the depth is merely left alone when
  // there are no attributes.
  params.m_attributeBitDepth = 99;
  ASSERT_TRUE(params.set(syntax, false, false, false, false));
  EXPECT_EQ(params.m_attributeCount, 0);
  EXPECT_EQ(params.m_attributeBitDepth, 0);
}

TEST(PCCSeqParams, TheModeListIsPointedToOnlyWhenPointLocalReconstructionIsOn) {
  PCCHighLevelSyntax syntax;
  fillStore(syntax);
  PCCSeqParams params;
  // The list still holds three modes here, so it is the flag alone that keeps the pointer null and
  // the count 0.
  syntax.getAtlasSequenceParameterSet(0)->setPlrEnabledFlag(0);
  ASSERT_TRUE(params.set(syntax, false, false, false, false));
  EXPECT_EQ(params.m_pPlrModes, nullptr);
  EXPECT_EQ(params.m_plrModeCount, 0u);
  // On, but the list is empty: still nothing to point to.
  syntax.getAtlasSequenceParameterSet(0)->setPlrEnabledFlag(1);
  syntax.resetPlrModes(0);
  ASSERT_TRUE(params.set(syntax, false, false, false, false));
  EXPECT_EQ(params.m_pPlrModes, nullptr);
  EXPECT_EQ(params.m_plrModeCount, 0u);
  // A list of the default mode alone.
  syntax.addPlrMode(PLRMode());
  ASSERT_TRUE(params.set(syntax, false, false, false, false));
  EXPECT_EQ(params.m_pPlrModes, syntax.getPlrModes());
  EXPECT_EQ(params.m_plrModeCount, 1u);
}

// The four arguments stand for bits 0 to 3 in the order occupancy synthesis, geometry smoothing,
// recolouring, attribute smoothing. Trying all 16 values catches swapped arguments as well as
// switches that affect each other.
TEST(PCCSeqParams, EachCreateFlagBitSwitchesOffItsOwnPass) {
  PCCHighLevelSyntax syntax;
  fillStore(syntax);
  for (uint32_t flags = 0; flags < 16; ++flags) {
    PCCSeqParams params;
    ASSERT_TRUE(params.set(syntax, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0));
    EXPECT_EQ(params.m_disableOccupancySynthesis, (flags & 1) != 0) << flags;
    EXPECT_EQ(params.m_disableGeometrySmoothing, (flags & 2) != 0) << flags;
    EXPECT_EQ(params.m_disableRecolor, (flags & 4) != 0) << flags;
    EXPECT_EQ(params.m_disableAttributeSmoothing, (flags & 8) != 0) << flags;
  }
}

// A precision of 3 is not a power of two and has no whole log2, so the field holds 255. The call
// still succeeds, so whoever shifts by this value has to check for the marker first.
TEST(PCCSeqParams, AnUnusablePrecisionKeepsItsLog2Marker) {
  PCCHighLevelSyntax syntax;
  fillStore(syntax);
  syntax.setOccupancyPrecision(3);
  PCCSeqParams params;
  ASSERT_TRUE(params.set(syntax, false, false, false, false));
  EXPECT_EQ(params.m_occupancyPrecision, 3);
  EXPECT_EQ(params.m_log2OccupancyPrecision, 255);
}

TEST(PCCSeqParams, AStoreWithoutItsParameterSetsIsRefused) {
  PCCSeqParams params;
  {
    PCCHighLevelSyntax syntax;  // nothing at all
    // One switch is set here to show that the switches are stored even when the call is refused.
    EXPECT_FALSE(params.set(syntax, true, false, false, false));
    EXPECT_TRUE(params.m_disableOccupancySynthesis);
  }
  {
    PCCHighLevelSyntax syntax;  // a V3C parameter set, no atlas sequence parameter set
    syntax.addVps();
    EXPECT_FALSE(params.set(syntax, false, false, false, false));
  }
  {
    PCCHighLevelSyntax syntax;  // an atlas sequence parameter set, no V3C parameter set
    syntax.addAtlasSequenceParameterSet();
    EXPECT_FALSE(params.set(syntax, false, false, false, false));
  }
}

// The store has no V3C parameter set with id 5, so the lookup prints its error and returns the
// first one. The call then succeeds with that set's values.
TEST(PCCSeqParams, AnUnknownActiveIdFallsBackToTheFirstParameterSetWithItsMessage) {
  PCCHighLevelSyntax syntax;
  fillStore(syntax);
  syntax.setActiveVpsId(5);
  PCCSeqParams params;
  // Text still buffered from before would otherwise end up in the captured output and break the
  // exact comparison.
  fflush(stdout);
  ::testing::internal::CaptureStdout();
  const bool ok = params.set(syntax, false, false, false, false);
  fflush(stdout);
  // The capture ends before the first assertion, so a failing one cannot leave standard output
  // redirected for later tests.
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok);
  EXPECT_EQ(out, "ERROR: can't get vps with id 5 \n");
  // The depth of 11 is the value fillStore gave the first set, which shows that the fallback was
  // really read.
  EXPECT_EQ(params.m_geometry3dBitDepth, 11);
}

}  // namespace
}  // namespace pcc
