/*
 * Checks a planar image of three channels with 8-bit and 16-bit samples: the plane sizes for each
 * color format, the sample a position maps to, what happens to samples on reallocation and
 * narrowing, and the bytes that are hashed or written. A test typically allocates first, because
 * that sizes the planes the accessors index, then sets samples through one accessor and checks
 * them through another. Methods that print are run under a capture of standard output.
 */
#include "Common/PCCImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace pcc {
namespace {

using Image8 = PCCImage<uint8_t, 3>;
using Image16 = PCCImage<uint16_t, 3>;

// Holds no state. It exists so that each typed test runs once per sample type, which the test sees
// as TypeParam.
template <typename Image>
class PCCImageTyped : public testing::Test {};
using ImageTypes = testing::Types<Image8, Image16>;
TYPED_TEST_SUITE(PCCImageTyped, ImageTypes);

// The capture ends before the return, so the caller can start its own; GoogleTest allows one
// capture of standard output at a time.
template <typename Image>
bool allocateQuietly(Image& image, uint32_t width, uint32_t height, PCCVideoColorFormat format) {
  testing::internal::CaptureStdout();
  const bool ok = image.allocate(width, height, format);
  testing::internal::GetCapturedStdout();
  return ok;
}

TYPED_TEST(PCCImageTyped, PlaneSizesByFormat) {
  struct Case {
    PCCVideoColorFormat format;
    uint32_t width, height;
    size_t sizes[3];
  };
  // 4:2:0 halves both directions: 3x3 has chroma of 2 x 2 = 4 samples. 4:2:2 halves only the
  // width: 5x1 has 3 x 1 = 3. A width of 0 is accepted and gives empty planes.
  const std::vector<Case> cases = {
      {COLOR_FORMAT_RGB444, 3, 2, {6, 6, 6}},
      {COLOR_FORMAT_YUV444, 4, 4, {16, 16, 16}},
      {COLOR_FORMAT_YUV422, 4, 2, {8, 4, 4}},
      {COLOR_FORMAT_YUV420, 4, 4, {16, 4, 4}},
      {COLOR_FORMAT_YUV420, 6, 2, {12, 3, 3}},
      // Odd sizes: chroma rows and columns are rounded up.
      {COLOR_FORMAT_YUV420, 3, 3, {9, 4, 4}},
      {COLOR_FORMAT_YUV420, 4, 3, {12, 4, 4}},
      {COLOR_FORMAT_YUV420, 1, 1, {1, 1, 1}},
      {COLOR_FORMAT_YUV422, 5, 1, {5, 3, 3}},
      {COLOR_FORMAT_YUV400, 4, 4, {16, 0, 0}},
      {COLOR_FORMAT_YUV444, 0, 7, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // A new image for each case matters: a 4:0:0 allocation leaves planes 1 and 2 as they are, so
    // a reused image would still show the sizes of the case before.
    TypeParam image;
    ASSERT_TRUE(image.allocate(c.width, c.height, c.format));
    EXPECT_EQ(image.getWidth(), c.width);
    EXPECT_EQ(image.getHeight(), c.height);
    EXPECT_EQ(image.getColorFormat(), c.format);
    for (size_t p = 0; p < 3; ++p) {
      EXPECT_EQ(image.getChannel(p).size(), c.sizes[p]) << "format " << c.format << " " << c.width << "x" << c.height
                                                        << " plane " << p;
    }
  }
}

// Every sample position of every plane maps inside its plane, and the chroma
// positions reach every chroma sample, whatever the size (ASan watches the
// writes).
TYPED_TEST(PCCImageTyped, EverySamplePositionStaysInsideItsPlane) {
  const PCCVideoColorFormat formats[] = {COLOR_FORMAT_RGB444, COLOR_FORMAT_YUV444, COLOR_FORMAT_YUV422,
                                         COLOR_FORMAT_YUV420};
  for (PCCVideoColorFormat format : formats) {
    for (uint32_t width = 1; width <= 5; ++width) {
      for (uint32_t height = 1; height <= 5; ++height) {
        TypeParam image;
        ASSERT_TRUE(image.allocate(width, height, format));
        for (size_t p = 0; p < 3; ++p) {
          // Subsampled positions share samples, and the set counts each address once. A 3x3 image
          // in 4:2:0 has 9 positions but only 4 chroma addresses, which must equal the plane size.
          std::set<const void*> reached;
          for (size_t v = 0; v < height; ++v) {
            for (size_t u = 0; u < width; ++u) {
              auto& sample = image.valueAt(p, u, v);
              // The largest value is 4 + 8 * 4 + 64 * 2 = 164, so it fits an 8-bit sample
              // unchanged.
              sample = std::remove_reference_t<decltype(sample)>(u + 8 * v + 64 * p);
              // The value is read back at once, because a later position may share this chroma
              // sample and overwrite it.
              EXPECT_EQ(image.getValue(p, u, v), sample);
              reached.insert(&sample);
            }
          }
          EXPECT_EQ(reached.size(), image.getChannel(p).size())
              << "format " << format << " " << width << "x" << height << " plane " << p;
        }
      }
    }
  }
}

// Where a sample position lands in its plane.
TEST(PCCImage, SamplePositions) {
  struct Case {
    PCCVideoColorFormat format;
    uint32_t width, height;
    size_t plane, u, v;
    size_t index;
  };
  // The index is row times plane width plus column, after halving what the format subsamples. At
  // (3, 1) in a 4x2 image, 4:2:2 gives 1 x 2 + 1 = 3, while 4:4:4 gives 1 x 4 + 3 = 7.
  const std::vector<Case> cases = {
      {COLOR_FORMAT_YUV420, 4, 4, 1, 3, 3, 3},  // row 1 x 2 + column 1
      {COLOR_FORMAT_YUV420, 4, 4, 1, 2, 2, 3},
      {COLOR_FORMAT_YUV420, 4, 4, 2, 1, 3, 2},
      {COLOR_FORMAT_YUV420, 4, 4, 0, 3, 1, 7},  // plane 0 is never subsampled
      {COLOR_FORMAT_YUV420, 3, 3, 1, 2, 2, 3},  // odd: chroma rows of 2
      {COLOR_FORMAT_YUV422, 4, 2, 1, 3, 1, 3},
      {COLOR_FORMAT_YUV422, 4, 2, 2, 3, 0, 1},
      {COLOR_FORMAT_YUV422, 5, 1, 1, 4, 0, 2},
      {COLOR_FORMAT_YUV444, 4, 2, 2, 3, 1, 7},
      {COLOR_FORMAT_RGB444, 3, 2, 1, 0, 1, 3},
  };
  for (const Case& c : cases) {
    Image16 image;
    ASSERT_TRUE(image.allocate(c.width, c.height, c.format));
    // Writing through the flat index and reading by position checks the mapping against the table
    // rather than against itself.
    image.getChannel(c.plane)[c.index] = 0x1234;
    EXPECT_EQ(image.getValue(c.plane, c.u, c.v), 0x1234) << c.format << " (" << c.u << ", " << c.v << ")";
    EXPECT_EQ(&image.valueAt(c.plane, c.u, c.v), &image.getChannel(c.plane)[c.index]);
  }
}

TEST(PCCImage, ReallocationKeepsSamples) {
  Image8 image;
  ASSERT_TRUE(image.allocate(4, 4, COLOR_FORMAT_YUV444));
  for (size_t p = 0; p < 3; ++p) {
    for (size_t j = 0; j < 16; ++j) image.getChannel(p)[j] = uint8_t(10 * p + j);
  }
  // 4:0:0 resizes plane 0 only: planes 1 and 2 keep size and contents.
  ASSERT_TRUE(image.allocate(2, 2, COLOR_FORMAT_YUV400));
  // Samples are kept in linear order, not by position: the 2x2 plane holds the first four values
  // 0, 1, 2, 3, not the old top left block 0, 1, 4, 5.
  EXPECT_EQ(image.getChannel(0), (std::vector<uint8_t>{0, 1, 2, 3}));
  for (size_t p = 1; p < 3; ++p) {
    ASSERT_EQ(image.getChannel(p).size(), 16u);
    EXPECT_EQ(image.getChannel(p)[15], uint8_t(10 * p + 15));
  }
  // Growing again keeps the leading samples and adds zeros.
  ASSERT_TRUE(image.allocate(3, 2, COLOR_FORMAT_YUV420));
  EXPECT_EQ(image.getChannel(0), (std::vector<uint8_t>{0, 1, 2, 3, 0, 0}));
  // Plane 1 goes from 16 samples to 2 x 1 = 2 and keeps its first two.
  EXPECT_EQ(image.getChannel(1), (std::vector<uint8_t>{10, 11}));
}

// The unknown format is refused without ending the process and changes nothing.
TEST(PCCImage, UnknownFormatIsRefused) {
  Image16 image;
  ASSERT_TRUE(allocateQuietly(image, 2, 2, COLOR_FORMAT_YUV444));
  testing::internal::CaptureStdout();
  // The request differs from the current 2x2 in size and format, so anything stored before the
  // format is checked would show below.
  EXPECT_FALSE(image.allocate(8, 8, COLOR_FORMAT_UNKNOWN));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: can't allocated image of unknown format \n");
  EXPECT_EQ(image.getWidth(), 2u);
  EXPECT_EQ(image.getColorFormat(), COLOR_FORMAT_YUV444);
  EXPECT_EQ(image.getChannel(0).size(), 4u);
}

TEST(PCCImage, FillAndClear) {
  Image16 image;
  ASSERT_TRUE(image.allocate(3, 3, COLOR_FORMAT_YUV420));
  image.fill(0xBEEF);
  for (size_t p = 0; p < 3; ++p) {
    EXPECT_EQ(image.getChannel(p), std::vector<uint16_t>(image.getChannel(p).size(), 0xBEEF));
  }
  // clear drops the samples but leaves size and format, so a non-zero width does not prove that
  // there are samples to index.
  image.clear();
  for (size_t p = 0; p < 3; ++p) EXPECT_TRUE(image.getChannel(p).empty());
  EXPECT_EQ(image.getWidth(), 3u);
  EXPECT_EQ(image.getColorFormat(), COLOR_FORMAT_YUV420);
  EXPECT_EQ(Image16::getChannelCount(), 3u);
}

TEST(PCCImage, GetValuesConvertsTheSampleWidth) {
  Image16 image16;
  ASSERT_TRUE(image16.allocate(2, 2, COLOR_FORMAT_RGB444));
  image16.valueAt(0, 1, 1) = 0x1234;
  image16.valueAt(1, 1, 1) = 0xFF80;
  image16.valueAt(2, 1, 1) = 0x0001;
  uint16_t r16 = 0, g16 = 0, b16 = 0;
  image16.getValues(1, 1, r16, g16, b16);
  EXPECT_EQ(r16, 0x1234);
  EXPECT_EQ(g16, 0xFF80);
  EXPECT_EQ(b16, 0x0001);
  uint8_t r8 = 0, g8 = 0, b8 = 0;
  // Narrowing keeps the low byte, with no scaling or clamping: 0x1234 becomes 0x34 and 0xFF80
  // becomes 0x80.
  image16.getValues(1, 1, r8, g8, b8);
  EXPECT_EQ(r8, 0x34);
  EXPECT_EQ(g8, 0x80);
  EXPECT_EQ(b8, 0x01);

  Image8 image8;
  ASSERT_TRUE(image8.allocate(2, 2, COLOR_FORMAT_YUV444));
  image8.valueAt(0, 0, 1) = 0xAB;
  image8.valueAt(2, 0, 1) = 0xFF;
  // Widening fills the high byte with zero. The variables still hold the earlier results, so the 0
  // expected in g16 shows that 0xFF80 was overwritten.
  image8.getValues(0, 1, r16, g16, b16);
  EXPECT_EQ(r16, 0x00AB);
  EXPECT_EQ(g16, 0);
  EXPECT_EQ(b16, 0x00FF);
}

TEST(PCCImage, AssignFrom16BitKeepsTheLowByte) {
  Image16 source;
  ASSERT_TRUE(source.allocate(3, 3, COLOR_FORMAT_YUV420));
  for (size_t p = 0; p < 3; ++p) {
    // The high byte 0x12 must vanish: sample 3 of plane 2 is 0x1223 and arrives as 0x23.
    for (size_t j = 0; j < source.getChannel(p).size(); ++j) source.getChannel(p)[j] = uint16_t(0x1200 + 16 * p + j);
  }
  Image8 image;
  // The target was never allocated; it takes its size and format from the source.
  image.assignFrom16Bit(source);
  EXPECT_EQ(image.getWidth(), 3u);
  EXPECT_EQ(image.getHeight(), 3u);
  EXPECT_EQ(image.getColorFormat(), COLOR_FORMAT_YUV420);
  for (size_t p = 0; p < 3; ++p) {
    ASSERT_EQ(image.getChannel(p).size(), source.getChannel(p).size());
    for (size_t j = 0; j < image.getChannel(p).size(); ++j) {
      EXPECT_EQ(image.getChannel(p)[j], uint8_t(16 * p + j));
    }
  }
}

// A 4:0:0 source leaves this image's larger planes 1 and 2 in place: only the
// samples the source has are taken (ASan checks the reads).
TEST(PCCImage, AssignFrom16BitFromASmallerMonochromeSource) {
  Image8 image;
  ASSERT_TRUE(image.allocate(4, 4, COLOR_FORMAT_YUV444));
  image.fill(0x55);
  Image16 source;
  ASSERT_TRUE(source.allocate(2, 1, COLOR_FORMAT_YUV444));
  source.fill(0x0102);
  // Switching to 4:0:0 leaves two samples of 0x0102 in the source's planes 1 and 2. The target's
  // plane 1 therefore gets 0x02 twice and keeps 0x55 from index 2 on.
  ASSERT_TRUE(source.allocate(2, 1, COLOR_FORMAT_YUV400));
  image.assignFrom16Bit(source);
  EXPECT_EQ(image.getChannel(0), (std::vector<uint8_t>{0x02, 0x02}));
  ASSERT_EQ(image.getChannel(1).size(), 16u);
  EXPECT_EQ(image.getChannel(1)[0], 0x02);
  EXPECT_EQ(image.getChannel(1)[1], 0x02);
  EXPECT_EQ(image.getChannel(1)[2], 0x55);
}

TEST(PCCImage, ComputeMd5OfAPlane) {
  Image8 image8;
  // An image that was never allocated has empty planes, so this is the MD5 of zero bytes.
  EXPECT_EQ(image8.computeMd5(0), "d41d8cd98f00b204e9800998ecf8427e");
  ASSERT_TRUE(image8.allocate(3, 1, COLOR_FORMAT_YUV444));
  image8.getChannel(1) = {'a', 'b', 'c'};
  EXPECT_EQ(image8.computeMd5(1), "900150983cd24fb0d6963f7d28e17f72");
  // 16-bit samples are hashed as they lie in memory, low byte first.
  Image16 image16;
  ASSERT_TRUE(image16.allocate(2, 1, COLOR_FORMAT_YUV444));
  // On a little-endian machine 0x6261 lies in memory as 'a', 'b', and the expected digest depends
  // on that order.
  image16.getChannel(2) = {0x6261, 0x6463};
  EXPECT_EQ(image16.computeMd5(2), "e2fc714c4727ee9395f324cd2e7f331f");  // "abcd"
}

// Returns the bytes written, and passes the result flag and the printed line back through ok and
// log, which each call overwrites. It accepts either image type.
std::string writeToString(const auto& image, size_t nbyte, bool& ok, std::string& log) {
  std::ostringstream stream;
  testing::internal::CaptureStdout();
  ok = image.write(stream, nbyte);
  log = testing::internal::GetCapturedStdout();
  return stream.str();
}

TEST(PCCImage, WriteRawPlanes) {
  bool ok = false;
  std::string log;

  Image8 image8;
  ASSERT_TRUE(image8.allocate(2, 2, COLOR_FORMAT_YUV420));
  image8.getChannel(0) = {1, 2, 3, 4};
  image8.getChannel(1) = {5};
  image8.getChannel(2) = {6};
  // The planes follow one another with no header or padding. The explicit length makes the string
  // hold exactly the six raw bytes.
  EXPECT_EQ(writeToString(image8, 1, ok, log), std::string("\x01\x02\x03\x04\x05\x06", 6));
  EXPECT_TRUE(ok);
  // The color format is printed as its enumerator's number, 4 for 4:2:0 and 2 for 4:4:4 below, so
  // reordering the enumeration would change these lines.
  EXPECT_EQ(log, "Image write 2x2 T = 1 nbyte = 1 color format = 4 channel size = 4 1 1 \n");

  Image16 image16;
  ASSERT_TRUE(image16.allocate(2, 1, COLOR_FORMAT_YUV444));
  image16.getChannel(0) = {0x0102, 0x0304};
  image16.getChannel(1) = {0x0506, 0x0708};
  image16.getChannel(2) = {0x090A, 0xFF0B};
  // Each sample goes out low byte first: 0x0102 gives 02 01, and six samples make 12 bytes.
  EXPECT_EQ(writeToString(image16, 2, ok, log),
            std::string("\x02\x01\x04\x03\x06\x05\x08\x07\x0A\x09\x0B\xFF", 12));
  EXPECT_TRUE(ok);
  EXPECT_EQ(log, "Image write 2x1 T = 2 nbyte = 2 color format = 2 channel size = 2 2 2 \n");

  // One byte per 16-bit sample: the low bytes, through an 8-bit copy that
  // prints its own line.
  EXPECT_EQ(writeToString(image16, 1, ok, log), std::string("\x02\x04\x06\x08\x0A\x0B", 6));
  EXPECT_TRUE(ok);
  EXPECT_EQ(log,
            "Image write 2x1 T = 2 nbyte = 1 color format = 2 channel size = 2 2 2 \n"
            "Image write 2x1 T = 1 nbyte = 1 color format = 2 channel size = 2 2 2 \n");

  // Sample widths the image cannot give.
  EXPECT_EQ(writeToString(image16, 3, ok, log), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(writeToString(image8, 2, ok, log), "");
  EXPECT_FALSE(ok);
}

// A stream that fails reports false, on the one-byte path too.
TEST(PCCImage, WriteToAFailedStream) {
  Image16 image;
  ASSERT_TRUE(image.allocate(2, 2, COLOR_FORMAT_YUV444));
  // The two widths take different routes: 2 writes the image's own samples, while 1 writes through
  // an 8-bit copy whose failure has to be passed on.
  for (size_t nbyte : {size_t(2), size_t(1)}) {
    std::ostringstream stream;
    // With badbit set beforehand, output to the stream has no effect, so its text must stay empty.
    stream.setstate(std::ios::badbit);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(image.write(stream, nbyte)) << nbyte;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(stream.str(), "") << nbyte;
  }
}

TEST(PCCImage, WriteToAFileAndReadBack) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "brlx_image_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;

  Image16 image;
  ASSERT_TRUE(image.allocate(3, 3, COLOR_FORMAT_YUV420));
  for (size_t p = 0; p < 3; ++p) {
    // The high byte holds the plane number and the low byte the index plus one, so swapped planes
    // would be noticed when the file is read back.
    for (size_t j = 0; j < image.getChannel(p).size(); ++j) image.getChannel(p)[j] = uint16_t(0x0100 * p + j + 1);
  }
  const std::string name = (dir / "planes.yuv").string();
  testing::internal::CaptureStdout();
  // A longer file first: writing replaces it.
  { std::ofstream(name) << std::string(100, 'x'); }
  const bool ok = image.write(name, 2);
  // write does not create directories, so both sample widths must report the failed open.
  const bool okMissingDir = image.write((dir / "absent" / "planes.yuv").string(), 2);
  const bool okMissingDir8 = image.write((dir / "absent" / "planes8.yuv").string(), 1);
  // The capture ends before the expectations, so that their failure messages are not swallowed by
  // it.
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok);
  EXPECT_FALSE(okMissingDir);
  EXPECT_FALSE(okMissingDir8);

  std::ifstream file(name, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // 17 samples of two bytes make 34, fewer than the 100 bytes already in the file, so a write that
  // did not truncate would fail here.
  ASSERT_EQ(bytes.size(), (9 + 4 + 4) * 2u);
  Image16 readBack;
  ASSERT_TRUE(readBack.allocate(3, 3, COLOR_FORMAT_YUV420));
  size_t offset = 0;
  for (size_t p = 0; p < 3; ++p) {
    for (uint16_t& sample : readBack.getChannel(p)) {
      // char may be signed, so each byte goes through uint8_t first; otherwise a byte of 0x80 or
      // more would spread ones into the high bits. The bytes 01 02 give 0x0201.
      sample = uint16_t(uint8_t(bytes[offset]) | (uint8_t(bytes[offset + 1]) << 8));
      offset += 2;
    }
    EXPECT_EQ(readBack.getChannel(p), image.getChannel(p)) << p;
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace pcc
