#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

#include "Bitstream/PCCBitstream.h"
#include "Bitstream/V3CUnitHeader.h"

namespace pcc {

// Big-endian unsigned value of the n bytes at p for n = 1..8; 0 for any other n.
uint64_t readUnitSize(const uint8_t* p, uint32_t n);

// One V3C unit of a sample stream: its type and a reader over its bytes, which
// stay in the caller's buffer.
class V3CUnit {
 public:
  V3CUnit() = default;

  // Points the unit at (data, size); the type is the first byte shifted right by 3.
  void setBytes(uint8_t* data, uint32_t size);
  int32_t getType() const { return m_type; }
  uint32_t getSize() const { return m_bitstream.size(); }
  // Rewinds the unit's reader to the first bit of the unit and returns it.
  PCCBitstream& resetBitstream() {
    m_bitstream.reset();
    return m_bitstream;
  }

 private:
  int32_t m_type = 0;
  PCCBitstream m_bitstream;
};

// The units of one V3C sample stream: the buffer holds, unit after unit, a
// big-endian size field of the list's precision followed by that many bytes.
//
// The announced count comes from the caller's record, not from the bytes, so
// the list makes its units only as the split cuts them: a count the buffer
// cannot hold costs no memory.
class V3CUnitList {
 public:
  V3CUnitList(uint32_t unitSizePrecisionBytesMinus1, uint32_t count);

  uint32_t getUnitSizePrecisionBytesMinus1() const { return m_unitSizePrecisionBytesMinus1; }
  // The announced count.
  size_t getV3CUnitCount() const { return m_count; }
  // Unit i of those the split has taken: after a successful split every
  // unit below the announced count.
  V3CUnit& getV3CUnit(uint32_t i) {
    assert(i < m_units.size());
    return m_units[i];
  }

  // Cuts the buffer into the list's units without copying. True only when the
  // buffer holds exactly the announced number of units, each non-empty and
  // wholly inside the buffer. A size of 2^31 bytes or more (negative) holds no unit.
  bool splitSampleStream(uint8_t* data, int32_t size);

 private:
  std::vector<V3CUnit> m_units;
  uint32_t m_count;
  uint32_t m_unitSizePrecisionBytesMinus1;
};

}  // namespace pcc
