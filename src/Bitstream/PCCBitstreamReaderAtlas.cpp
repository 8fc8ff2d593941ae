// Parsers of the atlas sequence parameter set (reference lists, point local
// reconstruction information, V-PCC extension, VUI and HRD) and of the atlas
// frame parameter set with its tile information.
//
// Values are stored as read, apart from the elements whose getters say
// minus1 + 1. A value that its field cannot hold, a count beyond its table or
// beyond the bits left, or a bit width out of range fails the structure.

#include <algorithm>
#include <array>
#include <cstdint>

#include "Bitstream/FieldReader.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCTrace.h"

namespace pcc {

namespace {

// Order count lsbs are kept in 16 bits: asps_log2_max_atlas_frame_order_cnt_lsb_minus4 + 4 <= 16.
constexpr uint32_t MAX_LOG2_MAX_ATLAS_FRAME_ORDER_CNT_LSB_MINUS4 = 12;
// Partition indices and per-tile lists are kept in 16 bits.
constexpr uint64_t MAX_NUM_PARTITIONS = 65536;
// Tile ids are kept in 16 bits.
constexpr uint32_t MAX_SIGNALLED_TILE_ID_LENGTH = 16;

using PartitionSizes = std::array<uint16_t, AtlasFrameTileInformation::MAX_NUM_PARTITION_SIZES>;

// Uniform spacing: one column width and one row height, in units of 64
// samples; the counts are what fits in the frame, rounded down.
bool uniformPartitions(FieldReader& in, AtlasFrameTileInformation& afti, const AtlasSequenceParameterSetRbsp& asps,
                       PartitionSizes& columnWidths, PartitionSizes& rowHeights) {
  // Both sizes are coded minus one, so a coded 1 means a width of 2, or 128 samples. They go into
  // the first slot of each array because uniform spacing needs one size per direction.
  // computePartitionLayout later receives the same arrays.
  columnWidths[0] = in.ueMinus1<uint16_t>();
  rowHeights[0] = in.ueMinus1<uint16_t>();
  // The sizes serve as divisors just below, so a failed read has to leave here first.
  if (!in.ok()) {
    return false;
  }
  // Widening to 32 bits before the multiplication keeps the product in range: 65535 * 64 is
  // 4194240. For example, a frame width of 1300 with a column width of 2 gives 1300 / 128 = 10
  // columns.
  const uint32_t columns = asps.getFrameWidth() / (uint32_t(columnWidths[0]) * 64);
  const uint32_t rows = asps.getFrameHeight() / (uint32_t(rowHeights[0]) * 64);
  afti.setNumPartitionColumns(columns);
  afti.setNumPartitionRows(rows);
  // The traces come before the check, so a refused grid still shows its numbers when tracing is
  // on.
  PCC_TRACEW(L"afti: aspsWidth :%d, partitionWidth: %d, Number of Partitions Hor: %d\n", int(asps.getFrameWidth()),
             int(columnWidths[0]), int(columns));
  PCC_TRACEW(L"afti: aspsHeight :%d, partitionHeight: %d, Number of Partitions Ver: %d\n", int(asps.getFrameHeight()),
             int(rowHeights[0]), int(rows));
  // A column wider than the frame divides down to 0, and so does a row taller than it. Such a grid
  // is refused because tilePartitions divides by the column count.
  return in.require(columns > 0 && rows > 0);
}

// Explicit spacing: every column and row but the last has its size coded.
bool explicitPartitions(FieldReader& in, AtlasFrameTileInformation& afti, const AtlasSequenceParameterSetRbsp& asps,
                        PartitionSizes& columnWidths, PartitionSizes& rowHeights) {
  (void)asps;  // traced only
  const uint32_t columns = in.ueMinus1();
  const uint32_t rows = in.ueMinus1();
  // The loops below write one size fewer than there are columns or rows, so it is count minus one
  // that must fit the array. A count of 0 would wrap to the largest 32-bit value and be refused
  // too.
  if (!in.require(columns - 1 <= columnWidths.size() && rows - 1 <= rowHeights.size())) {
    return false;
  }
  afti.setNumPartitionColumns(columns);
  afti.setNumPartitionRows(rows);
  PCC_TRACEW(L"Number of Partitions Hor: %d\n", int(columns));
  PCC_TRACEW(L"afti: aspsWidth :%d, partitionWidth: ", int(asps.getFrameWidth()));
  // With 4 columns this reads slots 0, 1 and 2. The loop leaves out the last column, whose size is
  // not in the bitstream. Writing the bound as i + 1 < columns avoids a subtraction that could
  // wrap.
  for (uint32_t i = 0; i + 1 < columns; ++i) {
    columnWidths[i] = in.ueMinus1<uint16_t>();
    PCC_TRACEW(L"%d, ", int(columnWidths[i]));
  }
  PCC_TRACEW(L"Number of Partitions Ver: %d\n", int(rows));
  PCC_TRACEW(L"afti: aspsHeight :%d, partitionWidth: ", int(asps.getFrameHeight()));
  for (uint32_t i = 0; i + 1 < rows; ++i) {
    rowHeights[i] = in.ueMinus1<uint16_t>();
    PCC_TRACEW(L"%d, ", int(rowHeights[i]));
  }
  return in.ok();
}

// The values are read back from the tile information, so call this after the tile's partition data
// has been stored.
void traceTilePartitions(const AtlasFrameTileInformation& afti, uint32_t tile) {
  (void)afti;  // traced only
  (void)tile;
  PCC_TRACEW(L"afti: Tile[%d] => partitions:%d,%d,%d\n", int(tile), int(afti.getTopLeftPartitionIdx(tile)),
             int(afti.getBottomRightPartitionColumnOffset(tile)), int(afti.getBottomRightPartitionRowOffset(tile)));
}

// The tiles as rectangles of partitions: one tile per partition, or explicit
// top-left partitions and bottom-right offsets that stay inside the grid.
bool tilePartitions(FieldReader& in, AtlasFrameTileInformation& afti) {
  // The partition counts must be in place before this runs: uniformPartitions or
  // explicitPartitions stores them, and both leave at least one column and one row on success.
  afti.setSinglePartitionPerTileFlag(in.flag());
  const uint32_t columns = afti.getNumPartitionColumns();
  const uint32_t rows = afti.getNumPartitionRows();
  // The product is taken in 64 bits because two 32-bit counts could overflow. The limit of 65536
  // then makes 65535 the highest partition index, which is what the 16-bit casts below rely on.
  const uint64_t partitions = uint64_t(columns) * rows;
  if (!in.require(partitions <= MAX_NUM_PARTITIONS)) {
    return false;
  }
  if (afti.getSinglePartitionPerTileFlag()) {
    const auto tiles = static_cast<uint32_t>(partitions);
    afti.setNumTilesInAtlasFrame(tiles);
    afti.allocateTilePartitions(tiles);
    PCC_TRACEW(L"afti: singlePartitionPerTileFlag = true : %d\n", int(tiles));
    // Tile i is partition i, counted row by row, so no further bits are read for the tiles in this
    // mode.
    for (uint32_t i = 0; i < tiles; ++i) {
      afti.setTopLeftPartitionIdx(i, static_cast<uint16_t>(i));
      traceTilePartitions(afti, i);
    }
    return in.ok();
  }
  const uint32_t tiles = in.ueMinus1();
  // There can be no more tiles than partitions. Checking before the allocation also keeps a huge
  // coded count from sizing the tables.
  if (!in.require(tiles <= partitions)) {
    return false;
  }
  afti.setNumTilesInAtlasFrame(tiles);
  afti.allocateTilePartitions(tiles);
  // The index width follows from the partition count and is not coded. Six partitions take 3 bits,
  // which can also express 6 and 7, so the range of the index still has to be checked after
  // reading.
  const int32_t indexBits = ceilLog2(static_cast<uint32_t>(partitions));
  for (uint32_t i = 0; i < tiles; ++i) {
    const uint32_t topLeft = in.u(indexBits);
    const uint32_t columnOffset = in.ue();
    const uint32_t rowOffset = in.ue();
    // The index splits into column (remainder) and row (quotient). In a grid of 4 columns and 3
    // rows, index 6 is column 2, row 1: a column offset of 1 reaches column 3 and passes, while 2
    // would reach column 4 and fails. The sums are in 64 bits so that an offset near 2^32 cannot
    // wrap back into the grid.
    if (!in.require(topLeft < partitions && topLeft % columns + uint64_t(columnOffset) < columns &&
                    topLeft / columns + uint64_t(rowOffset) < rows)) {
      return false;
    }
    // The casts lose nothing: the index is below 65536, and the offsets are below the column and
    // row counts, neither of which exceeds the partition count.
    afti.setTopLeftPartitionIdx(i, static_cast<uint16_t>(topLeft));
    afti.setBottomRightPartitionColumnOffset(i, static_cast<uint16_t>(columnOffset));
    afti.setBottomRightPartitionRowOffset(i, static_cast<uint16_t>(rowOffset));
    traceTilePartitions(afti, i);
  }
  return in.ok();
}

// Row heights of the tiles in the auxiliary video, one ue(v) per tile.
bool auxiliaryVideoTileRows(FieldReader& in, AtlasFrameTileInformation& afti) {
  afti.setAuxiliaryVideoTileRowWidth(in.ueMinus1());
  // The tile count is set earlier by atlasFrameTileInformation for a single tile, or by
  // tilePartitions. This function must therefore run after the partition step.
  const uint32_t tiles = afti.getNumTilesInAtlasFrame();
  // The shortest ue(v) code is one bit, so a tile count above the bits left cannot be satisfied.
  // Testing this first avoids allocating a table for data that is not there.
  if (!in.countFits(tiles, 1)) {
    return false;
  }
  afti.allocateAuxiliaryVideoTileRowHeight(tiles);
  for (uint32_t i = 0; i < tiles; ++i) {
    afti.setAuxiliaryVideoTileRowHeight(i, in.ue<uint16_t>());
  }
  return in.ok();
}

// Signalled tile ids, or the tile index as id.
bool tileIds(FieldReader& in, AtlasFrameTileInformation& afti) {
  const uint32_t tiles = afti.getNumTilesInAtlasFrame();
  afti.allocateTileId(tiles);
  // A length of 0 stays in place when ids are not signalled. It is replaced below once a coded
  // length has passed its checks.
  afti.setSignalledTileIdLength(0);
  if (!in.flag()) {
    // With at most 65536 tiles the highest index is 65535, so it fits the 16-bit id.
    for (uint32_t i = 0; i < tiles; ++i) {
      afti.setTileId(i, static_cast<uint16_t>(i));
    }
    return in.ok();
  }
  const uint32_t length = in.ueMinus1();
  // Ids have a fixed width, so the space they need is known in advance: 10 tiles with 5-bit ids
  // need 50 bits. A length above 16 would not fit the id field and is refused before any id is
  // read.
  if (!in.require(length <= MAX_SIGNALLED_TILE_ID_LENGTH) || !in.countFits(tiles, length)) {
    return false;
  }
  afti.setSignalledTileIdLength(static_cast<uint8_t>(length));
  for (uint32_t i = 0; i < tiles; ++i) {
    afti.setTileId(i, in.u<uint16_t>(length));
  }
  return in.ok();
}

}  // namespace

// ---- Atlas sequence parameter set --------------------------------------------

bool PCCBitstreamReader::atlasSequenceParameterSetRbsp(AtlasSequenceParameterSetRbsp& asps, PCCHighLevelSyntax& syntax,
                                                       PCCBitstream& bitstream) {
  // The nested parsers build their own FieldReader on the same bitstream, so they continue from
  // the position reached here and leave it after their last field. Fields must be read in this
  // order, and a nested parser's failure reaches the caller through its return value.
  FieldReader in(bitstream);
  asps.setAtlasSequenceParameterSetId(in.ue<uint8_t>());
  asps.setFrameWidth(in.ue<uint16_t>());
  asps.setFrameHeight(in.ue<uint16_t>());
  asps.setGeometry3DBitDepthMinus1(in.u<uint8_t>(5));
  asps.setGeometry2DBitDepthMinus1(in.u<uint8_t>(5));
  const uint32_t log2LsbMinus4 = in.ue();
  if (!in.require(log2LsbMinus4 <= MAX_LOG2_MAX_ATLAS_FRAME_ORDER_CNT_LSB_MINUS4)) {
    return false;
  }
  // The coded range 0 to 12 becomes a width of 4 to 16 bits. refListStruct uses it as the size of
  // the long-term order count fields, and the frame parameter set checks its additional lsbs
  // against it.
  asps.setLog2MaxAtlasFrameOrderCntLsb(static_cast<uint8_t>(log2LsbMinus4 + 4));
  asps.setMaxDecAtlasFrameBuffering(in.ueMinus1<uint8_t>());
  asps.setLongTermRefAtlasFramesFlag(in.flag());
  // Every list takes at least one bit. The count is kept only with its lists.
  const auto lists = in.ue<uint8_t>();
  if (!in.countFits(lists, 1)) {
    return false;
  }
  asps.setNumRefAtlasFrameListsInAsps(lists);
  asps.allocateRefListStruct();
  // refListStruct takes the long-term flag and the order count width from this parameter set, so
  // both must be stored before the first list is parsed.
  for (uint32_t i = 0; i < asps.getNumRefAtlasFrameListsInAsps(); ++i) {
    if (!refListStruct(asps.getRefListStruct(i), asps, bitstream)) {
      return false;
    }
  }
  asps.setUseEightOrientationsFlag(in.flag());
  asps.setExtendedProjectionEnabledFlag(in.flag());
  // Up to 255 projections; a minus-one value of 255 would leave none.
  asps.setMaxNumberProjections(asps.getExtendedProjectionEnabledFlag() ? in.ueMinus1<uint8_t>() : 6);
  asps.setNormalAxisLimitsQuantizationEnabledFlag(in.flag());
  asps.setNormalAxisMaxDeltaValueEnabledFlag(in.flag());
  asps.setPatchPrecedenceOrderFlag(in.flag());
  asps.setLog2PatchPackingBlockSize(in.u<uint8_t>(3));
  asps.setPatchSizeQuantizerPresentFlag(in.flag());
  // Four bits plus one give 1 to 16 maps. The count drives the deinterleaving flags below and the
  // per-map loop of plrInformation.
  asps.setMapCount(static_cast<uint8_t>(in.u(4) + 1));
  asps.setPixelDeinterleavingEnabledFlag(in.flag());
  if (asps.getPixelDeinterleavingEnabledFlag()) {
    for (uint32_t j = 0; j < asps.getMapCount(); ++j) {
      asps.setMapPixelDeinterleavingFlag(j, in.flag());
    }
  }
  asps.setRawPatchEnabledFlag(in.flag());
  asps.setEomPatchEnabledFlag(in.flag());
  // The fixed bit count is in the bitstream only for a single map. Reading it with more maps would
  // shift the fields that follow.
  if (asps.getEomPatchEnabledFlag() && asps.getMapCount() == 1) {
    asps.setEomFixBitCount(static_cast<uint8_t>(in.u(4) + 1));
  }
  // This flag decides whether atlasFrameTileInformation reads auxiliary video tile rows for frame
  // parameter sets that refer to this sequence parameter set. It is coded when raw or EOM patches
  // are enabled.
  if (asps.getRawPatchEnabledFlag() || asps.getEomPatchEnabledFlag()) {
    asps.setAuxiliaryVideoEnabledFlag(in.flag());
  }
  asps.setPlrEnabledFlag(in.flag());
  // Errors so far are caught before the per-map data is parsed. plrInformation depends on the map
  // count stored above.
  if (!in.ok() || (asps.getPlrEnabledFlag() && !plrInformation(asps, syntax, bitstream))) {
    return false;
  }
  asps.setVuiParametersPresentFlag(in.flag());
  if (asps.getVuiParametersPresentFlag() && !vuiParameters(bitstream, asps.getVuiParameters(), asps)) {
    return false;
  }
  asps.setExtensionPresentFlag(in.flag());
  if (asps.getExtensionPresentFlag()) {
    asps.setVpccExtensionPresentFlag(in.flag());
    asps.setExtension7Bits(in.u<uint8_t>(7));
  }
  if (asps.getVpccExtensionPresentFlag() && !aspsVpccExtension(bitstream, asps, asps.getAspsVpccExtension())) {
    return false;
  }
  if (asps.getExtension7Bits()) {
    while (moreRbspData(bitstream)) {
      in.flag();
    }
  }
  bitstream.readRbspTrailingBits();
  return in.ok();
}

// Reads one reference list. A short-term entry is an order count distance with a sign, and a
// long-term entry is the lsbs of an order count. The parameter set must already hold the long-term
// flag and the lsb width.
bool PCCBitstreamReader::refListStruct(RefListStruct& rls, const AtlasSequenceParameterSetRbsp& asps,
                                       PCCBitstream& bitstream) {
  FieldReader in(bitstream);
  const uint32_t count = in.ue();
  // The bound comes before the count is narrowed to 8 bits and before any entry is stored, so the
  // loop stays within the entry limit.
  if (!in.require(count <= RefListStruct::MAX_NUM_REF_ENTRIES)) {
    return false;
  }
  rls.setNumRefEntries(static_cast<uint8_t>(count));
  for (uint32_t i = 0; i < count; ++i) {
    // Without long-term frames the bitstream has no flag here and the entry counts as short-term.
    rls.setStRefAtlasFrameFlag(i, asps.getLongTermRefAtlasFramesFlag() ? in.flag() : 1);
    if (rls.getStRefAtlasFrameFlag(i)) {
      rls.setAbsDeltaAfocSt(i, in.ue<uint16_t>());
      // A distance of 0 has no direction, so no sign bit is coded and 1 is stored. A distance of 3
      // is followed by its sign bit.
      rls.setStrafEntrySignFlag(i, rls.getAbsDeltaAfocSt(i) > 0 ? in.flag() : 1);
    } else {
      rls.setAfocLsbLt(i, in.u<uint16_t>(asps.getLog2MaxAtlasFrameOrderCntLsb()));
    }
  }
  return in.ok();
}

// Reads the point local reconstruction modes map by map. A map whose present flag is 0 contributes
// that one bit and nothing else. A present map has 1 to 16 modes of six bits each, then a block
// threshold of 1 to 64.
bool PCCBitstreamReader::plrInformation(AtlasSequenceParameterSetRbsp& asps, PCCHighLevelSyntax& /*syntax*/,
                                        PCCBitstream& bitstream) {
  FieldReader in(bitstream);
  for (uint32_t m = 0; m < asps.getMapCount(); ++m) {
    PLRInformation& plri = asps.getPlrInformation(m);
    plri.setMapPresentFlag(in.flag());
    if (!plri.getMapPresentFlag()) {
      continue;
    }
    plri.setNumberOfModes(static_cast<uint8_t>(in.u(4) + 1));
    for (uint32_t j = 0; j < plri.getNumberOfModes(); ++j) {
      plri.setInterpolateFlag(j, in.flag());
      plri.setFillingFlag(j, in.flag());
      plri.setMinimumDepth(j, in.u<uint8_t>(2));
      plri.setNeighbourMinus1(j, in.u<uint8_t>(2));
    }
    plri.setBlockThresholdPerPatch(static_cast<uint8_t>(in.u(6) + 1));
  }
  return in.ok();
}

// Surface thickness is coded when pixel deinterleaving or point local reconstruction is enabled,
// and is 1 otherwise. Both flags come from the main part of the parameter set, so this must run
// after they are stored.
bool PCCBitstreamReader::aspsVpccExtension(PCCBitstream& bitstream, AtlasSequenceParameterSetRbsp& asps,
                                           AspsVpccExtension& ext) {
  FieldReader in(bitstream);
  ext.setRemoveDuplicatePointEnabledFlag(in.flag());
  const bool thicknessCoded = asps.getPixelDeinterleavingEnabledFlag() || asps.getPlrEnabledFlag();
  ext.setSurfaceThickness(thicknessCoded ? in.ueMinus1<uint8_t>() : 1);
  return in.ok();
}

bool PCCBitstreamReader::vuiParameters(PCCBitstream& bitstream, VUIParameters& vui,
                                       const AtlasSequenceParameterSetRbsp& asps) {
  FieldReader in(bitstream);
  vui.setTimingInfoPresentFlag(in.flag());
  if (vui.getTimingInfoPresentFlag()) {
    vui.setNumUnitsInTick(in.u(32));
    vui.setTimeScale(in.u(32));
    vui.setPocProportionalToTimingFlag(in.flag());
    if (vui.getPocProportionalToTimingFlag()) {
      vui.setNumTicksPocDiffOne(in.ueMinus1());
    }
    // The HRD flag sits inside the timing information, so without timing information no HRD data
    // is read.
    vui.setHrdParametersPresentFlag(in.flag());
    if (vui.getHrdParametersPresentFlag() && !hrdParameters(bitstream, vui.getHrdParameters())) {
      return false;
    }
  }
  vui.setTileRestrictionsPresentFlag(in.flag());
  if (vui.getTileRestrictionsPresentFlag()) {
    vui.setFixedAtlasTileStructureFlag(in.flag());
    vui.setFixedVideoTileStructureFlag(in.flag());
    vui.setConstrainedTilesAcrossV3cComponentsIdc(in.ue<uint8_t>());
    vui.setMaxNumTilesPerAtlas(in.ueMinus1());
  }
  vui.setMaxCodedVideoResolutionPresentFlag(in.flag());
  if (vui.getMaxCodedVideoResolutionPresentFlag() &&
      !maxCodedVideoResolution(bitstream, vui.getMaxCodedVideoResolution())) {
    return false;
  }
  vui.setCoordinateSystemParametersPresentFlag(in.flag());
  if (vui.getCoordinateSystemParametersPresentFlag() &&
      !coordinateSystemParameters(bitstream, vui.getCoordinateSystemParameters())) {
    return false;
  }
  vui.setUnitInMetresFlag(in.flag());
  vui.setDisplayBoxInfoPresentFlag(in.flag());
  if (vui.getDisplayBoxInfoPresentFlag()) {
    // Origin and size alternate axis by axis: origin and size of axis 0, then of axis 1, then of
    // axis 2. Splitting this into two loops would assign the values wrongly.
    for (size_t d = 0; d < 3; ++d) {
      vui.setDisplayBoxOrigin(d, in.ue());
      vui.setDisplayBoxSize(d, in.ue());
    }
    // The anchor point flag belongs to the display box.
    vui.setAnchorPointPresentFlag(in.flag());
    if (vui.getAnchorPointPresentFlag()) {
      for (size_t d = 0; d < 3; ++d) {
        // The width follows the 3D geometry bit depth. The minus-one field has 5 bits, so the
        // width is 1 to 32; a stored 9 gives 10-bit coordinates from 0 to 1023.
        vui.setAnchorPoint(d, in.u(asps.getGeometry3DBitDepthMinus1() + 1));
      }
    }
  }
  return in.ok();
}

bool PCCBitstreamReader::hrdParameters(PCCBitstream& bitstream, HrdParameters& hrd) {
  FieldReader in(bitstream);
  hrd.setNalParametersPresentFlag(in.flag());
  hrd.setAclParametersPresentFlag(in.flag());
  // The two scales are coded once and shared by both kinds of parameters, so one kind being
  // present is enough to read them.
  if (hrd.getNalParametersPresentFlag() || hrd.getAclParametersPresentFlag()) {
    hrd.setBitRateScale(in.u<uint8_t>(4));
    hrd.setCabSizeScale(in.u<uint8_t>(4));
  }
  for (uint32_t s = 0; s < hrd.getNumSubLayers(); ++s) {
    hrd.setFixedAtlasRateGeneralFlag(s, in.flag());
    if (!hrd.getFixedAtlasRateGeneralFlag(s)) {
      hrd.setFixedAtlasRateWithinCasFlag(s, in.flag());
    }
    if (hrd.getFixedAtlasRateWithinCasFlag(s)) {
      hrd.setElementalDurationInTc(s, in.ueMinus1<uint16_t>());
    } else {
      hrd.setLowDelayFlag(s, in.flag());
    }
    if (!hrd.getLowDelayFlag(s)) {
      // hrd_cab_cnt_minus1 entries follow per kind, and the tables hold 32.
      const uint32_t cabCntMinus1 = in.ue();
      if (!in.require(cabCntMinus1 <= HrdSubLayerParameters::MAX_NUM_ENTRIES)) {
        return false;
      }
      hrd.setCabCnt(s, static_cast<uint8_t>(cabCntMinus1 + 1));
    }
    // Taking one off returns the coded value: a coded 3 is stored as 4 and gives 3 entries here. A
    // low-delay sub-layer reads no count, so the value already held is used. If that were 0, the
    // subtraction would wrap and hrdSubLayerParameters would refuse it.
    const uint32_t count = uint32_t(hrd.getCabCnt(s)) - 1;
    if (hrd.getNalParametersPresentFlag() &&
        !hrdSubLayerParameters(bitstream, hrd.getHrdSubLayerParameters(HrdParameters::HRD_NAL), count)) {
      return false;
    }
    if (hrd.getAclParametersPresentFlag() &&
        !hrdSubLayerParameters(bitstream, hrd.getHrdSubLayerParameters(HrdParameters::HRD_ACL), count)) {
      return false;
    }
  }
  return in.ok();
}

bool PCCBitstreamReader::hrdSubLayerParameters(PCCBitstream& bitstream, HrdSubLayerParameters& hlsp, uint32_t count) {
  FieldReader in(bitstream);
  // Checked here as well as in hrdParameters, because a low-delay sub-layer gets here without
  // passing the check made on a coded count.
  if (!in.require(count <= HrdSubLayerParameters::MAX_NUM_ENTRIES)) {
    return false;
  }
  // Bit rate, buffer size and flag are interleaved per entry, so the three must be read together
  // in one pass.
  for (uint32_t j = 0; j < count; ++j) {
    hlsp.setBitRateValue(j, in.ueLongMinus1());
    hlsp.setCabSizeValue(j, in.ueLongMinus1());
    hlsp.setCbrFlag(j, in.flag());
  }
  return in.ok();
}

// The three present flags come first as a group, followed by the width and height pairs of the
// components that are present, in the same order.
bool PCCBitstreamReader::maxCodedVideoResolution(PCCBitstream& bitstream, MaxCodedVideoResolution& mcvr) {
  FieldReader in(bitstream);
  mcvr.setOccupancyResolutionPresentFlag(in.flag());
  mcvr.setGeometryResolutionPresentFlag(in.flag());
  mcvr.setAttributeResolutionPresentFlag(in.flag());
  if (mcvr.getOccupancyResolutionPresentFlag()) {
    mcvr.setOccupancyWidth(in.ue());
    mcvr.setOccupancyHeight(in.ue());
  }
  if (mcvr.getGeometryResolutionPresentFlag()) {
    mcvr.setGeometryWidth(in.ue());
    mcvr.setGeometryHeight(in.ue());
  }
  if (mcvr.getAttributeResolutionPresentFlag()) {
    mcvr.setAttributeWidth(in.ue());
    mcvr.setAttributeHeight(in.ue());
  }
  return in.ok();
}

bool PCCBitstreamReader::coordinateSystemParameters(PCCBitstream& bitstream, CoordinateSystemParameters& csp) {
  FieldReader in(bitstream);
  csp.setForwardAxis(in.u<uint8_t>(2));
  csp.setDeltaLeftAxisMinus1(in.flag());
  csp.setForwardSign(in.flag());
  csp.setLeftSign(in.flag());
  csp.setUpSign(in.flag());
  return in.ok();
}

bool PCCBitstreamReader::moreRbspData(PCCBitstream& /*bitstream*/) {
  PCC_TRACEW(L"%ls \n", L"moreRbspData");
  return false;
}

// ---- Atlas frame parameter set -----------------------------------------------

bool PCCBitstreamReader::atlasFrameParameterSetRbsp(AtlasFrameParameterSetRbsp& afps, PCCHighLevelSyntax& syntax,
                                                    PCCBitstream& bitstream) {
  FieldReader in(bitstream);
  afps.setAtlasFrameParameterSetId(in.ue<uint8_t>());
  afps.setAtlasSequenceParameterSetId(in.ue<uint8_t>());
  // The ids are checked before the lookup, since a failed read could otherwise select an unrelated
  // sequence parameter set.
  if (!in.ok()) {
    return false;
  }
  // The tile information takes the frame size and the auxiliary video flag from the ASPS.
  const AtlasSequenceParameterSetRbsp* asps =
      syntax.getAtlasSequenceParameterSet(afps.getAtlasSequenceParameterSetId());
  // The sequence parameter set must have been added to the syntax store before this frame
  // parameter set is parsed. An id with no match fails the structure, because the tile fields
  // cannot be read without it.
  if (asps == nullptr || !atlasFrameTileInformation(afps.getAtlasFrameTileInformation(), *asps, bitstream)) {
    return false;
  }
  afps.setOutputFlagPresentFlag(in.flag());
  afps.setNumRefIdxDefaultActive(in.ueMinus1<uint8_t>());
  afps.setAdditionalLtAfocLsbLen(in.ue<uint8_t>());
  // The additional lsbs extend the order count lsb of the tile headers within 32 bits.
  if (!in.require(uint32_t(afps.getAdditionalLtAfocLsbLen()) + asps->getLog2MaxAtlasFrameOrderCntLsb() <= 32)) {
    return false;
  }
  afps.setLodModeEnabledFlag(in.flag());
  afps.setRaw3DOffsetBitCountExplicitModeFlag(in.flag());
  afps.setExtensionPresentFlag(in.flag());
  if (afps.getExtensionPresentFlag()) {
    afps.setExtension8Bits(in.u<uint8_t>(8));
  }
  if (afps.getExtension8Bits()) {
    while (moreRbspData(bitstream)) {
      in.flag();
    }
  }
  bitstream.readRbspTrailingBits();
  return in.ok();
}

// Builds the tile layout in dependent steps: the partition grid, the tiles placed on it, the
// auxiliary video rows, the tile ids, and last the layout computed from the partition sizes. The
// later steps use the tile count, so the order cannot change.
bool PCCBitstreamReader::atlasFrameTileInformation(AtlasFrameTileInformation& afti,
                                                   const AtlasSequenceParameterSetRbsp& asps, PCCBitstream& bitstream) {
  FieldReader in(bitstream);
  // Zero-filled because not all slots are written: uniform spacing fills the first one, explicit
  // spacing omits the last size, and a single tile fills none.
  PartitionSizes partitionColsWidth64{};
  PartitionSizes partitionRowsHeight64{};
  afti.setSingleTileInAtlasFrameFlag(in.flag());
  if (afti.getSingleTileInAtlasFrameFlag()) {
    // A single tile has no partition syntax, but its count is still needed by the auxiliary row
    // and tile id steps below.
    afti.setNumTilesInAtlasFrame(1);
  } else {
    afti.setUniformPartitionSpacingFlag(in.flag());
    PCC_TRACEW(L"afti: uniformPartition :%d !singleTile\n", int(afti.getUniformPartitionSpacingFlag()));
    const bool partitionsRead = afti.getUniformPartitionSpacingFlag()
                                    ? uniformPartitions(in, afti, asps, partitionColsWidth64, partitionRowsHeight64)
                                    : explicitPartitions(in, afti, asps, partitionColsWidth64, partitionRowsHeight64);
    if (!partitionsRead || !tilePartitions(in, afti)) {
      return false;
    }
  }
  if (asps.getAuxiliaryVideoEnabledFlag() && !auxiliaryVideoTileRows(in, afti)) {
    return false;
  }
  if (!tileIds(in, afti)) {
    return false;
  }
  // The layout is computed only if all reads succeeded, and its own result decides whether the
  // structure is accepted.
  return in.ok() && afti.computePartitionLayout(asps, partitionColsWidth64, partitionRowsHeight64);
}

}  // namespace pcc
