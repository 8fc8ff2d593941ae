#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "Bitstream/PCCBitstream.h"

namespace pcc::test {

// The first size bytes of a buffer, copied into a heap block of exactly that
// size, so that AddressSanitizer sees any read past their end; with a reader
// over them.
class ExactBytes {
 public:
  ExactBytes(const std::vector<uint8_t>& bytes, size_t size)
      : m_size(size), m_data(new uint8_t[std::max<size_t>(size, 1)]), m_bitstream(reader()) {
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size), m_data.get());
  }
  explicit ExactBytes(const std::vector<uint8_t>& bytes) : ExactBytes(bytes, bytes.size()) {}

  uint8_t* data() const { return m_data.get(); }
  size_t size() const { return m_size; }
  // The reader kept with the bytes, and a fresh one from their start.
  PCCBitstream& bitstream() { return m_bitstream; }
  PCCBitstream reader() const { return PCCBitstream(m_data.get(), static_cast<uint32_t>(m_size)); }
  // Bits the kept reader consumed: its position, which goes on counting past the end.
  uint64_t bitsConsumed() const { return bitsConsumed(m_bitstream); }
  static uint64_t bitsConsumed(const PCCBitstream& bitstream) {
    return 8 * uint64_t(bitstream.getPosition()) - bitstream.getNumBitsUntilByteAligned();
  }

 private:
  size_t m_size;
  std::unique_ptr<uint8_t[]> m_data;
  PCCBitstream m_bitstream;
};

}  // namespace pcc::test
