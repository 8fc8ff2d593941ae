#pragma once

#include <algorithm>
#include <cstddef>

namespace pcc {

// Makes the whole pages of a block that is about to be written resident at
// once, in place of one page fault per page on first touch, which on some
// machines costs several microseconds a page. The block's contents are
// unchanged. True when its pages are resident; false when nothing was done
// (small blocks, or a system that cannot): they then come by faults as usual.
// Call it only for bytes that are written soon, so that no memory is made
// resident that would not be anyway.
bool makeResidentForWriting(void* block, size_t bytes);

// Reserves room for count elements; when that takes a new block, the pages of
// the elements up to the first `resident` that the array does not hold yet
// are made resident at once. No call is made while the array has the room,
// so arrays kept from call to call pay nothing again.
template <typename Array>
void reserveResident(Array& array, size_t count, size_t resident) {
  if (array.capacity() >= count) {
    return;
  }
  array.reserve(count);
  const size_t last = std::min(resident, array.capacity());
  if (last > array.size()) {
    makeResidentForWriting(array.data() + array.size(), (last - array.size()) * sizeof(*array.data()));
  }
}

// Resizes an array that is written whole next, its new pages made resident at
// once when it needs a new block.
template <typename Array>
void resizeResident(Array& array, size_t count) {
  reserveResident(array, count, count);
  array.resize(count);
}

}  // namespace pcc
