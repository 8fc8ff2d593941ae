#include "AtlasWriter.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "Bitstream/PCCBitstream.h"

namespace pcc::test {

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    throw std::invalid_argument(std::string("AtlasWriter: ") + what);
  }
}

// Random access NAL unit types, whose tile headers carry the no-output flag.
bool isIrapNalUnitType(uint8_t nalUnitType) { return nalUnitType >= 16 && nalUnitType <= 29; }

int32_t tileIdBits(const AtlasFrameTileInformation& afti) {
  if (afti.getSignalledTileIdFlag()) {
    return afti.getSignalledTileIdLength();
  }
  return afti.getNumTilesInAtlasFrame() >= 2 ? ceilLog2(afti.getNumTilesInAtlasFrame()) : 0;
}

// u(n) of a value the field must hold.
void writeBits(BitWriter& writer, uint64_t value, int32_t n, const char* what) {
  require(n >= 0 && n <= 32 && (n == 32 || value < (uint64_t(1) << n)), what);
  writer.u(value, static_cast<uint32_t>(n));
}

// Places value at position id of a store list, growing the list with new elements.
template <typename T, typename Add>
void placeAt(std::vector<T>& list, uint8_t id, const T& value, Add add) {
  while (list.size() <= id) {
    add();
  }
  list[id] = value;
}

// ---- Sequence parameter set parts --------------------------------------------

void writePlrInformation(BitWriter& writer, const AtlasSequenceParameterSetRbsp& asps) {
  for (uint32_t m = 0; m < asps.getMapCount(); ++m) {
    const PLRInformation& plri = asps.getPlrInformation(m);
    writer.flag(plri.getMapPresentFlag());
    if (!plri.getMapPresentFlag()) {
      continue;
    }
    require(plri.getNumberOfModes() >= 1 && plri.getNumberOfModes() <= 16, "PLR mode count");
    writer.u(plri.getNumberOfModes() - 1, 4);
    for (uint32_t j = 0; j < plri.getNumberOfModes(); ++j) {
      writer.flag(plri.getInterpolateFlag(j));
      writer.flag(plri.getFillingFlag(j));
      writer.u(plri.getMinimumDepth(j), 2);
      writer.u(plri.getNeighbourMinus1(j), 2);
    }
    writer.u(plri.getBlockThresholdPerPatch() - 1, 6);
  }
}

void writeMaxCodedVideoResolution(BitWriter& writer, const MaxCodedVideoResolution& mcvr) {
  writer.flag(mcvr.getOccupancyResolutionPresentFlag());
  writer.flag(mcvr.getGeometryResolutionPresentFlag());
  writer.flag(mcvr.getAttributeResolutionPresentFlag());
  if (mcvr.getOccupancyResolutionPresentFlag()) {
    writer.ue(mcvr.getOccupancyWidth()).ue(mcvr.getOccupancyHeight());
  }
  if (mcvr.getGeometryResolutionPresentFlag()) {
    writer.ue(mcvr.getGeometryWidth()).ue(mcvr.getGeometryHeight());
  }
  if (mcvr.getAttributeResolutionPresentFlag()) {
    writer.ue(mcvr.getAttributeWidth()).ue(mcvr.getAttributeHeight());
  }
}

void writeCoordinateSystemParameters(BitWriter& writer, const CoordinateSystemParameters& csp) {
  writer.u(csp.getForwardAxis(), 2);
  writer.u(csp.getDeltaLeftAxisMinus1(), 1);
  writer.u(csp.getForwardSign(), 1);
  writer.u(csp.getLeftSign(), 1);
  writer.u(csp.getUpSign(), 1);
}

void writeHrdSubLayerParameters(BitWriter& writer, const HrdSubLayerParameters& hlsp, uint32_t count) {
  for (uint32_t j = 0; j < count; ++j) {
    writer.ue(uint64_t(hlsp.getBitRateValue(j)) - 1);
    writer.ue(uint64_t(hlsp.getCabSizeValue(j)) - 1);
    writer.flag(hlsp.getCbrFlag(j));
  }
}

// ---- Frame parameter set parts -----------------------------------------------

// Coded size, in units of 64 samples, of the uniform partitions of an axis:
// the first partition's, or with a single partition one that leaves exactly
// one partition in the frame.
uint32_t uniformSize64(const std::vector<uint16_t>& sizes, uint16_t frameSize) {
  require(!sizes.empty(), "AFPS without a partition layout");
  const uint32_t size64 = sizes.size() > 1 ? sizes[0] / 64u : frameSize / 64u;
  require(size64 >= 1, "uniform partitions in a frame below 64 samples");
  return size64;
}

// ---- Tile layer parts --------------------------------------------------------

void writePlrData(BitWriter& writer, const PLRData& plrd, const AtlasSequenceParameterSetRbsp& asps) {
  for (uint32_t m = 0; m < asps.getMapCount(); ++m) {
    const PLRInformation& plri = asps.getPlrInformation(m);
    if (!plri.getMapPresentFlag()) {
      continue;
    }
    const int32_t modeBits = ceilLog2(plri.getNumberOfModes());
    const size_t blocks = plrd.getBlockCount();
    if (blocks > plri.getBlockThresholdPerPatch()) {
      writer.flag(plrd.getLevel());
    } else {
      require(plrd.getLevel() == 1, "PLR level 0 within the block threshold");
    }
    if (plrd.getLevel()) {
      writer.flag(plrd.getPresentFlag());
      if (plrd.getPresentFlag()) {
        writeBits(writer, plrd.getModeMinus1(), modeBits, "PLR mode");
      }
      continue;
    }
    for (size_t j = 0; j < blocks; ++j) {
      writer.flag(plrd.getPresentBlockFlag(j));
      if (plrd.getPresentBlockFlag(j)) {
        writeBits(writer, plrd.getBlockModeMinus1(j), modeBits, "PLR block mode");
      }
    }
  }
}

// The block lists exist only when a map codes one mode per block (withBlocks).
PLRData makePlrData(const PlrDesc& desc, uint16_t countX, uint16_t countY, bool withBlocks) {
  PLRData plrd;
  plrd.setBlockGrid(countX, countY);
  if (withBlocks) {
    plrd.allocateBlockLists();
  }
  plrd.setLevel(desc.level);
  plrd.setPresentFlag(desc.presentFlag);
  plrd.setModeMinus1(desc.modeMinus1);
  if (desc.level == 0) {
    require(desc.blockModesMinus1.size() == plrd.getBlockCount(), "one PLR block mode per block");
    for (size_t j = 0; j < desc.blockModesMinus1.size(); ++j) {
      plrd.setPresentBlockFlag(j, desc.blockModesMinus1[j].has_value());
      plrd.setBlockModeMinus1(j, desc.blockModesMinus1[j].value_or(0));
    }
  }
  return plrd;
}

// The PLR record the parser fills for a patch whose PLR data follow: the grid
// and the values the description gives, the level forced to 1 within the
// block threshold of the present maps.
PLRData plrRecord(const PlrDesc& desc, uint16_t countX, uint16_t countY, const AtlasSequenceParameterSetRbsp& asps) {
  // Every present map writes the record; the last one leaves its level, and
  // the block lists exist once any map coded blocks.
  std::optional<uint8_t> level;
  bool withBlocks = false;
  for (uint32_t m = 0; m < asps.getMapCount(); ++m) {
    const PLRInformation& plri = asps.getPlrInformation(m);
    if (plri.getMapPresentFlag()) {
      level = size_t(countX) * countY > plri.getBlockThresholdPerPatch() ? desc.level : 1;
      withBlocks = withBlocks || *level == 0;
    }
  }
  if (!level) {
    PLRData plrd;
    plrd.setBlockGrid(countX, countY);
    return plrd;
  }
  PlrDesc effective = desc;
  effective.level = *level;
  return makePlrData(effective, countX, countY, withBlocks);
}

struct PatchContext {
  const AtlasSequenceParameterSetRbsp& asps;
  const AtlasFrameParameterSetRbsp& afps;
  uint32_t numRefIdxActive;
  bool auxiliaryRows;
};

void fillPatch(PatchInformationData& pid, const IntraPatch& d, const PatchContext& c) {
  PatchDataUnit& pdu = pid.getPatchDataUnit();
  pdu.set2dPosX(d.posX);
  pdu.set2dPosY(d.posY);
  pdu.set2dSizeXMinus1(d.sizeXMinus1);
  pdu.set2dSizeYMinus1(d.sizeYMinus1);
  pdu.set3dOffsetU(d.offsetU);
  pdu.set3dOffsetV(d.offsetV);
  pdu.set3dOffsetD(d.offsetD);
  pdu.set3dRangeD(c.asps.getNormalAxisMaxDeltaValueEnabledFlag() ? d.rangeD : 0);
  pdu.setProjectionId(d.projectionId);
  pdu.setOrientationIndex(d.orientationIndex);
  const bool lod = c.afps.getLodModeEnabledFlag() != 0;
  pdu.setLodEnabledFlag(lod ? d.lodEnabled : 0);
  pdu.setLodScaleXMinus1(lod && d.lodEnabled ? d.lodScaleXMinus1 : 0);
  pdu.setLodScaleYIdc(lod ? (d.lodEnabled ? d.lodScaleYIdc : 1) : 0);
  if (c.asps.getPlrEnabledFlag()) {
    const bool patchSize = d.plr.countX == 0 && d.plr.countY == 0;
    pid.getPLRData() = plrRecord(d.plr, patchSize ? d.sizeXMinus1 + 1 : d.plr.countX,
                                 patchSize ? d.sizeYMinus1 + 1 : d.plr.countY, c.asps);
  }
}

void fillPatch(PatchInformationData& pid, const InterPatch& d, const PatchContext& c) {
  InterPatchDataUnit& ipdu = pid.getInterPatchDataUnit();
  ipdu.setRefIndex(c.numRefIdxActive > 1 ? d.refIndex : 0);
  ipdu.setRefPatchIndex(d.refPatchIndex);
  ipdu.set2dPosX(d.posX);
  ipdu.set2dPosY(d.posY);
  ipdu.set2dDeltaSizeX(d.deltaSizeX);
  ipdu.set2dDeltaSizeY(d.deltaSizeY);
  ipdu.set3dOffsetU(d.offsetU);
  ipdu.set3dOffsetV(d.offsetV);
  ipdu.set3dOffsetD(d.offsetD);
  ipdu.set3dRangeD(c.asps.getNormalAxisMaxDeltaValueEnabledFlag() ? d.rangeD : 0);
  if (c.asps.getPlrEnabledFlag()) {
    pid.getPLRData() = plrRecord(d.plr, d.plr.countX, d.plr.countY, c.asps);
  }
}

void fillPatch(PatchInformationData& pid, const MergePatch& d, const PatchContext& c) {
  MergePatchDataUnit& mpdu = pid.getMergePatchDataUnit();
  mpdu.setRefIndex(c.numRefIdxActive > 1 ? d.refIndex : 0);
  mpdu.setOverride2dParamsFlag(d.override2d);
  bool plrFollows = false;
  if (d.override2d) {
    mpdu.set2dPosX(d.posX);
    mpdu.set2dPosY(d.posY);
    mpdu.set2dDeltaSizeX(d.deltaSizeX);
    mpdu.set2dDeltaSizeY(d.deltaSizeY);
    plrFollows = c.asps.getPlrEnabledFlag() != 0;
  } else {
    mpdu.setOverride3dParamsFlag(d.override3d);
    if (d.override3d) {
      mpdu.set3dOffsetU(d.offsetU);
      mpdu.set3dOffsetV(d.offsetV);
      mpdu.set3dOffsetD(d.offsetD);
      mpdu.set3dRangeD(c.asps.getNormalAxisMaxDeltaValueEnabledFlag() ? d.rangeD : 0);
      plrFollows = c.asps.getPlrEnabledFlag() && d.overridePlr;
    }
  }
  if (plrFollows) {
    pid.getPLRData() = plrRecord(d.plr, d.plr.countX, d.plr.countY, c.asps);
  }
}

void fillPatch(PatchInformationData&, const SkipPatch&, const PatchContext&) {}
void fillPatch(PatchInformationData&, const OtherMode&, const PatchContext&) {}

void fillPatch(PatchInformationData& pid, const RawPatch& d, const PatchContext& c) {
  RawPatchDataUnit& rpdu = pid.getRawPatchDataUnit();
  rpdu.setPatchInAuxiliaryVideoFlag(c.auxiliaryRows ? d.inAuxiliaryVideo : 0);
  rpdu.set2dPosX(d.posX);
  rpdu.set2dPosY(d.posY);
  rpdu.set2dSizeXMinus1(d.sizeXMinus1);
  rpdu.set2dSizeYMinus1(d.sizeYMinus1);
  rpdu.set3dOffsetU(d.offsetU);
  rpdu.set3dOffsetV(d.offsetV);
  rpdu.set3dOffsetD(d.offsetD);
  rpdu.setPointsMinus1(d.pointsMinus1);
}

void fillPatch(PatchInformationData& pid, const EomPatch& d, const PatchContext& c) {
  EOMPatchDataUnit& epdu = pid.getEOMPatchDataUnit();
  require(!d.entries.empty(), "an EOM patch needs an entry");
  epdu.setPatchInAuxiliaryVideoFlag(c.auxiliaryRows ? d.inAuxiliaryVideo : 0);
  epdu.set2dPosX(d.posX);
  epdu.set2dPosY(d.posY);
  epdu.set2dSizeX(d.sizeX);
  epdu.set2dSizeY(d.sizeY);
  epdu.setPatchCount(d.entries.size());
  for (size_t i = 0; i < d.entries.size(); ++i) {
    epdu.setAssociatedPatchIdx(i, d.entries[i].associatedPatchIdx);
    epdu.setPoints(i, d.entries[i].points);
  }
}

// Kinds of patch, by the record a mode selects.
enum class PatchKind { NONE, INTRA, INTER, MERGE, RAW, EOM };

PatchKind patchKind(uint32_t tileType, uint8_t mode) {
  if (tileType == P_TILE) {
    switch (mode) {
      case P_MERGE: return PatchKind::MERGE;
      case P_INTER: return PatchKind::INTER;
      case P_INTRA: return PatchKind::INTRA;
      case P_RAW: return PatchKind::RAW;
      case P_EOM: return PatchKind::EOM;
      default: return PatchKind::NONE;
    }
  }
  if (tileType == I_TILE) {
    switch (mode) {
      case I_INTRA: return PatchKind::INTRA;
      case I_RAW: return PatchKind::RAW;
      case I_EOM: return PatchKind::EOM;
      default: return PatchKind::NONE;
    }
  }
  return PatchKind::NONE;
}

}  // namespace

// ---- Descriptions ------------------------------------------------------------

AtlasSequenceParameterSetRbsp makeAsps(uint16_t frameWidth, uint16_t frameHeight, uint8_t id) {
  AtlasSequenceParameterSetRbsp asps(id);
  asps.setFrameWidth(frameWidth);
  asps.setFrameHeight(frameHeight);
  asps.setGeometry3DBitDepthMinus1(9);
  asps.setGeometry2DBitDepthMinus1(7);
  asps.setLog2PatchPackingBlockSize(4);
  return asps;
}

RefListStruct makeRefList(const std::vector<RefEntry>& entries) {
  require(entries.size() <= RefListStruct::MAX_NUM_REF_ENTRIES, "more than 16 reference entries");
  RefListStruct rls;
  rls.setNumRefEntries(static_cast<uint8_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const RefEntry& e = entries[i];
    rls.setStRefAtlasFrameFlag(i, e.shortTerm);
    if (e.shortTerm) {
      rls.setAbsDeltaAfocSt(i, static_cast<uint16_t>(std::abs(e.deltaAfocSt)));
      rls.setStrafEntrySignFlag(i, e.deltaAfocSt >= 0);
    } else {
      rls.setAfocLsbLt(i, e.afocLsbLt);
    }
  }
  return rls;
}

void setRefLists(AtlasSequenceParameterSetRbsp& asps, const std::vector<std::vector<RefEntry>>& lists) {
  require(lists.size() <= 255, "more than 255 reference lists");
  asps.setNumRefAtlasFrameListsInAsps(static_cast<uint8_t>(lists.size()));
  asps.allocateRefListStruct();
  for (size_t i = 0; i < lists.size(); ++i) {
    asps.getRefListStruct(i) = makeRefList(lists[i]);
  }
}

void setPlrMap(AtlasSequenceParameterSetRbsp& asps, uint32_t map, const std::vector<PLRMode>& modes,
               uint8_t blockThresholdPerPatch) {
  require(!modes.empty() && modes.size() <= PLRInformation::MAX_NUM_MODES, "1 to 16 PLR modes");
  PLRInformation& plri = asps.getPlrInformation(map);
  plri.setMapPresentFlag(1);
  plri.setNumberOfModes(static_cast<uint8_t>(modes.size()));
  for (size_t j = 0; j < modes.size(); ++j) {
    plri.getPlrMode(j) = modes[j];
  }
  plri.setBlockThresholdPerPatch(blockThresholdPerPatch);
}

AtlasFrameParameterSetRbsp makeAfps(const AfpsDesc& desc, const AtlasSequenceParameterSetRbsp& asps) {
  AtlasFrameParameterSetRbsp afps(desc.id);
  afps.setAtlasSequenceParameterSetId(desc.aspsId);
  afps.setOutputFlagPresentFlag(desc.outputFlagPresent);
  afps.setNumRefIdxDefaultActive(desc.numRefIdxDefaultActive);
  afps.setAdditionalLtAfocLsbLen(desc.additionalLtAfocLsbLen);
  afps.setLodModeEnabledFlag(desc.lodModeEnabled);
  afps.setRaw3DOffsetBitCountExplicitModeFlag(desc.raw3dOffsetBitCountExplicitMode);
  afps.setExtensionPresentFlag(desc.extensionPresent);
  afps.setExtension8Bits(desc.extensionPresent ? desc.extension8Bits : 0);

  const TileLayoutDesc& t = desc.tiles;
  AtlasFrameTileInformation& afti = afps.getAtlasFrameTileInformation();
  std::array<uint16_t, AtlasFrameTileInformation::MAX_NUM_PARTITION_SIZES> columnWidths{};
  std::array<uint16_t, AtlasFrameTileInformation::MAX_NUM_PARTITION_SIZES> rowHeights{};
  afti.setSingleTileInAtlasFrameFlag(t.singleTile);
  uint32_t tiles = 1;
  if (!t.singleTile) {
    afti.setUniformPartitionSpacingFlag(t.uniformSpacing);
    if (t.uniformSpacing) {
      require(t.columnWidth64 > 0 && t.rowHeight64 > 0, "uniform partition size 0");
      columnWidths[0] = t.columnWidth64;
      rowHeights[0] = t.rowHeight64;
      afti.setNumPartitionColumns(asps.getFrameWidth() / (t.columnWidth64 * 64u));
      afti.setNumPartitionRows(asps.getFrameHeight() / (t.rowHeight64 * 64u));
    } else {
      require(t.columnWidths64.size() <= columnWidths.size() && t.rowHeights64.size() <= rowHeights.size(),
              "more than 129 explicit columns or rows");
      std::copy(t.columnWidths64.begin(), t.columnWidths64.end(), columnWidths.begin());
      std::copy(t.rowHeights64.begin(), t.rowHeights64.end(), rowHeights.begin());
      afti.setNumPartitionColumns(static_cast<uint32_t>(t.columnWidths64.size() + 1));
      afti.setNumPartitionRows(static_cast<uint32_t>(t.rowHeights64.size() + 1));
    }
    afti.setSinglePartitionPerTileFlag(t.singlePartitionPerTile);
    const uint32_t partitions = afti.getNumPartitionColumns() * afti.getNumPartitionRows();
    tiles = t.singlePartitionPerTile ? partitions : static_cast<uint32_t>(t.tiles.size());
    afti.allocateTilePartitions(tiles);
    for (uint32_t i = 0; i < tiles; ++i) {
      if (t.singlePartitionPerTile) {
        afti.setTopLeftPartitionIdx(i, static_cast<uint16_t>(i));
      } else {
        afti.setTopLeftPartitionIdx(i, t.tiles[i].topLeftPartitionIdx);
        afti.setBottomRightPartitionColumnOffset(i, t.tiles[i].bottomRightColumnOffset);
        afti.setBottomRightPartitionRowOffset(i, t.tiles[i].bottomRightRowOffset);
      }
    }
  }
  afti.setNumTilesInAtlasFrame(tiles);
  if (asps.getAuxiliaryVideoEnabledFlag()) {
    afti.setAuxiliaryVideoTileRowWidth(t.auxiliaryVideoTileRowWidth);
    afti.allocateAuxiliaryVideoTileRowHeight(tiles);
    for (uint32_t i = 0; i < tiles && i < t.auxiliaryVideoTileRowHeights.size(); ++i) {
      afti.setAuxiliaryVideoTileRowHeight(i, t.auxiliaryVideoTileRowHeights[i]);
    }
  }
  afti.allocateTileId(tiles);
  afti.setSignalledTileIdLength(t.signalledTileIdLength);
  require(t.signalledTileIdLength == 0 || t.tileIds.size() == tiles, "one signalled id per tile");
  for (uint32_t i = 0; i < tiles; ++i) {
    afti.setTileId(i, t.signalledTileIdLength ? t.tileIds[i] : static_cast<uint16_t>(i));
  }
  require(afti.computePartitionLayout(asps, columnWidths, rowHeights), "partition layout");
  return afps;
}

TileLayerDesc intraLayerOf(std::span<const BlockPatch> patches) {
  TileLayerDesc layer{.type = I_TILE};
  for (const BlockPatch& p : patches) {
    layer.patches.push_back(IntraPatch{.posX = p.u0,
                                       .posY = p.v0,
                                       .sizeXMinus1 = static_cast<uint16_t>(p.sizeU - 1),
                                       .sizeYMinus1 = static_cast<uint16_t>(p.sizeV - 1),
                                       .offsetU = p.offsetU,
                                       .offsetV = p.offsetV,
                                       .offsetD = p.offsetD,
                                       .projectionId = p.projectionId,
                                       .orientationIndex = p.orientation});
  }
  return layer;
}

uint8_t patchModeOf(const PatchDesc& patch, uint32_t tileType) {
  const bool p = tileType == P_TILE;
  struct Mode {
    bool p;
    uint8_t operator()(const IntraPatch&) const { return p ? uint8_t(P_INTRA) : uint8_t(I_INTRA); }
    uint8_t operator()(const InterPatch&) const { return onlyInP(P_INTER); }
    uint8_t operator()(const MergePatch&) const { return onlyInP(P_MERGE); }
    uint8_t operator()(const SkipPatch&) const { return onlyInP(P_SKIP); }
    uint8_t operator()(const RawPatch&) const { return p ? uint8_t(P_RAW) : uint8_t(I_RAW); }
    uint8_t operator()(const EomPatch&) const { return p ? uint8_t(P_EOM) : uint8_t(I_EOM); }
    uint8_t operator()(const OtherMode& m) const { return m.mode; }
    uint8_t onlyInP(uint8_t mode) const {
      require(p, "skip, merge and inter patches belong to P tiles");
      return mode;
    }
  };
  return std::visit(Mode{p}, patch);
}

AtlasFrameParameterSetRbsp AtlasWriter::makeAfps(const AfpsDesc& desc) const {
  return test::makeAfps(desc, aspsOf(desc.aspsId));
}

AtlasTileLayerRbsp AtlasWriter::makeTileLayer(const TileLayerDesc& desc, uint32_t index) const {
  const AtlasFrameParameterSetRbsp& afps = afpsOf(desc.afpsId);
  const AtlasSequenceParameterSetRbsp& asps = aspsOf(afps.getAtlasSequenceParameterSetId());
  AtlasTileLayerRbsp atl(index);
  AtlasTileHeader& ath = atl.getHeader();
  ath.setNoOutputOfPriorAtlasFramesFlag(desc.noOutputOfPriorAtlasFrames);
  ath.setAtlasFrameParameterSetId(desc.afpsId);
  ath.setAtlasAdaptationParameterSetId(desc.aapsId);
  ath.setAtlasOutputFlag(afps.getOutputFlagPresentFlag() ? desc.atlasOutputFlag : 0);
  ath.setId(desc.id);
  ath.setType(desc.type);
  ath.setAtlasFrmOrderCntLsb(desc.afocLsb);
  if (desc.aspsRefListIdx) {
    require(*desc.aspsRefListIdx < asps.getNumRefAtlasFrameListsInAsps(), "ASPS reference list index");
    ath.setRefAtlasFrameListAspsFlag(1);
    ath.setRefAtlasFrameListIdx(*desc.aspsRefListIdx);
    ath.setRefListStruct(asps.getRefListStruct(*desc.aspsRefListIdx));
  } else {
    ath.setRefListStruct(makeRefList(desc.refList));
  }
  for (size_t j = 0; j < desc.additionalAfocLsb.size(); ++j) {
    ath.setAdditionalAfocLsbPresentFlag(j, desc.additionalAfocLsb[j].has_value());
    ath.setAdditionalAfocLsbVal(j, desc.additionalAfocLsb[j].value_or(0));
  }
  if (desc.type != SKIP_TILE) {
    const bool quantizeD = asps.getNormalAxisLimitsQuantizationEnabledFlag();
    ath.setPosMinDQuantizer(quantizeD ? desc.posMinDQuantizer : 0);
    ath.setPosDeltaMaxDQuantizer(quantizeD && asps.getNormalAxisMaxDeltaValueEnabledFlag() ? desc.posDeltaMaxDQuantizer
                                                                                         : 0);
    const bool quantizeSize = asps.getPatchSizeQuantizerPresentFlag();
    ath.setPatchSizeXInfoQuantizer(quantizeSize ? desc.patchSizeXInfoQuantizer : 0);
    ath.setPatchSizeYInfoQuantizer(quantizeSize ? desc.patchSizeYInfoQuantizer : 0);
    const int32_t inferred = std::max(0, int32_t(asps.getGeometry3DBitDepthMinus1()) -
                                             int32_t(asps.getGeometry2DBitDepthMinus1()));
    ath.setRaw3dOffsetAxisBitCount(afps.getRaw3DOffsetBitCountExplicitModeFlag() ? desc.raw3dOffsetAxisBitCount
                                                                                 : static_cast<uint8_t>(inferred));
    if (desc.type == P_TILE && ath.getRefListStruct().getNumRefEntries() > 1 && desc.numRefIdxActive > 0) {
      ath.setNumRefIdxActiveOverrideFlag(1);
      ath.setNumRefIdxActive(desc.numRefIdxActive);
    }
    // The store's count needs the header's parameter sets in a store: ours.
    const AtlasFrameTileInformation& afti = afps.getAtlasFrameTileInformation();
    const PatchContext context{asps, afps, m_syntax.getNumRefIdxActive(ath),
                               afti.getAuxiliaryVideoTileRowHeight(afti.getTileIndexFromId(desc.id)) != 0};
    AtlasTileDataUnit& atdu = atl.getTileDataUnit();
    // The reference patch predictor of the patch pass: an inter patch sets it
    // to its reference + 1, a merge patch at position i to i, a skip patch at
    // position i adds i.
    int64_t predictor = 0;
    for (size_t i = 0; i < desc.patches.size(); ++i) {
      const uint8_t mode = patchModeOf(desc.patches[i], desc.type);
      PatchInformationData& pid =
          atdu.addPatchInformationData(static_cast<uint16_t>(index), static_cast<uint16_t>(i), mode);
      if (patchKind(desc.type, mode) != PatchKind::NONE) {
        std::visit([&](const auto& patch) { fillPatch(pid, patch, context); }, desc.patches[i]);
      }
      if (desc.type != P_TILE) {
        continue;
      }
      if (const auto* inter = std::get_if<InterPatch>(&desc.patches[i])) {
        InterPatchDataUnit& ipdu = pid.getInterPatchDataUnit();
        if (inter->refPatch) {
          const int64_t delta = *inter->refPatch - predictor;
          require(delta >= INT16_MIN && delta <= INT16_MAX, "reference patch delta beyond 16 bits");
          ipdu.setRefPatchIndex(static_cast<int16_t>(delta));
        }
        predictor += int64_t(ipdu.getRefPatchIndex()) + 1;
      } else if (mode == P_MERGE) {
        predictor = int64_t(i);
      } else if (mode == P_SKIP) {
        predictor += int64_t(i);
      }
    }
  } else {
    require(desc.patches.empty(), "a skip tile has no patches");
  }
  return atl;
}

// ---- Parameter sets ----------------------------------------------------------

const AtlasSequenceParameterSetRbsp& AtlasWriter::aspsOf(uint8_t id) const {
  const AtlasSequenceParameterSetRbsp* asps = m_syntax.getAtlasSequenceParameterSet(id);
  require(asps != nullptr, "no ASPS written with that id");
  return *asps;
}

const AtlasFrameParameterSetRbsp& AtlasWriter::afpsOf(uint8_t id) const {
  const AtlasFrameParameterSetRbsp* afps = m_syntax.getAtlasFrameParameterSet(id);
  require(afps != nullptr, "no AFPS written with that id");
  return *afps;
}

void AtlasWriter::copyParameterSetsTo(PCCHighLevelSyntax& store) const {
  for (uint32_t i = 0; const AtlasSequenceParameterSetRbsp* asps = m_syntax.getAtlasSequenceParameterSet(i); ++i) {
    placeAt(store.getAtlasSequenceParameterSetList(), static_cast<uint8_t>(i), *asps,
            [&] { store.addAtlasSequenceParameterSet(); });
  }
  for (uint32_t i = 0; const AtlasFrameParameterSetRbsp* afps = m_syntax.getAtlasFrameParameterSet(i); ++i) {
    placeAt(store.getAtlasFrameParameterSetList(), static_cast<uint8_t>(i), *afps,
            [&] { store.addAtlasFrameParameterSet(); });
  }
}

std::vector<uint8_t> AtlasWriter::asps(const AtlasSequenceParameterSetRbsp& asps) {
  BitWriter writer;
  writeAsps(writer, asps);
  return writer.take();
}

std::vector<uint8_t> AtlasWriter::afps(const AtlasFrameParameterSetRbsp& afps) {
  BitWriter writer;
  writeAfps(writer, afps);
  return writer.take();
}

std::vector<uint8_t> AtlasWriter::tileLayer(const AtlasTileLayerRbsp& atl, uint8_t nalUnitType) const {
  BitWriter writer;
  writeTileLayer(writer, atl, nalUnitType);
  return writer.take();
}

void AtlasWriter::writeAsps(BitWriter& w, const AtlasSequenceParameterSetRbsp& asps) {
  require(asps.getLog2MaxAtlasFrameOrderCntLsb() >= 4, "log2 max atlas frame order count lsb below 4");
  w.ue(asps.getAtlasSequenceParameterSetId());
  w.ue(asps.getFrameWidth()).ue(asps.getFrameHeight());
  w.u(asps.getGeometry3DBitDepthMinus1(), 5).u(asps.getGeometry2DBitDepthMinus1(), 5);
  w.ue(asps.getLog2MaxAtlasFrameOrderCntLsb() - 4u);
  w.ue(asps.getMaxDecAtlasFrameBuffering() - 1u);
  w.flag(asps.getLongTermRefAtlasFramesFlag());
  w.ue(asps.getNumRefAtlasFrameListsInAsps());
  for (uint32_t i = 0; i < asps.getNumRefAtlasFrameListsInAsps(); ++i) {
    writeRefListStruct(w, asps.getRefListStruct(i), asps);
  }
  w.flag(asps.getUseEightOrientationsFlag());
  w.flag(asps.getExtendedProjectionEnabledFlag());
  if (asps.getExtendedProjectionEnabledFlag()) {
    w.ue(uint8_t(asps.getMaxNumberProjections() - 1));  // a count of 0 codes 255
  }
  w.flag(asps.getNormalAxisLimitsQuantizationEnabledFlag());
  w.flag(asps.getNormalAxisMaxDeltaValueEnabledFlag());
  w.flag(asps.getPatchPrecedenceOrderFlag());
  w.u(asps.getLog2PatchPackingBlockSize(), 3);
  w.flag(asps.getPatchSizeQuantizerPresentFlag());
  w.u(asps.getMapCount() - 1u, 4);
  w.flag(asps.getPixelDeinterleavingEnabledFlag());
  if (asps.getPixelDeinterleavingEnabledFlag()) {
    for (uint32_t j = 0; j < asps.getMapCount(); ++j) {
      w.flag(asps.getMapPixelDeinterleavingFlag(j));
    }
  }
  w.flag(asps.getRawPatchEnabledFlag());
  w.flag(asps.getEomPatchEnabledFlag());
  if (asps.getEomPatchEnabledFlag() && asps.getMapCount() == 1) {
    require(asps.getEomFixBitCount() >= 1 && asps.getEomFixBitCount() <= 16, "EOM fix bit count");
    w.u(asps.getEomFixBitCount() - 1u, 4);
  }
  if (asps.getRawPatchEnabledFlag() || asps.getEomPatchEnabledFlag()) {
    w.flag(asps.getAuxiliaryVideoEnabledFlag());
  }
  w.flag(asps.getPlrEnabledFlag());
  if (asps.getPlrEnabledFlag()) {
    writePlrInformation(w, asps);
  }
  w.flag(asps.getVuiParametersPresentFlag());
  if (asps.getVuiParametersPresentFlag()) {
    writeVuiParameters(w, asps.getVuiParameters(), asps);
  }
  w.flag(asps.getExtensionPresentFlag());
  if (asps.getExtensionPresentFlag()) {
    w.flag(asps.getVpccExtensionPresentFlag());
    w.u(asps.getExtension7Bits(), 7);
  }
  if (asps.getVpccExtensionPresentFlag()) {
    const AspsVpccExtension& ext = asps.getAspsVpccExtension();
    w.flag(ext.getRemoveDuplicatePointEnabledFlag());
    if (asps.getPixelDeinterleavingEnabledFlag() || asps.getPlrEnabledFlag()) {
      w.ue(ext.getSurfaceThickness() - 1u);
    }
  }
  w.rbspTrailingBits();
  placeAt(m_syntax.getAtlasSequenceParameterSetList(), asps.getAtlasSequenceParameterSetId(), asps,
          [&] { m_syntax.addAtlasSequenceParameterSet(); });
}

void AtlasWriter::writeAfps(BitWriter& w, const AtlasFrameParameterSetRbsp& afps) {
  const AtlasSequenceParameterSetRbsp& asps = aspsOf(afps.getAtlasSequenceParameterSetId());
  w.ue(afps.getAtlasFrameParameterSetId());
  w.ue(afps.getAtlasSequenceParameterSetId());
  writeAtlasFrameTileInformation(w, afps.getAtlasFrameTileInformation(), asps);
  w.flag(afps.getOutputFlagPresentFlag());
  w.ue(afps.getNumRefIdxDefaultActive() - 1u);
  w.ue(afps.getAdditionalLtAfocLsbLen());
  w.flag(afps.getLodModeEnabledFlag());
  w.flag(afps.getRaw3DOffsetBitCountExplicitModeFlag());
  w.flag(afps.getExtensionPresentFlag());
  if (afps.getExtensionPresentFlag()) {
    w.u(afps.getExtension8Bits(), 8);
  }
  w.rbspTrailingBits();
  placeAt(m_syntax.getAtlasFrameParameterSetList(), afps.getAtlasFrameParameterSetId(), afps,
          [&] { m_syntax.addAtlasFrameParameterSet(); });
}

// ---- Tile layer --------------------------------------------------------------

void AtlasWriter::writeTileLayer(BitWriter& w, const AtlasTileLayerRbsp& atl, uint8_t nalUnitType) const {
  writeTileHeader(w, atl.getHeader(), nalUnitType);
  writeTileDataUnit(w, atl);
  w.rbspTrailingBits();
}

void AtlasWriter::writeTileHeader(BitWriter& w, const AtlasTileHeader& ath, uint8_t nalUnitType) const {
  const AtlasFrameParameterSetRbsp& afps = afpsOf(ath.getAtlasFrameParameterSetId());
  const AtlasSequenceParameterSetRbsp& asps = aspsOf(afps.getAtlasSequenceParameterSetId());
  const AtlasFrameTileInformation& afti = afps.getAtlasFrameTileInformation();
  if (isIrapNalUnitType(nalUnitType)) {
    w.flag(ath.getNoOutputOfPriorAtlasFramesFlag());
  }
  w.ue(ath.getAtlasFrameParameterSetId()).ue(ath.getAtlasAdaptationParameterSetId());
  writeBits(w, ath.getId(), tileIdBits(afti), "tile id");
  w.ue(ath.getType());
  if (afps.getOutputFlagPresentFlag()) {
    w.flag(ath.getAtlasOutputFlag());
  }
  writeBits(w, ath.getAtlasFrmOrderCntLsb(), asps.getLog2MaxAtlasFrameOrderCntLsb(), "order count lsb");
  const uint32_t lists = asps.getNumRefAtlasFrameListsInAsps();
  if (lists > 0) {
    w.flag(ath.getRefAtlasFrameListAspsFlag());
  }
  if (!ath.getRefAtlasFrameListAspsFlag()) {
    writeRefListStruct(w, ath.getRefListStruct(), asps);
  } else if (lists > 1) {
    writeBits(w, ath.getRefAtlasFrameListIdx(), ceilLog2(lists), "reference list index");
  }
  const RefListStruct& rls = ath.getRefListStruct();
  for (uint32_t i = 0, j = 0; i < rls.getNumRefEntries(); ++i) {
    if (rls.getStRefAtlasFrameFlag(i)) {
      continue;
    }
    w.flag(ath.getAdditionalAfocLsbPresentFlag(j));
    if (ath.getAdditionalAfocLsbPresentFlag(j)) {
      w.u(ath.getAdditionalAfocLsbVal(j), afps.getAdditionalLtAfocLsbLen());
    }
    ++j;
  }
  if (ath.getType() != SKIP_TILE) {
    if (asps.getNormalAxisLimitsQuantizationEnabledFlag()) {
      w.u(ath.getPosMinDQuantizer(), 5);
      if (asps.getNormalAxisMaxDeltaValueEnabledFlag()) {
        w.u(ath.getPosDeltaMaxDQuantizer(), 5);
      }
    }
    if (asps.getPatchSizeQuantizerPresentFlag()) {
      w.u(ath.getPatchSizeXInfoQuantizer(), 3).u(ath.getPatchSizeYInfoQuantizer(), 3);
    }
    if (afps.getRaw3DOffsetBitCountExplicitModeFlag()) {
      require(ath.getRaw3dOffsetAxisBitCount() >= 1, "explicit raw 3D offset bit count 0");
      writeBits(w, ath.getRaw3dOffsetAxisBitCount() - 1u, floorLog2(asps.getGeometry3DBitDepthMinus1() + 1u),
                "raw 3D offset bit count");
    }
    if (ath.getType() == P_TILE && rls.getNumRefEntries() > 1) {
      w.flag(ath.getNumRefIdxActiveOverrideFlag());
      if (ath.getNumRefIdxActiveOverrideFlag()) {
        w.ue(ath.getNumRefIdxActive() - 1u);
      }
    }
  }
  w.byteAlignment();
}

void AtlasWriter::writeTileDataUnit(BitWriter& w, const AtlasTileLayerRbsp& atl) const {
  const AtlasTileHeader& ath = atl.getHeader();
  if (ath.getType() == SKIP_TILE) {
    return;
  }
  const AtlasTileDataUnit& atdu = atl.getTileDataUnit();
  for (size_t i = 0; i < atdu.getPatchCount(); ++i) {
    w.ue(atdu.getPatchMode(i));
    writePatch(w, atdu.getPatchInformationData(i), ath);
  }
  w.ue(P_END);
}

void AtlasWriter::writePatch(BitWriter& w, const PatchInformationData& pid, const AtlasTileHeader& ath) const {
  const AtlasFrameParameterSetRbsp& afps = afpsOf(ath.getAtlasFrameParameterSetId());
  const AtlasSequenceParameterSetRbsp& asps = aspsOf(afps.getAtlasSequenceParameterSetId());
  const AtlasFrameTileInformation& afti = afps.getAtlasFrameTileInformation();
  const bool maxDelta = asps.getNormalAxisMaxDeltaValueEnabledFlag() != 0;
  const bool plr = asps.getPlrEnabledFlag() != 0;
  const bool auxiliaryRows = afti.getAuxiliaryVideoTileRowHeight(afti.getTileIndexFromId(ath.getId())) != 0;
  const uint32_t numRefIdxActive = m_syntax.getNumRefIdxActive(ath);
  const int32_t bitDepth3D = asps.getGeometry3DBitDepthMinus1() + 1;
  switch (patchKind(ath.getType(), pid.getPatchMode())) {
    case PatchKind::INTRA: {
      const PatchDataUnit& pdu = pid.getPatchDataUnit();
      w.ue(pdu.get2dPosX()).ue(pdu.get2dPosY()).ue(pdu.get2dSizeXMinus1()).ue(pdu.get2dSizeYMinus1());
      writeBits(w, pdu.get3dOffsetU(), bitDepth3D, "offset u");
      writeBits(w, pdu.get3dOffsetV(), bitDepth3D, "offset v");
      writeBits(w, pdu.get3dOffsetD(), bitDepth3D - ath.getPosMinDQuantizer(), "offset d");
      if (maxDelta) {
        const int32_t rangeBits = std::min(asps.getGeometry2DBitDepthMinus1(), asps.getGeometry3DBitDepthMinus1()) +
                                  1 - ath.getPosDeltaMaxDQuantizer();
        writeBits(w, pdu.get3dRangeD(), rangeBits, "range d");
      }
      writeBits(w, pdu.getProjectionId(), ceilLog2(asps.getMaxNumberProjections()), "projection id");
      writeBits(w, pdu.getOrientationIndex(), asps.getUseEightOrientationsFlag() ? 3 : 1, "orientation index");
      if (afps.getLodModeEnabledFlag()) {
        w.flag(pdu.getLodEnabledFlag());
        if (pdu.getLodEnabledFlag()) {
          w.ue(pdu.getLodScaleXMinus1()).ue(pdu.getLodScaleYIdc());
        }
      }
      if (plr) {
        writePlrData(w, pid.getPLRData(), asps);
      }
      return;
    }
    case PatchKind::INTER: {
      const InterPatchDataUnit& ipdu = pid.getInterPatchDataUnit();
      if (numRefIdxActive > 1) {
        w.ue(ipdu.getRefIndex());
      }
      w.se(ipdu.getRefPatchIndex()).se(ipdu.get2dPosX()).se(ipdu.get2dPosY());
      w.se(ipdu.get2dDeltaSizeX()).se(ipdu.get2dDeltaSizeY());
      w.se(ipdu.get3dOffsetU()).se(ipdu.get3dOffsetV()).se(ipdu.get3dOffsetD());
      if (maxDelta) {
        w.se(ipdu.get3dRangeD());
      }
      if (plr) {
        writePlrData(w, pid.getPLRData(), asps);
      }
      return;
    }
    case PatchKind::MERGE: {
      const MergePatchDataUnit& mpdu = pid.getMergePatchDataUnit();
      const PLRData& plrd = pid.getPLRData();
      if (numRefIdxActive > 1) {
        w.ue(mpdu.getRefIndex());
      }
      w.flag(mpdu.getOverride2dParamsFlag());
      bool plrFollows = false;
      if (mpdu.getOverride2dParamsFlag()) {
        w.se(mpdu.get2dPosX()).se(mpdu.get2dPosY()).se(mpdu.get2dDeltaSizeX()).se(mpdu.get2dDeltaSizeY());
        plrFollows = plr;
      } else {
        w.flag(mpdu.getOverride3dParamsFlag());
        if (mpdu.getOverride3dParamsFlag()) {
          w.se(mpdu.get3dOffsetU()).se(mpdu.get3dOffsetV()).se(mpdu.get3dOffsetD());
          if (maxDelta) {
            w.se(mpdu.get3dRangeD());
          }
          if (plr) {
            // The record has a level or a grid only when PLR data followed.
            plrFollows = plrd.getLevel() != 0 || plrd.getBlockCount() > 0;
            w.flag(plrFollows);
          }
        }
      }
      if (plrFollows) {
        writePlrData(w, plrd, asps);
      }
      return;
    }
    case PatchKind::RAW: {
      const RawPatchDataUnit& rpdu = pid.getRawPatchDataUnit();
      if (auxiliaryRows) {
        w.flag(rpdu.getPatchInAuxiliaryVideoFlag());
      }
      w.ue(rpdu.get2dPosX()).ue(rpdu.get2dPosY()).ue(rpdu.get2dSizeXMinus1()).ue(rpdu.get2dSizeYMinus1());
      const int32_t bits = ath.getRaw3dOffsetAxisBitCount();
      writeBits(w, rpdu.get3dOffsetU(), bits, "raw offset u");
      writeBits(w, rpdu.get3dOffsetV(), bits, "raw offset v");
      writeBits(w, rpdu.get3dOffsetD(), bits, "raw offset d");
      w.ue(rpdu.getPointsMinus1());
      return;
    }
    case PatchKind::EOM: {
      const EOMPatchDataUnit& epdu = pid.getEOMPatchDataUnit();
      require(epdu.getPatchCount() >= 1 && epdu.get2dSizeX() >= 1 && epdu.get2dSizeY() >= 1, "EOM patch");
      if (auxiliaryRows) {
        w.flag(epdu.getPatchInAuxiliaryVideoFlag());
      }
      w.ue(epdu.get2dPosX()).ue(epdu.get2dPosY()).ue(epdu.get2dSizeX() - 1u).ue(epdu.get2dSizeY() - 1u);
      w.ue(epdu.getPatchCount() - 1);
      for (size_t i = 0; i < epdu.getPatchCount(); ++i) {
        w.ue(epdu.getAssociatedPatchIdx(i)).ue(epdu.getPoints(i));
      }
      return;
    }
    case PatchKind::NONE:
      return;
  }
}

// ---- Fixed bit-level writers -------------------------------------------------

void writeRefListStruct(BitWriter& w, const RefListStruct& rls, const AtlasSequenceParameterSetRbsp& asps) {
  w.ue(rls.getNumRefEntries());
  for (uint32_t i = 0; i < rls.getNumRefEntries(); ++i) {
    if (asps.getLongTermRefAtlasFramesFlag()) {
      w.flag(rls.getStRefAtlasFrameFlag(i));
    } else {
      require(rls.getStRefAtlasFrameFlag(i), "long-term entry without long-term references");
    }
    if (rls.getStRefAtlasFrameFlag(i)) {
      w.ue(rls.getAbsDeltaAfocSt(i));
      if (rls.getAbsDeltaAfocSt(i) > 0) {
        w.flag(rls.getStrafEntrySignFlag(i));
      }
    } else {
      writeBits(w, rls.getAfocLsbLt(i), asps.getLog2MaxAtlasFrameOrderCntLsb(), "long-term lsb");
    }
  }
}

void writeVuiParameters(BitWriter& w, const VUIParameters& vui, const AtlasSequenceParameterSetRbsp& asps) {
  w.flag(vui.getTimingInfoPresentFlag());
  if (vui.getTimingInfoPresentFlag()) {
    w.u(vui.getNumUnitsInTick(), 32).u(vui.getTimeScale(), 32);
    w.flag(vui.getPocProportionalToTimingFlag());
    if (vui.getPocProportionalToTimingFlag()) {
      w.ue(uint64_t(vui.getNumTicksPocDiffOne()) - 1);
    }
    w.flag(vui.getHrdParametersPresentFlag());
    if (vui.getHrdParametersPresentFlag()) {
      writeHrdParameters(w, vui.getHrdParameters());
    }
  }
  w.flag(vui.getTileRestrictionsPresentFlag());
  if (vui.getTileRestrictionsPresentFlag()) {
    w.flag(vui.getFixedAtlasTileStructureFlag()).flag(vui.getFixedVideoTileStructureFlag());
    w.ue(vui.getConstrainedTilesAcrossV3cComponentsIdc());
    w.ue(uint64_t(vui.getMaxNumTilesPerAtlas()) - 1);
  }
  w.flag(vui.getMaxCodedVideoResolutionPresentFlag());
  if (vui.getMaxCodedVideoResolutionPresentFlag()) {
    writeMaxCodedVideoResolution(w, vui.getMaxCodedVideoResolution());
  }
  w.flag(vui.getCoordinateSystemParametersPresentFlag());
  if (vui.getCoordinateSystemParametersPresentFlag()) {
    writeCoordinateSystemParameters(w, vui.getCoordinateSystemParameters());
  }
  w.flag(vui.getUnitInMetresFlag());
  w.flag(vui.getDisplayBoxInfoPresentFlag());
  if (vui.getDisplayBoxInfoPresentFlag()) {
    for (size_t d = 0; d < 3; ++d) {
      w.ue(vui.getDisplayBoxOrigin(d)).ue(vui.getDisplayBoxSize(d));
    }
    w.flag(vui.getAnchorPointPresentFlag());
    if (vui.getAnchorPointPresentFlag()) {
      for (size_t d = 0; d < 3; ++d) {
        writeBits(w, vui.getAnchorPoint(d), asps.getGeometry3DBitDepthMinus1() + 1, "anchor point");
      }
    }
  }
}

void writeHrdParameters(BitWriter& w, const HrdParameters& hrd) {
  w.flag(hrd.getNalParametersPresentFlag()).flag(hrd.getAclParametersPresentFlag());
  if (hrd.getNalParametersPresentFlag() || hrd.getAclParametersPresentFlag()) {
    w.u(hrd.getBitRateScale(), 4).u(hrd.getCabSizeScale(), 4);
  }
  for (uint32_t s = 0; s < hrd.getNumSubLayers(); ++s) {
    w.flag(hrd.getFixedAtlasRateGeneralFlag(s));
    if (!hrd.getFixedAtlasRateGeneralFlag(s)) {
      w.flag(hrd.getFixedAtlasRateWithinCasFlag(s));
    }
    if (hrd.getFixedAtlasRateWithinCasFlag(s)) {
      w.ue(hrd.getElementalDurationInTc(s) - 1u);
    } else {
      w.flag(hrd.getLowDelayFlag(s));
    }
    if (!hrd.getLowDelayFlag(s)) {
      w.ue(hrd.getCabCnt(s) - 1u);
    }
    const uint32_t count = hrd.getCabCnt(s) - 1u;
    if (hrd.getNalParametersPresentFlag()) {
      writeHrdSubLayerParameters(w, hrd.getHrdSubLayerParameters(HrdParameters::HRD_NAL), count);
    }
    if (hrd.getAclParametersPresentFlag()) {
      writeHrdSubLayerParameters(w, hrd.getHrdSubLayerParameters(HrdParameters::HRD_ACL), count);
    }
  }
}

void writeAtlasFrameTileInformation(BitWriter& w, const AtlasFrameTileInformation& afti,
                                    const AtlasSequenceParameterSetRbsp& asps) {
  w.flag(afti.getSingleTileInAtlasFrameFlag());
  const uint32_t tiles = afti.getNumTilesInAtlasFrame();
  if (!afti.getSingleTileInAtlasFrameFlag()) {
    const uint32_t columns = afti.getNumPartitionColumns();
    const uint32_t rows = afti.getNumPartitionRows();
    w.flag(afti.getUniformPartitionSpacingFlag());
    if (afti.getUniformPartitionSpacingFlag()) {
      w.ue(uniformSize64(afti.getPartitionWidths(), asps.getFrameWidth()) - 1);
      w.ue(uniformSize64(afti.getPartitionHeights(), asps.getFrameHeight()) - 1);
    } else {
      require(afti.getPartitionWidths().size() == columns && afti.getPartitionHeights().size() == rows,
              "AFPS without a partition layout");
      w.ue(columns - 1).ue(rows - 1);
      for (uint32_t i = 0; i + 1 < columns; ++i) {
        w.ue(afti.getPartitionWidth(i) / 64u - 1);
      }
      for (uint32_t i = 0; i + 1 < rows; ++i) {
        w.ue(afti.getPartitionHeight(i) / 64u - 1);
      }
    }
    w.flag(afti.getSinglePartitionPerTileFlag());
    if (!afti.getSinglePartitionPerTileFlag()) {
      w.ue(tiles - 1);
      const int32_t indexBits = ceilLog2(columns * rows);
      for (uint32_t i = 0; i < tiles; ++i) {
        writeBits(w, afti.getTopLeftPartitionIdx(i), indexBits, "top-left partition index");
        w.ue(afti.getBottomRightPartitionColumnOffset(i)).ue(afti.getBottomRightPartitionRowOffset(i));
      }
    }
  }
  if (asps.getAuxiliaryVideoEnabledFlag()) {
    w.ue(afti.getAuxiliaryVideoTileRowWidth() - 1u);
    for (uint32_t i = 0; i < tiles; ++i) {
      w.ue(afti.getAuxiliaryVideoTileRowHeight(i));
    }
  }
  w.flag(afti.getSignalledTileIdFlag());
  if (afti.getSignalledTileIdFlag()) {
    w.ue(afti.getSignalledTileIdLength() - 1u);
    for (uint32_t i = 0; i < tiles; ++i) {
      writeBits(w, afti.getTileId(i), afti.getSignalledTileIdLength(), "tile id");
    }
  }
}

}  // namespace pcc::test
