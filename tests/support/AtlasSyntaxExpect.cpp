#include "AtlasSyntaxExpect.h"

#include <gtest/gtest.h>

#include <string>

namespace pcc::test {

// Compares one getter's result on both objects.
#define EXPECT_SAME(getter) EXPECT_EQ(actual.getter, expected.getter) << #getter

void expectRefListEq(const RefListStruct& actual, const RefListStruct& expected) {
  EXPECT_SAME(getNumRefEntries());
  for (size_t i = 0; i < RefListStruct::MAX_NUM_REF_ENTRIES; ++i) {
    SCOPED_TRACE("reference entry " + std::to_string(i));
    EXPECT_SAME(getStRefAtlasFrameFlag(i));
    EXPECT_SAME(getAbsDeltaAfocSt(i));
    EXPECT_SAME(getStrafEntrySignFlag(i));
    EXPECT_SAME(getAfocLsbLt(i));
  }
}

namespace {

void expectSubLayerEq(const HrdSubLayerParameters& actual, const HrdSubLayerParameters& expected) {
  for (size_t j = 0; j < HrdSubLayerParameters::MAX_NUM_ENTRIES; ++j) {
    SCOPED_TRACE("HRD entry " + std::to_string(j));
    EXPECT_SAME(getBitRateValue(j));
    EXPECT_SAME(getCabSizeValue(j));
    EXPECT_SAME(getCbrFlag(j));
  }
}

void expectPlrInformationEq(const PLRInformation& actual, const PLRInformation& expected) {
  EXPECT_SAME(getMapPresentFlag());
  EXPECT_SAME(getNumberOfModes());
  EXPECT_SAME(getBlockThresholdPerPatch());
  for (size_t j = 0; j < PLRInformation::MAX_NUM_MODES; ++j) {
    SCOPED_TRACE("PLR mode " + std::to_string(j));
    EXPECT_SAME(getInterpolateFlag(j));
    EXPECT_SAME(getFillingFlag(j));
    EXPECT_SAME(getMinimumDepth(j));
    EXPECT_SAME(getNeighbourMinus1(j));
  }
}

void expectMaxCodedVideoResolutionEq(const MaxCodedVideoResolution& actual, const MaxCodedVideoResolution& expected) {
  EXPECT_SAME(getOccupancyResolutionPresentFlag());
  EXPECT_SAME(getGeometryResolutionPresentFlag());
  EXPECT_SAME(getAttributeResolutionPresentFlag());
  EXPECT_SAME(getOccupancyWidth());
  EXPECT_SAME(getOccupancyHeight());
  EXPECT_SAME(getGeometryWidth());
  EXPECT_SAME(getGeometryHeight());
  EXPECT_SAME(getAttributeWidth());
  EXPECT_SAME(getAttributeHeight());
}

void expectCoordinateSystemEq(const CoordinateSystemParameters& actual, const CoordinateSystemParameters& expected) {
  EXPECT_SAME(getForwardAxis());
  EXPECT_SAME(getDeltaLeftAxisMinus1());
  EXPECT_SAME(getForwardSign());
  EXPECT_SAME(getLeftSign());
  EXPECT_SAME(getUpSign());
}

}  // namespace

void expectHrdEq(const HrdParameters& actual, const HrdParameters& expected) {
  EXPECT_SAME(getNumSubLayers());
  EXPECT_SAME(getNalParametersPresentFlag());
  EXPECT_SAME(getAclParametersPresentFlag());
  EXPECT_SAME(getBitRateScale());
  EXPECT_SAME(getCabSizeScale());
  EXPECT_SAME(getFixedAtlasRateGeneralFlag(0));
  EXPECT_SAME(getFixedAtlasRateWithinCasFlag(0));
  EXPECT_SAME(getElementalDurationInTc(0));
  EXPECT_SAME(getLowDelayFlag(0));
  EXPECT_SAME(getCabCnt(0));
  for (size_t kind : {HrdParameters::HRD_NAL, HrdParameters::HRD_ACL}) {
    SCOPED_TRACE(kind == HrdParameters::HRD_NAL ? "NAL" : "ACL");
    expectSubLayerEq(actual.getHrdSubLayerParameters(kind), expected.getHrdSubLayerParameters(kind));
  }
}

void expectVuiEq(const VUIParameters& actual, const VUIParameters& expected) {
  EXPECT_SAME(getNumUnitsInTick());
  EXPECT_SAME(getTimeScale());
  EXPECT_SAME(getTimingInfoPresentFlag());
  EXPECT_SAME(getPocProportionalToTimingFlag());
  EXPECT_SAME(getHrdParametersPresentFlag());
  EXPECT_SAME(getTileRestrictionsPresentFlag());
  EXPECT_SAME(getNumTicksPocDiffOne());
  EXPECT_SAME(getFixedAtlasTileStructureFlag());
  EXPECT_SAME(getFixedVideoTileStructureFlag());
  EXPECT_SAME(getMaxCodedVideoResolutionPresentFlag());
  EXPECT_SAME(getConstrainedTilesAcrossV3cComponentsIdc());
  EXPECT_SAME(getMaxNumTilesPerAtlas());
  EXPECT_SAME(getCoordinateSystemParametersPresentFlag());
  EXPECT_SAME(getUnitInMetresFlag());
  EXPECT_SAME(getDisplayBoxInfoPresentFlag());
  EXPECT_SAME(getAnchorPointPresentFlag());
  for (size_t d = 0; d < 3; ++d) {
    SCOPED_TRACE("axis " + std::to_string(d));
    EXPECT_SAME(getDisplayBoxOrigin(d));
    EXPECT_SAME(getDisplayBoxSize(d));
    EXPECT_SAME(getAnchorPoint(d));
  }
  expectHrdEq(actual.getHrdParameters(), expected.getHrdParameters());
  expectMaxCodedVideoResolutionEq(actual.getMaxCodedVideoResolution(), expected.getMaxCodedVideoResolution());
  expectCoordinateSystemEq(actual.getCoordinateSystemParameters(), expected.getCoordinateSystemParameters());
}

void expectAspsEq(const AtlasSequenceParameterSetRbsp& actual, const AtlasSequenceParameterSetRbsp& expected) {
  EXPECT_SAME(getAtlasSequenceParameterSetId());
  EXPECT_SAME(getFrameWidth());
  EXPECT_SAME(getFrameHeight());
  EXPECT_SAME(getGeometry3DBitDepthMinus1());
  EXPECT_SAME(getGeometry2DBitDepthMinus1());
  EXPECT_SAME(getLog2MaxAtlasFrameOrderCntLsb());
  EXPECT_SAME(getMaxDecAtlasFrameBuffering());
  EXPECT_SAME(getLongTermRefAtlasFramesFlag());
  EXPECT_SAME(getNumRefAtlasFrameListsInAsps());
  EXPECT_SAME(getUseEightOrientationsFlag());
  EXPECT_SAME(getExtendedProjectionEnabledFlag());
  EXPECT_SAME(getMaxNumberProjections());
  EXPECT_SAME(getNormalAxisLimitsQuantizationEnabledFlag());
  EXPECT_SAME(getNormalAxisMaxDeltaValueEnabledFlag());
  EXPECT_SAME(getPatchPrecedenceOrderFlag());
  EXPECT_SAME(getLog2PatchPackingBlockSize());
  EXPECT_SAME(getPatchSizeQuantizerPresentFlag());
  EXPECT_SAME(getMapCount());
  EXPECT_SAME(getRawPatchEnabledFlag());
  EXPECT_SAME(getEomPatchEnabledFlag());
  EXPECT_SAME(getEomFixBitCount());
  EXPECT_SAME(getAuxiliaryVideoEnabledFlag());
  EXPECT_SAME(getPixelDeinterleavingEnabledFlag());
  EXPECT_SAME(getPlrEnabledFlag());
  EXPECT_SAME(getVuiParametersPresentFlag());
  EXPECT_SAME(getExtensionPresentFlag());
  EXPECT_SAME(getVpccExtensionPresentFlag());
  EXPECT_SAME(getExtension7Bits());
  EXPECT_SAME(getAspsVpccExtension().getRemoveDuplicatePointEnabledFlag());
  EXPECT_SAME(getAspsVpccExtension().getSurfaceThickness());
  for (size_t m = 0; m < AtlasSequenceParameterSetRbsp::MAX_NUM_MAPS; ++m) {
    SCOPED_TRACE("map " + std::to_string(m));
    EXPECT_SAME(getMapPixelDeinterleavingFlag(m));
    expectPlrInformationEq(actual.getPlrInformation(m), expected.getPlrInformation(m));
  }
  if (actual.getNumRefAtlasFrameListsInAsps() == expected.getNumRefAtlasFrameListsInAsps()) {
    for (size_t i = 0; i < actual.getNumRefAtlasFrameListsInAsps(); ++i) {
      SCOPED_TRACE("reference list " + std::to_string(i));
      expectRefListEq(actual.getRefListStruct(i), expected.getRefListStruct(i));
    }
  }
  expectVuiEq(actual.getVuiParameters(), expected.getVuiParameters());
}

void expectTileInformationEq(const AtlasFrameTileInformation& actual, const AtlasFrameTileInformation& expected) {
  EXPECT_SAME(getSingleTileInAtlasFrameFlag());
  EXPECT_SAME(getUniformPartitionSpacingFlag());
  EXPECT_SAME(getSinglePartitionPerTileFlag());
  EXPECT_SAME(getSignalledTileIdLength());
  EXPECT_SAME(getNumPartitionColumns());
  EXPECT_SAME(getNumPartitionRows());
  EXPECT_SAME(getNumTilesInAtlasFrame());
  EXPECT_SAME(getAuxiliaryVideoTileRowWidth());
  EXPECT_SAME(getPartitionWidths());
  EXPECT_SAME(getPartitionHeights());
  EXPECT_SAME(getPartitionPosXs());
  EXPECT_SAME(getPartitionPosYs());
  if (actual.getNumTilesInAtlasFrame() != expected.getNumTilesInAtlasFrame()) {
    return;
  }
  const bool partitionLists = !expected.getSingleTileInAtlasFrameFlag();
  for (uint32_t i = 0; i < expected.getNumTilesInAtlasFrame(); ++i) {
    SCOPED_TRACE("tile " + std::to_string(i));
    EXPECT_SAME(getTileId(i));
    EXPECT_SAME(getAuxiliaryVideoTileRowHeight(i));
    if (partitionLists) {
      EXPECT_SAME(getTopLeftPartitionIdx(i));
      EXPECT_SAME(getBottomRightPartitionColumnOffset(i));
      EXPECT_SAME(getBottomRightPartitionRowOffset(i));
    }
  }
}

void expectAfpsEq(const AtlasFrameParameterSetRbsp& actual, const AtlasFrameParameterSetRbsp& expected) {
  EXPECT_SAME(getAtlasFrameParameterSetId());
  EXPECT_SAME(getAtlasSequenceParameterSetId());
  EXPECT_SAME(getOutputFlagPresentFlag());
  EXPECT_SAME(getNumRefIdxDefaultActive());
  EXPECT_SAME(getAdditionalLtAfocLsbLen());
  EXPECT_SAME(getLodModeEnabledFlag());
  EXPECT_SAME(getRaw3DOffsetBitCountExplicitModeFlag());
  EXPECT_SAME(getExtensionPresentFlag());
  EXPECT_SAME(getExtension8Bits());
  expectTileInformationEq(actual.getAtlasFrameTileInformation(), expected.getAtlasFrameTileInformation());
}

void expectPlrDataEq(const PLRData& actual, const PLRData& expected) {
  EXPECT_SAME(getBlockCountX());
  EXPECT_SAME(getBlockCountY());
  EXPECT_SAME(getLevel());
  EXPECT_SAME(getPresentFlag());
  EXPECT_SAME(getModeMinus1());
  EXPECT_SAME(getBlockCount());
  ASSERT_EQ(actual.hasBlockLists(), expected.hasBlockLists());
  for (size_t j = 0; expected.hasBlockLists() && j < expected.getBlockCount(); ++j) {
    SCOPED_TRACE("block " + std::to_string(j));
    EXPECT_SAME(getPresentBlockFlag(j));
    EXPECT_SAME(getBlockModeMinus1(j));
  }
}

namespace {

void expectIntraEq(const PatchDataUnit& actual, const PatchDataUnit& expected) {
  EXPECT_SAME(get2dPosX());
  EXPECT_SAME(get2dPosY());
  EXPECT_SAME(get2dSizeXMinus1());
  EXPECT_SAME(get2dSizeYMinus1());
  EXPECT_SAME(get3dOffsetU());
  EXPECT_SAME(get3dOffsetV());
  EXPECT_SAME(get3dOffsetD());
  EXPECT_SAME(get3dRangeD());
  EXPECT_SAME(getProjectionId());
  EXPECT_SAME(getOrientationIndex());
  EXPECT_SAME(getLodEnabledFlag());
  EXPECT_SAME(getLodScaleXMinus1());
  EXPECT_SAME(getLodScaleYIdc());
}

void expectInterEq(const InterPatchDataUnit& actual, const InterPatchDataUnit& expected) {
  EXPECT_SAME(getRefIndex());
  EXPECT_SAME(getRefPatchIndex());
  EXPECT_SAME(get2dPosX());
  EXPECT_SAME(get2dPosY());
  EXPECT_SAME(get2dDeltaSizeX());
  EXPECT_SAME(get2dDeltaSizeY());
  EXPECT_SAME(get3dOffsetU());
  EXPECT_SAME(get3dOffsetV());
  EXPECT_SAME(get3dOffsetD());
  EXPECT_SAME(get3dRangeD());
}

void expectMergeEq(const MergePatchDataUnit& actual, const MergePatchDataUnit& expected) {
  EXPECT_SAME(getOverride2dParamsFlag());
  EXPECT_SAME(getOverride3dParamsFlag());
  EXPECT_SAME(getRefIndex());
  EXPECT_SAME(get2dPosX());
  EXPECT_SAME(get2dPosY());
  EXPECT_SAME(get2dDeltaSizeX());
  EXPECT_SAME(get2dDeltaSizeY());
  EXPECT_SAME(get3dOffsetU());
  EXPECT_SAME(get3dOffsetV());
  EXPECT_SAME(get3dOffsetD());
  EXPECT_SAME(get3dRangeD());
}

void expectRawEq(const RawPatchDataUnit& actual, const RawPatchDataUnit& expected) {
  EXPECT_SAME(getPatchInAuxiliaryVideoFlag());
  EXPECT_SAME(get2dPosX());
  EXPECT_SAME(get2dPosY());
  EXPECT_SAME(get2dSizeXMinus1());
  EXPECT_SAME(get2dSizeYMinus1());
  EXPECT_SAME(get3dOffsetU());
  EXPECT_SAME(get3dOffsetV());
  EXPECT_SAME(get3dOffsetD());
  EXPECT_SAME(getPointsMinus1());
}

void expectEomEq(const EOMPatchDataUnit& actual, const EOMPatchDataUnit& expected) {
  EXPECT_SAME(getPatchInAuxiliaryVideoFlag());
  EXPECT_SAME(get2dPosX());
  EXPECT_SAME(get2dPosY());
  EXPECT_SAME(get2dSizeX());
  EXPECT_SAME(get2dSizeY());
  ASSERT_EQ(actual.getPatchCount(), expected.getPatchCount());
  for (size_t i = 0; i < expected.getPatchCount(); ++i) {
    SCOPED_TRACE("EOM entry " + std::to_string(i));
    EXPECT_SAME(getAssociatedPatchIdx(i));
    EXPECT_SAME(getPoints(i));
  }
}

}  // namespace

void expectPatchEq(const PatchInformationData& actual, const PatchInformationData& expected) {
  EXPECT_SAME(getTileIndex());
  EXPECT_SAME(getPatchIndex());
  EXPECT_SAME(getPatchMode());
  expectIntraEq(actual.getPatchDataUnit(), expected.getPatchDataUnit());
  expectInterEq(actual.getInterPatchDataUnit(), expected.getInterPatchDataUnit());
  expectMergeEq(actual.getMergePatchDataUnit(), expected.getMergePatchDataUnit());
  expectPlrDataEq(actual.getPLRData(), expected.getPLRData());
  expectRawEq(actual.getRawPatchDataUnit(), expected.getRawPatchDataUnit());
  expectEomEq(actual.getEOMPatchDataUnit(), expected.getEOMPatchDataUnit());
}

void expectTileHeaderEq(const AtlasTileHeader& actual, const AtlasTileHeader& expected) {
  EXPECT_SAME(getNoOutputOfPriorAtlasFramesFlag());
  EXPECT_SAME(getAtlasFrameParameterSetId());
  EXPECT_SAME(getAtlasAdaptationParameterSetId());
  EXPECT_SAME(getAtlasOutputFlag());
  EXPECT_SAME(getId());
  EXPECT_SAME(getType());
  EXPECT_SAME(getAtlasFrmOrderCntLsb());
  EXPECT_SAME(getRefAtlasFrameListAspsFlag());
  EXPECT_SAME(getRefAtlasFrameListIdx());
  for (size_t j = 0; j < AtlasTileHeader::MAX_NUM_LT_ENTRIES; ++j) {
    SCOPED_TRACE("long-term entry " + std::to_string(j));
    EXPECT_SAME(getAdditionalAfocLsbPresentFlag(j));
    EXPECT_SAME(getAdditionalAfocLsbVal(j));
  }
  EXPECT_SAME(getPosMinDQuantizer());
  EXPECT_SAME(getPosDeltaMaxDQuantizer());
  EXPECT_SAME(getPatchSizeXInfoQuantizer());
  EXPECT_SAME(getPatchSizeYInfoQuantizer());
  EXPECT_SAME(getRaw3dOffsetAxisBitCount());
  EXPECT_SAME(getNumRefIdxActiveOverrideFlag());
  EXPECT_SAME(getNumRefIdxActive());
  EXPECT_SAME(getFrameIndex());
  expectRefListEq(actual.getRefListStruct(), expected.getRefListStruct());
}

void expectTileLayerEq(const AtlasTileLayerRbsp& actual, const AtlasTileLayerRbsp& expected) {
  expectTileHeaderEq(actual.getHeader(), expected.getHeader());
  const AtlasTileDataUnit& a = actual.getTileDataUnit();
  const AtlasTileDataUnit& e = expected.getTileDataUnit();
  EXPECT_EQ(a.getTileIndex(), e.getTileIndex());
  ASSERT_EQ(a.getPatchCount(), e.getPatchCount());
  for (size_t i = 0; i < e.getPatchCount(); ++i) {
    SCOPED_TRACE("patch " + std::to_string(i));
    expectPatchEq(a.getPatchInformationData(i), e.getPatchInformationData(i));
  }
}

#undef EXPECT_SAME

}  // namespace pcc::test
