/*
 * Stores per-frame digests in a text file, reads them back and compares digest lists frame by
 * frame, printing the outcome. Writer and reader share the file name rule and the layout: the
 * number of digests, the bytes per digest, then one line of hexadecimal digits for each. A read
 * replaces fileDigests_ only after the whole file has parsed, and compareReconstructedAndDecoded
 * sets that list against the decoded digests, so the file has to be read first.
 */
#include "Common/PCCFrameChecksums.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "Bitstream/PCCMessage.h"

namespace pcc {
namespace {

// One hexadecimal digit, either letter case: letters are moved up by 9 so
// that their low nibble is their value.
uint8_t hexDigitValue(char c) { return uint8_t((c + (c > '9' ? 9 : 0)) & 0xF); }

std::string checksumFileName(const std::string& path) { return removeFileExtension(path) + ".checksum"; }

void printHex(const std::vector<uint8_t>& bytes) {
  for (uint8_t byte : bytes) {
    printStdout("%02x", byte);
  }
}

}  // namespace

std::string removeFileExtension(std::string path) {
  // Only the last dot counts: "seq.v1.bin" becomes "seq.v1".
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos) {
    path.resize(dot);
  }
  return path;
}

bool PCCFrameChecksums::writeChecksumFile(const std::string& path) const {
  std::ofstream file(checksumFileName(path), std::ios::out | std::ios::trunc);
  if (!file.is_open()) {
    return false;
  }
  static constexpr char HEX_DIGITS[] = "0123456789abcdef";
  // The first digest's size stands for all of them, so every digest must have the same length for
  // the file to be read back.
  file << fileDigests_.size() << '\n' << (fileDigests_.empty() ? 0 : fileDigests_[0].size()) << '\n';
  for (const std::vector<uint8_t>& digest : fileDigests_) {
    for (uint8_t byte : digest) {
      file << HEX_DIGITS[byte >> 4] << HEX_DIGITS[byte & 0xF];
    }
    file << '\n';
  }
  // Closing flushes the buffered text, so a failed write may show only in the state tested after
  // it.
  file.close();
  return !file.fail();
}

bool PCCFrameChecksums::readChecksumFile(const std::string& path) {
  std::ifstream file(checksumFileName(path));
  if (!file.is_open()) {
    return false;
  }
  size_t numberOfFrames = 0;
  size_t sizeChecksum = 0;
  if (!(file >> numberOfFrames) || !(file >> sizeChecksum)) {
    return false;
  }
  // The counts must fit what is left of the file: two digits per byte, and a
  // line end at least per digest when digests are empty.
  const std::streampos countsEnd = file.tellg();
  file.seekg(0, std::ios::end);
  const std::streampos fileEnd = file.tellg();
  file.seekg(countsEnd);
  if (!file || countsEnd < 0 || fileEnd < countsEnd) {
    return false;
  }
  const uint64_t bytesLeft = uint64_t(fileEnd - countsEnd);
  // Dividing what is left, not multiplying the counts, avoids overflow, and it comes before the
  // allocation they control. For 16-byte digests and 67 bytes left, 67 / 32 allows 2 digests and
  // refuses 3.
  if (sizeChecksum > bytesLeft / 2) {
    return false;
  }
  const uint64_t bytesPerDigest = sizeChecksum == 0 ? 1 : 2 * uint64_t(sizeChecksum);
  if (numberOfFrames > bytesLeft / bytesPerDigest) {
    return false;
  }

  PCCDigestList digests(numberOfFrames, std::vector<uint8_t>(sizeChecksum, 0));
  for (std::vector<uint8_t>& digest : digests) {
    for (uint8_t& byte : digest) {
      char c0 = 0;
      char c1 = 0;
      // Reading a char with >> skips white space, so the line ends between digests need no
      // handling.
      if (!(file >> c0) || !(file >> c1)) {
        return false;
      }
      byte = uint8_t((hexDigitValue(c0) << 4) | hexDigitValue(c1));
    }
  }
  for (const std::vector<uint8_t>& digest : digests) {
    printStdout("ChecksumRec: ");
    printHex(digest);
    printStdout("\n");
  }
  fileDigests_ = std::move(digests);
  return true;
}

bool PCCFrameChecksums::compareDigestLists(const PCCDigestList& listA, const PCCDigestList& listB) const {
  // Lists of different length fail here without any frame being printed; two empty lists count as
  // equal.
  bool result = listA.size() == listB.size();
  const size_t count = std::min(listA.size(), listB.size());
  for (size_t i = 0; i < count && result; ++i) {
    printStdout("PLY %4zu: [MD5:", params_.startFrameNumber_ + i);
    printHex(listA[i]);
    printStdout(",");
    printHex(listB[i]);
    const bool same = listA[i] == listB[i];
    printStdout(",(%s)] \n", same ? "OK" : "DIFF");
    // A difference ends the loop, so the last line printed names the first frame that differs.
    result = same;
  }
  return result;
}

bool PCCFrameChecksums::compareSourceAndReconstructed() const {
  const bool result = compareDigestLists(sourceDigests_, reconstructedDigests_);
  printStdout("SEQUENCE SOURCE AND RECONSCTRUTED MD5 %s => ENCODING IS %s\n", result ? "OK" : "DIFF",
         result ? "LOSSLESS" : "NOT LOSSLESS");
  fflush(stdout);
  return result;
}

bool PCCFrameChecksums::compareReconstructedAndDecoded() const {
  const bool result = compareDigestLists(fileDigests_, decodedDigests_);
  printStdout("SEQUENCE RECONSCTRUTED AND DECODED MD5 %s \n", result ? "OK" : "DIFF");
  fflush(stdout);
  return result;
}

}  // namespace pcc
