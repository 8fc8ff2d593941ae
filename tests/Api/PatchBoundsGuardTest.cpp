// Hostile streams against the bounds of patch building, each decoded whole
// through the exported functions in a child process: the group must fail,
// and the child's memory must stay within a few hundred bytes per input byte
// over the fixed allowance, its time within seconds. Streams with videos show
// a bound that a stream would otherwise pass with a wrong or empty frame;
// streams without videos show a bound on memory (patch building runs before
// the video stage's results are looked at).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "PatchGuardStreams.h"

namespace pcc::test {
namespace {

// The stream of the description, decoded under the input-proportional limits.
DecodeOutcome decodeGuarded(const PatchGuardStreamDesc& desc) {
  return decodeWithinInputLimits(makePatchGuardStream(desc));
}

// A side x side frame, atlas and videos, of one-sample packing blocks.
PatchGuardStreamDesc oneSampleBlocks(uint16_t side) {
  PatchGuardStreamDesc desc;
  desc.frameWidth = desc.frameHeight = side;
  desc.asps = makeAsps(side, side);
  desc.asps.setLog2PatchPackingBlockSize(0);
  return desc;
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
  expectRefused(decodeGuarded(once));
  PatchGuardStreamDesc clean = once;
  clean.layers.pop_back();
  clean.afocLsbs.pop_back();
  expectDecoded(decodeGuarded(clean), 2);

  // Twenty-four such layers in a frame of a million blocks.
  PatchGuardStreamDesc doubling = oneSampleBlocks(1024);
  doubling.layers = {TileLayerDesc{.type = I_TILE, .patches = intraPatches(1, 4)},
                     TileLayerDesc{.type = I_TILE, .patches = intraPatches(2, 4)}};
  doubling.afocLsbs = {0, 1};
  for (int i = 0; i < 24; ++i) {
    doubling.layers.push_back(TileLayerDesc{.type = SKIP_TILE, .refList = {RefEntry{.deltaAfocSt = 0}}});
    doubling.afocLsbs.push_back(1);
  }
  expectRefused(decodeGuarded(doubling));
}

// Reconstruction numbers a tile's patches in 16 bits (the block-to-patch map
// holds list position + 1): a tile of 65,536 patches would wrap to an empty
// frame. 256 x 256 one-sample blocks give every patch a block of its own.
TEST(PatchBoundsGuard, NoTileHoldsMoreThanSixteenBitsOfPatches) {
  PatchGuardStreamDesc desc = oneSampleBlocks(256);
  desc.videoFrames = 1;
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = intraPatches(65536, 256)}};
  expectRefused(decodeGuarded(desc));
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = intraPatches(65535, 256)}};
  expectDecoded(decodeGuarded(desc), 1);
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
  expectRefused(decodeGuarded(desc));
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = intraPatches(16, 4)}};
  expectDecoded(decodeGuarded(desc), 1);

  // 65,535 patches in the same frame, repeated by a chain of 63 skip tiles,
  // each frame copying the one before.
  PatchGuardStreamDesc chain;
  chain.asps.setLog2MaxAtlasFrameOrderCntLsb(8);
  chain.layers = {TileLayerDesc{.type = I_TILE, .patches = std::vector<PatchDesc>(65535, IntraPatch{})}};
  for (int f = 1; f < 64; ++f) {
    chain.layers.push_back(TileLayerDesc{.type = SKIP_TILE, .refList = {RefEntry{}}});
  }
  expectRefused(decodeGuarded(chain));
}

// Reconstruction walks every block of every patch of a tile, several times:
// a tile's patch areas add up to at most 16 times its blocks. 65,535 patches
// of the whole 256 x 256 frame of one-sample blocks, a few hundred kilobytes,
// made every such walk 4.3 billion blocks long; sixteen of them are still
// built and reconstructed.
TEST(PatchBoundsGuard, PatchAreasAreBoundedByTheTile) {
  PatchGuardStreamDesc desc = oneSampleBlocks(256);
  desc.videoFrames = 1;
  const IntraPatch whole{.sizeXMinus1 = 255, .sizeYMinus1 = 255};
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = std::vector<PatchDesc>(65535, whole)}};
  expectRefused(decodeGuarded(desc));
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = std::vector<PatchDesc>(16, whole)}};
  expectDecoded(decodeGuarded(desc), 1);
}

// No patch has more packing blocks than the frame the videos carry (nor does
// reconstruction take a patch larger than its tile), and no patch size makes
// a buffer: an atlas frame claiming 65535 x 65535 one-sample blocks over the
// videos' 64 x 64 is refused, its patch of that size too.
TEST(PatchBoundsGuard, NoPatchIsLargerThanTheFrame) {
  PatchGuardStreamDesc desc;
  desc.videoFrames = 1;
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = {IntraPatch{}, IntraPatch{.posY = 1, .sizeXMinus1 = 16}}}};
  expectRefused(decodeGuarded(desc));
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = {IntraPatch{}, IntraPatch{.posY = 1, .sizeXMinus1 = 3}}}};
  expectDecoded(decodeGuarded(desc), 1);

  // An atlas frame of 65535 x 65535 one-sample blocks over the 64 x 64 frame of
  // the videos, with one patch of its whole size and PLR on (its tile lies
  // outside the videos' frame).
  PatchGuardStreamDesc huge;
  huge.asps = makeAsps(65535, 65535);
  huge.asps.setLog2PatchPackingBlockSize(0);
  huge.asps.setPlrEnabledFlag(1);
  setPlrMap(huge.asps, 0, {PLRMode(1, 0, 0, 0)}, 64);
  huge.layers = {TileLayerDesc{.type = I_TILE, .patches = {IntraPatch{.sizeXMinus1 = 65534, .sizeYMinus1 = 65534}}}};
  expectRefused(decodeGuarded(huge));
  // The same patch without PLR in an atlas frame of the videos' 64 x 64.
  huge.asps.setFrameWidth(64);
  huge.asps.setFrameHeight(64);
  huge.asps.setPlrEnabledFlag(0);
  huge.layers[0].patches[0] = IntraPatch{.sizeXMinus1 = 65534, .sizeYMinus1 = 65534};
  expectRefused(decodeGuarded(huge));
}

// Patches whose PLR data leave every block at the default mode (skip patches,
// patch-level data) hold no per-block list: 2048 patches of a million blocks
// each, from a few kilobytes.
TEST(PatchBoundsGuard, DefaultPlrModesTakeNoBlockList) {
  PatchGuardStreamDesc desc = oneSampleBlocks(1024);
  desc.asps.setPlrEnabledFlag(1);
  setPlrMap(desc.asps, 0, {PLRMode(1, 0, 0, 0)}, 64);
  const IntraPatch whole{.sizeXMinus1 = 1023, .sizeYMinus1 = 1023, .plr = {.level = 1, .presentFlag = 0}};
  desc.layers = {TileLayerDesc{.type = I_TILE, .patches = std::vector<PatchDesc>(1024, whole)},
                 TileLayerDesc{.type = P_TILE, .refList = {RefEntry{}},
                               .patches = std::vector<PatchDesc>(1024, SkipPatch{})}};
  expectRefused(decodeGuarded(desc));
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
  expectRefused(decodeGuarded(desc));
}

}  // namespace
}  // namespace pcc::test
