#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Common/PCCMath.h"

namespace pcc {

// One regular patch of an atlas tile: a rectangle of the tile's canvas, in
// occupancy-packing blocks, whose pixels are depths of a surface seen along one
// of 18 projection directions.
//
// With s the log2 packing block size, the patch starts at canvas pixel
// (U0, V0) = (u0 << s, v0 << s) and is SU = sizeU0 << s pixels wide and
// SV = sizeV0 << s pixels high in its own (u, v) frame: u runs along the
// tangent axis, v along the bitangent axis. The orientation (0..7) places that
// frame on the canvas; orientations 1, 2, 4 and 6 exchange width and height.
//
// Raw-point and EOM patches are separate records (PCCTileContext.h).
class PCCPatch {
 public:
  // Largest view id of the view table and largest orientation.
  static constexpr uint8_t MAX_VIEW_ID = 17;
  static constexpr uint8_t MAX_ORIENTATION = 7;
  // The packing block size is coded in 3 bits.
  static constexpr uint8_t MAX_LOG2_PATCH_PACKING_BLOCK_SIZE = 7;

  PCCPatch() = default;

  // ---- View and placement -------------------------------------------------

  // Stores the view id and takes the rotation, normal, tangent and bitangent
  // axes and the projection mode from the view table. An id above 17 prints
  // "ViewId (<id>) not allowed... exiting" and returns false; the patch is
  // then unchanged.
  [[nodiscard]] bool setViewId(uint8_t viewId);
  void setAxes(uint8_t rotationAxis, uint8_t normalAxis, uint8_t tangentAxis, uint8_t bitangentAxis,
               uint8_t projectionMode) {
    m_rotationAxis = rotationAxis;
    m_normalAxis = normalAxis;
    m_tangentAxis = tangentAxis;
    m_bitangentAxis = bitangentAxis;
    m_projectionMode = projectionMode;
  }

  // Canvas pixel (x, y) of patch pixel (u, v) under the orientation, computed
  // in 32-bit unsigned arithmetic (so a position left of or above the canvas
  // wraps to a large value). Returns x + canvasWidth * y when x < canvasWidth
  // and y < canvasHeight; otherwise prints the out-of-boundary message and
  // returns -1, with x and y holding the computed values (both 0xFFFFFFFF for
  // an orientation above 7).
  int32_t patch2Canvas(uint32_t u, uint32_t v, uint32_t canvasWidth, uint32_t canvasHeight, uint32_t& x,
                       uint32_t& y) const {
    const uint32_t s = m_log2PatchPackingBlockSize;
    if (orient(m_patchOrientation, u, v, uint32_t(m_u0) << s, uint32_t(m_v0) << s, uint32_t(m_sizeU0) << s,
               uint32_t(m_sizeV0) << s, x, y) &&
        x < canvasWidth && y < canvasHeight) {
      return static_cast<int32_t>(x + canvasWidth * y);
    }
    printOutOfCanvas(u, v, canvasWidth, canvasHeight, x, y);
    return -1;
  }
  int32_t patch2Canvas(uint32_t u, uint32_t v, uint32_t canvasWidth, uint32_t canvasHeight) const {
    uint32_t x = 0;
    uint32_t y = 0;
    return patch2Canvas(u, v, canvasWidth, canvasHeight, x, y);
  }
  // The same mapping in block units for patch block (blockU, blockV): the
  // canvas block index, or -1 (silently) outside the canvas or for an
  // orientation above 7.
  int32_t getCanvasBlockIndex(uint32_t blockU, uint32_t blockV, uint32_t canvasWidthInBlocks,
                              uint32_t canvasHeightInBlocks) const {
    uint32_t x = 0;
    uint32_t y = 0;
    if (orient(m_patchOrientation, blockU, blockV, m_u0, m_v0, m_sizeU0, m_sizeV0, x, y) &&
        x < canvasWidthInBlocks && y < canvasHeightInBlocks) {
      return static_cast<int32_t>(x + canvasWidthInBlocks * y);
    }
    return -1;
  }
  // True when the patch has blocks and every one of them, placed by the
  // orientation from block (u0, v0), lies inside a grid of widthInBlocks x
  // heightInBlocks blocks (orientations 1, 2, 4 and 6 lay sizeV0 blocks
  // across and sizeU0 down). A zero-sized patch, one reaching past the grid
  // and one of an orientation above 7 do not fit.
  bool fitsBlockGrid(uint32_t widthInBlocks, uint32_t heightInBlocks) const {
    if (m_sizeU0 == 0 || m_sizeV0 == 0 || m_patchOrientation > MAX_ORIENTATION) {
      return false;
    }
    const uint8_t o = m_patchOrientation;
    const bool swapped = o == 1 || o == 2 || o == 4 || o == 6;
    const uint32_t across = swapped ? m_sizeV0 : m_sizeU0;
    const uint32_t down = swapped ? m_sizeU0 : m_sizeV0;
    return m_u0 <= widthInBlocks && across <= widthInBlocks - m_u0 && m_v0 <= heightInBlocks &&
           down <= heightInBlocks - m_v0;
  }

  // The same mapping as an affine form, for walks over every block: patch
  // block (blockU, blockV) lies at canvas block (x0 + xu * blockU + xv *
  // blockV, y0 + yu * blockU + yv * blockV), and patch pixels step by the
  // same xu, yu, xv, yv (each -1, 0 or 1) on the canvas. False for an
  // orientation above 7.
  struct BlockPlacement {
    int64_t x0 = 0;
    int64_t y0 = 0;
    int32_t xu = 0;
    int32_t yu = 0;
    int32_t xv = 0;
    int32_t yv = 0;

    // Narrows [uBegin, uEnd) to the blocks u of block row v that lie on a
    // grid of width by height blocks. The blocks of a row step by xu, yu, so
    // the ones on the grid are consecutive.
    void clipRow(int64_t v, int64_t width, int64_t height, int64_t& uBegin, int64_t& uEnd) const {
      clipSteps(x0 + int64_t(xv) * v, xu, width, uBegin, uEnd);
      clipSteps(y0 + int64_t(yv) * v, yu, height, uBegin, uEnd);
    }

   private:
    // Narrows [uBegin, uEnd) to the steps u at which first + step * u lies
    // in [0, size).
    static void clipSteps(int64_t first, int32_t step, int64_t size, int64_t& uBegin, int64_t& uEnd) {
      assert(step >= -1 && step <= 1);
      if (step == 0) {
        if (first < 0 || first >= size) {
          uEnd = uBegin;
        }
      } else if (step > 0) {
        uBegin = std::max(uBegin, -first);
        uEnd = std::min(uEnd, size - first);
      } else {
        uBegin = std::max(uBegin, first - size + 1);
        uEnd = std::min(uEnd, first + 1);
      }
    }
  };
  bool getBlockPlacement(BlockPlacement& placement) const {
    uint32_t x[3] = {};
    uint32_t y[3] = {};
    if (!orient(m_patchOrientation, 0, 0, m_u0, m_v0, m_sizeU0, m_sizeV0, x[0], y[0]) ||
        !orient(m_patchOrientation, 1, 0, m_u0, m_v0, m_sizeU0, m_sizeV0, x[1], y[1]) ||
        !orient(m_patchOrientation, 0, 1, m_u0, m_v0, m_sizeU0, m_sizeV0, x[2], y[2])) {
      return false;
    }
    // Within 32 bits: a size of 0 places block (0, 0) left of or above the
    // rectangle, and the patch has no block.
    placement.x0 = static_cast<int32_t>(x[0]);
    placement.y0 = static_cast<int32_t>(y[0]);
    placement.xu = static_cast<int32_t>(x[1] - x[0]);
    placement.yu = static_cast<int32_t>(y[1] - y[0]);
    placement.xv = static_cast<int32_t>(x[2] - x[0]);
    placement.yv = static_cast<int32_t>(y[2] - y[0]);
    return true;
  }

  // ---- Depth and points ---------------------------------------------------

  // Depth of p in the patch, modulo 2^16: p[normal] - d1, or d1 - p[normal]
  // when depth counts down (projection mode 1).
  uint16_t computeDepth(const PCCVec3<int16_t>& p) const {
    const auto n = static_cast<uint32_t>(static_cast<int32_t>(p[m_normalAxis]));
    return static_cast<uint16_t>(m_projectionMode == 0 ? n - m_d1 : m_d1 - n);
  }
  // ---- Projection rule ---------------------------------------------------
  //
  // How a patch pixel becomes a point, as plain values in and out so that
  // pixel loops keep the patch's fields in registers: every pass that makes
  // points from depths (computePoint, each pixel mode, the two-map kernel)
  // goes through these.

  // d1 + depth (counting up) or d1 - depth (counting down) in wrapping 32-bit
  // arithmetic, read as a signed value: the normal coordinate before it is
  // kept to 16 bits.
  static constexpr int32_t signedNormalCoordinate(uint32_t d1, bool countsDown, uint32_t depth) {
    return static_cast<int32_t>(countsDown ? d1 - depth : d1 + depth);
  }
  // Coordinate along the normal axis of a decoded depth: (d1 + depth) modulo
  // 2^16 counting up; counting down, d1 - depth as a signed 32-bit value, 0
  // when that is not positive, else its low 16 bits.
  static constexpr uint16_t normalCoordinate(uint32_t d1, bool countsDown, uint32_t depth) {
    const int32_t value = signedNormalCoordinate(d1, countsDown, depth);
    return countsDown && value <= 0 ? uint16_t(0) : static_cast<uint16_t>(value);
  }
  // Normal coordinate of map 1 from its depth: coded absolutely, the normal
  // coordinate of that depth; coded relative to map 0, map 0's normal
  // coordinate normal0 moved by the depth the way depth counts, modulo 2^16
  // (no clamp).
  static constexpr uint16_t mapOneNormalCoordinate(uint32_t d1, bool countsDown, bool absoluteD1, uint16_t normal0,
                                                   uint32_t depth1) {
    if (absoluteD1) {
      return normalCoordinate(d1, countsDown, depth1);
    }
    return static_cast<uint16_t>(countsDown ? uint32_t(normal0) - depth1 : uint32_t(normal0) + depth1);
  }
  // Depth step from map 0 to map 1 at a pixel of depths depth0 and depth1:
  // coded absolutely, map 1's depth less map 0's; relative, map 1's own.
  static constexpr int32_t mapOneDepthStep(bool absoluteD1, uint16_t depth0, uint16_t depth1) {
    return absoluteD1 ? int32_t(depth1) - int32_t(depth0) : int32_t(depth1);
  }
  // Tangent coordinate of patch column uu, bitangent coordinate of patch row
  // vv, each kept to its low 16 bits.
  static constexpr int16_t tangentCoordinate(uint32_t uu, uint32_t lodScaleX, uint32_t u1) {
    return static_cast<int16_t>(uu * lodScaleX + u1);
  }
  static constexpr int16_t bitangentCoordinate(uint32_t vv, uint32_t lodScaleY, uint32_t v1) {
    return static_cast<int16_t>(vv * lodScaleY + v1);
  }
  // Which coordinate lands on each axis of a point, as masks (all ones or
  // zero) so that a point is assembled without a branch: the normal
  // coordinate is placed first, then the tangent, then the bitangent one, so
  // that where two axes coincide the later one wins; an axis that none names
  // holds 0. Built once per patch.
  struct AxisMasks {
    int32_t normal[3] = {};
    int32_t tangent[3] = {};
    int32_t bitangent[3] = {};
  };
  static constexpr AxisMasks axisMasks(uint8_t normalAxis, uint8_t tangentAxis, uint8_t bitangentAxis) {
    AxisMasks masks;
    for (uint8_t k = 0; k < 3; ++k) {
      const bool bitangentHere = bitangentAxis == k;
      const bool tangentHere = !bitangentHere && tangentAxis == k;
      const bool normalHere = !bitangentHere && !tangentHere && normalAxis == k;
      masks.bitangent[k] = bitangentHere ? -1 : 0;
      masks.tangent[k] = tangentHere ? -1 : 0;
      masks.normal[k] = normalHere ? -1 : 0;
    }
    return masks;
  }
  AxisMasks axisMasks() const { return axisMasks(m_normalAxis, m_tangentAxis, m_bitangentAxis); }
  // Coordinate k of the point of the three coordinates under the masks.
  static constexpr int16_t axisCoordinate(const AxisMasks& masks, uint32_t k, int32_t tangent, int32_t bitangent,
                                          int32_t normal) {
    return static_cast<int16_t>((bitangent & masks.bitangent[k]) | (tangent & masks.tangent[k]) |
                                (normal & masks.normal[k]));
  }
  static constexpr PCCVec3<int16_t> assemblePoint(const AxisMasks& masks, int32_t tangent, int32_t bitangent,
                                                  int32_t normal) {
    return {axisCoordinate(masks, 0, tangent, bitangent, normal), axisCoordinate(masks, 1, tangent, bitangent, normal),
            axisCoordinate(masks, 2, tangent, bitangent, normal)};
  }

  // The rule with this patch's fields.
  uint16_t computeNormalCoordinate(uint16_t depth) const {
    return normalCoordinate(m_d1, m_projectionMode != 0, depth);
  }
  int32_t computeSignedNormalCoordinate(uint32_t depth) const {
    return signedNormalCoordinate(m_d1, m_projectionMode != 0, depth);
  }
  uint16_t computeMapOneNormalCoordinate(bool absoluteD1, uint16_t normal0, uint16_t depth1) const {
    return mapOneNormalCoordinate(m_d1, m_projectionMode != 0, absoluteD1, normal0, depth1);
  }
  // 3-D point of patch pixel (u, v) at the depth: the normal coordinate, and
  // u * lodScaleX + u1 and v * lodScaleY + v1 along the tangent and bitangent
  // axes, each kept to its low 16 bits, written in that order (a later one
  // wins where axes coincide; axisMasks gives the same placement). The
  // 45-degree rotation of views 6..17 is not applied here.
  void computePoint(PCCVec3<int16_t>& point, uint32_t u, uint32_t v, uint16_t depth) const {
    computePointWithNormal(point, u, v, computeNormalCoordinate(depth));
  }
  // The same with the normal coordinate given (map 1's, say).
  void computePointWithNormal(PCCVec3<int16_t>& point, uint32_t u, uint32_t v, uint16_t normal) const {
    point[m_normalAxis] = static_cast<int16_t>(normal);
    point[m_tangentAxis] = tangentCoordinate(u, m_lodScaleX, m_u1);
    point[m_bitangentAxis] = bitangentCoordinate(v, m_lodScaleY, m_v1);
  }
  PCCVec3<int16_t> computePoint(uint16_t u, uint16_t v, uint16_t depth) const {
    PCCVec3<int16_t> point;
    computePoint(point, u, v, depth);
    return point;
  }

  // ---- Point local reconstruction ----------------------------------------
  //
  // Level 1 gives the whole patch one mode. Level 0 gives each block its own:
  // the per-block list covers only the first columns x rows blocks that carry
  // coded modes, every other block reads mode 0, so a patch whose blocks all
  // take the default mode holds no list at all, whatever its size.

  // Level 0 and patch mode 0, with every block at mode 0 (an empty list). The
  // builder calls it once the patch size is final.
  void allocOneLayerData() {
    m_plrLevel = 0;
    m_plrMode = 0;
    m_plrBlockModes = {};
    m_plrBlockColumns = 0;
    m_plrBlockRows = 0;
  }
  // A per-block list of mode 0 for the first columns x rows blocks, replacing
  // the one before (its blocks read 0 again).
  void allocPlrBlockModes(uint16_t columns, uint16_t rows) {
    m_plrBlockModes.assign(size_t(columns) * rows, 0);
    m_plrBlockColumns = columns;
    m_plrBlockRows = rows;
  }
  // Level 1: the patch mode; otherwise the mode of block 0 or of block (u, v).
  // A block beyond the list with a mode other than 0 widens the list to it.
  void setPlrMode(uint8_t mode) { setPlrMode(0, 0, mode); }
  void setPlrMode(uint32_t u, uint32_t v, uint8_t mode) {
    if (m_plrLevel == 1) {
      m_plrMode = mode;
      return;
    }
    if (u >= m_plrBlockColumns || v >= m_plrBlockRows) {
      if (mode == 0) {
        return;
      }
      widenPlrBlockModes(u, v);
    }
    m_plrBlockModes[plrBlock(u, v)] = mode;
  }
  uint8_t getPlrMode(uint32_t u, uint32_t v) const {
    if (m_plrLevel == 1) {
      return m_plrMode;
    }
    return u < m_plrBlockColumns && v < m_plrBlockRows ? m_plrBlockModes[plrBlock(u, v)] : 0;
  }
  // Writable: the builder stores the level read from the patch's PLR data.
  uint8_t& getPlrLevel() { return m_plrLevel; }
  uint8_t getPlrLevel() const { return m_plrLevel; }
  // Blocks covered by the per-block list (0 x 0 when every block reads 0).
  uint16_t getPlrBlockColumns() const { return m_plrBlockColumns; }
  uint16_t getPlrBlockRows() const { return m_plrBlockRows; }

  // ---- Printing -----------------------------------------------------------

  void print() const;
  void printWithOrientation() const;

  // ---- Plain accessors ----------------------------------------------------

  uint16_t getPatchIndex() const { return m_patchIndex; }
  uint16_t getFrameIndex() const { return m_frameIndex; }
  uint16_t getTileIndex() const { return m_tileIndex; }
  uint16_t getRefAtlasFrameIndex() const { return m_refAtlasFrameIndex; }
  uint32_t getU1() const { return m_u1; }
  uint32_t getV1() const { return m_v1; }
  uint32_t getD1() const { return m_d1; }
  uint32_t getSizeD() const { return m_sizeD; }
  uint16_t getU0() const { return m_u0; }
  uint16_t getV0() const { return m_v0; }
  uint16_t getSizeU0() const { return m_sizeU0; }
  uint16_t getSizeV0() const { return m_sizeV0; }
  uint16_t getPatchSize2DXInPixel() const { return m_patchSize2DXInPixel; }
  uint16_t getPatchSize2DYInPixel() const { return m_patchSize2DYInPixel; }
  uint8_t getLog2PatchPackingBlockSize() const { return m_log2PatchPackingBlockSize; }
  uint8_t getLodScaleX() const { return m_lodScaleX; }
  uint8_t getLodScaleY() const { return m_lodScaleY; }
  uint8_t getProjectionMode() const { return m_projectionMode; }
  uint8_t getNormalAxis() const { return m_normalAxis; }
  uint8_t getTangentAxis() const { return m_tangentAxis; }
  uint8_t getBitangentAxis() const { return m_bitangentAxis; }
  uint8_t getViewId() const { return m_viewId; }
  int32_t getRefPatchIndex() const { return m_refPatchIndex; }
  uint8_t getPatchOrientation() const { return m_patchOrientation; }
  uint8_t getRotationAxis() const { return m_rotationAxis; }

  void setPatchIndex(uint16_t value) { m_patchIndex = value; }
  void setFrameIndex(uint16_t value) { m_frameIndex = value; }
  void setTileIndex(uint16_t value) { m_tileIndex = value; }
  void setRefAtlasFrameIndex(uint16_t value) { m_refAtlasFrameIndex = value; }
  void setU1(uint32_t value) { m_u1 = value; }
  void setV1(uint32_t value) { m_v1 = value; }
  void setD1(uint32_t value) { m_d1 = value; }
  void setSizeD(uint32_t value) { m_sizeD = value; }
  void setU0(uint16_t value) { m_u0 = value; }
  void setV0(uint16_t value) { m_v0 = value; }
  void setSizeU0(uint16_t value) { m_sizeU0 = value; }
  void setSizeV0(uint16_t value) { m_sizeV0 = value; }
  void setPatchSize2DXInPixel(uint16_t value) { m_patchSize2DXInPixel = value; }
  void setPatchSize2DYInPixel(uint16_t value) { m_patchSize2DYInPixel = value; }
  void setLog2PatchPackingBlockSize(uint8_t value) {
    assert(value <= MAX_LOG2_PATCH_PACKING_BLOCK_SIZE);
    m_log2PatchPackingBlockSize = value;
  }
  void setLodScaleX(uint8_t value) { m_lodScaleX = value; }
  void setLodScaleY(uint8_t value) { m_lodScaleY = value; }
  void setProjectionMode(uint8_t value) { m_projectionMode = value; }
  void setNormalAxis(uint8_t value) { m_normalAxis = value; }
  void setTangentAxis(uint8_t value) { m_tangentAxis = value; }
  void setBitangentAxis(uint8_t value) { m_bitangentAxis = value; }
  void setRefPatchIndex(int32_t value) { m_refPatchIndex = value; }
  void setPatchOrientation(uint8_t value) { m_patchOrientation = value; }
  void setRotationAxis(uint8_t value) { m_rotationAxis = value; }

 private:
  // (x, y) of (u, v) in a rectangle at (u0, v0) of su x sv under the
  // orientation, in wrapping 32-bit arithmetic; false (x, y all ones) for an
  // orientation without a row.
  static bool orient(uint8_t orientation, uint32_t u, uint32_t v, uint32_t u0, uint32_t v0, uint32_t su,
                     uint32_t sv, uint32_t& x, uint32_t& y) {
    switch (orientation) {
      case 0: x = u0 + u;          y = v0 + v;          return true;
      case 1: x = u0 + v;          y = v0 + u;          return true;
      case 2: x = u0 + sv - v - 1; y = v0 + u;          return true;
      case 3: x = u0 + su - u - 1; y = v0 + sv - v - 1; return true;
      case 4: x = u0 + v;          y = v0 + su - u - 1; return true;
      case 5: x = u0 + su - u - 1; y = v0 + v;          return true;
      case 6: x = u0 + sv - v - 1; y = v0 + su - u - 1; return true;
      case 7: x = u0 + u;          y = v0 + sv - v - 1; return true;
      default: x = UINT32_MAX;     y = UINT32_MAX;      return false;
    }
  }
  [[gnu::cold]] void printOutOfCanvas(uint32_t u, uint32_t v, uint32_t canvasWidth, uint32_t canvasHeight,
                                      uint32_t x, uint32_t y) const;
  size_t plrBlock(uint32_t u, uint32_t v) const {
    const size_t index = u + size_t(v) * m_plrBlockColumns;
    assert(u < m_plrBlockColumns && index < m_plrBlockModes.size());
    return index;
  }
  // Grows the per-block list to cover block (u, v), keeping its modes.
  void widenPlrBlockModes(uint32_t u, uint32_t v);

  uint16_t m_patchIndex = 0;
  uint16_t m_frameIndex = 0;
  uint16_t m_tileIndex = 0;
  uint16_t m_refAtlasFrameIndex = 0;
  uint32_t m_u1 = 0;
  uint32_t m_v1 = 0;
  uint32_t m_d1 = 0;
  uint32_t m_sizeD = 0;
  uint16_t m_u0 = 0;
  uint16_t m_v0 = 0;
  uint16_t m_sizeU0 = 0;
  uint16_t m_sizeV0 = 0;
  uint16_t m_patchSize2DXInPixel = 0;
  uint16_t m_patchSize2DYInPixel = 0;
  uint8_t m_log2PatchPackingBlockSize = 0;
  uint8_t m_lodScaleX = 1;
  uint8_t m_lodScaleY = 1;
  uint8_t m_projectionMode = 0;
  uint8_t m_normalAxis = 0;
  uint8_t m_tangentAxis = 0;
  uint8_t m_bitangentAxis = 0;
  uint8_t m_viewId = 0;
  int32_t m_refPatchIndex = -1;
  uint8_t m_patchOrientation = 0;
  uint8_t m_plrLevel = 0;
  uint8_t m_plrMode = 0;
  uint8_t m_rotationAxis = 0;
  // Blocks covered by m_plrBlockModes; the blocks beyond read mode 0.
  uint16_t m_plrBlockColumns = 0;
  uint16_t m_plrBlockRows = 0;
  // Per-block PLR modes, index u + v * m_plrBlockColumns (0 none, else mode
  // index + 1).
  std::vector<uint8_t> m_plrBlockModes;
  // Patch border filtering keeps its state for the patch under filtering in
  // PCCPatchBorderFilter, so that a patch record holds none of it.
};

}  // namespace pcc
