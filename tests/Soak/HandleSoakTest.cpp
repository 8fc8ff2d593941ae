// One handle kept for hundreds of decodes, as a host that plays stream after
// stream keeps it: the two real streams of the tests' data folder alternate
// on a decoder of eight workers, and the heap the process holds is read every
// 50 decodes. The decoder's working memory (video pictures, frame scratch,
// shared runs, FFmpeg contexts) is sized by the largest group it has decoded,
// so once both streams have been decoded a few times the heap must stop
// growing, however the threads happened to meet.
//
// A later decode of a stream on a kept handle finds the memory the first
// left: it takes a small share of the first decode's fresh pages.
//
// The release library is what a host links and what runs fast enough for
// this many decodes; the sanitizer configuration skips the tests by name.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SampleStream.h"
#include "brellix.h"

namespace {

constexpr int32_t WORKERS = 8;
constexpr uint32_t DECODES = 250;
constexpr uint32_t READING_INTERVAL = 50;
// The streams' units: 5-byte size fields, five units.
constexpr uint16_t UNIT_SIZE_PRECISION = 5;
constexpr uint16_t UNIT_COUNT = 5;

// The units of a stream file of the data folder (after its sample stream
// header byte); empty when it cannot be read.
std::vector<uint8_t> readUnits(const std::string& name) {
  std::ifstream file(std::string(BRLX_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (bytes.empty()) {
    return bytes;
  }
  bytes.erase(bytes.begin());
  return bytes;
}

// Bytes the process's heap holds: in use in the arenas and in mapped chunks.
uint64_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return uint64_t(info.uordblks) + uint64_t(info.hblkhd);
}

// The library prints progress lines on standard output: they go to
// /dev/null while the object lives.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    m_saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      close(null);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (m_saved >= 0) {
      dup2(m_saved, STDOUT_FILENO);
      close(m_saved);
    }
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int m_saved = -1;
};

bool sanitizedBuild() {
#if defined(BRLX_SANITIZED_BUILD)
  return true;
#else
  return false;
#endif
}

TEST(HandleSoak, KeptHandleOfEightWorkersStopsGrowingOnceItsLargestGroupIsDecoded) {
  if (sanitizedBuild()) {
    GTEST_SKIP() << "HandleSoak runs in the plain configuration only";
  }
  const std::vector<std::vector<uint8_t>> streams = {readUnits("bunny9_ai_4f.v3c"), readUnits("bunny10_ra_8f.v3c")};
  for (const std::vector<uint8_t>& units : streams) {
    ASSERT_FALSE(units.empty()) << "a stream of the data folder is missing";
  }

  BRLX_Handle handle = nullptr;
  ASSERT_EQ(BRLX_Create(&handle, BRLX_NAL_LENGTH_PREFIX, WORKERS), BRLX_OK);
  std::vector<uint64_t> readings;
  uint64_t framesFetched = 0;
  uint32_t failedDecodes = 0;
  {
    const QuietStdout quiet;
    for (uint32_t d = 1; d <= DECODES; ++d) {
      // A fresh copy each time: the library rewrites the NAL length fields.
      std::vector<uint8_t> copy = streams[d % streams.size()];
      BRLX_Bitstream in{};
      in.unitSizePrecision = UNIT_SIZE_PRECISION;
      in.unitCount = UNIT_COUNT;
      in.size = static_cast<uint32_t>(copy.size());
      in.data = copy.data();
      failedDecodes += BRLX_DecodeFrames(handle, &in) != BRLX_OK ? 1 : 0;
      BRLX_Frame frame;
      while (BRLX_GetFrame(handle, &frame) == BRLX_OK) {
        ++framesFetched;
      }
      // Read after the same stream each time (the interval is even): the
      // handle then holds the same frames.
      if (d % READING_INTERVAL == 0) {
        readings.push_back(heapInUse());
      }
    }
  }
  BRLX_Destroy(&handle);
  EXPECT_EQ(failedDecodes, 0u);
  EXPECT_EQ(framesFetched, uint64_t(DECODES / 2) * (4 + 8));

  std::string trace = "heap after every 50 decodes (MB):";
  for (const uint64_t bytes : readings) {
    trace += " " + std::to_string(bytes >> 20);
  }
  std::printf("%s\n", trace.c_str());
  SCOPED_TRACE(trace);
  ASSERT_EQ(readings.size(), size_t(DECODES / READING_INTERVAL));
  // Both streams have been decoded dozens of times by the first reading.
  // What the threads' meetings decide (which scratch and which run's point
  // set a frame takes, how many pictures FFmpeg's pools hold at once) may
  // still settle by a few MB, never by a trend: no later reading passes the
  // first by more than 3 %, and from the middle reading on the heap grows by
  // no more than one such step (a picture of the 8-frame stream is 2.7 MB,
  // about 1 % of the heap): 1.5 %.
  for (size_t r = 1; r < readings.size(); ++r) {
    EXPECT_LE(readings[r], readings[0] + readings[0] * 3 / 100) << "reading " << r;
  }
  const size_t middle = readings.size() / 2;
  EXPECT_LE(readings.back(), readings[middle] + readings[middle] * 3 / 200);
}

// Minor page faults of the process so far.
uint64_t minorFaults() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_minflt);
}

TEST(HandleSoak, LaterDecodesOfAStreamOnAKeptHandleOfEightWorkersTakeFewFreshPages) {
  if (sanitizedBuild()) {
    GTEST_SKIP() << "HandleSoak runs in the plain configuration only";
  }
  constexpr uint32_t LATER_DECODES = 9;
  for (const char* name :
       {"bunny9_ai_4f.v3c", "bunny10_ra_8f.v3c", "bunny9_ai_occ2_4f.v3c", "bunny9_ai_1map_4f.v3c"}) {
    SCOPED_TRACE(name);
    brellix_example::SampleStream stream;
    if (!brellix_example::readSampleStream(std::string(BRLX_STREAMS_DIR) + "/" + name, stream)) {
      GTEST_SKIP() << "the real streams are not at " << BRLX_STREAMS_DIR;
    }
    const std::vector<brellix_example::SampleStreamGroup> groups = brellix_example::listGroups(stream);
    const uint32_t flags = brellix_example::hasNalLengthPrefixes(stream) ? BRLX_NAL_LENGTH_PREFIX : 0u;
    // The units are copied into one buffer made before the first decode, so
    // that the test itself adds no pages to what is counted.
    std::vector<uint8_t> work(stream.units.size());
    BRLX_Handle handle = nullptr;
    ASSERT_EQ(BRLX_Create(&handle, static_cast<int32_t>(flags), WORKERS), BRLX_OK);
    std::vector<uint64_t> faults;
    {
      const QuietStdout quiet;
      for (uint32_t d = 0; d <= LATER_DECODES; ++d) {
        std::copy(stream.units.begin(), stream.units.end(), work.begin());
        const uint64_t before = minorFaults();
        for (const brellix_example::SampleStreamGroup& group : groups) {
          BRLX_Bitstream in{};
          in.unitSizePrecision = static_cast<uint16_t>(stream.unitSizePrecision);
          in.unitCount = static_cast<uint16_t>(group.unitCount);
          in.size = static_cast<uint32_t>(group.size);
          in.data = work.data() + group.offset;
          EXPECT_EQ(BRLX_DecodeFrames(handle, &in), BRLX_OK);
          BRLX_Frame frame;
          while (BRLX_GetFrame(handle, &frame) == BRLX_OK) {
          }
        }
        faults.push_back(minorFaults() - before);
      }
    }
    BRLX_Destroy(&handle);
    const uint64_t first = faults[0];
    std::vector<uint64_t> later(faults.begin() + 1, faults.end());
    std::string trace = "minor faults of the first decode and the later ones:";
    for (const uint64_t count : faults) {
      trace += " " + std::to_string(count);
    }
    std::printf("%s: %s\n", name, trace.c_str());
    SCOPED_TRACE(trace);
    // The middle of the later decodes under 1 % of the first: the first
    // decode of a stream may find pages that the handles of the streams
    // before it gave back, so it counts fewer than in a fresh process.
    std::nth_element(later.begin(), later.begin() + later.size() / 2, later.end());
    EXPECT_LT(later[later.size() / 2] * 100, first);
  }
}

}  // namespace
