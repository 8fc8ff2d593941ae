// The real streams decoded end to end through the four exported functions:
// against the source point clouds, against the reference frames, against the
// published check values, and with different worker counts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Common/PCCKdTree.h"
#include "Common/PCCPointSet.h"
#include "DecodedFrames.h"
#include "HostProgram.h"
#include "RealStreams.h"

namespace pcc::test {
namespace {

namespace fs = std::filesystem;

// Decodes a real stream with the create flag its video needs.
DecodeResult decodeRealStream(const RealStream& stream, int32_t workers) {
  return decodeBuffer(stream.units, stream.unitSizePrecision, RealStream::UNIT_COUNT, BRLX_NAL_LENGTH_PREFIX, workers);
}

#define SKIP_WITHOUT(stream)                   \
  if ((stream).units.empty()) {                \
    GTEST_SKIP() << (stream).path << " is absent"; \
  }

// The source clouds: binary little-endian PLY of ushort x, y, z and uchar
// red, green, blue.
bool readSourcePly(const std::string& path, std::vector<DecodedPoint>& points) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return false;
  }
  std::string line;
  size_t count = 0;
  std::vector<std::string> properties;
  while (std::getline(file, line) && line != "end_header") {
    std::istringstream words(line);
    std::string word, type, name;
    words >> word;
    if (word == "element") {
      words >> name >> count;
    } else if (word == "property") {
      words >> type >> name;
      properties.push_back(type + " " + name);
    }
  }
  const std::vector<std::string> expected{"ushort x",    "ushort y",     "ushort z",
                                          "uchar red",   "uchar green",  "uchar blue"};
  if (properties != expected) {
    return false;
  }
  std::vector<uint8_t> body(count * 9);
  file.read(reinterpret_cast<char*>(body.data()), static_cast<std::streamsize>(body.size()));
  if (!file) {
    return false;
  }
  points.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* b = &body[i * 9];
    points[i].x = int16_t(b[0] | b[1] << 8);
    points[i].y = int16_t(b[2] | b[3] << 8);
    points[i].z = int16_t(b[4] | b[5] << 8);
    points[i].r = b[6];
    points[i].g = b[7];
    points[i].b = b[8];
  }
  return true;
}

// The reference frames: xz-compressed, uint32 point count, then int16 x, y, z
// and uint8 r, g, b a point, little-endian. Returns why a frame cannot be
// read (the file, the xz program, or the layout), empty when it was read.
std::string readReferenceFrame(const std::string& path, std::vector<DecodedPoint>& points) {
  if (!fs::is_regular_file(path)) {
    return "is absent";
  }
  const fs::path raw = fs::temp_directory_path() / ("brellix_reference_" + std::to_string(getpid()) + ".bin");
  const HostRun run = runHost({"xz", "-dc", path}, raw, true);
  fs::remove(raw);
  if (run.exitCode == -1) {
    return "cannot be unpacked: the xz program (Debian package xz-utils) is not installed";
  }
  if (run.exitCode != 0) {
    return "cannot be unpacked: xz -dc exited with " + std::to_string(run.exitCode);
  }
  if (run.output.size() < 4) {
    return "unpacks to " + std::to_string(run.output.size()) + " bytes, less than a point count";
  }
  const auto* b = reinterpret_cast<const uint8_t*>(run.output.data());
  const uint32_t count = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  if (run.output.size() != 4 + size_t(count) * 9) {
    return "unpacks to " + std::to_string(run.output.size()) + " bytes, not 4 + 9 for each of its " +
           std::to_string(count) + " points";
  }
  points.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = b + 4 + i * 9;
    std::memcpy(&points[i].x, p, 2);
    std::memcpy(&points[i].y, p + 2, 2);
    std::memcpy(&points[i].z, p + 4, 2);
    points[i].r = p[6];
    points[i].g = p[7];
    points[i].b = p[8];
  }
  return "";
}

std::string streamsFile(const std::string& name) { return std::string(BRLX_STREAMS_DIR) + "/" + name; }

class Bunny9 : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_stream = readRealStream("bunny9_ai_4f.v3c");
    if (!s_stream.units.empty()) {
      s_decoded = decodeRealStream(s_stream, 1);
    }
  }
  static RealStream s_stream;
  static DecodeResult s_decoded;
};
RealStream Bunny9::s_stream;
DecodeResult Bunny9::s_decoded;

// Near the source surface, with the source's colours: bounds that a decoder
// placing patches wrongly, or reading the wrong picture, cannot meet.
TEST_F(Bunny9, FramesLieOnTheSourceWithItsColours) {
  SKIP_WITHOUT(s_stream);
  ASSERT_EQ(s_decoded.decodeResult, 0);
  ASSERT_EQ(s_decoded.frames.size(), 4u);
  for (size_t f = 0; f < 4; ++f) {
    char name[64];
    std::snprintf(name, sizeof(name), "bunny9_src_%04zu.ply", f);
    std::vector<DecodedPoint> source;
    if (!readSourcePly(streamsFile(name), source)) {
      GTEST_SKIP() << "source cloud " << name << " is absent or unreadable";
    }
    const DecodedFrame& frame = s_decoded.frames[f];
    ASSERT_TRUE(frame.withColors);
    EXPECT_EQ(frame.colorStride, 3u);
    EXPECT_EQ(frame.colorBitDepth, 8u);
    PCCPointSet sourceSet;
    sourceSet.reserve(uint32_t(source.size()));
    for (const DecodedPoint& p : source) {
      sourceSet.appendPoint(PCCVec3<int16_t>(p.x, p.y, p.z));
    }
    PCCKdTree tree(sourceSet);
    PCCKdTreeResult nearest;
    size_t withinOne = 0, withinTwo = 0;
    double distanceSum = 0, colorErrorSum = 0;
    for (const DecodedPoint& p : frame.points) {
      ASSERT_EQ(tree.findNearest(PCCVec3<int16_t>(p.x, p.y, p.z), 1, nearest), 1u);
      const float squared = nearest.getDist(0);
      withinOne += squared <= 1.0f;
      withinTwo += squared <= 4.0f;
      distanceSum += std::sqrt(double(squared));
      const DecodedPoint& s = source[nearest.getIndex(0)];
      colorErrorSum +=
          (std::abs(int(p.r) - int(s.r)) + std::abs(int(p.g) - int(s.g)) + std::abs(int(p.b) - int(s.b))) / 3.0;
    }
    const double n = double(frame.points.size());
    const double ratio = n / double(source.size());
    std::printf("bunny9 frame %zu: %zu points (source %zu, ratio %.3f), within 1 voxel %.4f, within 2 voxels %.4f, "
                "mean distance %.3f, mean colour error %.2f\n",
                f, frame.points.size(), source.size(), ratio, withinOne / n, withinTwo / n, distanceSum / n,
                colorErrorSum / n);
    EXPECT_GT(ratio, 0.85);
    EXPECT_LT(ratio, 1.15);
    // Measured: 0.86 within one voxel, 0.96 within two, mean distance 0.63,
    // mean colour error 7.3 (lossy coding at geometry QP 32, attribute QP 42).
    EXPECT_GT(withinOne / n, 0.80);
    EXPECT_GT(withinTwo / n, 0.93);
    EXPECT_LT(distanceSum / n, 0.8);
    EXPECT_LT(colorErrorSum / n, 10.0);
  }
}

// The same multiset of points and colours as the independent reference frames.
TEST_F(Bunny9, FramesEqualTheReferenceFrames) {
  SKIP_WITHOUT(s_stream);
  ASSERT_EQ(s_decoded.decodeResult, 0);
  ASSERT_EQ(s_decoded.frames.size(), 4u);
  for (size_t f = 0; f < 4; ++f) {
    char name[80];
    std::snprintf(name, sizeof(name), "reference/bunny9_ai_4f_frame_%04zu.bin.xz", f);
    std::vector<DecodedPoint> reference;
    const std::string unreadable = readReferenceFrame(streamsFile(name), reference);
    if (!unreadable.empty()) {
      GTEST_SKIP() << "reference frame " << streamsFile(name) << " " << unreadable;
    }
    const std::vector<SortKey> decoded = sortedKeys(s_decoded.frames[f].points);
    const std::vector<SortKey> expected = sortedKeys(reference);
    EXPECT_EQ(decoded.size(), expected.size()) << "frame " << f;
    std::vector<SortKey> onlyDecoded, onlyReference;
    std::set_difference(decoded.begin(), decoded.end(), expected.begin(), expected.end(),
                        std::back_inserter(onlyDecoded));
    std::set_difference(expected.begin(), expected.end(), decoded.begin(), decoded.end(),
                        std::back_inserter(onlyReference));
    EXPECT_TRUE(onlyDecoded.empty() && onlyReference.empty())
        << "frame " << f << ": " << onlyDecoded.size() << " points only decoded, " << onlyReference.size()
        << " only in the reference";
    for (const auto& [label, keys] :
         {std::pair{"only decoded", &onlyDecoded}, std::pair{"only reference", &onlyReference}}) {
      for (size_t i = 0; i < std::min<size_t>(5, keys->size()); ++i) {
        const DecodedPoint p = DecodedPoint::fromKey((*keys)[i]);
        ADD_FAILURE() << label << ": " << p.x << " " << p.y << " " << p.z << " " << p.r << " " << p.g << " " << p.b;
      }
    }
  }
}

void expectCheckValues(const DecodeResult& decoded, const std::string& streamName) {
  const std::vector<test::FrameCheckValue>& expected = test::publishedCheckValues(streamName);
  ASSERT_EQ(decoded.decodeResult, 0);
  ASSERT_EQ(decoded.frames.size(), expected.size());
  for (size_t f = 0; f < expected.size(); ++f) {
    const test::FrameCheckValue values = checkValuesOf(decoded.frames[f].points);
    EXPECT_EQ(values.points, expected[f].points) << "frame " << f;
    EXPECT_EQ(values.sortedHash, expected[f].sortedHash) << std::hex << "frame " << f;
    EXPECT_EQ(values.fullSortedHash, expected[f].fullSortedHash) << std::hex << "frame " << f;
  }
}

TEST_F(Bunny9, FramesGiveTheirCheckValues) {
  SKIP_WITHOUT(s_stream);
  expectCheckValues(s_decoded, "bunny9_ai_4f.v3c");
}

// Byte-identical positions and colours whatever the worker count (each decode
// from a fresh copy of the buffer).
void expectSameWithEveryWorkerCount(const RealStream& stream, const DecodeResult& oneWorker) {
  ASSERT_EQ(oneWorker.decodeResult, 0);
  ASSERT_FALSE(oneWorker.frames.empty());
  for (int32_t workers : {2, 3, 8}) {
    const DecodeResult other = decodeRealStream(stream, workers);
    ASSERT_EQ(other.decodeResult, 0) << workers << " workers";
    ASSERT_EQ(other.frames.size(), oneWorker.frames.size()) << workers << " workers";
    for (size_t f = 0; f < other.frames.size(); ++f) {
      EXPECT_EQ(other.frames[f].positionBytes, oneWorker.frames[f].positionBytes)
          << "frame " << f << ", " << workers << " workers";
      EXPECT_EQ(other.frames[f].colorBytes, oneWorker.frames[f].colorBytes)
          << "frame " << f << ", " << workers << " workers";
    }
  }
}

TEST_F(Bunny9, WorkerCountChangesNothing) {
  SKIP_WITHOUT(s_stream);
  expectSameWithEveryWorkerCount(s_stream, s_decoded);
}

// The benchmark stream: check values and worker counts, decoded once more
// per count.
TEST(Bunny10, FramesGiveTheirCheckValuesWithEveryWorkerCount) {
  const RealStream stream = readRealStream("bunny10_ra_8f.v3c");
  SKIP_WITHOUT(stream);
  const DecodeResult decoded = decodeRealStream(stream, 1);
  expectCheckValues(decoded, "bunny10_ra_8f.v3c");
  expectSameWithEveryWorkerCount(stream, decoded);
}

// Streams of other encoder settings (packing blocks of 2 x 2 at occupancy
// precision 2; one map): check values with 1 worker and the same bytes with
// every other count.
TEST(OtherEncoderSettings, FramesGiveTheirCheckValuesWithEveryWorkerCount) {
  for (const char* name : {"bunny9_ai_occ2_4f.v3c", "bunny9_ai_1map_4f.v3c"}) {
    SCOPED_TRACE(name);
    const RealStream stream = readRealStream(name);
    SKIP_WITHOUT(stream);
    const DecodeResult decoded = decodeRealStream(stream, 1);
    expectCheckValues(decoded, name);
    expectSameWithEveryWorkerCount(stream, decoded);
  }
}

// Two groups in one buffer: the stream twice over decodes both, and only the
// second group's frames come out.
TEST_F(Bunny9, TwoGroupsInOneBufferHandOutTheSecond) {
  SKIP_WITHOUT(s_stream);
  std::vector<uint8_t> twice = s_stream.units;
  twice.insert(twice.end(), s_stream.units.begin(), s_stream.units.end());
  const DecodeResult decoded =
      decodeBuffer(twice, s_stream.unitSizePrecision, 2 * RealStream::UNIT_COUNT, BRLX_NAL_LENGTH_PREFIX, 3);
  ASSERT_EQ(decoded.decodeResult, 0);
  ASSERT_EQ(decoded.frames.size(), 4u);
  for (size_t f = 0; f < 4; ++f) {
    EXPECT_EQ(decoded.frames[f].positionBytes, s_decoded.frames[f].positionBytes) << "frame " << f;
    EXPECT_EQ(decoded.frames[f].colorBytes, s_decoded.frames[f].colorBytes) << "frame " << f;
  }
}

// Without the length-prefix flag the video cannot be decoded: the group
// fails and nothing is handed out.
TEST_F(Bunny9, LengthPrefixedVideoWithoutTheFlagFailsTheGroup) {
  SKIP_WITHOUT(s_stream);
  const DecodeResult decoded = decodeBuffer(s_stream.units, s_stream.unitSizePrecision, RealStream::UNIT_COUNT, 0, 1);
  EXPECT_EQ(decoded.decodeResult, 1);
  EXPECT_TRUE(decoded.frames.empty());
}

}  // namespace
}  // namespace pcc::test
