#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "Bitstream/PCCBitstream.h"

namespace pcc {

// The one way every parser reads: syntax elements into fields of a fixed
// width, remembering the first fault: a value its field cannot hold (a
// well-formed stream never codes one, so keeping its low bits would only hide
// the fault; ueLowBits serves the fields whose syntax keeps them), a bit width
// outside 0..32, a count beyond the bits left, or a
// read past the end of the range. Parsers read a run of elements, check ok()
// (or countFits) before a value sizes a table, drives a loop or selects an
// entry, and return ok() at the end: ok() is where a structure's end is
// checked, a read past the bytes of its unit making it false.
class FieldReader {
 public:
  explicit FieldReader(PCCBitstream& bitstream) : m_bitstream(bitstream) {}

  PCCBitstream& bitstream() { return m_bitstream; }
  bool ok() const { return m_ok && !m_bitstream.overrun(); }
  // Marks the structure malformed unless condition holds; returns ok().
  bool require(bool condition) {
    if (!condition) {
      m_ok = false;
    }
    return ok();
  }

  // Whether count entries of at least bitsPerEntry bits each can still be read
  // from the bits left; a larger count cannot come from a well-formed
  // structure and marks it malformed. Checked before the count sizes a list
  // or drives a loop. Returns ok().
  bool countFits(uint64_t count, uint64_t bitsPerEntry) {
    return require(bitsPerEntry == 0 || count <= m_bitstream.getNumBitsLeft() / bitsPerEntry);
  }

  uint8_t flag() { return static_cast<uint8_t>(m_bitstream.readBit()); }

  // u(n) into T; n is a width worked out from earlier values.
  template <typename T = uint32_t>
  T u(int64_t n) {
    if (n < 0 || n > 32) {
      m_ok = false;
      return 0;
    }
    return narrow<T>(m_bitstream.read(n));
  }

  // i(n) (two's complement), n a width worked out from earlier values.
  int32_t i(int64_t n) {
    if (n < 0 || n > 32) {
      m_ok = false;
      return 0;
    }
    return m_bitstream.readSigned(n);
  }
  // fl(32): a single-precision float taken bit for bit.
  float fl32() { return m_bitstream.readFloat(); }
  // Whole bytes at the byte position (held bits ignored): b(8), two bytes
  // big-endian, and st(v), a zero-terminated string.
  uint8_t byte() { return m_bitstream.readByte(); }
  uint16_t uint16() { return m_bitstream.readUint16(); }
  std::string string() { return m_bitstream.readString(); }
  // Reserved bits whose value is not kept.
  void skip(int64_t n) { m_bitstream.skip(n); }

  // ue(v) into T (readUe).
  template <typename T = uint32_t>
  T ue() {
    return unsignedValue<T>(m_bitstream.readUe(), 0);
  }
  // ue(v) into T keeping the low bits of the value, for the fields whose
  // syntax stores a ue(v) so (SEI fields of 8 bits). A code beyond the range
  // of the reader still marks the structure malformed.
  template <typename T>
  T ueLowBits() {
    static_assert(std::is_unsigned_v<T>);
    const uint32_t value = m_bitstream.readUe();
    if (value == PCCBitstream::UE_SATURATED) {
      m_ok = false;
    }
    return static_cast<T>(value);
  }
  // ue(v) of a minus-one element, stored as value + 1 in T.
  template <typename T = uint32_t>
  T ueMinus1() {
    return unsignedValue<T>(m_bitstream.readUe(), 1);
  }
  // ue(v) from the short-code table alone (readUeShort).
  template <typename T = uint32_t>
  T ueShort() {
    return unsignedValue<T>(m_bitstream.readUeShort(), 0);
  }
  // ue(v) by leading-zero count (readUeLong), for elements not limited to short codes.
  template <typename T = uint32_t>
  T ueLong() {
    return unsignedValue<T>(m_bitstream.readUeLong(), 0);
  }
  template <typename T = uint32_t>
  T ueLongMinus1() {
    return unsignedValue<T>(m_bitstream.readUeLong(), 1);
  }

  // se(v) into T (readSe).
  template <typename T = int32_t>
  T se() {
    static_assert(std::is_signed_v<T>);
    const int32_t value = m_bitstream.readSe();
    if (value == PCCBitstream::SE_SATURATED || value < std::numeric_limits<T>::min() ||
        value > std::numeric_limits<T>::max()) {
      m_ok = false;
    }
    return static_cast<T>(value);
  }

 private:
  template <typename T>
  T unsignedValue(uint32_t value, uint64_t add) {
    if (value == PCCBitstream::UE_SATURATED) {
      m_ok = false;
    }
    return narrow<T>(uint64_t(value) + add);
  }

  template <typename T>
  T narrow(uint64_t value) {
    static_assert(std::is_unsigned_v<T>);
    if (value > std::numeric_limits<T>::max()) {
      m_ok = false;
    }
    return static_cast<T>(value);
  }

  PCCBitstream& m_bitstream;
  bool m_ok = true;
};

}  // namespace pcc
