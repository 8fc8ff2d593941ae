#pragma once

// Helpers of the atlas parser tests: bytes in exactly sized heap blocks (so
// that AddressSanitizer sees any read past their end), parse outcomes with the
// bits consumed, and a time limit for inputs that must not loop.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "AtlasWriter.h"
#include "BitWriter.h"
#include "ExactBytes.h"
#include "Bitstream/PCCBitstream.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCHighLevelSyntax.h"

namespace pcc::test {

struct ParseOutcome {
  bool ok = false;
  uint64_t bitsConsumed = 0;
};

// Runs parse(bitstream) over the first size bytes.
template <typename Parse>
ParseOutcome parseBytes(const std::vector<uint8_t>& bytes, size_t size, Parse&& parse) {
  ExactBytes data(bytes, size);
  ParseOutcome outcome;
  outcome.ok = parse(data.bitstream());
  outcome.bitsConsumed = data.bitsConsumed();
  return outcome;
}

template <typename Parse>
ParseOutcome parseBytes(const std::vector<uint8_t>& bytes, Parse&& parse) {
  return parseBytes(bytes, bytes.size(), std::forward<Parse>(parse));
}

// Runs work on a thread and fails the test binary at once when it has not
// ended after the limit: a parse that does not end must not hang the suite.
inline void runWithTimeLimit(const std::function<void()>& work, std::chrono::seconds limit = std::chrono::seconds(30)) {
  std::packaged_task<void()> task(work);
  std::future<void> done = task.get_future();
  std::thread worker(std::move(task));
  if (done.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "parse did not end within the time limit";
    std::abort();
  }
  worker.join();
  done.get();
}

// A parser with a store that holds the parameter sets of a writer, and the
// tile layers it has parsed. The reader lives as long as the fixture, so its
// prediction state carries from one layer to the next.
class TileLayerParser {
 public:
  explicit TileLayerParser(const AtlasWriter& writer) { writer.copyParameterSetsTo(m_store); }

  // Appends a layer to the store and parses the first size bytes into it.
  ParseOutcome parse(const std::vector<uint8_t>& bytes, size_t size, uint8_t nalUnitType) {
    AtlasTileLayerRbsp& atl = m_store.addAtlasTileLayer();
    return parseBytes(bytes, size, [&](PCCBitstream& bitstream) {
      return m_reader.atlasTileLayerRbsp(atl, m_store, nalUnitType, bitstream);
    });
  }
  ParseOutcome parse(const std::vector<uint8_t>& bytes, uint8_t nalUnitType) {
    return parse(bytes, bytes.size(), nalUnitType);
  }

  const AtlasTileLayerRbsp& layer(size_t index) { return *m_store.getAtlasTileLayer(index); }
  const AtlasTileLayerRbsp& lastLayer() { return m_store.getAtlasTileLayerList().back(); }
  PCCHighLevelSyntax& store() { return m_store; }
  PCCBitstreamReader& reader() { return m_reader; }

 private:
  PCCHighLevelSyntax m_store;
  PCCBitstreamReader m_reader;
};

}  // namespace pcc::test
