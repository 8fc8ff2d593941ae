#pragma once

#include <cstdint>
#include <string>

#include "Bitstream/PCCHighLevelSyntax.h"

namespace pcc::test {

// The parsed store as stable text, one value per line ("name value"), in store
// order: the unit headers, every field of the V3C, atlas sequence and atlas
// frame parameter sets, every tile header field and every patch field of the
// record its mode selects, the SEI messages of each layer by payload type (the
// reconstruction payloads with their fields, reserved payloads with their
// bytes), and the video records (key, size, a hash of the bytes and, given the
// buffer the units were cut from, their offset in it). Two stores that print
// alike hold the same parsed values.
std::string dumpSyntax(PCCHighLevelSyntax& syntax, const uint8_t* buffer = nullptr);

// The first line where two dumps differ, as "line N: expected ... / actual ...";
// empty when they are equal.
std::string firstDifference(const std::string& expected, const std::string& actual);

}  // namespace pcc::test
