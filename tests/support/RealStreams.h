#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pcc::test {

// The real streams made by an independent encoder (see the streams folder's
// README). Each file starts with the 1-byte sample stream header; the library
// takes what follows it.
struct RealStream {
  std::string path;
  std::vector<uint8_t> units;  // the bytes after the sample stream header; empty when absent
  uint32_t unitSizePrecision = 0;
  static constexpr uint32_t UNIT_COUNT = 5;
};

// The stream from the tests' data folder, where the two small streams are
// checked in, else from the real streams folder beside the repository.
RealStream readRealStream(const std::string& name);

// A file of the tests' data folder (tests/data) by its path inside it.
std::string testDataPath(const std::string& name);

}  // namespace pcc::test
