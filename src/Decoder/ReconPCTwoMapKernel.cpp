// The two-map kernel: every occupied pixel of the blocks a patch owns gives
// its map-0 point and, with two maps, its map-1 point, with the patch's
// projection held in registers. It serves most streams' pixels; whole blocks
// of the usual kind go through the vectorised block pass instead, on a walk
// that steps through the tile's grid block by block.

#include <emmintrin.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <type_traits>

#include "Decoder/ReconPC.h"
#include "Decoder/ReconPCOwnedBlocks.h"
#include "Decoder/ReconPCTwoMapBlocks.h"

namespace pcc {

namespace {

// The index of the first of count consecutive block-map entries that is
// owner's, or count: 8 entries a step.
uint32_t firstOwned(const uint16_t* entries, uint32_t count, uint16_t owner) {
  const __m128i wanted = _mm_set1_epi16(static_cast<int16_t>(owner));
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i found = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + i)), wanted);
    if (const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(found)); bits != 0) {
      return i + static_cast<uint32_t>(__builtin_ctz(bits)) / 2;
    }
  }
  for (; i < count && entries[i] != owner; ++i) {
  }
  return i;
}

// Output pixel k's patch pixel offsets from its segment's first pixel, for
// packing blocks of blockSize: segments of blocks of fewer than 16 pixels
// hold consecutive blocks along u, each block's pixels row by row; larger
// blocks hold several segments, each of whole rows or of 16 pixels of a row.
void segmentPixel(uint32_t blockSize, uint32_t k, uint32_t& du, uint32_t& dv) {
  const uint32_t blockPixels = blockSize * blockSize;
  if (blockPixels <= TwoMapBlockPass::PIXELS) {
    const uint32_t inBlock = k % blockPixels;
    du = k / blockPixels * blockSize + inBlock % blockSize;
    dv = inBlock / blockSize;
  } else {
    du = k % blockSize;
    dv = k / blockSize;
  }
}

// The block pass's segment of a patch of packing blocks of blockSize whose
// pixel steps along u and v are these: false unless its pixels fill one of
// the footprints' rectangles one to one.
bool setBlockOrder(TwoMapBlockPass& pass, uint32_t blockSize, int32_t stepXU, int32_t stepYU, int32_t stepXV,
                   int32_t stepYV, uint32_t lodScaleX, uint32_t lodScaleY) {
  constexpr uint32_t PIXELS = TwoMapBlockPass::PIXELS;
  int32_t dx[PIXELS];
  int32_t dy[PIXELS];
  int32_t lowX = 0;
  int32_t lowY = 0;
  int32_t highX = 0;
  int32_t highY = 0;
  for (uint32_t k = 0; k < PIXELS; ++k) {
    uint32_t du = 0;
    uint32_t dv = 0;
    segmentPixel(blockSize, k, du, dv);
    dx[k] = int32_t(du) * stepXU + int32_t(dv) * stepXV;
    dy[k] = int32_t(du) * stepYU + int32_t(dv) * stepYV;
    lowX = std::min(lowX, dx[k]);
    lowY = std::min(lowY, dy[k]);
    highX = std::max(highX, dx[k]);
    highY = std::max(highY, dy[k]);
    pass.tangentSteps[k] = static_cast<int16_t>(du * lodScaleX);
    pass.bitangentSteps[k] = static_cast<int16_t>(dv * lodScaleY);
  }
  const int32_t width = highX - lowX + 1;
  const int32_t height = highY - lowY + 1;
  if (width * height != int32_t(PIXELS)) {
    return false;
  }
  pass.footprint = width == 4    ? TwoMapFootprint::SQUARE
                   : width == 8  ? TwoMapFootprint::WIDE
                   : width == 2  ? TwoMapFootprint::TALL
                   : width == 16 ? TwoMapFootprint::ROW
                                 : TwoMapFootprint::COLUMN;
  pass.footprintX = lowX;
  pass.footprintY = lowY;
  // The next block row of a patch whose rows step along x lies blockSize
  // rows below or above.
  pass.aheadRows = stepYU == 0 ? int32_t(blockSize) * stepYV : 0;
  pass.aheadLine = 0;
  uint32_t seen = 0;
  for (uint32_t k = 0; k < PIXELS; ++k) {
    const auto index = static_cast<uint32_t>((dy[k] - lowY) * width + (dx[k] - lowX));
    seen |= 1u << index;
    pass.order[k] = static_cast<uint8_t>(index);
  }
  return seen == 0xFFFFu;
}

}  // namespace

void ReconPC::reconstructTwoMapPatch(PointSink& sink, const PCCPatch& patch, uint16_t owner, uint32_t firstRow,
                                     uint32_t endRow) {
  const uint8_t n = patch.getNormalAxis();
  const uint8_t t = patch.getTangentAxis();
  const uint8_t b = patch.getBitangentAxis();
  // The axis triples of the view table, and any other.
  const AxisOrder order = n == 0 && t == 2 && b == 1   ? AxisOrder::NORMAL_X
                          : n == 1 && t == 2 && b == 0 ? AxisOrder::NORMAL_Y
                          : n == 2 && t == 0 && b == 1 ? AxisOrder::NORMAL_Z
                                                       : AxisOrder::ANY;
  const bool twoMaps = m_geo.mapCount > 1;
  const bool rotated = patch.getRotationAxis() != 0;
  const bool depths8 = m_geo.depth0.is8Bit();
  const bool colours8 = m_geo.placeColours && m_geo.colours[0][0].is8Bit();
  auto runWith = [&]<typename Sample, typename Colour, AxisOrder ORDER>() {
    if (twoMaps) {
      rotated ? twoMapPatch<Sample, Colour, true, true, ORDER>(sink, patch, owner, firstRow, endRow)
              : twoMapPatch<Sample, Colour, true, false, ORDER>(sink, patch, owner, firstRow, endRow);
    } else {
      rotated ? twoMapPatch<Sample, Colour, false, true, ORDER>(sink, patch, owner, firstRow, endRow)
              : twoMapPatch<Sample, Colour, false, false, ORDER>(sink, patch, owner, firstRow, endRow);
    }
  };
  auto runWithColours = [&]<typename Sample, AxisOrder ORDER>() {
    if (!m_geo.placeColours) {
      runWith.template operator()<Sample, void, ORDER>();
    } else if (colours8) {
      runWith.template operator()<Sample, uint8_t, ORDER>();
    } else {
      runWith.template operator()<Sample, uint16_t, ORDER>();
    }
  };
  auto run = [&]<AxisOrder ORDER>() {
    if (depths8) {
      runWithColours.template operator()<uint8_t, ORDER>();
    } else {
      runWithColours.template operator()<uint16_t, ORDER>();
    }
  };
  switch (order) {
    case AxisOrder::NORMAL_X:
      run.template operator()<AxisOrder::NORMAL_X>();
      break;
    case AxisOrder::NORMAL_Y:
      run.template operator()<AxisOrder::NORMAL_Y>();
      break;
    case AxisOrder::NORMAL_Z:
      run.template operator()<AxisOrder::NORMAL_Z>();
      break;
    case AxisOrder::ANY:
      run.template operator()<AxisOrder::ANY>();
      break;
  }
}

// The walk of one patch of the two-map kernel: the patch's projection and
// planes as members, so that the per-pixel pass, the block pass and the two
// block walks each stand in a function of their own. Sample: the depth
// views' samples (8-bit held, 16-bit stored); Colour: the colour views'
// samples when the points take their colours as they are made, else void.
template <typename Sample, typename Colour, bool TWO_MAPS, bool ROTATED, auto ORDER>
struct ReconPC::TwoMapWalker {
  using AxisOrder = ReconPC::AxisOrder;
  // Colour: the colour planes' samples when the points take their colours
  // here (void when they do not): 8-bit ones of held pictures (the stored
  // value shifted 8 bits down), luma as decoded and 4:2:0 chroma up-sampled
  // at the pixel, or 16-bit stored ones. Addressed from the tile's first
  // pixel, luma and chroma each with their own stride; 4:2:0 chroma from the
  // picture's.
  static constexpr bool PLACE_COLOURS = !std::is_void_v<Colour>;
  using ColourSample = std::conditional_t<PLACE_COLOURS, Colour, uint16_t>;
  static constexpr bool CHROMA_420 = std::is_same_v<Colour, uint8_t>;
  static constexpr uint32_t COLOUR_SHIFT = PLACE_COLOURS ? colourShiftOf<ColourSample>() : 0;
  // Whole segments of the usual kind go through the vectorised block pass;
  // it is set up at the patch's first block, once its steps are known. A
  // segment is blocksPerSegment consecutive blocks along u, or one of the
  // segmentsPerBlock parts of a block (see segmentPixel).
  static constexpr bool BLOCK_PASS_KIND = PLACE_COLOURS && !ROTATED && ORDER != AxisOrder::ANY;
  static constexpr bool DEPTHS16 = std::is_same_v<Sample, uint16_t>;
  static constexpr uint32_t SEGMENT = TwoMapBlockPass::PIXELS;
  // Runs of whole blocks of at least this many pixels, fewer than a segment
  // holds, go through the block pass as short segments (a shorter one costs
  // less pixel by pixel).
  static constexpr uint32_t MIN_SHORT_PIXELS = 4;
  static_assert(2u << PCCPatch::MAX_LOG2_PATCH_PACKING_BLOCK_SIZE <= SINK_CAPACITY, "a block row fits the stage");
  static_assert(TwoMapBlockPass::MOST_POINTS <= SINK_CAPACITY, "a segment fits the stage");

  // Points are kept as three 16-bit values in registers and stored one
  // coordinate at a time: a point assembled in memory and copied whole would
  // be reloaded wider than it was stored.
  struct Coordinates {
    int16_t c[3];
    bool operator!=(const Coordinates& other) const {
      return c[0] != other.c[0] || c[1] != other.c[1] || c[2] != other.c[2];
    }
  };

  ReconPC& recon;
  const TileGeometry& g;
  PointSink& sink;
  const PCCPatch& patch;
  const uint16_t owner;
  const uint32_t blockSize;
  const ptrdiff_t width;
  // Depth samples addressed from the tile's first pixel, rows of the views'
  // stride (both maps share one layout).
  const ptrdiff_t pictureWidth;
  const Sample* map0 = nullptr;
  const Sample* map1 = nullptr;
  const bool absoluteD1;
  const bool keepAll;
  const uint8_t rotationAxis;
  const bool towardsPositive;
  const uint32_t d1;
  const uint32_t lodScaleX;
  const uint32_t lodScaleY;
  const uint32_t u1;
  const uint32_t v1;
  const PCCPointSet::TilePatchIndex tilePatch;
  const uint32_t offset;
  // Which of the normal, tangent and bitangent coordinates lands on each axis,
  // so that points of any axes are built in registers.
  PCCPatch::AxisMasks masks;
  // Points go straight into the stage: a row of the block has room for two
  // points a pixel once the stage is flushed before it when needed. Pixel
  // positions lie inside the tile, whose sides fit 16 bits.
  SinkStage& stage;
  uint32_t n;
  // Where the host is handed R'G'B', the pixel pass's staged run from
  // unconverted on is converted in one call before the stage is flushed,
  // before the block pass stages after it, and when the patch is done.
  uint32_t unconverted;
  ptrdiff_t colourWidth = 0;
  ptrdiff_t lumaStride = 0;
  const ColourSample* luma[PCCFramePlan::KERNEL_MAPS] = {};
  const ColourSample* cb[PCCFramePlan::KERNEL_MAPS] = {};
  const ColourSample* cr[PCCFramePlan::KERNEL_MAPS] = {};
  Chroma420Plane cb420[PCCFramePlan::KERNEL_MAPS];
  Chroma420Plane cr420[PCCFramePlan::KERNEL_MAPS];
  // 4:2:0 chroma is up-sampled a block at a time, over the square of tile
  // pixels the block covers (from squareX, squareY; side squareSide), at the
  // block's first occupied pixel: chromaReady says whether that was done.
  // A block of another shape (squareBlock false) takes its pixels' chroma
  // one by one, each as a square of one.
  uint32_t squareX = 0;
  uint32_t squareY = 0;
  uint32_t squareSide = 0;
  bool squareBlock = false;
  bool chromaReady = false;
  const bool stagesTilePatch;
  const bool stagesBoundaryTypes;
  const bool stagesPixels;
  const uint32_t blocksPerSegment;
  const uint32_t segmentsPerBlock;
  TwoMapBlockPass blockPass;
  const TwoMapBlockStager stageBlock;
  void* const blockColours;
  bool withBlockPass;
  uint64_t vectorBlocks = 0;
  // The orientations are affine: one step along u and one along v hold for
  // every pixel of the patch, found at its first block inside the tile.
  bool haveSteps = false;
  int32_t stepXU = 0;
  int32_t stepYU = 0;
  int32_t stepXV = 0;
  int32_t stepYV = 0;
  ptrdiff_t occupancyStep = 0;
  ptrdiff_t sampleStep = 0;
  ptrdiff_t lumaStep = 0;
  ptrdiff_t colourStep = 0;
  // The patch's size rounded down to the tile's quantizers (what the
  // margins leave in a map).
  const uint32_t widthQ;
  const uint32_t heightQ;
  // A large block's segments: rows and columns of each.
  const uint32_t segmentRows;
  const uint32_t segmentColumns;

  TwoMapWalker(ReconPC& owningRecon, PointSink& pointSink, const PCCPatch& walkedPatch, uint16_t blockOwner)
      : recon(owningRecon),
        g(owningRecon.m_geo),
        sink(pointSink),
        patch(walkedPatch),
        owner(blockOwner),
        blockSize(1u << g.log2BlockSize),
        width(static_cast<ptrdiff_t>(g.width)),
        pictureWidth(static_cast<ptrdiff_t>(g.depth0.m_stride)),
        absoluteD1(g.absoluteD1),
        keepAll(!g.removeDuplicates),
        rotationAxis(patch.getRotationAxis()),
        towardsPositive(patch.getProjectionMode() == 0),
        d1(patch.getD1()),
        lodScaleX(patch.getLodScaleX()),
        lodScaleY(patch.getLodScaleY()),
        u1(patch.getU1()),
        v1(patch.getV1()),
        tilePatch{sink.tileIndex, static_cast<int32_t>(patch.getPatchIndex())},
        offset(sink.inverse45Offset),
        stage(*sink.stage),
        n(sink.staged),
        unconverted(sink.staged),
        stagesTilePatch(sink.tilePatch != nullptr),
        stagesBoundaryTypes(sink.boundaryTypes != nullptr),
        stagesPixels(sink.pixels != nullptr),
        blocksPerSegment(blockSize * blockSize < SEGMENT ? SEGMENT / (blockSize * blockSize) : 1),
        segmentsPerBlock(blockSize * blockSize > SEGMENT ? blockSize * blockSize / SEGMENT : 1),
        stageBlock(owningRecon.m_kernels >= KERNELS_AVX2 ? &stageFullTwoMapBlockAvx2 : &stageFullTwoMapBlockSse),
        blockColours(sink.rgbColours && CHROMA_420 ? static_cast<void*>(stage.rgb) : static_cast<void*>(stage.colors)),
        withBlockPass(BLOCK_PASS_KIND && !stagesTilePatch && !stagesBoundaryTypes && !stagesPixels &&
                      d1 <= UINT16_MAX && owningRecon.m_kernels >= KERNELS_SSE41 && g.blockFull != nullptr),
        widthQ((uint32_t(patch.getPatchSize2DXInPixel()) >> g.quantizerX) << g.quantizerX),
        heightQ((uint32_t(patch.getPatchSize2DYInPixel()) >> g.quantizerY) << g.quantizerY),
        segmentRows(std::max<uint32_t>(1, SEGMENT / blockSize)),
        segmentColumns(std::min<uint32_t>(blockSize, SEGMENT)) {
    const size_t tileOrigin = size_t(g.tileY) * size_t(pictureWidth) + g.tileX;
    map0 = g.depth0.samples<Sample>() + tileOrigin;
    map1 = TWO_MAPS ? g.depth1.samples<Sample>() + tileOrigin : nullptr;
    masks = patch.axisMasks();
    const PlaneView& lumaView = PLACE_COLOURS ? g.colours[0][0] : g.depth0;
    const PlaneView& chromaView = PLACE_COLOURS && !CHROMA_420 ? g.colours[0][1] : g.depth0;
    const size_t colourOrigin = size_t(g.tileY) * chromaView.m_stride + g.tileX;
    const size_t lumaOrigin = size_t(g.tileY) * lumaView.m_stride + g.tileX;
    colourWidth = static_cast<ptrdiff_t>(chromaView.m_stride);
    lumaStride = static_cast<ptrdiff_t>(lumaView.m_stride);
    for (uint32_t m = 0; PLACE_COLOURS && m < (TWO_MAPS ? 2u : 1u); ++m) {
      const PlaneView* planes = g.colours[m];
      luma[m] = planes[0].samples<ColourSample>() + lumaOrigin;
      if constexpr (CHROMA_420) {
        cb420[m] = planes[1].chroma420();
        cr420[m] = planes[2].chroma420();
      } else {
        cb[m] = planes[1].samples<ColourSample>() + colourOrigin;
        cr[m] = planes[2].samples<ColourSample>() + colourOrigin;
      }
    }
  }

  // The patch's normal coordinate of a depth, with its fields in registers.
  [[gnu::always_inline]] int16_t normalCoordinate(uint32_t depth) const {
    return static_cast<int16_t>(PCCPatch::normalCoordinate(d1, !towardsPositive, depth));
  }

  // The point of a pixel from its tangent, bitangent and normal coordinates.
  [[gnu::always_inline]] Coordinates build(int32_t tangent, int32_t bitangent, int32_t normal) const {
    if constexpr (ORDER == AxisOrder::NORMAL_X) {
      return Coordinates{{int16_t(normal), int16_t(bitangent), int16_t(tangent)}};
    } else if constexpr (ORDER == AxisOrder::NORMAL_Y) {
      return Coordinates{{int16_t(bitangent), int16_t(normal), int16_t(tangent)}};
    } else if constexpr (ORDER == AxisOrder::NORMAL_Z) {
      return Coordinates{{int16_t(tangent), int16_t(bitangent), int16_t(normal)}};
    } else {
      return Coordinates{{PCCPatch::axisCoordinate(masks, 0, tangent, bitangent, normal),
                          PCCPatch::axisCoordinate(masks, 1, tangent, bitangent, normal),
                          PCCPatch::axisCoordinate(masks, 2, tangent, bitangent, normal)}};
    }
  }

  void upsampleSquares() {
    for (uint32_t m = 0; m < (TWO_MAPS ? 2u : 1u); ++m) {
      chroma420Rect(cb420[m], g.tileX + squareX, g.tileY + squareY, squareSide, squareSide,
                    stage.chromaSquares[m][0], squareSide);
      chroma420Rect(cr420[m], g.tileX + squareX, g.tileY + squareY, squareSide, squareSide,
                    stage.chromaSquares[m][1], squareSide);
    }
    chromaReady = squareBlock;
  }

  // The colour of tile pixel (x, y), at those indices of its planes, as the
  // stored pictures keep it.
  [[gnu::always_inline]] PCCVec3<uint16_t> colourAt(uint32_t map, ptrdiff_t lumaIndex, ptrdiff_t chromaIndex,
                                                    uint32_t x, uint32_t y) const {
    if constexpr (CHROMA_420) {
      const size_t at = size_t(y - squareY) * squareSide + (x - squareX);
      return PCCVec3<uint16_t>(static_cast<uint16_t>(luma[map][lumaIndex] << COLOUR_SHIFT),
                               static_cast<uint16_t>(stage.chromaSquares[map][0][at] << COLOUR_SHIFT),
                               static_cast<uint16_t>(stage.chromaSquares[map][1][at] << COLOUR_SHIFT));
    } else {
      return PCCVec3<uint16_t>(static_cast<uint16_t>(luma[map][lumaIndex] << COLOUR_SHIFT),
                               static_cast<uint16_t>(cb[map][chromaIndex] << COLOUR_SHIFT),
                               static_cast<uint16_t>(cr[map][chromaIndex] << COLOUR_SHIFT));
    }
  }

  void convertStaged() {
    if (PLACE_COLOURS && sink.rgbColours && n > unconverted) {
      sink.converter->convertYCbCrToRgb(&stage.colors[unconverted][0], static_cast<int32_t>(n - unconverted),
                                        &stage.rgb[3 * size_t(unconverted)], 16, 8, 0);
    }
    unconverted = n;
  }

  [[gnu::always_inline]] void put(Coordinates point, uint32_t x, uint32_t y, uint16_t type) {
    if constexpr (ROTATED) {
      const PCCVec3<int16_t> turned =
          inverse45(PCCVec3<int16_t>(point.c[0], point.c[1], point.c[2]), rotationAxis, offset);
      point = Coordinates{{turned[0], turned[1], turned[2]}};
    }
    PCCVec3<int16_t>& position = stage.positions[n];
    position[0] = point.c[0];
    position[1] = point.c[1];
    position[2] = point.c[2];
    // What flush drops is not staged.
    if (stagesTilePatch) {
      stage.tilePatch[n] = tilePatch;
    }
    if (stagesBoundaryTypes) {
      stage.boundaryTypes[n] = StagedBoundaryType(BOUNDARY_TYPE_INTERIOR);
    }
    if (stagesPixels) {
      stage.pixels[n] = {static_cast<uint16_t>(x), static_cast<uint16_t>(y), type};
    }
    ++n;
  }

  // The steps' strides of every plane, and the block pass set up for them.
  void setSteps() {
    occupancyStep = ptrdiff_t(stepYU) * width + stepXU;
    sampleStep = ptrdiff_t(stepYU) * pictureWidth + stepXU;
    lumaStep = ptrdiff_t(stepYU) * lumaStride + stepXU;
    colourStep = ptrdiff_t(stepYU) * colourWidth + stepXU;
    haveSteps = true;
    if constexpr (BLOCK_PASS_KIND) {
      withBlockPass = withBlockPass &&
                      setBlockOrder(blockPass, blockSize, stepXU, stepYU, stepXV, stepYV, lodScaleX, lodScaleY);
      if (withBlockPass) {
        setUpBlockPass();
      }
    }
  }

  // The block pass of the patch, of its sample sizes: stored 16-bit colours
  // are staged as Y'CbCr and converted with the pixel pass's points.
  void setUpBlockPass() {
    const uint8_t* noLuma[PCCFramePlan::KERNEL_MAPS] = {};
    const uint8_t* const* luma8 = noLuma;
    const uint8_t* depths8[2] = {};
    if constexpr (DEPTHS16) {
      blockPass.wideDepths[0] = map0;
      blockPass.wideDepths[1] = map1;
    } else {
      depths8[0] = map0;
      depths8[1] = map1;
    }
    if constexpr (CHROMA_420) {
      luma8 = luma;
    }
    recon.setUpBlockPass(blockPass, patch, depths8[0], depths8[1], luma8, cb420, cr420, lumaStride,
                         sink.rgbColours && CHROMA_420);
    blockPass.twoMaps = TWO_MAPS;
    blockPass.depths16 = DEPTHS16;
    blockPass.colours16 = !CHROMA_420;
    if constexpr (!CHROMA_420) {
      for (uint32_t m = 0; m < (TWO_MAPS ? 2u : 1u); ++m) {
        blockPass.wideColours[m][0] = luma[m];
        blockPass.wideColours[m][1] = cb[m];
        blockPass.wideColours[m][2] = cr[m];
      }
      blockPass.wideLumaStride = size_t(lumaStride);
      blockPass.wideChromaStride = size_t(colourWidth);
    }
  }

  // Takes the patch's steps at its first block inside the tile.
  void takeSteps(uint32_t uuFirst, uint32_t vvFirst, uint32_t firstX, uint32_t firstY) {
    recon.pixelSteps(patch, uuFirst, vvFirst, firstX, firstY, stepXU, stepYU, stepXV, stepYV);
    setSteps();
  }

  // A whole segment (or, with fewer pixels, a short one) through the block
  // pass.
  void fullBlock(uint32_t uuFirst, uint32_t vvFirst, uint32_t firstX, uint32_t firstY, uint32_t pixels = SEGMENT) {
    convertStaged();
    if (n + TwoMapBlockPass::MOST_POINTS > SINK_CAPACITY) {
      sink.staged = n;
      sink.flush();
      n = 0;
      unconverted = 0;
    }
    n = stageBlock(blockPass, firstX, firstY, uuFirst, vvFirst, reinterpret_cast<int16_t*>(stage.positions),
                   blockColours, n, pixels);
    if constexpr (CHROMA_420) {
      unconverted = n;
    }
    ++vectorBlocks;
  }

  // Whether tile pixel (x, y), patch pixel (uu, vv) at that index of the
  // tile's occupancy map, gives points: its map sample, or without a map its
  // occupancy picture sample, inside the patch's quantised size.
  [[gnu::always_inline]] bool occupied(uint32_t x, uint32_t y, uint32_t uu, uint32_t vv, ptrdiff_t index) const {
    if (g.occupancyMap != nullptr) {
      return g.occupancyMap[index] != 0;
    }
    const uint32_t p = g.log2OccupancyPrecision;
    const size_t cell = size_t(g.occupancyCellY + (y >> p)) * g.occupancyStride + g.occupancyCellX + (x >> p);
    return g.occupancyPicture[cell] != 0 && (!g.quantizedMargins || (uu < widthQ && vv < heightQ));
  }

  // Whether every pixel of the segment of a large block whose first pixel
  // is tile pixel (x, y), patch pixel (uu, vv), is occupied.
  bool segmentWhole(uint32_t uu, uint32_t vv, uint32_t x, uint32_t y) const {
    for (uint32_t k = 0; k < SEGMENT; ++k) {
      uint32_t du = 0;
      uint32_t dv = 0;
      segmentPixel(blockSize, k, du, dv);
      const auto px = uint32_t(int32_t(x) + int32_t(du) * stepXU + int32_t(dv) * stepXV);
      const auto py = uint32_t(int32_t(y) + int32_t(du) * stepYU + int32_t(dv) * stepYV);
      if (!occupied(px, py, uu + du, vv + dv, ptrdiff_t(py) * width + px)) {
        return false;
      }
    }
    return true;
  }

  // A block's pixels are taken one by one from its first pixel (tile pixel
  // (firstX, firstY)) on: beginPixelBlock sets its chroma up, pixelRows
  // stages the occupied pixels of rows dvBegin to dvEnd - 1, columns duBegin
  // to duEnd - 1.
  void beginPixelBlock(uint32_t firstX, uint32_t firstY) {
    if constexpr (CHROMA_420) {
      // The square the block's pixels fill (the orientations step one pixel
      // along an axis); any other shape takes the pixels' chroma one by one.
      const auto x0 = int32_t(firstX);
      const auto y0 = int32_t(firstY);
      const int32_t last = int32_t(blockSize) - 1;
      const int32_t lowX = x0 + last * (std::min(0, stepXU) + std::min(0, stepXV));
      const int32_t lowY = y0 + last * (std::min(0, stepYU) + std::min(0, stepYV));
      const int32_t spanX = last * (std::abs(stepXU) + std::abs(stepXV));
      const int32_t spanY = last * (std::abs(stepYU) + std::abs(stepYV));
      squareBlock = spanX == last && spanY == last;
      squareSide = blockSize;
      squareX = uint32_t(lowX);
      squareY = uint32_t(lowY);
      chromaReady = false;
    } else {
      (void)firstX;
      (void)firstY;
    }
  }

  void pixelRows(uint32_t uuFirst, uint32_t vvFirst, uint32_t firstX, uint32_t firstY, uint32_t dvBegin,
                 uint32_t dvEnd, uint32_t duBegin, uint32_t duEnd) {
    const auto x0 = int32_t(firstX) + int32_t(duBegin) * stepXU;
    const auto y0 = int32_t(firstY) + int32_t(duBegin) * stepYU;
    for (uint32_t dv = dvBegin; dv < dvEnd; ++dv) {
      if (n + 2 * blockSize > SINK_CAPACITY) {
        convertStaged();
        sink.staged = n;
        sink.flush();
        n = 0;
        unconverted = 0;
      }
      const int32_t bitangent = PCCPatch::bitangentCoordinate(vvFirst + dv, lodScaleY, v1);
      auto x = static_cast<uint32_t>(x0 + int32_t(dv) * stepXV);
      auto y = static_cast<uint32_t>(y0 + int32_t(dv) * stepYV);
      assert(g.width <= 65536 && g.height <= 65536);
      ptrdiff_t occupancyIndex = ptrdiff_t(y) * width + x;
      ptrdiff_t sample = ptrdiff_t(y) * pictureWidth + x;
      ptrdiff_t lumaIndex = ptrdiff_t(y) * lumaStride + x;
      ptrdiff_t colourIndex = ptrdiff_t(y) * colourWidth + x;
      for (uint32_t du = duBegin; du < duEnd; ++du, x += stepXU, y += stepYU, occupancyIndex += occupancyStep,
                    sample += sampleStep, lumaIndex += lumaStep, colourIndex += colourStep) {
        assert(x < g.width && y < g.height);
        if (!occupied(x, y, uuFirst + du, vvFirst + dv, occupancyIndex)) {
          continue;
        }
        const int32_t tangent = PCCPatch::tangentCoordinate(uuFirst + du, lodScaleX, u1);
        const int32_t c0 = normalCoordinate(map0[sample]);
        const Coordinates point0 = build(tangent, bitangent, c0);
        if constexpr (CHROMA_420) {
          if (!chromaReady) [[unlikely]] {
            if (!squareBlock) {
              // This pixel's chroma alone.
              squareX = x;
              squareY = y;
              squareSide = 1;
            }
            upsampleSquares();
          }
        }
        if constexpr (PLACE_COLOURS) {
          stage.colors[n] = colourAt(0, lumaIndex, colourIndex, x, y);
        }
        put(point0, x, y, 0);
        if constexpr (TWO_MAPS) {
          const uint16_t depth1 = map1[sample];
          const auto c1 = static_cast<int16_t>(
              PCCPatch::mapOneNormalCoordinate(d1, !towardsPositive, absoluteD1, uint16_t(c0), depth1));
          const Coordinates point1 = build(tangent, bitangent, c1);
          if (keepAll || point1 != point0) {
            if constexpr (PLACE_COLOURS) {
              stage.colors[n] = colourAt(1, lumaIndex, colourIndex, x, y);
            }
            put(point1, x, y, 1);
          }
        }
      }
    }
  }
  void pixelBlock(uint32_t uuFirst, uint32_t vvFirst, uint32_t firstX, uint32_t firstY) {
    beginPixelBlock(firstX, firstY);
    pixelRows(uuFirst, vvFirst, firstX, firstY, 0, blockSize, 0, blockSize);
  }

  // The patch pixel offsets of segment s of a large block from its first.
  void segmentStart(uint32_t s, uint32_t& du, uint32_t& dv) const {
    du = s * SEGMENT % blockSize;
    dv = s * SEGMENT / blockSize;
  }

  // The first pixel of the segment at (du, dv) of the block whose first
  // pixel is (x, y).
  void segmentFirst(uint32_t x, uint32_t y, uint32_t du, uint32_t dv, uint32_t& sx, uint32_t& sy) const {
    sx = uint32_t(int32_t(x) + int32_t(du) * stepXU + int32_t(dv) * stepXV);
    sy = uint32_t(int32_t(y) + int32_t(du) * stepYU + int32_t(dv) * stepYV);
  }

  // The walk through the tile's grid, for blocks of the grid's size with a
  // placement: each patch block lies on one grid block, which with the
  // block's first pixel follows from (u0, v0) affinely.
  struct Grid {
    PCCPatch::BlockPlacement placement;
    int64_t width = 0;
    int64_t height = 0;
    // A block's first pixel from its grid block's top-left one: the corner
    // the patch's steps leave from.
    int64_t cornerX = 0;
    int64_t cornerY = 0;
  };

  // How many of the first most blocks from grid block (bx, by) on are the
  // patch's and whole; the most blocks lie on the grid.
  uint32_t wholeBlocks(const Grid& grid, int64_t bx, int64_t by, uint32_t most) const {
    const uint16_t* blockToPatch = recon.m_blockToPatch.data();
    const int64_t stepK = int64_t(grid.placement.xu) + int64_t(grid.placement.yu) * grid.width;
    int64_t k = by * grid.width + bx;
    uint32_t i = 0;
    for (; i < most; ++i, k += stepK) {
      if (blockToPatch[k] != owner || g.blockFull[k] == 0) {
        break;
      }
    }
    return i;
  }

  // Whether the rectangle of the segment whose first pixel is tile pixel
  // (x, y) lies inside the tile (a short segment reads all of it).
  bool footprintInside(uint32_t x, uint32_t y) const {
    const int64_t left = int64_t(x) + blockPass.footprintX;
    const int64_t top = int64_t(y) + blockPass.footprintY;
    const int64_t width = blockPass.footprint == TwoMapFootprint::SQUARE ? 4
                          : blockPass.footprint == TwoMapFootprint::WIDE ? 8
                          : blockPass.footprint == TwoMapFootprint::TALL ? 2
                          : blockPass.footprint == TwoMapFootprint::ROW  ? 16
                                                                         : 1;
    return left >= 0 && top >= 0 && left + width <= int64_t(g.width) &&
           top + int64_t(SEGMENT) / width <= int64_t(g.height);
  }

  // A large block of the grid walk segment by segment; one not whole all
  // over is decided segment by segment.
  void largeGridBlock(bool whole, uint32_t uuFirst, uint32_t vvFirst, uint32_t firstX, uint32_t firstY) {
    if (!whole) {
      beginPixelBlock(firstX, firstY);
    }
    for (uint32_t s = 0; s < segmentsPerBlock; ++s) {
      uint32_t du = 0;
      uint32_t dv = 0;
      segmentStart(s, du, dv);
      uint32_t sx = 0;
      uint32_t sy = 0;
      segmentFirst(firstX, firstY, du, dv, sx, sy);
      if (whole || segmentWhole(uuFirst + du, vvFirst + dv, sx, sy)) {
        fullBlock(uuFirst + du, vvFirst + dv, sx, sy);
      } else {
        pixelRows(uuFirst, vvFirst, firstX, firstY, dv, dv + segmentRows, du, du + segmentColumns);
      }
    }
  }

  // The first block of the grid walk sets the steps: blocks of one pixel
  // step as the grid does (the pixel after a block's may lie outside the
  // patch).
  void takeGridSteps(const Grid& grid, uint32_t uuFirst, uint32_t vvFirst, uint32_t firstX, uint32_t firstY) {
    if (blockSize == 1) {
      stepXU = grid.placement.xu;
      stepYU = grid.placement.yu;
      stepXV = grid.placement.xv;
      stepYV = grid.placement.yv;
      setSteps();
    } else {
      takeSteps(uuFirst, vvFirst, firstX, firstY);
    }
  }

  // The grid walk over block rows firstRow to rows - 1; false where the
  // block pass refused the patch's steps at its first block (the patch then
  // takes the general walk from its start).
  bool walkGrid(const Grid& grid, uint32_t firstRow, uint32_t rows) {
    const uint32_t columns = patch.getSizeU0();
    const uint16_t* blockToPatch = recon.m_blockToPatch.data();
    const auto side = int64_t(blockSize);
    const PCCPatch::BlockPlacement& p = grid.placement;
    // The blocks of a patch row are consecutive entries of the map.
    const bool consecutive = p.xu == 1 && p.yu == 0;
    for (uint32_t v0 = firstRow; v0 < rows; ++v0) {
      int64_t rowBegin = 0;
      int64_t rowEnd = columns;
      p.clipRow(v0, grid.width, grid.height, rowBegin, rowEnd);
      // The blocks [u0, uEnd) of the row lie on the grid.
      const auto uEnd = uint32_t(std::max(rowBegin, rowEnd));
      for (auto u0 = uint32_t(rowBegin); u0 < uEnd;) {
        const int64_t bx = p.x0 + int64_t(p.xu) * u0 + int64_t(p.xv) * v0;
        const int64_t by = p.y0 + int64_t(p.yu) * u0 + int64_t(p.yv) * v0;
        const size_t k = size_t(by) * size_t(grid.width) + size_t(bx);
        if (blockToPatch[k] != owner) {
          // Along a grid row the patch's next block is looked for 8 at a time.
          u0 += consecutive ? std::max(1u, firstOwned(blockToPatch + k, uEnd - u0, owner)) : 1;
          continue;
        }
        const uint32_t uuFirst = u0 << g.log2BlockSize;
        const uint32_t vvFirst = v0 << g.log2BlockSize;
        const auto firstX = uint32_t(side * bx + grid.cornerX);
        const auto firstY = uint32_t(side * by + grid.cornerY);
        if (!haveSteps) {
          takeGridSteps(grid, uuFirst, vvFirst, firstX, firstY);
          if (!withBlockPass) {
            return false;
          }
        }
        // The blocks this step maps.
        uint32_t mapped = 1;
        if (blocksPerSegment > 1) {
          const uint32_t run = wholeBlocks(grid, bx, by, std::min(blocksPerSegment, uEnd - u0));
          if (run == blocksPerSegment) {
            fullBlock(uuFirst, vvFirst, firstX, firstY);
            mapped = run;
          } else if (run != 0 && run * blockSize * blockSize >= MIN_SHORT_PIXELS && footprintInside(firstX, firstY)) {
            // Fewer whole blocks than a segment: a short one.
            fullBlock(uuFirst, vvFirst, firstX, firstY, run * blockSize * blockSize);
            mapped = run;
          } else {
            pixelBlock(uuFirst, vvFirst, firstX, firstY);
          }
        } else if (segmentsPerBlock > 1) {
          largeGridBlock(g.blockFull[k] != 0, uuFirst, vvFirst, firstX, firstY);
        } else if (g.blockFull[k] == 0) {
          pixelBlock(uuFirst, vvFirst, firstX, firstY);
        } else {
          fullBlock(uuFirst, vvFirst, firstX, firstY);
        }
        u0 += mapped;
      }
    }
    return true;
  }

  // The walk that maps every block on its own; it takes the block pass for
  // blocks of one segment only.
  void walkBlocks(uint32_t firstRow, uint32_t endRow) {
    withBlockPass = withBlockPass && blocksPerSegment == 1 && segmentsPerBlock == 1;
    recon.forEachOwnedBlock(
        patch, owner,
        [&](uint32_t, uint32_t, uint32_t uuFirst, uint32_t vvFirst, uint32_t firstX, uint32_t firstY) {
          if (!haveSteps) {
            if (blockSize == 1) {
              // One pixel a block: no steps to take.
              haveSteps = true;
            } else {
              takeSteps(uuFirst, vvFirst, firstX, firstY);
            }
          }
          if constexpr (BLOCK_PASS_KIND) {
            // The block's square lies on the tile's grid.
            const size_t gridBlock = size_t(int64_t(firstY) + blockPass.footprintY) / blockSize * g.widthInBlocks +
                                     size_t(int64_t(firstX) + blockPass.footprintX) / blockSize;
            if (withBlockPass && g.blockFull[gridBlock] != 0) {
              fullBlock(uuFirst, vvFirst, firstX, firstY);
              return true;
            }
          }
          pixelBlock(uuFirst, vvFirst, firstX, firstY);
          return true;
        },
        firstRow, endRow);
  }

  // Every block the patch owns in block rows firstRow to endRow - 1.
  void run(uint32_t firstRow, uint32_t endRow) {
    Grid grid;
    if (BLOCK_PASS_KIND && withBlockPass && patch.getLog2PatchPackingBlockSize() == g.log2BlockSize &&
        patch.getBlockPlacement(grid.placement)) {
      const auto side = int64_t(blockSize);
      grid.width = int64_t(g.widthInBlocks);
      grid.height = int64_t(g.heightInBlocks);
      grid.cornerX = grid.placement.xu < 0 || grid.placement.xv < 0 ? side - 1 : 0;
      grid.cornerY = grid.placement.yu < 0 || grid.placement.yv < 0 ? side - 1 : 0;
      if (walkGrid(grid, firstRow, std::min<uint32_t>(endRow, patch.getSizeV0()))) {
        finish();
        return;
      }
      haveSteps = false;
    }
    walkBlocks(firstRow, endRow);
    finish();
  }

  void finish() {
    convertStaged();
    sink.staged = n;
    if (vectorBlocks != 0) {
      recon.m_vectorBlocks.fetch_add(vectorBlocks, std::memory_order_relaxed);
    }
  }
};

template <typename Sample, typename Colour, bool TWO_MAPS, bool ROTATED, ReconPC::AxisOrder ORDER>
void ReconPC::twoMapPatch(PointSink& sink, const PCCPatch& patch, uint16_t owner, uint32_t firstRow,
                          uint32_t endRow) {
  TwoMapWalker<Sample, Colour, TWO_MAPS, ROTATED, ORDER> walker(*this, sink, patch, owner);
  walker.run(firstRow, endRow);
}

void ReconPC::setUpBlockPass(TwoMapBlockPass& pass, const PCCPatch& patch, const uint8_t* map0, const uint8_t* map1,
                             const uint8_t* const* luma, const Chroma420Plane* cb, const Chroma420Plane* cr,
                             ptrdiff_t lumaStride, bool rgbColours) const {
  const TileGeometry& g = m_geo;
  pass.depths[0] = map0;
  pass.depths[1] = map1;
  pass.depthStride = g.depth0.m_stride;
  for (uint32_t m = 0; m < 2; ++m) {
    pass.luma[m] = luma[m];
    pass.cb[m] = cb[m];
    pass.cr[m] = cr[m];
  }
  pass.lumaStride = static_cast<size_t>(lumaStride);
  pass.tileX = g.tileX;
  pass.tileY = g.tileY;
  pass.normalAxis = patch.getNormalAxis();
  pass.lodScaleX = patch.getLodScaleX();
  pass.lodScaleY = patch.getLodScaleY();
  pass.u1 = patch.getU1();
  pass.v1 = patch.getV1();
  pass.d1 = static_cast<uint16_t>(patch.getD1());
  pass.towardsPositive = patch.getProjectionMode() == 0;
  pass.absoluteD1 = g.absoluteD1;
  pass.keepAll = !g.removeDuplicates;
  pass.rgbColours = rgbColours;
  pass.twoMaps = map1 != nullptr;
}

}  // namespace pcc
