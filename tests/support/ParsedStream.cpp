/*
 * Does all its work in the constructor: it copies the bytes, splits the copy into units and parses
 * them in order, so a test only inspects the fields afterwards.
 */
#include "ParsedStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace pcc::test {

ParsedStream::ParsedStream(const std::vector<uint8_t>& bytes, uint32_t unitSizePrecision, uint32_t unitCount,
                           Output output)
    : data(new uint8_t[std::max<size_t>(bytes.size(), 1)]), units(unitSizePrecision - 1, unitCount) {
  std::copy(bytes.begin(), bytes.end(), data.get());
  if (output == Output::Capture) {
    // Text already buffered would otherwise end up in the captured output.
    fflush(stdout);
    testing::internal::CaptureStdout();
  }
  split = units.splitSampleStream(data.get(), static_cast<int32_t>(bytes.size()));
  ok = split;
  // A failed split skips the loop; a failed unit ends it without adding its type.
  for (uint32_t i = 0; ok && i < units.getV3CUnitCount(); ++i) {
    uint32_t type = 0;
    ok = reader.decodeV3CUnit(syntax, units.getV3CUnit(i), type);
    if (ok) {
      types.push_back(type);
    }
  }
  if (output == Output::Capture) {
    fflush(stdout);
    out = testing::internal::GetCapturedStdout();
  }
}

}  // namespace pcc::test
