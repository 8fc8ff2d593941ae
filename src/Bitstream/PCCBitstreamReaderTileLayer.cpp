// Parsers of the atlas tile layer: header, data unit with its patch-mode loop,
// the patch data units of every mode and their point local reconstruction
// data.
//
// The bitstream is bounded to the NAL unit's payload. Values are stored as
// read (minus-one values stay minus one, deltas stay deltas; EOM sizes are
// held as minus1 + 1). The one prediction made here is the PLR block grid of
// inter and merge patches, since the number of per-block elements depends on
// it. A value that its field cannot hold, an id or index that names nothing,
// a count beyond the bits left, a patch mode the tile type does not define or
// a grid larger than the atlas frame fails the layer.

#include <algorithm>
#include <cstdint>
#include <utility>

#include "Bitstream/FieldReader.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCTrace.h"

namespace pcc {

namespace {

// NAL unit types of random access points, whose headers carry the no-output flag.
constexpr uint8_t FIRST_IRAP_NAL_UNIT_TYPE = 16;
constexpr uint8_t LAST_IRAP_NAL_UNIT_TYPE = 29;

// The parameter sets a tile header names, or null members when the store
// does not hold them.
struct TileParameterSets {
  const AtlasFrameParameterSetRbsp* afps = nullptr;
  const AtlasSequenceParameterSetRbsp* asps = nullptr;

  bool found() const { return asps != nullptr; }
};

TileParameterSets parameterSetsOf(const PCCHighLevelSyntax& syntax, const AtlasTileHeader& ath) {
  TileParameterSets sets;
  sets.afps = syntax.getAtlasFrameParameterSet(ath.getAtlasFrameParameterSetId());
  if (sets.afps != nullptr) {
    sets.asps = syntax.getAtlasSequenceParameterSet(sets.afps->getAtlasSequenceParameterSetId());
  }
  return sets;
}

// Bits of ath_id: the signalled length, else enough for the tile count.
int32_t tileIdBits(const AtlasFrameTileInformation& afti) {
  if (afti.getSignalledTileIdFlag()) {
    return afti.getSignalledTileIdLength();
  }
  const uint32_t tiles = afti.getNumTilesInAtlasFrame();
  return tiles >= 2 ? ceilLog2(tiles) : 0;
}

// Entries of the list in force that refer to long-term frames.
uint32_t numLtrAtlasFrmEntries(const RefListStruct& rls) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < rls.getNumRefEntries(); ++i) {
    count += rls.getStRefAtlasFrameFlag(i) ? 0 : 1;
  }
  return count;
}

int32_t depthOffsetBits(const AtlasSequenceParameterSetRbsp& asps, const AtlasTileHeader& ath) {
  return int32_t(asps.getGeometry3DBitDepthMinus1()) + 1 - ath.getPosMinDQuantizer();
}

int32_t depthRangeBits(const AtlasSequenceParameterSetRbsp& asps, const AtlasTileHeader& ath) {
  const int32_t bitDepth = std::min(asps.getGeometry2DBitDepthMinus1(), asps.getGeometry3DBitDepthMinus1()) + 1;
  return bitDepth - ath.getPosDeltaMaxDQuantizer();
}

// The elements of a header that only coded (non-skip) tiles carry. The depth
// quantizers are taken off the bit counts of the patches' depth elements, so
// neither may exceed the count it divides.
bool codedTileElements(FieldReader& in, AtlasTileHeader& ath, const AtlasSequenceParameterSetRbsp& asps,
                       const AtlasFrameParameterSetRbsp& afps) {
  if (asps.getNormalAxisLimitsQuantizationEnabledFlag()) {
    ath.setPosMinDQuantizer(in.u<uint8_t>(5));
    if (asps.getNormalAxisMaxDeltaValueEnabledFlag()) {
      ath.setPosDeltaMaxDQuantizer(in.u<uint8_t>(5));
    }
  }
  if (asps.getPatchSizeQuantizerPresentFlag()) {
    ath.setPatchSizeXInfoQuantizer(in.u<uint8_t>(3));
    ath.setPatchSizeYInfoQuantizer(in.u<uint8_t>(3));
  }
  const int32_t bitDepth3DMinus1 = asps.getGeometry3DBitDepthMinus1();
  if (afps.getRaw3DOffsetBitCountExplicitModeFlag()) {
    ath.setRaw3dOffsetAxisBitCount(static_cast<uint8_t>(in.u(floorLog2(bitDepth3DMinus1 + 1)) + 1));
  } else {
    ath.setRaw3dOffsetAxisBitCount(
        static_cast<uint8_t>(std::max<int32_t>(0, bitDepth3DMinus1 - asps.getGeometry2DBitDepthMinus1())));
  }
  if (ath.getType() == P_TILE && ath.getRefListStruct().getNumRefEntries() > 1) {
    ath.setNumRefIdxActiveOverrideFlag(in.flag());
    if (ath.getNumRefIdxActiveOverrideFlag()) {
      ath.setNumRefIdxActive(in.ueMinus1<uint8_t>());
    }
  }
  return in.require(depthOffsetBits(asps, ath) >= 0 && depthRangeBits(asps, ath) >= 0);
}

// Stores the size of a PLR block grid of countX by countY blocks. The grid is
// counted in units of the tile's patch size quantizer, which may be a single
// sample, and may be larger than its patch; no grid is larger than the atlas
// frame in samples. A negative dimension (a prediction gone wrong) or a larger
// one fails the patch. The per-block lists are sized later, only for a map
// that codes one mode per block (plrData).
bool setPlrGrid(PLRData& plrd, int64_t countX, int64_t countY, const AtlasSequenceParameterSetRbsp& asps) {
  if (countX < 0 || countY < 0 || countX > asps.getFrameWidth() || countY > asps.getFrameHeight()) {
    return false;
  }
  plrd.setBlockGrid(static_cast<uint16_t>(countX), static_cast<uint16_t>(countY));
  return true;
}

// The auxiliary video flag of raw and EOM patches is coded only when the
// patch's tile has rows in the auxiliary video.
bool tileHasAuxiliaryVideoRows(const AtlasFrameParameterSetRbsp& afps, const AtlasTileHeader& ath) {
  const AtlasFrameTileInformation& afti = afps.getAtlasFrameTileInformation();
  return afti.getAuxiliaryVideoTileRowHeight(afti.getTileIndexFromId(ath.getId())) != 0;
}

// The reference index of inter and merge patches, coded only when more than
// one reference is active, and then naming one of them.
uint16_t readRefIndex(FieldReader& in, uint32_t numRefIdxActive) {
  if (numRefIdxActive <= 1) {
    return 0;
  }
  const auto refIndex = in.ue<uint16_t>();
  in.require(refIndex < numRefIdxActive);
  return refIndex;
}

// A patch mode the tile type does not define (a reserved mode, or any mode of
// an undefined tile type) fails the layer: a well-formed stream never codes
// one, and the syntax that follows it is unknown, so reading on would take
// garbage for patches.
bool undefinedPatchMode([[maybe_unused]] size_t patchMode) {
  PCC_TRACEW(L"patch mode %zu is not defined for the tile type\n", patchMode);
  return false;
}

// Whether a reference patch has a PLR grid that an inter patch's grid builds on.
bool hasPlrGrid(uint32_t tileType, uint8_t patchMode) {
  if (tileType == P_TILE) {
    return patchMode == P_MERGE || patchMode == P_INTER || patchMode == P_INTRA;
  }
  return tileType == I_TILE && patchMode == I_INTRA;
}

// A patch's record is parsed into a local one and then stored in its entry
// with nothing beside it, so that the entry costs what the patch carries. It
// is stored when the parse fails too, as far as it got.
template <class Unit, class Parse>
bool parseRecord(PatchInformationData& pid, Parse&& parse) {
  Unit unit;
  const bool parsed = parse(unit);
  pid.setRecords(std::move(unit));
  return parsed;
}

// The same for a kind with PLR data, which join the record when they were
// read: a merge patch may have none, and PLR off leaves them as constructed.
template <class Unit, class Parse>
bool parseRecordWithPlr(PatchInformationData& pid, Parse&& parse) {
  Unit unit;
  PLRData plrd;
  const bool parsed = parse(unit, plrd);
  if (plrd.isDefault()) {
    pid.setRecords(std::move(unit));
  } else {
    pid.setRecords(std::move(unit), std::move(plrd));
  }
  return parsed;
}

}  // namespace

bool PCCBitstreamReader::atlasTileLayerRbsp(AtlasTileLayerRbsp& atl, PCCHighLevelSyntax& syntax, uint8_t nalUnitType,
                                            PCCBitstream& bitstream) {
  if (!atlasTileHeader(atl.getHeader(), syntax, nalUnitType, bitstream) ||
      !atlasTileDataUnit(atl.getTileDataUnit(), atl.getHeader(), syntax, bitstream)) {
    return false;
  }
  FieldReader in(bitstream);
  bitstream.readRbspTrailingBits();
  return in.ok();
}

bool PCCBitstreamReader::atlasTileHeader(AtlasTileHeader& ath, PCCHighLevelSyntax& syntax, uint8_t nalUnitType,
                                         PCCBitstream& bitstream) {
  FieldReader in(bitstream);
  if (nalUnitType >= FIRST_IRAP_NAL_UNIT_TYPE && nalUnitType <= LAST_IRAP_NAL_UNIT_TYPE) {
    ath.setNoOutputOfPriorAtlasFramesFlag(in.flag());
  }
  ath.setAtlasFrameParameterSetId(in.ue<uint8_t>());
  ath.setAtlasAdaptationParameterSetId(in.ue<uint8_t>());
  // Adaptation parameter set ids run from 0 to 63; the decoder needs no set
  // to be present.
  in.require(ath.getAtlasAdaptationParameterSetId() <=
             AtlasAdaptationParameterSetRbsp::MAX_ATLAS_ADAPTATION_PARAMETER_SET_ID);
  const TileParameterSets sets = parameterSetsOf(syntax, ath);
  if (!in.ok() || !sets.found()) {
    return false;
  }
  const AtlasFrameParameterSetRbsp& afps = *sets.afps;
  const AtlasSequenceParameterSetRbsp& asps = *sets.asps;
  const AtlasFrameTileInformation& afti = afps.getAtlasFrameTileInformation();
  ath.setId(in.u(tileIdBits(afti)));
  if (!in.require(afti.getTileIndexFromId(ath.getId()) < afti.getNumTilesInAtlasFrame())) {
    return false;
  }
  ath.setType(in.ue());
  if (afps.getOutputFlagPresentFlag()) {
    ath.setAtlasOutputFlag(in.flag());
  }
  ath.setAtlasFrmOrderCntLsb(in.u<uint16_t>(asps.getLog2MaxAtlasFrameOrderCntLsb()));
  PCC_TRACEW(L" AtlasFrameParameterSetId: %d\n", int(ath.getAtlasFrameParameterSetId()));
  PCC_TRACEW(L" AtlasSequenceParameterSetId: %d\n", int(afps.getAtlasSequenceParameterSetId()));
  PCC_TRACEW(L" Tile Id       %d\n", int(ath.getId()));
  PCC_TRACEW(L" Tile Type     %d\n", int(ath.getType()));
  PCC_TRACEW(L" Tile FrameOrderCnt %d\n", int(ath.getAtlasFrmOrderCntLsb()));

  const uint32_t aspsLists = asps.getNumRefAtlasFrameListsInAsps();
  if (aspsLists > 0) {
    ath.setRefAtlasFrameListAspsFlag(in.flag());
  }
  ath.setRefAtlasFrameListIdx(0);
  if (!ath.getRefAtlasFrameListAspsFlag()) {
    if (!refListStruct(ath.getRefListStruct(), asps, bitstream)) {
      return false;
    }
  } else {
    if (aspsLists > 1) {
      ath.setRefAtlasFrameListIdx(in.u<uint8_t>(ceilLog2(aspsLists)));
    }
    if (!in.require(ath.getRefAtlasFrameListIdx() < aspsLists)) {
      return false;
    }
    // The header always holds the list in force.
    ath.setRefListStruct(asps.getRefListStruct(ath.getRefAtlasFrameListIdx()));
  }
  const uint32_t numLtr = numLtrAtlasFrmEntries(ath.getRefListStruct());
  PCC_TRACEW(L" rlsIdx %d; numLtrAtlasFrmEntries %d \n", int(ath.getRefAtlasFrameListIdx()), int(numLtr));
  for (uint32_t j = 0; j < numLtr; ++j) {
    ath.setAdditionalAfocLsbPresentFlag(j, in.flag());
    if (ath.getAdditionalAfocLsbPresentFlag(j)) {
      // Kept in 8 bits, whatever the coded length.
      ath.setAdditionalAfocLsbVal(j, static_cast<uint8_t>(in.u(afps.getAdditionalLtAfocLsbLen())));
    }
  }
  if (ath.getType() != SKIP_TILE && !codedTileElements(in, ath, asps, afps)) {
    return false;
  }
  bitstream.readByteAlignment();
  return in.ok();
}

bool PCCBitstreamReader::atlasTileDataUnit(AtlasTileDataUnit& atdu, const AtlasTileHeader& ath,
                                           PCCHighLevelSyntax& syntax, PCCBitstream& bitstream) {
  if (ath.getType() == SKIP_TILE) {
    skipPatchDataUnit(bitstream);
    return true;
  }
  m_prevPatchSizeU = 0;
  m_prevPatchSizeV = 0;
  m_predPatchIndex = 0;
  FieldReader in(bitstream);
  const auto tileIndex = static_cast<uint16_t>(atdu.getTileIndex());
  auto patchMode = in.ueShort<uint8_t>();
  PCC_TRACEW(L"[Tile %d] patchIdx = %d; patchMode = %d \n", int(tileIndex), 0, int(patchMode));
  size_t patchIndex = 0;
  while (patchMode != P_END) {
    // Every mode takes at least one bit: a layer that lacks its end mode runs
    // past the end of its unit here. Patch indices are kept in 16 bits.
    if (!in.ok() || patchIndex > UINT16_MAX) {
      return false;
    }
    PatchInformationData& pid = atdu.addPatchInformationData(tileIndex, static_cast<uint16_t>(patchIndex), patchMode);
    if (!patchInformationData(pid, patchMode, ath, syntax, bitstream)) {
      return false;
    }
    ++patchIndex;
    patchMode = in.ueShort<uint8_t>();
  }
  if (!in.ok()) {
    return false;
  }
  PCC_TRACEW(L"[Tile %d] #patches = %d\n", int(tileIndex), int(patchIndex + 1));
  m_prevTileLayerIndex = tileIndex;
  return true;
}

bool PCCBitstreamReader::patchInformationData(PatchInformationData& pid, size_t patchMode, const AtlasTileHeader& ath,
                                              PCCHighLevelSyntax& syntax, PCCBitstream& bitstream) {
  PCC_TRACEW(L"%ls: AtghType = %zu patchMode = %zu \n", L"patchInformationData", size_t(ath.getType()), patchMode);
  const auto intra = [&](PatchDataUnit& pdu, PLRData& plrd) {
    return patchDataUnit(pdu, ath, syntax, plrd, bitstream);
  };
  const auto raw = [&](RawPatchDataUnit& rpdu) { return rawPatchDataUnit(rpdu, ath, syntax, bitstream); };
  const auto eom = [&](EOMPatchDataUnit& epdu) { return eomPatchDataUnit(epdu, ath, syntax, bitstream); };
  if (ath.getType() == P_TILE) {
    switch (patchMode) {
      // Merge and skip patches leave the reference patch predictor as it is.
      // A skip patch stores no record.
      case P_SKIP:
        skipPatchDataUnit(bitstream);
        return true;
      case P_MERGE:
        return parseRecordWithPlr<MergePatchDataUnit>(pid, [&](MergePatchDataUnit& mpdu, PLRData& plrd) {
          return mergePatchDataUnit(mpdu, ath, syntax, plrd, bitstream);
        });
      case P_INTER:
        return parseRecordWithPlr<InterPatchDataUnit>(pid, [&](InterPatchDataUnit& ipdu, PLRData& plrd) {
          return interPatchDataUnit(ipdu, ath, syntax, plrd, bitstream);
        });
      case P_INTRA:
        return parseRecordWithPlr<PatchDataUnit>(pid, intra);
      case P_RAW:
        return parseRecord<RawPatchDataUnit>(pid, raw);
      case P_EOM:
        return parseRecord<EOMPatchDataUnit>(pid, eom);
      default:
        return undefinedPatchMode(patchMode);
    }
  }
  if (ath.getType() == I_TILE) {
    switch (patchMode) {
      case I_INTRA:
        return parseRecordWithPlr<PatchDataUnit>(pid, intra);
      case I_RAW:
        return parseRecord<RawPatchDataUnit>(pid, raw);
      case I_EOM:
        return parseRecord<EOMPatchDataUnit>(pid, eom);
      default:
        return undefinedPatchMode(patchMode);
    }
  }
  return undefinedPatchMode(patchMode);
}

bool PCCBitstreamReader::patchDataUnit(PatchDataUnit& pdu, const AtlasTileHeader& ath, PCCHighLevelSyntax& syntax,
                                       PLRData& plrd, PCCBitstream& bitstream) {
  const TileParameterSets sets = parameterSetsOf(syntax, ath);
  if (!sets.found()) {
    return false;
  }
  const AtlasSequenceParameterSetRbsp& asps = *sets.asps;
  FieldReader in(bitstream);
  pdu.set2dPosX(in.ue<uint16_t>());
  pdu.set2dPosY(in.ue<uint16_t>());
  pdu.set2dSizeXMinus1(in.ue<uint16_t>());
  pdu.set2dSizeYMinus1(in.ue<uint16_t>());
  const int32_t bitDepth3D = asps.getGeometry3DBitDepthMinus1() + 1;
  pdu.set3dOffsetU(in.u(bitDepth3D));
  pdu.set3dOffsetV(in.u(bitDepth3D));
  pdu.set3dOffsetD(in.u(depthOffsetBits(asps, ath)));
  pdu.set3dRangeD(asps.getNormalAxisMaxDeltaValueEnabledFlag() ? in.u(depthRangeBits(asps, ath)) : 0);
  // The projection id selects one of the ASPS's projections.
  const uint32_t projections = asps.getMaxNumberProjections();
  pdu.setProjectionId(in.u<uint8_t>(ceilLog2(projections)));
  pdu.setOrientationIndex(in.u<uint8_t>(asps.getUseEightOrientationsFlag() ? 3 : 1));
  if (sets.afps->getLodModeEnabledFlag()) {
    pdu.setLodEnabledFlag(in.flag());
    if (pdu.getLodEnabledFlag()) {
      pdu.setLodScaleXMinus1(in.ue<uint8_t>());
      pdu.setLodScaleYIdc(in.ue<uint8_t>());
    }
  } else {
    pdu.setLodEnabledFlag(0);
    pdu.setLodScaleXMinus1(0);
    pdu.setLodScaleYIdc(0);
  }
  if (!in.require(pdu.getProjectionId() < projections)) {
    return false;
  }
  if (!asps.getPlrEnabledFlag()) {
    return true;
  }
  // The grid takes the sizes as signalled, without the tile's patch size quantizers.
  return setPlrGrid(plrd, int64_t(pdu.get2dSizeXMinus1()) + 1, int64_t(pdu.get2dSizeYMinus1()) + 1, asps) &&
         plrData(plrd, syntax, asps, bitstream);
}

bool PCCBitstreamReader::interPatchDataUnit(InterPatchDataUnit& ipdu, const AtlasTileHeader& ath,
                                            PCCHighLevelSyntax& syntax, PLRData& plrd, PCCBitstream& bitstream) {
  const TileParameterSets sets = parameterSetsOf(syntax, ath);
  if (!sets.found()) {
    return false;
  }
  const AtlasSequenceParameterSetRbsp& asps = *sets.asps;
  FieldReader in(bitstream);
  ipdu.setRefIndex(readRefIndex(in, syntax.getNumRefIdxActive(ath)));
  ipdu.setRefPatchIndex(in.se<int16_t>());
  ipdu.set2dPosX(in.se());
  ipdu.set2dPosY(in.se());
  ipdu.set2dDeltaSizeX(in.se());
  ipdu.set2dDeltaSizeY(in.se());
  ipdu.set3dOffsetU(in.se());
  ipdu.set3dOffsetV(in.se());
  ipdu.set3dOffsetD(in.se());
  ipdu.set3dRangeD(asps.getNormalAxisMaxDeltaValueEnabledFlag() ? in.se() : 0);
  if (!in.ok()) {
    return false;
  }
  // The reference patch is entry ipdu_ref_patch_index plus the predictor,
  // which then moves past it.
  const int64_t refPatchIndex = int64_t(ipdu.getRefPatchIndex()) + m_predPatchIndex;
  if (!asps.getPlrEnabledFlag()) {
    // Nothing here reads the reference; the patch pass checks it.
    m_predPatchIndex = static_cast<uint32_t>(refPatchIndex + 1);
    return true;
  }
  // The grid builds on that patch in the last non-skip layer parsed, whatever
  // ipdu_ref_index says.
  const AtlasTileLayerRbsp* reference = syntax.getAtlasTileLayer(static_cast<size_t>(m_prevTileLayerIndex));
  if (reference == nullptr || refPatchIndex < 0 ||
      uint64_t(refPatchIndex) >= reference->getTileDataUnit().getPatchCount()) {
    return false;
  }
  const PatchInformationData& refPatch = reference->getTileDataUnit().getPatchInformationData(size_t(refPatchIndex));
  int64_t gridX = ipdu.get2dDeltaSizeX();
  int64_t gridY = ipdu.get2dDeltaSizeY();
  if (hasPlrGrid(reference->getHeader().getType(), refPatch.getPatchMode())) {
    gridX += refPatch.getPLRData().getBlockCountX();
    gridY += refPatch.getPLRData().getBlockCountY();
  }
  if (!setPlrGrid(plrd, gridX, gridY, asps) || !plrData(plrd, syntax, asps, bitstream)) {
    return false;
  }
  m_prevPatchSizeU = static_cast<int32_t>(gridX);
  m_prevPatchSizeV = static_cast<int32_t>(gridY);
  m_predPatchIndex = static_cast<uint32_t>(refPatchIndex + 1);
  return true;
}

bool PCCBitstreamReader::mergePatchDataUnit(MergePatchDataUnit& mpdu, const AtlasTileHeader& ath,
                                            PCCHighLevelSyntax& syntax, PLRData& plrd, PCCBitstream& bitstream) {
  const TileParameterSets sets = parameterSetsOf(syntax, ath);
  if (!sets.found()) {
    return false;
  }
  const AtlasSequenceParameterSetRbsp& asps = *sets.asps;
  FieldReader in(bitstream);
  mpdu.setRefIndex(readRefIndex(in, syntax.getNumRefIdxActive(ath)));
  mpdu.setOverride2dParamsFlag(in.flag());
  bool plrFollows = false;
  if (mpdu.getOverride2dParamsFlag()) {
    mpdu.set2dPosX(in.se());
    mpdu.set2dPosY(in.se());
    mpdu.set2dDeltaSizeX(in.se());
    mpdu.set2dDeltaSizeY(in.se());
    plrFollows = asps.getPlrEnabledFlag() != 0;
  } else {
    mpdu.setOverride3dParamsFlag(in.flag());
    if (mpdu.getOverride3dParamsFlag()) {
      mpdu.set3dOffsetU(in.se());
      mpdu.set3dOffsetV(in.se());
      mpdu.set3dOffsetD(in.se());
      mpdu.set3dRangeD(asps.getNormalAxisMaxDeltaValueEnabledFlag() ? in.se() : 0);
      // mpdu_override_plr_flag only tells whether PLR data follow.
      plrFollows = asps.getPlrEnabledFlag() && in.flag();
    }
  }
  if (!in.ok()) {
    return false;
  }
  if (!plrFollows) {
    return true;
  }
  const int64_t gridX = int64_t(m_prevPatchSizeU) + mpdu.get2dDeltaSizeX();
  const int64_t gridY = int64_t(m_prevPatchSizeV) + mpdu.get2dDeltaSizeY();
  if (!setPlrGrid(plrd, gridX, gridY, asps) || !plrData(plrd, syntax, asps, bitstream)) {
    return false;
  }
  m_prevPatchSizeU = static_cast<int32_t>(gridX);
  m_prevPatchSizeV = static_cast<int32_t>(gridY);
  return true;
}

void PCCBitstreamReader::skipPatchDataUnit(PCCBitstream& /*bitstream*/) { PCC_TRACEW(L"%ls \n", L"skipPatchDataUnit"); }

bool PCCBitstreamReader::rawPatchDataUnit(RawPatchDataUnit& rpdu, const AtlasTileHeader& ath,
                                          PCCHighLevelSyntax& syntax, PCCBitstream& bitstream) {
  const TileParameterSets sets = parameterSetsOf(syntax, ath);
  if (!sets.found()) {
    return false;
  }
  FieldReader in(bitstream);
  if (tileHasAuxiliaryVideoRows(*sets.afps, ath)) {
    rpdu.setPatchInAuxiliaryVideoFlag(in.flag());
  }
  rpdu.set2dPosX(in.ue<uint16_t>());
  rpdu.set2dPosY(in.ue<uint16_t>());
  rpdu.set2dSizeXMinus1(in.ue<uint16_t>());
  rpdu.set2dSizeYMinus1(in.ue<uint16_t>());
  const int32_t offsetBits = ath.getRaw3dOffsetAxisBitCount();
  rpdu.set3dOffsetU(in.u(offsetBits));
  rpdu.set3dOffsetV(in.u(offsetBits));
  rpdu.set3dOffsetD(in.u(offsetBits));
  rpdu.setPointsMinus1(in.ueLong());
  return in.ok();
}

bool PCCBitstreamReader::eomPatchDataUnit(EOMPatchDataUnit& epdu, const AtlasTileHeader& ath,
                                          PCCHighLevelSyntax& syntax, PCCBitstream& bitstream) {
  const TileParameterSets sets = parameterSetsOf(syntax, ath);
  if (!sets.found()) {
    return false;
  }
  FieldReader in(bitstream);
  if (tileHasAuxiliaryVideoRows(*sets.afps, ath)) {
    epdu.setPatchInAuxiliaryVideoFlag(in.flag());
  }
  epdu.set2dPosX(in.ue<uint16_t>());
  epdu.set2dPosY(in.ue<uint16_t>());
  epdu.set2dSizeX(in.ueMinus1<uint16_t>());
  epdu.set2dSizeY(in.ueMinus1<uint16_t>());
  const uint64_t count = uint64_t(in.ue()) + 1;
  // Every entry takes two codes of at least one bit.
  if (!in.countFits(count, 2)) {
    return false;
  }
  epdu.setPatchCount(count);
  for (size_t i = 0; i < count; ++i) {
    epdu.setAssociatedPatchIdx(i, in.ue<uint16_t>());
    epdu.setPoints(i, in.ue());
  }
  return in.ok();
}

bool PCCBitstreamReader::plrData(PLRData& plrd, PCCHighLevelSyntax& /*syntax*/,
                                 const AtlasSequenceParameterSetRbsp& asps, PCCBitstream& bitstream) {
  FieldReader in(bitstream);
  const size_t blocks = plrd.getBlockCount();
  for (uint32_t m = 0; m < asps.getMapCount(); ++m) {
    const PLRInformation& plri = asps.getPlrInformation(m);
    if (!plri.getMapPresentFlag()) {
      continue;
    }
    const int32_t modeBits = ceilLog2(plri.getNumberOfModes());
    plrd.setLevel(blocks > plri.getBlockThresholdPerPatch() ? in.flag() : 1);
    if (plrd.getLevel()) {
      plrd.setPresentFlag(in.flag());
      if (plrd.getPresentFlag()) {
        plrd.setModeMinus1(in.u<uint8_t>(modeBits));
      }
      continue;
    }
    // One present flag at least per block; the lists are sized only once the
    // bits left can fill them.
    if (!in.countFits(blocks, 1)) {
      return false;
    }
    plrd.allocateBlockLists();
    for (size_t j = 0; j < blocks; ++j) {
      plrd.setPresentBlockFlag(j, in.flag() != 0);
      if (plrd.getPresentBlockFlag(j)) {
        plrd.setBlockModeMinus1(j, in.u<uint8_t>(modeBits));
      }
    }
  }
  return in.ok();
}

}  // namespace pcc
