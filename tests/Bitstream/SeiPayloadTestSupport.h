#pragma once

// Runs one SEI payload parser over a byte string and reports what it did.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Bitstream/PCCBitstream.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCSei.h"

namespace pcc::test {

template <class Message>
struct ParsedPayload {
  Message sei;
  bool ok = false;
  uint64_t bitsConsumed = 0;
  bool overrun = false;
};

// The parser reads from an exactly sized heap copy of bytes, so that
// AddressSanitizer sees any access past the end. parse is called as
// parse(reader, bitstream, sei): a parser member pointer or a lambda.
template <class Message, class Parse>
ParsedPayload<Message> parsePayload(const std::vector<uint8_t>& bytes, Parse parse) {
  std::unique_ptr<uint8_t[]> copy(bytes.empty() ? nullptr : new uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  PCCBitstream bitstream(copy.get(), static_cast<uint32_t>(bytes.size()));
  PCCBitstreamReader reader;
  ParsedPayload<Message> parsed;
  parsed.ok = std::invoke(parse, reader, bitstream, static_cast<SEI&>(parsed.sei));
  // The read position, which goes on counting past the end of the data.
  parsed.bitsConsumed = 8 * uint64_t(bitstream.getPosition()) - bitstream.getNumBitsUntilByteAligned();
  parsed.overrun = bitstream.overrun();
  return parsed;
}

// A parser that takes the payload size, bound to that size.
inline auto withPayloadSize(bool (PCCBitstreamReader::*parser)(PCCBitstream&, SEI&, uint64_t), uint64_t size) {
  return [parser, size](PCCBitstreamReader& reader, PCCBitstream& bitstream, SEI& sei) {
    return (reader.*parser)(bitstream, sei, size);
  };
}

}  // namespace pcc::test
