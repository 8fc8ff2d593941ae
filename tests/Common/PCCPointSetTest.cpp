#include "Common/PCCPointSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace pcc {
namespace {

using Pos = PCCVec3<int16_t>;
using Color = PCCVec3<uint16_t>;

// Every array that must follow the point count does.
void expectArraysFollowPoints(const PCCPointSet& set) {
  const size_t n = set.getPointCount();
  if (set.getWithTilePatchIndexes()) {
    EXPECT_EQ(set.getTilePatchIndexes().size(), n);
  } else {
    EXPECT_TRUE(set.getTilePatchIndexes().empty());
  }
  if (set.getWithColors()) {
    EXPECT_EQ(set.getColors16bits().size(), n);
  }
  if (set.getWithBoundaryPointTypes()) {
    EXPECT_EQ(set.getBoundaryPointTypes().size(), n);
  }
  if (set.getWithReflectances()) {
    EXPECT_EQ(set.getReflectances().size(), n);
  }
  if (set.getWithNormals()) {
    EXPECT_EQ(set.getNormals().size(), n);
  }
}

// A set of count points at (i, 2i, 3i) + base, colours (i + 1) * 100 + base when asked.
PCCPointSet makeSet(int count, int16_t base, bool withColors, bool withBoundaryTypes) {
  PCCPointSet set;
  if (withColors) set.enableColors();
  set.setWithBoundaryPointTypes(withBoundaryTypes);
  for (int i = 0; i < count; ++i) {
    const uint32_t index = set.appendPoint(Pos(int16_t(base + i), int16_t(base + 2 * i), int16_t(base + 3 * i)));
    EXPECT_EQ(index, uint32_t(i));
    set.setTilePatchIndex(index, base, int16_t(i));
    if (withColors) set.setColor16bits(index, Color(uint16_t((i + 1) * 100 + base)));
    if (withBoundaryTypes) set.setBoundaryType(index, 1);
  }
  return set;
}

// Pairs turned off are not grown; clear() turns them back on.
TEST(PCCPointSet, PairsTurnedOffStayEmptyUntilClear) {
  PCCPointSet set = makeSet(3, 0, true, true);
  set.setWithTilePatchIndexes(false);
  EXPECT_TRUE(set.getTilePatchIndexes().empty());
  set.appendPoint(Pos(9, 9, 9));
  set.resize(6);
  expectArraysFollowPoints(set);
  set.clear();
  EXPECT_TRUE(set.getWithTilePatchIndexes());
  set.appendPoint(Pos(1, 1, 1));
  EXPECT_EQ(set.getTilePatchIndexes().size(), 1u);
}

// A trimmed frame keeps what the host is handed; its intermediates' memory
// goes to the store, the next frame grows into that same memory, and a store
// of more memory than a frame's keeps its own.
TEST(PCCPointSet, TrimToHandOutKeepsTheHandOutAndLendsTheRestOn) {
  PCCPointSet frame = makeSet(40, 3, true, true);
  frame.setGeometryBitDepth(11);
  ASSERT_TRUE(frame.allocateColorBuffer(40, 8));
  frame.copyColorsToBuffer();
  const PCCPointSet::Positions positions = frame.getPositions();
  const std::vector<uint8_t> colours(frame.getColorBuffer(), frame.getColorBuffer() + frame.getColorBufferSize());
  const void* colourMemory = frame.getColors16bits().data();
  const void* pairMemory = frame.getTilePatchIndexes().data();
  const void* typeMemory = frame.getBoundaryPointTypes().data();

  PCCPointSet::Intermediates store;
  frame.trimToHandOut(store);
  EXPECT_EQ(frame.getPositions(), positions);
  EXPECT_EQ(frame.getGeometryBitDepth(), 11u);
  EXPECT_EQ(frame.getColorBitDepth(), 8u);
  ASSERT_EQ(frame.getColorBufferSize(), colours.size());
  EXPECT_EQ(std::vector<uint8_t>(frame.getColorBuffer(), frame.getColorBuffer() + colours.size()), colours);
  EXPECT_FALSE(frame.getWithColors() || frame.getWithBoundaryPointTypes() || frame.getWithTilePatchIndexes());
  EXPECT_EQ(frame.getColors16bits().capacity(), 0u);
  EXPECT_EQ(frame.getTilePatchIndexes().capacity(), 0u);
  EXPECT_EQ(frame.getBoundaryPointTypes().capacity(), 0u);
  EXPECT_TRUE(store.m_colors16bits.empty() && store.m_tilePatchIndexes.empty() && store.m_boundaryPointTypes.empty());
  EXPECT_EQ(store.m_colors16bits.data(), colourMemory);
  EXPECT_EQ(store.m_tilePatchIndexes.data(), pairMemory);
  EXPECT_EQ(store.m_boundaryPointTypes.data(), typeMemory);

  PCCPointSet next;
  next.takeIntermediateStorage(store);
  EXPECT_EQ(store.m_colors16bits.capacity(), 0u);
  next.enableColors();
  next.setWithBoundaryPointTypes(true);
  next.resize(40);
  EXPECT_EQ(next.getColors16bits().data(), colourMemory);
  EXPECT_EQ(next.getTilePatchIndexes().data(), pairMemory);
  EXPECT_EQ(next.getBoundaryPointTypes().data(), typeMemory);
  next.trimToHandOut(store);
  EXPECT_EQ(store.m_colors16bits.data(), colourMemory);

  PCCPointSet small = makeSet(2, 0, true, true);
  small.trimToHandOut(store);
  EXPECT_EQ(store.m_colors16bits.data(), colourMemory);
  EXPECT_EQ(store.m_tilePatchIndexes.data(), pairMemory);
  EXPECT_EQ(small.getColors16bits().capacity(), 0u);
}

TEST(PCCPointSet, GrowthKeepsEveryKeptArrayInStep) {
  PCCPointSet set;
  EXPECT_EQ(set.getGeometryBitDepth(), 10u);
  EXPECT_EQ(set.getColorBitDepth(), 0u);
  set.appendPoint(Pos(1, 2, 3));
  set.appendPoint(Pos(4, 5, 6));
  expectArraysFollowPoints(set);
  EXPECT_TRUE(set.getColors16bits().empty());

  set.enableColors();
  expectArraysFollowPoints(set);
  EXPECT_EQ(set.getColor16bits(1), Color(0));
  set.setColor16bits(0, Color(7, 8, 9));
  set.setWithBoundaryPointTypes(true);
  set.setBoundaryType(1, 3);
  set.appendPoint(Pos(-1, -2, -3));
  expectArraysFollowPoints(set);
  // Existing values stay, the new point's optional values are 0.
  EXPECT_EQ(set.getColor16bits(0), Color(7, 8, 9));
  EXPECT_EQ(set.getBoundaryType(1), 3);
  EXPECT_EQ(set.getColor16bits(2), Color(0));
  EXPECT_EQ(set.getBoundaryType(2), 0);
  EXPECT_EQ(set.getPosition(2), Pos(-1, -2, -3));

  set.enableColors();  // again: colours kept
  EXPECT_EQ(set.getColor16bits(0), Color(7, 8, 9));
  set.reserve(100);
  EXPECT_EQ(set.getPointCount(), 3u);
  EXPECT_GE(set.getPositions().capacity(), 100u);
  EXPECT_GE(set.getColors16bits().capacity(), 100u);
  set.resize(1);
  expectArraysFollowPoints(set);
  set.resize(4);
  expectArraysFollowPoints(set);
  // Regrown over memory that held points: zeros, not the old points.
  EXPECT_EQ(set.getPosition(2), Pos(0));
  EXPECT_EQ(set.getPosition(3), Pos(0));
  EXPECT_EQ(set.getColor16bits(3), Color(0));
}

TEST(PCCPointSet, ClearKeepsBitDepthsAndTheColourBlock) {
  PCCPointSet set = makeSet(4, 0, true, true);
  set.setGeometryBitDepth(12);
  ASSERT_TRUE(set.allocateColorBuffer(4, 10));
  const uint8_t* block = set.getColorBuffer();
  const uint32_t capacity = set.getColorBufferCapacity();
  set.clear();
  EXPECT_EQ(set.getPointCount(), 0u);
  EXPECT_FALSE(set.getWithColors());
  EXPECT_FALSE(set.getWithBoundaryPointTypes());
  EXPECT_TRUE(set.getColors16bits().empty());
  EXPECT_TRUE(set.getBoundaryPointTypes().empty());
  EXPECT_TRUE(set.getTilePatchIndexes().empty());
  EXPECT_EQ(set.getColorBuffer(), nullptr);
  EXPECT_EQ(set.getColorBufferCapacity(), capacity);
  EXPECT_EQ(set.getGeometryBitDepth(), 12u);
  EXPECT_EQ(set.getColorBitDepth(), 10u);
  // The kept block serves the next frame.
  ASSERT_TRUE(set.allocateColorBuffer(2, 8));
  EXPECT_EQ(set.getColorBuffer(), block);
}

TEST(PCCPointSet, AppendPointSetKeepsTheOrder) {
  PCCPointSet first = makeSet(2, 0, true, true);
  const PCCPointSet second = makeSet(3, 10, true, false);
  EXPECT_EQ(first.appendPointSet(second), 5u);
  expectArraysFollowPoints(first);
  const PCCPointSet::Positions positions = {Pos(0, 0, 0), Pos(1, 2, 3), Pos(10, 10, 10), Pos(11, 12, 13),
                                             Pos(12, 14, 16)};
  EXPECT_EQ(first.getPositions(), positions);
  const std::vector<Color> colors = {Color(100), Color(200), Color(110), Color(210), Color(310)};
  EXPECT_EQ(first.getColors16bits(), colors);
  const std::vector<PCCPointSet::TilePatchIndex> pairs = {{0, 0}, {0, 1}, {10, 0}, {10, 1}, {10, 2}};
  EXPECT_EQ(first.getTilePatchIndexes(), pairs);
  // Boundary types only on this set: the appended points get type 0.
  EXPECT_EQ(first.getBoundaryPointTypes(), std::vector<uint8_t>({1, 1, 0, 0, 0}));
}

TEST(PCCPointSet, AppendedTileSetsBringTheirArraysToAnUnflaggedFrame) {
  // A frame of several tiles: the frame set never sets the boundary flag, the
  // tile sets do, and the frame's boundary types still follow its points.
  PCCPointSet frame;
  const PCCPointSet tile0 = makeSet(2, 0, false, true);
  PCCPointSet tile1 = makeSet(3, 20, false, true);
  tile1.setBoundaryType(2, 3);
  frame.appendPointSet(tile0);
  frame.enableColors();  // colouring starts after tile 0
  EXPECT_EQ(frame.appendPointSet(tile1), 5u);
  EXPECT_FALSE(frame.getWithBoundaryPointTypes());
  EXPECT_EQ(frame.getBoundaryPointTypes(), std::vector<uint8_t>({1, 1, 1, 1, 3}));
  EXPECT_EQ(frame.getColors16bits().size(), 5u);
  EXPECT_EQ(frame.getPatchIndex(4), 2);
}

TEST(PCCPointSet, CopyPositionsAndColors) {
  struct Case {
    bool sourceHasColors;
  };
  for (const Case& c : {Case{true}, Case{false}}) {
    PCCPointSet target = makeSet(4, 50, true, true);
    const PCCPointSet source = makeSet(2, 7, c.sourceHasColors, false);
    target.copyPositionsAndColors(source);
    EXPECT_EQ(target.getPositions(), source.getPositions());
    EXPECT_EQ(target.getWithColors(), c.sourceHasColors);
    EXPECT_EQ(target.getColors16bits(), source.getColors16bits());
    // Other arrays are left as they were.
    EXPECT_EQ(target.getBoundaryPointTypes().size(), 4u);
    EXPECT_TRUE(target.getWithBoundaryPointTypes());
  }
}

TEST(PCCPointSet, ColourBufferSizingAndReuse) {
  struct Step {
    uint32_t count, bitDepth;
    uint32_t used, capacity;
    bool reused;  // the block is kept: its bytes survive
    uint32_t reportedDepth;
  };
  PCCPointSet set;
  const uint8_t* previous = nullptr;
  uint32_t previousFilled = 0;  // bytes written into the block, of the pattern below
  uint8_t pattern = 0;
  for (const Step& s : {
           Step{1000, 8, 3000, 3024, false, 8},   // 3000 rounds to 3008, plus 16
           Step{900, 8, 2700, 3024, true, 8},     // same block
           Step{1000, 10, 6000, 6016, false, 10}, // larger: a new block
           Step{1000, 7, 3000, 6016, true, 7},    // one byte per sample
           Step{1000, 9, 6000, 6016, true, 9},    // two bytes per sample
           Step{1000, 0, 3000, 6016, true, 0},
           Step{0, 8, 0, 6016, true, 0},          // no colours, block kept
           Step{2000, 8, 6000, 6016, true, 8},    // 6000 + 16 spare bytes fit exactly
           Step{2001, 8, 6003, 6032, false, 8},   // fits the block, but not with the spare bytes
       }) {
    ASSERT_TRUE(set.allocateColorBuffer(s.count, s.bitDepth)) << s.count;
    EXPECT_EQ(set.getColorBufferSize(), s.used) << s.count;
    EXPECT_EQ(set.getColorBufferCapacity(), s.capacity) << s.count;
    EXPECT_EQ(set.getColorBitDepth(), s.reportedDepth) << s.count;
    EXPECT_GE(set.getColorBufferCapacity(), s.used + PCCPointSet::COLOR_BUFFER_SPARE_BYTES);
    uint8_t* buffer = set.getColorBuffer();
    if (s.used == 0) {
      EXPECT_EQ(buffer, nullptr);
      continue;
    }
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 16, 0u);
    // A kept block is the same block with the bytes written before. A new
    // block may come back at the same address: only its size is promised.
    if (s.reused && previous != nullptr) {
      EXPECT_EQ(buffer, previous) << s.count;
      const uint32_t kept = std::min(previousFilled, s.used);
      EXPECT_EQ(std::count(buffer, buffer + kept, pattern), std::ptrdiff_t(kept)) << s.count;
    }
    // A kernel may store up to the spare bytes: all of them lie inside the block.
    pattern = static_cast<uint8_t>(0xA5 + s.count);
    previousFilled = s.used + PCCPointSet::COLOR_BUFFER_SPARE_BYTES;
    std::memset(buffer, pattern, previousFilled);
    previous = buffer;
  }
}

TEST(PCCPointSet, ColourBufferThatCannotBeSizedFails) {
  PCCPointSet set;
  ASSERT_TRUE(set.allocateColorBuffer(10, 8));
  // 2^32 - 1 points of 6 bytes: far past any 32-bit capacity.
  EXPECT_FALSE(set.allocateColorBuffer(UINT32_MAX, 10));
  EXPECT_EQ(set.getColorBuffer(), nullptr);
  EXPECT_EQ(set.getColorBufferSize(), 0u);
  EXPECT_EQ(set.getColorBufferCapacity(), 0u);
  EXPECT_EQ(set.getColorBitDepth(), 0u);
  set.copyColorsToBuffer();  // nothing to write to
  EXPECT_TRUE(set.allocateColorBuffer(10, 8));
  EXPECT_NE(set.getColorBuffer(), nullptr);
}

// Colours written into the block before they are named used: a block grows
// keeping the colours it was told to keep (and those in use), a block with
// room stays, and allocateColorBuffer then names them used in place.
TEST(PCCPointSet, ReservedColourBlockKeepsWhatWasWrittenIntoIt) {
  PCCPointSet set;
  ASSERT_TRUE(set.reserveColorBuffer(4, 8, 0));
  EXPECT_EQ(set.getColorBuffer(), nullptr);  // nothing in use yet
  ASSERT_NE(set.getColorBufferBlock(), nullptr);
  EXPECT_GE(set.getColorBufferCapacity(), 4 * 3 + PCCPointSet::COLOR_BUFFER_SPARE_BYTES);
  for (uint8_t i = 0; i < 12; ++i) set.getColorBufferBlock()[i] = uint8_t(i + 1);
  const uint8_t* first = set.getColorBufferBlock();
  ASSERT_TRUE(set.reserveColorBuffer(3, 8, 4));
  EXPECT_EQ(set.getColorBufferBlock(), first);
  // Grown for 100 colours, keeping the first three (9 bytes): the fourth
  // need not survive.
  ASSERT_TRUE(set.reserveColorBuffer(100, 8, 3));
  EXPECT_GE(set.getColorBufferCapacity(), 100 * 3 + PCCPointSet::COLOR_BUFFER_SPARE_BYTES);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(set.getColorBufferBlock()) % PCCPointSet::COLOR_BUFFER_ALIGNMENT, 0u);
  for (uint8_t i = 0; i < 9; ++i) ASSERT_EQ(set.getColorBufferBlock()[i], i + 1) << int(i);
  EXPECT_EQ(set.getColorBufferSize(), 0u);
  const uint8_t* grown = set.getColorBufferBlock();
  ASSERT_TRUE(set.allocateColorBuffer(3, 8));
  EXPECT_EQ(set.getColorBuffer(), grown);
  for (uint8_t i = 0; i < 9; ++i) ASSERT_EQ(set.getColorBuffer()[i], i + 1) << int(i);

  // Colours in use stay too, whatever is asked to be kept; 16-bit samples
  // take six bytes a colour.
  ASSERT_TRUE(set.allocateColorBuffer(50, 10));
  std::memset(set.getColorBuffer(), 0x5A, 300);
  ASSERT_TRUE(set.reserveColorBuffer(1000, 10, 0));
  EXPECT_GE(set.getColorBufferCapacity(), 6000 + PCCPointSet::COLOR_BUFFER_SPARE_BYTES);
  EXPECT_EQ(set.getColorBufferSize(), 300u);
  EXPECT_EQ(std::count(set.getColorBuffer(), set.getColorBuffer() + 300, uint8_t(0x5A)), 300);

  // A block past 32-bit capacities is refused and the buffer stays.
  const uint8_t* kept = set.getColorBufferBlock();
  const uint32_t capacity = set.getColorBufferCapacity();
  EXPECT_FALSE(set.reserveColorBuffer(UINT32_MAX / 3, 8, 0));
  EXPECT_EQ(set.getColorBufferBlock(), kept);
  EXPECT_EQ(set.getColorBufferCapacity(), capacity);
  EXPECT_EQ(set.getColorBufferSize(), 300u);
}

TEST(PCCPointSet, CopyColorsToBufferLayout) {
  PCCPointSet set;
  set.enableColors();
  set.appendPoint(Pos(0));
  set.appendPoint(Pos(1));
  set.setColor16bits(0, Color(0x0102, 0x03FF, 0x0080));
  set.setColor16bits(1, Color(0xA0B0, 0x0001, 0xFFFF));
  struct Case {
    uint32_t bitDepth;
    std::vector<uint8_t> bytes;
  };
  const std::vector<uint8_t> lowBytes = {0x02, 0xFF, 0x80, 0xB0, 0x01, 0xFF};
  const std::vector<uint8_t> littleEndian = {0x02, 0x01, 0xFF, 0x03, 0x80, 0x00,
                                             0xB0, 0xA0, 0x01, 0x00, 0xFF, 0xFF};
  for (const Case& c : {Case{0, lowBytes}, Case{7, lowBytes}, Case{8, lowBytes}, Case{9, littleEndian},
                        Case{10, littleEndian}, Case{16, littleEndian}}) {
    ASSERT_TRUE(set.allocateColorBuffer(2, c.bitDepth));
    ASSERT_EQ(set.getColorBufferSize(), c.bytes.size()) << c.bitDepth;
    std::memset(set.getColorBuffer(), 0xEE, set.getColorBufferCapacity());
    set.copyColorsToBuffer();
    const uint8_t* out = set.getColorBuffer();
    EXPECT_EQ(std::vector<uint8_t>(out, out + c.bytes.size()), c.bytes) << c.bitDepth;
    EXPECT_EQ(out[c.bytes.size()], 0xEE) << "nothing written past the used size";
  }
}

TEST(PCCPointSet, PatchIndexesAbove16BitsStayDistinct) {
  // A tile holds up to 65536 patches: every index keeps its own value.
  PCCPointSet set;
  const std::vector<int32_t> indexes = {0, 32767, 32768, 40000, 65535};
  for (const int32_t patchIndex : indexes) {
    set.setTilePatchIndex(set.appendPoint(Pos(0, 0, 0)), 1, patchIndex);
  }
  for (size_t i = 0; i < indexes.size(); ++i) {
    EXPECT_EQ(set.getPatchIndex(i), indexes[i]);
  }
}

}  // namespace
}  // namespace pcc
