#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pcc::test {

// Test-side MSB-first bit writer: the mirror of PCCBitstream, used to build
// the bytes that parser tests read back.
class BitWriter {
 public:
  // u(n), n = 0..64: the low n bits of value, most significant first.
  BitWriter& u(uint64_t value, uint32_t n);
  BitWriter& flag(bool value) { return u(value ? 1 : 0, 1); }
  // i(n): two's complement in n bits.
  BitWriter& i(int64_t value, uint32_t n) { return u(static_cast<uint64_t>(value), n); }
  // ue(v) for 0..2^32 - 2 (and beyond, as a longer code).
  BitWriter& ue(uint64_t value);
  BitWriter& se(int64_t value);
  // fl(32): the float's bits.
  BitWriter& fl(float value);
  // st(v): the text followed by a zero byte (starts at a byte boundary).
  BitWriter& st(const std::string& text);
  BitWriter& byte(uint8_t value) { return u(value, 8); }
  BitWriter& bytes(const std::vector<uint8_t>& data);
  // A bit string such as "0001 1" (blanks ignored).
  BitWriter& bits(const std::string& pattern);
  // byte_alignment(): a 1, then zeros to the next byte boundary.
  BitWriter& byteAlignment();
  BitWriter& rbspTrailingBits() { return byteAlignment(); }
  // Zeros to the next byte boundary (nothing when aligned).
  BitWriter& zeroAlign();

  uint64_t bitCount() const { return m_bitCount; }
  bool byteAligned() const { return (m_bitCount & 7) == 0; }
  // The bytes written so far; a last partial byte is padded with zeros.
  const std::vector<uint8_t>& data() const { return m_data; }
  std::vector<uint8_t> take() { return std::move(m_data); }

 private:
  std::vector<uint8_t> m_data;
  uint64_t m_bitCount = 0;
};

// Number of bits of the ue(v) code of value.
uint32_t ueLength(uint64_t value);

}  // namespace pcc::test
