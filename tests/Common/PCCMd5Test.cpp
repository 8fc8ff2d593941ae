/*
 * Checks the MD5 context against published digests, feeding it messages whole and cut into pieces,
 * and checks the one-call computeMd5 on the same messages. One helper drives a context through
 * init, update and finalize and returns the digest as hex text, so tests differ mainly in where
 * they cut. The digest must depend on the bytes alone, not on the cuts or on an earlier use of the
 * context.
 */
#include "Common/PCCMd5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Common/PCCDigests.h"

namespace pcc {
namespace {

// Writes two lowercase digits per byte, with a leading zero where needed: 0x0c becomes "0c". The
// buffer of three holds the digits and the terminator.
std::string toHex(const uint8_t* digest, size_t size) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < size; ++i) {
    snprintf(pair, sizeof(pair), "%02x", digest[i]);
    text += pair;
  }
  return text;
}

// Cuts must be in ascending order and no larger than the message, or cut - start wraps around.
// Equal cuts give an update of 0 bytes: "abc" with cuts {1, 1} is fed as 1, 0 and 2 bytes. With no
// cuts the final update takes the whole message.
std::string md5OfPieces(const std::string& message, const std::vector<size_t>& cuts) {
  PCCMd5 md5Hash;
  md5Hash.init();
  size_t start = 0;
  for (size_t cut : cuts) {
    md5Hash.update(reinterpret_cast<const uint8_t*>(message.data()) + start, uint32_t(cut - start));
    start = cut;
  }
  md5Hash.update(reinterpret_cast<const uint8_t*>(message.data()) + start, uint32_t(message.size() - start));
  uint8_t digest[PCCMd5::DIGEST_SIZE];
  md5Hash.finalize(digest);
  return toHex(digest, sizeof(digest));
}

struct Md5Vector {
  std::string message;
  const char* digest;
};

// The test suite of RFC 1321, and a message of many blocks.
const std::vector<Md5Vector>& md5Vectors() {
  // Built on the first call and then shared, so the message of a million bytes is not made again
  // for each test.
  static const std::vector<Md5Vector> vectors = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
  };
  return vectors;
}

TEST(PCCMd5, PublishedVectorsInOneUpdate) {
  for (const Md5Vector& v : md5Vectors()) {
    EXPECT_EQ(md5OfPieces(v.message, {}), v.digest) << v.message.size() << " bytes";
    const std::vector<uint8_t> digest = computeMd5(reinterpret_cast<const uint8_t*>(v.message.data()), v.message.size());
    ASSERT_EQ(digest.size(), 16u);
    EXPECT_EQ(toHex(digest.data(), digest.size()), v.digest);
  }
}

// The digest does not depend on how the message is cut into update calls:
// pieces of 0 bytes, pieces inside one block and pieces across blocks.
TEST(PCCMd5, PublishedVectorsInRandomPieces) {
  std::mt19937 random(18);
  for (const Md5Vector& v : md5Vectors()) {
    const size_t size = v.message.size();
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<size_t> cuts;
      std::uniform_int_distribution<size_t> count(0, size < 200 ? 8 : 40);
      // Both ends are included, so a cut at 0 or at size yields an empty first or last piece.
      std::uniform_int_distribution<size_t> position(0, size);
      for (size_t k = count(random); k > 0; --k) {
        cuts.push_back(position(random));
      }
      // md5OfPieces needs ascending cuts, and the positions were drawn in random order.
      std::sort(cuts.begin(), cuts.end());
      EXPECT_EQ(md5OfPieces(v.message, cuts), v.digest) << size << " bytes, trial " << trial;
    }
  }
  // Every single cut of a message of two blocks and a bit.
  const std::string message = md5Vectors()[6].message + md5Vectors()[5].message;
  // The message has 80 + 62 = 142 bytes, two 64-byte blocks and 14 more. It has no published
  // digest here, so the uncut result is the reference.
  const std::string whole = md5OfPieces(message, {});
  for (size_t cut = 0; cut <= message.size(); ++cut) {
    EXPECT_EQ(md5OfPieces(message, {cut}), whole) << cut;
  }
}

// A finalized context starts afresh after init.
TEST(PCCMd5, ContextIsReusableAfterFinalize) {
  PCCMd5 md5Hash;
  uint8_t digest[PCCMd5::DIGEST_SIZE];
  // The same object serves both rounds: the second one fails if any state, length or buffered
  // bytes of the first message survive init.
  for (int round = 0; round < 2; ++round) {
    md5Hash.init();
    md5Hash.update(reinterpret_cast<const uint8_t*>("abc"), 3);
    md5Hash.finalize(digest);
    EXPECT_EQ(toHex(digest, sizeof(digest)), "900150983cd24fb0d6963f7d28e17f72");
  }
}

}  // namespace
}  // namespace pcc
