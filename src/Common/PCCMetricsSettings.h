#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pcc {

// Settings of the quality metrics and per-frame checksums between source,
// reconstructed and decoded point clouds: what to compute, where the files
// lie, the frame range, the geometry resolution and the metric switches.
// Each member is named after the key print() shows, with an underscore.
class PCCMetricsSettings {
 public:
  // Turns the metrics off when required is set and the source or the
  // reconstructed path is missing (saying so on standard output), and the
  // point-to-plane metric off when there is no path of normals. Always true.
  bool check(bool required);
  // Puts uncompressedDataFolder_ in front of uncompressedDataPath_ (plain
  // concatenation) when both are set.
  void completePath();
  // Writes "+ Parameters", one line per setting and an empty line to
  // standard output.
  void print() const;

  bool computeMetrics_ = true;
  bool computeChecksum_ = true;
  size_t startFrameNumber_ = 0;
  size_t frameCount_ = 0;
  std::string uncompressedDataFolder_;  // not printed
  std::string uncompressedDataPath_;
  std::string reconstructedDataPath_;
  std::string normalDataPath_;
  size_t nbThread_ = 0;
  float resolution_ = 1023;
  int32_t dropDuplicates_ = 2;
  int32_t neighborsProc_ = 1;
  bool computeC2c_ = true;
  bool computeC2p_ = true;
  bool computeColor_ = true;
  bool computeLidar_ = false;
  bool computeReflectance_ = false;
  bool computeHausdorff_ = false;
};

}  // namespace pcc
