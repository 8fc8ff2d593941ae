#include "RealStreams.h"

#include <fstream>
#include <iterator>

namespace pcc::test {

RealStream readRealStream(const std::string& name) {
  RealStream stream;
  stream.path = std::string(BRLX_STREAMS_DIR) + "/" + name;
  std::ifstream file(stream.path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() >= 2) {
    stream.unitSizePrecision = (bytes[0] >> 5) + 1u;
    stream.units.assign(bytes.begin() + 1, bytes.end());
  }
  return stream;
}

}  // namespace pcc::test
