/*
 * Turns the parsed syntax of a stream into plain text, one "path value" line per field, so that
 * two parses can be compared as strings. dumpSyntax walks the store from the parameter sets
 * through the tile layers to the videos and hands each structure to a dump function with a Lines
 * object that carries the path so far. All Lines objects of one dump write to the same string
 * stream, so the order of the calls is the order of the text. firstDifference then names the first
 * line in which two such texts part, which makes line order and field names part of the
 * comparison.
 */
#include "SyntaxDump.h"

#include <cstdio>
#include <sstream>
#include <type_traits>
#include <vector>

#include "Bitstream/PCCSeiReconstruction.h"

namespace pcc::test {
namespace {

// Writes "prefix.name value" lines; nested structures open a longer prefix.
class Lines {
 public:
  // Keeps a reference to the stream, which therefore has to outlive this object and every object
  // made from it by sub. The reference is also what lets the const members write.
  Lines(std::ostringstream& out, std::string prefix) : m_out(out), m_prefix(std::move(prefix)) {}

  // Returns a new writer with the longer path and leaves this one as it is, so a caller can go on
  // writing its own fields after a nested structure.
  Lines sub(const std::string& name) const { return Lines(m_out, m_prefix + "." + name); }
  // Index 1 of "map" under "vps[0]" gives the path "vps[0].map[1]".
  Lines sub(const std::string& name, size_t index) const { return sub(name + "[" + std::to_string(index) + "]"); }

  // Writes one integral field. The value is widened to 64 bits before it is streamed, because a
  // stream prints uint8_t as a character: 65 would come out as "A" instead of 65. Signed types
  // keep their sign, so an int8_t of -1 is written as -1.
  template <typename T>
  void operator()(const std::string& name, T value) const {
    // Strings, pointers and enumerations stop the build here instead of being printed in some
    // unintended form; strings go through text.
    static_assert(std::is_integral_v<T>);
    m_out << m_prefix << "." << name << " ";
    if constexpr (std::is_same_v<T, bool>) {
      m_out << (value ? 1 : 0);
    } else if constexpr (std::is_signed_v<T>) {
      m_out << static_cast<int64_t>(value);
    } else {
      m_out << static_cast<uint64_t>(value);
    }
    m_out << "\n";
  }
  // The quotes make an empty value visible. The value itself is written as it is, without
  // escaping.
  void text(const std::string& name, const std::string& value) const {
    m_out << m_prefix << "." << name << " \"" << value << "\"\n";
  }
  // Writes the size in brackets and then the bytes in hex: 0x0a, 0xff becomes "[2] 0a ff". With
  // size 0 only "[0]" is written and data is not read.
  void bytes(const std::string& name, const uint8_t* data, size_t size) const {
    m_out << m_prefix << "." << name << " [" << size << "]";
    // Room for a blank, two hex digits and the terminating zero, which is exactly what one byte
    // needs.
    char hex[4];
    for (size_t i = 0; i < size; ++i) {
      snprintf(hex, sizeof(hex), " %02x", data[i]);
      m_out << hex;
    }
    m_out << "\n";
  }

 private:
  std::ostringstream& m_out;
  std::string m_prefix;
};

// FNV-1a over the bytes: a change of any byte changes it.
uint64_t hashBytes(const uint8_t* data, size_t size) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) {
    // The byte is mixed in before the multiplication, which wraps modulo 2^64. No bytes at all
    // return the start value unchanged.
    hash = (hash ^ data[i]) * 0x100000001b3ull;
  }
  return hash;
}

void dumpUnitHeader(const Lines& out, const V3CUnitHeader& header) {
  out("v3cParameterSetId", header.getV3CParameterSetId());
  out("atlasId", header.getAtlasId());
  out("attributeIndex", header.getAttributeIndex());
  out("attributePartitionIndex", header.getAttributePartitionIndex());
  out("mapIndex", header.getMapIndex());
  out("auxiliaryVideoFlag", header.getAuxiliaryVideoFlag());
}

// Writes the profile, the tier and the level, then the toolset constraints under "ptci". The
// constraints are written whatever their present flag says, so values left in the structure
// without being signalled take part in the comparison too.
void dumpProfileTierLevel(const Lines& out, const ProfileTierLevel& ptl) {
  out("tierFlag", ptl.getTierFlag());
  out("profileCodecGroupIdc", ptl.getProfileCodecGroupIdc());
  out("profileToolsetIdc", ptl.getProfileToolsetIdc());
  out("profileReconstructionIdc", ptl.getProfileReconstructionIdc());
  out("levelIdc", ptl.getLevelIdc());
  out("numSubProfiles", ptl.getNumSubProfiles());
  out("extendedSubProfileFlag", ptl.getExtendedSubProfileFlag());
  // The declared count bounds the loop, and the index is part of the field name, since each entry
  // is a single value and needs no path of its own.
  for (size_t i = 0; i < ptl.getNumSubProfiles(); ++i) {
    out("subProfileIdc[" + std::to_string(i) + "]", ptl.getSubProfileIdc(i));
  }
  out("toolsetConstraintsPresentFlag", ptl.getToolsetConstraintsPresentFlag());
  const ProfileToolsetConstraintsInformation& ptci = ptl.getProfileToolsetConstraintsInformation();
  const Lines c = out.sub("ptci");
  c("oneV3CFrameOnlyFlag", ptci.getOneV3CFrameOnlyFlag());
  c("eomConstraintFlag", ptci.getEomConstraintFlag());
  c("maxMapCount", ptci.getMaxMapCount());
  c("maxAtlasCount", ptci.getMaxAtlasCount());
  c("multipleMapStreamsConstraintFlag", ptci.getMultipleMapStreamsConstraintFlag());
  c("plrConstraintFlag", ptci.getPlrConstraintFlag());
  c("attributeMaxDimension", ptci.getAttributeMaxDimension());
  c("attributeMaxDimensionPartitions", ptci.getAttributeMaxDimensionPartitions());
  c("noEightOrientationsConstraintFlag", ptci.getNoEightOrientationsConstraintFlag());
  c("no45DegreeProjectionPatchConstraintFlag", ptci.getNo45DegreeProjectionPatchConstraintFlag());
  c("numReservedConstraintBytes", ptci.getNumReservedConstraintBytes());
  // The size written here comes from the stored bytes, while the line before gives the declared
  // number; a mismatch between the two shows up in the text.
  c.bytes("reservedConstraintBytes", ptci.getReservedConstraintBytes().data(), ptci.getReservedConstraintBytes().size());
}

void dumpVps(const Lines& out, const V3CParameterSet& vps) {
  dumpProfileTierLevel(out.sub("ptl"), vps.getProfileTierLevel());
  out("v3cParameterSetId", vps.getV3CParameterSetId());
  out("atlasCount", vps.getAtlasCount());
  out("atlasId", vps.getAtlasId());
  out("frameWidth", vps.getFrameWidth());
  out("frameHeight", vps.getFrameHeight());
  out("mapCount", vps.getMapCount());
  out("multipleMapStreamsPresentFlag", vps.getMultipleMapStreamsPresentFlag());
  // The count is a parsed value while the per-map flags have a fixed capacity, so both limit the
  // loop. A count above MAX_NUM_MAPS still appears in full in the mapCount line.
  for (uint32_t map = 0; map < vps.getMapCount() && map < VpsAtlasEntry::MAX_NUM_MAPS; ++map) {
    const Lines m = out.sub("map", map);
    m("absoluteCodingEnabledFlag", vps.getMapAbsoluteCodingEnabledFlag(map));
    m("predictorIndexDiff", vps.getMapPredictorIndexDiff(map));
  }
  out("videoPresentFlags", vps.getVideoPresentFlags());
  const OccupancyInformation& oi = vps.getOccupancyInformation();
  const Lines o = out.sub("occupancy");
  o("codecId", oi.getOccupancyCodecId());
  o("lossyCompressionThreshold", oi.getLossyOccupancyCompressionThreshold());
  o("bitDepth2D", oi.getOccupancy2DBitDepth());
  o("msbAlignFlag", oi.getOccupancyMSBAlignFlag());
  const GeometryInformation& gi = vps.getGeometryInformation();
  const Lines g = out.sub("geometry");
  g("codecId", gi.getGeometryCodecId());
  g("bitDepth2D", gi.getGeometry2DBitDepth());
  g("msbAlignFlag", gi.getGeometryMSBAlignFlag());
  g("bitDepth3D", gi.getGeometry3DCoordinatesBitDepth());
  g("auxiliaryCodecId", gi.getAuxiliaryGeometryCodecId());
  const AttributeInformation& ai = vps.getAttributeInformation();
  out("attributeCount", ai.getAttributeCount());
  // Runs over the entries that are stored, not over the attribute count written just before, so
  // the index cannot leave the list even if the two disagree.
  for (size_t i = 0; i < ai.getAttributes().size(); ++i) {
    const AttributeEntry& entry = ai.getAttributes()[i];
    const Lines a = out.sub("attribute", i);
    a("typeId", entry.getAttributeTypeId());
    a("codecId", entry.getAttributeCodecId());
    a("auxiliaryCodecId", entry.getAuxiliaryAttributeCodecId());
    a("mapAbsoluteCodingPersistenceFlag", entry.getAttributeMapAbsoluteCodingPersistenceFlag());
    a("dimensionMinus1", entry.getAttributeDimensionMinus1());
    a("dimensionPartitionsMinus1", entry.getAttributeDimensionPartitionsMinus1());
    // The field holds the number of partitions minus 1, hence the <=: a value of 0 writes one
    // partition and a value of 2 writes three.
    for (size_t p = 0; p <= entry.getAttributeDimensionPartitionsMinus1(); ++p) {
      a("partitionChannelsMinus1[" + std::to_string(p) + "]", entry.getAttributePartitionChannelsMinus1(p));
    }
    a("bitDepth2D", entry.getAttribute2DBitDepth());
    a("msbAlignFlag", entry.getAttributeMSBAlignFlag());
  }
  out("extensionPresentFlag", vps.getExtensionPresentFlag());
  out("extension8Bits", vps.getExtension8Bits());
  // The declared length and, on the next line, the stored bytes with their own size are written
  // separately, so that a difference between them stays visible.
  out("extensionLength", vps.getExtensionLength());
  out.bytes("extensionData", vps.getExtensionDataBytes().data(), vps.getExtensionDataBytes().size());
}

// Writes a reference list, for the lists of an ASPS and for the one of a tile header alike. The
// short-term and the long-term fields of an entry are both written whichever of them the entry's
// flag selects, so that the set of lines depends on the number of entries alone.
void dumpRefList(const Lines& out, const RefListStruct& rls) {
  out("numRefEntries", rls.getNumRefEntries());
  for (size_t i = 0; i < rls.getNumRefEntries(); ++i) {
    const Lines e = out.sub("entry", i);
    e("stRefAtlasFrameFlag", rls.getStRefAtlasFrameFlag(i));
    e("absDeltaAfocSt", rls.getAbsDeltaAfocSt(i));
    e("strafEntrySignFlag", rls.getStrafEntrySignFlag(i));
    e("afocLsbLt", rls.getAfocLsbLt(i));
  }
}

void dumpHrdSubLayer(const Lines& out, const HrdSubLayerParameters& hlsp, uint32_t count) {
  // The count comes from the caller and the entries have a fixed capacity, so both limit the loop;
  // a count of 0 writes nothing.
  for (size_t j = 0; j < count && j < HrdSubLayerParameters::MAX_NUM_ENTRIES; ++j) {
    const Lines e = out.sub("entry", j);
    e("bitRateValue", hlsp.getBitRateValue(j));
    e("cabSizeValue", hlsp.getCabSizeValue(j));
    e("cbrFlag", hlsp.getCbrFlag(j));
  }
}

// Writes the VUI with its HRD, video resolution and coordinate system parts. The present flags are
// written as fields but do not gate the parts they announce, so the default values of an absent
// part are in the text as well. The caller decides whether there is a VUI to write at all.
void dumpVui(const Lines& out, const VUIParameters& vui) {
  out("timingInfoPresentFlag", vui.getTimingInfoPresentFlag());
  out("numUnitsInTick", vui.getNumUnitsInTick());
  out("timeScale", vui.getTimeScale());
  out("pocProportionalToTimingFlag", vui.getPocProportionalToTimingFlag());
  out("numTicksPocDiffOne", vui.getNumTicksPocDiffOne());
  out("hrdParametersPresentFlag", vui.getHrdParametersPresentFlag());
  const HrdParameters& hrd = vui.getHrdParameters();
  const Lines h = out.sub("hrd");
  h("nalParametersPresentFlag", hrd.getNalParametersPresentFlag());
  h("aclParametersPresentFlag", hrd.getAclParametersPresentFlag());
  h("bitRateScale", hrd.getBitRateScale());
  h("cabSizeScale", hrd.getCabSizeScale());
  // Index 0 is used for this and the following HRD fields, so the text covers the first entry
  // alone.
  h("fixedAtlasRateGeneralFlag", hrd.getFixedAtlasRateGeneralFlag(0));
  h("fixedAtlasRateWithinCasFlag", hrd.getFixedAtlasRateWithinCasFlag(0));
  h("elementalDurationInTc", hrd.getElementalDurationInTc(0));
  h("lowDelayFlag", hrd.getLowDelayFlag(0));
  h("cabCnt", hrd.getCabCnt(0));
  // The NAL and the ACL parameters share one count, and their separate paths "nal" and "acl" keep
  // entries with the same index apart.
  dumpHrdSubLayer(h.sub("nal"), hrd.getHrdSubLayerParameters(HrdParameters::HRD_NAL), hrd.getCabCnt(0));
  dumpHrdSubLayer(h.sub("acl"), hrd.getHrdSubLayerParameters(HrdParameters::HRD_ACL), hrd.getCabCnt(0));
  out("tileRestrictionsPresentFlag", vui.getTileRestrictionsPresentFlag());
  out("fixedAtlasTileStructureFlag", vui.getFixedAtlasTileStructureFlag());
  out("fixedVideoTileStructureFlag", vui.getFixedVideoTileStructureFlag());
  out("constrainedTilesAcrossV3cComponentsIdc", vui.getConstrainedTilesAcrossV3cComponentsIdc());
  out("maxNumTilesPerAtlas", vui.getMaxNumTilesPerAtlas());
  out("maxCodedVideoResolutionPresentFlag", vui.getMaxCodedVideoResolutionPresentFlag());
  const MaxCodedVideoResolution& mcvr = vui.getMaxCodedVideoResolution();
  const Lines r = out.sub("maxCodedVideoResolution");
  r("occupancyResolutionPresentFlag", mcvr.getOccupancyResolutionPresentFlag());
  r("occupancyWidth", mcvr.getOccupancyWidth());
  r("occupancyHeight", mcvr.getOccupancyHeight());
  r("geometryResolutionPresentFlag", mcvr.getGeometryResolutionPresentFlag());
  r("geometryWidth", mcvr.getGeometryWidth());
  r("geometryHeight", mcvr.getGeometryHeight());
  r("attributeResolutionPresentFlag", mcvr.getAttributeResolutionPresentFlag());
  r("attributeWidth", mcvr.getAttributeWidth());
  r("attributeHeight", mcvr.getAttributeHeight());
  out("coordinateSystemParametersPresentFlag", vui.getCoordinateSystemParametersPresentFlag());
  const CoordinateSystemParameters& csp = vui.getCoordinateSystemParameters();
  const Lines s = out.sub("coordinateSystem");
  s("forwardAxis", csp.getForwardAxis());
  s("deltaLeftAxisMinus1", csp.getDeltaLeftAxisMinus1());
  s("forwardSign", csp.getForwardSign());
  s("leftSign", csp.getLeftSign());
  s("upSign", csp.getUpSign());
  out("unitInMetresFlag", vui.getUnitInMetresFlag());
  out("displayBoxInfoPresentFlag", vui.getDisplayBoxInfoPresentFlag());
  out("anchorPointPresentFlag", vui.getAnchorPointPresentFlag());
  // Origin, size and anchor point are written together per axis, under axis[0] to axis[2].
  for (size_t d = 0; d < 3; ++d) {
    const Lines a = out.sub("axis", d);
    a("displayBoxOrigin", vui.getDisplayBoxOrigin(d));
    a("displayBoxSize", vui.getDisplayBoxSize(d));
    a("anchorPoint", vui.getAnchorPoint(d));
  }
}

// Writes an ASPS in a fixed order. Two parts depend on a flag, the PLR information and the VUI;
// the remaining fields are written in every case, including those of the V-PCC extension, so a
// value left at its default can be compared as well.
void dumpAsps(const Lines& out, const AtlasSequenceParameterSetRbsp& asps) {
  out("id", asps.getAtlasSequenceParameterSetId());
  out("frameWidth", asps.getFrameWidth());
  out("frameHeight", asps.getFrameHeight());
  out("geometry3DBitDepthMinus1", asps.getGeometry3DBitDepthMinus1());
  out("geometry2DBitDepthMinus1", asps.getGeometry2DBitDepthMinus1());
  out("log2MaxAtlasFrameOrderCntLsb", asps.getLog2MaxAtlasFrameOrderCntLsb());
  out("maxDecAtlasFrameBuffering", asps.getMaxDecAtlasFrameBuffering());
  out("longTermRefAtlasFramesFlag", asps.getLongTermRefAtlasFramesFlag());
  out("numRefAtlasFrameListsInAsps", asps.getNumRefAtlasFrameListsInAsps());
  for (size_t i = 0; i < asps.getNumRefAtlasFrameListsInAsps(); ++i) {
    dumpRefList(out.sub("refList", i), asps.getRefListStruct(i));
  }
  out("useEightOrientationsFlag", asps.getUseEightOrientationsFlag());
  out("extendedProjectionEnabledFlag", asps.getExtendedProjectionEnabledFlag());
  out("maxNumberProjections", asps.getMaxNumberProjections());
  out("normalAxisLimitsQuantizationEnabledFlag", asps.getNormalAxisLimitsQuantizationEnabledFlag());
  out("normalAxisMaxDeltaValueEnabledFlag", asps.getNormalAxisMaxDeltaValueEnabledFlag());
  out("patchPrecedenceOrderFlag", asps.getPatchPrecedenceOrderFlag());
  out("log2PatchPackingBlockSize", asps.getLog2PatchPackingBlockSize());
  out("patchSizeQuantizerPresentFlag", asps.getPatchSizeQuantizerPresentFlag());
  out("mapCount", asps.getMapCount());
  out("pixelDeinterleavingEnabledFlag", asps.getPixelDeinterleavingEnabledFlag());
  // Limited by the parsed count and by the capacity of the array, like the map loop of the VPS.
  for (size_t map = 0; map < asps.getMapCount() && map < AtlasSequenceParameterSetRbsp::MAX_NUM_MAPS; ++map) {
    out("mapPixelDeinterleavingFlag[" + std::to_string(map) + "]", asps.getMapPixelDeinterleavingFlag(map));
  }
  out("rawPatchEnabledFlag", asps.getRawPatchEnabledFlag());
  out("eomPatchEnabledFlag", asps.getEomPatchEnabledFlag());
  out("eomFixBitCount", asps.getEomFixBitCount());
  out("auxiliaryVideoEnabledFlag", asps.getAuxiliaryVideoEnabledFlag());
  out("plrEnabledFlag", asps.getPlrEnabledFlag());
  // The flag itself is already written above, so a text without "plr" lines still tells why they
  // are absent.
  if (asps.getPlrEnabledFlag() != 0) {
    for (size_t map = 0; map < asps.getMapCount() && map < AtlasSequenceParameterSetRbsp::MAX_NUM_MAPS; ++map) {
      const PLRInformation& plri = asps.getPlrInformation(map);
      const Lines p = out.sub("plr", map);
      p("mapPresentFlag", plri.getMapPresentFlag());
      p("numberOfModes", plri.getNumberOfModes());
      p("blockThresholdPerPatch", plri.getBlockThresholdPerPatch());
      // The number of modes is parsed as well and gets the same double limit: a number above
      // MAX_NUM_MODES is shown in the numberOfModes line, while the entries stop at the capacity.
      for (size_t j = 0; j < plri.getNumberOfModes() && j < PLRInformation::MAX_NUM_MODES; ++j) {
        const Lines m = p.sub("mode", j);
        m("interpolateFlag", plri.getInterpolateFlag(j));
        m("fillingFlag", plri.getFillingFlag(j));
        m("minimumDepth", plri.getMinimumDepth(j));
        m("neighbourMinus1", plri.getNeighbourMinus1(j));
      }
    }
  }
  out("vuiParametersPresentFlag", asps.getVuiParametersPresentFlag());
  if (asps.getVuiParametersPresentFlag() != 0) {
    dumpVui(out.sub("vui"), asps.getVuiParameters());
  }
  out("extensionPresentFlag", asps.getExtensionPresentFlag());
  out("vpccExtensionPresentFlag", asps.getVpccExtensionPresentFlag());
  out("extension7Bits", asps.getExtension7Bits());
  // The dot in the names below gives the same paths as a nested writer for "vpcc" would.
  const AspsVpccExtension& ext = asps.getAspsVpccExtension();
  out("vpcc.removeDuplicatePointEnabledFlag", ext.getRemoveDuplicatePointEnabledFlag());
  out("vpcc.surfaceThickness", ext.getSurfaceThickness());
}

// Writes the size ahead of the elements. Lists of different length then part at the size line, and
// an empty list leaves a line as well.
void dumpList(const Lines& out, const std::string& name, const std::vector<uint16_t>& list) {
  out(name + ".size", list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    out(name + "[" + std::to_string(i) + "]", list[i]);
  }
}

void dumpAfps(const Lines& out, const AtlasFrameParameterSetRbsp& afps) {
  out("id", afps.getAtlasFrameParameterSetId());
  out("aspsId", afps.getAtlasSequenceParameterSetId());
  const AtlasFrameTileInformation& afti = afps.getAtlasFrameTileInformation();
  const Lines t = out.sub("tileInformation");
  t("singleTileInAtlasFrameFlag", afti.getSingleTileInAtlasFrameFlag());
  t("uniformPartitionSpacingFlag", afti.getUniformPartitionSpacingFlag());
  t("numPartitionColumns", afti.getNumPartitionColumns());
  t("numPartitionRows", afti.getNumPartitionRows());
  t("singlePartitionPerTileFlag", afti.getSinglePartitionPerTileFlag());
  t("numTilesInAtlasFrame", afti.getNumTilesInAtlasFrame());
  // Partition corners are written for frames of several tiles whose tiles may span more than one
  // partition. With a single tile, or with one partition per tile, the lines are left out.
  const bool tilePartitions = afti.getSingleTileInAtlasFrameFlag() == 0 && afti.getSinglePartitionPerTileFlag() == 0;
  // The flag is part of the loop condition: when it is false the loop ends before its first pass
  // and no corner is read.
  for (size_t i = 0; tilePartitions && i < afti.getNumTilesInAtlasFrame(); ++i) {
    const Lines e = t.sub("tile", i);
    e("topLeftPartitionIdx", afti.getTopLeftPartitionIdx(i));
    e("bottomRightPartitionColumnOffset", afti.getBottomRightPartitionColumnOffset(i));
    e("bottomRightPartitionRowOffset", afti.getBottomRightPartitionRowOffset(i));
  }
  t("auxiliaryVideoTileRowWidth", afti.getAuxiliaryVideoTileRowWidth());
  // Unlike the corners, the heights are written for every tile of the frame, also when there is a
  // single one.
  for (size_t i = 0; i < afti.getNumTilesInAtlasFrame(); ++i) {
    t("auxiliaryVideoTileRowHeight[" + std::to_string(i) + "]", afti.getAuxiliaryVideoTileRowHeight(i));
  }
  t("signalledTileIdLength", afti.getSignalledTileIdLength());
  // Ids are written when the stream signals them. The length line above is written in both cases.
  if (afti.getSignalledTileIdFlag()) {
    for (size_t i = 0; i < afti.getNumTilesInAtlasFrame(); ++i) {
      t("tileId[" + std::to_string(i) + "]", afti.getTileId(i));
    }
  }
  dumpList(t, "partitionWidths", afti.getPartitionWidths());
  dumpList(t, "partitionHeights", afti.getPartitionHeights());
  dumpList(t, "partitionPosXs", afti.getPartitionPosXs());
  dumpList(t, "partitionPosYs", afti.getPartitionPosYs());
  out("outputFlagPresentFlag", afps.getOutputFlagPresentFlag());
  out("numRefIdxDefaultActive", afps.getNumRefIdxDefaultActive());
  out("additionalLtAfocLsbLen", afps.getAdditionalLtAfocLsbLen());
  out("lodModeEnabledFlag", afps.getLodModeEnabledFlag());
  out("raw3DOffsetBitCountExplicitModeFlag", afps.getRaw3DOffsetBitCountExplicitModeFlag());
  out("extensionPresentFlag", afps.getExtensionPresentFlag());
  out("extension8Bits", afps.getExtension8Bits());
}

// Writes the header of one tile layer. The ids of its parameter sets are written as plain numbers;
// resolving them is left to dumpSyntax, so a header that names an absent set can still be dumped.
void dumpTileHeader(const Lines& out, const AtlasTileHeader& ath) {
  out("noOutputOfPriorAtlasFramesFlag", ath.getNoOutputOfPriorAtlasFramesFlag());
  out("afpsId", ath.getAtlasFrameParameterSetId());
  out("aapsId", ath.getAtlasAdaptationParameterSetId());
  out("atlasOutputFlag", ath.getAtlasOutputFlag());
  out("id", ath.getId());
  out("type", ath.getType());
  out("atlasFrmOrderCntLsb", ath.getAtlasFrmOrderCntLsb());
  out("refAtlasFrameListAspsFlag", ath.getRefAtlasFrameListAspsFlag());
  out("refAtlasFrameListIdx", ath.getRefAtlasFrameListIdx());
  const RefListStruct& rls = ath.getRefListStruct();
  dumpRefList(out.sub("refList"), rls);
  // There is one pair of additional LSB fields per entry of the reference list just written, so
  // the list's count bounds this loop too. Each pair is written even when its present flag is 0.
  for (size_t j = 0; j < rls.getNumRefEntries(); ++j) {
    const Lines e = out.sub("additionalAfocLsb", j);
    e("presentFlag", ath.getAdditionalAfocLsbPresentFlag(j));
    e("val", ath.getAdditionalAfocLsbVal(j));
  }
  out("posMinDQuantizer", ath.getPosMinDQuantizer());
  out("posDeltaMaxDQuantizer", ath.getPosDeltaMaxDQuantizer());
  out("patchSizeXInfoQuantizer", ath.getPatchSizeXInfoQuantizer());
  out("patchSizeYInfoQuantizer", ath.getPatchSizeYInfoQuantizer());
  out("raw3dOffsetAxisBitCount", ath.getRaw3dOffsetAxisBitCount());
  out("numRefIdxActiveOverrideFlag", ath.getNumRefIdxActiveOverrideFlag());
  out("numRefIdxActive", ath.getNumRefIdxActive());
  out("frameIndex", ath.getFrameIndex());
}

// Writes the PLR data of a patch in one of two forms, chosen by the level. The block counts and
// the level come first, so that two patches with different levels part there and not in the lines
// that follow.
void dumpPlr(const Lines& out, const PLRData& plrd) {
  out("blockCountX", plrd.getBlockCountX());
  out("blockCountY", plrd.getBlockCountY());
  out("level", plrd.getLevel());
  // A level other than 0 means one flag and one mode for the whole patch, and the function ends
  // here. Level 0 has a flag and a mode for each block.
  if (plrd.getLevel() != 0) {
    out("presentFlag", plrd.getPresentFlag());
    out("modeMinus1", plrd.getModeMinus1());
    return;
  }
  for (size_t j = 0; j < plrd.getBlockCount(); ++j) {
    const Lines b = out.sub("block", j);
    b("presentFlag", plrd.getPresentBlockFlag(j));
    b("modeMinus1", plrd.getBlockModeMinus1(j));
  }
}

void dumpIntra(const Lines& out, const PatchDataUnit& pdu) {
  out("2dPosX", pdu.get2dPosX());
  out("2dPosY", pdu.get2dPosY());
  out("2dSizeXMinus1", pdu.get2dSizeXMinus1());
  out("2dSizeYMinus1", pdu.get2dSizeYMinus1());
  out("3dOffsetU", pdu.get3dOffsetU());
  out("3dOffsetV", pdu.get3dOffsetV());
  out("3dOffsetD", pdu.get3dOffsetD());
  out("3dRangeD", pdu.get3dRangeD());
  out("projectionId", pdu.getProjectionId());
  out("orientationIndex", pdu.getOrientationIndex());
  out("lodEnabledFlag", pdu.getLodEnabledFlag());
  out("lodScaleXMinus1", pdu.getLodScaleXMinus1());
  out("lodScaleYIdc", pdu.getLodScaleYIdc());
}

// Position, size and offset are written as the unit holds them, as values relative to the
// reference patch where the syntax codes them so. Nothing is resolved against the reference, which
// keeps this a comparison of syntax and not of decoded patches.
void dumpInter(const Lines& out, const InterPatchDataUnit& ipdu) {
  out("refIndex", ipdu.getRefIndex());
  out("refPatchIndex", ipdu.getRefPatchIndex());
  out("2dPosX", ipdu.get2dPosX());
  out("2dPosY", ipdu.get2dPosY());
  out("2dDeltaSizeX", ipdu.get2dDeltaSizeX());
  out("2dDeltaSizeY", ipdu.get2dDeltaSizeY());
  out("3dOffsetU", ipdu.get3dOffsetU());
  out("3dOffsetV", ipdu.get3dOffsetV());
  out("3dOffsetD", ipdu.get3dOffsetD());
  out("3dRangeD", ipdu.get3dRangeD());
}

// The two override flags tell whether the 2D and the 3D values are signalled. The values are
// written regardless, so those that were not signalled take part in the comparison as they stand
// in the unit.
void dumpMerge(const Lines& out, const MergePatchDataUnit& mpdu) {
  out("refIndex", mpdu.getRefIndex());
  out("override2dParamsFlag", mpdu.getOverride2dParamsFlag());
  out("2dPosX", mpdu.get2dPosX());
  out("2dPosY", mpdu.get2dPosY());
  out("2dDeltaSizeX", mpdu.get2dDeltaSizeX());
  out("2dDeltaSizeY", mpdu.get2dDeltaSizeY());
  out("override3dParamsFlag", mpdu.getOverride3dParamsFlag());
  out("3dOffsetU", mpdu.get3dOffsetU());
  out("3dOffsetV", mpdu.get3dOffsetV());
  out("3dOffsetD", mpdu.get3dOffsetD());
  out("3dRangeD", mpdu.get3dRangeD());
}

void dumpRaw(const Lines& out, const RawPatchDataUnit& rpdu) {
  out("patchInAuxiliaryVideoFlag", rpdu.getPatchInAuxiliaryVideoFlag());
  out("2dPosX", rpdu.get2dPosX());
  out("2dPosY", rpdu.get2dPosY());
  out("2dSizeXMinus1", rpdu.get2dSizeXMinus1());
  out("2dSizeYMinus1", rpdu.get2dSizeYMinus1());
  out("3dOffsetU", rpdu.get3dOffsetU());
  out("3dOffsetV", rpdu.get3dOffsetV());
  out("3dOffsetD", rpdu.get3dOffsetD());
  out("pointsMinus1", rpdu.getPointsMinus1());
}

void dumpEom(const Lines& out, const EOMPatchDataUnit& epdu) {
  out("patchInAuxiliaryVideoFlag", epdu.getPatchInAuxiliaryVideoFlag());
  out("2dPosX", epdu.get2dPosX());
  out("2dPosY", epdu.get2dPosY());
  out("2dSizeX", epdu.get2dSizeX());
  out("2dSizeY", epdu.get2dSizeY());
  out("patchCount", epdu.getPatchCount());
  // One pair per associated patch; a patch count of 0 leaves just the fields above.
  for (size_t i = 0; i < epdu.getPatchCount(); ++i) {
    const Lines e = out.sub("entry", i);
    e("associatedPatchIdx", epdu.getAssociatedPatchIdx(i));
    e("points", epdu.getPoints(i));
  }
}

// The record the mode selects in a tile of the type; PLR data with the ASPS's PLR on.
void dumpPatch(const Lines& out, const PatchInformationData& pid, uint32_t tileType, bool plr) {
  out("tileIndex", pid.getTileIndex());
  out("patchIndex", pid.getPatchIndex());
  // The mode has a meaning only together with the tile type: the same number is compared with the
  // I_ names in an intra tile and with the P_ names in a predicted one. The number is written
  // before it is interpreted, so an unknown mode can be seen in the text.
  const uint8_t mode = pid.getPatchMode();
  out("mode", mode);
  // A common kind for both tile types, so that the choice of the record and the PLR test below are
  // written once. It starts as None and stays so for an unknown tile type or mode.
  enum class Kind { Intra, Inter, Merge, Skip, Raw, Eom, None } kind = Kind::None;
  if (tileType == I_TILE) {
    kind = mode == I_INTRA ? Kind::Intra : mode == I_RAW ? Kind::Raw : mode == I_EOM ? Kind::Eom : Kind::None;
  } else if (tileType == P_TILE) {
    switch (mode) {
      case P_SKIP: kind = Kind::Skip; break;
      case P_MERGE: kind = Kind::Merge; break;
      case P_INTER: kind = Kind::Inter; break;
      case P_INTRA: kind = Kind::Intra; break;
      case P_RAW: kind = Kind::Raw; break;
      case P_EOM: kind = Kind::Eom; break;
      default: break;
    }
  } else if (tileType == SKIP_TILE) {
    // In a skip tile each patch is a skipped one, so the mode is not looked at.
    kind = Kind::Skip;
  }
  // Reads the one record that belongs to the kind and leaves the others of the patch alone, since
  // they are not part of what was coded. A skipped patch has no record and ends with its index and
  // mode lines.
  switch (kind) {
    case Kind::Intra: dumpIntra(out.sub("intra"), pid.getPatchDataUnit()); break;
    case Kind::Inter: dumpInter(out.sub("inter"), pid.getInterPatchDataUnit()); break;
    case Kind::Merge: dumpMerge(out.sub("merge"), pid.getMergePatchDataUnit()); break;
    case Kind::Raw: dumpRaw(out.sub("raw"), pid.getRawPatchDataUnit()); break;
    case Kind::Eom: dumpEom(out.sub("eom"), pid.getEOMPatchDataUnit()); break;
    case Kind::Skip:
    case Kind::None: break;
  }
  // Raw, EOM and skipped patches get no PLR lines even when the ASPS has PLR on.
  if (plr && (kind == Kind::Intra || kind == Kind::Inter || kind == Kind::Merge)) {
    dumpPlr(out.sub("plr"), pid.getPLRData());
  }
}

// Gives a readable name for the payload type. The results are string literals, so the pointer
// stays valid. Types not listed share "unknown", which loses nothing because dumpSei writes the
// number beside the name.
const char* payloadName(int32_t type) {
  switch (type) {
    case BUFFERING_PERIOD: return "bufferingPeriod";
    case ATLAS_FRAME_TIMING: return "atlasFrameTiming";
    case FILLER_PAYLOAD: return "fillerPayload";
    case USER_DATA_REGISTERED_ITUT_T35: return "userDataRegisteredItuT35";
    case USER_DATA_UNREGISTERED: return "userDataUnregistered";
    case RECOVERY_POINT: return "recoveryPoint";
    case NO_RECONSTRUCTION: return "noReconstruction";
    case TIME_CODE: return "timeCode";
    case SEI_MANIFEST: return "seiManifest";
    case SEI_PREFIX_INDICATION: return "seiPrefixIndication";
    case ACTIVE_SUB_BITSTREAMS: return "activeSubBitstreams";
    case COMPONENT_CODEC_MAPPING: return "componentCodecMapping";
    case SCENE_OBJECT_INFORMATION: return "sceneObjectInformation";
    case OBJECT_LABEL_INFORMATION: return "objectLabelInformation";
    case PATCH_INFORMATION: return "patchInformation";
    case VOLUMETRIC_RECTANGLE_INFORMATION: return "volumetricRectangleInformation";
    case ATLAS_INFORMATION: return "atlasInformation";
    case VIEWPORT_CAMERA_PARAMETERS: return "viewportCameraParameters";
    case VIEWPORT_POSITION: return "viewportPosition";
    case DECODED_ATLAS_INFORMATION_HASH: return "decodedAtlasInformationHash";
    case ATTRIBUTE_TRANSFORMATION_PARAMS: return "attributeTransformationParams";
    case OCCUPANCY_SYNTHESIS: return "occupancySynthesis";
    case GEOMETRY_SMOOTHING: return "geometrySmoothing";
    case ATTRIBUTE_SMOOTHING: return "attributeSmoothing";
    case RESERVED_SEI_MESSAGE: return "reserved";
    default: return "unknown";
  }
}

// Writes the part that the occupancy synthesis and the geometry smoothing messages have in common
// through their base class: the flags and the indices of the instances the message updates.
void dumpInstanceUpdates(const Lines& out, const SEIInstanceUpdates& sei) {
  out("persistenceFlag", sei.getPersistenceFlag());
  out("resetFlag", sei.getResetFlag());
  out("instancesUpdated", sei.getInstancesUpdated());
  for (size_t i = 0; i < sei.getInstancesUpdated(); ++i) {
    out("instanceIndex[" + std::to_string(i) + "]", sei.getInstanceIndex(i));
  }
}

// Writes the name and the number of the payload type for every message, then the content of those
// classes it knows. A message of another class ends after the two lines, so a difference in its
// content does not show. A new message class needs a branch of its own here.
void dumpSei(const Lines& out, const SEI& sei) {
  const int32_t type = sei.getPayloadType();
  out.text("payload", payloadName(type));
  out("payloadType", type);
  // The class of the object selects the branch, not the payload type, so the cast pointer can be
  // used without a further check of the type number.
  if (const auto* ccm = dynamic_cast<const SEIComponentCodecMapping*>(&sei)) {
    out("cancelFlag", ccm->getComponentCodecCancelFlag());
    out("codecMappingsCount", ccm->getCodecMappingsCount());
    for (size_t i = 0; i < ccm->getCodecMappingsCount(); ++i) {
      const Lines m = out.sub("mapping", i);
      m("codecId", ccm->getCodecId(i));
      // The code is looked up by codec id and not by the position i in the list.
      m.text("codec4cc", ccm->getCodec4cc(ccm->getCodecId(i)));
    }
  } else if (const auto* os = dynamic_cast<const SEIOccupancySynthesis*>(&sei)) {
    dumpInstanceUpdates(out, *os);
    // Slots are addressed by instance index, while the updates above are a list of such indices.
    // All slots are written, also those the message did not update, so an unexpected change in one
    // of them shows.
    for (size_t k = 0; k < os->getNumInstanceSlots(); ++k) {
      const Lines m = out.sub("instance", k);
      m("cancelFlag", os->getInstanceCancelFlag(k));
      m("methodType", os->getMethodType(k));
      m("pbfLog2ThresholdMinus1", os->getPbfLog2ThresholdMinus1(k));
      m("pbfPassesCountMinus1", os->getPbfPassesCountMinus1(k));
      m("pbfFilterSizeMinus1", os->getPbfFilterSizeMinus1(k));
    }
  } else if (const auto* gs = dynamic_cast<const SEIGeometrySmoothing*>(&sei)) {
    dumpInstanceUpdates(out, *gs);
    for (size_t k = 0; k < gs->getNumInstanceSlots(); ++k) {
      const Lines m = out.sub("instance", k);
      m("cancelFlag", gs->getInstanceCancelFlag(k));
      m("methodType", gs->getMethodType(k));
      m("filterEomPointsFlag", gs->getFilterEomPointsFlag(k));
      m("gridSizeMinus2", gs->getGridSizeMinus2(k));
      m("threshold", gs->getThreshold(k));
    }
  } else if (const auto* as = dynamic_cast<const SEIAttributeSmoothing*>(&sei)) {
    // The instance updates belong to each attribute here and not to the whole message, so
    // dumpInstanceUpdates does not fit and the shared fields are written directly.
    out("persistenceFlag", as->getPersistenceFlag());
    out("resetFlag", as->getResetFlag());
    out("numAttributesUpdated", as->getNumAttributesUpdated());
    for (size_t j = 0; j < as->getNumAttributesUpdated(); ++j) {
      out("attributeIdx[" + std::to_string(j) + "]", as->getAttributeIdx(j));
    }
    for (size_t k = 0; k < as->getNumAttributeSlots(); ++k) {
      const Lines a = out.sub("attribute", k);
      a("cancelFlag", as->getAttributeSmoothingCancelFlag(k));
      a("instancesUpdated", as->getInstancesUpdated(k));
      // The number of slots is asked for per attribute, since attributes may differ in it. The
      // path then has two levels, such as "attribute[0].instance[2]".
      for (size_t m = 0; m < as->getNumInstanceSlots(k); ++m) {
        const Lines i = a.sub("instance", m);
        i("cancelFlag", as->getInstanceCancelFlag(k, m));
        i("methodType", as->getMethodType(k, m));
        i("filterEomPointsFlag", as->getFilterEomPointsFlag(k, m));
        i("gridSizeMinus2", as->getGridSizeMinus2(k, m));
        i("threshold", as->getThreshold(k, m));
        i("thresholdVariation", as->getThresholdVariation(k, m));
        i("thresholdDifference", as->getThresholdDifference(k, m));
      }
    }
  } else if (const auto* reserved = dynamic_cast<const SEIReservedSeiMessage*>(&sei)) {
    // A reserved message has no known fields, so its raw bytes are compared.
    out.bytes("payloadBytes", reserved->getPayload().data(), reserved->getPayload().size());
  }
}

// Writes the number of messages and then each of them in list order. The entries are dereferenced
// without a test, so the list must not hold null pointers.
void dumpSeiList(const Lines& out, const SEIMessages& messages) {
  out("count", messages.size());
  for (size_t i = 0; i < messages.size(); ++i) {
    dumpSei(out.sub("message", i), *messages[i]);
  }
}

}  // namespace

// Writes the whole store. The syntax is taken by non-const reference but is just read here through
// its getters. The buffer, if given, must be the one the video data points into; with null the
// offsets are left out.
std::string dumpSyntax(PCCHighLevelSyntax& syntax, const uint8_t* buffer) {
  std::ostringstream text;
  // The counts and unit headers get the prefix "store". The structures below start paths of their
  // own, such as "vps[0]", because they are built from the stream and not with sub.
  const Lines out(text, "store");
  out("activeVpsId", syntax.getActiveVpsId());
  // Four unit headers are written whether or not the stream had a unit for each, which keeps these
  // lines the same in number for every stream.
  for (int32_t i = 0; i < 4; ++i) {
    dumpUnitHeader(out.sub("unitHeader", static_cast<size_t>(i)), syntax.getV3CUnitHeader(i));
  }
  const std::vector<V3CParameterSet>& vpsList = syntax.getVpsList();
  out("vpsCount", vpsList.size());
  for (size_t i = 0; i < vpsList.size(); ++i) {
    dumpVps(Lines(text, "vps[" + std::to_string(i) + "]"), vpsList[i]);
  }
  const std::vector<AtlasSequenceParameterSetRbsp>& aspsList = syntax.getAtlasSequenceParameterSetList();
  out("aspsCount", aspsList.size());
  for (size_t i = 0; i < aspsList.size(); ++i) {
    dumpAsps(Lines(text, "asps[" + std::to_string(i) + "]"), aspsList[i]);
  }
  const std::vector<AtlasFrameParameterSetRbsp>& afpsList = syntax.getAtlasFrameParameterSetList();
  out("afpsCount", afpsList.size());
  for (size_t i = 0; i < afpsList.size(); ++i) {
    dumpAfps(Lines(text, "afps[" + std::to_string(i) + "]"), afpsList[i]);
  }
  const std::vector<AtlasTileLayerRbsp>& layers = syntax.getAtlasTileLayerList();
  out("tileLayerCount", layers.size());
  for (size_t i = 0; i < layers.size(); ++i) {
    const AtlasTileLayerRbsp& atl = layers[i];
    const Lines layer(text, "atl[" + std::to_string(i) + "]");
    dumpTileHeader(layer.sub("header"), atl.getHeader());
    layer("atlasFrmOrderCntVal", atl.getAtlasFrmOrderCntVal());
    layer("atlasFrmOrderCntMsb", atl.getAtlasFrmOrderCntMsb());
    // PLR data can be present when the ASPS behind the tile layer enables it. The way there leads
    // from the header's AFPS id to the AFPS and from its ASPS id to the ASPS; if either set is not
    // in the store the flag stays false and the patches are written without PLR lines.
    bool plr = false;
    if (const AtlasFrameParameterSetRbsp* afps =
            syntax.getAtlasFrameParameterSet(atl.getHeader().getAtlasFrameParameterSetId())) {
      if (const AtlasSequenceParameterSetRbsp* asps =
              syntax.getAtlasSequenceParameterSet(afps->getAtlasSequenceParameterSetId())) {
        plr = asps->getPlrEnabledFlag() != 0;
      }
    }
    const AtlasTileDataUnit& atdu = atl.getTileDataUnit();
    layer("dataUnit.tileIndex", atdu.getTileIndex());
    layer("dataUnit.patchCount", atdu.getPatchCount());
    for (size_t p = 0; p < atdu.getPatchCount(); ++p) {
      // The tile type from the header goes along, because the patch alone does not tell how its
      // mode is to be read.
      dumpPatch(layer.sub("patch", p), atdu.getPatchInformationData(p), atl.getHeader().getType(), plr);
    }
    dumpSeiList(layer.sub("seiPrefix"), atl.getSeiList().getSeiPrefix());
    dumpSeiList(layer.sub("seiSuffix"), atl.getSeiList().getSeiSuffix());
  }
  const std::vector<VideoBitstream>& videos = syntax.getVideoBitstreams();
  out("videoCount", videos.size());
  for (size_t i = 0; i < videos.size(); ++i) {
    const VideoBitstream& video = videos[i];
    const Lines v(text, "video[" + std::to_string(i) + "]");
    v("type", video.getType());
    v.text("name", video.getTypeName());
    v("size", video.getSize());
    // The position is written relative to the buffer, as an address would differ from run to run.
    // Subtracting the pointers is defined only when both lie in the same buffer.
    if (buffer != nullptr) {
      v("offset", static_cast<int64_t>(video.getData() - buffer));
    }
    char hash[24];
    // The video is represented by its size and hash, as its bytes would swamp the text. Sixteen
    // digits and the terminating zero take 17 of the 24 characters; the cast matches the type that
    // %llx expects.
    snprintf(hash, sizeof(hash), "%016llx", static_cast<unsigned long long>(hashBytes(video.getData(), video.getSize())));
    v.text("hash", hash);
  }
  return text.str();
}

std::string firstDifference(const std::string& expected, const std::string& actual) {
  std::istringstream a(expected);
  std::istringstream b(actual);
  std::string lineA;
  std::string lineB;
  for (size_t line = 1;; ++line) {
    // Both texts advance before anything is tested, which keeps the two in step. The loop has no
    // condition of its own and ends at the latest when both texts are used up.
    const bool moreA = static_cast<bool>(std::getline(a, lineA));
    const bool moreB = static_cast<bool>(std::getline(b, lineB));
    if (!moreA && !moreB) {
      return {};
    }
    // The end of one text counts as a difference by itself, so the line strings are compared only
    // when both reads succeeded.
    if (!moreA || !moreB || lineA != lineB) {
      return "line " + std::to_string(line) + ": expected \"" + (moreA ? lineA : "<end>") + "\" / actual \"" +
             (moreB ? lineB : "<end>") + "\"";
    }
  }
}

}  // namespace pcc::test
