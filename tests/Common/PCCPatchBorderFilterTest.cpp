#include "Common/PCCPatchBorderFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "AllocationMeter.h"

namespace pcc {
namespace {

using Pos = PCCVec3<int16_t>;

// ---- Fixtures ---------------------------------------------------------------

// The decoded pictures of one frame: occupancy at precision, geometry at full
// resolution.
struct Pictures {
  uint32_t width;
  uint32_t height;
  uint32_t precision;
  std::vector<uint8_t> occupancy;
  std::vector<uint16_t> geometry;

  Pictures(uint32_t w, uint32_t h, uint32_t p)
      : width(w), height(h), precision(p), occupancy(size_t(w / p) * (h / p), 0), geometry(size_t(w) * h, 0) {}
  uint32_t occupancyWidth() const { return width / precision; }
  uint32_t occupancyHeight() const { return height / precision; }
};

// What filtering gave one patch: per patch pixel the filtered occupancy, the
// depth and the near-border flag, as the filter answered after refining it.
struct FilteredPatch {
  uint32_t sizeU = 0;
  std::vector<uint8_t> occupancy;
  std::vector<int16_t> depth;
  std::vector<uint8_t> nearBorder;

  uint8_t getPbfOccupancy(uint32_t u, uint32_t v) const { return occupancy[size_t(v) * sizeU + u]; }
  int16_t getPbfDepth(uint32_t u, uint32_t v) const { return depth[size_t(v) * sizeU + u]; }
  bool isNearBorder(uint32_t u, uint32_t v) const { return nearBorder[size_t(v) * sizeU + u] != 0; }
};

// One tile: its place in the frame, its patches and its block-to-patch map,
// and after a filter run what it gave each patch.
struct Tile {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t log2Block = 2;
  std::vector<PCCPatch> patches;
  std::vector<uint16_t> blockToPatch;
  std::vector<FilteredPatch> filtered;

  Tile(uint32_t tx, uint32_t ty, uint32_t w, uint32_t h, uint8_t s)
      : x(tx), y(ty), width(w), height(h), log2Block(s), blockToPatch(size_t(w >> s) * (h >> s), 0) {}
};

// A patch seen along z (tangent x, bitangent y, depth counting up from d1).
PCCPatch makePatch(uint16_t u0, uint16_t v0, uint16_t sizeU0, uint16_t sizeV0, uint8_t s, uint32_t u1, uint32_t v1,
                   uint8_t orientation = 0, uint32_t d1 = 0) {
  PCCPatch patch;
  patch.setU0(u0);
  patch.setV0(v0);
  patch.setSizeU0(sizeU0);
  patch.setSizeV0(sizeV0);
  patch.setLog2PatchPackingBlockSize(s);
  patch.setPatchOrientation(orientation);
  EXPECT_TRUE(patch.setViewId(2));
  patch.setU1(u1);
  patch.setV1(v1);
  patch.setD1(d1);
  return patch;
}

uint32_t patchWidth(const PCCPatch& patch) {
  return uint32_t(patch.getSizeU0()) << patch.getLog2PatchPackingBlockSize();
}
uint32_t patchHeight(const PCCPatch& patch) {
  return uint32_t(patch.getSizeV0()) << patch.getLog2PatchPackingBlockSize();
}

using PixelTest = std::function<bool(uint32_t u, uint32_t v)>;
using PixelDepth = std::function<uint16_t(uint32_t u, uint32_t v)>;

// Adds the patch to the tile and paints it: its blocks in the block-to-patch
// map, and for every patch pixel its occupancy cell (when occupied says so for
// the cell's first pixel) and its depth. Canvas cells follow patch cells, so
// the occupancy of a cell is that of its first pixel.
void addPatch(Tile& tile, Pictures& pictures, const PCCPatch& patch, const PixelTest& occupied,
              const PixelDepth& depth) {
  tile.patches.push_back(patch);
  const auto key = static_cast<uint16_t>(tile.patches.size());
  const uint32_t s = patch.getLog2PatchPackingBlockSize();
  for (uint32_t bv = 0; bv < patch.getSizeV0(); ++bv) {
    for (uint32_t bu = 0; bu < patch.getSizeU0(); ++bu) {
      const int32_t block = patch.getCanvasBlockIndex(bu, bv, tile.width >> s, tile.height >> s);
      if (block >= 0) tile.blockToPatch[size_t(block)] = key;
    }
  }
  const uint32_t p = pictures.precision;
  for (uint32_t v = 0; v < patchHeight(patch); ++v) {
    for (uint32_t u = 0; u < patchWidth(patch); ++u) {
      uint32_t x = 0;
      uint32_t y = 0;
      if (patch.getCanvasBlockIndex(u >> s, v >> s, tile.width >> s, tile.height >> s) < 0 ||
          patch.patch2Canvas(u, v, tile.width, tile.height, x, y) < 0) {
        continue;
      }
      const uint32_t fx = tile.x + x;
      const uint32_t fy = tile.y + y;
      pictures.geometry[size_t(fy) * pictures.width + fx] = depth(u, v);
      pictures.occupancy[size_t(fy / p) * pictures.occupancyWidth() + fx / p] = occupied(u - u % p, v - v % p) ? 1 : 0;
    }
  }
}

const PixelTest FULL = [](uint32_t, uint32_t) { return true; };
PixelDepth flatDepth(uint16_t d) {
  return [d](uint32_t, uint32_t) { return d; };
}

struct FilterArgs {
  int precision = 1;
  int occupancyThreshold = 0;
  int passes = 1;
  int filterSize = 1;
  int threshold = 1;
};

uint32_t patchWidth(const PCCPatch& patch);
uint32_t patchHeight(const PCCPatch& patch);

void setInputs(PCCPatchBorderFilter& filter, const Tile& tile, const Pictures& pictures) {
  filter.setPatches(&tile.patches);
  filter.setBlockToPatchMap(&tile.blockToPatch);
  filter.setOccupancyMap(pictures.occupancy.data(), pictures.occupancyWidth(), pictures.occupancyHeight());
  filter.setGeometry(pictures.geometry.data(), pictures.width, pictures.height);
}

// Prepares the tile and refines its patches one after another, in reverse
// list order (the order must not matter), keeping what the filter answers for
// every pixel of each. A patch the filter declines to refine owns no block:
// it must then have no occupied pixel.
bool runFilter(Tile& tile, const Pictures& pictures, const FilterArgs& args, PCCPatchBorderFilter& filter) {
  setInputs(filter, tile, pictures);
  tile.filtered.assign(tile.patches.size(), FilteredPatch());
  if (!filter.prepareTile(int(tile.width), int(tile.height), args.precision, args.occupancyThreshold,
                          int8_t(args.passes), int8_t(args.filterSize), int8_t(args.threshold), tile.x, tile.y)) {
    return false;
  }
  for (size_t n = tile.patches.size(); n-- > 0;) {
    const PCCPatch& patch = tile.patches[n];
    FilteredPatch& out = tile.filtered[n];
    out.sizeU = patchWidth(patch);
    const size_t pixels = size_t(out.sizeU) * patchHeight(patch);
    out.occupancy.assign(pixels, 0);
    out.depth.assign(pixels, 0);
    out.nearBorder.assign(pixels, 1);
    if (!filter.refinePatch(n)) {
      continue;
    }
    for (uint32_t v = 0; v < patchHeight(patch); ++v) {
      for (uint32_t u = 0; u < out.sizeU; ++u) {
        const size_t i = size_t(v) * out.sizeU + u;
        out.occupancy[i] = filter.getPbfOccupancy(u, v);
        out.depth[i] = filter.getPbfDepth(u, v);
        out.nearBorder[i] = filter.isNearBorder(u, v) ? 1 : 0;
      }
    }
  }
  return true;
}
bool runFilter(Tile& tile, const Pictures& pictures, const FilterArgs& args) {
  PCCPatchBorderFilter filter;
  return runFilter(tile, pictures, args, filter);
}

// The filtered occupancy of a patch as rows of '#' and '.'.
std::vector<std::string> occupancyRows(const FilteredPatch& patch) {
  std::vector<std::string> rows;
  for (size_t first = 0; first < patch.occupancy.size(); first += patch.sizeU) {
    std::string row;
    for (size_t u = 0; u < patch.sizeU; ++u) row += patch.occupancy[first + u] ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

// ---- A second implementation, on bounded patch-local grids --------------------
//
// Written for clarity, not speed: every pixel is mapped on its own, every read
// is range-checked (outside a grid: unoccupied, no neighbour depth), and each
// pass builds a fresh grid instead of swapping buffers.

constexpr int UNDEFINED = 32767;

// The direction table as the rule states it: the 40 patterns with a step other than 0.
const std::map<int, int> DIRECTION_ENTRIES = {
    {2, 6},   {7, 6},   {8, 4},   {11, 5},  {15, 5},  {22, 7},  {23, 7},  {31, 6},  {41, 4},  {43, 5},
    {47, 5},  {54, 7},  {63, 5},  {64, 2},  {104, 3}, {105, 3}, {107, 4}, {108, 3}, {111, 5}, {139, 5},
    {150, 7}, {151, 7}, {159, 7}, {191, 6}, {208, 1}, {209, 1}, {212, 1}, {215, 7}, {224, 2}, {232, 3},
    {233, 3}, {235, 3}, {239, 4}, {240, 1}, {244, 1}, {246, 1}, {248, 2}, {249, 3}, {252, 1}, {253, 2},
};
const int STEPS[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

struct Grid {
  int64_t width = 0;
  int64_t height = 0;
  int outside = 0;
  std::vector<int> cells;

  Grid(int64_t w, int64_t h, int fill, int outsideValue)
      : width(w), height(h), outside(outsideValue), cells(size_t(w * h), fill) {}
  bool inside(int64_t col, int64_t row) const { return col >= 0 && col < width && row >= 0 && row < height; }
  int get(int64_t col, int64_t row) const { return inside(col, row) ? cells[size_t(row * width + col)] : outside; }
  void set(int64_t col, int64_t row, int value) {
    ASSERT_TRUE(inside(col, row));
    cells[size_t(row * width + col)] = value;
  }
};

struct ReferencePatch {
  int64_t border;
  int64_t sizeU;
  int64_t sizeV;
  Grid occupancy;
  Grid depth;
  std::vector<Pos> borderPoints;
  PCCBox box;
  std::vector<size_t> neighbours;

  // Padded coordinates of patch pixel (u, v) are (border + u, border + v).
  int occ(int64_t u, int64_t v) const { return occupancy.get(border + u, border + v); }
};

std::vector<ReferencePatch> referenceFilter(const Tile& tile, const Pictures& pictures, const FilterArgs& args) {
  const int64_t precision = args.precision;
  const int log2p = precision == 1 ? 0 : precision == 2 ? 1 : precision == 4 ? 2 : 3;
  std::vector<ReferencePatch> result;
  for (size_t i = 0; i < tile.patches.size(); ++i) {
    const PCCPatch& patch = tile.patches[i];
    const uint32_t s = patch.getLog2PatchPackingBlockSize();
    const int64_t border = precision < 8 ? 8 : 16;
    const int64_t su = patchWidth(patch);
    const int64_t sv = patchHeight(patch);
    ReferencePatch ref{border,
                       su,
                       sv,
                       Grid(su + 2 * border, sv + 2 * border, 0, 0),
                       Grid(su + 2 * border, sv + 2 * border, 0, 0),
                       {},
                       PCCBox(),
                       {}};
    for (int64_t v = 0; v < sv; ++v) {
      for (int64_t u = 0; u < su; ++u) {
        const int32_t block =
            patch.getCanvasBlockIndex(uint32_t(u >> s), uint32_t(v >> s), tile.width >> s, tile.height >> s);
        if (block < 0 || tile.blockToPatch[size_t(block)] != i + 1 || (int64_t(1) << s) < precision) continue;
        uint32_t cx = 0;
        uint32_t cy = 0;
        patch.patch2Canvas(uint32_t(u - u % precision), uint32_t(v - v % precision), tile.width, tile.height, cx, cy);
        const int cell =
            pictures.occupancy[size_t((tile.y + cy) >> log2p) * pictures.occupancyWidth() + ((tile.x + cx) >> log2p)];
        if (cell <= args.occupancyThreshold) continue;
        uint32_t x = 0;
        uint32_t y = 0;
        patch.patch2Canvas(uint32_t(u), uint32_t(v), tile.width, tile.height, x, y);
        ref.occupancy.set(border + u, border + v, 1);
        ref.depth.set(border + u, border + v,
                      int16_t(pictures.geometry[size_t(tile.y + y) * pictures.width + tile.x + x]));
      }
    }
    for (int64_t v = 0; v < sv; ++v) {
      for (int64_t u = 0; u < su; ++u) {
        if (!ref.occ(u, v)) continue;
        const bool interior = ref.occ(u - 1, v) && ref.occ(u + 1, v) && ref.occ(u, v - 1) && ref.occ(u, v + 1) &&
                              ref.occ(u - 2, v) && ref.occ(u + 2, v) && ref.occ(u, v - 2) && ref.occ(u, v + 2) &&
                              ref.occ(u - 1, v + 1) && ref.occ(u + 1, v + 1) && ref.occ(u - 1, v - 1) &&
                              ref.occ(u + 1, v - 1);
        if (interior) continue;
        const Pos point = patch.computePoint(uint16_t(u), uint16_t(v), uint16_t(ref.depth.get(border + u, border + v)));
        ref.borderPoints.push_back(point);
        ref.box.include(point);
      }
    }
    result.push_back(std::move(ref));
  }
  for (size_t a = 0; a < result.size(); ++a) {
    for (size_t b = 0; b < result.size(); ++b) {
      if (a != b && result[a].box.intersects(result[b].box)) result[a].neighbours.push_back(b);
    }
  }

  const int64_t reach = args.filterSize;
  const int64_t across = args.filterSize >> 1;
  const int64_t t2 = int64_t(args.threshold) * args.threshold;
  std::vector<Grid> refined;
  for (size_t i = 0; i < result.size(); ++i) {
    const PCCPatch& patch = tile.patches[i];
    ReferencePatch& ref = result[i];
    PCCBox grown;
    for (size_t a = 0; a < 3; ++a) {
      grown.min[a] = int16_t(std::max<int>(ref.box.min[a] - 8, -32768));
      grown.max[a] = int16_t(std::min<int>(ref.box.max[a] + 8, 32767));
    }
    Grid neighbourDepth(ref.occupancy.width, ref.occupancy.height, UNDEFINED, UNDEFINED);
    for (size_t q : ref.neighbours) {
      for (const Pos& point : result[q].borderPoints) {
        if (!grown.contains(point)) continue;
        const int64_t col = ref.border + point[patch.getTangentAxis()] - int64_t(patch.getU1());
        const int64_t row = ref.border + point[patch.getBitangentAxis()] - int64_t(patch.getV1());
        if (!neighbourDepth.inside(col, row)) continue;
        const int64_t d = int16_t(patch.computeDepth(point));
        const int64_t own = ref.depth.get(col, row);
        const int64_t e = std::llabs(d - own);
        if (e <= t2 && e < std::llabs(neighbourDepth.get(col, row) - own)) neighbourDepth.set(col, row, int(d));
      }
    }
    Grid current = ref.occupancy;
    for (int pass = 0; pass < args.passes; ++pass) {
      Grid next(current.width, current.height, 0, 0);
      for (int64_t v = 0; v < ref.sizeV; ++v) {
        for (int64_t u = 0; u < ref.sizeU; ++u) {
          const int64_t col = ref.border + u;
          const int64_t row = ref.border + v;
          auto at = [&](int dx, int dy) { return current.get(col + dx, row + dy); };
          if (!at(0, 0)) continue;
          const int sum4 = at(-1, 0) + at(1, 0) + at(0, -1) + at(0, 1);
          if (sum4 == 0) continue;
          if (sum4 == 4) {
            next.set(col, row, 1);
            continue;
          }
          const int pattern = at(-1, -1) * 128 + at(0, -1) * 64 + at(1, -1) * 32 + at(-1, 0) * 16 + at(1, 0) * 8 +
                              at(-1, 1) * 4 + at(0, 1) * 2 + at(1, 1);
          const auto entry = DIRECTION_ENTRIES.find(pattern);
          const int k = entry == DIRECTION_ENTRIES.end() ? 0 : entry->second;
          const int64_t qx = STEPS[k][0];
          const int64_t qy = STEPS[k][1];
          const int64_t rx = STEPS[(k + 2) % 8][0];
          const int64_t ry = STEPS[(k + 2) % 8][1];
          const int64_t here = ref.depth.get(col, row);
          const int64_t back = ref.depth.get(col - qx, row - qy);
          float sumHere = 0;
          float sumBack = 0;
          int count = 0;
          for (int64_t a = -reach; a <= reach; ++a) {
            for (int64_t c = -across; c <= across; ++c) {
              const int64_t dx = a * qx + c * rx;
              const int64_t dy = a * qy + c * ry;
              const int64_t nd = neighbourDepth.get(col + dx, row + dy);
              if (nd == UNDEFINED) continue;
              sumHere = float(double(sumHere) + std::sqrt(double(dx * dx + dy * dy + (nd - here) * (nd - here))));
              sumBack =
                  float(double(sumBack) +
                        std::sqrt(double((dx + qx) * (dx + qx) + (dy + qy) * (dy + qy) + (nd - back) * (nd - back))));
              ++count;
            }
          }
          next.set(col, row, (count == 0 || sumBack >= sumHere) ? 1 : 0);
        }
      }
      current = next;
    }
    refined.push_back(current);
  }
  for (size_t i = 0; i < result.size(); ++i) result[i].occupancy = refined[i];
  return result;
}

// Every pixel of every patch agrees with the second implementation: filtered
// occupancy, depth and the near-border flag. Returns how many occupied pixels
// the filter removed, so a fixture can show that it exercises removal.
int expectMatchesReference(const Tile& tile, const std::vector<ReferencePatch>& reference) {
  int removed = 0;
  EXPECT_EQ(tile.filtered.size(), reference.size());
  for (size_t i = 0; i < reference.size(); ++i) {
    SCOPED_TRACE("patch " + std::to_string(i));
    const FilteredPatch& patch = tile.filtered[i];
    const ReferencePatch& ref = reference[i];
    for (int64_t v = 0; v < ref.sizeV; ++v) {
      for (int64_t u = 0; u < ref.sizeU; ++u) {
        const auto pu = uint32_t(u);
        const auto pv = uint32_t(v);
        EXPECT_EQ(patch.getPbfOccupancy(pu, pv), ref.occ(u, v)) << "u " << u << " v " << v;
        EXPECT_EQ(patch.getPbfDepth(pu, pv), ref.depth.get(ref.border + u, ref.border + v)) << "u " << u << " v " << v;
        bool near = false;
        for (int dv = -2; dv <= 2; ++dv)
          for (int du = -2; du <= 2; ++du) near = near || ref.occ(u + du, v + dv) == 0;
        EXPECT_EQ(patch.isNearBorder(pu, pv), near) << "u " << u << " v " << v;
        if (ref.depth.get(ref.border + u, ref.border + v) != 0 && !ref.occ(u, v)) ++removed;
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
  return removed;
}

// ---- Scenes -------------------------------------------------------------------

// A 32 x 32 tile of block size 8 with three patches seen along z that touch on
// the canvas and lie next to or over each other's edges in 3-D, so that each
// one's border points reach the others' edges. Cells are occupied at random
// (about 85 %), depths vary by up to 5 around 20.
struct SceneOptions {
  uint32_t precision = 1;
  uint32_t seed = 1;
  uint8_t orientationB = 0;
  uint8_t lodScaleA = 1;
  bool diagonal = false;  // patch A keeps only the cells below its anti-diagonal
  // Depths lie in base .. base + 5. Near 0 they are within the threshold of
  // the margin's depth 0, so neighbour points beyond a patch's edge count too.
  uint16_t depthBase = 18;
};

void addScene(Tile& tile, Pictures& pictures, const SceneOptions& options) {
  std::mt19937 rng(options.seed);
  const uint32_t p = options.precision;
  auto randomCells = [&](uint32_t cellsU, uint32_t cellsV) {
    std::vector<bool> cells(size_t(cellsU) * cellsV);
    std::bernoulli_distribution occupied(0.85);
    for (size_t c = 0; c < cells.size(); ++c) cells[c] = occupied(rng);
    return cells;
  };
  auto cellTest = [p](std::vector<bool> cells, uint32_t cellsU) -> PixelTest {
    return [cells, cellsU, p](uint32_t u, uint32_t v) { return bool(cells[size_t(v / p) * cellsU + u / p]); };
  };
  auto randomDepth = [&](uint32_t sizeU, uint32_t sizeV) -> PixelDepth {
    std::uniform_int_distribution<int> noise(0, 5);
    std::vector<uint16_t> depths(size_t(sizeU) * sizeV);
    for (auto& d : depths) d = uint16_t(options.depthBase + noise(rng));
    return [depths, sizeU](uint32_t u, uint32_t v) { return depths[size_t(v) * sizeU + u]; };
  };

  // A: blocks (0, 0), 2 x 2 (16 x 16 px), 3-D origin (0, 0).
  PCCPatch a = makePatch(0, 0, 2, 2, 3, 0, 0);
  a.setLodScaleX(options.lodScaleA);
  PixelTest aTest = cellTest(randomCells(16 / p, 16 / p), 16 / p);
  if (options.diagonal) {
    aTest = [p](uint32_t u, uint32_t v) { return u / p + v / p < 16 / p; };
  }
  addPatch(tile, pictures, a, aTest, randomDepth(16, 16));
  // B: to the right, 2 x 2 blocks; C: below, 4 x 2 blocks. In 3-D, B starts
  // from 2 columns over A's edge to 3 columns past it, C likewise in rows, so
  // some neighbour points lie outside A's border box but within its margin.
  std::uniform_int_distribution<uint32_t> start(14, 19);
  const PCCPatch b = makePatch(2, 0, 2, 2, 3, start(rng), 0, options.orientationB);
  addPatch(tile, pictures, b, cellTest(randomCells(16 / p, 16 / p), 16 / p), randomDepth(16, 16));
  const PCCPatch c = makePatch(0, 2, 4, 2, 3, 0, start(rng));
  addPatch(tile, pictures, c, cellTest(randomCells(32 / p, 16 / p), 32 / p), randomDepth(32, 16));
}

// ---- Tests --------------------------------------------------------------------

TEST(PCCPatchBorderFilter, DirectionTable) {
  int nonZero = 0;
  for (int pattern = 0; pattern < 256; ++pattern) {
    const auto entry = DIRECTION_ENTRIES.find(pattern);
    const int expected = entry == DIRECTION_ENTRIES.end() ? 0 : entry->second;
    EXPECT_EQ(PCCPatchBorderFilter::BORDER_DIRECTION_TABLE[size_t(pattern)], expected) << "pattern " << pattern;
    nonZero += expected != 0;
  }
  EXPECT_EQ(nonZero, 40);
  // Bit 7 is up-left ... bit 0 down-right, and each step points away from the
  // occupied side: one neighbour up (64) steps down, one down (2) steps up,
  // one right (8) steps left; three in a row step away from the row.
  const std::pair<int, int> away[] = {{64, 2}, {2, 6}, {8, 4}, {11, 5}, {208, 1}, {104, 3}, {22, 7}};
  for (const auto& [pattern, step] : away) {
    EXPECT_EQ(PCCPatchBorderFilter::BORDER_DIRECTION_TABLE[size_t(pattern)], step) << "pattern " << pattern;
  }
  const int8_t steps[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  for (size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(PCCPatchBorderFilter::BORDER_DIRECTION_STEPS[k][0], steps[k][0]);
    EXPECT_EQ(PCCPatchBorderFilter::BORDER_DIRECTION_STEPS[k][1], steps[k][1]);
  }
}

TEST(PCCPatchBorderFilter, LoneFullSquareIsUnchanged) {
  for (int passes : {1, 2, 3}) {
    SCOPED_TRACE("passes " + std::to_string(passes));
    Pictures pictures(16, 16, 1);
    Tile tile(0, 0, 16, 16, 2);
    addPatch(tile, pictures, makePatch(1, 1, 2, 2, 2, 100, 200, 0, 50), FULL,
             [](uint32_t u, uint32_t v) { return uint16_t(10 + u + 8 * v); });
    ASSERT_TRUE(runFilter(tile, pictures, {1, 0, passes, 4, 2}));
    const FilteredPatch& patch = tile.filtered[0];
    for (uint32_t v = 0; v < 8; ++v) {
      for (uint32_t u = 0; u < 8; ++u) {
        EXPECT_EQ(patch.getPbfOccupancy(u, v), 1);
        // The depths stay readable after filtering.
        EXPECT_EQ(patch.getPbfDepth(u, v), 10 + u + 8 * v);
        const bool outerRings = u < 2 || u > 5 || v < 2 || v > 5;
        EXPECT_EQ(patch.isNearBorder(u, v), outerRings) << u << " " << v;
      }
    }
  }
}

TEST(PCCPatchBorderFilter, BorderPointsAreTheOuterTwoRings) {
  Pictures pictures(16, 16, 1);
  Tile tile(0, 0, 16, 16, 2);
  addPatch(tile, pictures, makePatch(1, 1, 2, 2, 2, 100, 200, 0, 50), FULL, flatDepth(7));
  PCCPatchBorderFilter filter;
  setInputs(filter, tile, pictures);
  ASSERT_TRUE(filter.prepareTile(16, 16, 1, 0, 1, 1, 1));
  ASSERT_EQ(filter.getBorderPoints(0).size(), 48u);
  for (const Pos& point : filter.getBorderPoints(0)) {
    const int u = point.x() - 100;
    const int v = point.y() - 200;
    EXPECT_TRUE(u < 2 || u > 5 || v < 2 || v > 5) << u << " " << v;
    EXPECT_EQ(point.z(), 57);
  }
  EXPECT_EQ(filter.getBorderBox(0).min, Pos(100, 200, 57));
  EXPECT_EQ(filter.getBorderBox(0).max, Pos(107, 207, 57));
}

TEST(PCCPatchBorderFilter, LonePatchLosesOnlyPixelsWithoutFourNeighbours) {
  // A 4 x 4 square and one pixel touching its corner diagonally; a second,
  // separate 2 x 1 pair keeps both pixels (each has a 4-neighbour).
  const std::vector<std::string> shape = {
      "####....",  //
      "####....",  //
      "####....",  //
      "####....",  //
      "....#...",  //
      "........",  //
      "......##",  //
      "........",
  };
  const PixelTest occupied = [&](uint32_t u, uint32_t v) { return shape[v][u] == '#'; };
  for (int passes : {1, 2, 3, 4}) {
    SCOPED_TRACE("passes " + std::to_string(passes));
    Pictures pictures(8, 8, 1);
    Tile tile(0, 0, 8, 8, 2);
    addPatch(tile, pictures, makePatch(0, 0, 2, 2, 2, 0, 0), occupied, flatDepth(3));
    ASSERT_TRUE(runFilter(tile, pictures, {1, 0, passes, 8, 4}));
    std::vector<std::string> expected = shape;
    expected[4][4] = '.';
    EXPECT_EQ(occupancyRows(tile.filtered[0]), expected);
  }
}

// Patch A (8 x 8, depth 10) and, to its right on the canvas, patch B (one
// 4 x 4 block) whose 3-D points lie over A's columns 4 to 7, rows 2 to 5.
// A's corner pixel (0, 0) lies at depth 30, far from B, so that A's border
// box spans depths 10 to 30 and meets B's at the depths used here.
struct TouchingPair {
  Pictures pictures{16, 8, 1};
  Tile tile{0, 0, 16, 8, 2};

  explicit TouchingPair(uint16_t depthB) {
    addPatch(tile, pictures, makePatch(0, 0, 2, 2, 2, 0, 0), FULL,
             [](uint32_t u, uint32_t v) { return uint16_t(u == 0 && v == 0 ? 30 : 10); });
    addPatch(tile, pictures, makePatch(2, 0, 1, 1, 2, 4, 2), FULL, flatDepth(depthB));
  }
};

TEST(PCCPatchBorderFilter, TouchingPatchesByHand) {
  {
    // Filter size 1: at A's edge pixel (7, 3) the window is (6, 3), (7, 3),
    // (8, 3); B's points at 6 and 7 give 1 + 0 from here and 0 + 1 from the
    // pixel behind: a tie keeps the pixel.
    TouchingPair pair(10);
    ASSERT_TRUE(runFilter(pair.tile, pair.pictures, {1, 0, 1, 1, 1}));
    EXPECT_EQ(pair.tile.filtered[0].getPbfOccupancy(7, 3), 1);
    expectMatchesReference(pair.tile, referenceFilter(pair.tile, pair.pictures, {1, 0, 1, 1, 1}));
  }
  {
    // Filter size 2 adds columns 5 and the rows above and below: from here
    // 6.47 + 3.83 + 2 = 12.30, from behind 3.83 + 2 + 3.83 = 9.66, so the edge
    // pixel goes; the pixel behind it has four neighbours and stays.
    TouchingPair pair(10);
    ASSERT_TRUE(runFilter(pair.tile, pair.pictures, {1, 0, 1, 2, 1}));
    EXPECT_EQ(pair.tile.filtered[0].getPbfOccupancy(7, 3), 0);
    EXPECT_EQ(pair.tile.filtered[0].getPbfOccupancy(7, 4), 0);
    EXPECT_EQ(pair.tile.filtered[0].getPbfOccupancy(6, 3), 1);
    // Removal does not touch the depths.
    EXPECT_EQ(pair.tile.filtered[0].getPbfDepth(7, 3), 10);
    const int removed = expectMatchesReference(pair.tile, referenceFilter(pair.tile, pair.pictures, {1, 0, 1, 2, 1}));
    EXPECT_GT(removed, 0);
  }
  for (int passes : {2, 3}) {
    // Further passes start from the previous pass's result (the working
    // buffer) and end in the patch's buffer whatever their number.
    SCOPED_TRACE("passes " + std::to_string(passes));
    TouchingPair pair(10);
    ASSERT_TRUE(runFilter(pair.tile, pair.pictures, {1, 0, passes, 3, 1}));
    EXPECT_EQ(pair.tile.filtered[0].getPbfOccupancy(7, 3), 0);
    const int removed =
        expectMatchesReference(pair.tile, referenceFilter(pair.tile, pair.pictures, {1, 0, passes, 3, 1}));
    EXPECT_GT(removed, 8);
  }
}

TEST(PCCPatchBorderFilter, ThresholdIsTheSquareOfT) {
  // T = 3 takes neighbour depths up to 9 away: B at depth 19 still removes A's
  // edge pixel, B at depth 20 is ignored and the pixel stays (2^T would be 8).
  struct Case {
    uint16_t depthB;
    uint8_t expected;
  };
  for (const Case c : {Case{19, 0}, Case{20, 1}}) {
    SCOPED_TRACE("depth " + std::to_string(c.depthB));
    TouchingPair pair(c.depthB);
    ASSERT_TRUE(runFilter(pair.tile, pair.pictures, {1, 0, 1, 2, 3}));
    EXPECT_EQ(pair.tile.filtered[0].getPbfOccupancy(7, 3), c.expected);
    expectMatchesReference(pair.tile, referenceFilter(pair.tile, pair.pictures, {1, 0, 1, 2, 3}));
  }
}

TEST(PCCPatchBorderFilter, CandidatesWithinTheGrownBorderBox) {
  // A's outer two rings (its border points) lie at depth 10, its inside at 14,
  // so A's border box spans depth 10 only. B lies over A's right half in 3-D
  // at depth 14 (one corner at 10, so that the boxes meet): its points are
  // outside A's border box but within the 8 it grows by, and they count where
  // they meet A's pixels.
  int removed = 0;
  for (int filterSize : {2, 4, 6}) {
    for (int passes : {1, 2}) {
      SCOPED_TRACE("size " + std::to_string(filterSize) + " passes " + std::to_string(passes));
      Pictures pictures(32, 16, 1);
      Tile tile(0, 0, 32, 16, 3);
      addPatch(tile, pictures, makePatch(0, 0, 2, 2, 3, 0, 0), FULL,
               [](uint32_t u, uint32_t v) { return uint16_t(u < 2 || u > 13 || v < 2 || v > 13 ? 10 : 14); });
      addPatch(tile, pictures, makePatch(2, 0, 1, 2, 3, 6, 0), FULL,
               [](uint32_t u, uint32_t v) { return uint16_t(u == 0 && v == 0 ? 10 : 14); });
      const FilterArgs args{1, 0, passes, filterSize, 4};
      const auto reference = referenceFilter(tile, pictures, args);
      ASSERT_TRUE(runFilter(tile, pictures, args));
      removed += expectMatchesReference(tile, reference);
    }
  }
  EXPECT_GT(removed, 0);
}

TEST(PCCPatchBorderFilter, BuffersFollowEveryOrientation) {
  // Distinct depths per canvas pixel; a 2 x 1 block patch (8 x 4 px) under each
  // orientation, one block given to another patch in the map, and a strict
  // occupancy threshold (samples 1 are empty at threshold 1, 2 are occupied).
  for (uint8_t orientation = 0; orientation < 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    Pictures pictures(16, 16, 4);
    for (size_t i = 0; i < pictures.geometry.size(); ++i) pictures.geometry[i] = uint16_t(1000 + i);
    Tile tile(0, 0, 16, 16, 2);
    const PCCPatch patch = makePatch(1, 1, 2, 1, 2, 0, 0, orientation);
    tile.patches.push_back(patch);
    for (uint32_t bu = 0; bu < 2; ++bu) {
      const int32_t block = patch.getCanvasBlockIndex(bu, 0, 4, 4);
      ASSERT_GE(block, 0);
      tile.blockToPatch[size_t(block)] = bu == 0 ? 1 : 2;  // block 1 belongs to another patch
      pictures.occupancy[size_t(block)] = 2;               // one sample per 4 x 4 cell = block
    }
    // An empty cell at threshold 1 elsewhere does not matter; the owned block's cell is 2 > 1.
    ASSERT_TRUE(runFilter(tile, pictures, {4, 1, 1, 1, 1}));
    const FilteredPatch& filtered = tile.filtered[0];
    for (uint32_t v = 0; v < 4; ++v) {
      for (uint32_t u = 0; u < 8; ++u) {
        uint32_t x = 0;
        uint32_t y = 0;
        ASSERT_GE(patch.patch2Canvas(u, v, 16, 16, x, y), 0);
        if (u < 4) {
          EXPECT_EQ(filtered.getPbfOccupancy(u, v), 1) << u << " " << v;
          EXPECT_EQ(filtered.getPbfDepth(u, v), int16_t(1000 + y * 16 + x)) << u << " " << v;
        } else {
          EXPECT_EQ(filtered.getPbfOccupancy(u, v), 0) << u << " " << v;
          EXPECT_EQ(filtered.getPbfDepth(u, v), 0) << u << " " << v;
        }
      }
    }
    // At threshold 2 the same cell is empty.
    ASSERT_TRUE(runFilter(tile, pictures, {4, 2, 1, 1, 1}));
    EXPECT_EQ(tile.filtered[0].getPbfOccupancy(0, 0), 0);
  }
}

// Random scenes against the second implementation, over precisions, passes,
// filter sizes and thresholds.
TEST(PCCPatchBorderFilter, RandomScenesMatchTheSecondImplementation) {
  struct Case {
    uint32_t precision;
    int passes;
    int filterSize;
    int threshold;
    uint8_t orientationB;
  };
  const Case cases[] = {
      {1, 1, 1, 1, 0}, {1, 1, 3, 2, 0}, {1, 2, 5, 3, 3}, {1, 3, 8, 4, 5}, {1, 4, 4, 4, 1}, {2, 1, 2, 2, 0},
      {2, 2, 6, 4, 6}, {2, 3, 8, 3, 2}, {4, 1, 3, 4, 0}, {4, 4, 7, 4, 4}, {8, 2, 8, 4, 7}, {8, 1, 5, 2, 0},
  };
  int removed = 0;
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE("precision " + std::to_string(c.precision) + " passes " + std::to_string(c.passes) + " size " +
                 std::to_string(c.filterSize) + " threshold " + std::to_string(c.threshold));
    for (int round = 0; round < 3; ++round) {
      Pictures pictures(32, 32, c.precision);
      Tile tile(0, 0, 32, 32, 3);
      addScene(tile, pictures, {c.precision, seed++, c.orientationB, 1, false});
      const FilterArgs args{int(c.precision), 0, c.passes, c.filterSize, c.threshold};
      const auto reference = referenceFilter(tile, pictures, args);
      ASSERT_TRUE(runFilter(tile, pictures, args));
      removed += expectMatchesReference(tile, reference);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(removed, 20) << "the scenes should exercise removal";
}

TEST(PCCPatchBorderFilter, LargeWindowOnDiagonalBordersAndScaledPatch) {
  // Filter size 8 on a diagonal edge reaches 12 pixels out, past the margin
  // of 8; a level-of-detail scale of 2 spreads patch A's own border points, and
  // with them its candidate box, over twice its width, so neighbour points fall
  // beyond its buffer. Both must read as "no neighbour depth".
  // At precision 8 the margin is 16.
  struct Case {
    bool diagonal;
    uint8_t lodScaleA;
    int passes;
    uint32_t precision;
    uint16_t depthBase;
    uint32_t firstSeed;
    uint8_t orientationB;
  };
  int removed = 0;
  // The last case has neighbour points 9 to 12 pixels beyond patch A's
  // diagonal corners, inside the margin of 16 only.
  for (const Case c :
       {Case{true, 1, 1, 1, 18, 100, 0}, Case{true, 1, 2, 1, 0, 100, 0}, Case{false, 2, 1, 1, 18, 100, 0},
        Case{true, 2, 3, 1, 1, 100, 0}, Case{false, 2, 2, 8, 18, 100, 0}, Case{false, 1, 1, 8, 0, 100, 0},
        Case{false, 2, 1, 8, 1, 100, 0}, Case{false, 2, 1, 8, 0, 19, 3}}) {
    SCOPED_TRACE(std::string(c.diagonal ? "diagonal" : "random") + " lod " + std::to_string(c.lodScaleA) +
                 " precision " + std::to_string(c.precision) + " depths from " + std::to_string(c.depthBase));
    for (uint32_t seed = c.firstSeed; seed < c.firstSeed + 6; ++seed) {
      Pictures pictures(32, 32, c.precision);
      Tile tile(0, 0, 32, 32, 3);
      addScene(tile, pictures, {c.precision, seed, c.orientationB, c.lodScaleA, c.diagonal, c.depthBase});
      const FilterArgs args{int(c.precision), 0, c.passes, 8, 4};
      const auto reference = referenceFilter(tile, pictures, args);
      ASSERT_TRUE(runFilter(tile, pictures, args));
      removed += expectMatchesReference(tile, reference);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(removed, 0);
}

TEST(PCCPatchBorderFilter, PatchesAtTheCanvasBorder) {
  // A 30 x 30 canvas of block size 8: the last block column and row are
  // partial (only 3 whole blocks per side in the map). Patch A fills the
  // top-left corner, patch B the right column including the partial block,
  // whose pixels have no map entry and stay empty.
  Pictures pictures(30, 30, 1);
  Tile tile(0, 0, 30, 30, 3);
  ASSERT_EQ(tile.blockToPatch.size(), 9u);
  addPatch(tile, pictures, makePatch(0, 0, 2, 2, 3, 0, 0), FULL, flatDepth(12));
  addPatch(tile, pictures, makePatch(2, 0, 2, 3, 3, 14, 0), FULL, flatDepth(13));
  const FilterArgs args{1, 0, 2, 6, 2};
  const auto reference = referenceFilter(tile, pictures, args);
  ASSERT_TRUE(runFilter(tile, pictures, args));
  expectMatchesReference(tile, reference);
  EXPECT_EQ(tile.filtered[1].getPbfOccupancy(0, 0), 1);
  EXPECT_EQ(tile.filtered[1].getPbfOccupancy(8, 0), 0);  // the partial block column
  EXPECT_EQ(tile.filtered[1].getPbfOccupancy(0, 16), 1);
}

TEST(PCCPatchBorderFilter, EachTileOfATwoTileFrameFiltersAsAlone) {
  for (uint32_t precision : {1u, 2u, 4u}) {
    SCOPED_TRACE("precision " + std::to_string(precision));
    // Frame 64 x 48 with tiles at (0, 0) and (32, 16), each 32 x 32.
    Pictures frame(64, 48, precision);
    Tile first(0, 0, 32, 32, 3);
    Tile second(32, 16, 32, 32, 3);
    addScene(first, frame, {precision, 7, 0, 1, false});
    addScene(second, frame, {precision, 8, 2, 1, false});
    const FilterArgs args{int(precision), 0, 3, 5, 3};

    for (Tile* tile : {&first, &second}) {
      // The same tile alone: its part of the pictures, at the origin.
      Pictures alonePictures(32, 32, precision);
      for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
          alonePictures.geometry[size_t(y) * 32 + x] = frame.geometry[size_t(tile->y + y) * 64 + tile->x + x];
        }
      }
      for (uint32_t y = 0; y < 32 / precision; ++y) {
        for (uint32_t x = 0; x < 32 / precision; ++x) {
          alonePictures.occupancy[size_t(y) * (32 / precision) + x] =
              frame.occupancy[size_t(tile->y / precision + y) * frame.occupancyWidth() + tile->x / precision + x];
        }
      }
      Tile alone = *tile;
      alone.x = 0;
      alone.y = 0;
      ASSERT_TRUE(runFilter(alone, alonePictures, args));
      ASSERT_TRUE(runFilter(*tile, frame, args));
      for (size_t i = 0; i < alone.patches.size(); ++i) {
        EXPECT_EQ(occupancyRows(tile->filtered[i]), occupancyRows(alone.filtered[i])) << "patch " << i;
        EXPECT_EQ(tile->filtered[i].depth, alone.filtered[i].depth) << "patch " << i;
      }
      expectMatchesReference(alone, referenceFilter(alone, alonePictures, args));
    }
  }
}

TEST(PCCPatchBorderFilter, RefusesWhatItCannotFilterSafely) {
  struct Case {
    const char* name;
    int precision;
    uint32_t tileX;
    uint16_t patchU0;
    bool missingMap;
  };
  const Case cases[] = {
      {"precision 0", 0, 0, 0, false},
      {"precision 3", 3, 0, 0, false},
      {"precision 16", 16, 0, 0, false},
      {"precision 17", 17, 0, 0, false},
      {"tile beyond the pictures", 1, 1, 0, false},
      {"patch beyond the canvas", 1, 0, 3, false},
      {"no block-to-patch map", 1, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A tile filtered before leaves nothing behind a refusal.
    Pictures pictures(16, 16, 1);
    Tile before(0, 0, 16, 16, 2);
    addPatch(before, pictures, makePatch(0, 0, 2, 2, 2, 0, 0), FULL, flatDepth(5));
    PCCPatchBorderFilter filter;
    ASSERT_TRUE(runFilter(before, pictures, {}, filter));
    ASSERT_FALSE(filter.getBorderPoints(0).empty());
    Tile tile(c.tileX, 0, 16, 16, 2);
    tile.patches.push_back(makePatch(c.patchU0, 0, 2, 2, 2, 0, 0));
    tile.blockToPatch = before.blockToPatch;
    filter.setPatches(&tile.patches);
    filter.setBlockToPatchMap(c.missingMap ? nullptr : &tile.blockToPatch);
    EXPECT_FALSE(filter.prepareTile(16, 16, c.precision, 0, 1, 1, 1, c.tileX, 0));
    EXPECT_TRUE(filter.getBorderPoints(0).empty());
    EXPECT_FALSE(filter.refinePatch(0));
  }
  // A patch that reaches into the last, partial block of the canvas is accepted.
  Pictures pictures(14, 16, 1);
  Tile tile(0, 0, 14, 16, 2);
  tile.patches.push_back(makePatch(2, 0, 2, 2, 2, 0, 0));
  EXPECT_TRUE(runFilter(tile, pictures, {}));
  // A very large patch on a small canvas is refused before anything is sized.
  tile.patches.push_back(makePatch(0, 0, 60000, 60000, 7, 0, 0));
  EXPECT_FALSE(runFilter(tile, pictures, {}));
}

TEST(PCCPatchBorderFilter, RefusesMorePatchesThanTheBlockMapNames) {
  // Entries of the map are 16 bits: patch 65,536 would be entry 0 (no patch).
  for (const size_t count : {size_t(UINT16_MAX), size_t(UINT16_MAX) + 1}) {
    SCOPED_TRACE(count);
    Pictures pictures(8, 8, 1);
    Tile tile(0, 0, 8, 8, 2);
    tile.patches.assign(count, makePatch(0, 0, 1, 1, 2, 0, 0));
    PCCPatchBorderFilter filter;
    setInputs(filter, tile, pictures);
    EXPECT_EQ(filter.prepareTile(8, 8, 1, 0, 1, 1, 1), count <= UINT16_MAX);
  }
}

TEST(PCCPatchBorderFilter, RefusesPatchesWhoseOwnedPixelsOverlap) {
  // The map has blocks of 4; patch B, one block of 8 read with its own block
  // size, takes map block 0 for all its 64 pixels, and patch A the three
  // other blocks of 4 under it: more occupied pixels than the tile has.
  Pictures pictures(8, 8, 1);
  std::fill(pictures.occupancy.begin(), pictures.occupancy.end(), uint8_t(1));
  Tile tile(0, 0, 8, 8, 2);
  tile.patches.push_back(makePatch(0, 0, 2, 2, 2, 0, 0));
  tile.patches.push_back(makePatch(0, 0, 1, 1, 3, 0, 0));
  tile.blockToPatch = {2, 1, 1, 1};
  PCCPatchBorderFilter filter;
  setInputs(filter, tile, pictures);
  EXPECT_FALSE(filter.prepareTile(8, 8, 1, 0, 1, 1, 1));
  // Read with the map's block size, the same tile is fine.
  tile.patches[1] = makePatch(0, 0, 1, 1, 2, 0, 0);
  EXPECT_TRUE(filter.prepareTile(8, 8, 1, 0, 1, 1, 1));
}

TEST(PCCPatchBorderFilter, PatchesWithoutBlocksCostNothingAndBuffersFollowOwnedBlocks) {
  // 20,000 patches the size of a 256 x 256 tile, of which the map gives one
  // block of 16 to the last only: the others are passed over, and the last
  // one's buffers cover its block and the filter's reach around it, not the
  // whole patch. All of a patch's buffers together stay far below one buffer
  // of the padded patch (272 x 272 entries of 3 bytes and more).
  Pictures pictures(256, 256, 1);
  Tile tile(0, 0, 256, 256, 4);
  for (int i = 0; i < 20000; ++i) tile.patches.push_back(makePatch(0, 0, 16, 16, 4, 0, 0));
  const size_t last = tile.patches.size() - 1;
  tile.blockToPatch[5 * 16 + 7] = static_cast<uint16_t>(last + 1);
  for (uint32_t y = 80; y < 96; ++y) {
    for (uint32_t x = 112; x < 128; ++x) {
      pictures.occupancy[size_t(y) * 256 + x] = 1;
      pictures.geometry[size_t(y) * 256 + x] = 9;
    }
  }
  PCCPatchBorderFilter filter;
  setInputs(filter, tile, pictures);
  {
    test::AllocationMeter meter;
    ASSERT_TRUE(filter.prepareTile(256, 256, 1, 0, 2, 8, 4));
    EXPECT_FALSE(filter.refinePatch(0));
    ASSERT_TRUE(filter.refinePatch(last));
    EXPECT_LT(meter.peakBytes(), size_t(100000)) << "bytes";
  }
  EXPECT_EQ(filter.getPbfOccupancy(112, 80), 1);
  EXPECT_EQ(filter.getPbfDepth(127, 95), 9);
  EXPECT_EQ(filter.getPbfOccupancy(111, 80), 0);
  EXPECT_EQ(filter.getPbfOccupancy(0, 0), 0);
  EXPECT_TRUE(filter.isNearBorder(0, 0));
  EXPECT_TRUE(filter.isNearBorder(113, 81));
  EXPECT_FALSE(filter.isNearBorder(114, 82));
  EXPECT_EQ(filter.getBorderPoints(last).size(), 16u * 16 - 12 * 12);
}

// A 64 x 64 tile of block size 4 with 120 patches of 1 to 3 blocks a side,
// every orientation, placed at random (later patches take the blocks they
// share), their 3-D origins near their canvas places so that border boxes
// meet those of many neighbours: the tree of boxes must find each patch's
// neighbours as testing every pair does. One filter runs every scene, so the
// entries each patch writes must go back to empty for the next one.
TEST(PCCPatchBorderFilter, ManyPatchesMatchTheSecondImplementation) {
  const FilterArgs argsList[] = {{1, 0, 1, 3, 2}, {2, 0, 2, 5, 3}, {4, 0, 3, 8, 4}, {1, 0, 4, 8, 4}};
  PCCPatchBorderFilter filter;
  std::mt19937 rng(5);
  int removed = 0;
  for (const FilterArgs& args : argsList) {
    SCOPED_TRACE("precision " + std::to_string(args.precision) + " passes " + std::to_string(args.passes));
    Pictures pictures(64, 64, uint32_t(args.precision));
    Tile tile(0, 0, 64, 64, 2);
    std::uniform_int_distribution<int> side(1, 3);
    std::uniform_int_distribution<int> orientation(0, 7);
    std::uniform_int_distribution<int> jitter(-3, 3);
    std::uniform_int_distribution<int> noise(0, 5);
    std::bernoulli_distribution occupied(0.85);
    for (int n = 0; n < 120; ++n) {
      const auto sizeU0 = uint16_t(side(rng));
      const auto sizeV0 = uint16_t(side(rng));
      const auto o = uint8_t(orientation(rng));
      const bool swapped = o == 1 || o == 2 || o == 4 || o == 6;
      const int across = swapped ? sizeV0 : sizeU0;
      const int down = swapped ? sizeU0 : sizeV0;
      const auto u0 = uint16_t(std::uniform_int_distribution<int>(0, 16 - across)(rng));
      const auto v0 = uint16_t(std::uniform_int_distribution<int>(0, 16 - down)(rng));
      const auto u1 = uint32_t(std::max(0, 4 * u0 + jitter(rng)));
      const auto v1 = uint32_t(std::max(0, 4 * v0 + jitter(rng)));
      std::vector<bool> cells(size_t(sizeU0) * sizeV0 * 16);
      for (size_t c = 0; c < cells.size(); ++c) cells[c] = occupied(rng);
      std::vector<uint16_t> depths(cells.size());
      for (auto& d : depths) d = uint16_t(18 + noise(rng));
      const uint32_t width = uint32_t(sizeU0) * 4;
      addPatch(
          tile, pictures, makePatch(u0, v0, sizeU0, sizeV0, 2, u1, v1, o),
          [cells, width](uint32_t u, uint32_t v) { return bool(cells[size_t(v) * width + u]); },
          [depths, width](uint32_t u, uint32_t v) { return depths[size_t(v) * width + u]; });
    }
    const auto reference = referenceFilter(tile, pictures, args);
    ASSERT_TRUE(runFilter(tile, pictures, args, filter));
    removed += expectMatchesReference(tile, reference);
    if (HasFailure()) return;
  }
  EXPECT_GT(removed, 50);
}

// The steps of finding every patch's neighbours and visiting their border
// points are held to MAX_NEIGHBOUR_WORK_PER_PIXEL a pixel of the tile: 4,095
// one-pixel patches of a 64 x 64 tile, apart in 3-D, take a few dozen steps a
// pixel through the tree; at one 3-D point, each patch's box meets every
// other, 17 million steps, and the tile is refused as soon as the count
// passes the allowance.
TEST(PCCPatchBorderFilter, NeighbourWorkIsBoundedByTheTilesPixels) {
  struct Case {
    const char* name;
    bool samePoint;
  };
  constexpr uint64_t PIXELS = 64 * 64;
  const uint64_t allowance = PCCPatchBorderFilter::MAX_NEIGHBOUR_WORK_PER_PIXEL * PIXELS;
  for (const Case c : {Case{"apart", false}, Case{"at one point", true}}) {
    SCOPED_TRACE(c.name);
    Pictures pictures(64, 64, 1);
    Tile tile(0, 0, 64, 64, 0);
    for (uint32_t k = 0; k + 1 < PIXELS; ++k) {
      const auto x = uint16_t(k % 64);
      const auto y = uint16_t(k / 64);
      addPatch(tile, pictures, makePatch(x, y, 1, 1, 0, c.samePoint ? 0 : x, c.samePoint ? 0 : y), FULL,
               flatDepth(3));
    }
    PCCPatchBorderFilter filter;
    setInputs(filter, tile, pictures);
    fflush(stdout);
    testing::internal::CaptureStdout();
    const bool prepared = filter.prepareTile(64, 64, 1, 0, 2, 4, 2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(prepared, !c.samePoint);
    if (!c.samePoint) {
      EXPECT_LT(filter.getNeighbourWork(), 64 * PIXELS);
      EXPECT_TRUE(out.empty()) << out;
      continue;
    }
    // Stopped within a leaf of the allowance, long before the 17 million.
    EXPECT_GT(filter.getNeighbourWork(), allowance);
    EXPECT_LT(filter.getNeighbourWork(), allowance + 64);
    EXPECT_EQ(out,
              "ERROR: frame 0, tile 0: border filtering of 4095 patches would take more than 1048576 steps, 256 a "
              "pixel of the tile\n");
    EXPECT_TRUE(filter.getBorderPoints(0).empty());
    EXPECT_FALSE(filter.refinePatch(0));
  }
}

}  // namespace
}  // namespace pcc
