/*
 * Checks the aligned allocator and its owning array wrapper: accepted alignments, empty blocks,
 * and refusals, which show up as null.
 */
#include "Platform/AlignedMemory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pcc {
namespace {

TEST(AlignedMemory, BlocksHaveTheAskedAlignment) {
  struct Case {
    size_t size, alignment;
  };
  for (const Case& c : {Case{1, 16}, Case{3000, 16}, Case{4095, 32}, Case{7, 64}, Case{5, 1}, Case{5, 2},
                        Case{0, 16}, Case{0, 32}}) {
    void* block = alignedMalloc(c.size, c.alignment);
    ASSERT_NE(block, nullptr) << c.size << " " << c.alignment;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.alignment, 0u);
    // Writes the whole requested size, so a block that is too short can show up under a memory
    // checker.
    std::memset(block, 0x11, c.size);
    alignedFree(block);
  }
}

TEST(AlignedMemory, RefusedRequests) {
  EXPECT_EQ(alignedMalloc(16, 0), nullptr);
  // 24 is not a power of two.
  EXPECT_EQ(alignedMalloc(16, 24), nullptr);
  alignedFree(nullptr);
  // Zero-byte blocks are distinct, so null keeps meaning "no memory".
  AlignedArray<uint8_t> a = allocateAlignedArray<uint8_t>(0, 16);
  AlignedArray<uint8_t> b = allocateAlignedArray<uint8_t>(0, 16);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a.get(), b.get());
  // At four bytes an element, this count exceeds what size_t can hold, so the request must fail
  // rather than wrap around.
  EXPECT_EQ(allocateAlignedArray<uint32_t>(static_cast<size_t>(-1) / 2, 16), nullptr);
}

}  // namespace
}  // namespace pcc
