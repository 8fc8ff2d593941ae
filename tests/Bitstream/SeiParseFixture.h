#pragma once

// Runs one SEI payload parser over bytes held in an exactly sized heap block,
// so that AddressSanitizer sees any read past the end, and reports what it did.
//
// A parser is anything called as parse(reader, bitstream, sei): a member
// pointer such as &PCCBitstreamReader::timeCode, withPayloadSize(...) for the
// parsers that take the payload size, or a lambda.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "BitWriter.h"
#include "ExactBytes.h"
#include "Bitstream/PCCBitstream.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCSei.h"

namespace pcc::test {

using SeiPayloadParser = bool (PCCBitstreamReader::*)(PCCBitstream&, SEI&);

struct SeiParseResult {
  bool kept = false;          // the parser's answer: false drops the message
  uint64_t bitsConsumed = 0;  // the read position, which goes on counting past the end of the data
  bool overrun = false;
};

// Parses into a message of the caller's (which may hold values already).
template <class Parse>
SeiParseResult parseSei(Parse parse, SEI& sei, const std::vector<uint8_t>& bytes) {
  ExactBytes block(bytes);
  PCCBitstreamReader reader;
  SeiParseResult result;
  result.kept = std::invoke(parse, reader, block.bitstream(), sei);
  result.bitsConsumed = block.bitsConsumed();
  result.overrun = block.bitstream().overrun();
  return result;
}

template <class Parse>
SeiParseResult parseSei(Parse parse, SEI& sei, const BitWriter& writer) {
  return parseSei(parse, sei, writer.data());
}

// A fresh message of type Message, parsed, with what the parse did.
template <class Message>
struct ParsedPayload : SeiParseResult {
  Message sei;
};

template <class Message, class Parse>
ParsedPayload<Message> parsePayload(const std::vector<uint8_t>& bytes, Parse parse) {
  ParsedPayload<Message> parsed;
  static_cast<SeiParseResult&>(parsed) = parseSei(parse, parsed.sei, bytes);
  return parsed;
}

// A parser that takes the payload size, bound to that size.
inline auto withPayloadSize(bool (PCCBitstreamReader::*parser)(PCCBitstream&, SEI&, uint64_t), uint64_t size) {
  return [parser, size](PCCBitstreamReader& reader, PCCBitstream& bitstream, SEI& sei) {
    return (reader.*parser)(bitstream, sei, size);
  };
}

// Every proper prefix of a payload, parsed into a fresh message: truncated
// payloads must come back without a sanitizer report, whatever the answer.
template <class Message, class Parse>
void parseEveryPrefix(Parse parse, const std::vector<uint8_t>& bytes) {
  for (size_t n = 0; n < bytes.size(); ++n) {
    parsePayload<Message>(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n), parse);
  }
}

}  // namespace pcc::test
