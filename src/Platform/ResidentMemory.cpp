#include "Platform/ResidentMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace pcc {

namespace {

// Below this, the faults saved do not pay for the system call (a block of a
// few pages is mostly reused heap memory, resident already).
constexpr size_t SMALLEST_BLOCK = 16 * 1024;

uintptr_t pageSize() {
  static const uintptr_t size = [] {
    const long reported = sysconf(_SC_PAGESIZE);
    return reported > 0 ? static_cast<uintptr_t>(reported) : uintptr_t(4096);
  }();
  return size;
}

}  // namespace

bool makeResidentForWriting(void* block, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  if (block == nullptr || bytes < SMALLEST_BLOCK) {
    return false;
  }
  // Only the pages wholly inside the block: the ones it shares with its
  // neighbours are not its own to touch.
  const uintptr_t page = pageSize();
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first = (start + page - 1) & ~(page - 1);
  const uintptr_t end = (start + bytes) & ~(page - 1);
  // A kernel without it answers EINVAL; the pages then come by faults.
  return end > first && madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0;
#else
  (void)block;
  (void)bytes;
  return false;
#endif
}

}  // namespace pcc
