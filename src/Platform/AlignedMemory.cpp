#include "Platform/AlignedMemory.h"

#include <cstdlib>

namespace pcc {

void* alignedMalloc(size_t size, size_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    return nullptr;
  }
  // posix_memalign wants a multiple of sizeof(void*); every power of two at or
  // above it is one, and a larger alignment satisfies a smaller request.
  if (alignment < sizeof(void*)) {
    alignment = sizeof(void*);
  }
  // A zero-byte request may return null from posix_memalign, which callers
  // would read as "out of memory".
  if (size == 0) {
    size = 1;
  }
  void* block = nullptr;
  if (posix_memalign(&block, alignment, size) != 0) {
    return nullptr;
  }
  return block;
}

void alignedFree(void* block) { free(block); }

}  // namespace pcc
