#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Common/PCCAtlasFrameContext.h"
#include "Common/PCCMath.h"
#include "Common/PCCPatchBorderFilter.h"
#include "Common/PCCPointSet.h"
#include "Common/PCCTileContext.h"
#include "Common/PCCVideo.h"
#include "Decoder/AttributeSmoother.h"
#include "Decoder/GeometrySmoother.h"
#include "Decoder/PCCFramePictures.h"
#include "Decoder/PCCFramePlan.h"
#include "Decoder/PatchShareBoard.h"
#include "Platform/ResidentMemory.h"
#include "VideoDecoder/ColorConverter.h"

namespace pcc {

struct PCCSeqParams;
struct PCCPostProcessParams;
struct PLRMode;

// The pixel whose samples gave a point, tile-relative (or in the auxiliary
// layout for points carried there), and how the point was made from it.
struct PointToPixel {
  uint16_t x;
  uint16_t y;
  uint16_t type;
};

// The points of a run of patches one thread made for another thread's tile,
// in the arrays that tile's points keep (colours converted for the hand-out
// in the set's colour output block where the tile's are), until that thread
// has appended them.
struct SharedPatchPoints {
  PCCPointSet points;
  std::vector<PointToPixel> pixels;
  // Points the arrays a run fills are given room for before it starts (the
  // largest run the board has seen), so that a kept set takes a run without
  // growing.
  size_t room = 0;
  // Points the board has written the set's pages for.
  size_t written = 0;
  // The OR of the run's coordinates (see PointSink::coordinateBits).
  uint32_t coordinateBits = 0;
};

// Point types of PointToPixel beyond the map index (0 map 0, 1 map 1; with
// pixel interleaving the pixel's parity).
constexpr uint16_t POINT_TYPE_CREATED = 100;  // first point of a depth span (or an interleaving fill point)
constexpr uint16_t POINT_TYPE_FILLED = 101;   // fill points of a depth span

// Boundary point types kept per point for the smoothers (geometry smoothing
// marks the points it moves with 3).
constexpr uint8_t BOUNDARY_TYPE_INTERIOR = 0;
constexpr uint8_t BOUNDARY_TYPE_BORDER = 1;

// The point after the inverse of the 45-degree projection of rotation axis 1
// to 3 (axis 0 leaves it unchanged); offset is (1 << (geometry depth - 1)) - 1.
inline PCCVec3<int16_t> inverse45(const PCCVec3<int16_t>& p, uint8_t rotationAxis, uint32_t offset) {
  const int32_t a = static_cast<int32_t>(offset);
  const int32_t x = p[0];
  const int32_t y = p[1];
  const int32_t z = p[2];
  switch (rotationAxis) {
    case 1:
      return {static_cast<int16_t>((x - z + a) >> 1), p[1], static_cast<int16_t>((x + z - a) >> 1)};
    case 2:
      return {p[0], static_cast<int16_t>((z + y - a) >> 1), static_cast<int16_t>((z - y + a) >> 1)};
    case 3:
      return {static_cast<int16_t>((y + x - a) >> 1), static_cast<int16_t>((y - x + a) >> 1), p[2]};
    default:
      return p;
  }
}
// Appends the point after the inverse 45-degree projection; returns its index.
uint32_t addPointInverse45(PCCPointSet& points, const PCCVec3<int16_t>& point, uint8_t rotationAxis, uint32_t offset);
void appendPointInverse45(std::vector<PCCVec3<int16_t>>& points, const PCCVec3<int16_t>& point, uint8_t rotationAxis,
                          uint32_t offset);

// One row per attribute, one flag per map: the map is coded absolutely.
using AttributeMapAbsoluteCodingRow = std::array<uint8_t, 16>;
using AttributeMapAbsoluteCoding = std::array<AttributeMapAbsoluteCodingRow, 128>;

struct TwoMapBlockPass;
struct ReconFrameJob;

// Turns one decoded frame (occupancy, geometry and attribute pictures and the
// patch lists of its tiles) into the frame's coloured point set. One object
// per frame slot; an object is used by one thread at a time and takes no lock.
//
// A frame is: generateRawPointsAttributefromVideo (when the stream carries
// auxiliary attribute video), then reconstructFrame with the frame's job
// record, which says what the frame borrows (parameters, plan, pictures,
// scratch, board) and gives all of it back when it returns.
// Stream values that would index outside a picture, a list or a map are
// checked once per frame, tile or patch before the pixel loops; a failed check
// (or an exhausted memory) marks the frame failed, which hadFailure() reports
// until the next frame starts. The walks over every patch's blocks (the
// block-to-patch map, quantised margins, the pixel modes, border filtering)
// cost the sum of the tile's patch areas, which patch building holds to 16
// times the tile's blocks; patches of another block size than the tile's grid
// fail the frame before the first of them.
class ReconPC {
 public:
  ReconPC();
  ReconPC(const ReconPC&) = delete;
  ReconPC& operator=(const ReconPC&) = delete;
  ~ReconPC();

  // Working storage that grows with the pictures and point counts of the
  // frames reconstructed with it, kept from frame to frame (ReconFrameJob).
  struct Scratch;
  // What a frame's job record lends the object, for as long as the scope
  // lives: the parameters (the running point index of every attribute
  // zeroed, the failure mark cleared), the plan (else one of the object's
  // own from the parameters, with post-processing off), the pictures, the
  // scratch (else the object's own), the board and the hand-out flag. At
  // its end the object holds none of them: the views of pictures are
  // dropped, a lent scratch is emptied (resetScratch) and given back, and
  // the object is as it was before. reconstructFrame opens one; the tile
  // steps below run inside one.
  // What a thread keeps to make runs of other threads' tiles: its stage and
  // its converter.
  struct HelperScratch;
  class FrameScope {
   public:
    FrameScope(ReconPC& recon, const ReconFrameJob& job);
    ~FrameScope();
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

   private:
    ReconPC& m_recon;
    const PCCSeqParams* m_seqParams;
    const PCCFramePlan* m_plan;
    const PCCFramePictures* m_pictures;
    Scratch* m_scratch;
    PatchShareBoard* m_board;
    HelperScratch* m_helper;
    bool m_handOutOnly;
  };

  // Reconstructs the frame into frame (expected empty) with what the job
  // lends: tiles in order, each tile's geometry then its colours, geometry
  // smoothing with recolouring, attribute smoothing and the colour output
  // buffer. 0 on success; 1 when a check failed or memory ran out (the
  // frame's points are then not to be used). No exception leaves it, and
  // nothing the job lent stays with the object.
  int32_t reconstructFrame(const ReconFrameJob& job, PCCPointSet& frame, PCCAtlasFrameContext& atlasFrame,
                           PCCVideoFrame<uint8_t>& occupancy, const GeometryVideoList& geometryVideos,
                           const PCCVideoGeometry* auxGeometryVideo, const AttributeVideoList& attributeVideos,
                           const AttributeMapAbsoluteCoding& absoluteCoding, const PCCPostProcessParams& frameParams);
  // Empties the per-tile lists and the tile point set, keeping their storage.
  void resetScratch();
  bool hadFailure() const { return m_failed; }

  // The tile's full-resolution occupancy map from the occupancy picture: each
  // sample replicated over its 2^log2Precision square. With threshold > 0 and
  // EOM off the tile's area of the picture is first made 0/1 in place (1 above
  // the threshold). Without fill the map stays empty (the two-map kernel then
  // reads the picture itself). False, with an empty map, when the tile does
  // not lie inside the picture or the precision is not 1, 2, 4 or 8.
  bool buildOccupancyMap(PCCTileContext& tile, PCCVideoFrame<uint8_t>& occupancy, uint8_t log2Precision,
                         uint8_t threshold, bool eomEnabled, bool fill = true);
  // Empties the tile's map, its memory going to the working storage for the
  // next map built (the larger of the two is kept).
  void giveBackOccupancyMap(PCCTileContext& tile);
  // Most regular patches of a tile: blockToPatch names a patch by its list
  // position + 1 in 16 bits.
  static constexpr size_t MAX_MAPPED_PATCHES = UINT16_MAX;
  // What reconstruction checks of a tile's patches, once per tile before
  // any map or point is made from them: false, with a message, for a tile of
  // more patches than MAX_MAPPED_PATCHES; false for a patch off the tile's
  // block grid (no blocks, or position plus size, under its orientation,
  // past the grid of width >> log2BlockSize by height >> log2BlockSize
  // blocks) or packed with another block size than the grid's, whose
  // pixels a grid block would not hold. Patch building refuses the patches
  // off the grid; the walks over the others' blocks stay inside the tile.
  static bool tilePatchesFit(const PCCTileContext& tile, uint8_t log2BlockSize);
  // blockToPatch of the tile: per packing block the list position + 1 of the
  // last patch with an occupied pixel in it. Returns the estimate of the
  // tile's points (blocks found times pixels per block, at most UINT32_MAX).
  // The tile must lie inside the occupancy picture (buildOccupancyMap checked
  // it); a tile of more than MAX_MAPPED_PATCHES patches gets an empty map.
  uint32_t buildBlockToPatchMap(const PCCTileContext& tile, const PCCVideoFrame<uint8_t>& occupancy,
                                uint8_t log2BlockSize, uint8_t log2Precision);
  // Clears the tile occupancy map beyond each patch's size rounded down to the
  // tile's patch size quantizers, in the blocks the patch owns, and marks
  // those blocks not whole (only the marks without a map).
  void clearQuantizedPatchMargins(PCCTileContext& tile, const std::vector<uint16_t>& blockMap, uint32_t widthInBlocks,
                                  uint32_t heightInBlocks, uint8_t log2BlockSize);

  // The tile's points into recTilePoints, with pointToPixels, the tile's point
  // totals and boundary types, for a tile whose patches fit it
  // (tilePatchesFit). False (the frame fails) when the tile does not fit the
  // pictures or maps it reads, or the tile counts more raw or EOM points
  // than the pixels that carry them. An association of an EOM patch places
  // at most the points it counts, each point an EOM code listed at most once.
  bool reconstructTileGeometry(PCCPointSet& recTilePoints, PCCTileContext& tile,
                               const GeometryVideoList& geometryVideos, const PCCVideoGeometry* auxGeometryVideo,
                               const PCCVideoFrame<uint8_t>& occupancy, const PCCPostProcessParams& frameParams,
                               uint32_t auxStripTop);

  // Colours the tile's points from firstPointIndex on; returns the index of
  // the first point of the next tile (firstPointIndex + the tile's totals).
  uint32_t colorPointCloud(PCCPointSet& frame, const AttributeVideoList& attributeVideos, const PCCTileContext& tile,
                           const AttributeMapAbsoluteCodingRow& absoluteCodingRow, uint32_t firstPointIndex);
  // Fills the raw and EOM colour lists of every tile from the auxiliary
  // attribute video's picture of the frame. False (the frame fails) when the
  // picture is missing or too small for a tile's lists, or a tile counts more
  // raw and EOM points than the picture has pixels from its strip down.
  bool generateRawPointsAttributefromVideo(PCCAtlasFrameContext& atlasFrame, const PCCVideoAttribute& auxVideo,
                                           uint32_t frameIndex);
  bool generateRawPointsAttributeImage(const PCCVideoFrame<uint16_t>& picture, PCCTileContext& tile, uint32_t stripTop);

  // True within 2 pixels of the map's edge or next to a 0 of the 5 x 5 window.
  static bool isBoundaryPixel(const uint8_t* map, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  // The depth step towards the deepest neighbour of the window (rows and
  // columns from -window to window - 1 around (x, y), inside the plane) no
  // further than maxDelta; one less than that step, 0 without one.
  static int32_t plrNeighbourDepthDelta(const uint16_t* plane, uint32_t width, uint32_t height, const PCCPatch& patch,
                                        uint32_t x, uint32_t y, uint32_t window, int32_t maxDelta);

  const std::vector<PointToPixel>& getPointToPixels() const;
  const std::vector<uint16_t>& getBlockToPatch() const { return m_blockToPatch; }
  uint32_t getNextPointIndex(size_t attributeIndex) const { return m_nextPointIndex[attributeIndex]; }
  // The converter of this object's thread, for pictures stored by its frame.
  ColorConverter& getColorConverter() { return m_colorConverter; }

  // The vector kernels the pixel passes may use: those the processor has,
  // or a lower family a test asks for.
  void setKernelFamily(KernelFamily family) { m_kernels = family; }
  // Blocks the vectorised block pass has made so far (tests and diagnostics).
  uint64_t getNumVectorBlocks() const { return m_vectorBlocks.load(std::memory_order_relaxed); }
  // The board's run function: run of the share into points, with the helper
  // scratch context.
  static bool runSharedPatches(void* context, PatchShare& share, uint32_t run, SharedPatchPoints& points);
  // Gives a helper scratch its stage (once): every thread of a stage may
  // make runs, and one that first does so in a later stage would meet fresh
  // pages there.
  static void prepareHelperScratch(HelperScratch& helper);
  uint32_t getInverse45Offset() const { return m_inverse45Offset; }
  void setInverse45Offset(uint32_t offset) { m_inverse45Offset = offset; }

 private:
  // What the pixel steps of one tile read: pictures, sizes and settings,
  // checked once per tile.
  struct TileGeometry {
    // The frame's depths of maps 0 and 1; the stored 16-bit samples of them
    // for the readers other than the two-map kernel (null where the views
    // are not of the stored layout).
    PlaneView depth0;
    PlaneView depth1;
    const uint16_t* map0 = nullptr;
    const uint16_t* map1 = nullptr;
    // With colours placed, the colour planes of maps 0 and 1, of one layout
    // per plane kind (luma, chroma) across the maps.
    bool placeColours = false;
    const PlaneView* colours[PCCFramePlan::KERNEL_MAPS] = {};
    uint32_t pictureWidth = 0;
    uint32_t pictureHeight = 0;
    // The tile's occupancy map, or null where the two-map kernel alone
    // reads occupancy: then the occupancy picture's samples (rows of
    // occupancyStride, the tile's first cell at occupancyCellX,
    // occupancyCellY, a cell 2^log2OccupancyPrecision pixels a side) and the
    // patches' sizes rounded down to the tile's quantizers (when
    // quantizedMargins) say which pixels are occupied.
    const uint8_t* occupancyMap = nullptr;
    const uint8_t* occupancyPicture = nullptr;
    size_t occupancyStride = 0;
    uint32_t occupancyCellX = 0;
    uint32_t occupancyCellY = 0;
    uint32_t log2OccupancyPrecision = 0;
    bool quantizedMargins = false;
    uint32_t quantizerX = 0;
    uint32_t quantizerY = 0;
    // Per grid block of the tile: every pixel of it occupied in the map.
    const uint8_t* blockFull = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tileX = 0;
    uint32_t tileY = 0;
    uint32_t log2BlockSize = 0;
    uint32_t widthInBlocks = 0;
    uint32_t heightInBlocks = 0;
    uint32_t mapCount = 1;
    uint32_t eomFixBitCount = 0;
    int32_t surfaceThickness = 0;
    bool absoluteD1 = false;
    bool removeDuplicates = false;
    bool occupancySynthesis = false;
  };
  // A point's boundary type while it waits in the sink: a type of its own, so
  // that storing it does not make the compiler reload everything the pixel
  // loops keep in registers (a byte store may alias any object).
  enum class StagedBoundaryType : uint8_t {};
  // Room for the points one sink holds before it hands them on.
  static constexpr uint32_t SINK_CAPACITY = 2048;
  // Points waiting to be appended, kept between tiles.
  struct SinkStage {
    // One point more than the capacity: the block pass writes each point as
    // an 8-byte word, 2 bytes past it.
    PCCVec3<int16_t> positions[SINK_CAPACITY + 1];
    PCCPointSet::TilePatchIndex tilePatch[SINK_CAPACITY];
    StagedBoundaryType boundaryTypes[SINK_CAPACITY];
    PointToPixel pixels[SINK_CAPACITY];
    PCCVec3<uint16_t> colors[SINK_CAPACITY + 1];  // with stagedColors, likewise
    // With rgbColours, the colours as the host is handed them (3 bytes a
    // point), and a word's room past the last.
    uint8_t rgb[3 * SINK_CAPACITY + 4];
    // The 4:2:0 chroma of the block the pixel pass is on, up-sampled over
    // the block's square once: Cb and Cr of each map, rows of the block.
    static constexpr uint32_t MOST_BLOCK_PIXELS = 1u << (2 * PCCPatch::MAX_LOG2_PATCH_PACKING_BLOCK_SIZE);
    uint8_t chromaSquares[PCCFramePlan::KERNEL_MAPS][2][MOST_BLOCK_PIXELS];

    // A stage is written all over as points pass through it: its pages come
    // at once.
    static void* operator new(size_t bytes) {
      void* block = ::operator new(bytes);
      makeResidentForWriting(block, bytes);
      return block;
    }
    static void operator delete(void* block) noexcept { ::operator delete(block); }
  };
  // Appends points to the arrays of a point set and their pixels to
  // pointToPixels, for one tile. Points gather in the stage and reach the
  // arrays at flush, which must run before anything reads them.
  struct PointSink {
    PCCPointSet::Positions* positions = nullptr;
    std::vector<PCCPointSet::TilePatchIndex>* tilePatch = nullptr;  // null when the set keeps none
    std::vector<uint8_t>* boundaryTypes = nullptr;  // null when the set keeps none
    std::vector<PCCVec3<uint16_t>>* colors = nullptr;
    std::vector<PointToPixel>* pixels = nullptr;
    // With it set, the staged colours go converted to R'G'B' straight into
    // its colour output buffer (8 bits a sample), at the points' indices,
    // instead of into colors.
    PCCPointSet* colourOutput = nullptr;
    ColorConverter* converter = nullptr;
    SinkStage* stage = nullptr;
    uint32_t staged = 0;
    // The points come with their colours (else colours are appended as 0).
    bool stagedColors = false;
    // With colourOutput and no colors: the points' colours are staged as the
    // 8-bit R'G'B' of colourOutput's buffer (stage->rgb), which flush copies
    // in as they are.
    bool rgbColours = false;
    // The arrays are the ones the host is handed: points reach them with
    // stores that bypass the caches.
    bool streamsOut = false;
    int16_t tileIndex = 0;
    uint32_t inverse45Offset = 0;
    // Every coordinate of the points appended so far ORed together, as
    // unsigned 16-bit values: the bits at and above the geometry bit depth
    // are clear exactly when every point lies in the range.
    uint32_t coordinateBits = 0;

    [[gnu::always_inline]] void add(const PCCVec3<int16_t>& position, int32_t patchIndex, uint8_t boundaryType,
                                    uint32_t x, uint32_t y, uint16_t type) {
      if (staged == SINK_CAPACITY) flush();
      SinkStage& s = *stage;
      s.positions[staged] = position;
      s.tilePatch[staged] = {tileIndex, patchIndex};
      s.boundaryTypes[staged] = StagedBoundaryType(boundaryType);
      s.pixels[staged] = {saturate16(x), saturate16(y), type};
      ++staged;
    }
    void flush();
    // Where points of runs other threads made with a sink of this one's
    // arrays go: each array's size before them.
    struct PartBases {
      size_t positions = 0;
      size_t tilePatch = 0;
      size_t boundaryTypes = 0;
      size_t colors = 0;
      size_t pixels = 0;
    };
    // Flushes, then grows the arrays by total points for such runs, the
    // colour output with them; bases says where they start.
    void growForParts(size_t total, PartBases& bases);
    // The points of one such run into the room growForParts made, at offset
    // at past its bases. Copies of other runs may run at the same time.
    void copyPart(const SharedPatchPoints& part, const PartBases& bases, size_t at) const;
    // The staged colours into colourOutput's buffer, after the points before them.
    void writeColourOutput();
    // Room in colourOutput's buffer for count colours after the points
    // before them; where they go.
    uint8_t* colourOutputFor(size_t count);
    // A copy into the sink's arrays, streamed where they are the host's.
    void copyOut(void* destination, const void* source, size_t bytes) const;
    // Appends count points from the arrays of a batch (the sink's own arrays
    // only: a batch needs no array the sink does not keep).
    void appendPoints(const PCCVec3<int16_t>* batchPositions, const PCCPointSet::TilePatchIndex* batchTilePatch,
                      const uint8_t* batchBoundaryTypes, const PCCVec3<uint16_t>* batchColours,
                      const PointToPixel* batchPixels, size_t count);
    // A position no tile holds stands for any pixel beyond 16 bits.
    static uint16_t saturate16(uint32_t value) { return value > UINT16_MAX ? UINT16_MAX : uint16_t(value); }
  };

  // False, with a message, when a coordinate ORed into bits lies at or above
  // 2^bitDepth: a point of the frame outside its geometry range (what names
  // the points' maker; a tile index below 0 names the whole frame).
  static bool coordinatesInRange(uint32_t bits, uint32_t bitDepth, uint32_t frameIndex, int32_t tileIndex,
                                 const char* what);
  // A sink into the point set for the tile's points, with their colours
  // when the tile's points are coloured as they are made; withPixels keeps
  // each point's pixel in pointToPixels.
  PointSink makeSink(PCCPointSet& points, int16_t tileIndex, bool withPixels);
  // rawPicture: stored 16-bit samples (else the points fail the frame).
  void addRawPoints(const PCCTileContext& tile, const PlaneView& rawPicture, PointSink& sink,
                    int32_t rawPatchIndex, uint32_t stripTop, bool useAux, uint32_t& produced);
  void placeEomPoints(PCCTileContext& tile, PointSink& sink, uint32_t& placed);
  // The points a raw patch gives: its count, at most one per pixel of its area.
  static uint64_t rawPointsOfPatch(const RawPointsPatch& raw);
  // False, with a message, for raw points of the tile that need more samples
  // (three a point) than the pixels that carry them hold: the tile's, or the
  // auxiliary picture's from the strip top down.
  static bool rawPointsFitTheirPixels(const PCCTileContext& tile, const PlaneView& rawPicture,
                                      uint32_t stripTop);
  // False, with a message, for EOM point counts of a tile without auxiliary
  // videos beyond the tile's pixels (each point's colour takes one).
  static bool eomPointsFitTheTile(const PCCTileContext& tile);
  void markBoundaryPoints(PCCPointSet& points, size_t firstPoint, size_t pointCount, const PCCTileContext& tile);

  // Visits the pixels of every patch of the tile in the mode, in patch
  // precedence order, handing their points to the sink; false when a block
  // names a mode the sequence parameters do not have.
  bool visitPatchPixels(PixelMode mode, PointSink& sink, std::vector<PCCPatch>& patches);
  // The two-map pass without occupancy synthesis, its patches cut into runs
  // of about equal area that the board's other threads may take; the points
  // come out as a pass on this thread would give them. False when a run
  // another thread took failed.
  bool visitSharedTwoMapPatches(PointSink& sink, std::vector<PCCPatch>& patches);
  // The pixels of run of m_share's patches into the sink.
  void visitSharedRun(PointSink& sink, uint32_t run);
  // A run of this object's share made by another thread with its scratch.
  void makeSharedRun(uint32_t run, HelperScratch& helper, SharedPatchPoints& part);
  // The points another thread made of a run, copied into the tile's arrays
  // at the run's place (by any thread of the stage).
  void copySharedRun(uint32_t run, const SharedPatchPoints& part) const;
  // Gives the part's arrays the sink fills room for the part's room points.
  static void reserveSharedRun(const PointSink& sink, SharedPatchPoints& part);
  template <PixelMode MODE>
  bool visitPatchPixels(PointSink& sink, std::vector<PCCPatch>& patches);
  // The patch visited at position visit of patchCount: the precedence order
  // visits them last first.
  size_t patchAtVisit(size_t visit, size_t patchCount) const;

  // Inlined into the pixel loop: it runs once per occupied pixel of most streams.
  [[gnu::always_inline]] inline void reconstructTwoMapPixel(PointSink& sink, const PCCPatch& patch, bool nearBorder,
                                                            uint32_t uu, uint32_t vv, uint32_t x, uint32_t y,
                                                            size_t sample);
  // Calls fn(u0, v0, uuFirst, vvFirst, x0, y0) for each block (u0, v0) of the
  // patch, in block order, that lies inside the tile's block grid and that the
  // block-to-patch map gives to owner: its first patch pixel and where that
  // lies in the tile. Only block rows firstRow to endRow - 1 are walked. False
  // as soon as fn returns false.
  template <typename Fn>
  bool forEachOwnedBlock(const PCCPatch& patch, uint16_t owner, Fn&& fn, uint32_t firstRow = 0,
                         uint32_t endRow = UINT32_MAX) const;
  // The tile steps of one pixel along u and along v from patch pixel (uu, vv),
  // which lies at (x0, y0) of the tile, to its neighbours inside its block.
  void pixelSteps(const PCCPatch& patch, uint32_t uu, uint32_t vv, uint32_t x0, uint32_t y0, int32_t& stepXU,
                  int32_t& stepYU, int32_t& stepXV, int32_t& stepYV) const;
  // Every pixel of the blocks a patch owns in block rows firstRow to endRow -
  // 1, with two maps (or one) and no occupancy synthesis: the common case,
  // with the patch's projection in locals. owner is the patch's entry in the
  // block-to-patch map.
  void reconstructTwoMapPatch(PointSink& sink, const PCCPatch& patch, uint16_t owner, uint32_t firstRow = 0,
                              uint32_t endRow = UINT32_MAX);
  // Normal, tangent and bitangent axes of a patch: (0, 2, 1), (1, 2, 0),
  // (2, 0, 1), or any other.
  enum class AxisOrder { NORMAL_X, NORMAL_Y, NORMAL_Z, ANY };
  // Sample: the depth views' samples (8-bit held, 16-bit stored); Colour:
  // the colour views' samples when the points take their colours as they
  // are made, else void.
  template <typename Sample, typename Colour, bool TWO_MAPS, bool ROTATED, AxisOrder ORDER>
  void twoMapPatch(PointSink& sink, const PCCPatch& patch, uint16_t owner, uint32_t firstRow, uint32_t endRow);
  // Its walk over one patch, with the patch's projection and planes held
  // (defined with the kernel); ORDER is an AxisOrder.
  template <typename Sample, typename Colour, bool TWO_MAPS, bool ROTATED, auto ORDER>
  struct TwoMapWalker;
  // The shift from colour samples the kernel reads to the stored values:
  // held 8-bit Y'CbCr samples are the stored ones 8 bits down.
  template <typename ColourSample>
  static constexpr uint32_t colourShiftOf() {
    return sizeof(ColourSample) == 1 ? 8 : 0;
  }
  // The block pass of a patch of the two-map kernel, from the kernel's
  // planes (depths and luma addressed from the tile's first pixel, the
  // picture's 4:2:0 chroma), the patch and the colours' staged form.
  void setUpBlockPass(TwoMapBlockPass& pass, const PCCPatch& patch, const uint8_t* map0, const uint8_t* map1,
                      const uint8_t* const* luma, const Chroma420Plane* cb, const Chroma420Plane* cr,
                      ptrdiff_t lumaStride, bool rgbColours) const;
  void reconstructEomPixel(PointSink& sink, const PCCPatch& patch, size_t patchIndex, uint32_t uu, uint32_t vv,
                           uint32_t x, uint32_t y, size_t sample, uint8_t occupancy);
  void reconstructInterleavedPixel(PointSink& sink, const PCCPatch& patch, size_t patchIndex, bool nearBorder,
                                   uint32_t uu, uint32_t vv, uint32_t x, uint32_t y, size_t sample);
  void reconstructPlrPixel(PointSink& sink, const PCCPatch& patch, bool nearBorder, uint32_t uu, uint32_t vv,
                           uint32_t x, uint32_t y, size_t sample, const PLRMode& mode);
  // The map-0 depth of patch pixel (uu, vv) at picture index sample (as the
  // border filter read it for the refined patch with occupancy synthesis).
  uint16_t mapZeroDepth(uint32_t uu, uint32_t vv, size_t sample) const;
  void addSpan(PointSink& sink, const PCCPatch& patch, const PCCVec3<int16_t>& point0, int32_t first,
               uint16_t firstType, uint16_t fillType, bool fill, uint8_t boundaryType, uint32_t x, uint32_t y);

  // The colour planes of the maps the colour way reads, each of width x
  // height, none of them 4:2:0 and, but for the plain way, of the stored
  // layout.
  struct ColourPictures {
    const PlaneView* maps[PCCFramePictures::MAX_MAPS] = {};
    uint32_t count = 0;
    bool eightBit = false;
  };
  bool takeColourPictures(uint32_t frameIndex, const AttributeVideoList& attributeVideos, uint32_t width,
                          uint32_t height, ColourPictures& out);
  // The auxiliary video's colours of the tile's EOM then raw points (eom and
  // raw of them), from point firstPoint on, below pointCount.
  static void copyAuxiliaryColours(PCCVec3<uint16_t>* colors, size_t pointCount, const PCCTileContext& tile,
                                   size_t firstPoint, uint32_t eom, uint32_t raw);
  bool outputColors(PCCPointSet& frame, const AttributeVideoList& attributeVideos);
  // The geometry smoothing pass with its recolouring; the largest coordinate
  // it measured, 0 when the pass did not run.
  int32_t smoothGeometry(PCCPointSet& frame, const PCCPostProcessParams& frameParams);
  void smoothAttributes(PCCPointSet& frame, const PCCPostProcessParams& frameParams, int32_t maxCoordinate);
  bool reconstructFrameTiles(PCCPointSet& frame, PCCAtlasFrameContext& atlasFrame, PCCVideoFrame<uint8_t>& occupancy,
                             const GeometryVideoList& geometryVideos, const PCCVideoGeometry* auxGeometryVideo,
                             const AttributeVideoList& attributeVideos,
                             const AttributeMapAbsoluteCoding& absoluteCoding, const PCCPostProcessParams& frameParams);
  // The tile's sizes and the sequence's settings into m_geo, everything
  // else of it cleared.
  void startTileGeometry(const PCCTileContext& tile, const PCCPostProcessParams& frameParams);
  // Where m_geo reads occupancy (the tile's map, or the picture at the
  // precision) and which grid blocks are whole; false when the maps built
  // for the tile are not of its size or the EOM code words cannot be read.
  bool takeTileOccupancy(PCCTileContext& tile, const PCCVideoFrame<uint8_t>& occupancy);
  // What the pixel passes read beside the pictures: the border filter's
  // input with occupancy synthesis (false when it refuses the tile), the
  // margins beyond quantised patch sizes cleared, and empty EOM lists per
  // patch.
  bool preparePatchPasses(PCCTileContext& tile, const PCCVideoFrame<uint8_t>& occupancy,
                          const PCCPostProcessParams& frameParams);
  static bool occupancyCoversTile(const PCCTileContext& tile, const PCCVideoFrame<uint8_t>& occupancy,
                                  uint8_t log2Precision);
  // The views of the tile's depths (and, when the plan colours points as they
  // are made, its colours) into m_geo; false when they do not cover the
  // tile or are of a layout their readers do not take.
  bool takeTilePictures(const PCCTileContext& tile, const GeometryVideoList& geometryVideos);
  // The frame's pictures: those given for it, else views of the stored
  // pictures of the videos (depths from geometryVideos, colours from
  // attributeVideos, each when given).
  const PCCFramePictures& picturesOf(uint32_t frameIndex, const GeometryVideoList* geometryVideos,
                                     const AttributeVideoList* attributeVideos);

  uint32_t m_nextPointIndex[128];
  uint32_t m_inverse45Offset = 0;
  ColorConverter m_colorConverter;
  KernelFamily m_kernels = availableKernelFamily();
  // Counted by every thread that makes runs of this object's tiles.
  std::atomic<uint64_t> m_vectorBlocks{0};
  std::vector<uint16_t> m_blockToPatch;
  const PCCSeqParams* m_pSeqParams = nullptr;
  PCCFramePlan m_ownPlan;
  const PCCFramePlan* m_plan = &m_ownPlan;
  TileGeometry m_geo;
  // The working storage in use: the thread's, or this object's own.
  std::unique_ptr<Scratch> m_ownScratch;
  Scratch* m_scratch = nullptr;
  const PCCFramePictures* m_givenPictures = nullptr;
  PCCFramePictures m_storedPictures;
  bool m_failed = false;
  bool m_handOutOnly = false;
  // This frame's points take their colours as they are made and nothing reads
  // those after but the hand-out: they go converted straight into the colour
  // output buffer, and the frame keeps no 16-bit colours.
  bool m_coloursToHandOut = false;
  // The frame's tiles have occupancy maps (else the two-map kernel reads the
  // occupancy picture).
  bool m_occupancyMapsFilled = true;
  // The shared pass: the board, the share, a copy of the tile's sink (what
  // arrays its points keep) and the tile's patches, read by the threads
  // that take its runs while it is published.
  PatchShareBoard* m_board = nullptr;
  HelperScratch* m_helper = nullptr;
  PatchShare m_share;
  PointSink m_shareSink;
  const std::vector<PCCPatch>* m_sharePatches = nullptr;
  // Once every run is made: the tile's sink, grown for the runs of others,
  // and where each of those runs' points go past the bases.
  const PointSink* m_copySink = nullptr;
  PointSink::PartBases m_partBases;
  size_t m_partAt[PatchShare::MAX_RUNS] = {};
};

// What one frame's reconstruction borrows (nothing of it owned), handed to
// ReconPC::reconstructFrame in one piece.
struct ReconFrameJob {
  // The group's parameters; a job without them fails its frame.
  const PCCSeqParams* seqParams = nullptr;
  // The group's plan, made from those parameters; null: the object makes
  // one of its own from them, with post-processing off.
  const PCCFramePlan* plan = nullptr;
  // The frame's pictures as the video stage gives them, for the frame they
  // name; null (or for another frame): views of the stored pictures of the
  // videos the frame is given.
  const PCCFramePictures* pictures = nullptr;
  // One per frame that runs at once, so that working storage grows with the
  // threads, not with the frame slots; null: the object's own.
  ReconPC::Scratch* scratch = nullptr;
  // The board of the frame stage the frame runs in: with one, a tile's
  // two-map pixel pass is shared out to the stage's other threads in runs
  // of patches. Null runs every pass on the object's thread.
  PatchShareBoard* board = nullptr;
  // The scratch of the frame's thread for other tiles' runs, which it makes
  // while it waits for the runs others make of its own tiles. Null: it only
  // waits.
  ReconPC::HelperScratch* helper = nullptr;
  // The frame makes no per-point array that nothing reads once it is
  // reconstructed: the (tile, patch) pairs, which only the smoothers read,
  // unless a smoother runs, and the 16-bit colours of points coloured as
  // they are made in frames without smoothers; each tile's occupancy map is
  // emptied once the tile is coloured. Off: everything is kept.
  bool handOutOnly = false;
};

struct ReconPC::HelperScratch {
  std::unique_ptr<SinkStage> m_stage;
  ColorConverter m_converter;
};

struct ReconPC::Scratch {
  std::vector<PointToPixel> m_pointToPixels;
  std::vector<uint8_t> m_blockOccupied;  // per grid block of the tile: an occupied pixel in it
  std::vector<uint8_t> m_blockFull;      // ... every pixel of it occupied
  // The memory of tile occupancy maps between the tiles that use it.
  std::vector<uint8_t> m_occupancyMap;
  PCCPointSet m_tilePointSet;
  // Border filtering of the tile under reconstruction: its patches' border
  // points, and the filtered buffers of the patch whose pixels are visited.
  PCCPatchBorderFilter m_pbfInput;
  PCCPointSet m_preSmoothingPoints;
  GeometrySmoother m_geometrySmoother;
  AttributeSmoother m_attributeSmoother;
  // Kept from tile to tile: the EOM points of each patch waiting for
  // placement, and the colour transfer sets.
  std::vector<std::vector<PCCVec3<int16_t>>> m_eomPointsPerPatch;
  std::vector<size_t> m_eomPointsPlaced;  // per patch, the points of its list placed so far
  PCCPointSet m_sourcePoints;
  PCCPointSet m_targetPoints;
  std::vector<uint32_t> m_targetIndex;
  std::unique_ptr<SinkStage> m_sinkStage;
};

}  // namespace pcc
