/*
 * Serialises a set of V3C parameter set fields into bits, so tests can build payloads from chosen
 * values. The field order is the bitstream syntax: profile, tier and level first, then the atlas
 * with its maps, the video blocks, the extension and the alignment. One BitWriter is passed by
 * reference through the helpers, so the order of calls is the order of the bits. The two
 * expected-value functions serve both the map writer and tests that compare a reader's result,
 * which keeps written and expected values in step.
 */
#include "VpsWriter.h"

namespace pcc::test {

namespace {

void writeToolsetConstraints(BitWriter& w, const PtcFields& ptc) {
  w.flag(ptc.oneV3CFrameOnlyFlag).flag(ptc.eomConstraintFlag);
  // Counts from 1 to 16 fit 4 bits only as minus-one values: 16 is coded as 15.
  w.u(ptc.maxMapCount - 1, 4).u(ptc.maxAtlasCount - 1, 4);
  w.flag(ptc.multipleMapStreamsConstraintFlag).flag(ptc.plrConstraintFlag);
  w.u(ptc.attributeMaxDimension - 1, 6).u(ptc.attributeMaxDimensionPartitions - 1, 6);
  w.flag(ptc.noEightOrientationsConstraintFlag).flag(ptc.no45DegreeProjectionPatchConstraintFlag);
  w.u(0, 6);  // reserved
  w.u(ptc.reservedConstraintBytes.size(), 8).bytes(ptc.reservedConstraintBytes);
}

void writeProfileTierLevel(BitWriter& w, const PtlFields& ptl) {
  w.flag(ptl.tierFlag).u(ptl.codecGroupIdc, 7).u(ptl.toolsetIdc, 8).u(ptl.reconstructionIdc, 8);
  w.u(0, 16).u(0xFFFF, 16);  // reserved
  w.u(ptl.levelIdc, 8).u(ptl.subProfileIdc.size(), 6).flag(ptl.extendedSubProfileFlag);
  for (uint64_t idc : ptl.subProfileIdc) {
    w.u(idc, ptl.extendedSubProfileFlag ? 64 : 32);
  }
  w.flag(ptl.toolsetConstraintsPresentFlag);
  if (ptl.toolsetConstraintsPresentFlag) {
    writeToolsetConstraints(w, ptl.toolsetConstraints);
  }
}

void writeMaps(BitWriter& w, const VpsFields& vps) {
  w.u(vps.mapCount - 1, 4);
  if (vps.mapCount > 1) {
    w.flag(vps.multipleMapStreamsPresentFlag);
  }
  // Map 0 has no entry, and with a shared stream the loop ends at once, since the flag is part of
  // its condition.
  for (uint32_t i = 1; i < vps.mapCount && vps.multipleMapStreamsPresentFlag; ++i) {
    const uint8_t absolute = expectedMapAbsoluteCodingFlag(vps, i);
    w.flag(absolute);
    if (!absolute) {
      w.ue(expectedMapPredictorIndexDiff(vps, i));
    }
  }
}

void writeAttribute(BitWriter& w, const VpsFields& vps, const AttributeFields& a) {
  w.u(a.typeId, 4).u(a.codecId, 8);
  if (vps.auxiliaryVideoPresentFlag) {
    w.u(a.auxiliaryCodecId, 8);
  }
  if (vps.mapCount > 1) {
    w.flag(a.persistenceFlag);
  }
  w.u(a.dimensionMinus1, 6);
  if (a.dimensionMinus1 > 0) {
    w.u(a.partitionsMinus1, 6);
  }
  // Partition l < last is coded unless every partition still to come must
  // hold exactly one channel.
  int64_t remaining = a.dimensionMinus1;
  const uint32_t last = a.dimensionMinus1 > 0 ? a.partitionsMinus1 : 0;
  for (uint32_t l = 0; l < last; ++l) {
    const uint32_t channels = l < a.channelsMinus1.size() ? a.channelsMinus1[l] : 0;
    // Before partition l, remaining + 1 channels are left for last - l + 1 partitions; when these
    // are equal, each must take one and nothing is coded. With dimensionMinus1 3, partitionsMinus1
    // 2 and channelsMinus1 {1, 0, 0}, partition 0 codes 1 and remaining drops from 3 to 1;
    // partition 1 then sees 1 == 1 and is skipped. The last partition is never coded, as it takes
    // what is left.
    if (int64_t(last - l) != remaining) {
      w.ue(channels);
    }
    remaining -= int64_t(channels) + 1;
  }
  w.u(a.bitDepth - 1, 5).flag(a.msbAlignFlag);
}

void writeExtension(BitWriter& w, const VpsFields& vps) {
  w.flag(vps.extensionPresentFlag);
  if (!vps.extensionPresentFlag) {
    return;
  }
  w.u(vps.extension8Bits, 8);
  if (vps.extension8Bits != 0) {
    // A nonzero extensionLength replaces only the coded length: 3 data bytes with a length of 10
    // code 9, yet 3 bytes follow.
    const uint64_t length = vps.extensionLength != 0 ? vps.extensionLength : vps.extensionData.size();
    w.ue(length - 1).bytes(vps.extensionData);
  }
}

}  // namespace

uint8_t expectedMapAbsoluteCodingFlag(const VpsFields& vps, uint32_t map) {
  if (map == 0 || !vps.multipleMapStreamsPresentFlag || vps.mapCount < 2) {
    return 1;
  }
  return map < vps.mapAbsoluteCodingEnabledFlag.size() ? vps.mapAbsoluteCodingEnabledFlag[map] : 1;
}

// Zero for an absolutely coded map even if the list holds a value, because writeMaps codes no
// difference for it.
uint32_t expectedMapPredictorIndexDiff(const VpsFields& vps, uint32_t map) {
  if (expectedMapAbsoluteCodingFlag(vps, map)) {
    return 0;
  }
  return map < vps.mapPredictorIndexDiff.size() ? vps.mapPredictorIndexDiff[map] : 0;
}

void writeV3CParameterSet(BitWriter& w, const VpsFields& vps) {
  writeProfileTierLevel(w, vps.ptl);
  w.u(vps.v3cParameterSetId, 4).u(0, 8).u(vps.atlasCountMinus1, 6);
  w.u(vps.atlasId, 6).ue(vps.frameWidth).ue(vps.frameHeight);
  writeMaps(w, vps);
  // These flags come before the blocks they switch; the auxiliary one also adds a codec id inside
  // the geometry block and each attribute.
  w.flag(vps.auxiliaryVideoPresentFlag).flag(vps.occupancyVideoPresentFlag);
  w.flag(vps.geometryVideoPresentFlag).flag(vps.attributeVideoPresentFlag);
  if (vps.occupancyVideoPresentFlag) {
    const OccupancyFields& o = vps.occupancy;
    w.u(o.codecId, 8).u(o.lossyThreshold, 8).u(o.bitDepth - 1, 5).flag(o.msbAlignFlag);
  }
  if (vps.geometryVideoPresentFlag) {
    const GeometryFields& g = vps.geometry;
    w.u(g.codecId, 8).u(g.bitDepth2D - 1, 5).flag(g.msbAlignFlag).u(g.bitDepth3D - 1, 5);
    if (vps.auxiliaryVideoPresentFlag) {
      w.u(g.auxiliaryCodecId, 8);
    }
  }
  if (vps.attributeVideoPresentFlag) {
    w.u(vps.attributes.size(), 7);
    for (const AttributeFields& a : vps.attributes) {
      writeAttribute(w, vps, a);
    }
  }
  writeExtension(w, vps);
  w.byteAlignment();
}

std::vector<uint8_t> v3cParameterSetPayload(const VpsFields& vps) {
  BitWriter w;
  writeV3CParameterSet(w, vps);
  return w.take();
}

}  // namespace pcc::test
