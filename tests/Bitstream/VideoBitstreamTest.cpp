/*
 * Pins down the numeric keys of video records, the two kinds of text made from them, and the
 * writing of a record's bytes to a file. Keys form consecutive ranges, and the tests probe both
 * ends of several ranges and values outside them.
 */
#include "Bitstream/VideoBitstream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace pcc {
namespace {

TEST(VideoBitstream, TypeNamesFollowTheKey) {
  struct Case {
    int32_t key;
    const char* name;
  };
  // The number in a name is the offset within its range: 17 - 2 gives D15 and 980 - 20 gives T960.
  // 981 and 1045 lie just past the last named keys.
  for (const Case& c : {Case{0, "occupancy"}, Case{1, "geometry"}, Case{2, "geometryD0"}, Case{17, "geometryD15"},
                        Case{18, "geomteryRaw"}, Case{19, "attribute"}, Case{20, "attributeT0"},
                        Case{980, "attributeT960"}, Case{981, "unknown"}, Case{1044, "attributeRaw"},
                        Case{1045, "unknown"}, Case{-1, "unknown"}}) {
    EXPECT_EQ(VideoBitstream(c.key, nullptr, 0).getTypeName(), c.name) << c.key;
  }
}

TEST(VideoBitstream, DescribeVideoType) {
  // Descriptions of known types end in a blank, while "not supported" does not.
  EXPECT_EQ(describeVideoType(0), "occupancy map video ");
  EXPECT_EQ(describeVideoType(3), "geometry D1 video ");
  EXPECT_EQ(describeVideoType(18), "raw points geometry video ");
  EXPECT_EQ(describeVideoType(84), "attribute T64 video ");
  EXPECT_EQ(describeVideoType(1044), "raw points attribute video ");
  EXPECT_EQ(describeVideoType(1075), "not supported");
  EXPECT_EQ(describeVideoType(-5), "not supported");
}

TEST(VideoBitstream, KeysOfTheRows) {
  EXPECT_EQ(VIDEO_GEOMETRY_D0 + 15, 17);
  // Sixteen maps of 64 partitions fill keys 20 to 1043, so the raw attribute keys start right
  // after, at 1044.
  EXPECT_EQ(VIDEO_ATTRIBUTE_T0 + 31 + 64 * 15, 1011);
  EXPECT_EQ(VIDEO_ATTRIBUTE_RAW + 31, 1075);
  uint8_t bytes[3] = {1, 2, 3};
  VideoBitstream record(86, bytes, 3);
  EXPECT_EQ(record.getType(), 86);
  EXPECT_EQ(record.getData(), bytes);
  EXPECT_EQ(record.getSize(), 3u);
}

TEST(VideoBitstream, WriteToFile) {
  uint8_t bytes[4] = {0, 0, 0, 1};
  const std::string path = ::testing::TempDir() + "brellix_video_bitstream.bin";
  ASSERT_TRUE(VideoBitstream(1, bytes, 4).writeToFile(path));
  std::ifstream in(path, std::ios::binary);
  std::vector<char> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, std::vector<char>({0, 0, 0, 1}));
  ASSERT_TRUE(VideoBitstream(1, nullptr, 0).writeToFile(path));
  std::ifstream empty(path, std::ios::binary | std::ios::ate);
  // A stream that failed to open would give -1, so 0 shows that the file exists and that the empty
  // write dropped the four earlier bytes.
  EXPECT_EQ(empty.tellg(), 0);
  std::remove(path.c_str());
  EXPECT_FALSE(VideoBitstream(1, bytes, 4).writeToFile("/nonexistent-folder-brellix/x.bin"));
}

}  // namespace
}  // namespace pcc
