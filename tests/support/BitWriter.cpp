/*
 * Appends bits to a byte vector, most significant first. The other writers end up in u, which
 * alone advances the bit count, so fields of different kinds can follow each other at any bit
 * position.
 */
#include "BitWriter.h"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace pcc::test {

BitWriter& BitWriter::u(uint64_t value, uint32_t n) {
  if (n > 64) {
    throw std::invalid_argument("BitWriter::u: more than 64 bits");
  }
  for (uint32_t k = n; k-- > 0;) {
    // A fresh byte starts at zero and only 1 bits are set in it, which is why an unfinished last
    // byte reads as zero-padded.
    if ((m_bitCount & 7) == 0) {
      m_data.push_back(0);
    }
    if ((value >> k) & 1) {
      m_data.back() |= static_cast<uint8_t>(0x80 >> (m_bitCount & 7));
    }
    ++m_bitCount;
  }
  return *this;
}

uint32_t ueLength(uint64_t value) {
  const uint32_t bits = static_cast<uint32_t>(std::bit_width(value + 1));
  return 2 * bits - 1;
}

BitWriter& BitWriter::ue(uint64_t value) {
  const uint64_t code = value + 1;
  const uint32_t bits = static_cast<uint32_t>(std::bit_width(code));
  // One zero fewer than the code has bits: value 3 gives code 100 and is written 00100.
  u(0, bits - 1);
  if (bits > 64) {
    throw std::invalid_argument("BitWriter::ue: value too large");
  }
  return u(code, bits);
}

BitWriter& BitWriter::se(int64_t value) {
  // 1, -1, 2, -2, ... are code numbers 1, 2, 3, 4, ...
  const uint64_t k = value > 0 ? 2 * static_cast<uint64_t>(value) - 1 : 2 * static_cast<uint64_t>(-value);
  // For example, -2 becomes code number 4, written 00101.
  return ue(k);
}

BitWriter& BitWriter::fl(float value) {
  uint32_t bitsOfValue;
  std::memcpy(&bitsOfValue, &value, sizeof(bitsOfValue));
  return u(bitsOfValue, 32);
}

BitWriter& BitWriter::st(const std::string& text) {
  for (char c : text) {
    byte(static_cast<uint8_t>(c));
  }
  return byte(0);
}

BitWriter& BitWriter::bytes(const std::vector<uint8_t>& data) {
  for (uint8_t b : data) {
    byte(b);
  }
  return *this;
}

BitWriter& BitWriter::bits(const std::string& pattern) {
  for (char c : pattern) {
    if (c == '0' || c == '1') {
      u(c == '1' ? 1 : 0, 1);
    } else if (c != ' ' && c != '\'') {
      throw std::invalid_argument("BitWriter::bits: not a bit string");
    }
  }
  return *this;
}

BitWriter& BitWriter::byteAlignment() {
  // The 1 is written even when already aligned, which then adds a whole 0x80 byte.
  u(1, 1);
  return zeroAlign();
}

BitWriter& BitWriter::zeroAlign() {
  while ((m_bitCount & 7) != 0) {
    u(0, 1);
  }
  return *this;
}

}  // namespace pcc::test
