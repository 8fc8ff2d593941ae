/*
 * Checks, completes and prints the settings of a metrics run. The methods share the object's
 * public members: check() may clear metric switches and completePath() rewrites the source path,
 * so print() shows the effective settings only after both. Those two can run in either order,
 * since prefixing leaves an empty path empty.
 */
#include "Common/PCCMetricsSettings.h"

#include <iomanip>
#include <iostream>
#include <sstream>

namespace pcc {
namespace {

// One line of print(): a tab, three spaces, the key left-aligned in 37
// columns, the value. Formatted apart so that std::cout keeps its own flags.
template <typename T>
void printSetting(const char* key, const T& value) {
  std::ostringstream line;
  // setw() holds for the next output only, so the key is padded and the value is not.
  line << "\t   " << std::left << std::setw(37) << key << value;
  std::cout << line.str() << std::endl;
}

}  // namespace

bool PCCMetricsSettings::check(bool required) {
  if (!computeMetrics_) {
    return true;
  }
  // The two paths are tested independently, so one call reports both when both are missing.
  if (required) {
    if (uncompressedDataPath_.empty()) {
      std::cout << "uncompressedDataPath not set\n";
      std::cout << "WARNING: Source ply not correctly set: disable compute metric. \n";
      std::cout << "WARNING: Source ply not correctly set: disable compute metric. \n";
      computeMetrics_ = false;
    }
    if (reconstructedDataPath_.empty()) {
      std::cout << "reconstructedDataPath_ not set\n";
      std::cout << "WARNING: Reconstructed ply not correctly set: disable compute metric. \n";
      std::cout << "WARNING: Reconstructed ply not correctly set: disable compute metric. \n";
      computeMetrics_ = false;
    }
  }
  // Applies whatever required says, but metrics already off on entry return earlier and leave
  // computeC2p_ as it was.
  if (normalDataPath_.empty()) {
    computeC2p_ = false;
  }
  return true;
}

void PCCMetricsSettings::completePath() {
  // No separator is inserted: "data/" and "a.ply" give "data/a.ply", but "data" gives "dataa.ply".
  // A second call would add the folder again.
  if (!uncompressedDataFolder_.empty() && !uncompressedDataPath_.empty()) {
    uncompressedDataPath_ = uncompressedDataFolder_ + uncompressedDataPath_;
  }
}

void PCCMetricsSettings::print() const {
  std::cout << "+ Parameters" << std::endl;
  // Bools as 1 or 0, numbers in the stream's default format.
  printSetting("computeChecksum", int(computeChecksum_));
  printSetting("computeMetrics", int(computeMetrics_));
  printSetting("startFrameNumber", startFrameNumber_);
  printSetting("frameCount", frameCount_);
  printSetting("uncompressedDataPath", uncompressedDataPath_);
  printSetting("reconstructedDataPath", reconstructedDataPath_);
  printSetting("normalDataPath", normalDataPath_);
  printSetting("nbThread", nbThread_);
  printSetting("resolution", resolution_);
  printSetting("dropDuplicates", dropDuplicates_);
  printSetting("neighborsProc", neighborsProc_);
  printSetting("computeC2c", int(computeC2c_));
  printSetting("computeC2p", int(computeC2p_));
  printSetting("computeColor", int(computeColor_));
  printSetting("computeLidar", int(computeLidar_));
  printSetting("computeReflectance", int(computeReflectance_));
  printSetting("computeHausdorff", int(computeHausdorff_));
  std::cout << std::endl;
}

}  // namespace pcc
