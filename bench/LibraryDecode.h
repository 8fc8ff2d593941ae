#pragma once

// The library as a host meets it: one handle that decodes a whole stream, one
// call per group of frames, every frame fetched.

#include <brellix.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchSample.h"
#include "SampleStream.h"

namespace brellix_bench {

class LibraryDecode {
public:
  LibraryDecode() = default;
  LibraryDecode(const LibraryDecode&) = delete;
  LibraryDecode& operator=(const LibraryDecode&) = delete;
  ~LibraryDecode();

  // Reads the stream; false (with a message) when it is not a complete sample stream.
  bool open(const std::string& path, uint32_t flags, uint32_t workers);

  // One whole decode. The first one creates the handle, and its time counts
  // in it: a host meets both. Each decode starts from a fresh copy of the
  // stream, made before the clock starts, because the library rewrites NAL
  // length prefixes in place.
  bool decode(Sample& sample);

private:
  brellix_example::SampleStream m_stream;
  std::vector<brellix_example::SampleStreamGroup> m_groups;
  std::vector<uint8_t> m_work;
  uint32_t m_flags = 0;
  uint32_t m_workers = 1;
  BRLX_Handle m_handle = nullptr;
};

}  // namespace brellix_bench
