#pragma once

#include <cstddef>
#include <cstdint>

namespace pcc {

// MD5 message digest (RFC 1321), computed incrementally: init, any number of
// update calls, finalize. The digest is the four state words A, B, C, D, each
// least significant byte first.
class PCCMd5 {
 public:
  static constexpr size_t DIGEST_SIZE = 16;

  // Sets the RFC 1321 initial state and a bit count of 0.
  void init();
  // Absorbs length bytes. Callers with more than 2^32 - 1 bytes split them.
  void update(const uint8_t* data, uint32_t length);
  // Writes the 16-byte digest, then clears the whole context.
  void finalize(uint8_t* digest);

 private:
  static constexpr size_t BLOCK_SIZE = 64;

  void transform(const uint8_t* block);

  uint32_t m_state[4] = {0, 0, 0, 0};
  // Message length in bits modulo 2^64, low word first.
  uint32_t m_count[2] = {0, 0};
  // Bytes of the current, incomplete block.
  uint8_t m_buffer[BLOCK_SIZE] = {};
};

}  // namespace pcc
