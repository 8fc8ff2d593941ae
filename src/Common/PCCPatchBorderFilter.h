#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
// neighbouring patches lie closer to the pixel one step inside. Each patch
// keeps its filtered occupancy and its depths (PCCPatch::getPbfOccupancy,
// getPbfDepth, isNearBorder); the pictures are not changed.
//
// The four inputs are not owned; set them before every filter call.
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

  void setPatches(std::vector<PCCPatch>* patches) { m_patches = patches; }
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

  // Filters every patch of the tile whose canvas is canvasWidth x canvasHeight
  // pixels at (tileX, tileY) in the frame. A cell is occupied when its
  // occupancy sample exceeds occupancyThreshold; a neighbour depth counts when
  // it is within threshold² of the patch's own.
  //
  // Returns false, before touching any patch, when an input is missing, the
  // occupancy precision is not 1, 2, 4 or 8, the tile does not lie inside both
  // pictures, or a patch reaches beyond the tile canvas (a last partial block
  // counts as inside).
  bool filter(int canvasWidth, int canvasHeight, int occupancyPrecision, int occupancyThreshold, int8_t passes,
              int8_t filterSize, int8_t threshold, uint32_t tileX = 0, uint32_t tileY = 0);

 private:
  // Completes m_canvas for one tile; false when the inputs cannot be filtered safely.
  bool prepareCanvas(int canvasWidth, int canvasHeight, int occupancyPrecision, int occupancyThreshold, uint32_t tileX,
                     uint32_t tileY);

  std::vector<PCCPatch>* m_patches = nullptr;
  // The block-to-patch map and the two pictures as set, plus the tile of the
  // current filter call.
  PCCPbfCanvas m_canvas;
};

}  // namespace pcc
