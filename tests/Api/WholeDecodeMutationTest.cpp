// Seeded random mutations of whole streams decoded through the four exported
// functions, as a host decodes them (one call per group of frames): bit flips
// weighted towards the parameter sets, the atlas NAL units and the size
// fields, truncations, and dropped and duplicated units and NAL units. Every
// result must be a documented code, the whole loop must stay under 2 GiB, and
// every few mutations the same handle must decode the unmodified stream to
// its check values. The loop runs in a child process (BoundedRun.h), so a
// missing bound fails the test instead of the machine; the mutation a child
// died on is saved as a decode fuzz input for replay.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BoundedRun.h"
#include "FuzzDecodeStreams.h"
#include "FuzzHostDecode.h"
#include "FuzzStreamLayout.h"
#include "RealStreams.h"
#include "StreamCheckValues.h"
#include "brellix.h"

namespace pcc::test {
namespace {

constexpr size_t MEMORY_LIMIT = size_t(2) << 30;
constexpr double TIME_LIMIT_SECONDS = 300.0;

// How often a bit flip lands in each kind of region, once the stream has one.
constexpr struct {
  FuzzRegionKind kind;
  uint32_t weight;
} FLIP_WEIGHTS[] = {{FuzzRegionKind::PARAMETER_SET, 4},     {FuzzRegionKind::ATLAS_PARAMETER_SET, 4},
                    {FuzzRegionKind::ATLAS_TILE_LAYER, 3},  {FuzzRegionKind::UNIT_SIZE, 3},
                    {FuzzRegionKind::NAL_SIZE, 3},          {FuzzRegionKind::UNIT_HEADER, 2},
                    {FuzzRegionKind::ATLAS_SEI, 1},         {FuzzRegionKind::NAL_STREAM_HEADER, 1},
                    {FuzzRegionKind::SAMPLE_STREAM_HEADER, 1}, {FuzzRegionKind::ATLAS_OTHER, 1},
                    {FuzzRegionKind::VIDEO, 1}};

size_t below(std::mt19937& random, size_t count) { return count == 0 ? 0 : size_t(random() % count); }

// A region of the kind the weights pick among those the stream holds.
const FuzzRegion* pickRegion(const std::vector<FuzzRegion>& regions, std::mt19937& random) {
  uint32_t total = 0;
  for (const auto& entry : FLIP_WEIGHTS) {
    const bool present = std::any_of(regions.begin(), regions.end(), [&](const FuzzRegion& r) { return r.kind == entry.kind; });
    total += present ? entry.weight : 0;
  }
  uint32_t pick = static_cast<uint32_t>(below(random, total));
  for (const auto& entry : FLIP_WEIGHTS) {
    std::vector<const FuzzRegion*> ofKind;
    for (const FuzzRegion& region : regions) {
      if (region.kind == entry.kind) {
        ofKind.push_back(&region);
      }
    }
    if (ofKind.empty()) {
      continue;
    }
    if (pick < entry.weight) {
      return ofKind[below(random, ofKind.size())];
    }
    pick -= entry.weight;
  }
  return nullptr;
}

// Drops or duplicates one element of the list.
template <typename T>
void dropOrDuplicate(std::vector<T>& list, std::mt19937& random) {
  if (list.empty()) {
    return;
  }
  const auto at = list.begin() + static_cast<std::ptrdiff_t>(below(random, list.size()));
  if (random() & 1) {
    list.erase(at);
  } else {
    list.insert(at, T(*at));
  }
}

// Mutation `index` of a sample stream (header byte first): the same for the
// same seed and index.
std::vector<uint8_t> mutation(const std::vector<uint8_t>& sampleStream, uint32_t seed, uint32_t index) {
  std::mt19937 random(seed * 1000003u + index);
  FuzzStreamLayout layout;
  layout.parse(sampleStream.data(), sampleStream.size());
  const uint32_t kind = static_cast<uint32_t>(random() % 12);
  if (kind < 8) {
    std::vector<FuzzRegion> regions;
    std::vector<uint8_t> bytes = layout.bytes(&regions);
    const uint32_t flips = 1 + static_cast<uint32_t>(random() % 4);
    for (uint32_t i = 0; i < flips; ++i) {
      if (const FuzzRegion* region = pickRegion(regions, random)) {
        const size_t bit = below(random, region->size * 8);
        bytes[region->offset + bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
      }
    }
    return bytes;
  }
  if (kind == 8) {
    // Cut anywhere after the header byte.
    std::vector<uint8_t> bytes = layout.bytes();
    bytes.resize(1 + below(random, bytes.size() - 1));
    return bytes;
  }
  if (kind == 9) {
    dropOrDuplicate(layout.m_units, random);
  } else {
    std::vector<FuzzUnit*> atlases;
    for (FuzzUnit& unit : layout.m_units) {
      if (unit.nalStream && !unit.nalUnits.empty()) {
        atlases.push_back(&unit);
      }
    }
    if (!atlases.empty()) {
      dropOrDuplicate(atlases[below(random, atlases.size())]->nalUnits, random);
    }
  }
  return layout.bytes();
}

// A frame's check values from the record a host gets.
FrameCheckValue checkValuesOfFrame(const BRLX_Frame& frame) {
  std::vector<CheckPoint> points(frame.pointCount);
  const auto* colors = static_cast<const uint8_t*>(frame.colors);
  for (size_t i = 0; i < frame.pointCount; ++i) {
    CheckPoint& p = points[i];
    for (size_t c = 0; c < 3; ++c) {
      p[c] = uint16_t(frame.positions[3 * i + c]);
      if (colors == nullptr) {
        p[3 + c] = 0;
      } else if (frame.colorStride == 3) {
        p[3 + c] = colors[3 * i + c];
      } else {
        p[3 + c] = uint16_t(colors[6 * i + 2 * c] | (colors[6 * i + 2 * c + 1] << 8));
      }
    }
  }
  return checkValuesOf(std::move(points));
}

bool sameValues(const std::vector<FrameCheckValue>& a, const std::vector<FrameCheckValue>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].points != b[i].points || a[i].sortedHash != b[i].sortedHash || a[i].fullSortedHash != b[i].fullSortedHash) {
      return false;
    }
  }
  return true;
}

struct MutationCase {
  std::string name;
  std::vector<uint8_t> sampleStream;
  int32_t createFlags = 0;
  int32_t workers = 1;
  uint32_t seed = 1;
  uint32_t mutations = 0;
  // The unmodified stream is decoded again after every checkEvery mutations.
  uint32_t checkEvery = 1;
  // The check values the unmodified stream decodes to; empty: those of a first
  // decode on a handle of its own.
  std::vector<FrameCheckValue> checkValues;
};

// What the child reports (ChildReport::values).
enum Report {
  MUTATIONS_DECODED,
  UNEXPECTED_RESULTS,
  FIRST_UNEXPECTED,
  CHECKS,
  CHECKS_DIFFERING,
  FIRST_CHECK_DIFFERING,
  MUTATIONS_DECODING,
  REFERENCE_FRAMES,
};

std::vector<FrameCheckValue> decodeChecked(BRLX_Handle handle, const std::vector<uint8_t>& stream, bool& unexpected) {
  std::vector<FrameCheckValue> values;
  const FuzzHostOutcome outcome = decodeLikeHost(handle, stream.data(), stream.size(),
                                                 [&](const BRLX_Frame& frame) { values.push_back(checkValuesOfFrame(frame)); });
  unexpected = outcome.unexpected != 0 || outcome.lastDecodeResult != BRLX_OK;
  return values;
}

ChildReport mutationLoop(const MutationCase& c, volatile int64_t* current) {
  ChildReport report;
  report.values[FIRST_UNEXPECTED] = -1;
  report.values[FIRST_CHECK_DIFFERING] = -1;
  std::vector<FrameCheckValue> reference = c.checkValues;
  if (reference.empty()) {
    BRLX_Handle fresh = nullptr;
    if (BRLX_Create(&fresh, c.createFlags, c.workers) != BRLX_OK) {
      return report;
    }
    bool unexpected = false;
    reference = decodeChecked(fresh, c.sampleStream, unexpected);
    BRLX_Destroy(&fresh);
    if (unexpected) {
      return report;
    }
  }
  report.values[REFERENCE_FRAMES] = int64_t(reference.size());
  BRLX_Handle handle = nullptr;
  if (BRLX_Create(&handle, c.createFlags, c.workers) != BRLX_OK) {
    return report;
  }
  for (uint32_t i = 0; i < c.mutations; ++i) {
    *current = i;
    const std::vector<uint8_t> bytes = mutation(c.sampleStream, c.seed, i);
    const FuzzHostOutcome outcome = decodeLikeHost(handle, bytes.data(), bytes.size());
    ++report.values[MUTATIONS_DECODED];
    if (outcome.unexpected != 0) {
      if (report.values[UNEXPECTED_RESULTS]++ == 0) {
        report.values[FIRST_UNEXPECTED] = i;
      }
    }
    if (outcome.lastDecodeResult == BRLX_OK && outcome.frames > 0) {
      ++report.values[MUTATIONS_DECODING];
    }
    if ((i + 1) % c.checkEvery == 0 || i + 1 == c.mutations) {
      *current = -1 - int64_t(i);
      bool unexpected = false;
      const std::vector<FrameCheckValue> values = decodeChecked(handle, c.sampleStream, unexpected);
      ++report.values[CHECKS];
      if (unexpected || !sameValues(values, reference)) {
        if (report.values[CHECKS_DIFFERING]++ == 0) {
          report.values[FIRST_CHECK_DIFFERING] = i;
        }
      }
    }
  }
  BRLX_Destroy(&handle);
  return report;
}

// One number shared with the child across the fork: the mutation it decodes
// (-1 - i while it decodes the unmodified stream after mutation i).
class SharedIndex {
 public:
  SharedIndex() {
    void* page = mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    m_value = page == MAP_FAILED ? nullptr : static_cast<int64_t*>(page);
    if (m_value != nullptr) {
      *m_value = 0;
    }
  }
  ~SharedIndex() {
    if (m_value != nullptr) {
      munmap(m_value, sizeof(int64_t));
    }
  }
  SharedIndex(const SharedIndex&) = delete;
  SharedIndex& operator=(const SharedIndex&) = delete;
  volatile int64_t* get() { return m_value; }

 private:
  int64_t* m_value;
};

// Saves the mutation as a decode fuzz input (the control byte, then the
// stream), for brellix_fuzz_replay_decode; returns its path.
std::string saveForReplay(const MutationCase& c, int64_t index) {
  const std::vector<uint8_t> bytes =
      index >= 0 ? mutation(c.sampleStream, c.seed, uint32_t(index)) : c.sampleStream;
  const std::string path = testing::TempDir() + "whole-decode-mutation-" + c.name + "-" + std::to_string(index) + ".bin";
  std::ofstream file(path, std::ios::binary);
  const uint8_t control = fuzzControlByte(c.createFlags, c.workers);
  file.write(reinterpret_cast<const char*>(&control), 1);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

void runMutations(const MutationCase& c) {
  SharedIndex current;
  ASSERT_NE(current.get(), nullptr);
  BoundedRunLimits limits;
  limits.maxGrowthBytes = MEMORY_LIMIT;
  limits.maxSeconds = TIME_LIMIT_SECONDS;
  const BoundedRunResult run = runBounded([&] { return mutationLoop(c, current.get()); }, limits);
  if (!run.finished) {
    const int64_t index = *current.get();
    const std::string path = saveForReplay(c, index >= 0 ? index : -1);
    FAIL() << "the loop " << run.describe() << " at "
           << (index >= 0 ? "mutation " + std::to_string(index)
                          : "the unmodified stream after mutation " + std::to_string(-1 - index))
           << "; the input is saved as " << path;
  }
  const int64_t* v = run.report.values;
  EXPECT_LT(run.peakGrowthBytes, MEMORY_LIMIT);
  ASSERT_GT(v[REFERENCE_FRAMES], 0) << "the unmodified stream does not decode";
  EXPECT_EQ(v[MUTATIONS_DECODED], int64_t(c.mutations));
  EXPECT_EQ(v[UNEXPECTED_RESULTS], 0) << "first at mutation " << v[FIRST_UNEXPECTED] << ", saved as "
                                      << (v[UNEXPECTED_RESULTS] != 0 ? saveForReplay(c, v[FIRST_UNEXPECTED]) : "");
  EXPECT_EQ(v[CHECKS], int64_t((c.mutations + c.checkEvery - 1) / c.checkEvery));
  EXPECT_EQ(v[CHECKS_DIFFERING], 0) << "first after mutation " << v[FIRST_CHECK_DIFFERING];
  std::printf("%s: %lld mutations (%lld decoding frames), %lld checks, peak growth %zu MiB, %.1f s\n",
              c.name.c_str(), static_cast<long long>(v[MUTATIONS_DECODED]),
              static_cast<long long>(v[MUTATIONS_DECODING]), static_cast<long long>(v[CHECKS]),
              run.peakGrowthBytes >> 20, run.seconds);
}

TEST(WholeDecodeMutation, TheSmallRealStreamSurvivesMutationsAndStillDecodesToItsCheckValues) {
  const RealStream real = readRealStream("bunny9_ai_4f.v3c");
  ASSERT_FALSE(real.units.empty()) << real.path;
  MutationCase c;
  c.name = "bunny9_ai_4f";
  c.sampleStream.push_back(static_cast<uint8_t>((real.unitSizePrecision - 1) << 5));
  c.sampleStream.insert(c.sampleStream.end(), real.units.begin(), real.units.end());
  c.createFlags = BRLX_NAL_LENGTH_PREFIX;
  c.workers = 3;
  c.seed = 24;
  c.mutations = 60;
  c.checkEvery = 20;
  c.checkValues = publishedCheckValues("bunny9_ai_4f.v3c");
  runMutations(c);
}

class WholeDecodeMutationOfSynthetic : public testing::TestWithParam<std::string> {};

TEST_P(WholeDecodeMutationOfSynthetic, SurvivesMutationsAndStillDecodesToItsCheckValues) {
  const FuzzDecodeStream stream = fuzzDecodeStream(GetParam());
  ASSERT_TRUE(stream.error.empty()) << stream.error;
  MutationCase c;
  c.name = stream.name;
  c.sampleStream = stream.sampleStream;
  c.createFlags = stream.createFlags;
  c.workers = stream.workers;
  const std::vector<std::string> names = fuzzDecodeStreamNames();
  c.seed = 2400 + static_cast<uint32_t>(std::find(names.begin(), names.end(), GetParam()) - names.begin());
  c.mutations = 150;
  c.checkEvery = 30;
  runMutations(c);
}

INSTANTIATE_TEST_SUITE_P(Streams, WholeDecodeMutationOfSynthetic, testing::ValuesIn(fuzzDecodeStreamNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace pcc::test
