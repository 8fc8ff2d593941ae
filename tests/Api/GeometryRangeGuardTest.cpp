// Crafted streams whose patches put points outside the geometry range their
// frames report, or cannot lie on their tile's block grid, each decoded whole
// through the exported functions in a child process bounded in memory and
// time. Each would otherwise be handed out as success: with points past the
// range, wrapped back into it, collapsed onto an axis, or with its patch
// silently dropped. The group must fail; its well-formed sibling decodes,
// every frame in its range.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "AtlasWriter.h"
#include "HevcFixtureEncoder.h"
#include "SmallStreams.h"

namespace pcc::test {
namespace {

// A 64 x 64 frame of 16-sample packing blocks, one tile layer a frame, and
// lossless videos: every occupancy sample set, every depth `depth`, a grey
// attribute. rangeBits is the geometry bit depth the frames report.
struct RangeStreamDesc {
  uint8_t rangeBits = 10;
  uint8_t pictureBits = 8;  // the geometry pictures' nominal bit depth
  AtlasSequenceParameterSetRbsp asps = makeEveryViewAsps(64, 64);
  AfpsDesc afps{};
  std::vector<TileLayerDesc> layers{TileLayerDesc{.type = I_TILE, .patches = {IntraPatch{}}}};
  uint16_t depth = 0;
};

SmallStream makeRangeStream(const RangeStreamDesc& desc) {
  const AtlasSubBitstream atlas = layeredAtlas(desc.asps, desc.afps, desc.layers, {}, 4);
  VpsFields vps = vpsOf(FrameVideosDesc{.width = 64, .height = 64});
  vps.geometry.bitDepth3D = desc.rangeBits;
  vps.geometry.bitDepth2D = desc.pictureBits;
  const auto frames = static_cast<uint32_t>(desc.layers.size());
  const auto flat = [frames](uint16_t luma) {
    return VideoPictures{"yuv420p", 64, 64, flatPictures("yuv420p", 64, 64, frames, {luma, 128, 128})};
  };
  return smallStreamOf(vps, atlas,
                       {VideoUnit{.type = VideoUnit::OCCUPANCY, .video = flat(1)},
                        VideoUnit{.type = VideoUnit::GEOMETRY, .video = flat(desc.depth)},
                        VideoUnit{.type = VideoUnit::ATTRIBUTE, .video = flat(128)}});
}

// One patch of the whole 4 x 4 blocks of the frame (64 x 64 pixels).
IntraPatch wholeFrame(IntraPatch patch = {}) {
  patch.sizeXMinus1 = 3;
  patch.sizeYMinus1 = 3;
  return patch;
}

// Frame 0 with the whole-frame patch, frame 1 a P tile of the given patch
// predicted from it.
std::vector<TileLayerDesc> predictedFrom(const IntraPatch& intra, const PatchDesc& predicted) {
  return {TileLayerDesc{.type = I_TILE, .patches = {wholeFrame(intra)}},
          TileLayerDesc{.type = P_TILE, .afocLsb = 1, .refList = {RefEntry{}}, .patches = {predicted}}};
}

struct RangeCase {
  std::string name;
  std::function<void(RangeStreamDesc&)> make;
  bool refused;
};

const std::vector<RangeCase>& rangeCases() {
  static const std::vector<RangeCase> cases = {
      // ---- Offsets and extents against the 10-bit range ----------------------
      {"WholeFramePatchInRange", [](RangeStreamDesc& d) { d.layers[0].patches = {wholeFrame()}; }, false},
      {"TopOfTheRangeInRange",
       [](RangeStreamDesc& d) {
         d.layers[0].patches = {wholeFrame({.offsetU = 960, .offsetV = 960, .offsetD = 1023})};
       },
       false},
      // u1 = v1 = 1000 plus 63 pixels: points up to 1063.
      {"ExtentPastTheRange",
       [](RangeStreamDesc& d) { d.layers[0].patches = {wholeFrame({.offsetU = 1000, .offsetV = 1000})}; }, true},
      // d1 = 1000 and depths of 200 from the pictures: points at 1200.
      {"DepthsPastTheRange",
       [](RangeStreamDesc& d) {
         d.layers[0].patches = {wholeFrame({.offsetD = 1000})};
         d.depth = 200;
       },
       true},
      {"DepthsToTheTopOfTheRange",
       [](RangeStreamDesc& d) {
         d.layers[0].patches = {wholeFrame({.offsetD = 823})};
         d.depth = 200;
       },
       false},
      // The far plane counts down from 2^10: depth 0 at an offset of 0 gives 1024.
      {"FarPlaneAtItsOrigin", [](RangeStreamDesc& d) { d.layers[0].patches = {wholeFrame({.projectionId = 3})}; },
       true},
      {"FarPlaneOneDeep",
       [](RangeStreamDesc& d) {
         d.layers[0].patches = {wholeFrame({.projectionId = 3})};
         d.depth = 1;
       },
       false},
      // LoD scales of 255: tangent coordinates up to 63 * 255 = 16065.
      {"LodScalesOf255",
       [](RangeStreamDesc& d) {
         d.afps.lodModeEnabled = true;
         d.layers[0].patches = {wholeFrame({.lodEnabled = 1, .lodScaleXMinus1 = 254, .lodScaleYIdc = 0})};
       },
       true},
      {"LodScalesInRange",
       [](RangeStreamDesc& d) {
         d.afps.lodModeEnabled = true;
         d.layers[0].patches = {wholeFrame({.lodEnabled = 1, .lodScaleXMinus1 = 15, .lodScaleYIdc = 15})};
       },
       false},
      // A scale of 256 does not fit its 8 bits: kept as 0, every column fell
      // onto u1.
      {"LodScaleXOf256",
       [](RangeStreamDesc& d) {
         d.afps.lodModeEnabled = true;
         d.layers[0].patches = {wholeFrame({.lodEnabled = 1, .lodScaleXMinus1 = 255, .lodScaleYIdc = 0})};
       },
       true},
      {"LodScaleYOf256",
       [](RangeStreamDesc& d) {
         d.afps.lodModeEnabled = true;
         d.layers[0].patches = {wholeFrame({.lodEnabled = 1, .lodScaleXMinus1 = 0, .lodScaleYIdc = 254})};
       },
       true},
      // View 6 turns x and z by 45 degrees about y: x' = (x - z + 511) / 2 is
      // negative for z = 900 and up at x = 0.
      {"RotatedViewTurnedNegative",
       [](RangeStreamDesc& d) { d.layers[0].patches = {wholeFrame({.offsetU = 900, .projectionId = 6})}; }, true},
      {"RotatedViewInRange",
       [](RangeStreamDesc& d) {
         d.layers[0].patches = {wholeFrame({.offsetU = 200, .offsetD = 500, .projectionId = 6})};
         d.depth = 200;
       },
       false},
      // Raw points are samples plus offsets: 15 << 6 = 960 and samples of 200.
      {"RawPointsPastTheRange",
       [](RangeStreamDesc& d) {
         d.asps.setRawPatchEnabledFlag(1);
         d.asps.setGeometry2DBitDepthMinus1(5);
         d.layers[0].patches = {wholeFrame(), RawPatch{.offsetU = 15}};
         d.depth = 200;
       },
       true},
      {"RawPointsInRange",
       [](RangeStreamDesc& d) {
         d.asps.setRawPatchEnabledFlag(1);
         d.asps.setGeometry2DBitDepthMinus1(5);
         d.layers[0].patches = {wholeFrame(), RawPatch{.offsetU = 12}};
         d.depth = 200;
       },
       false},
      // ---- Bit depths -------------------------------------------------------
      // The atlas codes 16-bit offsets in a frame that says 10 bits: 40000
      // wrapped negative.
      {"AtlasDepthAboveTheRange",
       [](RangeStreamDesc& d) {
         d.asps.setGeometry3DBitDepthMinus1(15);
         d.layers[0].patches = {wholeFrame({.offsetU = 40000})};
       },
       true},
      // 2D depths of 11 bits where the atlas's 3D coordinates have 10.
      {"AtlasPictureDepthAboveItsRange", [](RangeStreamDesc& d) { d.asps.setGeometry2DBitDepthMinus1(10); }, true},
      // Geometry pictures of 16-bit depths in a frame of 10 bits.
      {"PictureDepthAboveTheRange", [](RangeStreamDesc& d) { d.pictureBits = 16; }, true},
      // Offsets near 65535 at 16 bits wrap (65500 + 63 passes 16 bits).
      {"SixteenBitOffsetsWrap",
       [](RangeStreamDesc& d) {
         d.rangeBits = 16;
         d.asps.setGeometry3DBitDepthMinus1(15);
         d.layers[0].patches = {wholeFrame({.offsetU = 65500})};
       },
       true},
      {"SixteenBitOffsetsAtTheTop",
       [](RangeStreamDesc& d) {
         d.rangeBits = 16;
         d.asps.setGeometry3DBitDepthMinus1(15);
         d.layers[0].patches = {wholeFrame({.offsetU = 65472, .offsetV = 65472, .offsetD = 65535})};
       },
       false},
      // ---- Predicted patches ------------------------------------------------
      {"InterPatchInRange", [](RangeStreamDesc& d) { d.layers = predictedFrom({}, InterPatch{.offsetU = 900}); },
       false},
      {"InterDeltaPastTheRange", [](RangeStreamDesc& d) { d.layers = predictedFrom({}, InterPatch{.offsetU = 1000}); },
       true},
      // 2^30 vanishes modulo 2^16: frame 1 came out as frame 0.
      {"InterDeltaOf2To30", [](RangeStreamDesc& d) { d.layers = predictedFrom({}, InterPatch{.offsetV = 1 << 30}); },
       true},
      {"InterDepthDeltaOf2To30",
       [](RangeStreamDesc& d) { d.layers = predictedFrom({}, InterPatch{.offsetD = 1 << 30}); }, true},
      {"MergeDeltaOf2To30",
       [](RangeStreamDesc& d) {
         d.layers = predictedFrom({}, MergePatch{.override3d = true, .offsetU = 1 << 30});
       },
       true},
      {"MergeDeltaPastTheRange",
       [](RangeStreamDesc& d) {
         d.layers = predictedFrom({.offsetU = 900}, MergePatch{.override3d = true, .offsetU = 200});
       },
       true},
      {"MergeDeltaInRange",
       [](RangeStreamDesc& d) {
         d.layers = predictedFrom({.offsetU = 900}, MergePatch{.override3d = true, .offsetU = 60});
       },
       false},
      {"SkipPatchInRange", [](RangeStreamDesc& d) { d.layers = predictedFrom({.offsetU = 960}, SkipPatch{}); },
       false},
      // ---- Placement on the block grid ---------------------------------------
      // A size of 65536 blocks is kept as 0.
      {"ZeroSizedPatch", [](RangeStreamDesc& d) { d.layers[0].patches = {IntraPatch{.sizeXMinus1 = 65535}}; }, true},
      {"PatchAtU0Of65535", [](RangeStreamDesc& d) { d.layers[0].patches = {IntraPatch{.posX = 65535}}; }, true},
      {"PatchPastTheTileEdge",
       [](RangeStreamDesc& d) { d.layers[0].patches = {IntraPatch{.posX = 3, .sizeXMinus1 = 1, .sizeYMinus1 = 3}}; },
       true},
      // Orientation 1 lays the patch's 4 rows of blocks across.
      {"TurnedPatchPastTheTileEdge",
       [](RangeStreamDesc& d) {
         d.layers[0].patches = {IntraPatch{.posX = 1, .sizeYMinus1 = 3, .orientationIndex = 1}};
       },
       true},
      {"TurnedPatchOnTheGrid",
       [](RangeStreamDesc& d) {
         d.layers[0].patches = {IntraPatch{.posX = 1, .sizeXMinus1 = 3, .orientationIndex = 1}};
       },
       false},
      {"InterPatchMovedOffTheGrid",
       [](RangeStreamDesc& d) { d.layers = predictedFrom({}, InterPatch{.posX = 1}); }, true},
      // Packing blocks of 128 samples in the 64 x 64 frame.
      {"BlockLargerThanTheFrame",
       [](RangeStreamDesc& d) {
         d.asps.setLog2PatchPackingBlockSize(7);
         d.layers[0].patches = {IntraPatch{}};
       },
       true},
  };
  return cases;
}

class GeometryRangeGuard : public ::testing::TestWithParam<RangeCase> {};

TEST_P(GeometryRangeGuard, OutOfRangeOrOffGridPatchesFailTheirGroup) {
  const RangeCase& c = GetParam();
  RangeStreamDesc desc;
  c.make(desc);
  const DecodeOutcome outcome = decodeWithinInputLimits(makeRangeStream(desc));
  if (c.refused) {
    expectRefused(outcome);
  } else {
    expectDecoded(outcome, static_cast<uint32_t>(desc.layers.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, GeometryRangeGuard, ::testing::ValuesIn(rangeCases()),
                         [](const ::testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace pcc::test
