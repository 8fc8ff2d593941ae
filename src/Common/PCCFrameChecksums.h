#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Common/PCCMetricsSettings.h"

namespace pcc {

using PCCDigestList = std::vector<std::vector<uint8_t>>;

// The path without its extension: everything before the last '.' of the
// whole string (a dot in a directory name counts too), or the whole path when
// it has no dot.
std::string removeFileExtension(std::string path);

// Per-frame MD5 digests of the source, reconstructed, checksum-file and
// decoded point clouds, the ".checksum" file that holds one such list, and
// comparisons that print their results on standard output.
//
// Checksum file, named after the caller's path without its extension plus
// ".checksum": the digest count, the byte size of the first digest (0 for none),
// then one line per digest of two lowercase hexadecimal digits per byte.
class PCCFrameChecksums {
 public:
  void setParameters(const PCCMetricsSettings& params) { params_ = params; }

  // Writes fileDigests_ to the checksum file of path, replacing it. False when
  // the file cannot be opened or written.
  bool writeChecksumFile(const std::string& path) const;
  // Replaces fileDigests_ with the digests of the checksum file of path and
  // prints each as "ChecksumRec: <hex>". Any whitespace may separate the
  // digits; both letter cases decode. False, with fileDigests_ unchanged and
  // nothing printed, when the file cannot be opened, a count is missing, the
  // counts promise more digits than the file holds, or the digits run out.
  bool readChecksumFile(const std::string& path);

  // Prints one "PLY" line per frame (numbered from startFrameNumber) until the
  // first difference; lists of different lengths are unequal and print none.
  bool compareDigestLists(const PCCDigestList& listA, const PCCDigestList& listB) const;
  bool compareSourceAndReconstructed() const;
  bool compareReconstructedAndDecoded() const;

  const PCCMetricsSettings& getParameters() const { return params_; }
  PCCDigestList& getSourceDigests() { return sourceDigests_; }
  PCCDigestList& getReconstructedDigests() { return reconstructedDigests_; }
  PCCDigestList& getFileDigests() { return fileDigests_; }
  PCCDigestList& getDecodedDigests() { return decodedDigests_; }

 private:
  PCCMetricsSettings params_;
  PCCDigestList sourceDigests_;
  PCCDigestList reconstructedDigests_;
  PCCDigestList fileDigests_;
  PCCDigestList decodedDigests_;
};

}  // namespace pcc
