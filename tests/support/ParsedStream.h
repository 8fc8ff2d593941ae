#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Bitstream/PCCBitstreamReader.h"
#include "V3CStreamBuilder.h"

namespace pcc::test {

// A sample stream split and parsed unit by unit the way the decoder does it,
// over an exactly sized heap copy (AddressSanitizer sees any read past it).
// Parsing stops at the first unit that fails.
struct ParsedStream {
  enum class Output { Capture, Pass };

  ParsedStream(const std::vector<uint8_t>& bytes, uint32_t unitSizePrecision, uint32_t unitCount,
               Output output = Output::Capture);
  explicit ParsedStream(const V3CStreamBuilder& builder, Output output = Output::Capture)
      : ParsedStream(builder.bytes(), builder.getPrecision(), builder.getUnitCount(), output) {}

  // Address of unit i's first byte in the copy.
  uint8_t* unitData(uint32_t i) { return units.getV3CUnit(i).resetBitstream().getCurrentData(); }

  std::unique_ptr<uint8_t[]> data;
  V3CUnitList units;
  PCCBitstreamReader reader;
  PCCHighLevelSyntax syntax;
  bool split = false;
  bool ok = false;              // split, and every unit parsed
  std::vector<uint32_t> types;  // of the units parsed
  std::string out;              // standard output while parsing (Output::Capture)
};

}  // namespace pcc::test
