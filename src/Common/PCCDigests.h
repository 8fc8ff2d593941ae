#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pcc {

// The three digest kinds of the decoded atlas information hash, over a byte
// string. They keep no state; the decoding context offers them as members of
// the same names, which forward here (a member hides these names, so the
// forwarding call is written pcc::computeMd5 and so on).

// The 16-byte MD5 digest of length bytes (any length: the bytes are fed to
// PCCMd5 in pieces below 2^32).
std::vector<uint8_t> computeMd5(const uint8_t* data, size_t length);

// The 16-bit CRC of the decoded picture hash of H.265: polynomial 0x1021,
// register 0xFFFF at the start, the message followed by 16 zero bits, most
// significant bit first, no final XOR. The CRC of no data is 0x1D0F, that of
// the ASCII digits 1 to 9 is 0xE5CC.
uint16_t computeCrc16(const uint8_t* data, size_t length);

// The 32-bit checksum: the sum modulo 2^32 of
// every byte i XOR ((i & 0xFF) ^ ((i >> 8) & 0xFF)).
uint32_t computeChecksum(const uint8_t* data, size_t length);

}  // namespace pcc
