#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Common/PCCPatch.h"

namespace pcc {

// What border filtering reads for one tile: the decoded occupancy and map-0
// geometry pictures of the whole frame (each with its own row length and
// height), the tile's place and size in the frame, and the tile's
// block-to-patch map. Canvas coordinates (x, y) are tile-relative.
struct PCCPbfCanvas {
  const uint8_t* occupancy = nullptr;
  uint32_t occupancyWidth = 0;
  uint32_t occupancyHeight = 0;
  const uint16_t* geometry = nullptr;
  uint32_t geometryWidth = 0;
  uint32_t geometryHeight = 0;
  const std::vector<uint16_t>* blockToPatch = nullptr;
  uint32_t tileX = 0;
  uint32_t tileY = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t precision = 1;
  uint32_t log2Precision = 0;
  int32_t occupancyThreshold = 0;

  // The occupancy sample of the cell that holds canvas pixel (x, y).
  uint8_t occupancyAt(uint32_t x, uint32_t y) const {
    return occupancy[size_t((tileY + y) >> log2Precision) * occupancyWidth + ((tileX + x) >> log2Precision)];
  }
  uint16_t depthAt(uint32_t x, uint32_t y) const { return geometry[size_t(tileY + y) * geometryWidth + tileX + x]; }
};

namespace detail {

struct BorderDirection {
  uint8_t pattern;
  uint8_t step;
};

// The neighbour patterns whose direction is not step 0.
inline constexpr BorderDirection BORDER_DIRECTIONS[] = {
    {2, 6},   {7, 6},   {8, 4},   {11, 5},  {15, 5},  {22, 7},  {23, 7},  {31, 6},  {41, 4},  {43, 5},
    {47, 5},  {54, 7},  {63, 5},  {64, 2},  {104, 3}, {105, 3}, {107, 4}, {108, 3}, {111, 5}, {139, 5},
    {150, 7}, {151, 7}, {159, 7}, {191, 6}, {208, 1}, {209, 1}, {212, 1}, {215, 7}, {224, 2}, {232, 3},
    {233, 3}, {235, 3}, {239, 4}, {240, 1}, {244, 1}, {246, 1}, {248, 2}, {249, 3}, {252, 1}, {253, 2},
};

constexpr std::array<uint8_t, 256> makeBorderDirectionTable() {
  std::array<uint8_t, 256> table{};
  for (const BorderDirection& direction : BORDER_DIRECTIONS) {
    table[direction.pattern] = direction.step;
  }
  return table;
}

}  // namespace detail

// Patch border filtering of one tile: refines the occupancy of every regular
// patch at its edges, removing an edge pixel when the border points of
// neighbouring patches lie closer to the pixel one step inside. The pictures
// are not changed.
//
// A refinement reads its own patch's depths and occupancy and the border
// points of the others, so a tile is filtered in two steps: prepareTile
// collects the border points of every patch, then refinePatch refines one
// patch at a time into the filter's buffers, where getPbfOccupancy,
// getPbfDepth and isNearBorder read it until the next refinePatch. A
// refinement changes only its own patch, so the patches may be refined in any
// order. What exists at once is the tile's border points, at most one per
// pixel of the tile (each patch takes its pixels from the blocks that the
// block-to-patch map gives it), a tree over their boxes, and the buffers of
// one patch, which cover the blocks it owns plus the reach of the filter's
// reads (their storage as large as the largest patch's so far); all of it is
// kept from tile to tile.
//
// What a tile costs follows its pixels. The buffers hold their empty values
// between patches: a patch writes, and gives back, only the pixels of the
// blocks it owns and the positions its neighbours' points reach, never its
// whole buffer. Its neighbours (the patches whose border boxes meet its own)
// are found through the tree instead of against every other patch, and
// prepareTile counts what finding them and visiting their points will take
// for the whole tile: past MAX_NEIGHBOUR_WORK_PER_PIXEL steps a pixel of the
// tile, the tile is refused. (The loops over a patch's blocks are bounded by
// the caller: patch building holds a tile's patch areas to a multiple of its
// blocks.)
//
// The four inputs are not owned; set them before every prepareTile.
class PCCPatchBorderFilter {
 public:
  // Steps (dx, dy) along u and v (v grows downwards); step k + 2 (mod 8) is
  // step k turned by a right angle.
  static constexpr std::array<std::array<int8_t, 2>, 8> BORDER_DIRECTION_STEPS = {
      {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}}};
  // Indexed by the occupancy of a pixel's 8 neighbours, bit 7 to bit 0:
  // up-left, up, up-right, left, right, down-left, down, down-right. Each entry
  // is the step pointing away from the occupied neighbours.
  static constexpr std::array<uint8_t, 256> BORDER_DIRECTION_TABLE = detail::makeBorderDirectionTable();
  // Steps a tile's refinements may take for each pixel of the tile in finding
  // the neighbours of its patches (a node of the box tree looked at, a box
  // tested) and in visiting their border points (each neighbour's points
  // once for every patch whose box its box meets). The independent encoder's
  // streams, filtered, take 0.4 to 0.8 a pixel (their neighbours' points),
  // the synthetic scenes of the tests up to 1.6; a tile in which every pixel
  // is a patch of its own takes about 33 through the tree, and 63 when each
  // such patch has 15 neighbours. The comparison window takes up to 612
  // reads for each occupied pixel (17 x 9 positions in each of 4 passes), so
  // a tile refused at 256 has cost no more than filtering would.
  static constexpr uint64_t MAX_NEIGHBOUR_WORK_PER_PIXEL = 256;

  void setPatches(const std::vector<PCCPatch>* patches) { m_patches = patches; }
  // One entry per packing block of the tile canvas, row by row: list position
  // + 1 of the owning patch, 0 for none.
  void setBlockToPatchMap(const std::vector<uint16_t>* blockToPatchMap) { m_canvas.blockToPatch = blockToPatchMap; }
  // Plane 0 of the frame's occupancy picture: width samples per row (one per
  // precision x precision cell), height rows.
  void setOccupancyMap(const uint8_t* samples, uint32_t width, uint32_t height) {
    m_canvas.occupancy = samples;
    m_canvas.occupancyWidth = width;
    m_canvas.occupancyHeight = height;
  }
  // Plane 0 of the frame's map-0 geometry picture, full resolution.
  void setGeometry(const uint16_t* samples, uint32_t width, uint32_t height) {
    m_canvas.geometry = samples;
    m_canvas.geometryWidth = width;
    m_canvas.geometryHeight = height;
  }

  // Readies the filtering of the tile whose canvas is canvasWidth x
  // canvasHeight pixels at (tileX, tileY) in the frame, and collects the
  // border points of every patch. A cell is occupied when its occupancy sample
  // exceeds occupancyThreshold; a neighbour depth counts when it is within
  // threshold² of the patch's own.
  //
  // Returns false, with nothing collected, when an input is missing, the
  // occupancy precision is not 1, 2, 4 or 8, the tile does not lie inside both
  // pictures, a patch reaches beyond the tile canvas (a last partial block
  // counts as inside), the tile has more patches than the block-to-patch map
  // can name, or the patches' occupied pixels outnumber the tile's (patches
  // that read blocks of the map with another block size); and, with an
  // "ERROR: " message, when the refinements would take more than
  // MAX_NEIGHBOUR_WORK_PER_PIXEL steps a pixel of the tile.
  bool prepareTile(int canvasWidth, int canvasHeight, int occupancyPrecision, int occupancyThreshold, int8_t passes,
                   int8_t filterSize, int8_t threshold, uint32_t tileX = 0, uint32_t tileY = 0);
  // Refines the patch at list position index of the prepared tile into the
  // buffers. False, with the buffers left empty, when the block-to-patch map
  // gives the patch no block: it has no occupied pixel then.
  bool refinePatch(size_t index);

  // Filtered occupancy and depth of pixel (u, v) of the refined patch, u < SU
  // and v < SV; 0 away from the blocks it owns.
  uint8_t getPbfOccupancy(uint32_t u, uint32_t v) const {
    const int64_t t = pbfIndex(u, v);
    return t < 0 ? 0 : m_pbfOccupancy[size_t(t)];
  }
  int16_t getPbfDepth(uint32_t u, uint32_t v) const {
    const int64_t t = pbfIndex(u, v);
    return t < 0 ? 0 : m_pbfDepth[size_t(t)];
  }
  // True when any pixel of the 5 x 5 window centred on (u, v) is unoccupied
  // in the filtered occupancy (pixels outside the patch count as unoccupied).
  bool isNearBorder(uint32_t u, uint32_t v) const {
    const int64_t col = int64_t(u) - m_bufferU0;
    const int64_t row = int64_t(v) - m_bufferV0;
    // Beyond the buffer everything is unoccupied.
    if (col < 2 || row < 2 || col + 2 >= int64_t(m_pbfWidth) || row + 2 >= int64_t(m_pbfHeight)) {
      return true;
    }
    const size_t width = m_pbfWidth;
    const size_t centre = size_t(row) * width + size_t(col);
    for (size_t r = centre - 2 * width; r <= centre + 2 * width; r += width) {
      for (size_t t = r - 2; t <= r + 2; ++t) {
        if (m_pbfOccupancy[t] == 0) return true;
      }
    }
    return false;
  }

  // The border points that prepareTile collected for the patch at list
  // position index, in pixel order, and their bounding box (empty without).
  std::span<const PCCVec3<int16_t>> getBorderPoints(size_t index) const;
  PCCBox getBorderBox(size_t index) const;
  // The steps that prepareTile counted for the refinements of the tile (up to
  // where it stopped, for a refused tile).
  uint64_t getNeighbourWork() const { return m_neighbourWork; }

 private:
  // A patch with border points: where its points lie in m_borderPoints.
  struct BorderedPatch {
    uint32_t patchIndex = 0;
    uint32_t firstPoint = 0;
    uint32_t pointCount = 0;
    PCCBox box;
  };
  // A node of the tree over the bordered patches' boxes, box the union of
  // what lies below it. A leaf (count > 0) holds m_boxOrder[first, first +
  // count); an inner node's children are the next node and node second.
  struct BoxNode {
    PCCBox box;
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t second = 0;
  };
  // A block the map gives the patch under refinement, in its own block units.
  struct OwnedBlock {
    uint32_t u = 0;
    uint32_t v = 0;
  };
  // Where the candidates' points reach the refined patch's buffer: the
  // patch's border box grown by the candidate margin, its tangent and
  // bitangent axes, and the buffer column and row of coordinate 0 of each.
  struct NeighbourFrame {
    PCCBox candidateBox;
    uint8_t tangentAxis = 0;
    uint8_t bitangentAxis = 0;
    int64_t columnOffset = 0;
    int64_t rowOffset = 0;
  };

  // Completes m_canvas for one tile; false when the inputs cannot be filtered safely.
  bool prepareCanvas(int canvasWidth, int canvasHeight, int occupancyPrecision, int occupancyThreshold, uint32_t tileX,
                     uint32_t tileY);
  const BorderedPatch* findBordered(size_t index) const;
  // Builds the node for m_boxOrder[first, first + count) and those below it;
  // returns its index.
  uint32_t buildBoxTree(uint32_t first, uint32_t count);
  // Fills m_candidates with the positions in m_bordered, in no order, of the
  // patches other than bordered position self whose boxes meet box. Returns
  // the steps of finding them and of visiting their points; stops once they
  // pass limit (the candidates are then incomplete).
  uint64_t findNeighbours(const PCCBox& box, uint32_t self, uint64_t limit);
  // Counts the steps of every refinement of the tile into m_neighbourWork;
  // false, with a message, past the tile's allowance.
  bool countNeighbourWork();
  // Gives the patch (key: list position + 1) the blocks the map gives it, in
  // block order, and fills the buffers there from the tile's pictures; false
  // when it owns none.
  bool initPbfBuffers(const PCCPatch& patch, uint32_t key);
  // Returns the entries the patch in the buffers wrote to their empty values.
  void releasePbfBuffers();
  // Copies the count x count depths of patch pixels (u..u+count-1,
  // v..v+count-1) from the tile's geometry into the depth buffer, and marks
  // them occupied.
  void copyBlockFromCanvas(const PCCPatch& patch, uint32_t u, uint32_t v, uint32_t count);
  // Appends the 3-D points of the occupied pixels that are not interior (all
  // 12 pixels within distance 2 in a row, a column or diagonally adjacent
  // occupied) and grows box by them; false once the tile's pixel count is
  // passed.
  bool collectBorderPoints(const PCCPatch& patch, PCCBox& box);
  // Calls fn(u, v, t) for every pixel (u, v) of the owned blocks, t its
  // buffer index, row by row and each row from left to right.
  template <typename Fn>
  void forEachOwnedPixel(Fn&& fn) const;
  // Calls fn(t, point) for every border point of the candidates that lies in
  // m_neighbourFrame's box and, at buffer index t, in the buffer: candidate
  // by candidate, each one's points in order.
  template <typename Fn>
  void forEachNeighbourPoint(Fn&& fn) const;
  // Refines the buffers' occupancy in passes, against the border points of
  // the candidates.
  void refineBorder(const PCCPatch& patch, const BorderedPatch& self);
  // Buffer index of patch pixel (u, v); -1 outside the buffer.
  int64_t pbfIndex(uint32_t u, uint32_t v) const {
    const int64_t col = int64_t(u) - m_bufferU0;
    const int64_t row = int64_t(v) - m_bufferV0;
    if (col < 0 || row < 0 || col >= int64_t(m_pbfWidth) || row >= int64_t(m_pbfHeight)) {
      return -1;
    }
    return row * int64_t(m_pbfWidth) + col;
  }

  const std::vector<PCCPatch>* m_patches = nullptr;
  // The block-to-patch map and the two pictures as set, plus the tile of the
  // current prepareTile.
  PCCPbfCanvas m_canvas;
  int8_t m_passes = 1;
  int8_t m_filterSize = 1;
  int8_t m_threshold = 1;
  // Per patch of the tile: the block-to-patch map names it.
  std::vector<uint8_t> m_ownsBlocks;
  // The patches with border points, in list order, and all their points.
  std::vector<BorderedPatch> m_bordered;
  std::vector<PCCVec3<int16_t>> m_borderPoints;
  // The tree over the bordered patches' boxes, root first.
  std::vector<BoxNode> m_boxNodes;
  std::vector<uint32_t> m_boxOrder;
  uint64_t m_neighbourWork = 0;

  // The patch in the buffers: its block size, the blocks it owns, and, after
  // its refinement, its neighbours (positions in m_bordered, ascending: in
  // list order).
  uint32_t m_log2BlockSize = 0;
  std::vector<OwnedBlock> m_ownedBlocks;
  std::vector<uint32_t> m_candidates;
  // Set by its refinement, while the neighbour depths hold its neighbours' points.
  NeighbourFrame m_neighbourFrame;
  bool m_neighbourDepthsSet = false;
  // Its buffers: m_pbfWidth x m_pbfHeight entries, row-major, entry (0, 0) at
  // patch pixel (m_bufferU0, m_bufferV0) of the patch's own (u, v) frame
  // (negative in the margin before its first column or row). Outside the
  // buffer the patch is unoccupied. The four vectors are as long as the
  // largest buffer so far, and hold 0 (m_neighborDepth: no neighbour depth)
  // wherever the patch in them has not written.
  int32_t m_bufferU0 = 0;
  int32_t m_bufferV0 = 0;
  uint32_t m_pbfWidth = 0;
  uint32_t m_pbfHeight = 0;
  std::vector<int16_t> m_pbfDepth;
  std::vector<uint8_t> m_pbfOccupancy;
  // Working buffers of a refinement, the same size.
  std::vector<int16_t> m_neighborDepth;
  std::vector<uint8_t> m_newOccupancyMap;
};

}  // namespace pcc
