/*
 * Fixes what the metrics settings print, how check switches metrics off when inputs are missing,
 * and how completePath joins folder and path. Output is compared as captured standard output, so
 * wording, order and spacing are part of the contract. The check and path tests are tables in
 * which each row starts from a fresh settings object, sets the inputs and compares the fields
 * afterwards.
 */
#include "Common/PCCMetricsSettings.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

namespace pcc {
namespace {

// The whole text is compared, so a new, renamed or reordered setting, or a changed default, must
// be reflected here. Flags print as 1 or 0, and an unset path still leaves its padding spaces at
// the end of the line.
TEST(PCCMetricsSettings, PrintOfTheDefaults) {
  PCCMetricsSettings settings;
  // GoogleTest allows one capture of stdout at a time, so each capture is ended by
  // GetCapturedStdout before the text is compared.
  testing::internal::CaptureStdout();
  settings.print();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "+ Parameters\n"
            "\t   computeChecksum                      1\n"
            "\t   computeMetrics                       1\n"
            "\t   startFrameNumber                     0\n"
            "\t   frameCount                           0\n"
            "\t   uncompressedDataPath                 \n"
            "\t   reconstructedDataPath                \n"
            "\t   normalDataPath                       \n"
            "\t   nbThread                             0\n"
            "\t   resolution                           1023\n"
            "\t   dropDuplicates                       2\n"
            "\t   neighborsProc                        1\n"
            "\t   computeC2c                           1\n"
            "\t   computeC2p                           1\n"
            "\t   computeColor                         1\n"
            "\t   computeLidar                         0\n"
            "\t   computeReflectance                   0\n"
            "\t   computeHausdorff                     0\n"
            "\n");
}

// Values print as they are, the folder not at all, and std::cout keeps its
// formatting flags.
TEST(PCCMetricsSettings, PrintOfSetValues) {
  PCCMetricsSettings settings;
  // This text occurs in no other value set here, so finding it in the output would mean that the
  // folder was printed.
  settings.uncompressedDataFolder_ = "folder/";
  settings.uncompressedDataPath_ = "src_%04d.ply";
  settings.startFrameNumber_ = 1051;
  settings.resolution_ = 2.5f;
  settings.dropDuplicates_ = -1;
  settings.computeLidar_ = true;
  testing::internal::CaptureStdout();
  settings.print();
  // A field width or alignment left over from print would pad the 7 and break the match on "7|"
  // right after the blank line.
  std::cout << 7 << "|" << std::endl;
  const std::string out = testing::internal::GetCapturedStdout();
  // The newlines on both sides make the search match a complete line, so extra characters after
  // the value also fail.
  EXPECT_NE(out.find("\n\t   uncompressedDataPath                 src_%04d.ply\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n\t   startFrameNumber                     1051\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n\t   resolution                           2.5\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n\t   dropDuplicates                       -1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n\t   computeLidar                         1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("folder/"), std::string::npos) << out;
  EXPECT_NE(out.find("\n\n7|\n"), std::string::npos) << out;
}

// Missing paths matter only when metrics are on and the argument to check is true; then each
// missing path prints its own group, source first, and computeMetrics_ goes off. Missing normals
// turn off computeC2p_ without a message. With metrics off neither happens: the first row has no
// normals, yet computeC2p_ stays true.
TEST(PCCMetricsSettings, CheckTable) {
  const std::string sourceGroup =
      "uncompressedDataPath not set\n"
      "WARNING: Source ply not correctly set: disable compute metric. \n"
      "WARNING: Source ply not correctly set: disable compute metric. \n";
  const std::string reconstructedGroup =
      "reconstructedDataPath_ not set\n"
      "WARNING: Reconstructed ply not correctly set: disable compute metric. \n"
      "WARNING: Reconstructed ply not correctly set: disable compute metric. \n";
  // The first five values after the name are inputs; output is the complete expected text, and the
  // last two are the flags once check has run.
  struct Case {
    const char* name;
    bool computeMetrics;
    bool required;
    const char* source;
    const char* reconstructed;
    const char* normals;
    std::string output;
    bool computeMetricsAfter;
    bool computeC2pAfter;
  };
  const std::vector<Case> cases = {
      {"metrics off: nothing changes", false, true, "", "", "", "", false, true},
      {"both paths missing", true, true, "", "", "n.ply", sourceGroup + reconstructedGroup, false, true},
      {"source missing", true, true, "", "r.ply", "n.ply", sourceGroup, false, true},
      {"reconstructed missing", true, true, "s.ply", "", "n.ply", reconstructedGroup, false, true},
      {"not required", true, false, "", "", "n.ply", "", true, true},
      {"no normals", true, false, "", "", "", "", true, false},
      {"all set", true, true, "s.ply", "r.ply", "n.ply", "", true, true},
  };
  for (const Case& c : cases) {
    PCCMetricsSettings settings;
    settings.computeMetrics_ = c.computeMetrics;
    settings.uncompressedDataPath_ = c.source;
    settings.reconstructedDataPath_ = c.reconstructed;
    settings.normalDataPath_ = c.normals;
    testing::internal::CaptureStdout();
    // check returns true even in the rows where it disables metrics, so the outcome must be read
    // from computeMetrics_ and not from the return value.
    EXPECT_TRUE(settings.check(c.required)) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.name;
    EXPECT_EQ(settings.computeMetrics_, c.computeMetricsAfter) << c.name;
    EXPECT_EQ(settings.computeC2p_, c.computeC2pAfter) << c.name;
    // check leaves the path as it was given; joining it with the folder is the work of
    // completePath.
    EXPECT_EQ(settings.uncompressedDataPath_, c.source) << c.name;
  }
}

// The join is plain concatenation with no separator added: "data" and "a.ply" give "dataa.ply", so
// the folder must bring its own slash. An empty path stays empty instead of becoming the folder's
// name, which keeps it recognisable to check as not set.
TEST(PCCMetricsSettings, CompletePathTable) {
  struct Case {
    const char* folder;
    const char* path;
    const char* completed;
  };
  const std::vector<Case> cases = {
      {"data/", "a.ply", "data/a.ply"},
      {"data", "a.ply", "dataa.ply"},
      {"", "a.ply", "a.ply"},
      {"data/", "", ""},
  };
  for (const Case& c : cases) {
    PCCMetricsSettings settings;
    settings.uncompressedDataFolder_ = c.folder;
    settings.uncompressedDataPath_ = c.path;
    settings.completePath();
    EXPECT_EQ(settings.uncompressedDataPath_, c.completed) << c.folder << " + " << c.path;
    // The folder is kept after the join, not cleared or moved into the path.
    EXPECT_EQ(settings.uncompressedDataFolder_, c.folder);
  }
}

}  // namespace
}  // namespace pcc
