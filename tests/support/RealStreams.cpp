/*
 * Finds a stream file in one of two folders and separates its header byte from the units.
 */
#include "RealStreams.h"

#include <fstream>
#include <iterator>

namespace pcc::test {

std::string testDataPath(const std::string& name) { return std::string(BRLX_TEST_DATA_DIR) + "/" + name; }

RealStream readRealStream(const std::string& name) {
  RealStream stream;
  std::vector<uint8_t> bytes;
  for (const std::string& path : {testDataPath(name), std::string(BRLX_STREAMS_DIR) + "/" + name}) {
    stream.path = path;
    std::ifstream file(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // An empty file counts as missing, so the next folder is tried.
    if (!bytes.empty()) {
      break;
    }
  }
  if (bytes.size() >= 2) {
    // The top three bits hold the precision minus 1: 0x40 gives 2 + 1 = 3.
    stream.unitSizePrecision = (bytes[0] >> 5) + 1u;
    stream.units.assign(bytes.begin() + 1, bytes.end());
  }
  return stream;
}

}  // namespace pcc::test
