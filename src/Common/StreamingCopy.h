#pragma once

#include <cstddef>
#include <cstdint>

namespace pcc {

// Copies bytes with stores that bypass the caches, for output nothing reads
// back soon (the points a host is handed): the destination's lines are not
// read in first, and the caches keep what the copier still works on. Short
// copies go through memcpy. The stores are complete (fenced) on return.
void copyStreaming(void* destination, const void* source, size_t bytes);

// Copies of 16-bit words (bytes even, source and destination 2-byte aligned)
// that also give the OR of every word copied, taken as the words pass: with
// stores that bypass the caches as copyStreaming's, or with plain stores
// (copyOr16), for a destination that is read again soon.
uint32_t copyStreamingOr16(void* destination, const void* source, size_t bytes);
uint32_t copyOr16(void* destination, const void* source, size_t bytes);

// The OR of the 16-bit words of bytes (even) at words (2-byte aligned).
uint32_t orWords16(const void* words, size_t bytes);

}  // namespace pcc
