/*
 * Checks how a patch maps its own pixels and blocks onto a canvas, how it turns a pixel and a
 * depth into a 3D point, and how it stores modes per block. The placement tests share one fixture
 * patch and one pixel helper, so that a block index, a pixel index and a grid-fit answer can be
 * compared with each other. The projection tests compare the static functions with the member
 * functions, over hand-worked cases and a wide sweep of inputs. Error paths are checked by their
 * return values and by the exact text captured from standard output.
 */
#include "Common/PCCPatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace pcc {
namespace {

// Blocks (2, 1), 3 x 2 blocks of 16 samples: the patch starts at pixel
// (32, 16) and is 48 x 32 pixels in its own frame.
PCCPatch makePlacedPatch(uint8_t orientation) {
  PCCPatch patch;
  patch.setU0(2);
  patch.setV0(1);
  patch.setSizeU0(3);
  patch.setSizeV0(2);
  // The block size is given as a power of two: 4 means 1 << 4 = 16 samples, so 3 x 2 blocks are 48
  // x 32 pixels.
  patch.setLog2PatchPackingBlockSize(4);
  patch.setPatchOrientation(orientation);
  return patch;
}

using Pixel = std::pair<uint32_t, uint32_t>;

// Runs patch2Canvas and checks that its return value agrees with the x and y it writes, as
// row-major x + width * y. On the default canvas pixel (32, 16) must give 32 + 128 * 16 = 2080.
// The check is EXPECT, not ASSERT, because ASSERT returns void and this function returns a value.
Pixel canvasPixel(const PCCPatch& patch, uint32_t u, uint32_t v, uint32_t width = 128, uint32_t height = 128) {
  uint32_t x = 0;
  uint32_t y = 0;
  const int32_t index = patch.patch2Canvas(u, v, width, height, x, y);
  EXPECT_EQ(index, static_cast<int32_t>(x + width * y)) << "u " << u << " v " << v;
  return {x, y};
}

TEST(PCCPatch, ConstructorDefaults) {
  const PCCPatch patch;
  EXPECT_EQ(patch.getLodScaleX(), 1);
  EXPECT_EQ(patch.getLodScaleY(), 1);
  EXPECT_EQ(patch.getRefPatchIndex(), -1);
  EXPECT_EQ(patch.getPatchSize2DXInPixel(), 0);
  EXPECT_EQ(patch.getPatchSize2DYInPixel(), 0);
  EXPECT_EQ(patch.getRotationAxis(), 0);
  EXPECT_EQ(patch.getViewId(), 0);
  EXPECT_EQ(patch.getPatchOrientation(), 0);
  EXPECT_EQ(patch.getPlrLevel(), 0);
  EXPECT_EQ(patch.getD1(), 0u);
  EXPECT_EQ(patch.getSizeU0(), 0);
}

// Where the orientation puts the patch's origin pixel and its two unit steps.
struct OrientationCase {
  // Also the row number: the table lists the orientations in ascending order from 0 to 7.
  uint8_t orientation;
  // Canvas pixels of patch pixels (0, 0), (1, 0) and (0, 1). Origin and steps together fix both
  // the turn and the mirroring.
  Pixel origin, stepU, stepV;
  // True when u runs along canvas y, so the 48 x 32 patch covers a rectangle 32 across and 48
  // down.
  bool swapsSides;
};

// The covered rectangle starts at (32, 16) whatever the orientation; only the corner that holds
// the origin changes. For orientation 2 the sides swap, so x runs 32 to 63 and y runs 16 to 63.
// Its origin is the corner (63, 16), u moves down to (63, 17) and v moves left to (62, 16).
constexpr OrientationCase ORIENTATION_CASES[] = {
    {0, {32, 16}, {33, 16}, {32, 17}, false}, {1, {32, 16}, {32, 17}, {33, 16}, true},
    {2, {63, 16}, {63, 17}, {62, 16}, true},  {3, {79, 47}, {78, 47}, {79, 46}, false},
    {4, {32, 63}, {32, 62}, {33, 63}, true},  {5, {79, 16}, {78, 16}, {79, 17}, false},
    {6, {63, 63}, {63, 62}, {62, 63}, true},  {7, {32, 47}, {33, 47}, {32, 46}, false},
};

// The three named pixels pin down the direction. The full scan then proves the mapping one to one:
// no pixel leaves the rectangle and no two share a place.
TEST(PCCPatch, EveryOrientationMapsThePatchOntoItsRectangleOneToOne) {
  for (const OrientationCase& c : ORIENTATION_CASES) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation));
    const PCCPatch patch = makePlacedPatch(c.orientation);
    EXPECT_EQ(canvasPixel(patch, 0, 0), c.origin);
    EXPECT_EQ(canvasPixel(patch, 1, 0), c.stepU);
    EXPECT_EQ(canvasPixel(patch, 0, 1), c.stepV);

    const uint32_t across = c.swapsSides ? 32 : 48;
    const uint32_t down = c.swapsSides ? 48 : 32;
    std::set<Pixel> covered;
    for (uint32_t v = 0; v < 32; ++v) {
      for (uint32_t u = 0; u < 48; ++u) {
        const Pixel p = canvasPixel(patch, u, v);
        ASSERT_GE(p.first, 32u);
        ASSERT_LT(p.first, 32 + across);
        ASSERT_GE(p.second, 16u);
        ASSERT_LT(p.second, 16 + down);
        covered.insert(p);
      }
    }
    // The rectangle has 1536 pixels and 1536 patch pixels landed inside it, so a full-size set
    // means no overlap and no gap.
    EXPECT_EQ(covered.size(), size_t(48) * 32);
  }
}

// Ties the block mapping to the pixel mapping: the 256 pixels of a patch block must all fall in
// the canvas block that getCanvasBlockIndex names, under any orientation up to the maximum.
TEST(PCCPatch, CanvasBlockIndexIsTheBlockOfEveryPixelOfThePatchBlock) {
  constexpr uint32_t CANVAS_BLOCKS = 8;  // 128 x 128 pixels
  for (uint8_t orientation = 0; orientation <= PCCPatch::MAX_ORIENTATION; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const PCCPatch patch = makePlacedPatch(orientation);
    std::set<int32_t> blocks;
    for (uint32_t bv = 0; bv < 2; ++bv) {
      for (uint32_t bu = 0; bu < 3; ++bu) {
        const int32_t block = patch.getCanvasBlockIndex(bu, bv, CANVAS_BLOCKS, CANVAS_BLOCKS);
        // A block outside the grid gives -1, which must not enter the set or the comparison below.
        ASSERT_GE(block, 0);
        blocks.insert(block);
        for (uint32_t dv = 0; dv < 16; ++dv) {
          for (uint32_t du = 0; du < 16; ++du) {
            const Pixel p = canvasPixel(patch, bu * 16 + du, bv * 16 + dv);
            // Shifting by 4 divides by the 16-sample block size. Pixel (63, 16) lies in block
            // column 3, row 1, which is index 3 + 8 * 1 = 11.
            ASSERT_EQ(int32_t((p.first >> 4) + CANVAS_BLOCKS * (p.second >> 4)), block) << bu << "," << bv;
          }
        }
      }
    }
    // The 3 x 2 blocks need six different canvas blocks; a repeated index would shrink the set.
    EXPECT_EQ(blocks.size(), 6u);
  }
}

// A patch fits a block grid exactly when every block of it lands inside the
// grid under its orientation: 3 x 2 blocks at (2, 1) need a grid of 5 x 3
// blocks, or 4 x 4 where the orientation lays them 2 across and 3 down.
TEST(PCCPatch, FitsBlockGridExactlyWhenEveryBlockLandsInside) {
  // Grids from 0 x 0 to 7 x 7 cover empty grids, grids one block too small and grids with room to
  // spare. The expected answer comes from mapping the six blocks one by one.
  for (uint8_t orientation = 0; orientation <= PCCPatch::MAX_ORIENTATION; ++orientation) {
    const PCCPatch patch = makePlacedPatch(orientation);
    for (uint32_t width = 0; width <= 7; ++width) {
      for (uint32_t height = 0; height <= 7; ++height) {
        bool inside = true;
        for (uint32_t bv = 0; bv < 2; ++bv) {
          for (uint32_t bu = 0; bu < 3; ++bu) {
            inside = inside && patch.getCanvasBlockIndex(bu, bv, width, height) >= 0;
          }
        }
        EXPECT_EQ(patch.fitsBlockGrid(width, height), inside)
            << "orientation " << int(orientation) << ", grid " << width << "x" << height;
      }
    }
  }
  // Orientations that lay the patch 2 across and 3 down. This list gives fixed answers, so the
  // test does not rest only on two methods agreeing with each other.
  const bool turned[8] = {false, true, true, false, true, false, true, false};
  for (uint8_t orientation = 0; orientation <= PCCPatch::MAX_ORIENTATION; ++orientation) {
    const PCCPatch patch = makePlacedPatch(orientation);
    // Unturned, the patch ends at column 2 + 3 = 5 and row 1 + 2 = 3, an exact fit. Turned, it
    // ends at row 1 + 3 = 4 and is one row too tall.
    EXPECT_EQ(patch.fitsBlockGrid(5, 3), !turned[orientation]) << int(orientation);
    // The reverse case: turned, it ends at column 2 + 2 = 4 and row 4, while unturned it needs a
    // fifth column.
    EXPECT_EQ(patch.fitsBlockGrid(4, 4), turned[orientation]) << int(orientation);
  }
}

// No blocks, a position at the top of its field or an orientation without a
// row never fit, whatever the grid.
TEST(PCCPatch, PatchesWithoutBlocksOrOffEveryGridDoNotFit) {
  // The patch is rebuilt before each change, so a refusal can come only from the one field just
  // altered.
  PCCPatch patch = makePlacedPatch(0);
  patch.setSizeU0(0);
  EXPECT_FALSE(patch.fitsBlockGrid(65535, 65535));
  patch = makePlacedPatch(0);
  patch.setSizeV0(0);
  EXPECT_FALSE(patch.fitsBlockGrid(65535, 65535));
  patch = makePlacedPatch(0);
  // The right edge would be 65535 + 3 = 65538. A sum kept in 16 bits would wrap to 2 and seem to
  // fit, so the check needs a wider type.
  patch.setU0(65535);
  EXPECT_FALSE(patch.fitsBlockGrid(65535, 65535));
  // The unaltered patch fits the same grid, which shows that the grid itself is not the cause of
  // the refusals.
  EXPECT_TRUE(makePlacedPatch(0).fitsBlockGrid(65535, 65535));
  patch = makePlacedPatch(0);
  patch.setPatchOrientation(8);
  EXPECT_FALSE(patch.fitsBlockGrid(65535, 65535));
}

// Uses a single 16 x 16 block at the origin on a canvas of the same size, so one step past the
// patch is also one step past the canvas. Each capture is read before the next begins, because
// googletest allows only one stdout capture at a time.
TEST(PCCPatch, PixelsOutsideTheCanvasReturnMinusOneWithTheMessage) {
  PCCPatch patch;
  patch.setSizeU0(1);
  patch.setSizeV0(1);
  patch.setLog2PatchPackingBlockSize(4);
  patch.setFrameIndex(3);
  patch.setTileIndex(2);

  testing::internal::CaptureStdout();
  // The last pixel inside: 15 + 16 * 15 = 255, with nothing printed.
  EXPECT_EQ(patch.patch2Canvas(15, 15, 16, 16), 255);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  uint32_t x = 0;
  uint32_t y = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(patch.patch2Canvas(16, 0, 16, 16, x, y), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "patch2Canvas (x,y) is out of boundary : frame 3, tile 2 canvassize 16x16 : uvstart(0,0) size(16,16), "
            "uv(16,0), xy(16,0), orientation(0)\n");
  // The coordinates are written even when the call fails, so a caller must test the return value
  // and not x or y.
  EXPECT_EQ(x, 16u);

  // One past the patch under orientation 3 lands left of the canvas: unsigned, so outside.
  patch.setPatchOrientation(3);
  testing::internal::CaptureStdout();
  EXPECT_EQ(patch.patch2Canvas(16, 0, 16, 16, x, y), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "patch2Canvas (x,y) is out of boundary : frame 3, tile 2 canvassize 16x16 : uvstart(0,0) size(16,16), "
            "uv(16,0), xy(-1,15), orientation(3)\n");
  // Orientation 3 mirrors both axes, so x is 15 - 16 = -1. The message prints it signed, while the
  // output parameter holds the same bits as UINT32_MAX.
  EXPECT_EQ(x, UINT32_MAX);
  EXPECT_EQ(y, 15u);

  // Block mapping: outside and unknown orientations are silent.
  testing::internal::CaptureStdout();
  // Orientation 3 is still set here: block 1 falls to the left of the 1 x 1 grid, and block 0
  // stays on it.
  EXPECT_EQ(patch.getCanvasBlockIndex(1, 0, 1, 1), -1);
  EXPECT_EQ(patch.getCanvasBlockIndex(0, 0, 1, 1), 0);
  patch.setPatchOrientation(8);
  EXPECT_EQ(patch.getCanvasBlockIndex(0, 0, 1, 1), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  testing::internal::CaptureStdout();
  // Unlike the block mapping, the pixel mapping reports an orientation it has no row for, and sets
  // both coordinates to UINT32_MAX.
  EXPECT_EQ(patch.patch2Canvas(0, 0, 16, 16, x, y), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("orientation(8)"), std::string::npos);
  EXPECT_EQ(x, UINT32_MAX);
  EXPECT_EQ(y, UINT32_MAX);
}

// One row of expected axes and mode; the view id is the row's position in the table, not a field.
struct ViewRow {
  uint8_t rotation, normal, tangent, bitangent, mode;
};

// Pins the axes and projection mode that setViewId derives from an id. In these rows the normal
// axis fixes the other two: normal 0 goes with tangent 2 and bitangent 1, normal 1 with 2 and 0,
// normal 2 with 0 and 1. Only the rotation and the mode vary independently of it.
TEST(PCCPatch, ViewTable) {
  constexpr ViewRow EXPECTED[18] = {
      {0, 0, 2, 1, 0}, {0, 1, 2, 0, 0}, {0, 2, 0, 1, 0}, {0, 0, 2, 1, 1}, {0, 1, 2, 0, 1}, {0, 2, 0, 1, 1},
      {1, 0, 2, 1, 0}, {1, 2, 0, 1, 0}, {1, 0, 2, 1, 1}, {1, 2, 0, 1, 1}, {2, 2, 0, 1, 0}, {2, 1, 2, 0, 0},
      {2, 2, 0, 1, 1}, {2, 1, 2, 0, 1}, {3, 1, 2, 0, 0}, {3, 0, 2, 1, 0}, {3, 1, 2, 0, 1}, {3, 0, 2, 1, 1},
  };
  // The id indexes EXPECTED directly, so raising MAX_VIEW_ID needs a matching row here.
  for (uint8_t id = 0; id <= PCCPatch::MAX_VIEW_ID; ++id) {
    SCOPED_TRACE("view " + std::to_string(id));
    PCCPatch patch;
    ASSERT_TRUE(patch.setViewId(id));
    EXPECT_EQ(patch.getViewId(), id);
    EXPECT_EQ(patch.getRotationAxis(), EXPECTED[id].rotation);
    EXPECT_EQ(patch.getNormalAxis(), EXPECTED[id].normal);
    EXPECT_EQ(patch.getTangentAxis(), EXPECTED[id].tangent);
    EXPECT_EQ(patch.getBitangentAxis(), EXPECTED[id].bitangent);
    EXPECT_EQ(patch.getProjectionMode(), EXPECTED[id].mode);
  }
}

TEST(PCCPatch, ViewIdAboveTheTableIsRefusedAndLeavesThePatch) {
  PCCPatch patch;
  // Starts from a view whose rotation, normal axis and mode are all nonzero, so a refused id that
  // reset the patch to defaults would be noticed.
  ASSERT_TRUE(patch.setViewId(13));
  // 18 is the first id past the table and 255 the largest the parameter type can hold.
  for (int id : {18, 31, 255}) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(patch.setViewId(static_cast<uint8_t>(id)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ViewId (" + std::to_string(id) + ") not allowed... exiting\n");
    EXPECT_EQ(patch.getViewId(), 13);
    EXPECT_EQ(patch.getRotationAxis(), 2);
    EXPECT_EQ(patch.getNormalAxis(), 1);
    EXPECT_EQ(patch.getProjectionMode(), 1);
  }
}

// Inputs of one projection and the point worked out by hand; name labels the case in a failure
// message.
struct PointCase {
  const char* name;
  uint8_t viewId;
  uint32_t u1, v1, d1;
  uint8_t lodX, lodY;
  uint16_t u, v, depth;
  PCCVec3<int16_t> expected;
};

TEST(PCCPatch, ComputePointForEveryAxisAndMode) {
  // In "level of detail" the tangent is 3 * 2 + 100 = 106, the bitangent 5 * 3 + 200 = 215 and the
  // normal 10 + 7 = 17; view 2 puts them on x, y and z. The wrap cases follow from keeping 16
  // bits: 65530 + 10 = 65540 becomes 4, and 70000 - 1 = 69999 becomes 4463.
  const PointCase cases[] = {
      {"x up", 0, 100, 200, 10, 1, 1, 3, 5, 7, {17, 205, 103}},
      {"y up", 1, 100, 200, 10, 1, 1, 3, 5, 7, {205, 17, 103}},
      {"z up", 2, 100, 200, 10, 1, 1, 3, 5, 7, {103, 205, 17}},
      {"x down", 3, 100, 200, 10, 1, 1, 3, 5, 7, {3, 205, 103}},
      {"y down", 4, 100, 200, 10, 1, 1, 3, 5, 7, {205, 3, 103}},
      {"z down", 5, 100, 200, 10, 1, 1, 3, 5, 7, {103, 205, 3}},
      {"45 degrees about y, z normal", 7, 100, 200, 10, 1, 1, 3, 5, 7, {103, 205, 17}},
      {"45 degrees about z, not rotated here", 17, 100, 200, 10, 1, 1, 3, 5, 7, {3, 205, 103}},
      {"level of detail", 2, 100, 200, 10, 2, 3, 3, 5, 7, {106, 215, 17}},
      {"depth down to d1 gives 0", 3, 0, 0, 10, 1, 1, 0, 0, 10, {0, 0, 0}},
      {"depth past d1 gives 0", 3, 0, 0, 10, 1, 1, 0, 0, 12, {0, 0, 0}},
      {"depth below d1", 3, 0, 0, 10, 1, 1, 0, 0, 3, {7, 0, 0}},
      {"normal wraps at 2^16", 0, 0, 0, 65530, 1, 1, 0, 0, 10, {4, 0, 0}},
      {"down from a large d1 keeps the low bits", 3, 0, 0, 70000, 1, 1, 0, 0, 1, {4463, 0, 0}},
      {"tangent keeps its low 16 bits", 2, 40000, 65535, 0, 1, 1, 0, 2, 0, {-25536, 1, 0}},
  };
  for (const PointCase& c : cases) {
    SCOPED_TRACE(c.name);
    PCCPatch patch;
    ASSERT_TRUE(patch.setViewId(c.viewId));
    patch.setU1(c.u1);
    patch.setV1(c.v1);
    patch.setD1(c.d1);
    patch.setLodScaleX(c.lodX);
    patch.setLodScaleY(c.lodY);
    EXPECT_EQ(patch.computePoint(c.u, c.v, c.depth), c.expected);
    // Starts at -1 in all components, so one that the output-parameter overload failed to write
    // would show, even where 0 is expected.
    PCCVec3<int16_t> point(-1);
    patch.computePoint(point, c.u, c.v, c.depth);
    EXPECT_EQ(point, c.expected);
  }
}

// The projection rule as free functions, usable at compile time.
static_assert(PCCPatch::normalCoordinate(10, true, 3) == 7);
// Counting down stops at 0: 10 - 12 does not wrap to 65534.
static_assert(PCCPatch::normalCoordinate(10, true, 12) == 0);
static_assert(PCCPatch::normalCoordinate(65530, false, 10) == 4);
// Relative coding moves map 0's normal coordinate, not d1, and has no clamp: 2 - 5 = -3 is kept as
// 65533.
static_assert(PCCPatch::mapOneNormalCoordinate(10, true, false, 2, 5) == 65533);
// With all three axes on x, the bitangent value 2 replaces tangent 1 and normal 3.
static_assert(PCCPatch::assemblePoint(PCCPatch::axisMasks(0, 0, 0), 1, 2, 3) == PCCVec3<int16_t>(2, 0, 0));

// Every pass that makes points takes them from the rule's functions: the
// points they assemble from the axis masks are computePoint's, for every
// axis triple (those where axes coincide or none names an axis too), both
// projection modes, clamps at 0 and wraps at 2^16, level-of-detail scales,
// and map 1 coded absolutely or relative to map 0.
TEST(PCCPatch, ProjectionFunctionsAreComputePoint) {
  struct Offsets {
    uint32_t u1, v1, d1;
  };
  // Besides small values, these sit near 2^16, just above it, at the sign bit of a 32-bit integer
  // and at its unsigned maximum, where the wrap and the clamp could go wrong.
  const Offsets offsets[] = {{0, 0, 0}, {100, 200, 10}, {65530, 65535, 65530}, {70000, 3, 70000},
                             {1, 2, 0x80000000u}, {0, 0, 0xFFFFFFFFu}};
  const uint16_t depths[] = {0, 1, 3, 10, 12, 1023, 65535};
  const uint32_t coordinates[] = {0, 1, 5, 40000, 65535};
  const uint8_t scales[] = {1, 2, 3};
  size_t checked = 0;
  for (uint8_t n = 0; n < 3; ++n) {
    for (uint8_t t = 0; t < 3; ++t) {
      for (uint8_t b = 0; b < 3; ++b) {
        const PCCPatch::AxisMasks masks = PCCPatch::axisMasks(n, t, b);
        for (uint8_t mode = 0; mode < 2; ++mode) {
          for (const Offsets& o : offsets) {
            for (const uint8_t lod : scales) {
              SCOPED_TRACE(::testing::Message() << "axes " << int(n) << int(t) << int(b) << " mode " << int(mode)
                                                << " d1 " << o.d1 << " lod " << int(lod));
              PCCPatch patch;
              // Sets the axes directly, because the view table has no row in which two axes
              // coincide.
              patch.setAxes(0, n, t, b, mode);
              patch.setU1(o.u1);
              patch.setV1(o.v1);
              patch.setD1(o.d1);
              patch.setLodScaleX(lod);
              // The scales run 1, 2, 3 for x against 3, 2, 1 for y, so mixing them up shows
              // whenever they differ.
              patch.setLodScaleY(uint8_t(4 - lod));
              const bool down = mode != 0;
              for (const uint16_t depth : depths) {
                const uint16_t normal = PCCPatch::normalCoordinate(o.d1, down, depth);
                // The rule itself: up wraps, down clamps at 0 then keeps 16 bits.
                const auto value = static_cast<int32_t>(down ? o.d1 - depth : o.d1 + depth);
                // The difference is taken unsigned and then read as signed: d1 10 less depth 12 is
                // -2 here, before any clamp. A d1 of 0x80000000 at depth 0 is negative too, so
                // counting down from it also ends at 0.
                ASSERT_EQ(PCCPatch::signedNormalCoordinate(o.d1, down, depth), value);
                ASSERT_EQ(normal, down && value <= 0 ? 0 : uint16_t(value));
                ASSERT_EQ(patch.computeNormalCoordinate(depth), normal);
                for (const uint32_t uu : coordinates) {
                  // Picks v from u and depth instead of adding another loop; u 5 with depth 3
                  // takes entry 8 % 5 = 3, which is 40000.
                  const uint32_t vv = coordinates[(uu + depth) % 5];
                  const int16_t tangent = PCCPatch::tangentCoordinate(uu, lod, o.u1);
                  const int16_t bitangent = PCCPatch::bitangentCoordinate(vv, 4 - lod, o.v1);
                  // Only the low 16 bits survive, read as signed: 40000 * 3 + 100 = 120100 becomes
                  // 54564, which is -10972.
                  ASSERT_EQ(tangent, int16_t(uint16_t(uu * lod + o.u1)));
                  ASSERT_EQ(bitangent, int16_t(uint16_t(vv * (4 - lod) + o.v1)));
                  const PCCVec3<int16_t> point = patch.computePoint(uint16_t(uu), uint16_t(vv), depth);
                  ASSERT_EQ(PCCPatch::assemblePoint(masks, tangent, bitangent, normal), point);
                  // The masks a patch builds from its own axes must act like those built from the
                  // bare axis numbers.
                  ASSERT_EQ(PCCPatch::assemblePoint(patch.axisMasks(), tangent, bitangent, normal), point);
                  // Map 1: absolutely, its own depth's point; relatively, map
                  // 0's normal coordinate moved by the depth, wrapping.
                  const uint16_t depth1 = depths[(depth + uu) % 7];
                  // With absolute coding the normal passed in must not matter: the result depends
                  // on map 1's own depth.
                  const uint16_t absolute = patch.computeMapOneNormalCoordinate(true, normal, depth1);
                  ASSERT_EQ(absolute, patch.computeNormalCoordinate(depth1));
                  ASSERT_EQ(PCCPatch::assemblePoint(masks, tangent, bitangent, absolute),
                            patch.computePoint(uint16_t(uu), uint16_t(vv), depth1));
                  // The step from map 0 to map 1 is a difference of depths under absolute coding,
                  // and may be negative; under relative coding the coded depth is already the
                  // step.
                  ASSERT_EQ(PCCPatch::mapOneDepthStep(true, depth, depth1), int32_t(depth1) - int32_t(depth));
                  ASSERT_EQ(PCCPatch::mapOneDepthStep(false, depth, depth1), int32_t(depth1));
                  const uint16_t relative = PCCPatch::mapOneNormalCoordinate(o.d1, down, false, normal, depth1);
                  ASSERT_EQ(relative, uint16_t(down ? normal - depth1 : normal + depth1));
                  PCCVec3<int16_t> point1;
                  // Takes a normal coordinate already worked out, which relative coding needs
                  // because no single depth of this patch has to give it.
                  patch.computePointWithNormal(point1, uu, vv, relative);
                  ASSERT_EQ(PCCPatch::assemblePoint(masks, tangent, bitangent, relative), point1);
                  ++checked;
                }
              }
            }
          }
        }
      }
    }
  }
  // Guards against a loop that silently ran short: 27 axis triples, 2 modes, 6 offsets, 3 scales,
  // 7 depths and 5 coordinates make 34020 checks.
  EXPECT_EQ(checked, size_t(27 * 2 * 6 * 3 * 7 * 5));
}

// Where axes coincide the later coordinate wins (normal, then tangent, then
// bitangent); an axis none of them names holds 0.
TEST(PCCPatch, AxisMasksPlaceTheLaterCoordinateWhereAxesCoincide) {
  struct MaskCase {
    uint8_t n, t, b;
    PCCVec3<int16_t> expected;  // of tangent 1, bitangent 2, normal 3
  };
  // In the last case the normal goes to y, while tangent and bitangent both go to x. The bitangent
  // wins there, and z, named by no axis, is 0: {2, 3, 0}.
  const MaskCase cases[] = {
      {0, 2, 1, {3, 2, 1}}, {1, 2, 0, {2, 3, 1}}, {2, 0, 1, {1, 2, 3}}, {0, 1, 2, {3, 1, 2}},
      {0, 0, 1, {1, 2, 0}}, {0, 1, 0, {2, 1, 0}}, {2, 2, 2, {0, 0, 2}}, {1, 0, 0, {2, 3, 0}},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.n) << int(c.t) << int(c.b));
    EXPECT_EQ(PCCPatch::assemblePoint(PCCPatch::axisMasks(c.n, c.t, c.b), 1, 2, 3), c.expected);
  }
}

// computeDepth must undo computePoint along the normal axis, in both projection modes and whatever
// the level-of-detail scale.
TEST(PCCPatch, DepthOfAComputedPointIsTheDepth) {
  for (uint8_t viewId : {0, 1, 2, 3, 4, 5}) {
    for (uint8_t lod : {1, 2}) {
      SCOPED_TRACE("view " + std::to_string(viewId) + " lod " + std::to_string(lod));
      PCCPatch patch;
      ASSERT_TRUE(patch.setViewId(viewId));
      patch.setD1(300);
      patch.setU1(7);
      patch.setV1(9);
      patch.setLodScaleX(lod);
      patch.setLodScaleY(lod);
      // Depth counting down is 0 at and past d1.
      const uint16_t last = patch.getProjectionMode() == 0 ? 1023 : 299;
      // Counting down from 300, depth 299 still gives coordinate 1, but 300 and beyond all give 0
      // and could not be told apart.
      for (uint16_t depth = 0; depth <= last; ++depth) {
        ASSERT_EQ(patch.computeDepth(patch.computePoint(5, 6, depth)), depth);
      }
    }
  }
}

TEST(PCCPatch, PointLocalReconstructionModes) {
  PCCPatch patch;
  patch.setSizeU0(3);
  patch.setSizeV0(2);
  patch.allocOneLayerData();
  for (uint32_t v = 0; v < 2; ++v) {
    for (uint32_t u = 0; u < 3; ++u) {
      EXPECT_EQ(patch.getPlrMode(u, v), 0);
      // Gives the blocks distinct modes, 1 to 3 in the first row and 11 to 13 in the second.
      // Reading them back after all writes shows two blocks sharing one place.
      patch.setPlrMode(u, v, static_cast<uint8_t>(1 + u + 10 * v));
    }
  }
  for (uint32_t v = 0; v < 2; ++v) {
    for (uint32_t u = 0; u < 3; ++u) {
      EXPECT_EQ(patch.getPlrMode(u, v), 1 + u + 10 * v) << u << "," << v;
    }
  }
  // Without a block position the call sets block (0, 0) at level 0; its neighbour keeps the 2 it
  // was given above.
  patch.setPlrMode(9);
  EXPECT_EQ(patch.getPlrMode(0, 0), 9);
  EXPECT_EQ(patch.getPlrMode(1, 0), 2);

  // Level 1: one mode for the whole patch, whatever the block.
  patch.getPlrLevel() = 1;
  // The block position is ignored at level 1, so writing through block (2, 1) changes what the
  // others read as well.
  patch.setPlrMode(2, 1, 5);
  for (uint32_t v = 0; v < 2; ++v) {
    for (uint32_t u = 0; u < 3; ++u) {
      EXPECT_EQ(patch.getPlrMode(u, v), 5);
    }
  }
  patch.setPlrMode(6);
  EXPECT_EQ(patch.getPlrMode(1, 1), 6);

  // Resetting goes back to level 0 with every block at 0, at the current size.
  patch.setSizeU0(4);
  patch.allocOneLayerData();
  EXPECT_EQ(patch.getPlrLevel(), 0);
  for (uint32_t v = 0; v < 2; ++v) {
    for (uint32_t u = 0; u < 4; ++u) {
      EXPECT_EQ(patch.getPlrMode(u, v), 0);
    }
  }
  // Column 3 exists only since the width grew to 4.
  patch.setPlrMode(3, 1, 4);
  EXPECT_EQ(patch.getPlrMode(3, 1), 4);
}

// The per-block list covers only the blocks that carry coded modes: a patch
// of any size whose blocks all take the default mode holds no list, and
// blocks beyond the list read 0.
TEST(PCCPatch, PerBlockModesCoverOnlyTheirBlocks) {
  // 60000 x 60000 is 3.6 billion blocks, so storing a mode for each at reset would take gigabytes;
  // an empty list reads as 0 at the far corner too.
  PCCPatch patch;
  patch.setSizeU0(60000);
  patch.setSizeV0(60000);
  patch.allocOneLayerData();
  EXPECT_EQ(patch.getPlrBlockColumns(), 0);
  EXPECT_EQ(patch.getPlrBlockRows(), 0);
  EXPECT_EQ(patch.getPlrMode(0, 0), 0);
  EXPECT_EQ(patch.getPlrMode(59999, 59999), 0);
  patch.setPlrMode(5000, 7000, 0);  // the default mode needs no list
  EXPECT_EQ(patch.getPlrBlockColumns(), 0);

  patch.allocPlrBlockModes(3, 2);
  patch.setPlrMode(2, 1, 7);
  patch.setPlrMode(0, 0, 4);
  EXPECT_EQ(patch.getPlrMode(2, 1), 7);
  EXPECT_EQ(patch.getPlrMode(0, 0), 4);
  EXPECT_EQ(patch.getPlrMode(1, 1), 0);
  EXPECT_EQ(patch.getPlrMode(3, 1), 0) << "column past the list";
  EXPECT_EQ(patch.getPlrMode(2, 2), 0) << "row past the list";

  // A mode beyond the list widens it to that block only, keeping the others.
  patch.setPlrMode(4, 0, 9);
  // Column 4 needs 4 + 1 = 5 columns, while row 0 is already covered and the rows stay at 2. The
  // older modes must keep their block positions although the width changed.
  EXPECT_EQ(patch.getPlrBlockColumns(), 5);
  EXPECT_EQ(patch.getPlrBlockRows(), 2);
  EXPECT_EQ(patch.getPlrMode(4, 0), 9);
  EXPECT_EQ(patch.getPlrMode(2, 1), 7);
  EXPECT_EQ(patch.getPlrMode(0, 0), 4);
  // Column 3 was added on the way to column 4 without being given a mode, so it reads the default.
  EXPECT_EQ(patch.getPlrMode(3, 1), 0);

  // A copy carries the list; a reset drops it.
  const PCCPatch copy = patch;
  EXPECT_EQ(copy.getPlrMode(4, 0), 9);
  patch.allocOneLayerData();
  EXPECT_EQ(patch.getPlrBlockColumns(), 0);
  EXPECT_EQ(patch.getPlrMode(4, 0), 0);
  // The copy owns its list: resetting the source leaves it alone.
  EXPECT_EQ(copy.getPlrMode(2, 1), 7);
}

// Fixes the column widths and field order of both lines. print shows the index and the depth size
// but no orientation; printWithOrientation does the opposite. One capture holds both, so the order
// of the calls matters.
TEST(PCCPatch, PrintLines) {
  PCCPatch patch = makePlacedPatch(5);
  patch.setPatchIndex(7);
  patch.setU1(10);
  patch.setV1(20);
  patch.setD1(30);
  patch.setSizeD(40);
  testing::internal::CaptureStdout();
  patch.print();
  patch.printWithOrientation();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Patch[  7] uv0 =    2    1 /    3    2 uvd1 =   10   20   30 /   40 \n"
            "Patch uv0 =    2    1 /    3    2 uvd1 =   10   20   30 orientation =    5 \n");
}

}  // namespace
}  // namespace pcc
