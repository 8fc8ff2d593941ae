#pragma once

#include <cstddef>

namespace pcc {

// Copies bytes with stores that bypass the caches, for output nothing reads
// back soon (the points a host is handed): the destination's lines are not
// read in first, and the caches keep what the copier still works on. Short
// copies go through memcpy. The stores are complete (fenced) on return.
void copyStreaming(void* destination, const void* source, size_t bytes);

}  // namespace pcc
