#include "Bitstream/V3CUnit.h"

#include <algorithm>

#include "Bitstream/PCCTrace.h"

namespace pcc {

uint64_t readUnitSize(const uint8_t* p, uint32_t n) {
  if (n < 1 || n > 8) {
    return 0;
  }
  uint64_t value = 0;
  for (uint32_t i = 0; i < n; ++i) {
    value = (value << 8) | p[i];
  }
  return value;
}

void V3CUnit::setBytes(uint8_t* data, uint32_t size) {
  m_bitstream.init(data, size);
  m_type = size > 0 ? data[0] >> 3 : 0;
}

V3CUnitList::V3CUnitList(uint32_t unitSizePrecisionBytesMinus1, uint32_t count)
    : m_count(count), m_unitSizePrecisionBytesMinus1(unitSizePrecisionBytesMinus1) {}

bool V3CUnitList::splitSampleStream(uint8_t* data, int32_t size) {
  const uint32_t count = m_count;
  const uint64_t precision = uint64_t(m_unitSizePrecisionBytesMinus1) + 1;
  int64_t remaining = size;
  uint32_t i = 0;
  uint8_t* position = data;
  if (data == nullptr) {
    remaining = 0;
  }
  // Every unit but a last, broken one takes its size field and at least one
  // byte: no more units than that are ever made, whatever the count says.
  const uint64_t fitting = remaining > 0 ? uint64_t(remaining) / (precision + 1) + 1 : 0;
  m_units.clear();
  m_units.reserve(static_cast<size_t>(std::min<uint64_t>(count, fitting)));
  while (remaining > 0) {
    if (i == count) {
      PCC_TRACEW(L"ERROR2: input num of V3CUnits: %d, parsed num of V3CUnits: %d\n", int(count), int(count + 1));
      return false;
    }
    V3CUnit& unit = m_units.emplace_back();
    ++i;
    if (remaining < int64_t(precision)) {
      PCC_TRACEW(L"ERROR3: V3CUnit %d: size field runs past the end of the buffer (%d bytes left)\n", int(i),
                 int(remaining));
      return false;
    }
    // A precision outside 1..8 reads nothing and gives size 0. The size is
    // kept in 64 bits: a 5- to 8-byte size of 2^32 or more is no 32-bit size.
    const uint64_t unitSize = readUnitSize(position, static_cast<uint32_t>(precision));
    position += precision;
    remaining -= int64_t(precision);
    if (unitSize == 0) {
      PCC_TRACEW(L"ERROR1: input num of V3CUnits: %d, parsed num of V3CUnits: %d\n", int(count), int(i));
      return false;
    }
    if (unitSize > uint64_t(remaining)) {
      PCC_TRACEW(L"ERROR3: V3CUnit %d: size %llu runs past the end of the buffer (%d bytes left)\n", int(i),
                 static_cast<unsigned long long>(unitSize), int(remaining));
      return false;
    }
    unit.setBytes(position, static_cast<uint32_t>(unitSize));
    position += unitSize;
    remaining -= int64_t(unitSize);
    PCC_TRACEW(L"V3CUnitType: %d, V3CUnitSize: %d\n", int(unit.getType()), int(unit.getSize()));
  }
  if (i == count) {
    PCC_TRACEW(L"Input num of V3CUnits: %d, Parsed num of V3CUnits: %d\n", int(count), int(i));
    return true;
  }
  PCC_TRACEW(L"ERROR2: input num of V3CUnits: %d, parsed num of V3CUnits: %d\n", int(count), int(i));
  return false;
}

}  // namespace pcc
