// 4:2:0 chroma up-sampled where it is read: the sample rule and the block
// pass's 4 x 4 squares against the colour converter's up-sampling of whole
// planes, for pictures of even and odd sizes down to the smallest, sources
// whose rows are longer than the plane, and values that reach both clamps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "Common/Chroma420Plane.h"
#include "Decoder/ReconPCTwoMapBlocks.h"
#include "Platform/CpuFeatures.h"
#include "VideoDecoder/ColorConverter.h"

namespace pcc {
namespace {

struct Picture {
  uint32_t width;
  uint32_t height;
};

// A 4:2:0 source of a picture, rows a few samples longer than the plane, and
// both its planes up-sampled by the converter into rows of the picture's
// width.
struct Source {
  Chroma420Plane planes[2];
  std::vector<uint8_t> samples[2];
  std::vector<uint8_t> upsampled[2];

  Source(const Picture& picture, std::mt19937& random, bool extremes) {
    const uint32_t columns = picture.width / 2;
    const uint32_t rows = picture.height / 2;
    const size_t stride = columns + 5;
    for (int p = 0; p < 2; ++p) {
      samples[p].assign(stride * rows, 0);
      for (uint8_t& sample : samples[p]) {
        // Extremes: only 0 and 255, so that the taps' negative lobes drive
        // the values past both ends of the range.
        sample = extremes ? uint8_t(random() % 2 == 0 ? 0 : 255) : uint8_t(random());
      }
      planes[p] = Chroma420Plane{samples[p].data(), stride, columns, rows};
      upsampled[p].assign(size_t(picture.width) * picture.height, 0);
    }
    ColorConverter converter;
    converter.upsampleChroma(samples[0].data(), samples[1].data(), columns, rows, static_cast<uint32_t>(stride),
                             upsampled[0].data(), upsampled[1].data(), picture.height, picture.width, 8, 8, 0);
  }
};

const Picture PICTURES[] = {{2, 2}, {3, 3}, {4, 4}, {5, 2}, {8, 6}, {17, 9}, {18, 12}, {40, 22}, {64, 64}, {33, 47}};

TEST(Chroma420Plane, EverySampleIsTheConvertersUpsampling) {
  std::mt19937 random(7);
  for (const Picture& picture : PICTURES) {
    for (const bool extremes : {false, true}) {
      SCOPED_TRACE(std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                   (extremes ? ", extremes" : ""));
      const Source source(picture, random, extremes);
      for (int p = 0; p < 2; ++p) {
        for (uint32_t y = 0; y < picture.height; ++y) {
          for (uint32_t x = 0; x < picture.width; ++x) {
            ASSERT_EQ(chroma420At(source.planes[p], x, y), source.upsampled[p][size_t(y) * picture.width + x])
                << "plane " << p << " at " << x << ", " << y;
          }
        }
      }
    }
  }
}

// Rectangles at every origin, even and odd, of sides from one sample to the
// whole picture: each is the converter's plane there. The wide picture's full
// rows take more than one run of columns.
TEST(Chroma420Plane, RectanglesAreTheConvertersUpsampling) {
  std::mt19937 random(5);
  std::vector<Picture> pictures(std::begin(PICTURES), std::end(PICTURES));
  pictures.push_back({301, 7});
  for (const Picture& picture : pictures) {
    for (const bool extremes : {false, true}) {
      SCOPED_TRACE(std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                   (extremes ? ", extremes" : ""));
      const Source source(picture, random, extremes);
      const uint32_t sides[] = {1, 2, 3, 4, 7, 16, picture.width};
      for (const uint32_t width : sides) {
        const uint32_t height = std::min(width, picture.height);
        for (uint32_t y = 0; y + height <= picture.height; ++y) {
          for (uint32_t x = 0; x + width <= picture.width; ++x) {
            // Rows a few samples longer than the rectangle.
            const size_t stride = width + 3;
            std::vector<uint8_t> out(stride * height, 0);
            for (int p = 0; p < 2; ++p) {
              chroma420Rect(source.planes[p], x, y, width, height, out.data(), stride);
              for (uint32_t r = 0; r < height; ++r) {
                for (uint32_t c = 0; c < width; ++c) {
                  ASSERT_EQ(out[r * stride + c], source.upsampled[p][size_t(y + r) * picture.width + x + c])
                      << "plane " << p << ", " << width << " x " << height << " at " << x << ", " << y
                      << ", sample " << c << ", " << r;
                }
              }
            }
          }
        }
      }
    }
  }
}

// The block pass's kernels of one family; each family's cases run where the
// processor has it and are skipped by name where it has not.
struct Family {
  const char* name;
  KernelFamily needs;
  void (*squares)(const Chroma420Plane&, const Chroma420Plane&, uint32_t, uint32_t, uint8_t*, uint8_t*);
  void (*rgb)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*);
  void (*footprints)(const Chroma420Plane&, const Chroma420Plane&, TwoMapFootprint, uint32_t, uint32_t, uint8_t*,
                     uint8_t*);
};
const Family FAMILIES[] = {
    {"SSE4.1", KERNELS_SSE41, &upsample420SquaresSse, &convertBlockToRgbSse, &upsample420FootprintsSse},
    {"AVX2", KERNELS_AVX2, &upsample420SquaresAvx2, &convertBlockToRgbAvx2, &upsample420FootprintsAvx2}};

void PrintTo(const Family& family, std::ostream* os) { *os << family.name; }

class BlockPassKernels : public testing::TestWithParam<Family> {
 protected:
  void SetUp() override {
    if (availableKernelFamily() < GetParam().needs) {
      GTEST_SKIP() << "no " << GetParam().name << " on this processor";
    }
  }
};

// Every square inside the picture, at even and odd positions, inside the
// plane and against each edge, of both planes at once.
TEST_P(BlockPassKernels, SquaresAreTheConvertersUpsampling) {
  std::mt19937 random(11);
  const Family& family = GetParam();
  for (const Picture& picture : PICTURES) {
    for (const bool extremes : {false, true}) {
      SCOPED_TRACE(std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                   (extremes ? ", extremes" : ""));
      const Source source(picture, random, extremes);
      for (uint32_t y = 0; y + 4 <= picture.height; ++y) {
        for (uint32_t x = 0; x + 4 <= picture.width; ++x) {
          uint8_t squares[2][16];
          family.squares(source.planes[0], source.planes[1], x, y, squares[0], squares[1]);
          for (int p = 0; p < 2; ++p) {
            for (uint32_t r = 0; r < 4; ++r) {
              for (uint32_t c = 0; c < 4; ++c) {
                ASSERT_EQ(squares[p][4 * r + c], source.upsampled[p][size_t(y + r) * picture.width + x + c])
                    << "plane " << p << ", square at " << x << ", " << y << ", sample " << c << ", " << r;
              }
            }
          }
        }
      }
    }
  }
}

// Every rectangle of every footprint inside the picture, at even and odd
// positions along and across its long side, inside the plane and against
// each edge (the last row and column of odd pictures too).
TEST_P(BlockPassKernels, FootprintsAreTheConvertersUpsampling) {
  struct Shape {
    TwoMapFootprint footprint;
    uint32_t width;
  };
  const Shape shapes[] = {{TwoMapFootprint::SQUARE, 4},
                          {TwoMapFootprint::WIDE, 8},
                          {TwoMapFootprint::TALL, 2},
                          {TwoMapFootprint::ROW, 16},
                          {TwoMapFootprint::COLUMN, 1}};
  std::mt19937 random(13);
  const Family& family = GetParam();
  for (const Picture& picture : PICTURES) {
    for (const bool extremes : {false, true}) {
      const Source source(picture, random, extremes);
      for (const Shape& shape : shapes) {
        const uint32_t height = 16 / shape.width;
        SCOPED_TRACE(std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                     (extremes ? ", extremes, " : ", ") + std::to_string(shape.width) + " x " +
                     std::to_string(height));
        for (uint32_t y = 0; y + height <= picture.height; ++y) {
          for (uint32_t x = 0; x + shape.width <= picture.width; ++x) {
            uint8_t out[2][16];
            family.footprints(source.planes[0], source.planes[1], shape.footprint, x, y, out[0], out[1]);
            for (int p = 0; p < 2; ++p) {
              for (uint32_t k = 0; k < 16; ++k) {
                const uint32_t c = k % shape.width;
                const uint32_t r = k / shape.width;
                ASSERT_EQ(out[p][k], source.upsampled[p][size_t(y + r) * picture.width + x + c])
                    << "plane " << p << ", rectangle at " << x << ", " << y << ", sample " << c << ", " << r;
              }
            }
          }
        }
      }
    }
  }
}

// The block pass's R'G'B' of 8-bit Y', Cb, Cr is the colour converter's of
// the stored samples (8 bits up): every Cb and Cr pair with luma at both ends,
// in the middle and spread over the range, sixteen pixels a call, each in its
// own lane.
TEST_P(BlockPassKernels, RgbIsTheConvertersForEveryChroma) {
  ColorConverter converter;
  const Family& family = GetParam();
  for (const int lumaBase : {0, 1, 127, 128, 254, 255, -1}) {
    for (uint32_t pair = 0; pair < 65536; pair += 16) {
      uint8_t luma[16];
      uint8_t cbs[16];
      uint8_t crs[16];
      uint16_t stored[48];
      for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t chroma = pair + i;
        cbs[i] = uint8_t(chroma >> 8);
        crs[i] = uint8_t(chroma);
        // -1: luma spread over the range, from pair to pair.
        luma[i] = uint8_t(lumaBase >= 0 ? uint32_t(lumaBase) : (chroma * 73 + 11) >> 4);
        stored[3 * i] = uint16_t(luma[i] << 8);
        stored[3 * i + 1] = uint16_t(cbs[i] << 8);
        stored[3 * i + 2] = uint16_t(crs[i] << 8);
      }
      uint8_t expected[48];
      converter.convertYCbCrToRgb(stored, 16, expected, 16, 8, 0);
      uint8_t rgb[48];
      family.rgb(luma, cbs, crs, rgb);
      for (uint32_t i = 0; i < 48; ++i) {
        ASSERT_EQ(rgb[i], expected[i]) << "pixel " << i / 3 << ": Y' " << int(luma[i / 3]) << " Cb "
                                       << int(cbs[i / 3]) << " Cr " << int(crs[i / 3]);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Families, BlockPassKernels, testing::ValuesIn(FAMILIES),
                         [](const testing::TestParamInfo<Family>& info) {
                           std::string name = info.param.name;
                           name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
                           return name;
                         });

}  // namespace
}  // namespace pcc
