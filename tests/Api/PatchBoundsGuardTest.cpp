// Hostile streams against the bounds of patch building, each decoded whole
// through the exported functions in a child process: the group must fail,
// and the child's memory must stay within a few hundred bytes per input byte
// over the fixed allowance, its time within seconds. Streams with videos show
// a bound that a stream would otherwise pass with a wrong or empty frame;
// streams without videos show a bound on memory (patch building runs before
// the video stage's results are looked at).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BoundedRun.h"
#include "PatchGuardStreams.h"

namespace pcc::test {
namespace {

// Decodes the stream under the input-proportional limits and checks that it
// ends as expected without passing them.
DecodeOutcome decodeGuarded(const PatchGuardStream& stream) {
  EXPECT_TRUE(stream.error.empty()) << stream.error;
  const DecodeOutcome outcome = decodeBounded(stream.request(), inputProportionalLimits(stream.bytes.size()));
  EXPECT_TRUE(outcome.run.finished) << outcome.describe() << " (" << stream.bytes.size() << " input bytes)";
  EXPECT_EQ(outcome.createResult, 0) << outcome.describe();
  return outcome;
}

void expectRefused(const PatchGuardStream& stream) {
  const DecodeOutcome outcome = decodeGuarded(stream);
  EXPECT_EQ(outcome.decodeResult, 1) << outcome.describe();
  EXPECT_EQ(outcome.frames, 0u) << outcome.describe();
}

void expectDecoded(const PatchGuardStream& stream, uint32_t frames) {
  const DecodeOutcome outcome = decodeGuarded(stream);
  EXPECT_EQ(outcome.decodeResult, 0) << outcome.describe();
  EXPECT_EQ(outcome.frames, frames) << outcome.describe();
  EXPECT_GT(outcome.points, 0u) << outcome.describe();
}

// n 1 x 1 intra patches, patch k at block (k % columns, k / columns).
std::vector<PatchDesc> intraPatches(size_t n, uint32_t columns) {
  std::vector<PatchDesc> patches;
  for (size_t k = 0; k < n; ++k) {
    patches.push_back(IntraPatch{.posX = uint16_t(k % columns), .posY = uint16_t(k / columns),
                                 .offsetU = uint32_t(k % columns), .offsetV = uint32_t(k / columns)});
  }
  return patches;
}

// A skip tile whose reference list names its own frame has nothing to copy:
// its frame is being built. Copying the tile's own patches instead doubled
// them with every 6-byte layer.
TEST(PatchBoundsGuard, SkipTileNamingItsOwnFrameIsRefused) {
  // With videos: one such layer would otherwise pass, with the frame's patch
  // repeated.
  PatchGuardStreamDesc once;
  once.layers = {TileLayerDesc{.type = I_TILE, .patches = intraPatches(1, 4)},
                 TileLayerDesc{.type = I_TILE, .patches = intraPatches(1, 4)},
                 TileLayerDesc{.type = SKIP_TILE, .refList = {RefEntry{.deltaAfocSt = 0}}}};
  once.afocLsbs = {0, 1, 1};
  once.videoFrames = 2;
  expectRefused(makePatchGuardStream(once));
  PatchGuardStreamDesc clean = once;
  clean.layers.pop_back();
  clean.afocLsbs.pop_back();
  expectDecoded(makePatchGuardStream(clean), 2);

  // Twenty-four such layers in a frame of a million blocks.
  PatchGuardStreamDesc doubling;
  doubling.frameWidth = doubling.frameHeight = 1024;
  doubling.asps = makeAsps(1024, 1024);
  doubling.asps.setLog2PatchPackingBlockSize(0);
  doubling.layers = {TileLayerDesc{.type = I_TILE, .patches = intraPatches(1, 4)},
                     TileLayerDesc{.type = I_TILE, .patches = intraPatches(2, 4)}};
  doubling.afocLsbs = {0, 1};
  for (int i = 0; i < 24; ++i) {
    doubling.layers.push_back(TileLayerDesc{.type = SKIP_TILE, .refList = {RefEntry{.deltaAfocSt = 0}}});
    doubling.afocLsbs.push_back(1);
  }
  expectRefused(makePatchGuardStream(doubling));
}

// Reconstruction numbers a tile's patches in 16 bits (the block-to-patch map
// holds list position + 1): a tile of 65,536 patches would wrap to an empty
// frame. 256 x 256 one-sample blocks give every patch a block of its own.
TEST(PatchBoundsGuard, NoTileHoldsMoreThanSixteenBitsOfPatches) {
  PatchGuardStreamDesc desc;
  desc.frameWidth = desc.frameHeight = 256;
  desc.asps = makeAsps(256, 256);
  desc.asps.setLog2PatchPackingBlockSize(0);
  desc.videoFrames = 1;
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = intraPatches(65536, 256)}};
  expectRefused(makePatchGuardStream(desc));
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = intraPatches(65535, 256)}};
  expectDecoded(makePatchGuardStream(desc), 1);
}

// Every patch owns a packing block of its tile at least: seventeen patches in
// the sixteen blocks of a 64 x 64 frame leave one patch without a block. The
// same bound keeps chains of skip tiles, which repeat a whole list for a few
// bytes each, to what the frame can hold.
TEST(PatchBoundsGuard, NoTileHoldsMorePatchesThanBlocks) {
  PatchGuardStreamDesc desc;
  desc.videoFrames = 1;
  std::vector<PatchDesc> patches = intraPatches(16, 4);
  patches.push_back(IntraPatch{});  // on block 0 again
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = patches}};
  expectRefused(makePatchGuardStream(desc));
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = intraPatches(16, 4)}};
  expectDecoded(makePatchGuardStream(desc), 1);

  // 65,535 patches in the same frame, repeated by a chain of 63 skip tiles,
  // each frame copying the one before.
  PatchGuardStreamDesc chain;
  chain.asps.setLog2MaxAtlasFrameOrderCntLsb(8);
  chain.layers = {TileLayerDesc{.type = I_TILE, .patches = std::vector<PatchDesc>(65535, IntraPatch{})}};
  for (int f = 1; f < 64; ++f) {
    chain.layers.push_back(TileLayerDesc{.type = SKIP_TILE, .refList = {RefEntry{}}});
  }
  expectRefused(makePatchGuardStream(chain));
}

// Reconstruction walks every block of every patch of a tile, several times:
// a tile's patch areas add up to at most 16 times its blocks. 65,535 patches
// of the whole 256 x 256 frame of one-sample blocks, a few hundred kilobytes,
// made every such walk 4.3 billion blocks long; sixteen of them are still
// built and reconstructed.
TEST(PatchBoundsGuard, PatchAreasAreBoundedByTheTile) {
  PatchGuardStreamDesc desc;
  desc.frameWidth = desc.frameHeight = 256;
  desc.asps = makeAsps(256, 256);
  desc.asps.setLog2PatchPackingBlockSize(0);
  desc.videoFrames = 1;
  const IntraPatch whole{.sizeXMinus1 = 255, .sizeYMinus1 = 255};
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = std::vector<PatchDesc>(65535, whole)}};
  expectRefused(makePatchGuardStream(desc));
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = std::vector<PatchDesc>(16, whole)}};
  expectDecoded(makePatchGuardStream(desc), 1);
}

// No patch has more packing blocks than the frame the videos carry (nor does
// reconstruction take a patch larger than its tile), and no patch size makes
// a buffer: an atlas frame claiming 65535 x 65535 one-sample blocks over the
// videos' 64 x 64 is refused, its patch of that size too.
TEST(PatchBoundsGuard, NoPatchIsLargerThanTheFrame) {
  PatchGuardStreamDesc desc;
  desc.videoFrames = 1;
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = {IntraPatch{}, IntraPatch{.posY = 1, .sizeXMinus1 = 16}}}};
  expectRefused(makePatchGuardStream(desc));
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = {IntraPatch{}, IntraPatch{.posY = 1, .sizeXMinus1 = 3}}}};
  expectDecoded(makePatchGuardStream(desc), 1);

  // An atlas frame of 65535 x 65535 one-sample blocks over the 64 x 64 frame of
  // the videos, with one patch of its whole size and PLR on (its tile lies
  // outside the videos' frame).
  PatchGuardStreamDesc huge;
  huge.asps = makeAsps(65535, 65535);
  huge.asps.setLog2PatchPackingBlockSize(0);
  huge.asps.setPlrEnabledFlag(1);
  setPlrMap(huge.asps, 0, {PLRMode(1, 0, 0, 0)}, 64);
  huge.layers = {TileLayerDesc{.type = I_TILE, .patches = {IntraPatch{.sizeXMinus1 = 65534, .sizeYMinus1 = 65534}}}};
  expectRefused(makePatchGuardStream(huge));
  // The same patch without PLR in an atlas frame of the videos' 64 x 64.
  huge.asps.setFrameWidth(64);
  huge.asps.setFrameHeight(64);
  huge.asps.setPlrEnabledFlag(0);
  huge.layers[0].patches[0] = IntraPatch{.sizeXMinus1 = 65534, .sizeYMinus1 = 65534};
  expectRefused(makePatchGuardStream(huge));
}

// Patches whose PLR data leave every block at the default mode (skip patches,
// patch-level data) hold no per-block list: 2048 patches of a million blocks
// each, from a few kilobytes.
TEST(PatchBoundsGuard, DefaultPlrModesTakeNoBlockList) {
  PatchGuardStreamDesc desc;
  desc.frameWidth = desc.frameHeight = 1024;
  desc.asps = makeAsps(1024, 1024);
  desc.asps.setLog2PatchPackingBlockSize(0);
  desc.asps.setPlrEnabledFlag(1);
  setPlrMap(desc.asps, 0, {PLRMode(1, 0, 0, 0)}, 64);
  const IntraPatch whole{.sizeXMinus1 = 1023, .sizeYMinus1 = 1023, .plr = {.level = 1, .presentFlag = 0}};
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = std::vector<PatchDesc>(1024, whole)},
                 TileLayerDesc{.type = P_TILE, .refList = {RefEntry{}},
                               .patches = std::vector<PatchDesc>(1024, SkipPatch{})}};
  expectRefused(makePatchGuardStream(desc));
}

// Tiles lie inside the frame of the videos and do not overlap: an atlas frame
// of 65,280 tiles over a 64 x 64 frame is refused before its tiles exist,
// instead of laying them out again in each of 64 frames.
TEST(PatchBoundsGuard, TileLayoutsAreBoundedByTheFrame) {
  PatchGuardStreamDesc desc;
  desc.asps = makeAsps(255 * 64, 256 * 64);
  desc.asps.setLog2MaxAtlasFrameOrderCntLsb(8);
  desc.afps.tiles = TileLayoutDesc{.singleTile = false};  // one tile per 64 x 64 partition
  for (uint16_t f = 0; f < 64; ++f) {
    desc.layers.push_back(TileLayerDesc{.type = I_TILE});
  }
  expectRefused(makePatchGuardStream(desc));
}

}  // namespace
}  // namespace pcc::test
