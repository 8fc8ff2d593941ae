// One handle kept for hundreds of decodes, as a host that plays stream after
// stream keeps it: the two real streams of the tests' data folder alternate
// on a decoder of eight workers, and the heap the process holds is read every
// 50 decodes. The decoder's working memory (video pictures, frame scratch,
// shared runs, FFmpeg contexts) is sized by the largest group it has decoded,
// so once both streams have been decoded a few times the heap must stop
// growing, however the threads happened to meet.
//
// The release library is what a host links and what runs fast enough for
// this many decodes; the sanitizer configuration skips the test by name.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
  // set a frame takes) may still settle by a few MB, never by a trend: no
  // later reading passes the first by more than 3 %, and from the middle
  // reading on the heap stays within 1 %.
  for (size_t r = 1; r < readings.size(); ++r) {
    EXPECT_LE(readings[r], readings[0] + readings[0] * 3 / 100) << "reading " << r;
  }
  const size_t middle = readings.size() / 2;
  EXPECT_LE(readings.back(), readings[middle] + readings[middle] / 100);
}

}  // namespace
