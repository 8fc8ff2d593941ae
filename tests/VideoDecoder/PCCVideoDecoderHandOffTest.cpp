// Decoded-video hand-off: lossless HEVC fixtures decoded into occupancy,
// geometry and attribute videos, every stored sample checked against the
// pictures that were encoded.
#include "VideoDecoder/PCCVideoDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "HevcFixtureEncoder.h"
#include "VideoDecoder/ColorConverter.h"

namespace pcc {
namespace {

constexpr int WIDTH = 64;
constexpr int HEIGHT = 64;
constexpr int PICTURES = 3;
constexpr int CODEC_HEVC = 1;

// One lossless fixture per pixel format, encoded once for the whole binary.
const test::HevcFixture& fixtureFor(const std::string& pixelFormat) {
  static std::map<std::string, test::HevcFixture> fixtures;
  auto it = fixtures.find(pixelFormat);
  if (it == fixtures.end()) {
    it = fixtures.emplace(pixelFormat, test::encodeHevcFixture(pixelFormat, WIDTH, HEIGHT, PICTURES)).first;
  }
  return it->second;
}

// A decoded value brought to the nominal depth: the decoder rescales whenever
// the two depths differ and keeps the value when they are equal.
uint32_t atNominalDepth(uint32_t value, int codedDepth, int nominalDepth) {
  return codedDepth > nominalDepth ? value >> (codedDepth - nominalDepth) : value << (nominalDepth - codedDepth);
}

struct DepthCase {
  int nominalDepth;
  uint8_t msbAlignFlag;
};

// Nominal depth equal to the coded depth with either flag, two below, two above.
std::vector<DepthCase> depthCases(int codedDepth) {
  return {{codedDepth, 0}, {codedDepth, 1}, {codedDepth - 2, 0}, {codedDepth + 2, 0}};
}

std::string describe(const test::HevcFixture& fixture, const DepthCase& depth) {
  return fixture.pixelFormat + " nominal depth " + std::to_string(depth.nominalDepth) + " flag " +
         std::to_string(depth.msbAlignFlag);
}

// Fixture bytes in a record of the given key, over a copy the decoder may rewrite.
struct FixtureRecord {
  FixtureRecord(const test::HevcFixture& fixture, int32_t type)
      : bytes(fixture.bitstream), record(type, bytes.data(), static_cast<uint32_t>(bytes.size())) {}
  std::vector<uint8_t> bytes;
  VideoBitstream record;
};

class HandOff : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_decoder.init(false, "", false, 2)); }

  // Runs check(fixture, depth, video) after decoding each fixture of the list
  // at each depth case into a video of the key's kind: the occupancy video
  // allocated by the decoder, the others allocated here.
  template <typename Video, typename Check>
  void forEachDecode(std::initializer_list<const char*> formats, int32_t key, Check&& check) {
    for (const char* format : formats) {
      const test::HevcFixture& fixture = fixtureFor(format);
      ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
      for (const DepthCase& depth : depthCases(fixture.bitDepth)) {
        SCOPED_TRACE(describe(fixture, depth));
        Video video;
        FixtureRecord input(fixture, key);
        if constexpr (std::is_same_v<Video, PCCVideoOccupancy>) {
          // The frame at occupancy precision 1.
          m_decoder.setNumFrames(PICTURES);
          ASSERT_TRUE(m_decoder.decodeBitstream(video, input.record, CODEC_HEVC, depth.nominalDepth,
                                                depth.msbAlignFlag, ExpectedPictureSize{WIDTH, HEIGHT, true}));
        } else {
          const bool attribute = std::is_same_v<Video, PCCVideoAttribute>;
          ASSERT_TRUE(video.allocateFrames(PICTURES, WIDTH, HEIGHT,
                                           attribute ? COLOR_FORMAT_YUV444 : COLOR_FORMAT_YUV400));
          ASSERT_TRUE(
              m_decoder.decodeBitstream(video, input.record, CODEC_HEVC, depth.nominalDepth, depth.msbAlignFlag));
        }
        ASSERT_EQ(video.getNumFrames(), size_t(PICTURES));
        ASSERT_EQ(video.getNumDecodedFrames(), size_t(PICTURES));
        ASSERT_EQ(video.getWidth(), uint32_t(WIDTH));
        ASSERT_EQ(video.getHeight(), uint32_t(HEIGHT));
        check(fixture, depth, video);
      }
    }
  }

  PCCVideoDecoder m_decoder;
};

// Plane 0 of every frame against the fixture's luma brought to the nominal depth.
template <typename T, size_t Planes>
void expectLumaFrames(const test::HevcFixture& fixture, const DepthCase& depth, PCCVideo<T, Planes>& video) {
  const uint32_t largest = (1u << (8 * sizeof(T))) - 1;
  for (int f = 0; f < PICTURES; ++f) {
    const T* plane = video.getFrame(f).m_planes[0];
    for (int y = 0; y < HEIGHT; ++y) {
      for (int x = 0; x < WIDTH; ++x) {
        // Values beyond the word saturate (bytes of deep occupancy).
        const uint32_t expected = std::min(
            atNominalDepth(fixture.sample(f, 0, x, y), fixture.bitDepth, depth.nominalDepth), largest);
        ASSERT_EQ(plane[y * WIDTH + x], expected) << "picture " << f << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(HandOff, OccupancyHoldsLumaAtTheNominalDepthInBytes) {
  forEachDecode<PCCVideoOccupancy>(
      {"gray", "yuv420p10le", "gray12le"}, VIDEO_OCCUPANCY,
      [](const test::HevcFixture& fixture, const DepthCase& depth, PCCVideoOccupancy& video) {
        EXPECT_EQ(video.getColorFormat(), COLOR_FORMAT_YUV400);
        expectLumaFrames(fixture, depth, video);
      });
}

TEST_F(HandOff, GeometryHoldsLumaAtTheNominalDepthInTheLowBits) {
  forEachDecode<PCCVideoGeometry>(
      {"gray", "yuv420p", "yuv420p10le", "gray12le"}, VIDEO_GEOMETRY,
      [](const test::HevcFixture& fixture, const DepthCase& depth, PCCVideoGeometry& video) {
        EXPECT_EQ(video.getColorFormat(), COLOR_FORMAT_YUV400);
        expectLumaFrames(fixture, depth, video);
      });
}

// Expected attribute planes of one picture, in the video's plane order.
struct ExpectedAttribute {
  std::vector<uint16_t> planes[3];
};

// Planar GBR: R, G, B from FFmpeg's planes 2, 0, 1, low-aligned. Y'CbCr 4:4:4:
// every plane MSB-aligned. Y'CbCr 4:2:0 and 4:2:2: luma MSB-aligned, chroma as
// the converter up-samples the encoded planes. Grey: luma MSB-aligned, neutral
// chroma.
ExpectedAttribute expectedAttribute(const test::HevcFixture& fixture, int picture, int nominalDepth,
                                    uint8_t msbAlignFlag) {
  const size_t samples = size_t(fixture.width) * fixture.height;
  const int msbShift = 16 - nominalDepth;
  ExpectedAttribute expected;
  auto rescaled = [&](int plane, size_t i, int shift) {
    return static_cast<uint16_t>(
        atNominalDepth(fixture.pictures[picture][plane][i], fixture.bitDepth, nominalDepth) << shift);
  };
  if (fixture.pixelFormat.rfind("gbrp", 0) == 0) {
    const int source[3] = {2, 0, 1};
    for (int p = 0; p < 3; ++p) {
      for (size_t i = 0; i < samples; ++i) {
        expected.planes[p].push_back(rescaled(source[p], i, 0));
      }
    }
    return expected;
  }
  for (size_t i = 0; i < samples; ++i) {
    expected.planes[0].push_back(rescaled(0, i, msbShift));
  }
  if (fixture.planeCount == 1) {
    expected.planes[1].assign(samples, 1u << 15);
    expected.planes[2].assign(samples, 1u << 15);
    return expected;
  }
  if (fixture.chromaShiftX == 0) {
    for (int p = 1; p < 3; ++p) {
      for (size_t i = 0; i < samples; ++i) {
        expected.planes[p].push_back(rescaled(p, i, msbShift));
      }
    }
    return expected;
  }
  const auto width = static_cast<uint32_t>(fixture.width);
  const auto height = static_cast<uint32_t>(fixture.height);
  const auto chromaWidth = static_cast<uint32_t>(fixture.planeWidth(1));
  const auto chromaHeight = static_cast<uint32_t>(fixture.planeHeight(1));
  const int flag = fixture.bitDepth != nominalDepth ? 1 : msbAlignFlag;
  expected.planes[1].assign(samples, 0);
  expected.planes[2].assign(samples, 0);
  ColorConverter converter;
  const std::vector<uint16_t>& cb = fixture.pictures[picture][1];
  const std::vector<uint16_t>& cr = fixture.pictures[picture][2];
  if (fixture.bitDepth <= 8) {
    const std::vector<uint8_t> cb8(cb.begin(), cb.end());
    const std::vector<uint8_t> cr8(cr.begin(), cr.end());
    converter.upsampleChromaMsb16(cb8.data(), cr8.data(), chromaWidth, chromaHeight, chromaWidth,
                                  expected.planes[1].data(), expected.planes[2].data(), height, width,
                                  fixture.bitDepth, nominalDepth, flag);
  } else {
    converter.upsampleChromaMsb16(cb.data(), cr.data(), chromaWidth, chromaHeight, chromaWidth,
                                  expected.planes[1].data(), expected.planes[2].data(), height, width,
                                  fixture.bitDepth, nominalDepth, flag);
  }
  return expected;
}

void expectAttributeFrames(const test::HevcFixture& fixture, PCCVideoAttribute& video, const DepthCase& depth) {
  const size_t samples = size_t(fixture.width) * fixture.height;
  for (int f = 0; f < PICTURES; ++f) {
    const ExpectedAttribute expected = expectedAttribute(fixture, f, depth.nominalDepth, depth.msbAlignFlag);
    for (int p = 0; p < 3; ++p) {
      const uint16_t* plane = video.getFrame(f).m_planes[p];
      for (size_t i = 0; i < samples; ++i) {
        ASSERT_EQ(plane[i], expected.planes[p][i])
            << "picture " << f << " plane " << p << " at " << i % fixture.width << "," << i / fixture.width;
      }
    }
  }
}

TEST_F(HandOff, AttributeHoldsThePlanesOfEveryPixelFormat) {
  forEachDecode<PCCVideoAttribute>(
      {"gray", "gray10le", "yuv420p", "yuv420p10le", "yuv420p12le", "yuv422p", "yuv422p10le", "yuv422p12le",
       "yuv444p", "yuv444p10le", "yuv444p12le", "gbrp", "gbrp10le", "gbrp12le"},
      VIDEO_ATTRIBUTE, [](const test::HevcFixture& fixture, const DepthCase& depth, PCCVideoAttribute& video) {
        const bool gbr = fixture.pixelFormat.rfind("gbrp", 0) == 0;
        EXPECT_EQ(video.getColorFormat(), gbr ? COLOR_FORMAT_RGB444 : COLOR_FORMAT_YUV444);
        expectAttributeFrames(fixture, video, depth);
      });
}

// Independent of the up-sampling filter: 4:2:2 chroma keeps every source
// sample on the even output columns, Cb in plane 1 and Cr in plane 2.
TEST_F(HandOff, Yuv422ChromaSamplesStayOnTheEvenColumns) {
  forEachDecode<PCCVideoAttribute>(
      {"yuv422p", "yuv422p10le"}, VIDEO_ATTRIBUTE,
      [](const test::HevcFixture& fixture, const DepthCase& depth, PCCVideoAttribute& video) {
        for (int f = 0; f < PICTURES; ++f) {
          for (int p = 1; p < 3; ++p) {
            const uint16_t* plane = video.getFrame(f).m_planes[p];
            for (int y = 0; y < HEIGHT; ++y) {
              for (int j = 0; j < WIDTH / 2; ++j) {
                const uint32_t expected =
                    atNominalDepth(fixture.sample(f, p, j, y), fixture.bitDepth, depth.nominalDepth)
                    << (16 - depth.nominalDepth);
                ASSERT_EQ(plane[y * WIDTH + 2 * j], expected)
                    << "picture " << f << " plane " << p << " at " << j << "," << y;
              }
            }
          }
        }
      });
}

}  // namespace
}  // namespace pcc
