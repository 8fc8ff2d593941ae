#pragma once

// Runs one SEI payload parser over bytes held in an exactly sized heap block,
// so that AddressSanitizer sees any read past the end.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "BitWriter.h"
#include "Bitstream/PCCBitstream.h"
#include "Bitstream/PCCBitstreamReader.h"

namespace pcc::test {

using SeiPayloadParser = bool (PCCBitstreamReader::*)(PCCBitstream&, SEI&);

struct SeiParseResult {
  bool kept = false;          // the parser's answer: false drops the message
  uint64_t bitsConsumed = 0;  // 8 * size - bits left
  bool overrun = false;
};

inline SeiParseResult parseSei(SeiPayloadParser parser, SEI& sei, const std::vector<uint8_t>& bytes) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[std::max<size_t>(bytes.size(), 1)]);
  std::copy(bytes.begin(), bytes.end(), block.get());
  PCCBitstream bitstream(bytes.empty() ? nullptr : block.get(), static_cast<uint32_t>(bytes.size()));
  PCCBitstreamReader reader;
  SeiParseResult result;
  result.kept = (reader.*parser)(bitstream, sei);
  result.bitsConsumed = 8ull * bytes.size() - bitstream.getNumBitsLeft();
  result.overrun = bitstream.overrun();
  return result;
}

inline SeiParseResult parseSei(SeiPayloadParser parser, SEI& sei, const BitWriter& writer) {
  return parseSei(parser, sei, writer.data());
}

// Parses a fresh message of type Message from bytes.
template <typename Message>
SeiParseResult parseFresh(SeiPayloadParser parser, const std::vector<uint8_t>& bytes) {
  Message sei;
  return parseSei(parser, sei, bytes);
}

// Every proper prefix of a payload, parsed into a fresh message: truncated
// payloads must come back without a sanitizer report, whatever the answer.
template <typename Message>
void parseEveryPrefix(SeiPayloadParser parser, const std::vector<uint8_t>& bytes) {
  for (size_t n = 0; n < bytes.size(); ++n) {
    parseFresh<Message>(parser, std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
  }
}

}  // namespace pcc::test
