/*
 * Checks the values a freshly constructed VUIParameters reports before anything is parsed into it,
 * including its nested HRD, resolution and coordinate system parts. Getter results are first
 * gathered into one table of name, actual and expected value, with loops adding the indexed
 * fields, and a single loop at the end compares them all.
 */
#include "Bitstream/VUIParameters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pcc {
namespace {

// The name serves only the failure message. Rows made in a loop share one name, so a failure there
// does not tell which index was wrong.
struct Default {
  const char* name;
  uint32_t actual;
  uint32_t expected;
};

TEST(VUIParameters, Defaults) {
  // Declared without an initializer, so nothing here zeroes the object: the values come from the
  // type's own initialization. Being const, it also requires every getter used below to be const.
  const VUIParameters vui;
  // Most fields start at 0. The exceptions in this list are the tick and time scale pair, 60000 /
  // 1001 or about 59.94 ticks per second, and one tile per atlas.
  std::vector<Default> defaults{
      {"tick", vui.getNumUnitsInTick(), 1001},
      {"time scale", vui.getTimeScale(), 60000},
      {"max tiles per atlas", vui.getMaxNumTilesPerAtlas(), 1},
      {"timing present", vui.getTimingInfoPresentFlag(), 0},
      {"hrd present", vui.getHrdParametersPresentFlag(), 0},
      {"tile restrictions", vui.getTileRestrictionsPresentFlag(), 0},
      {"ticks poc diff one", vui.getNumTicksPocDiffOne(), 0},
      {"max coded resolution present", vui.getMaxCodedVideoResolutionPresentFlag(), 0},
      {"coordinate system present", vui.getCoordinateSystemParametersPresentFlag(), 0},
      {"display box present", vui.getDisplayBoxInfoPresentFlag(), 0},
      {"anchor present", vui.getAnchorPointPresentFlag(), 0},
      {"mcv occupancy width", vui.getMaxCodedVideoResolution().getOccupancyWidth(), 0},
      {"csp forward axis", vui.getCoordinateSystemParameters().getForwardAxis(), 0},
  };
  for (size_t d = 0; d < 3; ++d) {
    defaults.push_back({"display box origin", vui.getDisplayBoxOrigin(d), 0});
    defaults.push_back({"display box size", vui.getDisplayBoxSize(d), 0});
    defaults.push_back({"anchor point", vui.getAnchorPoint(d), 0});
  }
  const HrdParameters& hrd = vui.getHrdParameters();
  // One sub-layer is the default, so the per-sub-layer getters are asked for index 0 only.
  defaults.insert(defaults.end(), {
                                      {"sub-layers", hrd.getNumSubLayers(), 1},
                                      {"cab count", hrd.getCabCnt(0), 1},
                                      {"nal present", hrd.getNalParametersPresentFlag(), 0},
                                      {"acl present", hrd.getAclParametersPresentFlag(), 0},
                                      {"general flag", hrd.getFixedAtlasRateGeneralFlag(0), 0},
                                      {"within cas flag", hrd.getFixedAtlasRateWithinCasFlag(0), 0},
                                      {"low delay", hrd.getLowDelayFlag(0), 0},
                                      {"elemental duration", hrd.getElementalDurationInTc(0), 0},
                                  });
  for (size_t kind : {HrdParameters::HRD_NAL, HrdParameters::HRD_ACL}) {
    const HrdSubLayerParameters& sub = hrd.getHrdSubLayerParameters(kind);
    // Goes through the full capacity rather than the default cab count of 1, so entries beyond the
    // count in use must read as 0 too.
    for (size_t j = 0; j < HrdSubLayerParameters::MAX_NUM_ENTRIES; ++j) {
      defaults.push_back({"bit rate", sub.getBitRateValue(j), 0});
      defaults.push_back({"cab size", sub.getCabSizeValue(j), 0});
      defaults.push_back({"cbr", sub.getCbrFlag(j), 0});
    }
  }
  // EXPECT rather than ASSERT lets one run report every default that differs.
  for (const Default& d : defaults) {
    EXPECT_EQ(d.actual, d.expected) << d.name;
  }
}

}  // namespace
}  // namespace pcc
