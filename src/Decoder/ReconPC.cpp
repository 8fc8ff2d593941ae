#include "Decoder/ReconPC.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>

#include <emmintrin.h>

#include "Bitstream/PCCMessage.h"
#include "Decoder/PCCPostProcessParams.h"
#include "Decoder/PCCSeqParams.h"

namespace pcc {

uint32_t addPointInverse45(PCCPointSet& points, const PCCVec3<int16_t>& point, uint8_t rotationAxis, uint32_t offset) {
  return points.appendPoint(inverse45(point, rotationAxis, offset));
}

void appendPointInverse45(std::vector<PCCVec3<int16_t>>& points, const PCCVec3<int16_t>& point, uint8_t rotationAxis,
                          uint32_t offset) {
  points.push_back(inverse45(point, rotationAxis, offset));
}

ReconPC::ReconPC() : m_ownScratch(std::make_unique<Scratch>()), m_scratch(m_ownScratch.get()) {
  std::fill(std::begin(m_nextPointIndex), std::end(m_nextPointIndex), 0u);
}

const std::vector<PointToPixel>& ReconPC::getPointToPixels() const { return m_scratch->m_pointToPixels; }

ReconPC::~ReconPC() = default;

ReconPC::FrameScope::FrameScope(ReconPC& recon, const ReconFrameJob& job)
    : m_recon(recon),
      m_seqParams(recon.m_pSeqParams),
      m_plan(recon.m_plan),
      m_pictures(recon.m_givenPictures),
      m_scratch(recon.m_scratch),
      m_board(recon.m_board),
      m_helper(recon.m_helper),
      m_handOutOnly(recon.m_handOutOnly) {
  const PCCSeqParams* seqParams = job.seqParams;
  recon.m_pSeqParams = seqParams;
  if (job.plan != nullptr) {
    recon.m_plan = job.plan;
  } else {
    if (seqParams != nullptr) {
      recon.m_ownPlan.make(*seqParams, nullptr);
    }
    recon.m_plan = &recon.m_ownPlan;
  }
  const size_t count = seqParams != nullptr ? std::min<size_t>(seqParams->m_attributeCount, 128) : 0;
  std::fill(recon.m_nextPointIndex, recon.m_nextPointIndex + count, 0u);
  recon.m_failed = false;
  recon.m_givenPictures = job.pictures;
  recon.m_storedPictures.clear();
  recon.m_scratch = job.scratch != nullptr ? job.scratch : recon.m_ownScratch.get();
  recon.m_board = job.board;
  recon.m_helper = job.helper;
  recon.m_handOutOnly = job.handOutOnly;
}

ReconPC::FrameScope::~FrameScope() {
  ReconPC& recon = m_recon;
  // No view of a picture outlives its frame, and a lent scratch goes back
  // empty; the object's own keeps the frame's lists for whoever reads them.
  if (recon.m_scratch != recon.m_ownScratch.get()) {
    recon.resetScratch();
  } else {
    recon.m_givenPictures = nullptr;
    recon.m_storedPictures.clear();
  }
  recon.m_coloursToHandOut = false;
  recon.m_occupancyMapsFilled = true;
  recon.m_pSeqParams = m_seqParams;
  recon.m_plan = m_plan;
  recon.m_givenPictures = m_pictures;
  recon.m_scratch = m_scratch;
  recon.m_board = m_board;
  recon.m_helper = m_helper;
  recon.m_handOutOnly = m_handOutOnly;
}

const PCCFramePictures& ReconPC::picturesOf(uint32_t frameIndex, const GeometryVideoList* geometryVideos,
                                            const AttributeVideoList* attributeVideos) {
  if (m_givenPictures != nullptr && m_givenPictures->m_frameIndex == frameIndex) {
    return *m_givenPictures;
  }
  if (m_storedPictures.m_frameIndex != frameIndex) {
    m_storedPictures.clear();
  }
  if (geometryVideos != nullptr) {
    m_storedPictures.viewStoredDepths(*m_plan, frameIndex, *geometryVideos);
  }
  if (attributeVideos != nullptr) {
    m_storedPictures.viewStoredColours(*m_plan, frameIndex, *attributeVideos);
  }
  m_storedPictures.m_frameIndex = frameIndex;
  return m_storedPictures;
}

void ReconPC::resetScratch() {
  // No view of a picture outlives its frame.
  m_givenPictures = nullptr;
  m_storedPictures.clear();
  m_scratch->m_pointToPixels.clear();
  m_blockToPatch.clear();
  m_scratch->m_tilePointSet.clear();
}

bool ReconPC::occupancyCoversTile(const PCCTileContext& tile, const PCCVideoFrame<uint8_t>& occupancy,
                                  uint8_t log2Precision) {
  if (log2Precision > 3 || occupancy.m_planes[0] == nullptr) {
    return tile.getWidth() == 0 || tile.getHeight() == 0 ? log2Precision <= 3 : false;
  }
  if (tile.getWidth() == 0 || tile.getHeight() == 0) {
    return true;
  }
  const uint32_t lastX = (uint32_t(tile.getLeftTopXInFrame()) + tile.getWidth() - 1) >> log2Precision;
  const uint32_t lastY = (uint32_t(tile.getLeftTopYInFrame()) + tile.getHeight() - 1) >> log2Precision;
  return lastX < occupancy.getWidth() && lastY < occupancy.getHeight();
}

bool ReconPC::buildOccupancyMap(PCCTileContext& tile, PCCVideoFrame<uint8_t>& occupancy, uint8_t log2Precision,
                                uint8_t threshold, bool eomEnabled, bool fill) {
  const uint32_t width = tile.getWidth();
  const uint32_t height = tile.getHeight();
  std::vector<uint8_t>& map = tile.getOccupancyMap();
  if (!occupancyCoversTile(tile, occupancy, log2Precision)) {
    // The tile's size is not backed by a picture: nothing is sized from it.
    map.clear();
    return false;
  }
  const uint32_t p = log2Precision;
  const size_t pictureWidth = occupancy.getWidth();
  const uint32_t x0 = uint32_t(tile.getLeftTopXInFrame()) >> p;
  const uint32_t y0 = uint32_t(tile.getLeftTopYInFrame()) >> p;
  uint8_t* picture = occupancy.m_planes[0];
  if (!eomEnabled && threshold != 0) {
    const uint32_t areaWidth = width >> p;
    const uint32_t areaHeight = height >> p;
    for (uint32_t row = 0; row < areaHeight; ++row) {
      uint8_t* samples = picture + (y0 + row) * pictureWidth + x0;
      for (uint32_t column = 0; column < areaWidth; ++column) {
        samples[column] = samples[column] > threshold ? 1 : 0;
      }
    }
  }
  if (!fill) {
    map.clear();
    return true;
  }
  // The map takes the scratch's memory for tile maps, which holds the largest
  // map it was given back: a size within it needs no fresh memory and
  // writes nothing, and every byte of the map is written below.
  std::vector<uint8_t>& store = m_scratch->m_occupancyMap;
  if (store.capacity() > map.capacity()) {
    map.swap(store);
  }
  resizeResident(map, size_t(width) * height);
  if (width == 0 || height == 0) {
    return true;
  }
  const uint32_t rowMask = (1u << p) - 1;
  uint8_t* out = map.data();
  for (uint32_t y = 0; y < height; ++y, out += width) {
    if ((y & rowMask) != 0) {
      std::memcpy(out, out - width, width);
      continue;
    }
    const uint8_t* samples = picture + (y0 + (y >> p)) * pictureWidth + x0;
    if (p == 0) {
      std::memcpy(out, samples, width);
    } else if (p == 2) {
      // Precision 4, the usual one: each sample fills four bytes at once.
      uint32_t x = 0;
      for (; x + 4 <= width; x += 4) {
        const uint32_t fill = uint32_t(samples[x >> 2]) * 0x01010101u;
        std::memcpy(out + x, &fill, 4);
      }
      for (; x < width; ++x) {
        out[x] = samples[x >> 2];
      }
    } else {
      for (uint32_t x = 0; x < width; ++x) {
        out[x] = samples[x >> p];
      }
    }
  }
  return true;
}

void ReconPC::giveBackOccupancyMap(PCCTileContext& tile) {
  std::vector<uint8_t>& map = tile.getOccupancyMap();
  std::vector<uint8_t>& store = m_scratch->m_occupancyMap;
  if (map.capacity() > store.capacity()) {
    map.swap(store);
  }
  std::vector<uint8_t>().swap(map);
}

bool ReconPC::tilePatchesFit(const PCCTileContext& tile, uint8_t log2BlockSize) {
  const std::vector<PCCPatch>& patches = tile.getPatches();
  if (patches.size() > MAX_MAPPED_PATCHES) {
    printStdout("ERROR: frame %d, tile %d: %zu regular patches, more than the block-to-patch map can name\n",
                int(tile.getFrameIndex()), int(tile.getTileIndex()), patches.size());
    return false;
  }
  const uint32_t widthInBlocks = uint32_t(tile.getWidth()) >> log2BlockSize;
  const uint32_t heightInBlocks = uint32_t(tile.getHeight()) >> log2BlockSize;
  for (const PCCPatch& patch : patches) {
    if (!patch.fitsBlockGrid(widthInBlocks, heightInBlocks) || patch.getLog2PatchPackingBlockSize() != log2BlockSize) {
      return false;
    }
  }
  return true;
}

namespace {

// Whether each of count occupancy samples is set (1, else 0), into both
// flag arrays, 16 samples a step.
void flagOccupiedSamples(const uint8_t* samples, uint8_t* occupied, uint8_t* full, size_t count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i flags =
        _mm_andnot_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i)), zero), one);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(occupied + i), flags);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(full + i), flags);
  }
  for (; i < count; ++i) {
    full[i] = occupied[i] = samples[i] != 0 ? 1 : 0;
  }
}

// A map entry the patch claims: owner where the block's flag (1 or 0) is
// set, the entry as it was elsewhere; the flag.
inline uint32_t claimEntry(uint16_t& entry, uint32_t flag, uint16_t owner) {
  const auto keep = static_cast<uint16_t>(flag - 1);  // all ones where not claimed
  entry = static_cast<uint16_t>((entry & keep) | (owner & ~keep));
  return flag;
}

// Consecutive map entries a patch claims, as claimEntry does, 8 entries a
// step; the blocks claimed.
uint32_t claimOccupiedRun(uint16_t* entry, const uint8_t* occupied, int64_t blocks, uint16_t owner) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i owners = _mm_set1_epi16(static_cast<int16_t>(owner));
  __m128i sums = zero;
  int64_t i = 0;
  for (; i + 8 <= blocks; i += 8) {
    const __m128i flags = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(occupied + i));
    const __m128i claimed = _mm_cmpgt_epi16(_mm_unpacklo_epi8(flags, zero), zero);
    auto* at = reinterpret_cast<__m128i*>(entry + i);
    const __m128i entries = _mm_loadu_si128(at);
    _mm_storeu_si128(at, _mm_or_si128(_mm_andnot_si128(claimed, entries), _mm_and_si128(claimed, owners)));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(flags, zero));
  }
  auto found = static_cast<uint32_t>(_mm_cvtsi128_si64(sums));
  for (; i < blocks; ++i) {
    found += claimEntry(entry[i], occupied[i], owner);
  }
  return found;
}

}  // namespace

uint32_t ReconPC::buildBlockToPatchMap(const PCCTileContext& tile, const PCCVideoFrame<uint8_t>& occupancy,
                                       uint8_t log2BlockSize, uint8_t log2Precision) {
  const uint32_t width = tile.getWidth();
  const uint32_t height = tile.getHeight();
  const uint32_t b = log2BlockSize;
  const uint32_t blockSize = 1u << b;
  const uint32_t widthInBlocks = width >> b;
  const uint32_t heightInBlocks = height >> b;
  const size_t blocks = size_t(widthInBlocks) * heightInBlocks;
  reserveResident(m_blockToPatch, blocks, blocks);
  m_blockToPatch.assign(blocks, 0);
  assert(occupancyCoversTile(tile, occupancy, log2Precision));
  const uint8_t* picture = occupancy.m_planes[0];
  const size_t pictureWidth = occupancy.getWidth();
  const uint32_t tileX = tile.getLeftTopXInFrame();
  const uint32_t tileY = tile.getLeftTopYInFrame();
  const uint32_t p = log2Precision;
  auto occupiedAt = [&](uint32_t x, uint32_t y) {
    return picture[((tileY + y) >> p) * pictureWidth + ((tileX + x) >> p)] != 0;
  };
  // A patch packed with the grid's block size maps each of its blocks onto
  // one whole grid block: whether that block holds an occupied pixel does not
  // depend on the patch, so it is found once per grid block, reading each
  // occupancy sample of the block once.
  // Both are written whole below.
  resizeResident(m_scratch->m_blockOccupied, m_blockToPatch.size());
  resizeResident(m_scratch->m_blockFull, m_blockToPatch.size());
  uint8_t* blockOccupied = m_scratch->m_blockOccupied.data();
  uint8_t* blockFull = m_scratch->m_blockFull.data();
  const uint32_t sampleMask = (1u << p) - 1;  // frame positions of one occupancy sample
  if (b == p && ((tileX | tileY) & sampleMask) == 0) {
    // Blocks of one sample each (the usual case).
    for (uint32_t by = 0; by < heightInBlocks; ++by) {
      const size_t row = size_t(by) * widthInBlocks;
      flagOccupiedSamples(picture + size_t((tileY >> p) + by) * pictureWidth + (tileX >> p), blockOccupied + row,
                          blockFull + row, widthInBlocks);
    }
  } else {
    // Whole blocks are found as the pixel passes read occupancy: cells
    // counted from the tile's first one, which differs from the frame's
    // cells where the tile starts inside a cell.
    const uint32_t cellX = tileX >> p;
    const uint32_t cellY = tileY >> p;
    for (uint32_t by = 0; by < heightInBlocks; ++by) {
      const uint32_t rowFirst = tileY + by * blockSize;
      for (uint32_t bx = 0; bx < widthInBlocks; ++bx) {
        const uint32_t columnFirst = tileX + bx * blockSize;
        // Every sample of the block is read: a few bytes, with no branch on
        // their values.
        uint32_t any = 0;
        for (uint32_t Y = rowFirst; Y < rowFirst + blockSize; Y = (Y | sampleMask) + 1) {
          const uint8_t* samples = picture + (Y >> p) * pictureWidth;
          for (uint32_t X = columnFirst; X < columnFirst + blockSize; X = (X | sampleMask) + 1) {
            any |= samples[X >> p];
          }
        }
        uint32_t all = 1;
        for (uint32_t y = by * blockSize; y < (by + 1) * blockSize; y = (y | sampleMask) + 1) {
          const uint8_t* samples = picture + size_t(cellY + (y >> p)) * pictureWidth + cellX;
          for (uint32_t x = bx * blockSize; x < (bx + 1) * blockSize; x = (x | sampleMask) + 1) {
            all &= samples[x >> p] != 0 ? 1u : 0u;
          }
        }
        blockOccupied[size_t(by) * widthInBlocks + bx] = any != 0 ? 1 : 0;
        blockFull[size_t(by) * widthInBlocks + bx] = static_cast<uint8_t>(all);
      }
    }
  }
  uint16_t* blockToPatch = m_blockToPatch.data();
  uint64_t count = 0;
  const std::vector<PCCPatch>& patches = tile.getPatches();
  // Entries are 16 bits: a tile of more patches is refused before
  // (tilePatchesFit), and its map stays empty here.
  const size_t patchCount = patches.size() <= MAX_MAPPED_PATCHES ? patches.size() : 0;
  for (size_t i = 0; i < patchCount; ++i) {
    // Frames check every patch against the tile's grid before this walk;
    // blocks outside the grid are skipped one by one.
    const PCCPatch& patch = patches[i];
    const auto owner = static_cast<uint16_t>(i + 1);
    if (patch.getLog2PatchPackingBlockSize() == b) {
      // Each patch block lies on one grid block, stepping through the grid
      // with the block (an orientation without a placement has none).
      // Whether a block is found depends on the picture: the entry is chosen
      // without a branch on it.
      PCCPatch::BlockPlacement placement;
      if (!patch.getBlockPlacement(placement)) {
        continue;
      }
      const auto gridWidth = int64_t(widthInBlocks);
      const auto gridHeight = int64_t(heightInBlocks);
      const int64_t sizeU0 = patch.getSizeU0();
      // Grid index steps along u: the blocks of a row inside the grid are
      // walked without a bounds check each.
      const int64_t stepK = int64_t(placement.xu) + int64_t(placement.yu) * gridWidth;
      for (uint32_t v0 = 0; v0 < patch.getSizeV0(); ++v0) {
        const int64_t bx = placement.x0 + int64_t(placement.xv) * v0;
        const int64_t by = placement.y0 + int64_t(placement.yv) * v0;
        int64_t uBegin = 0;
        int64_t uEnd = sizeU0;
        placement.clipRow(v0, gridWidth, gridHeight, uBegin, uEnd);
        if (uBegin >= uEnd) {
          continue;
        }
        const int64_t first = (by + placement.yu * uBegin) * gridWidth + bx + placement.xu * uBegin;
        uint16_t* entry = blockToPatch + first;
        const uint8_t* occupied = blockOccupied + first;
        const int64_t blocks = uEnd - uBegin;
        uint32_t found = 0;
        if (stepK == 1) {
          // The usual orientation: a run of consecutive entries.
          found = claimOccupiedRun(entry, occupied, blocks, owner);
        } else {
          for (int64_t i = 0; i < blocks; ++i) {
            found += claimEntry(entry[i * stepK], occupied[i * stepK], owner);
          }
        }
        count += found;
      }
      continue;
    }
    for (uint32_t v0 = 0; v0 < patch.getSizeV0(); ++v0) {
      for (uint32_t u0 = 0; u0 < patch.getSizeU0(); ++u0) {
        const int32_t k = patch.getCanvasBlockIndex(u0, v0, widthInBlocks, heightInBlocks);
        if (k < 0) {
          continue;
        }
        // Another block size: the block's pixels, each mapped on its own.
        bool found = false;
        for (uint32_t dv = 0; dv < blockSize && !found; ++dv) {
          for (uint32_t du = 0; du < blockSize && !found; ++du) {
            uint32_t x = 0;
            uint32_t y = 0;
            found = patch.patch2Canvas(u0 * blockSize + du, v0 * blockSize + dv, width, height, x, y) >= 0 &&
                    occupiedAt(x, y);
          }
        }
        if (found) {
          blockToPatch[size_t(k)] = owner;
          ++count;
        }
      }
    }
  }
  return static_cast<uint32_t>(std::min<uint64_t>(count << (2 * b), UINT32_MAX));
}

void ReconPC::clearQuantizedPatchMargins(PCCTileContext& tile, const std::vector<uint16_t>& blockMap,
                                         uint32_t widthInBlocks, uint32_t heightInBlocks, uint8_t log2BlockSize) {
  const uint32_t width = tile.getWidth();
  const uint32_t height = tile.getHeight();
  std::vector<uint8_t>& map = tile.getOccupancyMap();
  assert(map.empty() || map.size() == size_t(width) * height);
  assert(blockMap.size() >= size_t(widthInBlocks) * heightInBlocks);
  const uint32_t blockSize = 1u << log2BlockSize;
  // Quantizers are 3-bit shifts.
  const uint32_t qx = std::min<uint32_t>(tile.getPatchSizeXInfoQuantizer(), 16);
  const uint32_t qy = std::min<uint32_t>(tile.getPatchSizeYInfoQuantizer(), 16);
  const std::vector<PCCPatch>& patches = tile.getPatches();
  std::vector<uint8_t>& blockFull = m_scratch->m_blockFull;
  for (size_t i = 0; i < patches.size(); ++i) {
    const PCCPatch& patch = patches[i];
    const uint32_t widthQ = (uint32_t(patch.getPatchSize2DXInPixel()) >> qx) << qx;
    const uint32_t heightQ = (uint32_t(patch.getPatchSize2DYInPixel()) >> qy) << qy;
    for (uint32_t v0 = 0; v0 < patch.getSizeV0(); ++v0) {
      for (uint32_t u0 = 0; u0 < patch.getSizeU0(); ++u0) {
        const int32_t k = patch.getCanvasBlockIndex(u0, v0, widthInBlocks, heightInBlocks);
        if (k < 0 || blockMap[size_t(k)] != i + 1) {
          continue;
        }
        bool cleared = false;
        for (uint32_t dv = 0; dv < blockSize; ++dv) {
          const uint32_t vv = v0 * blockSize + dv;
          for (uint32_t du = 0; du < blockSize; ++du) {
            const uint32_t uu = u0 * blockSize + du;
            if (uu < widthQ && vv < heightQ) {
              continue;
            }
            const int32_t pos = patch.patch2Canvas(uu, vv, width, height);
            if (pos >= 0) {
              if (!map.empty()) {
                map[size_t(pos)] = 0;
              }
              cleared = true;
            }
          }
        }
        // The block's pixels lie in grid block k, which is whole no more.
        if (cleared && size_t(k) < blockFull.size()) {
          blockFull[size_t(k)] = 0;
        }
      }
    }
  }
}

int32_t ReconPC::reconstructFrame(const ReconFrameJob& job, PCCPointSet& frame, PCCAtlasFrameContext& atlasFrame,
                                  PCCVideoFrame<uint8_t>& occupancy, const GeometryVideoList& geometryVideos,
                                  const PCCVideoGeometry* auxGeometryVideo, const AttributeVideoList& attributeVideos,
                                  const AttributeMapAbsoluteCoding& absoluteCoding,
                                  const PCCPostProcessParams& frameParams) {
  const FrameScope scope(*this, job);
  try {
    if (m_pSeqParams == nullptr ||
        !reconstructFrameTiles(frame, atlasFrame, occupancy, geometryVideos, auxGeometryVideo, attributeVideos,
                               absoluteCoding, frameParams)) {
      m_failed = true;
    }
  } catch (...) {
    // Memory exhaustion (or any other failure) fails this frame only.
    m_failed = true;
  }
  return m_failed ? 1 : 0;
}

bool ReconPC::reconstructFrameTiles(PCCPointSet& frame, PCCAtlasFrameContext& atlasFrame,
                                    PCCVideoFrame<uint8_t>& occupancy, const GeometryVideoList& geometryVideos,
                                    const PCCVideoGeometry* auxGeometryVideo, const AttributeVideoList& attributeVideos,
                                    const AttributeMapAbsoluteCoding& absoluteCoding,
                                    const PCCPostProcessParams& frameParams) {
  const PCCSeqParams& params = *m_pSeqParams;
  const PCCPostProcessParams& F = frameParams;
  if (params.m_geometry3dBitDepth < 1 || params.m_geometry3dBitDepth > 16 ||
      params.m_log2PatchPackingBlockSize > PCCPatch::MAX_LOG2_PATCH_PACKING_BLOCK_SIZE) {
    return false;
  }
  m_inverse45Offset = (1u << (params.m_geometry3dBitDepth - 1)) - 1;
  const uint32_t attributeCount = std::min<uint32_t>(params.m_attributeCount, 128);
  const bool withBoundaryTypes =
      F.m_occupancySynthesisEnabled || F.m_geometrySeiPresent || F.m_attributeSmoothingPresent;
  const bool withTilePatchIndexes = !m_handOutOnly || F.m_geometrySeiPresent || F.m_attributeSmoothingPresent;
  const uint16_t tileCount = atlasFrame.getNumTilesInAtlasFrame();
  const std::vector<uint16_t>& stripTops = atlasFrame.getAuxTileLeftTopYs();
  // Colours made with the points that no smoother reads and that the host
  // takes as 8-bit R'G'B' go there as they are made (one tile's points
  // are the frame's; R'G'B' pictures are copied, not converted).
  m_coloursToHandOut = m_handOutOnly && m_plan->m_colorWay == ColorWay::WITH_POINTS && tileCount == 1 &&
                       attributeCount > 0 && !F.m_geometrySeiPresent && !F.m_attributeSmoothingPresent &&
                       !attributeVideos.empty() && attributeVideos[0] &&
                       attributeVideos[0]->getColorFormat() != COLOR_FORMAT_RGB444;
  // Where the two-map kernel alone reads occupancy (no border filter, raw
  // points or boundary types) and nothing reads the tile maps after the
  // frame, it reads the occupancy picture itself: no map is filled.
  m_occupancyMapsFilled = !(m_handOutOnly && m_plan->m_pixelMode == PixelMode::TWO_MAPS &&
                            !F.m_occupancySynthesisEnabled && !params.m_rawPatchEnabled && !withBoundaryTypes);
  for (uint16_t t = 0; t < tileCount; ++t) {
    PCCTileContext& tile = atlasFrame.getTile(t);
    // Patches the tile cannot hold fail the frame before any map is built
    // or block visited. Patch building holds the sum of the others' areas to
    // a multiple of the tile's blocks, and with it every walk over their
    // blocks.
    if (!tilePatchesFit(tile, params.m_log2PatchPackingBlockSize)) {
      return false;
    }
    // With occupancy synthesis the picture stays as decoded: border filtering
    // applies its own threshold to it.
    const uint8_t threshold = F.m_occupancySynthesisEnabled ? 0 : params.m_lossyOccupancyThreshold;
    if (!buildOccupancyMap(tile, occupancy, m_plan->m_log2OccupancyPrecision, threshold, params.m_eomPatchEnabled,
                           m_occupancyMapsFilled)) {
      return false;
    }
    uint64_t estimate =
        buildBlockToPatchMap(tile, occupancy, params.m_log2PatchPackingBlockSize, m_plan->m_log2OccupancyPrecision);
    // Overlapping patches count a block once per claim: no tile holds more
    // points from its maps than its pixels times the map count, and no more
    // pixels than the geometry pictures have (else it yields nothing or fails).
    uint64_t tilePixels = uint64_t(tile.getWidth()) * tile.getHeight();
    const PCCVideoGeometry* geometry = geometryVideos.empty() ? nullptr : geometryVideos[0].get();
    tilePixels = geometry != nullptr ? std::min(tilePixels, uint64_t(geometry->getWidth()) * geometry->getHeight()) : 0;
    const uint64_t pictureBound = tilePixels * std::max<uint32_t>(params.m_mapCount, 1);
    estimate = std::min(estimate, pictureBound);
    const auto reservation = static_cast<uint32_t>(std::min<uint64_t>((estimate * 5) >> 2, UINT32_MAX));
    m_scratch->m_pointToPixels.clear();
    m_scratch->m_pointToPixels.reserve(reservation);
    // Tiles without auxiliary data have no strip (the list may be empty).
    const uint16_t tileIndex = tile.getTileIndex();
    const uint32_t stripTop = tile.getUseAuxVideo() && tileIndex < stripTops.size() ? stripTops[tileIndex] : 0;
    PCCPointSet* tilePoints = &frame;
    if (tileCount == 1) {
      frame.setWithBoundaryPointTypes(withBoundaryTypes);
      frame.setWithTilePatchIndexes(withTilePatchIndexes);
      // The pages of the points the estimate expects come at once.
      const auto expected = static_cast<uint32_t>(std::min<uint64_t>(estimate, reservation));
      frame.reserve(reservation, expected);
      if (m_coloursToHandOut && !frame.reserveColorBuffer(reservation, 8, 0, expected)) {
        return false;
      }
    } else {
      m_scratch->m_tilePointSet.clear();
      m_scratch->m_tilePointSet.setWithBoundaryPointTypes(withBoundaryTypes);
      m_scratch->m_tilePointSet.setWithTilePatchIndexes(withTilePatchIndexes);
      frame.setWithTilePatchIndexes(withTilePatchIndexes);
      m_scratch->m_tilePointSet.reserve(reservation);
      tilePoints = &m_scratch->m_tilePointSet;
    }
    if (!reconstructTileGeometry(*tilePoints, tile, geometryVideos, auxGeometryVideo, occupancy, F, stripTop)) {
      return false;
    }
    if (tileCount != 1) {
      frame.appendPointSet(m_scratch->m_tilePointSet);
    }
    if (attributeCount > 0) {
      if (!m_coloursToHandOut) {
        frame.enableColors();
      }
      // A point holds one colour, and it comes from attribute 0: its
      // pictures are the ones handed in, read with its own map coding. The
      // further attributes have no colour of their own to give, so the
      // points are coloured once.
      printStdout("start colorPointCloud attIdx = %d / %d ] \n", 0, int(attributeCount));
      m_nextPointIndex[0] = colorPointCloud(frame, attributeVideos, tile, absoluteCoding[0], m_nextPointIndex[0]);
      if (m_failed) {
        return false;
      }
    }
    // Nothing reads the tile's map after its colours: its memory serves the
    // next map this thread builds.
    if (m_handOutOnly) {
      giveBackOccupancyMap(tile);
    }
  }
  const int32_t maxCoordinate = smoothGeometry(frame, F);
  // Smoothing moves points to blends of points in the range; its output is
  // checked all the same, on the points it moved.
  if (F.m_geometrySeiPresent &&
      !coordinatesInRange(m_scratch->m_geometrySmoother.getMovedCoordinateBits(), params.m_geometry3dBitDepth,
                          atlasFrame.getFrameIndex(), -1, "geometry smoothing moves")) {
    return false;
  }
  frame.setGeometryBitDepth(params.m_geometry3dBitDepth);
  if (attributeCount == 0) {
    frame.allocateColorBuffer(0, 0);
    return true;
  }
  smoothAttributes(frame, F, maxCoordinate);
  return outputColors(frame, attributeVideos);
}

bool ReconPC::outputColors(PCCPointSet& frame, const AttributeVideoList& attributeVideos) {
  if (attributeVideos.empty() || !attributeVideos[0]) {
    return false;
  }
  const auto pointCount = static_cast<uint32_t>(std::min<size_t>(frame.getPointCount(), INT32_MAX));
  if (pointCount != frame.getPointCount()) {
    return false;
  }
  if (attributeVideos[0]->getColorFormat() == COLOR_FORMAT_RGB444) {
    if (!frame.allocateColorBuffer(pointCount, m_pSeqParams->m_attributeBitDepth)) {
      return false;
    }
    frame.copyColorsToBuffer();
    return true;
  }
  if (!frame.allocateColorBuffer(pointCount, 8)) {
    return false;
  }
  if (m_coloursToHandOut) {
    // The buffer holds them already.
    return true;
  }
  if (pointCount != 0) {
    const auto* source = reinterpret_cast<const uint16_t*>(frame.getColors16bits().data());
    m_colorConverter.convertYCbCrToRgb(source, static_cast<int32_t>(pointCount), frame.getColorBuffer(), 16, 8, 0);
  }
  return true;
}

}  // namespace pcc
