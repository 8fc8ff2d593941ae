#pragma once

#include <cstdint>

namespace pcc {

// Rewrites, in place, a sequence of NAL units each preceded by a big-endian
// length field of `precision` bytes (3 or 4) into a byte stream of start codes:
// every length field becomes 00 00 00 01 (or 00 00 01) and the NAL unit bytes
// stay as they are. A length that runs past the end still has its field
// rewritten, and the rewrite stops there; fewer than `precision` bytes left are
// not touched. Nothing outside the size bytes is read or written. The caller's
// bytes are changed: rewriting them a second time would misread the start codes
// as lengths.
void convertLengthPrefixesToStartCodes(uint8_t* data, int32_t size, uint32_t precision);

}  // namespace pcc
