#pragma once

#include <cstddef>
#include <cstdint>

namespace pcc {

// MSB-first reader over the payload of an HEVC or H.264 NAL unit, which share
// their emulation prevention: a 0x03 that follows two zero bytes is an
// emulation prevention byte and is skipped. Past the end it yields zero bits
// and remembers that it overran.
class RbspBitReader {
 public:
  // The longest Exp-Golomb code read: 31 leading zeros give values up to 2^32 - 2.
  static constexpr uint32_t MAX_LEADING_ZEROS = 31;

  RbspBitReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  uint32_t bit() {
    if (m_bitsLeft == 0 && !loadByte()) {
      m_overrun = true;
      return 0;
    }
    --m_bitsLeft;
    return (m_byte >> m_bitsLeft) & 1u;
  }
  uint32_t bits(uint32_t count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
      value = (value << 1) | bit();
    }
    return value;
  }
  void skip(uint32_t count) {
    for (uint32_t i = 0; i < count && !m_overrun; ++i) {
      bit();
    }
  }
  // ue(v); false for a code longer than MAX_LEADING_ZEROS zeros and past the end.
  bool ue(uint32_t& value) {
    uint32_t zeros = 0;
    while (bit() == 0) {
      if (m_overrun || ++zeros > MAX_LEADING_ZEROS) {
        return false;
      }
    }
    const uint64_t code = (uint64_t(1) << zeros) - 1 + bits(zeros);
    value = static_cast<uint32_t>(code);
    return !m_overrun;
  }
  bool overrun() const { return m_overrun; }
  // RBSP bits consumed so far, emulation prevention bytes not counted; only
  // meaningful while the reader has not overrun.
  uint64_t position() const { return uint64_t(m_rbspBytes) * 8 - m_bitsLeft; }

 private:
  bool loadByte() {
    if (m_position < m_size && m_zeros >= 2 && m_data[m_position] == 3) {
      m_zeros = 0;
      ++m_position;
    }
    if (m_position >= m_size) {
      return false;
    }
    m_byte = m_data[m_position++];
    m_zeros = m_byte == 0 ? m_zeros + 1 : 0;
    m_bitsLeft = 8;
    ++m_rbspBytes;
    return true;
  }

  const uint8_t* m_data;
  size_t m_size;
  size_t m_position = 0;
  size_t m_rbspBytes = 0;
  uint32_t m_zeros = 0;
  uint32_t m_byte = 0;
  uint32_t m_bitsLeft = 0;
  bool m_overrun = false;
};

}  // namespace pcc
