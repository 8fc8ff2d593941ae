/*
 * Checks the checksum text file and the digest-list comparison of PCCFrameChecksums. The file
 * tests work in a temporary directory of their own: they write a file through the class or by
 * hand, read it into an object that already holds other digests, and look at the returned flag and
 * the list left behind. The comparison tests fill the lists through the getters, which return
 * references, and match the printed lines byte for byte. Standard output is captured around the
 * calls whose text matters, and one capture has to end before the next begins.
 */
#include "Common/PCCFrameChecksums.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pcc {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the line ends as stored, so the exact comparisons see the real bytes. A file
// that cannot be opened gives an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Truncation lets a test reuse one name for many contents. The stream closes on return, so the
// text is complete before a reader opens the file.
void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

// A fresh directory per test, removed afterwards.
class ChecksumFileTest : public testing::Test {
 protected:
  // mkdtemp overwrites the six X characters in place, so it needs a writable string that ends in
  // them. m_dir is set only once the directory exists.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brlx_checksums_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  // The error_code overload reports a failed removal through its argument instead of throwing out
  // of the fixture.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }
  // A path in the directory whose checksum file is <stem>.checksum there.
  std::string pathOf(const std::string& name) const { return (m_dir / name).string(); }

  fs::path m_dir;
};

// The first digest mixes bytes below 0x10 with bytes above 0x7f, so a dropped leading zero or a
// sign extension would show in the hex text: 0x01 must give "01" and 0x80 must give "80". The
// second is the MD5 of zero bytes.
const PCCDigestList TWO_DIGESTS = {
    {0x00, 0x01, 0x7f, 0x80, 0xab, 0xcd, 0xef, 0xff, 0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe},
    {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04, 0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e},
};

TEST(PCCFrameChecksums, RemoveFileExtensionTable) {
  struct Case {
    const char* path;
    const char* stem;
  };
  const std::vector<Case> cases = {
      {"clip.ply", "clip"},
      {"clip", "clip"},
      {"clip.a.ply", "clip.a"},
      {"dir.a/clip", "dir"},  // the last dot of the whole path, a directory's too
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(removeFileExtension(c.path), c.stem) << c.path;
  }
}

TEST_F(ChecksumFileTest, WriteThenReadBack) {
  PCCFrameChecksums writer;
  writer.getFileDigests() = TWO_DIGESTS;
  ASSERT_TRUE(writer.writeChecksumFile(pathOf("clip.ply")));
  // The layout is the number of digests, the bytes per digest, then one line of lower-case hex for
  // each digest, 32 digits for 16 bytes.
  EXPECT_EQ(readFile(m_dir / "clip.checksum"),
            "2\n16\n"
            "00017f80abcdefff1032547698badcfe\n"
            "d41d8cd98f00b204e9800998ecf8427e\n");

  PCCFrameChecksums reader;
  // A different list is put in first, so the final comparison also shows that reading replaces the
  // list and does not append to it.
  reader.getFileDigests() = {{1, 2, 3}};
  testing::internal::CaptureStdout();
  EXPECT_TRUE(reader.readChecksumFile(pathOf("clip.bin")));  // same stem, same file
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ChecksumRec: 00017f80abcdefff1032547698badcfe\n"
            "ChecksumRec: d41d8cd98f00b204e9800998ecf8427e\n");
  EXPECT_EQ(reader.getFileDigests(), TWO_DIGESTS);
}

// With no digests the size line is 0 as well. The reader accepts this as a valid file and drops
// the two digests it held before.
TEST_F(ChecksumFileTest, EmptyListRoundTrip) {
  PCCFrameChecksums writer;
  ASSERT_TRUE(writer.writeChecksumFile(pathOf("empty")));
  EXPECT_EQ(readFile(m_dir / "empty.checksum"), "0\n0\n");
  PCCFrameChecksums reader;
  reader.getFileDigests() = TWO_DIGESTS;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(reader.readChecksumFile(pathOf("empty")));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(reader.getFileDigests().empty());
}

// Any whitespace separates the digits, and both letter cases decode.
TEST_F(ChecksumFileTest, ReaderTakesUpperCaseAndAnySpacing) {
  // The counts ask for 2 digests of 3 bytes, 12 digits in all. A pair may be split by whitespace:
  // "c D" still gives 0xcd.
  writeFile(m_dir / "clip.checksum", "  2 \t\n 3\r\nAB c D\nef\n\n 01 Ff\t0A\n");
  PCCFrameChecksums reader;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(reader.readChecksumFile(pathOf("clip.ply")));
  testing::internal::GetCapturedStdout();
  const PCCDigestList expected = {{0xab, 0xcd, 0xef}, {0x01, 0xff, 0x0a}};
  EXPECT_EQ(reader.getFileDigests(), expected);
}

// Damaged files are refused as a whole: the list stays as it was, nothing
// prints, and no count sizes memory beyond what the file holds.
TEST_F(ChecksumFileTest, DamagedFilesAreRefused) {
  struct Case {
    const char* name;
    const char* content;
  };
  // 18446744073709551615 is the largest 64-bit value, so it parses as a count, yet multiplying or
  // adding to it would wrap. The last case does not even parse. With a digest size of 0 no digits
  // are needed, so a check on digits alone would let a count of 1000000 through.
  const std::vector<Case> cases = {
      {"empty file", ""},
      {"no size", "2\n"},
      {"counts not numbers", "two\n16\n"},
      {"last digit missing", "1\n2\nabc\n"},
      {"last digest missing", "2\n2\nabcd\n"},
      {"huge frame count", "18446744073709551615\n16\n00017f80abcdefff1032547698badcfe\n"},
      {"negative frame count", "-1\n1\nab\n"},
      {"huge digest size", "1\n18446744073709551615\nab\n"},
      {"more empty digests than line ends", "1000000\n0\n\n\n"},
      {"count past 64 bits", "99999999999999999999999\n1\nab\n"},
  };
  for (const Case& c : cases) {
    writeFile(m_dir / "clip.checksum", c.content);
    PCCFrameChecksums reader;
    reader.getFileDigests() = TWO_DIGESTS;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(reader.readChecksumFile(pathOf("clip.ply"))) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
    EXPECT_EQ(reader.getFileDigests(), TWO_DIGESTS) << c.name;
  }
}

TEST_F(ChecksumFileTest, MissingFilesAreReported) {
  PCCFrameChecksums checksums;
  checksums.getFileDigests() = TWO_DIGESTS;
  EXPECT_FALSE(checksums.readChecksumFile(pathOf("absent.ply")));
  EXPECT_EQ(checksums.getFileDigests(), TWO_DIGESTS);
  // The fixture never creates no_such_dir, and the writer does not create it either.
  EXPECT_FALSE(checksums.writeChecksumFile(pathOf("no_such_dir/clip.ply")));
}

// Returns the printed text and hands the comparison's verdict back through result, so one call
// serves both checks.
std::string compareOutput(const PCCFrameChecksums& checksums, const PCCDigestList& a, const PCCDigestList& b,
                          bool& result) {
  testing::internal::CaptureStdout();
  result = checksums.compareDigestLists(a, b);
  return testing::internal::GetCapturedStdout();
}

TEST(PCCFrameChecksums, CompareDigestLists) {
  PCCFrameChecksums checksums;
  bool result = false;
  const PCCDigestList shortA = {{0x01, 0x02}, {0x03}};
  EXPECT_EQ(compareOutput(checksums, shortA, shortA, result),
            "PLY    0: [MD5:0102,0102,(OK)] \n"
            "PLY    1: [MD5:03,03,(OK)] \n");
  EXPECT_TRUE(result);

  // The first difference ends the loop; the frames are numbered from the
  // settings' first frame.
  PCCMetricsSettings settings;
  settings.startFrameNumber_ = 10;
  checksums.setParameters(settings);
  const PCCDigestList b = {{0x01, 0x02}, {0x04}, {0x05}};
  // The lists differ at indexes 1 and 2. Index 1 prints as frame 10 + 1 = 11 with the first
  // argument's digest on the left, and the pair 06, 05 is never reached.
  const PCCDigestList a = {{0x01, 0x02}, {0x03}, {0x06}};
  EXPECT_EQ(compareOutput(checksums, a, b, result),
            "PLY   10: [MD5:0102,0102,(OK)] \n"
            "PLY   11: [MD5:03,04,(DIFF)] \n");
  EXPECT_FALSE(result);

  // Same bytes but different lengths differ.
  EXPECT_EQ(compareOutput(checksums, {{0x01}}, {{0x01, 0x00}}, result), "PLY   10: [MD5:01,0100,(DIFF)] \n");
  EXPECT_FALSE(result);

  // Lists of different lengths print no frame line.
  EXPECT_EQ(compareOutput(checksums, shortA, b, result), "");
  EXPECT_FALSE(result);
}

// Each comparison prints its frame lines first and one summary line last. The texts are matched
// exactly, so a change of wording in the class has to be made here too.
TEST(PCCFrameChecksums, SequenceSummaries) {
  PCCFrameChecksums checksums;
  checksums.getSourceDigests() = {{0xaa}};
  checksums.getReconstructedDigests() = {{0xaa}};
  testing::internal::CaptureStdout();
  EXPECT_TRUE(checksums.compareSourceAndReconstructed());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "PLY    0: [MD5:aa,aa,(OK)] \n"
            "SEQUENCE SOURCE AND RECONSCTRUTED MD5 OK => ENCODING IS LOSSLESS\n");

  // The lists now hold 1 and 2 digests. The length mismatch suppresses the frame lines, but the
  // summary is still printed.
  checksums.getReconstructedDigests().push_back({0xbb});
  testing::internal::CaptureStdout();
  EXPECT_FALSE(checksums.compareSourceAndReconstructed());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "SEQUENCE SOURCE AND RECONSCTRUTED MD5 DIFF => ENCODING IS NOT LOSSLESS\n");

  // The checksum file's list against the decoded one.
  checksums.getFileDigests() = {{0x01}};
  // The reconstructed list still holds aa and bb from above. The expected line shows 01 against
  // 02, so that list plays no part in this comparison.
  checksums.getDecodedDigests() = {{0x02}};
  testing::internal::CaptureStdout();
  EXPECT_FALSE(checksums.compareReconstructedAndDecoded());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "PLY    0: [MD5:01,02,(DIFF)] \n"
            "SEQUENCE RECONSCTRUTED AND DECODED MD5 DIFF \n");
  checksums.getDecodedDigests() = {{0x01}};
  testing::internal::CaptureStdout();
  EXPECT_TRUE(checksums.compareReconstructedAndDecoded());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "PLY    0: [MD5:01,01,(OK)] \n"
            "SEQUENCE RECONSCTRUTED AND DECODED MD5 OK \n");
}

}  // namespace
}  // namespace pcc
