#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pcc {

// floorLog2: index of the highest set bit, -1 for 0.
int32_t floorLog2(uint32_t x);
// ceilLog2: smallest k with 2^k >= x, -1 for 0 (1 -> 0, 2 -> 1, 3 -> 2, 5 -> 3).
int32_t ceilLog2(uint32_t x);

namespace detail {

// Leading zeros of a table index taken as a 9-bit number (9 for index 0).
constexpr int expGolombZeros(int index) {
  int z = 0;
  for (int bit = 8; bit >= 0 && ((index >> bit) & 1) == 0; --bit) {
    ++z;
  }
  return z;
}

constexpr std::array<uint8_t, 512> makeExpGolombLengthTable() {
  std::array<uint8_t, 512> table{};
  for (int i = 0; i < 512; ++i) {
    const int z = expGolombZeros(i);
    table[i] = static_cast<uint8_t>(i >= 16 ? 2 * z + 1 : z + 5);
  }
  return table;
}

constexpr std::array<uint8_t, 512> makeExpGolombUeTable() {
  std::array<uint8_t, 512> table{};
  for (int i = 0; i < 512; ++i) {
    const int z = expGolombZeros(i);
    table[i] = static_cast<uint8_t>(i >= 16 ? (i >> (8 - 2 * z)) - 1 : (i == 0 ? 31 : 32));
  }
  return table;
}

constexpr std::array<int8_t, 512> makeExpGolombSeTable() {
  std::array<int8_t, 512> table{};
  for (int i = 0; i < 512; ++i) {
    if (i < 16) {
      table[i] = static_cast<int8_t>(i == 0 ? 16 : 17);
      continue;
    }
    const int z = expGolombZeros(i);
    const int ue = (i >> (8 - 2 * z)) - 1;
    table[i] = static_cast<int8_t>((ue & 1) ? (ue + 1) / 2 : -(ue / 2));
  }
  return table;
}

}  // namespace detail

// Short Exp-Golomb codes (up to 9 bits), indexed by the next 9 bits of the
// stream. Entries 0..15 belong to longer codes; only readUeShort uses them, and
// their values (31 and 32, se 16 and 17) are what that reader returns for them.
inline constexpr std::array<uint8_t, 512> EXP_GOLOMB_LENGTH_TABLE = detail::makeExpGolombLengthTable();
inline constexpr std::array<uint8_t, 512> EXP_GOLOMB_UE_TABLE = detail::makeExpGolombUeTable();
inline constexpr std::array<int8_t, 512> EXP_GOLOMB_SE_TABLE = detail::makeExpGolombSeTable();

// MSB-first bit reader over a byte range owned by somebody else.
//
// The reader never touches a byte outside [data, data + size). Past the end it
// delivers zero bits, its position still advances, and it remembers that bits
// were consumed past the end (overrun()). Look-ahead (peek32, peekBits) never
// sets that flag, so a code ending exactly on the last bit decodes cleanly.
// The read position in bits is 8 * m_uiFifoIdx - m_uiNumHeldBits.
class PCCBitstream {
 public:
  // Value returned by the Exp-Golomb readers for codes of 32 or more leading
  // zeros, which no 32-bit value can represent; 32 zero bits are consumed.
  static constexpr uint32_t UE_SATURATED = 0xFFFFFFFFu;
  static constexpr int32_t SE_SATURATED = INT32_MIN;  // no code of up to 63 bits decodes to it

  PCCBitstream() = default;
  PCCBitstream(uint8_t* data, uint32_t size) { init(data, size); }

  void init(uint8_t* data, uint32_t size);
  void reset();

  uint32_t size() const { return m_uiFifoSize; }
  uint32_t getPosition() const { return m_uiFifoIdx; }
  // Address of the byte at the current byte index, never beyond the range's end.
  uint8_t* getCurrentData() const;
  uint32_t advance(uint32_t n);
  // Bits left in the range, 0 once the position is at or past its end.
  uint32_t getNumBitsLeft() const;
  uint32_t getNumBitsUntilByteAligned() const { return m_uiNumHeldBits & 7; }
  bool byteAligned() const { return m_uiNumHeldBits == 0; }
  // True once any read consumed a bit past the end of the range (cleared by init and reset).
  bool overrun() const { return m_bOverrun; }

  uint32_t readBit();
  // u(n). n = 0 reads nothing; n above 32 consumes n bits and returns the low 32;
  // a negative width reads nothing.
  uint32_t read(int64_t n);
  // i(n): two's complement of n bits.
  int32_t readSigned(int64_t n);
  float readFloat();
  uint32_t peek32() const;
  uint32_t peekBits(uint32_t n) const;
  void skip(int64_t n);

  // ue(v) / se(v): exact for codes of up to 63 bits (31 leading zeros); longer
  // codes consume 32 zero bits and return UE_SATURATED / SE_SATURATED.
  uint32_t readUe();
  int32_t readSe();
  // ue(v) from the 9-bit tables alone: exact for values 0..30.
  uint32_t readUeShort();
  // ue(v) by leading-zero count: exact up to 2^32 - 2, UE_SATURATED beyond.
  uint32_t readUeLong();

  void readByteAlignment();
  void readRbspTrailingBits() { readByteAlignment(); }
  void skipToByteAlignment() { m_uiNumHeldBits = 0; }

  // Whole-byte reads at m_uiFifoIdx; they ignore held bits.
  uint8_t readByte();
  uint16_t readUint16();
  // st(v): bytes up to the first zero byte, which is consumed. At the end of
  // the range the zero byte that follows is the first byte past it.
  std::string readString();

 private:
  uint8_t byteAt(uint64_t index) const { return index < m_uiFifoSize ? m_pData[index] : 0; }
  // Big-endian word of the four bytes at m_uiFifoIdx (zero past the end).
  uint32_t wordAtIndex() const;
  // Moves the byte index on by n bytes (saturating) and notes an overrun.
  void consumeBytes(uint64_t n);

  uint8_t* m_pData = nullptr;
  uint32_t m_uiFifoSize = 0;
  uint32_t m_uiFifoIdx = 0;
  uint32_t m_uiNumHeldBits = 0;
  uint8_t m_ucHeldBits = 0;
  bool m_bOverrun = false;
};

}  // namespace pcc
