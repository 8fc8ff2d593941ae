#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace pcc {

// Aligned heap blocks for the buffers that vector kernels and the host read:
// video frame blocks (32 bytes), colour output and conversion scratch buffers
// (16 bytes).
//
// alignedMalloc returns a block of at least size bytes whose address is a
// multiple of alignment (a power of two), or null when memory runs out or the
// alignment is not a power of two. A size of 0 still yields a distinct block.
// It never throws and never ends the process.
void* alignedMalloc(size_t size, size_t alignment);

// Frees a block of alignedMalloc; does nothing for null.
void alignedFree(void* block);

struct AlignedDeleter {
  void operator()(void* block) const { alignedFree(block); }
};

// Owner of an aligned array of a trivially destructible type.
template <typename T>
using AlignedArray = std::unique_ptr<T[], AlignedDeleter>;

// Allocates count elements of T with the given alignment; null on failure
// (including a byte count that does not fit in size_t).
template <typename T>
AlignedArray<T> allocateAlignedArray(size_t count, size_t alignment) {
  static_assert(std::is_trivially_destructible_v<T>, "aligned arrays hold plain samples only");
  if (count > static_cast<size_t>(-1) / sizeof(T)) {
    return AlignedArray<T>();
  }
  return AlignedArray<T>(static_cast<T*>(alignedMalloc(count * sizeof(T), alignment)));
}

}  // namespace pcc
