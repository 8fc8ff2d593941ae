#include "Common/PCCVideo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace pcc {
namespace {

bool isAligned(const void* p, size_t alignment) { return reinterpret_cast<uintptr_t>(p) % alignment == 0; }

// Every frame record of the video points at the start of its own block, at the
// video's size, and every plane of it can be written in full.
template <typename T, size_t Planes>
void expectFramesInTheirBlocks(PCCVideo<T, Planes>& video) {
  const size_t planeSamples = size_t(video.getWidth()) * video.getHeight();
  ASSERT_LE(video.getNumFrames(), video.getNumFrameBuffers());
  ASSERT_GE(video.getFrameBufferSize(), planeSamples * sizeof(T) * Planes);
  for (size_t i = 0; i < video.getNumFrames(); ++i) {
    PCCVideoFrame<T>& frame = video.getFrame(i);
    EXPECT_EQ(frame.getWidth(), video.getWidth());
    EXPECT_EQ(frame.getHeight(), video.getHeight());
    EXPECT_EQ(frame.m_planes[0], video.getFrameBuffer(i));
    for (size_t p = 0; p < 3; ++p) {
      if (p >= Planes) {
        EXPECT_EQ(frame.m_planes[p], nullptr);
        continue;
      }
      EXPECT_EQ(frame.m_planes[p], frame.m_planes[0] + p * planeSamples);
      std::memset(frame.m_planes[p], 0x5A, planeSamples * sizeof(T));
    }
  }
  for (size_t i = 0; i < video.getNumFrameBuffers(); ++i) {
    EXPECT_TRUE(isAligned(video.getFrameBuffer(i), 32)) << i;
  }
}

struct AllocationStep {
  uint32_t frames, width, height;
  uint32_t blockSize;
  size_t blocks;
  size_t blocksKept;  // leading blocks that must be the same as before the call
  bool traced;
};

void runSequence(const std::vector<AllocationStep>& steps) {
  PCCVideoGeometry video;
  std::vector<const uint16_t*> before;
  for (const AllocationStep& s : steps) {
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(video.allocateFrames(s.frames, s.width, s.height, COLOR_FORMAT_YUV400));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(video.getNumFrames(), s.frames);
    EXPECT_EQ(video.getWidth(), s.width);
    EXPECT_EQ(video.getHeight(), s.height);
    EXPECT_EQ(video.getColorFormat(), COLOR_FORMAT_YUV400);
    EXPECT_EQ(video.getFrameBufferSize(), s.blockSize);
    EXPECT_EQ(video.getNumFrameBuffers(), s.blocks);
    for (size_t i = 0; i < s.blocksKept; ++i) {
      EXPECT_EQ(video.getFrameBuffer(i), before[i]) << "block " << i;
    }
    expectFramesInTheirBlocks(video);
    if (s.traced) {
      EXPECT_NE(out.find("video realloced => old frame size: "), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "");
    }
    before.clear();
    for (size_t i = 0; i < video.getNumFrameBuffers(); ++i) before.push_back(video.getFrameBuffer(i));
  }
}

TEST(PCCVideo, BlocksAreKeptAndReplacedOnlyForLargerFrames) {
  runSequence({
      {4, 64, 32, 4096, 4, 0, true},
      {4, 32, 32, 4096, 4, 4, false},  // smaller frames: same blocks, no message
      {6, 64, 64, 8192, 6, 0, true},   // larger: all blocks replaced
      {2, 64, 64, 8192, 6, 6, false},  // fewer frames: six blocks kept
  });
  runSequence({
      {4, 64, 64, 8192, 4, 0, true},
      {8, 32, 32, 8192, 8, 4, false},  // four more blocks of the common size
      {8, 64, 64, 8192, 8, 8, false},
  });
}

TEST(PCCVideo, ReallocationTraceGivesBothSizes) {
  PCCVideoGeometry video;
  ASSERT_TRUE(video.allocateFrames(4, 64, 32, COLOR_FORMAT_YUV400));
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(video.allocateFrames(6, 64, 64, COLOR_FORMAT_YUV400));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "video realloced => old frame size: 4096, new frame size: 8192\n");
}

TEST(PCCVideo, PlaneLayout) {
  PCCVideoAttribute attribute;
  ASSERT_TRUE(attribute.allocateFrames(2, 10, 10, COLOR_FORMAT_YUV444));
  EXPECT_EQ(attribute.getFrameBufferSize(), 600u);
  for (size_t i = 0; i < 2; ++i) {
    const PCCVideoFrame<uint16_t>& frame = attribute.getFrame(i);
    EXPECT_EQ(frame.m_planes[1] - frame.m_planes[0], 100);
    EXPECT_EQ(frame.m_planes[2] - frame.m_planes[0], 200);
  }
  expectFramesInTheirBlocks(attribute);

  PCCVideoOccupancy occupancy;
  ASSERT_TRUE(occupancy.allocateFrames(3, 7, 5, COLOR_FORMAT_YUV400));
  EXPECT_EQ(occupancy.getFrameBufferSize(), 35u);
  expectFramesInTheirBlocks(occupancy);
}

TEST(PCCVideo, FailedAllocationLeavesNoFrame) {
  struct Case {
    uint32_t width, height;
  };
  // Frames whose byte size overflows 32 bits, or whose side a frame record
  // cannot hold.
  for (const Case& c : {Case{65535, 65535}, Case{40000, 40000}, Case{65536, 1}, Case{1, 70000}}) {
    PCCVideoAttribute video;
    ASSERT_TRUE(video.allocateFrames(3, 16, 8, COLOR_FORMAT_YUV444));
    const uint16_t* block0 = video.getFrameBuffer(0);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(video.allocateFrames(3, c.width, c.height, COLOR_FORMAT_YUV444));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR: video memory allocation failure!\n");
    EXPECT_EQ(video.getNumFrames(), 0u);
    EXPECT_EQ(video.getWidth(), 0u);
    EXPECT_EQ(video.getHeight(), 0u);
    // The blocks that were there stay for a later call.
    EXPECT_EQ(video.getNumFrameBuffers(), 3u);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(video.allocateFrames(2, 16, 8, COLOR_FORMAT_YUV444));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(video.getFrameBuffer(0), block0);
    expectFramesInTheirBlocks(video);
  }
  // The largest frame of a one-byte video that a record can describe is fine
  // to ask for; its size fits in 32 bits.
  PCCVideoOccupancy narrow;
  ASSERT_TRUE(narrow.allocateFrames(1, 65535, 1, COLOR_FORMAT_YUV400));
  EXPECT_EQ(narrow.getFrame(0).getWidth(), 65535);
}

TEST(PCCVideo, FormatsAndEmptyStates) {
  struct Case {
    PCCVideoColorFormat format;
    bool is444, isYuv444Or400;
  };
  for (const Case& c : {Case{COLOR_FORMAT_UNKNOWN, false, false}, Case{COLOR_FORMAT_RGB444, true, false},
                        Case{COLOR_FORMAT_YUV444, true, true}, Case{COLOR_FORMAT_YUV422, false, false},
                        Case{COLOR_FORMAT_YUV420, false, false}, Case{COLOR_FORMAT_YUV400, false, true}}) {
    PCCVideoAttribute video;
    ASSERT_TRUE(video.allocateFrames(1, 2, 2, c.format));
    EXPECT_EQ(video.is444(), c.is444) << c.format;
    EXPECT_EQ(video.isYuv444Or400(), c.isYuv444Or400) << c.format;
  }

  PCCVideoAttribute video;
  ASSERT_TRUE(video.allocateFrames(2, 4, 4, COLOR_FORMAT_YUV444));
  video.setColorFormat(COLOR_FORMAT_RGB444);
  EXPECT_EQ(video.getColorFormat(), COLOR_FORMAT_RGB444);
  video.freeFrames();
  EXPECT_EQ(video.getNumFrames(), 0u);
  EXPECT_EQ(video.getNumFrameBuffers(), 0u);
  EXPECT_EQ(video.getFrameBufferSize(), 0u);
  EXPECT_EQ(video.getWidth(), 0u);  // no frame, no size
  EXPECT_EQ(video.getHeight(), 0u);
  EXPECT_EQ(video.getColorFormat(), COLOR_FORMAT_RGB444);

  // No frame asked for: the video holds none and reads as 0 x 0.
  ASSERT_TRUE(video.allocateFrames(0, 4, 4, COLOR_FORMAT_YUV444));
  EXPECT_EQ(video.getNumFrames(), 0u);
  EXPECT_EQ(video.getWidth(), 0u);
}

// A frame without its block reads as absent: no planes, size 0.
template <typename T>
bool isAbsent(const PCCVideoFrame<T>& frame) {
  return frame.m_planes[0] == nullptr && frame.m_planes[1] == nullptr && frame.m_planes[2] == nullptr &&
         frame.getWidth() == 0 && frame.getHeight() == 0;
}

// Sized frames take no block until they ask for theirs; they take the block
// of their own entry, kept from earlier sizing calls, and a frame that holds
// one keeps it.
TEST(PCCVideo, SizedFramesTakeTheirBlocksWhenAsked) {
  PCCVideoAttribute video;
  ASSERT_TRUE(video.sizeFrames(64, 16, 8, COLOR_FORMAT_YUV444));
  EXPECT_EQ(video.getNumFrames(), 64u);
  EXPECT_EQ(video.getWidth(), 16u);
  EXPECT_EQ(video.getHeight(), 8u);
  EXPECT_EQ(video.getColorFormat(), COLOR_FORMAT_YUV444);
  EXPECT_EQ(video.getFrameBufferSize(), 16u * 8 * 3 * 2);
  EXPECT_EQ(video.getNumFrameBuffers(), 0u);
  for (size_t i = 0; i < 64; ++i) {
    EXPECT_TRUE(isAbsent(video.getFrame(i))) << i;
  }

  ASSERT_TRUE(video.allocateFrame(5));
  ASSERT_TRUE(video.allocateFrame(63));
  EXPECT_EQ(video.getNumFrameBuffers(), 2u);
  EXPECT_TRUE(isAbsent(video.getFrame(4)));
  for (size_t i : {5, 63}) {
    const PCCVideoFrame<uint16_t>& frame = video.getFrame(i);
    EXPECT_EQ(frame.m_planes[0], video.getFrameBuffer(i));
    EXPECT_EQ(frame.m_planes[1], frame.m_planes[0] + 16 * 8);
    EXPECT_EQ(frame.m_planes[2], frame.m_planes[0] + 2 * 16 * 8);
    EXPECT_EQ(frame.getWidth(), 16);
    EXPECT_EQ(frame.getHeight(), 8);
    EXPECT_TRUE(isAligned(frame.m_planes[0], 32));
  }
  const uint16_t* block5 = video.getFrameBuffer(5);
  ASSERT_TRUE(video.allocateFrame(5));
  EXPECT_EQ(video.getFrame(5).m_planes[0], block5);
  EXPECT_FALSE(video.allocateFrame(64));
  EXPECT_EQ(video.getNumFrameBuffers(), 2u);

  // The next group, of fewer and smaller frames: every frame absent again,
  // the blocks kept for the frames of their entries.
  ASSERT_TRUE(video.sizeFrames(8, 8, 8, COLOR_FORMAT_YUV444));
  EXPECT_EQ(video.getNumFrameBuffers(), 2u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_TRUE(isAbsent(video.getFrame(i))) << i;
  }
  ASSERT_TRUE(video.allocateFrame(5));
  EXPECT_EQ(video.getFrame(5).m_planes[0], block5);
  EXPECT_EQ(video.getFrame(5).m_planes[1], block5 + 64);
  EXPECT_EQ(video.getFrame(5).getWidth(), 8);
  EXPECT_NE(video.getFrameBuffer(63), nullptr);

  // A larger frame replaces them all, before any frame takes one.
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(video.sizeFrames(2, 32, 32, COLOR_FORMAT_YUV444));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("video realloced => old frame size: 768, new frame size: 6144"), std::string::npos) << out;
  EXPECT_EQ(video.getNumFrameBuffers(), 0u);
  EXPECT_EQ(video.getFrameBufferSize(), 6144u);

  // Sizes a frame record cannot hold fail as allocateFrames does.
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(video.sizeFrames(2, 65536, 1, COLOR_FORMAT_YUV444));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR: video memory allocation failure!\n");
  EXPECT_EQ(video.getNumFrames(), 0u);
  EXPECT_EQ(video.getWidth(), 0u);
  EXPECT_FALSE(video.allocateFrame(0));
}

// Sizing resets the decoded-frame count; allocating a frame leaves it.
TEST(PCCVideo, DecodedFrameCountAcrossSizing) {
  PCCVideoGeometry video;
  ASSERT_TRUE(video.sizeFrames(4, 8, 8, COLOR_FORMAT_YUV400));
  ASSERT_TRUE(video.allocateFrame(0));
  video.setNumDecodedFrames(1);
  ASSERT_TRUE(video.allocateFrame(1));
  EXPECT_EQ(video.getNumDecodedFrames(), 1u);
  ASSERT_TRUE(video.sizeFrames(4, 8, 8, COLOR_FORMAT_YUV400));
  EXPECT_EQ(video.getNumDecodedFrames(), 0u);
}

// Frame jobs give their own frames their blocks at the same time: each takes
// its own entry, and every frame ends with a block of its own (the thread
// sanitizer sees any race).
TEST(PCCVideo, FramesTakeTheirBlocksFromSeveralThreadsAtOnce) {
  constexpr size_t FRAMES = 64;
  constexpr size_t THREADS = 8;
  for (int round = 0; round < 2; ++round) {
    PCCVideoGeometry video;
    ASSERT_TRUE(video.sizeFrames(FRAMES, 24, 16, COLOR_FORMAT_YUV400));
    std::vector<std::thread> threads;
    std::vector<int> failures(THREADS, 0);
    for (size_t t = 0; t < THREADS; ++t) {
      threads.emplace_back([&video, &failures, t] {
        for (size_t i = t; i < FRAMES; i += THREADS) {
          if (!video.allocateFrame(i)) {
            ++failures[t];
            continue;
          }
          std::fill_n(video.getFrame(i).m_planes[0], 24 * 16, static_cast<uint16_t>(i));
        }
      });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
    EXPECT_EQ(std::count(failures.begin(), failures.end(), 0), static_cast<long>(THREADS));
    EXPECT_EQ(video.getNumFrameBuffers(), FRAMES);
    for (size_t i = 0; i < FRAMES; ++i) {
      const PCCVideoFrame<uint16_t>& frame = video.getFrame(i);
      ASSERT_EQ(frame.m_planes[0], video.getFrameBuffer(i)) << i;
      EXPECT_EQ(frame.m_planes[0][0], i);
      EXPECT_EQ(frame.m_planes[0][24 * 16 - 1], i);
    }
  }
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PCCVideo, WriteToFileDumpsFramesPlaneByPlane) {
  PCCVideoAttribute video;
  ASSERT_TRUE(video.allocateFrames(2, 4, 2, COLOR_FORMAT_YUV444));
  // Sample value: frame * 0x1000 + plane * 0x100 + index in the plane.
  for (size_t f = 0; f < 2; ++f) {
    for (size_t p = 0; p < 3; ++p) {
      for (size_t i = 0; i < 8; ++i) video.getFrame(f).m_planes[p][i] = uint16_t(f * 0x1000 + p * 0x100 + i);
    }
  }
  const std::string path = ::testing::TempDir() + "brellix_video_dump.yuv";
  ASSERT_TRUE(video.writeToFile(path));
  const std::vector<uint8_t> bytes = readFile(path);
  ASSERT_EQ(bytes.size(), 96u);
  for (size_t k = 0; k < 48; ++k) {
    const size_t f = k / 24, p = (k / 8) % 3, i = k % 8;
    EXPECT_EQ(bytes[2 * k], i) << k;  // little-endian low byte first
    EXPECT_EQ(bytes[2 * k + 1], f * 0x10 + p) << k;
  }

  PCCVideoOccupancy occupancy;
  ASSERT_TRUE(occupancy.allocateFrames(2, 3, 1, COLOR_FORMAT_YUV400));
  for (size_t f = 0; f < 2; ++f) {
    for (size_t i = 0; i < 3; ++i) occupancy.getFrame(f).m_planes[0][i] = uint8_t(10 * f + i);
  }
  ASSERT_TRUE(occupancy.writeToFile(path));
  EXPECT_EQ(readFile(path), std::vector<uint8_t>({0, 1, 2, 10, 11, 12}));

  // Absent frames are left out of the dump.
  ASSERT_TRUE(occupancy.sizeFrames(3, 3, 1, COLOR_FORMAT_YUV400));
  ASSERT_TRUE(occupancy.allocateFrame(1));
  for (size_t i = 0; i < 3; ++i) occupancy.getFrame(1).m_planes[0][i] = uint8_t(20 + i);
  ASSERT_TRUE(occupancy.writeToFile(path));
  EXPECT_EQ(readFile(path), std::vector<uint8_t>({20, 21, 22}));
  std::remove(path.c_str());

  EXPECT_FALSE(video.writeToFile("/nonexistent-folder-brellix/video_rec"));
}

}  // namespace
}  // namespace pcc
