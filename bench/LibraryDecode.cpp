/*
 * Times the library on a stream held in memory: open() loads and splits it once, and each decode()
 * feeds the groups in order to one handle and counts what comes out. open() must succeed first,
 * since it sizes the work buffer and sets the creation flags. A failed call ends the decode before
 * the meter stops, so the sample then carries no times.
 */
#include "LibraryDecode.h"

#include <algorithm>
#include <cstdio>

namespace brellix_bench {

using namespace brellix_example;

LibraryDecode::~LibraryDecode() {
  if (m_handle != nullptr) {
    BRLX_Destroy(&m_handle);
  }
}

bool LibraryDecode::open(const std::string& path, uint32_t flags, uint32_t workers) {
  if (!readSampleStream(path, m_stream) || m_stream.truncated) {
    std::fprintf(stderr, "brellix-bench: cannot read a complete V3C sample stream from '%s'\n", path.c_str());
    return false;
  }
  m_groups = listGroups(m_stream);
  m_flags = flags | (hasNalLengthPrefixes(m_stream) ? BRLX_NAL_LENGTH_PREFIX : 0u);
  m_workers = workers;
  m_work.resize(m_stream.units.size());
  return true;
}

bool LibraryDecode::decode(Sample& sample) {
  // m_work was sized in open(), so this copy fits without allocating.
  std::copy(m_stream.units.begin(), m_stream.units.end(), m_work.begin());
  sample = Sample{};
  DecodeMeter meter;
  meter.start();
  if (m_handle == nullptr &&
      BRLX_Create(&m_handle, static_cast<int32_t>(m_flags), static_cast<int32_t>(m_workers)) != BRLX_OK) {
    std::fprintf(stderr, "brellix-bench: BRLX_Create failed\n");
    return false;
  }
  for (const SampleStreamGroup& group : m_groups) {
    BRLX_Bitstream input{};
    input.unitSizePrecision = static_cast<uint16_t>(m_stream.unitSizePrecision);
    input.unitCount = static_cast<uint16_t>(group.unitCount);
    input.size = static_cast<uint32_t>(group.size);
    // The copy has the layout of m_stream.units, so group offsets apply to it unchanged.
    input.data = m_work.data() + group.offset;
    const int32_t code = BRLX_DecodeFrames(m_handle, &input);
    if (code != BRLX_OK) {
      std::fprintf(stderr, "brellix-bench: BRLX_DecodeFrames failed with code %d\n", code);
      return false;
    }
    BRLX_Frame frame;
    // Fetching goes on until the call returns anything but BRLX_OK, before the next group goes in.
    while (BRLX_GetFrame(m_handle, &frame) == BRLX_OK) {
      ++sample.frames;
      sample.points += frame.pointCount;
    }
  }
  meter.stop(sample);
  return true;
}

}  // namespace brellix_bench
