#include <cstdint>
#include <limits>
#include <vector>

#include "Bitstream/PCCMessage.h"
#include "Decoder/PCCPatchFrameData.h"

namespace pcc {

namespace {

constexpr uint32_t UINT16_LIMIT = std::numeric_limits<uint16_t>::max();
// The auxiliary row width and strip heights are coded in units of 64 samples.
constexpr uint32_t AUX_TILE_UNIT = 64;
// Partition columns and rows are coded in units of 64 samples: however they
// are spaced, two partitions start at least this far apart.
constexpr uint32_t PARTITION_UNIT = 64;

// The frame the videos carry, in samples: every tile lies inside it.
struct VideoFrame {
  uint32_t width;
  uint32_t height;
};

// How many tiles a frame can hold: tiles do not overlap, so each starts at a
// partition of its own, and partitions start on a grid of 64 samples.
uint64_t maxTilesInFrame(const VideoFrame& video) {
  return ((uint64_t(video.width) + PARTITION_UNIT - 1) / PARTITION_UNIT) *
         ((uint64_t(video.height) + PARTITION_UNIT - 1) / PARTITION_UNIT);
}

// False, with a message, for a tile rectangle that reaches past the frame the
// videos carry: reconstruction reads every tile's samples from them.
bool insideVideoFrame(uint32_t i, uint32_t x, uint32_t y, uint32_t width, uint32_t height, const VideoFrame& video) {
  if (uint64_t(x) + width <= video.width && uint64_t(y) + height <= video.height) {
    return true;
  }
  printStdout("ERROR: tile %u at (%u,%u) of %ux%u lies outside the %ux%u frame\n", i, x, y, width, height,
              video.width, video.height);
  return false;
}

// Tile i of a frame of several tiles, from its rectangle of partitions; the
// size is cut at the frame edge. False when the partitions lie outside the
// grid or cover a partition of an earlier tile (covered marks them, one entry
// per partition), or the tile starts outside the frame or reaches past the
// video frame.
bool placeTile(PCCAtlasFrameContext& frame, const AtlasFrameTileInformation& afti, uint32_t i,
               const VideoFrame& video, std::vector<uint8_t>& covered) {
  const uint32_t columns = afti.getNumPartitionColumns();
  const std::vector<uint16_t>& widths = afti.getPartitionWidths();
  const std::vector<uint16_t>& heights = afti.getPartitionHeights();
  const std::vector<uint16_t>& posXs = afti.getPartitionPosXs();
  const std::vector<uint16_t>& posYs = afti.getPartitionPosYs();
  if (columns == 0) {
    return false;
  }
  const uint32_t topLeft = afti.getTopLeftPartitionIdx(i);
  const uint32_t c0 = topLeft % columns;
  const uint32_t r0 = topLeft / columns;
  const uint32_t c1 = c0 + afti.getBottomRightPartitionColumnOffset(i);
  const uint32_t r1 = r0 + afti.getBottomRightPartitionRowOffset(i);
  if (c1 >= widths.size() || c1 >= posXs.size() || r1 >= heights.size() || r1 >= posYs.size() ||
      size_t(r1 + 1) * columns > covered.size()) {
    return false;
  }
  for (uint32_t r = r0; r <= r1; ++r) {
    for (uint32_t c = c0; c <= c1; ++c) {
      if (covered[size_t(r) * columns + c] != 0) {
        printStdout("ERROR: tile %u overlaps an earlier tile\n", i);
        return false;
      }
      covered[size_t(r) * columns + c] = 1;
    }
  }
  const uint32_t x = posXs[c0];
  const uint32_t y = posYs[r0];
  const uint32_t frameWidth = frame.getAtlasFrameWidth();
  const uint32_t frameHeight = frame.getAtlasFrameHeight();
  if (x >= frameWidth || y >= frameHeight) {
    return false;
  }
  uint32_t width = 0;
  for (uint32_t c = c0; c <= c1; ++c) {
    width += widths[c];
  }
  uint32_t height = 0;
  for (uint32_t r = r0; r <= r1; ++r) {
    height += heights[r];
  }
  if (x + width > frameWidth) {
    width = frameWidth - x;
  }
  if (y + height > frameHeight) {
    height = frameHeight - y;
  }
  if (!insideVideoFrame(i, x, y, width, height, video)) {
    return false;
  }
  PCCTileContext& tile = frame.getTile(i);
  tile.setLeftTopXInFrame(static_cast<uint16_t>(x));
  tile.setLeftTopYInFrame(static_cast<uint16_t>(y));
  tile.setWidth(static_cast<uint16_t>(width));
  tile.setHeight(static_cast<uint16_t>(height));
#ifdef BRLX_DEBUG
  printStdout("dec:%d frame %d tile:(%d,%d), %dx%d -> leftIdx(%d,%d), bottom(%d,%d) -> %u,%u,%u\n",
              int(frame.getFrameIndex()), int(i), int(x), int(y), int(width), int(height), int(c0), int(r0),
              int(c1), int(r1), unsigned(topLeft), unsigned(afti.getBottomRightPartitionColumnOffset(i)),
              unsigned(afti.getBottomRightPartitionRowOffset(i)));
#endif
  return true;
}

// The strips of the tiles in the auxiliary videos: one row width, and per
// tile a height, stacked from the top in tile order. False when the width or
// the stack passes 16 bits.
bool placeAuxiliaryStrips(PCCAtlasFrameContext& frame, const AtlasFrameTileInformation& afti, uint32_t tiles) {
  const uint64_t rowWidth = uint64_t(afti.getAuxiliaryVideoTileRowWidth()) * AUX_TILE_UNIT;
  if (rowWidth > UINT16_LIMIT) {
    return false;
  }
  frame.setAuxTileWidth(static_cast<uint16_t>(rowWidth));
  frame.resizeAuxTileHeights(tiles, 0);
  frame.resizeAuxTileLeftTopYs(tiles, 0);
  uint32_t top = 0;
  for (uint32_t i = 0; i < tiles; ++i) {
    const uint32_t height = uint32_t(afti.getAuxiliaryVideoTileRowHeight(i)) * AUX_TILE_UNIT;
    if (height > UINT16_LIMIT || top + height > UINT16_LIMIT) {
      return false;
    }
    frame.setAuxTileHeight(i, static_cast<uint16_t>(height));
    frame.setAuxTileLeftTopY(i, static_cast<uint16_t>(top));
#ifdef BRLX_DEBUG
    printStdout("decAux:%d frame %d tile:(%d,%d), %dx%d\n", int(frame.getFrameIndex()), int(i), 0, int(top),
                int(rowWidth), int(height));
#endif
    top += height;
  }
  return true;
}

}  // namespace

bool placeTilesInFrame(PCCDecodingContext& context, uint16_t frameIndex, const AtlasTileHeader& header) {
  const AtlasFrameParameterSetRbsp* afps = context.getAtlasFrameParameterSet(header.getAtlasFrameParameterSetId());
  if (afps == nullptr || frameIndex >= context.getNumAtlasFrameContexts()) {
    return false;
  }
  const AtlasSequenceParameterSetRbsp* asps =
      context.getAtlasSequenceParameterSet(afps->getAtlasSequenceParameterSetId());
  const V3CParameterSet* vps = context.getActiveVps();
  if (asps == nullptr || vps == nullptr) {
    return false;
  }
  const VideoFrame video{vps->getFrameWidth(), vps->getFrameHeight()};
  const AtlasFrameTileInformation& afti = afps->getAtlasFrameTileInformation();
  PCCAtlasFrameContext& frame = context.getAtlasFrameContext(frameIndex);
  frame.setPartitionWidths(afti.getPartitionWidths());
  frame.setPartitionHeights(afti.getPartitionHeights());
  frame.setPartitionPosXs(afti.getPartitionPosXs());
  frame.setPartitionPosYs(afti.getPartitionPosYs());
  frame.setAtlasFrameWidth(asps->getFrameWidth());
  frame.setAtlasFrameHeight(asps->getFrameHeight());
  const uint32_t tiles = afti.getSingleTileInAtlasFrameFlag() ? 1 : afti.getNumTilesInAtlasFrame();
  if (tiles == 0 || tiles > UINT16_LIMIT) {
    return false;
  }
  // Checked before the tile records exist.
  if (tiles > maxTilesInFrame(video)) {
    printStdout("ERROR: %u tiles do not fit in the %ux%u frame\n", tiles, video.width, video.height);
    return false;
  }
  if (afti.getSingleTileInAtlasFrameFlag()) {
    if (!insideVideoFrame(0, 0, 0, asps->getFrameWidth(), asps->getFrameHeight(), video)) {
      return false;
    }
    frame.setNumTilesInAtlasFrame(1);
    // The single tile's size follows the frame size set above.
    PCCTileContext& tile = frame.getTile(0);
    tile.setTileIndex(0);
    tile.setLeftTopXInFrame(0);
    tile.setLeftTopYInFrame(0);
  } else {
    frame.setNumTilesInAtlasFrame(static_cast<uint16_t>(tiles));
    std::vector<uint8_t> covered(size_t(afti.getNumPartitionColumns()) * afti.getNumPartitionRows(), 0);
    for (uint32_t i = 0; i < tiles; ++i) {
      if (!placeTile(frame, afti, i, video, covered)) {
        return false;
      }
    }
  }
  return !asps->getAuxiliaryVideoEnabledFlag() || placeAuxiliaryStrips(frame, afti, tiles);
}

void buildPlrModeList(PCCDecodingContext& context) {
  const AtlasSequenceParameterSetRbsp* asps = context.getAtlasSequenceParameterSet(0);
  const PLRMode defaultMode(0, 0, 0, 1);
  if (asps == nullptr || !asps->getPlrEnabledFlag()) {
    context.resetPlrModes(1);
    context.addPlrMode(defaultMode);
    return;
  }
  const PLRInformation& plri = asps->getPlrInformation(0);
  const uint32_t modes = plri.getNumberOfModes();
  context.resetPlrModes(modes + 1);
  context.addPlrMode(defaultMode);
  for (uint32_t j = 0; j < modes; ++j) {
    context.addPlrMode(plri.getPlrMode(j));
  }
}

}  // namespace pcc
