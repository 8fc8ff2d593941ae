// Pictures held as FFmpeg decoded them and stored later: lossless fixtures
// decoded with holding on, their pictures stored in a shuffled order from two
// threads at once, checked sample for sample against the decode that stores
// at once; the held count, frames never stored, a later decode letting go of
// the earlier one's pictures, which videos the video decoder holds, and the
// picture pool a core keeps across decodes; 8-bit pictures read in place.
#include "VideoDecoder/FfmpegVideoDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include "HevcFixtureEncoder.h"
#include "VideoDecoder/ColorConverter.h"
#include "VideoDecoder/PCCVideoDecoder.h"

namespace pcc {
namespace {

constexpr int CODEC_HEVC = 1;
// Not a multiple of FFmpeg's line alignment, so the pictures have padded rows.
constexpr int WIDTH = 72;
constexpr int HEIGHT = 40;
constexpr int PICTURES = 5;
constexpr uint16_t SENTINEL = 0x5A5A;

template <typename T, size_t Planes>
bool allocate(PCCVideo<T, Planes>& video, size_t frames, int width, int height) {
  return video.allocateFrames(static_cast<uint32_t>(frames), static_cast<uint32_t>(width),
                              static_cast<uint32_t>(height), Planes == 3 ? COLOR_FORMAT_YUV444 : COLOR_FORMAT_YUV400);
}

template <typename T, size_t Planes>
void fillSentinel(PCCVideo<T, Planes>& video, size_t frame) {
  const size_t samples = size_t(video.getWidth()) * video.getHeight();
  for (size_t p = 0; p < Planes; ++p) {
    std::fill_n(video.getFrame(frame).m_planes[p], samples, static_cast<T>(SENTINEL));
  }
}

template <typename T, size_t Planes>
bool isSentinel(const PCCVideo<T, Planes>& video, size_t frame) {
  const size_t samples = size_t(video.getWidth()) * video.getHeight();
  for (size_t p = 0; p < Planes; ++p) {
    const T* plane = video.getFrame(frame).m_planes[p];
    if (std::any_of(plane, plane + samples, [](T s) { return s != static_cast<T>(SENTINEL); })) {
      return false;
    }
  }
  return true;
}

// Every sample of frame f of both videos (of one size) is the same.
template <typename T, size_t Planes>
bool sameFrame(const PCCVideo<T, Planes>& a, const PCCVideo<T, Planes>& b, size_t f) {
  const size_t bytes = size_t(a.getWidth()) * a.getHeight() * sizeof(T);
  for (size_t p = 0; p < Planes; ++p) {
    if (std::memcmp(a.getFrame(f).m_planes[p], b.getFrame(f).m_planes[p], bytes) != 0) {
      return false;
    }
  }
  return true;
}

// The fixture decoded by a core that stores every picture at once.
template <typename Video>
void decodeDirectly(const test::HevcFixture& fixture, Video& video, int nominalDepth, int msbAlignFlag) {
  FfmpegVideoDecoder core;
  ASSERT_TRUE(core.init(2));
  ASSERT_TRUE(allocate(video, fixture.pictures.size(), fixture.width, fixture.height));
  ASSERT_TRUE(core.decode(CODEC_HEVC, fixture.bitstream.data(), static_cast<uint32_t>(fixture.bitstream.size()), video,
                          nominalDepth, msbAlignFlag));
  EXPECT_EQ(core.getNumHeldPictures(), 0u);
}

// The fixture decoded by a core that holds its pictures, into a video of
// sentinel samples.
template <typename Video>
void decodeHolding(FfmpegVideoDecoder& core, const test::HevcFixture& fixture, Video& video, int nominalDepth,
                   int msbAlignFlag) {
  ASSERT_TRUE(core.init(2));
  core.setHoldPictures(true);
  ASSERT_TRUE(allocate(video, PICTURES, WIDTH, HEIGHT));
  for (size_t f = 0; f < PICTURES; ++f) {
    fillSentinel(video, f);
  }
  ASSERT_TRUE(core.decode(CODEC_HEVC, fixture.bitstream.data(), static_cast<uint32_t>(fixture.bitstream.size()), video,
                          nominalDepth, msbAlignFlag));
}

struct HoldCase {
  const char* format;
  bool attribute;  // else geometry
  int nominalDepth;
  int msbAlignFlag;
};

// Decodes the case with holding, checks nothing was stored, stores all
// pictures but one in a shuffled order from two threads, then lets the last
// one go unstored.
template <typename Video>
void holdStoreAndRelease(const test::HevcFixture& fixture, const HoldCase& c) {
  Video direct;
  decodeDirectly(fixture, direct, c.nominalDepth, c.msbAlignFlag);

  FfmpegVideoDecoder core;
  Video held;
  decodeHolding(core, fixture, held, c.nominalDepth, c.msbAlignFlag);
  EXPECT_EQ(core.getNumDecodedFrames(), PICTURES);
  EXPECT_EQ(held.getNumDecodedFrames(), size_t(PICTURES));
  EXPECT_EQ(held.getColorFormat(), direct.getColorFormat());
  ASSERT_EQ(core.getNumHeldPictures(), size_t(PICTURES));
  for (size_t f = 0; f < PICTURES; ++f) {
    EXPECT_TRUE(isSentinel(held, f)) << "frame " << f << " stored before its store call";
  }

  std::vector<size_t> order(PICTURES);
  std::iota(order.begin(), order.end(), size_t(0));
  std::mt19937 random(7);
  std::shuffle(order.begin(), order.end(), random);
  const size_t neverStored = order.back();
  order.pop_back();
  // Each thread its own converter, its own frames, both at once.
  auto storeEvery = [&](size_t first) {
    ColorConverter converter;
    for (size_t i = first; i < order.size(); i += 2) {
      core.storeHeldPicture(order[i], held, converter);
    }
  };
  std::thread other(storeEvery, 1);
  storeEvery(0);
  other.join();

  EXPECT_EQ(core.getNumHeldPictures(), 1u);
  for (size_t f : order) {
    EXPECT_TRUE(sameFrame(held, direct, f)) << "frame " << f;
  }
  EXPECT_TRUE(isSentinel(held, neverStored));
  // A stored picture has been let go: storing it again writes nothing.
  ColorConverter converter;
  fillSentinel(held, order[0]);
  core.storeHeldPicture(order[0], held, converter);
  EXPECT_TRUE(isSentinel(held, order[0]));

  core.releaseHeldPictures();
  EXPECT_EQ(core.getNumHeldPictures(), 0u);
  core.storeHeldPicture(neverStored, held, converter);
  EXPECT_TRUE(isSentinel(held, neverStored));
  EXPECT_EQ(held.getNumDecodedFrames(), size_t(PICTURES));
}

TEST(FfmpegVideoDecoderHold, StoredPicturesMatchTheDirectDecodeInAnyOrderFromTwoThreads) {
  // 8-bit and 10-bit Y'CbCr 4:2:0 attributes (up-sampled chroma), 10-bit
  // brought to 8 (the MSB-align flag forced), GBR; grey and 4:2:0 geometry
  // at and below the coded depth.
  const HoldCase cases[] = {
      {"yuv420p", true, 8, 0},     {"yuv420p10le", true, 10, 0}, {"yuv420p10le", true, 8, 0},
      {"gbrp", true, 8, 0},        {"gray", false, 8, 0},        {"gray10le", false, 10, 1},
      {"yuv420p10le", false, 9, 0},
  };
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(std::string(c.format) + (c.attribute ? " attribute" : " geometry") + " nominal depth " +
                 std::to_string(c.nominalDepth));
    const test::HevcFixture fixture = test::encodeHevcFixture(c.format, WIDTH, HEIGHT, PICTURES);
    ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
    if (c.attribute) {
      holdStoreAndRelease<PCCVideoAttribute>(fixture, c);
    } else {
      holdStoreAndRelease<PCCVideoGeometry>(fixture, c);
    }
  }
}

// Into a video whose frames wait for their pictures: holding gives no frame
// a block; each frame takes its own when its picture is stored, from
// whichever thread stores it, and a frame whose picture is never stored
// stays absent.
TEST(FfmpegVideoDecoderHold, FramesTakeTheirBlocksWhenTheirHeldPicturesAreStored) {
  const test::HevcFixture fixture = test::encodeHevcFixture("yuv420p", WIDTH, HEIGHT, PICTURES);
  ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
  PCCVideoAttribute direct;
  decodeDirectly(fixture, direct, 8, 0);

  FfmpegVideoDecoder core;
  ASSERT_TRUE(core.init(2));
  core.setHoldPictures(true);
  PCCVideoAttribute held;
  ASSERT_TRUE(held.sizeFrames(PICTURES, WIDTH, HEIGHT, COLOR_FORMAT_YUV444));
  ASSERT_TRUE(core.decode(CODEC_HEVC, fixture.bitstream.data(), static_cast<uint32_t>(fixture.bitstream.size()), held,
                          8, 0));
  EXPECT_EQ(held.getNumDecodedFrames(), size_t(PICTURES));
  EXPECT_EQ(held.getNumFrameBuffers(), 0u);
  for (size_t f = 0; f < PICTURES; ++f) {
    EXPECT_EQ(held.getFrame(f).m_planes[0], nullptr) << "frame " << f;
  }

  // Frames 0 to 3 from four threads at once, frame 4 never.
  std::vector<std::thread> threads;
  std::vector<int> stored(PICTURES - 1, 0);
  for (size_t f = 0; f + 1 < PICTURES; ++f) {
    threads.emplace_back([&, f] {
      ColorConverter converter;
      stored[f] = core.storeHeldPicture(f, held, converter) ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (size_t f = 0; f + 1 < PICTURES; ++f) {
    EXPECT_EQ(stored[f], 1) << "frame " << f;
    ASSERT_NE(held.getFrame(f).m_planes[0], nullptr) << "frame " << f;
    EXPECT_TRUE(sameFrame(held, direct, f)) << "frame " << f;
  }
  EXPECT_EQ(held.getNumFrameBuffers(), size_t(PICTURES - 1));
  core.releaseHeldPictures();
  ColorConverter converter;
  EXPECT_FALSE(core.storeHeldPicture(PICTURES - 1, held, converter));
  EXPECT_EQ(held.getFrame(PICTURES - 1).m_planes[0], nullptr);
  EXPECT_EQ(held.getFrame(PICTURES - 1).getWidth(), 0);
}

struct InPlaceCase {
  const char* format;
  bool attribute;  // else geometry
  int nominalDepth;
  int msbAlignFlag;
  bool luma;    // the luma plane may be read in place
  bool chroma;  // the chroma may be up-sampled in place
};

// Held pictures read where they lie give what the store would have kept.
template <typename Video>
void readInPlace(const test::HevcFixture& fixture, const InPlaceCase& c) {
  Video stored;
  decodeDirectly(fixture, stored, c.nominalDepth, c.msbAlignFlag);
  FfmpegVideoDecoder core;
  Video held;
  decodeHolding(core, fixture, held, c.nominalDepth, c.msbAlignFlag);
  const int shift = c.attribute ? 8 : 0;
  const size_t samples = size_t(WIDTH) * HEIGHT;
  ColorConverter converter;
  for (size_t f = 0; f < PICTURES; ++f) {
    SCOPED_TRACE("picture " + std::to_string(f));
    const PlaneView luma = core.heldLumaView(f, uint8_t(shift));
    ASSERT_EQ(!luma.empty(), c.luma);
    if (c.luma) {
      ASSERT_GE(luma.m_stride, size_t(WIDTH));
      ASSERT_TRUE(luma.is8Bit());
      ASSERT_EQ(luma.m_width, WIDTH);
      ASSERT_EQ(luma.m_height, HEIGHT);
      const auto* plane = stored.getFrame(f).m_planes[0];
      for (size_t y = 0; y < HEIGHT; ++y) {
        for (size_t x = 0; x < WIDTH; ++x) {
          ASSERT_EQ(plane[y * WIDTH + x], luma.samples<uint8_t>()[y * luma.m_stride + x] << shift) << x << ", " << y;
          // The view gives the stored value itself.
          ASSERT_EQ(plane[y * WIDTH + x], luma.valueAt(y * luma.m_stride + x)) << x << ", " << y;
        }
      }
    }
    // Rows of the width, and longer ones.
    for (const size_t chromaStride : {size_t(WIDTH), size_t(WIDTH + 24)}) {
      std::vector<uint8_t> cb(chromaStride * HEIGHT, 0xA5);
      std::vector<uint8_t> cr(chromaStride * HEIGHT, 0xA5);
      PlaneView cbView;
      PlaneView crView;
      ASSERT_EQ(core.upsampleHeldChroma(f, cb.data(), cr.data(), chromaStride, converter, 8, cbView, crView),
                c.chroma);
      if constexpr (std::is_same_v<Video, PCCVideoAttribute>) {
        for (size_t i = 0; c.chroma && i < samples; ++i) {
          const size_t at = (i / WIDTH) * chromaStride + i % WIDTH;
          ASSERT_EQ(stored.getFrame(f).m_planes[1][i], cb[at] << 8) << "Cb at " << i;
          ASSERT_EQ(stored.getFrame(f).m_planes[2][i], cr[at] << 8) << "Cr at " << i;
          ASSERT_EQ(stored.getFrame(f).m_planes[1][i], cbView.valueAt(at)) << "Cb view at " << i;
          ASSERT_EQ(stored.getFrame(f).m_planes[2][i], crView.valueAt(at)) << "Cr view at " << i;
        }
      }
      if (!c.chroma) {
        EXPECT_TRUE(std::all_of(cb.begin(), cb.end(), [](uint8_t v) { return v == 0xA5; }));
      }
    }
    // Rows shorter than the picture are refused.
    std::vector<uint8_t> small(samples, 0xA5);
    PlaneView cbView;
    PlaneView crView;
    EXPECT_FALSE(core.upsampleHeldChroma(f, small.data(), small.data(), WIDTH - 2, converter, 8, cbView, crView));
  }
  // Past the pictures, and once they are let go, nothing qualifies.
  EXPECT_TRUE(core.heldLumaView(PICTURES, 0).empty());
  core.releaseHeldPictures();
  EXPECT_TRUE(core.heldLumaView(0, 0).empty());
}

TEST(FfmpegVideoDecoderHold, EightBitPicturesReadInPlaceGiveWhatTheStoreKeeps) {
  const InPlaceCase cases[] = {
      {"yuv420p", true, 8, 0, true, true},        {"yuv420p", true, 8, 1, true, true},
      {"yuv420p", false, 8, 0, true, true},       {"gray", false, 8, 0, true, false},
      {"yuv444p", true, 8, 0, true, false},       {"gbrp", true, 8, 0, false, false},
      {"yuv420p10le", true, 10, 0, false, false}, {"yuv420p10le", true, 8, 0, false, false},
      {"yuv420p", true, 10, 0, false, false},
  };
  for (const InPlaceCase& c : cases) {
    SCOPED_TRACE(std::string(c.format) + (c.attribute ? " attribute" : " geometry") + " nominal depth " +
                 std::to_string(c.nominalDepth) + " flag " + std::to_string(c.msbAlignFlag));
    const test::HevcFixture fixture = test::encodeHevcFixture(c.format, WIDTH, HEIGHT, PICTURES);
    ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
    if (c.attribute) {
      readInPlace<PCCVideoAttribute>(fixture, c);
    } else {
      readInPlace<PCCVideoGeometry>(fixture, c);
    }
  }
}

TEST(FfmpegVideoDecoderHold, ADecodeLetsGoOfThePicturesTheLastOneStillHolds) {
  const test::HevcFixture first = test::encodeHevcFixture("yuv420p", WIDTH, HEIGHT, PICTURES);
  const test::HevcFixture second = test::encodeHevcFixture("gray10le", 32, 24, 3);
  ASSERT_FALSE(first.bitstream.empty()) << first.error;
  ASSERT_FALSE(second.bitstream.empty()) << second.error;
  PCCVideoAttribute firstDirect;
  decodeDirectly(first, firstDirect, 8, 0);
  PCCVideoGeometry secondDirect;
  decodeDirectly(second, secondDirect, 10, 0);

  FfmpegVideoDecoder core;
  ASSERT_TRUE(core.init(3));
  core.setHoldPictures(true);
  ColorConverter converter;
  PCCVideoAttribute firstVideo;
  ASSERT_TRUE(allocate(firstVideo, PICTURES, WIDTH, HEIGHT));
  for (size_t f = 0; f < PICTURES; ++f) {
    fillSentinel(firstVideo, f);
  }
  ASSERT_TRUE(core.decode(CODEC_HEVC, first.bitstream.data(), uint32_t(first.bitstream.size()), firstVideo, 8, 0));
  core.storeHeldPicture(1, firstVideo, converter);
  ASSERT_EQ(core.getNumHeldPictures(), size_t(PICTURES - 1));

  // The second decode holds its own three pictures only, in its own layout.
  PCCVideoGeometry secondVideo;
  ASSERT_TRUE(allocate(secondVideo, 3, 32, 24));
  ASSERT_TRUE(core.decode(CODEC_HEVC, second.bitstream.data(), uint32_t(second.bitstream.size()), secondVideo, 10, 0));
  EXPECT_EQ(core.getNumHeldPictures(), 3u);
  for (size_t f = 0; f < PICTURES; ++f) {
    EXPECT_EQ(f == 1 ? sameFrame(firstVideo, firstDirect, f) : isSentinel(firstVideo, f), true) << "frame " << f;
  }
  for (size_t f : {2u, 0u}) {
    core.storeHeldPicture(f, secondVideo, converter);
    EXPECT_TRUE(sameFrame(secondVideo, secondDirect, f)) << "frame " << f;
  }
  EXPECT_EQ(core.getNumHeldPictures(), 1u);

  // Holding off: the next decode stores at once and holds nothing, the
  // picture left over from the second decode is gone.
  core.setHoldPictures(false);
  PCCVideoAttribute again;
  ASSERT_TRUE(allocate(again, PICTURES, WIDTH, HEIGHT));
  ASSERT_TRUE(core.decode(CODEC_HEVC, first.bitstream.data(), uint32_t(first.bitstream.size()), again, 8, 0));
  EXPECT_EQ(core.getNumHeldPictures(), 0u);
  for (size_t f = 0; f < PICTURES; ++f) {
    EXPECT_TRUE(sameFrame(again, firstDirect, f)) << "frame " << f;
  }

  // A decode that fails (the stream ends before the video's last frame)
  // keeps what it held until the core goes; the sanitizers see any leak.
  core.setHoldPictures(true);
  PCCVideoAttribute tooLong;
  ASSERT_TRUE(allocate(tooLong, PICTURES + 1, WIDTH, HEIGHT));
  testing::internal::CaptureStdout();
  const bool decoded =
      core.decode(CODEC_HEVC, first.bitstream.data(), uint32_t(first.bitstream.size()), tooLong, 8, 0);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(decoded);
  EXPECT_EQ(core.getNumHeldPictures(), size_t(PICTURES));
}

// Fixture bytes in a record of the given key, over a copy the decoder may rewrite.
struct FixtureRecord {
  FixtureRecord(const test::HevcFixture& fixture, int32_t type)
      : bytes(fixture.bitstream), record(type, bytes.data(), static_cast<uint32_t>(bytes.size())) {}
  std::vector<uint8_t> bytes;
  VideoBitstream record;
};

// Only main geometry and attribute videos are held, and not when the decoded
// frames are dumped: the occupancy and auxiliary videos are stored at once. Either way the frames end up as a
// decoder without holding stores them.
// One core's picture pool serves decode after decode: blocks come back with
// the samples of earlier pictures (of this stream or another), and smaller
// pictures take blocks of the pool made for the larger ones (the first decode's
// here). Every decode still gives what a fresh core
// gives, with pictures held until the next decode and with pictures stored at
// once.
TEST(FfmpegVideoDecoderHold, ThePicturePoolServesLaterDecodesOfAnySize) {
  const test::HevcFixture large = test::encodeHevcFixture("yuv420p", WIDTH, HEIGHT, PICTURES);
  const test::HevcFixture small = test::encodeHevcFixture("yuv420p", 32, 24, 3);
  ASSERT_FALSE(large.bitstream.empty()) << large.error;
  ASSERT_FALSE(small.bitstream.empty()) << small.error;
  PCCVideoAttribute largeDirect;
  decodeDirectly(large, largeDirect, 8, 0);
  PCCVideoAttribute smallDirect;
  decodeDirectly(small, smallDirect, 8, 0);

  FfmpegVideoDecoder core;
  ASSERT_TRUE(core.init(3));
  EXPECT_EQ(core.getPicturePoolBlockSize(), 0u);
  ColorConverter converter;
  size_t largeBlock = 0;
  const struct {
    const test::HevcFixture* fixture;
    const PCCVideoAttribute* direct;
    bool hold;
  } decodes[] = {{&large, &largeDirect, true},   {&large, &largeDirect, false}, {&small, &smallDirect, true},
                 {&large, &largeDirect, true},   {&small, &smallDirect, false}, {&large, &largeDirect, false}};
  for (size_t d = 0; d < std::size(decodes); ++d) {
    SCOPED_TRACE("decode " + std::to_string(d));
    const test::HevcFixture& fixture = *decodes[d].fixture;
    core.setHoldPictures(decodes[d].hold);
    PCCVideoAttribute video;
    ASSERT_TRUE(allocate(video, fixture.pictures.size(), fixture.width, fixture.height));
    ASSERT_TRUE(core.decode(CODEC_HEVC, fixture.bitstream.data(), uint32_t(fixture.bitstream.size()), video, 8, 0));
    // Pictures held now stay in use until stored, as a group's frames do.
    for (size_t f = 0; f < fixture.pictures.size(); ++f) {
      core.storeHeldPicture(f, video, converter);
      EXPECT_TRUE(sameFrame(video, *decodes[d].direct, f)) << "frame " << f;
    }
    const size_t block = core.getPicturePoolBlockSize();
    EXPECT_GT(block, 0u);
    largeBlock = largeBlock == 0 ? block : largeBlock;
    EXPECT_EQ(block, largeBlock);
  }
  core.release();
  EXPECT_EQ(core.getPicturePoolBlockSize(), 0u);
}

TEST(FfmpegVideoDecoderHold, TheVideoDecoderHoldsOnlyMainGeometryAndAttributeVideos) {
  const test::HevcFixture fixture = test::encodeHevcFixture("yuv420p", WIDTH, HEIGHT, PICTURES);
  ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("brellix_hold_dump_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Row {
    int32_t key;
    bool hold;
    bool keepFiles;
    size_t held;
  };
  const Row rows[] = {{VIDEO_OCCUPANCY, true, false, 0},    {VIDEO_GEOMETRY, true, false, PICTURES},
                      {VIDEO_GEOMETRY_RAW, true, false, 0}, {VIDEO_ATTRIBUTE, true, false, PICTURES},
                      {VIDEO_ATTRIBUTE_RAW, true, false, 0}, {VIDEO_GEOMETRY, true, true, 0},
                      {VIDEO_ATTRIBUTE, true, true, 0},     {VIDEO_GEOMETRY, false, false, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "key " << row.key << (row.hold ? " holding" : "")
                                    << (row.keepFiles ? " dumping" : ""));
    auto check = [&](auto& direct, auto& video) {
      using Video = std::remove_reference_t<decltype(video)>;
      constexpr bool occupancy = std::is_same_v<Video, PCCVideoOccupancy>;
      PCCVideoDecoder plain;
      ASSERT_TRUE(plain.init(false, "", false, 2));
      PCCVideoDecoder decoder;
      ASSERT_TRUE(decoder.init(false, (dir / "group_").string(), row.keepFiles, 2));
      decoder.setHoldPictures(row.hold);
      plain.setNumFrames(PICTURES);
      decoder.setNumFrames(PICTURES);
      FixtureRecord plainInput(fixture, row.key);
      FixtureRecord input(fixture, row.key);
      if constexpr (occupancy) {
        const ExpectedPictureSize frame{WIDTH, HEIGHT, true};
        ASSERT_TRUE(plain.decodeBitstream(direct, plainInput.record, CODEC_HEVC, 8, 0, frame));
        ASSERT_TRUE(decoder.decodeBitstream(video, input.record, CODEC_HEVC, 8, 0, frame));
      } else {
        ASSERT_TRUE(allocate(direct, PICTURES, WIDTH, HEIGHT));
        ASSERT_TRUE(allocate(video, PICTURES, WIDTH, HEIGHT));
        ASSERT_TRUE(plain.decodeBitstream(direct, plainInput.record, CODEC_HEVC, 8, 0));
        ASSERT_TRUE(decoder.decodeBitstream(video, input.record, CODEC_HEVC, 8, 0));
      }
      EXPECT_EQ(decoder.getCore().getNumHeldPictures(), row.held);
      ASSERT_EQ(video.getNumFrames(), size_t(PICTURES));
      EXPECT_EQ(video.getNumDecodedFrames(), size_t(PICTURES));
      ColorConverter converter;
      for (size_t f = 0; f < PICTURES; ++f) {
        // Only geometry and attribute pictures can be held.
        if constexpr (!occupancy) {
          decoder.storeHeldPicture(f, video, converter);
        }
        EXPECT_TRUE(sameFrame(video, direct, f)) << "frame " << f;
      }
      EXPECT_EQ(decoder.getCore().getNumHeldPictures(), 0u);
    };
    if (row.key == VIDEO_OCCUPANCY) {
      PCCVideoOccupancy direct, video;
      check(direct, video);
    } else if (row.key == VIDEO_GEOMETRY || row.key == VIDEO_GEOMETRY_RAW) {
      PCCVideoGeometry direct, video;
      check(direct, video);
    } else {
      PCCVideoAttribute direct, video;
      check(direct, video);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pcc
