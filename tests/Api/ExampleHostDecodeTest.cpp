// The example host on the sample stream: one PLY file a frame, readable, with
// the points and colours the library hands out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DecodedFrames.h"
#include "HostProgram.h"
#include "RealStreams.h"

namespace pcc::test {
namespace {

namespace fs = std::filesystem;

// A binary PLY as the host writes it: short x, y, z then uchar red, green, blue.
bool readHostPly(const fs::path& path, std::vector<DecodedPoint>& points) {
  std::ifstream file(path, std::ios::binary);
  std::string line;
  if (!std::getline(file, line) || line != "ply" || !std::getline(file, line) ||
      line != "format binary_little_endian 1.0") {
    return false;
  }
  size_t count = 0;
  std::vector<std::string> properties;
  while (std::getline(file, line) && line != "end_header") {
    std::istringstream words(line);
    std::string word, a, b;
    words >> word >> a >> b;
    if (word == "element" && a == "vertex") {
      count = std::stoul(b);
    } else if (word == "property") {
      properties.push_back(a + " " + b);
    }
  }
  if (properties != std::vector<std::string>{"short x", "short y", "short z", "uchar red", "uchar green",
                                             "uchar blue"}) {
    return false;
  }
  std::vector<uint8_t> body(count * 9);
  file.read(reinterpret_cast<char*>(body.data()), static_cast<std::streamsize>(body.size()));
  if (!file || file.peek() != std::char_traits<char>::eof()) {
    return false;
  }
  points.resize(count);
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(&points[i].x, &body[9 * i], 2);
    std::memcpy(&points[i].y, &body[9 * i + 2], 2);
    std::memcpy(&points[i].z, &body[9 * i + 4], 2);
    points[i].r = body[9 * i + 6];
    points[i].g = body[9 * i + 7];
    points[i].b = body[9 * i + 8];
  }
  return true;
}

// The copy kept in the repository, else the shared one; empty when neither exists.
std::string samplePath() {
  std::string path = std::string(BRLX_SOURCE_DIR) + "/tests/data/bunny9_ai_4f.v3c";
  if (!fs::exists(path)) {
    path = std::string(BRLX_STREAMS_DIR) + "/bunny9_ai_4f.v3c";
  }
  return fs::exists(path) ? path : std::string();
}

fs::path freshFolder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("brellix_host_" + name + "_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Forcing start codes on length-prefixed video: the library's group fails
// and the host says so with its code.
TEST(ExampleHostOnTheSample, ForcedStartCodesFailWithTheLibrarysCode) {
  const std::string path = samplePath();
  if (path.empty()) {
    GTEST_SKIP() << "the sample stream is absent";
  }
  const fs::path folder = freshFolder("forced");
  const std::vector<std::string> arguments{BRLX_EXAMPLE_HOST, "--start-codes", "--threads", "1", path,
                                           (folder / "frames").string()};
  const HostRun run = runHost(arguments, folder / "output.txt");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("with start codes (--start-codes); create flags 0x0"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("ERROR: the group of frames of V3C units 0 to 4 failed to decode\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("V3C units 0 to 4: BRLX_DecodeFrames failed with code 1"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find(" frames, "), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(folder / "frames" / "frame_0000.ply"));
  fs::remove_all(folder);
}

TEST(ExampleHostOnTheSample, WritesOneReadablePlyFileAFrame) {
  const std::string path = samplePath();
  if (path.empty()) {
    GTEST_SKIP() << "the sample stream is absent";
  }
  const fs::path folder = freshFolder("sample");
  const HostRun run = runHost({BRLX_EXAMPLE_HOST, "--threads", "2", path, (folder / "frames").string()},
                              folder / "output.txt");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("5 V3C units"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("NAL length prefixes"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("4 frames"), std::string::npos) << run.output;

  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::vector<uint8_t> units(bytes.begin() + 1, bytes.end());
  const DecodeResult decoded = decodeBuffer(units, (bytes[0] >> 5) + 1u, 5, BRLX_NAL_LENGTH_PREFIX, 1);
  ASSERT_EQ(decoded.frames.size(), 4u);
  for (size_t f = 0; f < 4; ++f) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%04zu.ply", f);
    std::vector<DecodedPoint> points;
    ASSERT_TRUE(readHostPly(folder / "frames" / name, points)) << name;
    EXPECT_EQ(points, decoded.frames[f].points) << name;
    EXPECT_NE(run.output.find("frame " + std::to_string(f) + ": " + std::to_string(points.size()) + " points"),
              std::string::npos)
        << run.output;
  }
  // The four frames and nothing else: no temporary file stays.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "frames"), fs::directory_iterator()), 4);
  fs::remove_all(folder);
}

// A write that fails half way, as on a full disk: the host runs under a file
// size limit far below a frame's size (a limit holds for root too), with
// SIGXFSZ ignored so that the write fails with EFBIG instead of ending the
// process. No cut frame stays behind, nor a temporary file, the folder the
// host created goes again, and the message says why.
TEST(ExampleHostOnTheSample, AFailedWriteLeavesNoCutFrameAndSaysWhy) {
  const std::string path = samplePath();
  if (path.empty()) {
    GTEST_SKIP() << "the sample stream is absent";
  }
  const fs::path folder = freshFolder("full");
  const fs::path frames = folder / "frames";
  const std::vector<std::string> arguments{
      "/bin/sh", "-c", "ulimit -f 1000 && trap '' XFSZ && exec \"$0\" \"$@\"", BRLX_EXAMPLE_HOST, "--threads", "1",
      path,      frames.string()};
  const HostRun run = runHost(arguments, folder / "output.txt");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("brellix-decode: cannot write " + (frames / "frame_0000.ply").string() + ": " +
                            std::strerror(EFBIG) + "\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find(" frames, "), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(frames)) << "the created folder stays, holding what the host left";
  fs::remove_all(folder);
}

}  // namespace
}  // namespace pcc::test
