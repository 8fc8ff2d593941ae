// The patch frame data pass over builder-made streams: intra derivations,
// predicted patches against a reference frame, raw and EOM records, skip
// tiles, PLR data, and the rejections of values that index nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PatchFrameDataFixture.h"
#include "RealStreams.h"

namespace pcc {
namespace {

using test::EomPatch;
using test::InterPatch;
using test::IntraPatch;
using test::MergePatch;
using test::PatchStream;
using test::PatchStreamDesc;
using test::RawPatch;
using test::RefEntry;
using test::SkipPatch;
using test::TileLayerDesc;

// ---- Intra patches ------------------------------------------------------------

struct IntraCase {
  const char* name;
  // Runs on the default description and on the layer before that layer is stored, so a case can
  // switch on parameter set flags and layer quantisers together. Null leaves the defaults.
  std::function<void(PatchStreamDesc&, TileLayerDesc&)> setup;
  IntraPatch patch;
  // Called without a null test, so every case has to supply one; calling an empty std::function
  // throws.
  std::function<void(const PCCPatch&)> check;
};

class IntraDerivation : public testing::TestWithParam<IntraCase> {};

TEST_P(IntraDerivation, DerivesThePatchFields) {
  const IntraCase& c = GetParam();
  PatchStreamDesc desc;
  TileLayerDesc layer{.type = I_TILE, .patches = {c.patch}};
  if (c.setup) {
    c.setup(desc, layer);
  }
  // The layer is copied here, after the setup, because a change made to the local layer later
  // would not reach the stream.
  desc.layers = {layer};
  PatchStream stream(desc);
  // Parsing and the patch pass are asserted apart: out is overwritten by build(), so each
  // assertion prints the output of its own step.
  ASSERT_TRUE(stream.parsed) << stream.out;
  ASSERT_TRUE(stream.build()) << stream.out;
  ASSERT_EQ(stream.tile(0).getPatches().size(), 1u);
  const PCCPatch& patch = stream.patch(0, 0);
  // An intra patch has no reference, which the pass marks with -1; the predictor tests below rely
  // on the same mark.
  EXPECT_EQ(patch.getRefPatchIndex(), -1);
  EXPECT_EQ(patch.getFrameIndex(), 0);
  EXPECT_EQ(patch.getTileIndex(), 0);
  // The default block is 16 samples (1 << 4). The rounding from pixels to blocks in the quantised
  // size cases depends on it.
  EXPECT_EQ(patch.getLog2PatchPackingBlockSize(), 4);
  c.check(patch);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntraDerivation,
    testing::Values(
        IntraCase{"PlainFields", nullptr,
                  IntraPatch{.posX = 1, .posY = 2, .sizeXMinus1 = 2, .sizeYMinus1 = 1, .offsetU = 30, .offsetV = 40,
                             .offsetD = 50},
                  [](const PCCPatch& p) {
                    EXPECT_EQ(p.getU0(), 1);
                    EXPECT_EQ(p.getV0(), 2);
                    // Sizes are coded less one, so 2 and 1 come back as 3 and 2 blocks, while
                    // positions and offsets are taken as coded.
                    EXPECT_EQ(p.getSizeU0(), 3);
                    EXPECT_EQ(p.getSizeV0(), 2);
                    // The pixel size is filled in only when the ASPS enables the patch size
                    // quantiser; otherwise the size is known in blocks alone and this stays 0.
                    EXPECT_EQ(p.getPatchSize2DXInPixel(), 0);
                    EXPECT_EQ(p.getU1(), 30u);
                    EXPECT_EQ(p.getV1(), 40u);
                    EXPECT_EQ(p.getD1(), 50u);
                    EXPECT_EQ(p.getSizeD(), 0u);
                    // Without LOD mode in the AFPS nothing is coded for the scales, and both must
                    // fall back to 1 rather than 0.
                    EXPECT_EQ(p.getLodScaleX(), 1);
                    EXPECT_EQ(p.getLodScaleY(), 1);
                  }},
        IntraCase{"DepthRangeQuantised",
                  [](PatchStreamDesc& d, TileLayerDesc& l) {
                    // The depth range is a coded field only under this flag, so without it the
                    // value 3 below would not reach the patch. The range is scaled by the
                    // quantiser and then lowered by one: (3 << 2) - 1 = 11.
                    d.asps.setNormalAxisMaxDeltaValueEnabledFlag(1);
                    l.posDeltaMaxDQuantizer = 2;
                  },
                  IntraPatch{.rangeD = 3}, [](const PCCPatch& p) { EXPECT_EQ(p.getSizeD(), 11u); }},
        IntraCase{"DepthRangeZero",
                  [](PatchStreamDesc& d, TileLayerDesc& l) {
                    // Same setup as the case before, with a range of 0. The formula would give (0
                    // << 2) - 1 = -1, which wraps in an unsigned field, so the pass has to keep 0.
                    d.asps.setNormalAxisMaxDeltaValueEnabledFlag(1);
                    l.posDeltaMaxDQuantizer = 2;
                  },
                  IntraPatch{.rangeD = 0}, [](const PCCPatch& p) { EXPECT_EQ(p.getSizeD(), 0u); }},
        IntraCase{"QuantisedSizeRoundsUp",
                  [](PatchStreamDesc& d, TileLayerDesc& l) {
                    // With this flag the sizes count steps of the layer's quantiser instead of
                    // packing blocks; 3 in the layer gives steps of 8 pixels.
                    d.asps.setPatchSizeQuantizerPresentFlag(1);
                    l.patchSizeXInfoQuantizer = 3;
                    l.patchSizeYInfoQuantizer = 3;
                  },
                  IntraPatch{.sizeXMinus1 = 4, .sizeYMinus1 = 5},
                  [](const PCCPatch& p) {
                    // (4 + 1) << 3 = 40 and (5 + 1) << 3 = 48 pixels.
                    EXPECT_EQ(p.getPatchSize2DXInPixel(), 40);
                    EXPECT_EQ(p.getPatchSize2DYInPixel(), 48);
                    // 40 pixels need two and a half blocks of 16 and take 3, while 48 pixels fill
                    // 3 blocks exactly. The pair shows that the division rounds up but adds no
                    // block to an exact multiple.
                    EXPECT_EQ(p.getSizeU0(), 3);
                    EXPECT_EQ(p.getSizeV0(), 3);
                  }},
        IntraCase{"LodScalesOneAndTwo", [](PatchStreamDesc& d, TileLayerDesc&) { d.afps.lodModeEnabled = true; },
                  IntraPatch{.lodEnabled = 1, .lodScaleXMinus1 = 0, .lodScaleYIdc = 0},
                  [](const PCCPatch& p) {
                    // The meaning of the Y index depends on the X scale: with X at 1, index 0
                    // stands for 2, so that an enabled patch is not left with 1 and 1.
                    EXPECT_EQ(p.getLodScaleX(), 1);
                    EXPECT_EQ(p.getLodScaleY(), 2);
                  }},
        IntraCase{"LodScalesTwoAndOne", [](PatchStreamDesc& d, TileLayerDesc&) { d.afps.lodModeEnabled = true; },
                  IntraPatch{.lodEnabled = 1, .lodScaleXMinus1 = 1, .lodScaleYIdc = 0},
                  [](const PCCPatch& p) {
                    // With X at 2 the same Y index 0 now stands for 1. Together with the case
                    // before, this catches a Y scale read without looking at X.
                    EXPECT_EQ(p.getLodScaleX(), 2);
                    EXPECT_EQ(p.getLodScaleY(), 1);
                  }},
        IntraCase{"LodModeOnPatchOff", [](PatchStreamDesc& d, TileLayerDesc&) { d.afps.lodModeEnabled = true; },
                  IntraPatch{.lodEnabled = 0},
                  [](const PCCPatch& p) {
                    // The AFPS flag only permits scaling; the patch's own flag is off, so its
                    // scales are not coded and stay at 1.
                    EXPECT_EQ(p.getLodScaleX(), 1);
                    EXPECT_EQ(p.getLodScaleY(), 1);
                  }},
        IntraCase{"DepthCountingDown", nullptr, IntraPatch{.offsetD = 24, .projectionId = 3},
                  [](const PCCPatch& p) {
                    // Projection 3 looks along the same axis as projection 0 but from the far
                    // side. Its depth offset is therefore subtracted from the end of the 10-bit
                    // range: 1024 - 24 = 1000.
                    EXPECT_EQ(p.getProjectionMode(), 1);
                    EXPECT_EQ(p.getD1(), 1000u);
                  }},
        IntraCase{"DepthOffsetQuantised", [](PatchStreamDesc&, TileLayerDesc& l) { l.posMinDQuantizer = 2; },
                  IntraPatch{.offsetD = 5, .projectionId = 3},
                  [](const PCCPatch& p) { EXPECT_EQ(p.getD1(), 1024u - 20u); }},
        IntraCase{"NormalX", nullptr, IntraPatch{.projectionId = 0},
                  [](const PCCPatch& p) {
                    // Projections 0, 1 and 2 take the normal axis of their number with mode 0, and
                    // 3, 4 and 5 repeat the axes with mode 1. The axis cases here sample this
                    // table at 0, 4 and 2.
                    EXPECT_EQ(p.getViewId(), 0);
                    EXPECT_EQ(p.getNormalAxis(), 0);
                    EXPECT_EQ(p.getTangentAxis(), 2);
                    EXPECT_EQ(p.getBitangentAxis(), 1);
                    EXPECT_EQ(p.getProjectionMode(), 0);
                  }},
        IntraCase{"NormalY", nullptr, IntraPatch{.projectionId = 4},
                  [](const PCCPatch& p) {
                    // Projection 4 is 3 + 1: normal axis 1 seen from the far side. The tangent and
                    // the bitangent are the two axes left over, in an order fixed for each normal
                    // axis.
                    EXPECT_EQ(p.getNormalAxis(), 1);
                    EXPECT_EQ(p.getTangentAxis(), 2);
                    EXPECT_EQ(p.getBitangentAxis(), 0);
                    EXPECT_EQ(p.getProjectionMode(), 1);
                  }},
        IntraCase{"NormalZ", nullptr, IntraPatch{.projectionId = 2},
                  [](const PCCPatch& p) {
                    EXPECT_EQ(p.getNormalAxis(), 2);
                    EXPECT_EQ(p.getTangentAxis(), 0);
                    EXPECT_EQ(p.getBitangentAxis(), 1);
                  }},
        IntraCase{"RotatedView",
                  [](PatchStreamDesc& d, TileLayerDesc&) {
                    d.asps.setExtendedProjectionEnabledFlag(1);
                    // Eighteen projections give the ids 0 to 17, so the case uses the last one.
                    // The rejection case further down sets 18, the first id past the table.
                    d.asps.setMaxNumberProjections(18);
                  },
                  // Offsets that turn back into the range (view 17 counts x down from 1024).
                  IntraPatch{.offsetV = 600, .projectionId = 17},
                  [](const PCCPatch& p) {
                    // A view past the first six adds a rotation axis, here 3, on top of the normal
                    // axis and the counting direction that the plain views have.
                    EXPECT_EQ(p.getViewId(), 17);
                    EXPECT_EQ(p.getRotationAxis(), 3);
                    EXPECT_EQ(p.getNormalAxis(), 0);
                    EXPECT_EQ(p.getProjectionMode(), 1);
                  }},
        IntraCase{"Orientation",
                  [](PatchStreamDesc& d, TileLayerDesc&) { d.asps.setUseEightOrientationsFlag(1); },
                  IntraPatch{.orientationIndex = 5},
                  [](const PCCPatch& p) { EXPECT_EQ(p.getPatchOrientation(), 5); }}),
    [](const testing::TestParamInfo<IntraCase>& info) { return std::string(info.param.name); });

// ---- Predicted patches --------------------------------------------------------

// Frame 0 (16 x 16 blocks): six intra patches with distinct fields; frame 1:
// the P tile given.
PatchStreamDesc referenceAndPredicted(std::vector<test::PatchDesc> predicted) {
  PatchStreamDesc desc;
  desc.asps = test::makeAsps(256, 256);
  // Without this flag the depth ranges would not be coded, and the tests of predicted ranges would
  // compare zeros.
  desc.asps.setNormalAxisMaxDeltaValueEnabledFlag(1);
  TileLayerDesc intra{.type = I_TILE};
  // Patch k lies at (k, k + 1) with k + 2 by k + 3 blocks, so patch 5 ends at 12 and 14, inside
  // the 16 blocks. Its depth range is (4 + k) - 1. Different values for each k make a patch
  // predicted from the wrong reference show up. The 10 added to offsetV leaves room for the
  // negative delta that a test applies to patch 0. The projections stay below 3, so depths count
  // up and deltas add to them directly.
  for (uint16_t k = 0; k < 6; ++k) {
    intra.patches.push_back(IntraPatch{.posX = uint16_t(k), .posY = uint16_t(k + 1), .sizeXMinus1 = uint16_t(k + 1),
                                       .sizeYMinus1 = uint16_t(k + 2), .offsetU = 10u * k, .offsetV = 20u * k + 10,
                                       .offsetD = 100u + k, .rangeD = 4u + k, .projectionId = uint8_t(k % 3)});
  }
  // The default reference entry names the frame before. With no order counts given, the layers
  // become frames 0 and 1, so the P tile refers to the six patches above.
  desc.layers = {intra, TileLayerDesc{.type = P_TILE, .refList = {RefEntry{}}, .patches = std::move(predicted)}};
  return desc;
}

// Compares the fields a patch inherits from its reference. The frame index and the reference index
// are left out because they differ between a patch and its source, so callers check them apart.
void expectGeometry(const PCCPatch& p, const PCCPatch& ref) {
  EXPECT_EQ(p.getU0(), ref.getU0());
  EXPECT_EQ(p.getV0(), ref.getV0());
  EXPECT_EQ(p.getSizeU0(), ref.getSizeU0());
  EXPECT_EQ(p.getSizeV0(), ref.getSizeV0());
  EXPECT_EQ(p.getU1(), ref.getU1());
  EXPECT_EQ(p.getV1(), ref.getV1());
  EXPECT_EQ(p.getD1(), ref.getD1());
  EXPECT_EQ(p.getSizeD(), ref.getSizeD());
  EXPECT_EQ(p.getNormalAxis(), ref.getNormalAxis());
  EXPECT_EQ(p.getTangentAxis(), ref.getTangentAxis());
  EXPECT_EQ(p.getBitangentAxis(), ref.getBitangentAxis());
  EXPECT_EQ(p.getProjectionMode(), ref.getProjectionMode());
  EXPECT_EQ(p.getPatchOrientation(), ref.getPatchOrientation());
}

// One P tile mixes the predicted patch kinds, so the state they share, the reference predictor, is
// exercised across them as well as the arithmetic on the fields. The checks below take the seven
// patches in coded order.
TEST(PredictedPatches, InterMergeAndSkipFromTheReferenceFrame) {
  // refPatchIndex is a coded delta, while refPatch names the wanted patch and leaves the delta to
  // the writer. The predictor runs 0, then 1 and 2 after the two inter patches, then 2, 3 and 4
  // after the merges at those positions, then 4 + 5 = 9 after the skip patch.
  PatchStream stream(referenceAndPredicted({
      InterPatch{.refPatchIndex = 0, .posX = 2, .posY = -1, .deltaSizeX = 1, .deltaSizeY = -2, .offsetU = 5,
                 .offsetV = -5, .offsetD = 3, .rangeD = 2},
      InterPatch{.refPatchIndex = 0},  // the predictor moved past patch 0: patch 1
      MergePatch{},                    // position 2: a copy of patch 2
      MergePatch{.override2d = true, .posX = 1, .posY = 2, .deltaSizeX = -1, .deltaSizeY = 3},
      MergePatch{.override3d = true, .offsetU = 7, .offsetV = 8, .offsetD = -2, .rangeD = 1},
      SkipPatch{},
      InterPatch{.refPatch = 2},  // the merge patch at 4 sets the predictor to 4, the skip patch at 5 adds 5
  }));
  ASSERT_TRUE(stream.parsed) << stream.out;
  // The delta the writer coded for the last inter patch, by hand: 2 - 9.
  EXPECT_EQ(stream.unit(1, 6).getInterPatchDataUnit().getRefPatchIndex(), -7);
  // The coded delta is read from the parsed unit before the pass runs. A writer that predicts
  // differently is thus told apart from a pass that does: -7 on a predictor of 9 has to lead back
  // to patch 2.
  ASSERT_TRUE(stream.build()) << stream.out;
  const PCCTileContext& tile = stream.tile(1);
  // The list holds order counts of reference frames, so the entry 0 means frame 0. Without it the
  // inter, merge and skip patches would have nothing to copy from.
  ASSERT_EQ(tile.getRefAfocListSize(), 1u);
  EXPECT_EQ(tile.getRefAfoc(0), 0);
  ASSERT_EQ(tile.getPatches().size(), 7u);

  const PCCPatch& inter = stream.patch(1, 0);
  const PCCPatch& ref0 = stream.patch(0, 0);
  EXPECT_EQ(inter.getRefPatchIndex(), 0);
  EXPECT_EQ(inter.getRefAtlasFrameIndex(), 0);
  // Deltas are in blocks here because no size quantiser is in use. The reference at (0, 1) with 2
  // by 3 blocks becomes (2, 0) with 3 by 1, so the negative deltas go down to the smallest values
  // that still make a patch.
  EXPECT_EQ(inter.getU0(), ref0.getU0() + 2);
  EXPECT_EQ(inter.getV0(), uint16_t(ref0.getV0() - 1));
  EXPECT_EQ(inter.getSizeU0(), ref0.getSizeU0() + 1);
  EXPECT_EQ(inter.getSizeV0(), ref0.getSizeV0() - 2);
  EXPECT_EQ(inter.getU1(), ref0.getU1() + 5);
  EXPECT_EQ(inter.getV1(), ref0.getV1() - 5);
  EXPECT_EQ(inter.getD1(), ref0.getD1() + 3);
  // The reference range is 3, so the result is 4. The one is taken off only for a delta other than
  // 0: the next inter patch has delta 0 and must keep its range unchanged instead of losing one.
  EXPECT_EQ(inter.getSizeD(), ref0.getSizeD() + 1);  // (2 << 0) - 1
  EXPECT_EQ(inter.getNormalAxis(), ref0.getNormalAxis());
  EXPECT_EQ(inter.getFrameIndex(), 1);

  // A delta of 0 does not mean the same patch again. The first inter patch took patch 0 and moved
  // the predictor to 1.
  EXPECT_EQ(stream.patch(1, 1).getRefPatchIndex(), 1);
  expectGeometry(stream.patch(1, 1), stream.patch(0, 1));

  // A merge patch codes no reference index; its position in the tile's patch list is the index,
  // with no regard to the predictor. Without overrides it inherits the geometry unchanged.
  const PCCPatch& copy = stream.patch(1, 2);
  EXPECT_EQ(copy.getRefPatchIndex(), 2);
  expectGeometry(copy, stream.patch(0, 2));

  // The 2D override changes position and size only. The offsets, the depth and the range must
  // still come from the reference, as no deltas are coded for them.
  const PCCPatch& moved = stream.patch(1, 3);
  const PCCPatch& ref3 = stream.patch(0, 3);
  EXPECT_EQ(moved.getU0(), ref3.getU0() + 1);
  EXPECT_EQ(moved.getV0(), ref3.getV0() + 2);
  EXPECT_EQ(moved.getSizeU0(), ref3.getSizeU0() - 1);
  EXPECT_EQ(moved.getSizeV0(), ref3.getSizeV0() + 3);
  EXPECT_EQ(moved.getU1(), ref3.getU1());
  EXPECT_EQ(moved.getD1(), ref3.getD1());
  EXPECT_EQ(moved.getSizeD(), ref3.getSizeD());

  // The 3D override is the mirror case: the place in the atlas stays and the offsets move. Its
  // range delta of 1 adds (1 << 0) - 1 = 0, so the range equals the reference's though a delta was
  // coded.
  const PCCPatch& lifted = stream.patch(1, 4);
  const PCCPatch& ref4 = stream.patch(0, 4);
  EXPECT_EQ(lifted.getU0(), ref4.getU0());
  EXPECT_EQ(lifted.getSizeU0(), ref4.getSizeU0());
  EXPECT_EQ(lifted.getU1(), ref4.getU1() + 7);
  EXPECT_EQ(lifted.getV1(), ref4.getV1() + 8);
  EXPECT_EQ(lifted.getD1(), ref4.getD1() - 2);
  EXPECT_EQ(lifted.getSizeD(), ref4.getSizeD());  // (1 << 0) - 1

  // Like a merge patch, a skip patch takes the reference at its own position, and it has no deltas
  // at all.
  EXPECT_EQ(stream.patch(1, 5).getRefPatchIndex(), 5);
  expectGeometry(stream.patch(1, 5), stream.patch(0, 5));
  EXPECT_EQ(stream.patch(1, 6).getRefPatchIndex(), 2);
  expectGeometry(stream.patch(1, 6), stream.patch(0, 2));
}

// Which reference patch each predicted patch of a P tile takes. Frame 0 holds
// eight 1 x 1 intra patches at u0 = 0 .. 7; the deltas are coded by hand (not
// through the writer's own predictor) so the expectations stand on their own.
struct PredictorCase {
  const char* name;
  // The refPatchIndex values in these lists are coded deltas, to be added to the predictor as it
  // stands when the patch is reached.
  std::vector<test::PatchDesc> patches;
  // Per regular patch of the P tile, its reference patch (-1: intra).
  std::vector<int32_t> references;
};

class ReferencePatchPredictor : public testing::TestWithParam<PredictorCase> {};

TEST_P(ReferencePatchPredictor, PicksTheReferencePatch) {
  const PredictorCase& c = GetParam();
  TileLayerDesc intra{.type = I_TILE};
  // Patch k has offset 10 * k, which serves as its identity: a predicted patch that shows 30 must
  // have been copied from patch 3.
  for (uint16_t k = 0; k < 8; ++k) {
    intra.patches.push_back(IntraPatch{.posX = k, .offsetU = 10u * k});
  }
  PatchStreamDesc desc;
  // 8 by 8 blocks, so the eight patches fit side by side in the first row.
  desc.asps = test::makeAsps(128, 128);
  desc.layers = {intra, TileLayerDesc{.type = P_TILE, .refList = {RefEntry{}}, .patches = c.patches}};
  PatchStream stream(desc);
  ASSERT_TRUE(stream.parsed) << stream.out;
  ASSERT_TRUE(stream.build()) << stream.out;
  // Raw patches are kept outside this list, so k counts the regular patches and can lag behind the
  // position in the coded list.
  ASSERT_EQ(stream.tile(1).getPatches().size(), c.references.size());
  for (size_t k = 0; k < c.references.size(); ++k) {
    SCOPED_TRACE(k);
    const PCCPatch& patch = stream.patch(1, k);
    EXPECT_EQ(patch.getRefPatchIndex(), c.references[k]);
    // An intra patch has -1 here, which as an unsigned index would point far outside the reference
    // tile.
    if (c.references[k] >= 0) {
      // The index alone could be right while the fields came from elsewhere. No case codes an
      // offset delta, so the offset must equal the reference's exactly.
      EXPECT_EQ(patch.getU1(), stream.patch(0, size_t(c.references[k])).getU1());
    }
  }
}

// The predictor starts at 0. For deltas 2, 0, -3 it gives 2, then 3, then 4 - 3 = 1. In
// InterAfterSkip it is 3 after the inter patch and 3 + 1 = 4 after the skip at 1. Four skips alone
// leave 0 + 1 + 2 + 3 = 6. In the raw patch case the merge is fourth in the coded list, so it
// takes reference 3 although it is only the third regular patch, and the next inter patch lands on
// 3 + 1 = 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReferencePatchPredictor,
    testing::Values(
        // Inter patches alone: each moves the predictor past its reference.
        PredictorCase{"InterAfterInter",
                      {InterPatch{.refPatchIndex = 2}, InterPatch{.refPatchIndex = 0}, InterPatch{.refPatchIndex = -3}},
                      {2, 3, 1}},
        // A merge patch at m sets the predictor to m.
        PredictorCase{"InterAfterMergeAtZero", {MergePatch{}, InterPatch{.refPatchIndex = 0}}, {0, 0}},
        PredictorCase{"InterAfterMergeAtThree",
                      {IntraPatch{}, IntraPatch{}, InterPatch{.refPatchIndex = 6}, MergePatch{},
                       InterPatch{.refPatchIndex = 0}, InterPatch{.refPatchIndex = 0}},
                      {-1, -1, 6, 3, 3, 4}},
        PredictorCase{"NegativeDeltaAfterMerges",
                      {MergePatch{}, MergePatch{}, MergePatch{}, MergePatch{}, MergePatch{},
                       InterPatch{.refPatchIndex = -3}},
                      {0, 1, 2, 3, 4, 1}},
        // A skip patch at m adds m to the predictor.
        PredictorCase{"InterAfterSkip",
                      {InterPatch{.refPatchIndex = 2}, SkipPatch{}, InterPatch{.refPatchIndex = 0}}, {2, 1, 4}},
        PredictorCase{"SkipsAddTheirPositions",
                      {SkipPatch{}, SkipPatch{}, SkipPatch{}, SkipPatch{}, InterPatch{.refPatchIndex = 0},
                       InterPatch{.refPatchIndex = 0}},
                      {0, 1, 2, 3, 6, 7}},
        PredictorCase{"MergeAfterSkipsSetsIt",
                      {SkipPatch{}, SkipPatch{}, SkipPatch{}, MergePatch{}, InterPatch{.refPatchIndex = 1}},
                      {0, 1, 2, 3, 4}},
        // Raw and EOM patches take a list position but leave the predictor.
        PredictorCase{"RawPatchBetweenInterPatches",
                      {InterPatch{.refPatchIndex = 1}, RawPatch{}, InterPatch{.refPatchIndex = 0}, MergePatch{},
                       InterPatch{.refPatchIndex = 1}},
                      {1, 2, 3, 4}}),
    [](const testing::TestParamInfo<PredictorCase>& info) { return std::string(info.param.name); });

// For a far plane the delta applies to the distance below 1024, not to the stored depth. The
// distance is first brought to the P tile's own step, and the sum may be negative, so the
// arithmetic has to be signed before it is turned back into a depth.
TEST(PredictedPatches, DepthCountingDownTakesTheSignedPath) {
  // Reference d1 = 1024 - 24 = 1000; the P tile quantises depths by 4.
  PatchStreamDesc desc;
  // Two equal references are needed because the second inter patch, with delta 0, takes patch 1.
  // With one patch it would be refused for its index before any depth is compared.
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = {IntraPatch{.offsetD = 24, .projectionId = 3},
                                                           IntraPatch{.offsetD = 24, .projectionId = 3}}},
                 TileLayerDesc{.type = P_TILE, .refList = {RefEntry{}}, .posMinDQuantizer = 2,
                               .patches = {InterPatch{.offsetD = -3}, InterPatch{.offsetD = -10}}}};
  PatchStream stream(desc);
  ASSERT_TRUE(stream.parsed) << stream.out;
  ASSERT_TRUE(stream.build()) << stream.out;
  // ((1024 - 1000) >> 2) = 6; (6 - 3) << 2 = 12; and (6 - 10) << 2 = -16.
  EXPECT_EQ(stream.patch(1, 0).getD1(), 1012u);
  // 1024 - (-16) = 1040: a distance below zero puts the depth above 1024, and the pass neither
  // clamps nor wraps it.
  EXPECT_EQ(stream.patch(1, 1).getD1(), 1040u);
  EXPECT_EQ(stream.patch(1, 1).getProjectionMode(), 1);
}

// The two layers use different size steps, 8 pixels in the reference and 4 in the P tile, so a
// delta can only be added once both are in pixels. The reference is 40 by 16 pixels, and the
// deltas 3 and -1 are worth 12 and -4.
TEST(PredictedPatches, QuantisedSizesPredictInPixels) {
  PatchStreamDesc desc;
  desc.asps.setPatchSizeQuantizerPresentFlag(1);
  desc.layers = {TileLayerDesc{.type = I_TILE, .patchSizeXInfoQuantizer = 3, .patchSizeYInfoQuantizer = 3,
                               .patches = {IntraPatch{.sizeXMinus1 = 4, .sizeYMinus1 = 1}}},
                 TileLayerDesc{.type = P_TILE, .refList = {RefEntry{}}, .patchSizeXInfoQuantizer = 2,
                               .patchSizeYInfoQuantizer = 2,
                               .patches = {InterPatch{.deltaSizeX = 3, .deltaSizeY = -1}}}};
  PatchStream stream(desc);
  ASSERT_TRUE(stream.parsed) << stream.out;
  ASSERT_TRUE(stream.build()) << stream.out;
  const PCCPatch& p = stream.patch(1, 0);
  EXPECT_EQ(p.getPatchSize2DXInPixel(), 40 + 12);
  EXPECT_EQ(p.getPatchSize2DYInPixel(), 16 - 4);
  // The block size is worked out anew from the predicted pixels: 52 needs 4 blocks of 16, and 12
  // still takes a whole one.
  EXPECT_EQ(p.getSizeU0(), 4);
  EXPECT_EQ(p.getSizeV0(), 1);
  // The tile keeps its own layer's quantiser, not that of the reference it predicts from.
  EXPECT_EQ(stream.tile(1).getPatchSizeXInfoQuantizer(), 2);
}

// A skip tile codes no patches of its own, so the pass must fill it from the reference tile. The
// copies behave like skip patches at positions 0, 1 and so on, with their own frame index.
TEST(PredictedPatches, SkipTileRepeatsEveryPatchOfItsReferenceTile) {
  PatchStreamDesc desc;
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = {IntraPatch{.posX = 1, .offsetU = 3},
                                                           IntraPatch{.posX = 2, .offsetD = 9, .projectionId = 1},
                                                           RawPatch{.pointsMinus1 = 2}}},
                 TileLayerDesc{.type = SKIP_TILE, .refList = {RefEntry{}}}};
  PatchStream stream(desc);
  ASSERT_TRUE(stream.parsed) << stream.out;
  // Establishes that the layer carries no patch units, so whatever the tile holds after the pass
  // was copied.
  ASSERT_EQ(stream.layer(1).getTileDataUnit().getPatchCount(), 0u);
  ASSERT_TRUE(stream.build()) << stream.out;
  // Two and not three: the raw patch of the reference is not a regular patch and is not repeated,
  // which the last check of this test confirms from the other side.
  ASSERT_EQ(stream.tile(1).getPatches().size(), 2u);
  for (size_t m = 0; m < 2; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(stream.patch(1, m).getRefPatchIndex(), int32_t(m));
    EXPECT_EQ(stream.patch(1, m).getFrameIndex(), 1);
    expectGeometry(stream.patch(1, m), stream.patch(0, m));
  }
  EXPECT_TRUE(stream.tile(1).getRawPointsPatches().empty());
}

// ---- Raw and EOM patches ------------------------------------------------------

TEST(RawAndEomPatches, RecordsAndTotals) {
  PatchStreamDesc desc;
  // The order mixes the kinds on purpose. Raw and EOM records go to lists of their own, each
  // indexed from 0, and the totals must add up records that are not neighbours in the coded list.
  desc.layers = {TileLayerDesc{
      .type = I_TILE,
      .patches = {RawPatch{.posX = 1, .posY = 2, .sizeXMinus1 = 3, .sizeYMinus1 = 1, .offsetU = 2, .offsetV = 3,
                           .offsetD = 1, .pointsMinus1 = 9},
                  EomPatch{.posX = 4, .posY = 5, .sizeX = 2, .sizeY = 3, .entries = {{0, 3}, {1, 4}}},
                  IntraPatch{}, IntraPatch{}, RawPatch{.pointsMinus1 = 4}, EomPatch{.entries = {{1, 6}}}}}};
  PatchStream stream(desc);
  ASSERT_TRUE(stream.parsed) << stream.out;
  ASSERT_TRUE(stream.build()) << stream.out;
  PCCTileContext& tile = stream.tile(0);
  EXPECT_EQ(tile.getPatches().size(), 2u);
  ASSERT_EQ(tile.getNumberOfRawPointsPatches(), 2u);
  const RawPointsPatch& raw = tile.getRawPointsPatch(0);
  EXPECT_EQ(raw.m_u0, 1);
  EXPECT_EQ(raw.m_v0, 2);
  // Raw sizes are coded less one (3 gives 4), whereas the EOM sizes below are coded as they are (2
  // gives 2).
  EXPECT_EQ(raw.m_sizeU0, 4);
  EXPECT_EQ(raw.m_sizeV0, 2);
  // Offsets scaled by the 8-bit 2D geometry depth.
  EXPECT_EQ(raw.m_u1, 512u);
  // 3 << 8 = 768. Only the upper part of the position is coded in this mode; the explicit mode
  // tested next leaves the scale out.
  EXPECT_EQ(raw.m_v1, 768u);
  EXPECT_EQ(raw.m_d1, 256u);
  EXPECT_EQ(raw.getNumberOfRawPoints(), 10u);
  EXPECT_EQ(raw.m_log2PatchPackingBlockSize, 4);
  // The point counts are coded less one as well: (9 + 1) + (4 + 1) = 15.
  EXPECT_EQ(tile.getTotalNumberOfRawPoints(), 15u);
  EXPECT_EQ(tile.getDeclaredRawPoints(), 15u);

  ASSERT_EQ(tile.getEomPatches().size(), 2u);
  const pcc::EomPatch& eom = tile.getEomPatch(0);
  EXPECT_EQ(eom.m_u0, 4);
  EXPECT_EQ(eom.m_v0, 5);
  EXPECT_EQ(eom.m_sizeU0, 2);
  EXPECT_EQ(eom.m_sizeV0, 3);
  // Each entry pairs a patch index with a point count. The pairs are split into two parallel lists
  // that must keep the same order and length.
  EXPECT_EQ(eom.m_associatedPatches, (std::vector<uint16_t>{0, 1}));
  EXPECT_EQ(eom.m_eomPointsPerPatch, (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(eom.m_eomCount, 7u);
  // 3 + 4 from the first record and 6 from the second; EOM counts are not coded less one.
  EXPECT_EQ(tile.getTotalNumberOfEomPoints(), 13u);
  EXPECT_EQ(tile.getDeclaredEomPoints(), 13u);
  EXPECT_FALSE(tile.getUseAuxVideo());
}

// The counterpart of the scaled offsets above: once the AFPS selects the explicit bit count, 2
// must stay 2 instead of becoming 512.
TEST(RawAndEomPatches, ExplicitOffsetsAreTakenAsSignalled) {
  PatchStreamDesc desc;
  desc.afps.raw3dOffsetBitCountExplicitMode = true;
  // Four bits hold 0 to 15, so offsetD below is the largest value this count can carry.
  desc.layers = {TileLayerDesc{.type = I_TILE, .raw3dOffsetAxisBitCount = 4,
                               .patches = {RawPatch{.offsetU = 2, .offsetV = 9, .offsetD = 15}}}};
  PatchStream stream(desc);
  ASSERT_TRUE(stream.parsed) << stream.out;
  ASSERT_TRUE(stream.build()) << stream.out;
  const RawPointsPatch& raw = stream.tile(0).getRawPointsPatch(0);
  EXPECT_EQ(raw.m_u1, 2u);
  EXPECT_EQ(raw.m_v1, 9u);
  EXPECT_EQ(raw.m_d1, 15u);
}

// An unknown patch mode is not fatal: the pass reports it, leaves that entry out and carries on,
// so build() still succeeds and the patches around it are kept.
TEST(RawAndEomPatches, UnknownModeIsReportedOnceAndSkipped) {
  PatchStreamDesc desc;
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = {IntraPatch{.posX = 3}, RawPatch{.pointsMinus1 = 1}}}};
  PatchStream stream(desc);
  ASSERT_TRUE(stream.parsed) << stream.out;
  // The parser refuses such modes; a hand-made entry reaches the pass.
  AtlasTileDataUnit& atdu = stream.layer(0).getTileDataUnit();
  atdu.addPatchInformationData(0, 2, 3);
  // A plain intra entry after the unknown one shows that the loop goes on instead of stopping
  // there. Its position 2 sets it apart from the first patch.
  atdu.addPatchInformationData(0, 3, I_INTRA).getPatchDataUnit().set2dPosX(2);
  ASSERT_TRUE(stream.build()) << stream.out;
  const std::string message = "Error: unknow frame/patch type \n";
  const size_t at = stream.out.find(message);
  ASSERT_NE(at, std::string::npos) << stream.out;
  // Searching on from just past the first match finds a second report if there is one.
  EXPECT_EQ(stream.out.find(message, at + 1), std::string::npos);
  ASSERT_EQ(stream.tile(0).getPatches().size(), 2u);
  EXPECT_EQ(stream.patch(0, 0).getU0(), 3);
  // The patch after the unknown entry takes index 1, so the skipped entry leaves no gap in the
  // regular patches.
  EXPECT_EQ(stream.patch(0, 1).getU0(), 2);
  EXPECT_EQ(stream.tile(0).getTotalNumberOfRawPoints(), 2u);
}

// ---- Tiles --------------------------------------------------------------------

TEST(PatchFrameTiles, LayersFindTheirTileBySignalledId) {
  PatchStreamDesc desc;
  // Two tiles of 64 by 64 side by side. The ids 5 and 9 belong to tiles 0 and 1, and the layers
  // come in the opposite order, so neither the layer order nor the id itself can pass for the tile
  // index.
  desc.asps = test::makeAsps(128, 64);
  desc.afps.tiles = {.singleTile = false, .signalledTileIdLength = 4, .tileIds = {5, 9}};
  desc.layers = {TileLayerDesc{.type = I_TILE, .id = 9, .patches = {IntraPatch{.posX = 1}}},
                 TileLayerDesc{.type = I_TILE, .id = 5, .patches = {IntraPatch{.posX = 2}, IntraPatch{}}}};
  // Equal order counts put both layers in frame 0; left to the default, the second would open a
  // frame of its own.
  desc.afocLsbs = {0, 0};
  PatchStream stream(desc);
  ASSERT_TRUE(stream.parsed) << stream.out;
  ASSERT_TRUE(stream.build()) << stream.out;
  ASSERT_EQ(stream.context.getNumAtlasFrameContexts(), 1u);
  const PCCTileContext& second = stream.tile(0, 1);
  // The layer with id 9 came first, so tile 1 has layer order 0 and the single patch. Tile 0 gets
  // order 1 from the later layer with id 5.
  EXPECT_EQ(second.getTileIndex(), 1);
  EXPECT_EQ(second.getAtglOrder(), 0);
  EXPECT_EQ(second.getLeftTopXInFrame(), 64);
  ASSERT_EQ(second.getPatches().size(), 1u);
  // The tile index is also stored in each patch and must match the tile found through the id, not
  // the order of the layer.
  EXPECT_EQ(stream.patch(0, 0, 1).getTileIndex(), 1);
  const PCCTileContext& first = stream.tile(0, 0);
  EXPECT_EQ(first.getAtglOrder(), 1);
  EXPECT_EQ(first.getPatches().size(), 2u);
}

TEST(PatchFrameTiles, TileFieldsComeFromTheLayerAndItsParameterSets) {
  PatchStreamDesc desc;
  // Auxiliary video is switched on in the VPS and in the ASPS, and the AFPS gives the auxiliary
  // tile height. The raw patch below can only be marked as lying in that video with this setup.
  desc.vps.auxiliaryVideoPresentFlag = 1;
  desc.asps.setAuxiliaryVideoEnabledFlag(1);
  desc.asps.setRawPatchEnabledFlag(1);
  desc.afps.tiles.auxiliaryVideoTileRowHeights = {2};
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = {IntraPatch{}}},
                 TileLayerDesc{.type = I_TILE, .patches = {RawPatch{.inAuxiliaryVideo = 1, .pointsMinus1 = 6}}}};
  // Order counts 0 and 3 leave frames 1 and 2 without a layer. The group still gets four frame
  // contexts, since their number follows the highest order count, not the number of layers.
  desc.afocLsbs = {0, 3};
  PatchStream stream(desc);
  ASSERT_TRUE(stream.parsed) << stream.out;
  ASSERT_TRUE(stream.build()) << stream.out;
  ASSERT_EQ(stream.context.getNumAtlasFrameContexts(), 4u);
  const PCCTileContext& tile = stream.tile(3);
  EXPECT_EQ(tile.getFrameIndex(), 3);
  // The layer order is 1, as this is the second layer of the stream, while the frame index is 3.
  // The gap in the order counts keeps the two from being confused.
  EXPECT_EQ(tile.getAtglOrder(), 1);
  EXPECT_EQ(tile.getAtlasFrmOrderCntVal(), 3);
  EXPECT_TRUE(tile.getUseAuxVideo());
  EXPECT_TRUE(tile.getRawPatchEnabledFlag());
  EXPECT_EQ(tile.getRefAfocListSize(), 0u);  // an I tile builds no reference list
  ASSERT_EQ(tile.getNumberOfRawPointsPatches(), 1u);
  EXPECT_EQ(stream.tile(3).getRawPointsPatch(0).m_patchInAuxVideoFlag, 1);
  EXPECT_EQ(tile.getTotalNumberOfRawPoints(), 7u);
  // The row height is coded in units of 64 samples: 2 * 64 = 128.
  EXPECT_EQ(stream.context.getAtlasFrameContext(3).getAuxTileHeight(0), 128);
  // Frames without a layer stay without tiles.
  EXPECT_EQ(stream.context.getAtlasFrameContext(1).getNumTilesInAtlasFrame(), 0);
}

// ---- PLR data -----------------------------------------------------------------

TEST(PlrPatchData, PatchAndBlockModesIndexTheModeList) {
  PatchStreamDesc desc;
  desc.asps.setPlrEnabledFlag(1);
  // Two modes are mapped, and mode 0 is kept for the default, so the list has three entries and a
  // coded value of n means mode n + 1.
  test::setPlrMap(desc.asps, 0, {PLRMode(1, 0, 0, 0), PLRMode(0, 1, 0, 0)}, 1);
  desc.layers = {TileLayerDesc{
      .type = I_TILE,
      .patches = {IntraPatch{.sizeXMinus1 = 1, .sizeYMinus1 = 1,
                             .plr = {.level = 0, .blockModesMinus1 = {0, std::nullopt, 1, std::nullopt}}},
                  IntraPatch{.plr = {.level = 1, .presentFlag = 1, .modeMinus1 = 1}},
                  IntraPatch{.plr = {.level = 1, .presentFlag = 0}}}},
                 TileLayerDesc{.type = P_TILE, .refList = {RefEntry{}}, .patches = {SkipPatch{}}}};
  PatchStream stream(desc);
  ASSERT_TRUE(stream.parsed) << stream.out;
  ASSERT_TRUE(stream.build()) << stream.out;
  // The default mode and the two mapped ones.
  EXPECT_EQ(stream.context.getPlrModeCount(), 3u);
  const PCCPatch& blocks = stream.patch(0, 0);
  EXPECT_EQ(blocks.getPlrLevel(), 0);
  // The coded blocks run row by row over the 2 by 2 grid: 0, none, 1, none. A coded block takes
  // its value plus one and an absent one takes the default, which gives 1 and 0 in the first row
  // and 2 and 0 in the second.
  EXPECT_EQ(blocks.getPlrMode(0, 0), 1);
  EXPECT_EQ(blocks.getPlrMode(1, 0), 0);
  EXPECT_EQ(blocks.getPlrMode(0, 1), 2);
  EXPECT_EQ(blocks.getPlrMode(1, 1), 0);
  EXPECT_EQ(stream.patch(0, 1).getPlrLevel(), 1);
  // At level 1 a single mode stands for the whole patch: 1 + 1 = 2. With the present flag off, as
  // in the third patch, it is the default mode 0.
  EXPECT_EQ(stream.patch(0, 1).getPlrMode(0, 0), 2);
  EXPECT_EQ(stream.patch(0, 2).getPlrMode(0, 0), 0);
  EXPECT_EQ(blocks.getPlrBlockColumns(), 2);
  EXPECT_EQ(blocks.getPlrBlockRows(), 2);
  // A skip patch has the default mode in every block of its reference's size,
  // without a per-block list.
  const PCCPatch& skipped = stream.patch(1, 0);
  // The reference of this skip patch has block modes 1 and 2, so zeros here show that PLR modes
  // are not inherited along with the geometry.
  EXPECT_EQ(skipped.getPlrLevel(), 0);
  EXPECT_EQ(skipped.getPlrMode(1, 1), 0);
  EXPECT_EQ(skipped.getPlrBlockColumns(), 0);
  EXPECT_EQ(skipped.getPlrBlockRows(), 0);
}

// Calls applyPlrData directly with a grid that is wider but lower than the patch, so both ways in
// which the two can differ are met at once. Its return value is the highest mode it stored, which
// a caller can compare with the size of the mode list.
TEST(PlrPatchData, GridPositionsOutsideThePatchAreDropped) {
  PLRData plr;
  plr.allocate(3, 2);
  plr.setLevel(0);
  // Block j lies at column j % 3 of row j / 3 and gets mode j + 1, so each mode tells which block
  // it was taken from.
  for (size_t j = 0; j < 6; ++j) {
    plr.setPresentBlockFlag(j, true);
    plr.setBlockModeMinus1(j, uint8_t(j));
  }
  PCCPatch patch;
  patch.setSizeU0(2);
  patch.setSizeV0(3);
  // Blocks 2 and 5 fall in the third column, outside a patch 2 blocks wide. Mode 6 is thus dropped
  // and must not count in the result either.
  EXPECT_EQ(applyPlrData(patch, plr), 5);  // block (1, 1): j = 4, mode 5
  EXPECT_EQ(patch.getPlrMode(0, 0), 1);
  EXPECT_EQ(patch.getPlrMode(1, 0), 2);
  // Block 3 starts the second row, so the mode is 4. Reading the grid with the patch's width of 2
  // would fetch block 2 and give 3.
  EXPECT_EQ(patch.getPlrMode(0, 1), 4);
  EXPECT_EQ(patch.getPlrMode(1, 1), 5);
  // The patch has a third row and the grid does not; a position without a stored block reads as
  // the default mode.
  EXPECT_EQ(patch.getPlrMode(0, 2), 0);
  // The stored list is the overlap of both: 2 of the grid's 3 columns, and 2 of the patch's 3
  // rows.
  EXPECT_EQ(patch.getPlrBlockColumns(), 2);
  EXPECT_EQ(patch.getPlrBlockRows(), 2);
  // A grid without block lists (no map coded blocks) stores nothing.
  PLRData empty;
  empty.setBlockGrid(2, 3);
  // The same patch is used again, so this also shows that an earlier list is replaced: block (1,
  // 1) held mode 5 and now reads 0.
  EXPECT_EQ(applyPlrData(patch, empty), 0);
  EXPECT_EQ(patch.getPlrMode(1, 1), 0);
  EXPECT_EQ(patch.getPlrBlockColumns(), 0);
}

// A patch's per-block list never outgrows its coded grid, however large the
// patch: a small grid on a patch of 60000 x 60000 blocks takes the grid's
// blocks, and a grid whose blocks all take the default mode takes none.
TEST(PlrPatchData, PerBlockListsStayWithinTheCodedGrid) {
  PCCPatch patch;
  // A list sized by the patch would need 3.6 billion entries, so the test would hardly finish if
  // the grid did not set the limit.
  patch.setSizeU0(60000);
  patch.setSizeV0(60000);
  PLRData plr;
  plr.allocate(2, 1);
  plr.setLevel(0);
  plr.setPresentBlockFlag(1, true);
  plr.setBlockModeMinus1(1, 2);
  // Block 0 is not present and keeps the default, and block 1 gets 2 + 1 = 3, the highest mode and
  // so the result.
  EXPECT_EQ(applyPlrData(patch, plr), 3);
  EXPECT_EQ(patch.getPlrBlockColumns(), 2);
  EXPECT_EQ(patch.getPlrBlockRows(), 1);
  EXPECT_EQ(patch.getPlrMode(1, 0), 3);
  EXPECT_EQ(patch.getPlrMode(0, 0), 0);
  // The farthest block of the patch is answered without a stored entry, the same way as any
  // position outside the list.
  EXPECT_EQ(patch.getPlrMode(59999, 59999), 0);

  PLRData defaults;
  // This grid has 60000 blocks but none is marked present, so there is nothing worth storing,
  // whatever its size.
  defaults.allocate(300, 200);
  defaults.setLevel(0);
  EXPECT_EQ(applyPlrData(patch, defaults), 0);
  EXPECT_EQ(patch.getPlrBlockColumns(), 0);
  EXPECT_EQ(patch.getPlrBlockRows(), 0);
  // Block (1, 0) had mode 3 from the grid before. Reading 0 shows that the old list went away when
  // the new data needed none.
  EXPECT_EQ(patch.getPlrMode(1, 0), 0);
}

// ---- Rejections ---------------------------------------------------------------

struct RejectCase {
  const char* name;
  // A function and not a value, because the test may need the description twice: for a stream left
  // as it is and for one that gets changed.
  std::function<PatchStreamDesc()> desc;
  std::function<void(PatchStream&)> spoil;  // hand-made store changes, or null
  const char* message;                      // printed on the way, or null
};

class PatchFrameRejects : public testing::TestWithParam<RejectCase> {};

// Expects the pass to refuse the whole group, not to leave out the bad patch as it does with an
// unknown mode. The stream itself must parse in every case, so that the refusal comes from the
// pass and not from the parser.
TEST_P(PatchFrameRejects, FailsTheGroup) {
  const RejectCase& c = GetParam();
  // A case that changes the store by hand first proves that its stream builds without the change;
  // otherwise a mistake in the description would look like the refusal being tested.
  if (c.spoil) {
    PatchStream clean(c.desc());
    ASSERT_TRUE(clean.parsed) << clean.out;
    ASSERT_TRUE(clean.build()) << "the stream before the change is refused already: " << clean.out;
  }
  // A new stream is parsed because the pass has already filled the tiles of the other one.
  PatchStream stream(c.desc());
  ASSERT_TRUE(stream.parsed) << stream.out;
  if (c.spoil) {
    c.spoil(stream);
  }
  EXPECT_FALSE(stream.build());
  // The output has to be searched after build(), which replaces what parsing left in out. Cases
  // without a message only demand the failure.
  if (c.message != nullptr) {
    EXPECT_NE(stream.out.find(c.message), std::string::npos) << stream.out;
  }
}

PatchStreamDesc oneIntraThen(TileLayerDesc second) {
  PatchStreamDesc desc;
  // Frame 0 gets two patches of one block, so 0 and 1 are the reference indices that exist. The
  // layer handed in becomes frame 1 unless the caller sets the order counts.
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = {IntraPatch{}, IntraPatch{}}}, std::move(second)};
  return desc;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatchFrameRejects,
    testing::Values(
        RejectCase{"EmptyReferenceList",
                   [] {
                     // Frame 1 - 2 is before the group: the list stays empty.
                     return oneIntraThen({.type = P_TILE, .refList = {RefEntry{.deltaAfocSt = 2}},
                                          .patches = {InterPatch{}}});
                   },
                   nullptr, nullptr},
        RejectCase{"SkipTileWithoutReference",
                   [] { return oneIntraThen({.type = SKIP_TILE, .refList = {RefEntry{.deltaAfocSt = 2}}}); },
                   nullptr, nullptr},
        RejectCase{"ReferencePatchPastTheEnd",
                   [] {
                     // The predictor is 0, so the index is 2, the first one past the two patches
                     // of frame 0.
                     return oneIntraThen({.type = P_TILE, .refList = {RefEntry{}},
                                          .patches = {InterPatch{.refPatchIndex = 2}}});
                   },
                   nullptr, nullptr},
        RejectCase{"NegativeReferencePatch",
                   [] {
                     // 0 - 1 = -1. The sum has to be tested for being negative before it is used
                     // as an index.
                     return oneIntraThen({.type = P_TILE, .refList = {RefEntry{}},
                                          .patches = {InterPatch{.refPatchIndex = -1}}});
                   },
                   nullptr, nullptr},
        RejectCase{"MergePositionPastTheReference",
                   [] {
                     // A merge patch codes no index, but its position is one: at position 2 it
                     // asks for a third patch in a reference that has two.
                     return oneIntraThen({.type = P_TILE, .refList = {RefEntry{}},
                                          .patches = {IntraPatch{}, IntraPatch{}, MergePatch{}}});
                   },
                   nullptr, nullptr},
        RejectCase{"ReferenceIndexPastTheList",
                   [] { return oneIntraThen({.type = P_TILE, .refList = {RefEntry{}}, .patches = {InterPatch{}}}); },
                   [](PatchStream& s) { s.unit(1, 0).getInterPatchDataUnit().setRefIndex(1); }, nullptr},
        RejectCase{"ReferenceFrameNotLaidOutYet",
                   [] {
                     // A delta of -1 points forward, to frame 1 + 1 = 2. The third layer makes
                     // that frame part of the group, but layers are built in stream order and its
                     // tile does not exist yet when frame 1 asks for it.
                     PatchStreamDesc desc = oneIntraThen(
                         {.type = P_TILE, .refList = {RefEntry{.deltaAfocSt = -1}}, .patches = {SkipPatch{}}});
                     desc.layers.push_back({.type = I_TILE, .patches = {IntraPatch{}}});
                     return desc;
                   },
                   nullptr, nullptr},
        RejectCase{"ReferenceFramePastTheGroup",
                   [] {
                     // The same forward reference without a third layer: the group has frames 0
                     // and 1, so frame 2 has no context at all.
                     return oneIntraThen(
                         {.type = P_TILE, .refList = {RefEntry{.deltaAfocSt = -1}}, .patches = {SkipPatch{}}});
                   },
                   nullptr, nullptr},
        RejectCase{"TileIdNamesNoTile",
                   [] { return oneIntraThen({.type = I_TILE, .patches = {IntraPatch{}}}); },
                   [](PatchStream& s) { s.layer(1).getHeader().setId(1); }, nullptr},
        RejectCase{"SignalledTileIdNotFound",
                   [] {
                     PatchStreamDesc desc;
                     desc.asps = test::makeAsps(128, 64);
                     desc.afps.tiles = {.singleTile = false, .signalledTileIdLength = 4, .tileIds = {5, 9}};
                     // The stream starts with the valid id 9; the change to 7 then matches neither
                     // 5 nor 9. With signalled ids the lookup has to fail instead of using the
                     // number as a tile index.
                     desc.layers = {TileLayerDesc{.type = I_TILE, .id = 9, .patches = {IntraPatch{}}}};
                     return desc;
                   },
                   [](PatchStream& s) { s.layer(0).getHeader().setId(7); }, nullptr},
        RejectCase{"ProjectionIdPastTheViewTable",
                   [] { return oneIntraThen({.type = I_TILE, .patches = {IntraPatch{}}}); },
                   [](PatchStream& s) { s.unit(1, 0).getPatchDataUnit().setProjectionId(18); },
                   "ViewId (18) not allowed... exiting\n"},
        RejectCase{"OrientationPastSeven",
                   [] { return oneIntraThen({.type = I_TILE, .patches = {IntraPatch{}}}); },
                   [](PatchStream& s) { s.unit(1, 0).getPatchDataUnit().setOrientationIndex(8); },
                   "m_patchOrientation = 8 not supported \n"},
        RejectCase{"PatchPlrModePastTheList",
                   [] {
                     PatchStreamDesc desc;
                     desc.asps.setPlrEnabledFlag(1);
                     test::setPlrMap(desc.asps, 0, {PLRMode(1, 0, 0, 0), PLRMode(0, 1, 0, 0)}, 1);
                     // The coded 1 means mode 2, the last of the three. The change sets 2, which
                     // means mode 3, one past the list.
                     desc.layers = {TileLayerDesc{
                         .type = I_TILE,
                         .patches = {IntraPatch{.plr = {.level = 1, .presentFlag = 1, .modeMinus1 = 1}}}}};
                     return desc;
                   },
                   [](PatchStream& s) { s.unit(0, 0).getPLRData().setModeMinus1(2); }, nullptr},
        RejectCase{"BlockPlrModePastTheList",
                   [] {
                     PatchStreamDesc desc;
                     desc.asps.setPlrEnabledFlag(1);
                     test::setPlrMap(desc.asps, 0, {PLRMode(1, 0, 0, 0), PLRMode(0, 1, 0, 0)}, 1);
                     // Two blocks with modes 1 and 2 are within the list. The change gives the
                     // second block mode 7 + 1 = 8, which the check of the patch mode alone would
                     // not catch, as level 0 has its modes per block.
                     desc.layers = {TileLayerDesc{
                         .type = I_TILE,
                         .patches = {IntraPatch{.sizeXMinus1 = 1,
                                                .plr = {.level = 0, .blockModesMinus1 = {0, 1}}}}}};
                     return desc;
                   },
                   [](PatchStream& s) { s.unit(0, 0).getPLRData().setBlockModeMinus1(1, 7); }, nullptr},
        RejectCase{"PlrPatchLargerThanTheFrame",
                   [] {
                     PatchStreamDesc desc;
                     desc.asps.setPlrEnabledFlag(1);
                     test::setPlrMap(desc.asps, 0, {PLRMode(1, 0, 0, 0)}, 64);
                     // The patch is a single block in the stream and is enlarged only in the
                     // store, after its PLR data was parsed for the smaller size.
                     desc.layers = {TileLayerDesc{.type = I_TILE, .patches = {IntraPatch{}}}};
                     return desc;
                   },
                   // 64 x 64 samples are 4 x 4 blocks of 16: a patch of 17 x 1 blocks cannot lie in the frame.
                   [](PatchStream& s) { s.unit(0, 0).getPatchDataUnit().set2dSizeXMinus1(16); }, nullptr},
        RejectCase{"PatchLargerThanTheFrame",
                   [] {
                     PatchStreamDesc desc;
                     // The parser accepts this size, so no change by hand is needed: 16 + 1 = 17
                     // blocks against the 64 / 16 = 4 of the frame.
                     desc.layers = {TileLayerDesc{.type = I_TILE, .patches = {IntraPatch{.sizeXMinus1 = 16}}}};
                     return desc;
                   },
                   nullptr, "ERROR: patch 0 of tile 0 in frame 0 has 17x1 blocks, more than the 4x4 of the frame\n"},
        RejectCase{"PredictedPatchLargerThanTheFrame",
                   [] {
                     // The delta is harmless in itself; it is the predicted height, 1 + 16 = 17
                     // blocks, that must be tested after the reference has been added.
                     return oneIntraThen(
                         {.type = P_TILE, .refList = {RefEntry{}}, .patches = {InterPatch{.deltaSizeY = 16}}});
                   },
                   nullptr, "ERROR: patch 0 of tile 0 in frame 1 has 1x17 blocks, more than the 4x4 of the frame\n"},
        RejectCase{"MoreRegularPatchesThanBlocks",
                   [] {
                     // 64 x 64 samples are 16 blocks of 16.
                     PatchStreamDesc desc;
                     // Each patch is one block, so neither the size nor the area bound applies and
                     // the count alone is too high.
                     desc.layers = {TileLayerDesc{.type = I_TILE,
                                                  .patches = std::vector<test::PatchDesc>(17, IntraPatch{})}};
                     return desc;
                   },
                   nullptr, "ERROR: tile 0 in frame 0 would hold 17 regular patches, more than 16\n"},
        RejectCase{"SkipTilesCopyingPastTheBlocks",
                   [] {
                     PatchStreamDesc desc;
                     // Nine patches fit in 16 blocks, and so does one copy of them. Both skip
                     // layers belong to tile 0 of frame 1, and the second copy brings it to 9 + 9
                     // = 18, so the count has to include what the tile already holds.
                     desc.layers = {TileLayerDesc{.type = I_TILE,
                                                  .patches = std::vector<test::PatchDesc>(9, IntraPatch{})},
                                    TileLayerDesc{.type = SKIP_TILE, .refList = {RefEntry{}}},
                                    TileLayerDesc{.type = SKIP_TILE, .refList = {RefEntry{}}}};
                     desc.afocLsbs = {0, 1, 1};
                     return desc;
                   },
                   nullptr, "ERROR: tile 0 in frame 1 would hold 18 regular patches, more than 16\n"},
        RejectCase{"PatchAreasPastSixteenTimesTheTile",
                   [] {
                     // 64 x 64 samples are 256 blocks of 4: sixteen patches of the whole tile
                     // fill the allowance, a seventeenth block passes it.
                     PatchStreamDesc desc;
                     desc.asps.setLog2PatchPackingBlockSize(2);
                     // Each patch covers 16 by 16 = 256 blocks, and 16 * 256 = 4096 is exactly the
                     // allowance. Seventeen patches are far below the 256 that the count bound
                     // permits, so only the area bound can refuse this tile.
                     std::vector<test::PatchDesc> patches(16, IntraPatch{.sizeXMinus1 = 15, .sizeYMinus1 = 15});
                     patches.push_back(IntraPatch{});
                     desc.layers = {TileLayerDesc{.type = I_TILE, .patches = patches}};
                     return desc;
                   },
                   nullptr,
                   "ERROR: patch 16 of tile 0 in frame 0 brings the tile's regular patches to 4097 blocks, more than "
                   "16 times the tile's 256\n"},
        RejectCase{"SkipPatchesPastSixteenTimesTheTile",
                   [] {
                     PatchStreamDesc desc;
                     desc.asps.setLog2PatchPackingBlockSize(2);
                     // Frame 0 uses the whole allowance and passes. The skip patches code no
                     // sizes, so their areas are known only after the reference is looked up, and
                     // they have to count all the same.
                     desc.layers = {
                         TileLayerDesc{.type = I_TILE,
                                       .patches = std::vector<test::PatchDesc>(
                                           16, IntraPatch{.sizeXMinus1 = 15, .sizeYMinus1 = 15})},
                         TileLayerDesc{.type = P_TILE, .refList = {RefEntry{}},
                                       .patches = std::vector<test::PatchDesc>(16, SkipPatch{})}};
                     // The skip patches repeat the whole-tile patches: one more block passes.
                     desc.layers.back().patches.push_back(IntraPatch{});
                     return desc;
                   },
                   nullptr,
                   "ERROR: patch 16 of tile 0 in frame 1 brings the tile's regular patches to 4097 blocks, more than "
                   "16 times the tile's 256\n"},
        RejectCase{"LaterLayerOfTheFramePastSixteenTimesTheTile",
                   [] {
                     // The patches an earlier layer of the frame built into the tile count.
                     PatchStreamDesc desc;
                     desc.asps.setLog2PatchPackingBlockSize(2);
                     desc.layers = {TileLayerDesc{.type = I_TILE,
                                                  .patches = std::vector<test::PatchDesc>(
                                                      16, IntraPatch{.sizeXMinus1 = 15, .sizeYMinus1 = 15})},
                                    TileLayerDesc{.type = I_TILE, .patches = {IntraPatch{}}}};
                     // Both layers go to tile 0 of frame 0. The second brings a single block, but
                     // the area carries on from 4096, and so does the numbering: the message calls
                     // it patch 16 although it is the first of its layer.
                     desc.afocLsbs = {0, 0};
                     return desc;
                   },
                   nullptr,
                   "ERROR: patch 16 of tile 0 in frame 0 brings the tile's regular patches to 4097 blocks, more than "
                   "16 times the tile's 256\n"},
        RejectCase{"SkipTileNamingItsOwnFrame",
                   [] {
                     // The intra layer gives frame 1 a tile with a patch before the skip layer
                     // refers to it. The refusal therefore rests on the reference being its own
                     // frame and not on an empty or absent tile.
                     PatchStreamDesc desc = oneIntraThen({.type = I_TILE, .patches = {IntraPatch{}}});
                     desc.layers.push_back({.type = SKIP_TILE, .refList = {RefEntry{.deltaAfocSt = 0}}});
                     desc.afocLsbs = {0, 1, 1};
                     return desc;
                   },
                   nullptr, "ERROR: reference 0 of tile 0 in frame 1 names its own frame\n"},
        RejectCase{"InterPatchNamingItsOwnFrame",
                   [] {
                     PatchStreamDesc desc = oneIntraThen({.type = I_TILE, .patches = {IntraPatch{}}});
                     // A delta of 0 gives order count 1 - 0, the frame itself. The same rule is
                     // tested here for a single inter patch, which looks up its reference by
                     // another route than a whole skip tile.
                     desc.layers.push_back(
                         {.type = P_TILE, .refList = {RefEntry{.deltaAfocSt = 0}}, .patches = {InterPatch{}}});
                     desc.afocLsbs = {0, 1, 1};
                     return desc;
                   },
                   nullptr, "ERROR: reference 0 of tile 0 in frame 1 names its own frame\n"},
        RejectCase{"AtlasFrameLargerThanTheVideoFrame",
                   [] {
                     PatchStreamDesc desc;
                     desc.asps = test::makeAsps(128, 64);
                     // Overrides the frame size that the stream otherwise takes from the ASPS, so
                     // the one tile of 128 by 64 reaches past the video frame.
                     desc.vpsFrame = {{64, 64}};
                     desc.layers = {TileLayerDesc{.type = I_TILE, .patches = {IntraPatch{}}}};
                     return desc;
                   },
                   nullptr, "ERROR: tile 0 at (0,0) of 128x64 lies outside the 64x64 frame\n"},
        RejectCase{"FrameParameterSetMissing",
                   [] { return oneIntraThen({.type = I_TILE, .patches = {IntraPatch{}}}); },
                   [](PatchStream& s) { s.layer(1).getHeader().setAtlasFrameParameterSetId(2); }, nullptr},
        RejectCase{"FrameIndexPastTheGroup",
                   [] { return oneIntraThen({.type = I_TILE, .patches = {IntraPatch{}}}); },
                   [](PatchStream& s) { s.layer(1).getHeader().setFrameIndex(2); }, nullptr}),
    [](const testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

// The bounds let through what the tile can hold: a patch of the whole tile
// (the atlas frame of 4 x 4 blocks, drawn inside a larger frame of the
// videos), and one regular patch per block of the tile, in the skip tile's
// copy too. A patch of the videos' whole frame lies past the tile.
TEST(PatchFrameRejects, TheBoundsLetFrameSizedPatchesThrough) {
  PatchStreamDesc desc;
  desc.asps.setPlrEnabledFlag(1);
  test::setPlrMap(desc.asps, 0, {PLRMode(1, 0, 0, 0)}, 64);
  desc.vpsFrame = {{128, 128}};  // 8 x 8 blocks
  // Fifteen single blocks and one patch of the whole tile make 16 patches for 16 blocks, the
  // highest count allowed. Their area is 15 + 16 = 31 blocks, well below 16 * 16.
  std::vector<test::PatchDesc> patches(15, IntraPatch{});
  patches.push_back(IntraPatch{.sizeXMinus1 = 3, .sizeYMinus1 = 3});
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = patches},
                 TileLayerDesc{.type = SKIP_TILE, .refList = {RefEntry{}}}};
  PatchStream stream(desc);
  ASSERT_TRUE(stream.parsed) << stream.out;
  ASSERT_TRUE(stream.build()) << stream.out;
  EXPECT_EQ(stream.tile(0).getPatches().size(), 16u);
  // 4 blocks of 16 are the 64 samples of the atlas frame. The patch is as large as the tile
  // permits, while the video frame would have room for 8.
  EXPECT_EQ(stream.patch(0, 15).getSizeU0(), 4);
  // The copy is counted against the same limit and also reaches it exactly.
  EXPECT_EQ(stream.tile(1).getPatches().size(), 16u);

  // Patch areas of sixteen times the tile, in the frame and in its skip tile's copy.
  PatchStreamDesc full;
  full.asps.setLog2PatchPackingBlockSize(2);
  // 16 patches of 256 blocks are 4096, equal to 16 times the tile. The bound refuses only what
  // lies above it; the rejection cases add one block to this same layout.
  full.layers = {TileLayerDesc{.type = I_TILE,
                               .patches = std::vector<test::PatchDesc>(
                                   16, IntraPatch{.sizeXMinus1 = 15, .sizeYMinus1 = 15})},
                 TileLayerDesc{.type = SKIP_TILE, .refList = {RefEntry{}}}};
  PatchStream fullStream(full);
  ASSERT_TRUE(fullStream.parsed) << fullStream.out;
  ASSERT_TRUE(fullStream.build()) << fullStream.out;
  EXPECT_EQ(fullStream.tile(1).getPatches().size(), 16u);
}

// Reconstruction numbers a tile's patches in 16 bits: a tile of more blocks
// than that still takes no more than 65535 regular patches.
TEST(PatchFrameRejects, NoTileHoldsMoreThanSixteenBitsOfPatches) {
  // The largest count accepted and the first one refused.
  for (const size_t count : {size_t(65535), size_t(65536)}) {
    SCOPED_TRACE(count);
    PatchStreamDesc desc;
    // With blocks of one sample the tile has 256 * 256 = 65536 of them. The bound of one patch per
    // block would thus let 65536 patches through, and only the 16-bit limit can refuse the second
    // count.
    desc.asps = test::makeAsps(256, 256);
    desc.asps.setLog2PatchPackingBlockSize(0);  // 65536 blocks
    desc.layers = {TileLayerDesc{.type = I_TILE, .patches = std::vector<test::PatchDesc>(count, IntraPatch{})}};
    // A layer with this many patches is too long for the default size field of 2 bytes.
    desc.nalSizePrecision = 4;
    PatchStream stream(desc);
    ASSERT_TRUE(stream.parsed) << stream.out;
    const bool built = stream.build();
    EXPECT_EQ(built, count == 65535);
    // The message names the lower of the two limits, which shows that the refusal did not come
    // from the block count.
    if (!built) {
      EXPECT_NE(stream.out.find("ERROR: tile 0 in frame 0 would hold 65536 regular patches, more than 65535\n"),
                std::string::npos)
          << stream.out.substr(0, 2000);
    }
  }
}


// ---- Real streams -------------------------------------------------------------

// The streams of an independent encoder pass every check, and their intra
// patches lie inside the frame in every orientation.
TEST(PatchFrameRealStreams, EveryPatchOfEveryFrameIsBuilt) {
  for (const char* name : {"bunny9_ai_4f.v3c", "bunny10_ra_8f.v3c"}) {
    SCOPED_TRACE(name);
    const test::RealStream real = test::readRealStream(name);
    // The streams are files that may not be present. Skipping leaves the test at once, so a
    // missing file also ends the loop.
    if (real.units.empty()) {
      GTEST_SKIP() << "real stream not found: " << real.path;
    }
    PatchStream stream(real.units, real.unitSizePrecision, test::RealStream::UNIT_COUNT);
    ASSERT_TRUE(stream.parsed) << stream.out;
    ASSERT_TRUE(stream.build());
    const size_t frames = stream.context.getNumAtlasFrameContexts();
    EXPECT_GE(frames, 4u);
    // Just the default mode: these streams map no PLR modes.
    EXPECT_EQ(stream.context.getPlrModeCount(), 1u);
    for (size_t f = 0; f < frames; ++f) {
      SCOPED_TRACE(f);
      PCCAtlasFrameContext& frame = stream.context.getAtlasFrameContext(f);
      // One tile covers the whole atlas frame in these streams, so tile 0 stands for the frame in
      // the checks that follow.
      const PCCTileContext& tile = frame.getTile(0);
      EXPECT_EQ(tile.getWidth(), frame.getAtlasFrameWidth());
      EXPECT_EQ(tile.getFrameIndex(), f);
      // An assertion and not an expectation, since the block size is read from the first patch
      // just below.
      ASSERT_GT(tile.getPatches().size(), 10u);
      // The patches' areas add up to less than the tile, far below the bound.
      const uint32_t s = tile.getPatches()[0].getLog2PatchPackingBlockSize();
      const uint64_t tileBlocks = uint64_t(tile.getWidth() >> s) * (tile.getHeight() >> s);
      uint64_t patchBlocks = 0;
      for (const PCCPatch& patch : tile.getPatches()) {
        // Widened before the multiplication, so the product and the sum are both formed in 64
        // bits.
        patchBlocks += uint64_t(patch.getSizeU0()) * patch.getSizeV0();
      }
      EXPECT_LT(patchBlocks, tileBlocks);
      for (const PCCPatch& patch : tile.getPatches()) {
        const uint32_t widthInBlocks = frame.getAtlasFrameWidth() >> patch.getLog2PatchPackingBlockSize();
        const uint32_t heightInBlocks = frame.getAtlasFrameHeight() >> patch.getLog2PatchPackingBlockSize();
        // Without the extended projections there are six views, 0 to 5.
        EXPECT_LE(patch.getViewId(), 5);
        // A negative index means that the block falls outside the canvas. The orientation maps the
        // patch rectangle onto another rectangle, so if two opposite corners are inside, the
        // blocks between them are too.
        EXPECT_GE(patch.getCanvasBlockIndex(0, 0, widthInBlocks, heightInBlocks), 0);
        EXPECT_GE(patch.getCanvasBlockIndex(patch.getSizeU0() - 1u, patch.getSizeV0() - 1u, widthInBlocks,
                                            heightInBlocks),
                  0);
        // Depth offsets counted down from 2^bd3 for the far planes stay inside the 3D range.
        EXPECT_LE(patch.getD1(), 2048u);
      }
    }
  }
}

}  // namespace
}  // namespace pcc
