#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "Bitstream/PCCMessage.h"
#include "Bitstream/PCCTrace.h"
#include "Common/PCCPatchType.h"
#include "Decoder/PCCPatchFrameData.h"

namespace pcc {

namespace {

constexpr uint64_t UINT32_LIMIT = std::numeric_limits<uint32_t>::max();
// Reconstruction maps each block to the list position + 1 of its patch in
// 16 bits, and a patch's index is 16 bits: a tile holds at most this many
// regular patches.
constexpr size_t MAX_REGULAR_PATCHES_PER_TILE = std::numeric_limits<uint16_t>::max();

// What every patch of one atlas tile layer is built against.
struct LayerContext {
  PCCDecodingContext& context;
  const AtlasFrameParameterSetRbsp& afps;
  PCCTileContext& tile;
  uint16_t frameIndex;
  uint16_t tileIndex;
  uint8_t log2BlockSize;
  uint32_t blockSize;
  uint32_t qMin;    // ath_pos_min_d_quantizer
  uint32_t qDelta;  // ath_pos_delta_max_d_quantizer
  uint32_t qX;      // patch size quantizers
  uint32_t qY;
  uint32_t bd2;     // 2D and 3D geometry bit depths
  uint32_t bd3;
  bool sizeQuantizerPresent;
  bool plrEnabled;
  size_t plrModeCount;
  // The frame the videos carry, in packing blocks: no patch is larger.
  uint32_t frameBlocksX;
  uint32_t frameBlocksY;
  // The tile's block grid, which every patch lies on.
  uint32_t tileBlocksX;
  uint32_t tileBlocksY;
  // The geometry range of the frames handed out: coordinates 0 to 2^rangeBits - 1.
  uint32_t rangeBits;
  // How far from d1 the depths of a patch's points can reach along its
  // normal axis: what the geometry pictures carry (a delta-coded map 1 adds
  // as much again), and the steps EOM codes, PLR and interleaving add.
  int64_t depthReach;
  // Regular patches the tile may hold: one packing block each at least, and
  // what the 16-bit patch indices can number.
  size_t maxRegularPatches;
  // The tile's packing blocks, and the sum of its regular patches' areas in
  // packing blocks so far (the patches of earlier layers of the frame too).
  uint64_t tileBlocks;
  uint64_t patchBlocks = 0;
  // Reference patch predictor of inter patches. Skip patches add their list
  // position to it, so it is kept wider than the positions.
  int64_t predictor = 0;
  uint64_t rawPoints = 0;
  uint64_t eomPoints = 0;
};

// Most samples a geometry picture's depth can take: 16 bits.
constexpr uint32_t MAX_DEPTH_BITS = 16;

int64_t depthReachOf(const V3CParameterSet& vps, const AtlasSequenceParameterSetRbsp& asps) {
  const uint32_t bits = std::min<uint32_t>(vps.getGeometryInformation().getGeometry2DBitDepth(), MAX_DEPTH_BITS);
  const int64_t depth = (int64_t(1) << bits) - 1;
  const bool deltaMap1 = vps.getMapCount() > 1 && vps.getMapAbsoluteCodingEnabledFlag(1) == 0;
  // EOM codes, PLR spans and interleaving step at most a 16-bit depth further.
  const bool steps = asps.getEomPatchEnabledFlag() || asps.getPlrEnabledFlag() ||
                     asps.getPixelDeinterleavingEnabledFlag();
  return depth * (deltaMap1 ? 2 : 1) + (steps ? int64_t(std::numeric_limits<uint16_t>::max()) : 0);
}

// False, with a message, when the bit depths cannot give points in the
// frames' geometry range: a range of no bits or beyond the 16 the positions
// hold, an atlas whose 3D bit depth passes the range, or 2D depths (the
// atlas's, or the geometry pictures') beyond its 3D bit depth.
bool geometryDepthsAgree(const GeometryInformation& gi, const LayerContext& layer) {
  const uint32_t range = layer.rangeBits;
  const uint32_t pictures = gi.getGeometry2DBitDepth();
  if (range >= 1 && range <= MAX_DEPTH_BITS && layer.bd3 <= range && layer.bd2 <= layer.bd3 && pictures <= range) {
    return true;
  }
  printStdout("ERROR: geometry bit depths do not agree: %u-bit range, atlas 3D %u and 2D %u bits, pictures %u bits\n",
              range, layer.bd3, layer.bd2, pictures);
  return false;
}

// False, with a message, for packing blocks larger than the frame the videos
// carry: no patch could lie on its grid.
bool blocksFitFrame(const V3CParameterSet& vps, const LayerContext& layer) {
  if (layer.blockSize <= vps.getFrameWidth() && layer.blockSize <= vps.getFrameHeight()) {
    return true;
  }
  printStdout("ERROR: packing blocks of %u samples do not fit the %ux%u frame\n", layer.blockSize,
              unsigned(vps.getFrameWidth()), unsigned(vps.getFrameHeight()));
  return false;
}

// Depth range of a patch: 0 for a range of 0, else (range << qDelta) - 1.
uint32_t depthRange(uint32_t range, uint32_t qDelta) { return range == 0 ? 0 : (range << qDelta) - 1; }

// 1 << bd3 without overflow for a 32-bit depth.
uint64_t depthSpan(uint32_t bd3) { return uint64_t(1) << bd3; }

// d1 of a patch coded against reference depth refD1 with a depth delta
// (predicted patches), in the reference's projection mode. Mode 1 counts down
// from 1 << bd3; the difference is taken as a signed 64-bit value and shifted
// arithmetically, the result kept to 32 bits.
uint32_t predictD1(uint32_t refD1, int32_t delta, uint8_t projectionMode, const LayerContext& layer) {
  if (projectionMode == 0) {
    return ((refD1 >> layer.qMin) + uint32_t(delta)) << layer.qMin;
  }
  const auto span = static_cast<int64_t>(depthSpan(layer.bd3));
  const int64_t quantised = (span - int64_t(refD1)) >> layer.qMin;
  return static_cast<uint32_t>(uint64_t(span) - (uint64_t(quantised + delta) << layer.qMin));
}

// Pixel size of a patch under the size quantizer, and its size in blocks,
// rounded up.
void setPixelSize(PCCPatch& patch, uint16_t pixelX, uint16_t pixelY, const LayerContext& layer) {
  patch.setPatchSize2DXInPixel(pixelX);
  patch.setPatchSize2DYInPixel(pixelY);
  patch.setSizeU0(static_cast<uint16_t>(ceilShift(pixelX, layer.log2BlockSize, layer.blockSize)));
  patch.setSizeV0(static_cast<uint16_t>(ceilShift(pixelY, layer.log2BlockSize, layer.blockSize)));
}

// The 2D size of a predicted patch from its reference and the size deltas:
// with the size quantizer through the pixel sizes, else in blocks.
void predictSize(PCCPatch& patch, const PCCPatch& ref, int32_t deltaX, int32_t deltaY, const LayerContext& layer) {
  if (layer.sizeQuantizerPresent) {
    setPixelSize(patch, static_cast<uint16_t>(ref.getPatchSize2DXInPixel() + (uint32_t(deltaX) << layer.qX)),
                 static_cast<uint16_t>(ref.getPatchSize2DYInPixel() + (uint32_t(deltaY) << layer.qY)), layer);
  } else {
    patch.setSizeU0(static_cast<uint16_t>(ref.getSizeU0() + uint32_t(deltaX)));
    patch.setSizeV0(static_cast<uint16_t>(ref.getSizeV0() + uint32_t(deltaY)));
  }
}

// Everything a predicted patch takes from its reference before its own
// deltas; the pixel sizes only under the size quantizer (else they stay 0).
void copyReference(PCCPatch& patch, const PCCPatch& ref, const LayerContext& layer) {
  patch.setU0(ref.getU0());
  patch.setV0(ref.getV0());
  patch.setSizeU0(ref.getSizeU0());
  patch.setSizeV0(ref.getSizeV0());
  if (layer.sizeQuantizerPresent) {
    patch.setPatchSize2DXInPixel(ref.getPatchSize2DXInPixel());
    patch.setPatchSize2DYInPixel(ref.getPatchSize2DYInPixel());
  }
  patch.setU1(ref.getU1());
  patch.setV1(ref.getV1());
  patch.setD1(ref.getD1());
  patch.setSizeD(ref.getSizeD());
  patch.setAxes(ref.getRotationAxis(), ref.getNormalAxis(), ref.getTangentAxis(), ref.getBitangentAxis(),
                ref.getProjectionMode());
  patch.setPatchOrientation(ref.getPatchOrientation());
  patch.setLodScaleX(ref.getLodScaleX());
  patch.setLodScaleY(ref.getLodScaleY());
}

// Tile T of the atlas frame that entry refIndex of the tile's reference list
// names; null when the entry, the frame or its tile T does not exist (a frame
// not laid out yet has no tiles), or when the entry names the tile's own
// frame: that frame is being built, so it holds nothing to predict from (and a
// skip tile copying its own patches would double them).
const PCCTileContext* findReferenceTile(const LayerContext& layer, uint32_t refIndex) {
  if (refIndex >= layer.tile.getRefAfocListSize()) {
    return nullptr;
  }
  const int32_t refFrame = layer.tile.getRefAfoc(refIndex);
  if (refFrame < 0 || size_t(refFrame) >= layer.context.getNumAtlasFrameContexts()) {
    return nullptr;
  }
  if (refFrame == layer.frameIndex) {
    printStdout("ERROR: reference %u of tile %u in frame %u names its own frame\n", refIndex,
                unsigned(layer.tileIndex), unsigned(layer.frameIndex));
    return nullptr;
  }
  const PCCAtlasFrameContext& frame = layer.context.getAtlasFrameContext(size_t(refFrame));
  if (layer.tileIndex >= frame.getNumTilesInAtlasFrame()) {
    return nullptr;
  }
  return &frame.getTile(layer.tileIndex);
}

// The reference patch of a predicted patch: patch refPatch of the reference
// tile of entry refIndex; null when either does not exist.
const PCCPatch* findReference(const LayerContext& layer, uint32_t refIndex, int64_t refPatch) {
  const PCCTileContext* refTile = findReferenceTile(layer, refIndex);
  if (refTile == nullptr || refPatch < 0 || uint64_t(refPatch) >= refTile->getPatches().size()) {
    return nullptr;
  }
  return &refTile->getPatch(size_t(refPatch));
}

// The coordinates one axis of a patch's points can take, before they are
// kept to 16 bits: lo to hi.
struct AxisSpan {
  int64_t lo;
  int64_t hi;
};

// (a + b + c) >> 1 over spans, as the inverse 45-degree projection halves
// its sums (an arithmetic shift, so the bounds stay bounds).
AxisSpan halfSum(AxisSpan a, AxisSpan b, int64_t c) { return {(a.lo + b.lo + c) >> 1, (a.hi + b.hi + c) >> 1}; }
AxisSpan negated(AxisSpan a) { return {-a.hi, -a.lo}; }

// False, with a message, for a patch whose offsets and extent put every
// point it can make outside the geometry range on some axis, or whose
// tangent or bitangent coordinates pass 16 bits (they would wrap, unseen,
// back into the range). The spans come from the patch alone: u1 plus the
// patch's pixel extent times its LoD scale, v1 likewise, and d1 with the
// depths the pictures can carry counted up (projection mode 0) or down
// (mode 1); the 45-degree views turn them as reconstruction turns their
// points. Depths are known only per point: a patch that can lie in range
// passes here, and the points made are checked as they are made.
bool patchCanLieInRange(const PCCPatch& patch, const LayerContext& layer) {
  const int64_t top = (int64_t(1) << layer.rangeBits) - 1;
  const uint32_t s = patch.getLog2PatchPackingBlockSize();
  const int64_t extentU = (int64_t(patch.getSizeU0()) << s) - 1;
  const int64_t extentV = (int64_t(patch.getSizeV0()) << s) - 1;
  AxisSpan span[3];
  span[patch.getTangentAxis()] = {int64_t(patch.getU1()), int64_t(patch.getU1()) + extentU * patch.getLodScaleX()};
  span[patch.getBitangentAxis()] = {int64_t(patch.getV1()), int64_t(patch.getV1()) + extentV * patch.getLodScaleY()};
  const auto d1 = int64_t(patch.getD1());
  span[patch.getNormalAxis()] =
      patch.getProjectionMode() == 0 ? AxisSpan{d1, d1 + layer.depthReach} : AxisSpan{d1 - layer.depthReach, d1};
  const char* why = nullptr;
  const uint8_t rotation = patch.getRotationAxis();
  if (rotation == 0) {
    const int64_t wrap = std::numeric_limits<uint16_t>::max();
    if (span[patch.getTangentAxis()].hi > wrap || span[patch.getBitangentAxis()].hi > wrap) {
      why = "its tangent or bitangent coordinates pass 16 bits";
    }
  } else {
    // Reconstruction turns the 16-bit coordinates back: spans within them
    // turn as a whole (others are left to the points' own check).
    bool turns = true;
    for (const AxisSpan& a : span) {
      turns = turns && a.lo >= std::numeric_limits<int16_t>::min() && a.hi <= std::numeric_limits<int16_t>::max();
    }
    if (turns) {
      const int64_t offset = (int64_t(1) << (layer.rangeBits - 1)) - 1;
      const AxisSpan x = span[0];
      const AxisSpan y = span[1];
      const AxisSpan z = span[2];
      switch (rotation) {
        case 1: span[0] = halfSum(x, negated(z), offset); span[2] = halfSum(x, z, -offset); break;
        case 2: span[1] = halfSum(z, y, -offset); span[2] = halfSum(z, negated(y), offset); break;
        default: span[0] = halfSum(y, x, -offset); span[1] = halfSum(y, negated(x), offset); break;
      }
    } else {
      span[0] = span[1] = span[2] = {0, 0};
    }
  }
  for (const AxisSpan& a : span) {
    if (why == nullptr && (a.hi < 0 || a.lo > top)) {
      why = "no point of it can lie in the range";
    }
  }
  if (why == nullptr) {
    return true;
  }
  printStdout("ERROR: patch %zu of tile %u in frame %u (u1 %u, v1 %u, d1 %u, %ux%u blocks, LoD %ux%u, view %u) lies "
              "outside the %u-bit geometry range: %s\n",
              layer.tile.getPatches().size(), unsigned(layer.tileIndex), unsigned(layer.frameIndex),
              unsigned(patch.getU1()), unsigned(patch.getV1()), unsigned(patch.getD1()), unsigned(patch.getSizeU0()),
              unsigned(patch.getSizeV0()), unsigned(patch.getLodScaleX()), unsigned(patch.getLodScaleY()),
              unsigned(patch.getViewId()), layer.rangeBits, why);
  return false;
}

// Finishes a regular patch: its PLR data (or the default modes of a skip
// patch), frame and tile index, and appends it. False, with a message, when
// the patch does not lie on the tile's block grid (no blocks, or position
// plus size past the tile), has more blocks than the frame, brings the
// tile's patch areas past MAX_PATCH_AREA_PER_TILE_BLOCK times its blocks or
// cannot lie in the geometry range; false when a PLR mode lies outside the
// mode list.
bool appendRegularPatch(PCCPatch& patch, const PLRData* plrData, LayerContext& layer) {
  const uint64_t area = uint64_t(patch.getSizeU0()) * patch.getSizeV0();
  if (area > uint64_t(layer.frameBlocksX) * layer.frameBlocksY) {
    printStdout("ERROR: patch %zu of tile %u in frame %u has %ux%u blocks, more than the %ux%u of the frame\n",
                layer.tile.getPatches().size(), unsigned(layer.tileIndex), unsigned(layer.frameIndex),
                unsigned(patch.getSizeU0()), unsigned(patch.getSizeV0()), layer.frameBlocksX, layer.frameBlocksY);
    return false;
  }
  if (!patch.fitsBlockGrid(layer.tileBlocksX, layer.tileBlocksY)) {
    printStdout("ERROR: patch %zu of tile %u in frame %u at block (%u,%u), %ux%u blocks in orientation %u, does not "
                "lie in the tile's %ux%u blocks\n",
                layer.tile.getPatches().size(), unsigned(layer.tileIndex), unsigned(layer.frameIndex),
                unsigned(patch.getU0()), unsigned(patch.getV0()), unsigned(patch.getSizeU0()),
                unsigned(patch.getSizeV0()), unsigned(patch.getPatchOrientation()), layer.tileBlocksX,
                layer.tileBlocksY);
    return false;
  }
  if (!patchCanLieInRange(patch, layer)) {
    return false;
  }
  layer.patchBlocks += area;
  if (layer.patchBlocks > MAX_PATCH_AREA_PER_TILE_BLOCK * layer.tileBlocks) {
    printStdout("ERROR: patch %zu of tile %u in frame %u brings the tile's regular patches to %llu blocks, more than "
                "%llu times the tile's %llu\n",
                layer.tile.getPatches().size(), unsigned(layer.tileIndex), unsigned(layer.frameIndex),
                static_cast<unsigned long long>(layer.patchBlocks),
                static_cast<unsigned long long>(MAX_PATCH_AREA_PER_TILE_BLOCK),
                static_cast<unsigned long long>(layer.tileBlocks));
    return false;
  }
  if (layer.plrEnabled) {
    if (plrData != nullptr) {
      if (applyPlrData(patch, *plrData) >= layer.plrModeCount) {
        return false;
      }
    } else {
      patch.allocOneLayerData();
    }
  }
  patch.setFrameIndex(layer.frameIndex);
  patch.setTileIndex(layer.tileIndex);
  layer.tile.getPatches().push_back(patch);
  return true;
}

bool buildIntraPatch(const PatchInformationData& pid, LayerContext& layer) {
  const PatchDataUnit& pdu = pid.getPatchDataUnit();
  PCCPatch patch;
  patch.setLog2PatchPackingBlockSize(layer.log2BlockSize);
  patch.setU0(pdu.get2dPosX());
  patch.setV0(pdu.get2dPosY());
  patch.setU1(pdu.get3dOffsetU());
  patch.setV1(pdu.get3dOffsetV());
  if (pdu.getLodEnabledFlag()) {
    // The scales are kept in 8 bits: one that does not fit is refused, never wrapped.
    const uint32_t lodX = uint32_t(pdu.getLodScaleXMinus1()) + 1;
    const uint32_t lodY = uint32_t(pdu.getLodScaleYIdc()) + (lodX > 1 ? 1 : 2);
    if (lodX > std::numeric_limits<uint8_t>::max() || lodY > std::numeric_limits<uint8_t>::max()) {
      printStdout("ERROR: patch %zu of tile %u in frame %u has LoD scales %ux%u, beyond 8 bits\n",
                  layer.tile.getPatches().size(), unsigned(layer.tileIndex), unsigned(layer.frameIndex), lodX, lodY);
      return false;
    }
    patch.setLodScaleX(static_cast<uint8_t>(lodX));
    patch.setLodScaleY(static_cast<uint8_t>(lodY));
  }
  patch.setSizeD(depthRange(pdu.get3dRangeD(), layer.qDelta));
  if (layer.sizeQuantizerPresent) {
    setPixelSize(patch, static_cast<uint16_t>((uint32_t(pdu.get2dSizeXMinus1()) + 1) << layer.qX),
                 static_cast<uint16_t>((uint32_t(pdu.get2dSizeYMinus1()) + 1) << layer.qY), layer);
  } else {
    patch.setSizeU0(static_cast<uint16_t>(pdu.get2dSizeXMinus1() + 1));
    patch.setSizeV0(static_cast<uint16_t>(pdu.get2dSizeYMinus1() + 1));
  }
  if (pdu.getOrientationIndex() > PCCPatch::MAX_ORIENTATION) {
    printStdout("m_patchOrientation = %d not supported \n", int(pdu.getOrientationIndex()));
    return false;
  }
  patch.setPatchOrientation(pdu.getOrientationIndex());
  // Also the rotation, normal, tangent and bitangent axes and the projection mode.
  if (!patch.setViewId(pdu.getProjectionId())) {
    return false;
  }
  const uint32_t offsetD = pdu.get3dOffsetD() << layer.qMin;
  patch.setD1(patch.getProjectionMode() == 0 ? offsetD : static_cast<uint32_t>(depthSpan(layer.bd3) - offsetD));
  return appendRegularPatch(patch, &pid.getPLRData(), layer);
}

// Starts predicted patch from reference patch refPatch of entry refIndex of
// the reference list: the reference's fields and the reference indices. Null
// when the reference does not exist.
const PCCPatch* startPredictedPatch(PCCPatch& patch, uint16_t refIndex, int64_t refPatch, LayerContext& layer) {
  const PCCPatch* ref = findReference(layer, refIndex, refPatch);
  if (ref != nullptr) {
    patch.setLog2PatchPackingBlockSize(layer.log2BlockSize);
    patch.setRefAtlasFrameIndex(refIndex);
    patch.setRefPatchIndex(static_cast<int32_t>(refPatch));  // a list position, below 2^16
    copyReference(patch, *ref, layer);
  }
  return ref;
}

// 2D position and size of a predicted patch: the reference's plus the deltas.
template <typename Unit>
void predict2d(PCCPatch& patch, const PCCPatch& ref, const Unit& unit, const LayerContext& layer) {
  patch.setU0(static_cast<uint16_t>(ref.getU0() + uint32_t(unit.get2dPosX())));
  patch.setV0(static_cast<uint16_t>(ref.getV0() + uint32_t(unit.get2dPosY())));
  predictSize(patch, ref, unit.get2dDeltaSizeX(), unit.get2dDeltaSizeY(), layer);
}

// 3D offsets and depth range of a predicted patch: the reference's plus the deltas.
template <typename Unit>
void predict3d(PCCPatch& patch, const PCCPatch& ref, const Unit& unit, const LayerContext& layer) {
  patch.setU1(ref.getU1() + uint32_t(unit.get3dOffsetU()));
  patch.setV1(ref.getV1() + uint32_t(unit.get3dOffsetV()));
  patch.setD1(predictD1(ref.getD1(), unit.get3dOffsetD(), ref.getProjectionMode(), layer));
  patch.setSizeD(ref.getSizeD() + depthRange(uint32_t(unit.get3dRangeD()), layer.qDelta));
}

// The reference patch predictor: an inter patch codes its reference patch
// as a difference to it and sets it to that reference + 1; a merge patch at
// list position m sets it to m; a skip patch at position m adds m to it.
// (The parser's own predictor, which sizes the PLR grids of inter patches,
// moves with inter patches only.)
bool buildInterPatch(const PatchInformationData& pid, LayerContext& layer) {
  const InterPatchDataUnit& ipdu = pid.getInterPatchDataUnit();
  PCCPatch patch;
  const int64_t refPatch = layer.predictor + ipdu.getRefPatchIndex();
  layer.predictor = refPatch + 1;
  const PCCPatch* ref = startPredictedPatch(patch, ipdu.getRefIndex(), refPatch, layer);
  if (ref == nullptr) {
    return false;
  }
  predict2d(patch, *ref, ipdu, layer);
  predict3d(patch, *ref, ipdu, layer);
  return appendRegularPatch(patch, &pid.getPLRData(), layer);
}

// m and units: the unit's position and the unit count, which the traces print.
// Merge and skip patches refer to the patch at their own list position.
bool buildMergePatch(const PatchInformationData& pid, size_t m, [[maybe_unused]] size_t units, LayerContext& layer) {
  const MergePatchDataUnit& mpdu = pid.getMergePatchDataUnit();
  PCC_TRACE("MERGE patch %zu / %zu: Inter \n", m, units);
  PCCPatch patch;
  layer.predictor = int64_t(m);
  const PCCPatch* ref = startPredictedPatch(patch, mpdu.getRefIndex(), int64_t(m), layer);
  if (ref == nullptr) {
    return false;
  }
  if (mpdu.getOverride2dParamsFlag()) {
    predict2d(patch, *ref, mpdu, layer);
  } else if (mpdu.getOverride3dParamsFlag()) {
    predict3d(patch, *ref, mpdu, layer);
  }
  return appendRegularPatch(patch, &pid.getPLRData(), layer);
}

bool buildSkipPatch(size_t m, [[maybe_unused]] size_t units, LayerContext& layer) {
  PCC_TRACE("SKIP patch %zu / %zu: Inter \n", m, units);
  PCC_TRACE("SDU: refAtlasFrame= 0 refPatchIdx = %d \n", int(m));
  PCCPatch patch;
  layer.predictor += int64_t(m);
  if (startPredictedPatch(patch, 0, int64_t(m), layer) == nullptr) {
    return false;
  }
  return appendRegularPatch(patch, nullptr, layer);
}

bool buildRawPatch(const PatchInformationData& pid, [[maybe_unused]] size_t m, [[maybe_unused]] size_t units,
                   LayerContext& layer) {
  const RawPatchDataUnit& rpdu = pid.getRawPatchDataUnit();
  PCC_TRACE("RAW patch %zu / %zu: raw \n", m, units);
  const uint64_t points = uint64_t(rpdu.getPointsMinus1()) + 1;
  layer.rawPoints += points;
  if (points > UINT32_LIMIT || layer.rawPoints > UINT32_LIMIT) {
    return false;
  }
  RawPointsPatch patch;
  patch.m_patchInAuxVideoFlag = rpdu.getPatchInAuxiliaryVideoFlag();
  patch.m_u0 = rpdu.get2dPosX();
  patch.m_v0 = rpdu.get2dPosY();
  patch.m_sizeU0 = static_cast<uint16_t>(rpdu.get2dSizeXMinus1() + 1);
  patch.m_sizeV0 = static_cast<uint16_t>(rpdu.get2dSizeYMinus1() + 1);
  if (layer.afps.getRaw3DOffsetBitCountExplicitModeFlag()) {
    patch.m_u1 = rpdu.get3dOffsetU();
    patch.m_v1 = rpdu.get3dOffsetV();
    patch.m_d1 = rpdu.get3dOffsetD();
  } else {
    patch.m_u1 = static_cast<uint32_t>(uint64_t(rpdu.get3dOffsetU()) << layer.bd2);
    patch.m_v1 = static_cast<uint32_t>(uint64_t(rpdu.get3dOffsetV()) << layer.bd2);
    patch.m_d1 = static_cast<uint32_t>(uint64_t(rpdu.get3dOffsetD()) << layer.bd2);
  }
  // Raw points are samples added to the offsets: an offset past the range
  // puts every point of the patch outside it.
  const uint32_t top = (uint32_t(1) << layer.rangeBits) - 1;
  if (patch.m_u1 > top || patch.m_v1 > top || patch.m_d1 > top) {
    printStdout("ERROR: raw patch %zu of tile %u in frame %u has offsets (%u,%u,%u) outside the %u-bit geometry "
                "range\n",
                layer.tile.getRawPointsPatches().size(), unsigned(layer.tileIndex), unsigned(layer.frameIndex),
                patch.m_u1, patch.m_v1, patch.m_d1, layer.rangeBits);
    return false;
  }
  patch.setNumberOfRawPoints(static_cast<uint32_t>(points));
  patch.m_log2PatchPackingBlockSize = layer.log2BlockSize;
  layer.tile.getRawPointsPatches().push_back(patch);
  return true;
}

bool buildEomPatch(const PatchInformationData& pid, [[maybe_unused]] size_t m, [[maybe_unused]] size_t units,
                   LayerContext& layer) {
  const EOMPatchDataUnit& epdu = pid.getEOMPatchDataUnit();
  PCC_TRACE("EOM patch %zu / %zu: EOM \n", m, units);
  EomPatch patch;
  patch.m_patchInAuxVideoFlag = epdu.getPatchInAuxiliaryVideoFlag();
  patch.m_u0 = epdu.get2dPosX();
  patch.m_v0 = epdu.get2dPosY();
  patch.m_sizeU0 = epdu.get2dSizeX();
  patch.m_sizeV0 = epdu.get2dSizeY();
  const size_t count = epdu.getPatchCount();
  patch.resizeAssociatedPatches(count);
  uint64_t points = 0;
  for (size_t k = 0; k < count; ++k) {
    patch.m_associatedPatches[k] = epdu.getAssociatedPatchIdx(k);
    patch.m_eomPointsPerPatch[k] = epdu.getPoints(k);
    points += epdu.getPoints(k);
  }
  layer.eomPoints += points;
  if (points > UINT32_LIMIT || layer.eomPoints > UINT32_LIMIT) {
    return false;
  }
  patch.m_eomCount = static_cast<uint32_t>(points);
  patch.m_log2PatchPackingBlockSize = layer.log2BlockSize;
  layer.tile.getEomPatches().push_back(std::move(patch));
  return true;
}

// The tile's frame, order counts, indices and flags from the layer, and its
// reference list for a tile that predicts from other frames.
void startTileLayer(PCCTileContext& tile, const AtlasTileLayerRbsp& atl, const V3CParameterSet& vps,
                    const AtlasSequenceParameterSetRbsp& asps, const AtlasFrameParameterSetRbsp& afps,
                    uint16_t frameIndex, uint32_t tileIndex, size_t atglIndex) {
  const AtlasTileHeader& header = atl.getHeader();
  tile.setFrameIndex(frameIndex);
  tile.setAtlasFrmOrderCntVal(atl.getAtlasFrmOrderCntVal());
  tile.setAtlasFrmOrderCntMsb(atl.getAtlasFrmOrderCntMsb());
  tile.setTileIndex(static_cast<uint16_t>(tileIndex));
  tile.setAtglOrder(static_cast<uint16_t>(atglIndex));
  tile.setUseAuxVideo(vps.getAuxiliaryVideoPresentFlag() && asps.getAuxiliaryVideoEnabledFlag());
  tile.setRawPatchEnabledFlag(asps.getRawPatchEnabledFlag() != 0);
  if (frameIndex > 0 && header.getType() != I_TILE) {
    tile.buildRefAfocList(asps, afps, header);
    PCC_TRACE("\tframe[%zu]\tRefAfocList:", size_t(frameIndex));
    for (size_t i = 0; i < tile.getRefAfocListSize(); ++i) {
      PCC_TRACE("\t%zu", size_t(tile.getRefAfoc(i)));
    }
    PCC_TRACE("\n");
  }
}

// The layer's patch data units by the kind of patch they make.
struct UnitCounts {
  size_t raw = 0;
  size_t eom = 0;
  size_t regular = 0;
};
UnitCounts countPatchUnits(const AtlasTileDataUnit& atdu, uint32_t tileType) {
  UnitCounts counts;
  for (size_t m = 0; m < atdu.getPatchCount(); ++m) {
    const int32_t type = getPatchType(int32_t(tileType), atdu.getPatchMode(m));
    counts.raw += type == RAW_PATCH ? 1 : 0;
    counts.eom += type == EOM_PATCH ? 1 : 0;
    counts.regular += type == INTRA_PATCH || type == INTER_PATCH || type == MERGE_PATCH || type == SKIP_PATCH ? 1 : 0;
  }
  return counts;
}

// The skip tile's repeated patches (skipTilePatches of them), then one patch
// per unit of the layer, in order; false as soon as one is refused.
bool buildLayerPatches(const AtlasTileDataUnit& atdu, uint32_t tileType, size_t skipTilePatches,
                       LayerContext& layer) {
  for (size_t m = 0; m < skipTilePatches; ++m) {
    if (!buildSkipPatch(m, skipTilePatches, layer)) {
      return false;
    }
  }
  const size_t units = atdu.getPatchCount();
  for (size_t m = 0; m < units; ++m) {
    const PatchInformationData& pid = atdu.getPatchInformationData(m);
    bool built = true;
    switch (getPatchType(int32_t(tileType), pid.getPatchMode())) {
      case INTRA_PATCH: built = buildIntraPatch(pid, layer); break;
      case INTER_PATCH: built = buildInterPatch(pid, layer); break;
      case MERGE_PATCH: built = buildMergePatch(pid, m, units, layer); break;
      case SKIP_PATCH: built = buildSkipPatch(m, units, layer); break;
      case RAW_PATCH: built = buildRawPatch(pid, m, units, layer); break;
      case EOM_PATCH: built = buildEomPatch(pid, m, units, layer); break;
      default: printStdout("Error: unknow frame/patch type \n"); break;
    }
    if (!built) {
      return false;
    }
  }
  return true;
}

}  // namespace

uint8_t applyPlrData(PCCPatch& patch, const PLRData& plrData) {
  patch.allocOneLayerData();
  patch.getPlrLevel() = plrData.getLevel();
  if (plrData.getLevel() == 1) {
    const uint8_t mode = plrData.getPresentFlag() ? static_cast<uint8_t>(plrData.getModeMinus1() + 1) : 0;
    patch.setPlrMode(mode);
    return mode;
  }
  if (plrData.getLevel() != 0 || !plrData.hasBlockLists()) {
    return 0;  // no block carries a mode
  }
  // The part of the coded grid that lies inside the patch; the patch's list
  // covers it only when one of its blocks has a mode other than the default,
  // so the list never outgrows the coded grid.
  const uint32_t countX = plrData.getBlockCountX();
  const uint32_t rows = std::min<uint32_t>(plrData.getBlockCountY(), patch.getSizeV0());
  const uint32_t columns = std::min<uint32_t>(countX, patch.getSizeU0());
  auto blockMode = [&](uint32_t u, uint32_t v) {
    const size_t j = u + size_t(v) * countX;
    return plrData.getPresentBlockFlag(j) ? static_cast<uint8_t>(plrData.getBlockModeMinus1(j) + 1) : uint8_t(0);
  };
  uint8_t largest = 0;
  for (uint32_t v = 0; v < rows; ++v) {
    for (uint32_t u = 0; u < columns; ++u) {
      largest = std::max(largest, blockMode(u, v));
    }
  }
  if (largest == 0) {
    return 0;
  }
  patch.allocPlrBlockModes(static_cast<uint16_t>(columns), static_cast<uint16_t>(rows));
  for (uint32_t v = 0; v < rows; ++v) {
    for (uint32_t u = 0; u < columns; ++u) {
      patch.setPlrMode(u, v, blockMode(u, v));
    }
  }
  return largest;
}

bool createPatchFrameDataStructure(PCCDecodingContext& context, size_t atglIndex) {
  AtlasTileLayerRbsp* atl = context.getAtlasTileLayer(atglIndex);
  if (atl == nullptr) {
    return false;
  }
  const AtlasTileHeader& header = atl->getHeader();
  const AtlasTileDataUnit& atdu = atl->getTileDataUnit();
  const V3CParameterSet* vps = context.getActiveVps();
  const AtlasFrameParameterSetRbsp* afps = context.getAtlasFrameParameterSet(header.getAtlasFrameParameterSetId());
  const AtlasSequenceParameterSetRbsp* asps =
      afps != nullptr ? context.getAtlasSequenceParameterSet(afps->getAtlasSequenceParameterSetId()) : nullptr;
  const uint16_t frameIndex = header.getFrameIndex();
  if (vps == nullptr || asps == nullptr || frameIndex >= context.getNumAtlasFrameContexts() ||
      asps->getLog2PatchPackingBlockSize() > PCCPatch::MAX_LOG2_PATCH_PACKING_BLOCK_SIZE) {
    return false;
  }
  const AtlasFrameTileInformation& afti = afps->getAtlasFrameTileInformation();
  const uint32_t tileIndex = afti.getSignalledTileIdFlag() ? afti.getTileIndexFromId(header.getId()) : header.getId();
  PCC_TRACE("createPatchFrameDataStructure Frame = %d Tiles = %d atglOrder %d \n", int(frameIndex), int(tileIndex),
            int(atglIndex));
  PCCAtlasFrameContext& frame = context.getAtlasFrameContext(frameIndex);
  if (tileIndex >= frame.getNumTilesInAtlasFrame()) {
    return false;
  }
  PCCTileContext& tile = frame.getTile(tileIndex);
  startTileLayer(tile, *atl, *vps, *asps, *afps, frameIndex, tileIndex, atglIndex);
  const uint32_t tileType = header.getType();
  const size_t units = atdu.getPatchCount();
  const UnitCounts counts = countPatchUnits(atdu, tileType);
  const size_t rawUnits = counts.raw;
  const size_t eomUnits = counts.eom;
  const size_t regularUnits = counts.regular;
  PCC_TRACE("Patches size                      = %zu \n", tile.getPatches().size());
  PCC_TRACE("non-regular Patches(raw, eom)     = %zu, %zu \n", rawUnits, eomUnits);
  PCC_TRACE("Tile Type                         = %zu (0.P_TILE 1.I_TILE 2.SKIP_TILE)\n", size_t(tileType));

  const uint8_t log2BlockSize = asps->getLog2PatchPackingBlockSize();
  const uint32_t blockSize = 1u << log2BlockSize;
  const GeometryInformation& gi = vps->getGeometryInformation();
  auto inBlocks = [&](uint32_t samples) { return (samples + blockSize - 1) >> log2BlockSize; };
  // Tile placement keeps every tile inside the frame of the videos.
  const uint64_t tileBlocks = uint64_t(inBlocks(tile.getWidth())) * inBlocks(tile.getHeight());
  LayerContext layer{.context = context,
                     .afps = *afps,
                     .tile = tile,
                     .frameIndex = frameIndex,
                     .tileIndex = static_cast<uint16_t>(tileIndex),
                     .log2BlockSize = log2BlockSize,
                     .blockSize = blockSize,
                     .qMin = header.getPosMinDQuantizer(),
                     .qDelta = header.getPosDeltaMaxDQuantizer(),
                     .qX = header.getPatchSizeXInfoQuantizer(),
                     .qY = header.getPatchSizeYInfoQuantizer(),
                     .bd2 = uint32_t(asps->getGeometry2DBitDepthMinus1()) + 1,
                     .bd3 = uint32_t(asps->getGeometry3DBitDepthMinus1()) + 1,
                     .sizeQuantizerPresent = asps->getPatchSizeQuantizerPresentFlag() != 0,
                     .plrEnabled = asps->getPlrEnabledFlag() != 0,
                     .plrModeCount = context.getPlrModeCount(),
                     .frameBlocksX = inBlocks(vps->getFrameWidth()),
                     .frameBlocksY = inBlocks(vps->getFrameHeight()),
                     .tileBlocksX = uint32_t(tile.getWidth()) >> log2BlockSize,
                     .tileBlocksY = uint32_t(tile.getHeight()) >> log2BlockSize,
                     .rangeBits = gi.getGeometry3DCoordinatesBitDepth(),
                     .depthReach = depthReachOf(*vps, *asps),
                     .maxRegularPatches = size_t(std::min<uint64_t>(MAX_REGULAR_PATCHES_PER_TILE, tileBlocks)),
                     .tileBlocks = tileBlocks};
  // Shifts of 32 bits and more would be undefined; the parsers keep these to 5 and 3 bits.
  if (layer.qMin > 31 || layer.qDelta > 31 || layer.qX > 15 || layer.qY > 15 || layer.bd2 > 32 || layer.bd3 > 32) {
    return false;
  }
  if (!geometryDepthsAgree(gi, layer) || !blocksFitFrame(*vps, layer)) {
    return false;
  }
  tile.setPatchSizeXInfoQuantizer(static_cast<uint8_t>(layer.qX));
  tile.setPatchSizeYInfoQuantizer(static_cast<uint8_t>(layer.qY));

  // A skip tile without patch data units repeats every regular patch of its
  // reference tile, another frame's, whose list this layer does not change.
  size_t skipTilePatches = 0;
  if (tileType == SKIP_TILE && units == 0) {
    const PCCTileContext* refTile = findReferenceTile(layer, 0);
    if (refTile == nullptr) {
      return false;
    }
    skipTilePatches = refTile->getPatches().size();
  }
  // Each unit makes at most one regular patch: the list's final size is known
  // and bounded before it is reserved.
  std::vector<PCCPatch>& patches = tile.getPatches();
  const size_t regularPatches = patches.size() + regularUnits + skipTilePatches;
  if (regularPatches > layer.maxRegularPatches) {
    printStdout("ERROR: tile %u in frame %u would hold %zu regular patches, more than %zu\n", tileIndex,
                unsigned(frameIndex), regularPatches, layer.maxRegularPatches);
    return false;
  }
  patches.reserve(regularPatches);
  // The patches that earlier layers of the frame built into the tile count too.
  for (const PCCPatch& patch : patches) {
    layer.patchBlocks += uint64_t(patch.getSizeU0()) * patch.getSizeV0();
  }
  if (rawUnits > 0) {
    tile.getRawPointsPatches().reserve(tile.getRawPointsPatches().size() + rawUnits);
  }
  if (eomUnits > 0) {
    tile.getEomPatches().reserve(tile.getEomPatches().size() + eomUnits);
  }
  if (!buildLayerPatches(atdu, tileType, skipTilePatches, layer)) {
    return false;
  }
  PCC_TRACE("patch %zu / %zu: end \n", patches.size(), patches.size());
  tile.setTotalNumberOfRawPoints(static_cast<uint32_t>(layer.rawPoints));
  tile.setTotalNumberOfEomPoints(static_cast<uint32_t>(layer.eomPoints));
  tile.setDeclaredPointCounts(static_cast<uint32_t>(layer.rawPoints), static_cast<uint32_t>(layer.eomPoints));
  return true;
}

bool buildPatchFrameData(PCCDecodingContext& context) {
  buildPlrModeList(context);
  std::vector<AtlasTileLayerRbsp>& layers = context.getAtlasTileLayerList();
  for (size_t i = 0; i < layers.size(); ++i) {
    const AtlasTileHeader& header = layers[i].getHeader();
    const bool opensFrame = i == 0 || layers[i].getAtlasFrmOrderCntVal() != layers[i - 1].getAtlasFrmOrderCntVal();
    if (opensFrame && !placeTilesInFrame(context, header.getFrameIndex(), header)) {
      return false;
    }
    if (!createPatchFrameDataStructure(context, i)) {
      return false;
    }
  }
  return true;
}

}  // namespace pcc
