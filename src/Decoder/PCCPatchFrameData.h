#pragma once

// The decoder's patch frame data pass: the layout of every atlas frame of a
// group (tiles and auxiliary strips), the point local reconstruction mode
// list, and the patch lists of every tile built from the atlas tile layers'
// patch data units.
//
// Everything here works on the decoding context it is given and runs on the
// thread that decodes the group. Stream values are checked once, here, so
// that reconstruction can index with them freely: a function that returns
// false has found a value that does not fit (a missing parameter set, a tile
// outside its frame, a tile id that names no tile, a reference that names no
// frame or patch, a view id, orientation or PLR mode outside its table); the
// group then fails.
//
// Every regular patch lies on its tile's block grid: it has blocks, and its
// position plus its size in blocks, under its orientation, stay inside the
// tile (packing blocks larger than the frame leave no grid). Every patch can
// give points in the frames' geometry range, 0 to 2^b - 1 on each axis, b
// the V3C parameter set's 3D bit depth: the atlas's 3D bit depth is at most
// b and its 2D bit depth, as the pictures' is, at most its 3D bit depth;
// LoD scales fit their 8 bits; a patch whose offsets and extent put every
// point outside the range on some axis, or whose tangent or bitangent
// coordinates pass 16 bits, is refused with a message. The depths come from
// the pictures: reconstruction checks the points it makes.
//
// What the pass allocates is bounded by the frame the videos carry (the V3C
// parameter set's frame size), checked before the allocation, with an
// "ERROR: " message: tiles lie inside that frame and do not overlap; no patch
// has more packing blocks than the frame; a tile holds no more regular
// patches than it has packing blocks, nor more than 16-bit indices number,
// and its regular patches' areas add up to at most 16 times its packing
// blocks (so that reconstruction's walks over every patch's blocks cost at
// most that many visits a block); a reference names another frame than the
// tile's own; and a patch's per-block PLR list covers no more than its coded
// grid, and nothing when every block takes the default mode.

#include <cstddef>
#include <cstdint>

#include "Bitstream/AtlasTileLayerRbsp.h"
#include "Bitstream/PLRData.h"
#include "Common/PCCDecodingContext.h"
#include "Common/PCCPatch.h"

namespace pcc {

// Reconstruction walks the blocks of every regular patch of a tile (to map
// blocks to patches, to clear quantised margins, to visit pixels, to prepare
// border filtering): the tile's patch areas, in packing blocks, may add up to
// at most this many times its blocks. A stream's patches cover the tile's
// occupied blocks with their rectangles, so their areas add up to about the
// tile (0.76 to 0.97 of it in the independent encoder's streams); the
// rectangles of irregular patches overlap, and a later patch may lie over an
// earlier one, so ample room is left above 1. Each such walk then costs at
// most 16 visits a block of the tile.
constexpr uint64_t MAX_PATCH_AREA_PER_TILE_BLOCK = 16;

// ---- Tile placement and PLR mode list (PCCDecoderTilePlacement.cpp) --------

// Lays out atlas frame frameIndex from the frame parameter set the header
// names and its sequence parameter set: frame size, partition vectors, tile
// count (fresh tiles) with each tile's rectangle, and, with auxiliary videos,
// the auxiliary row width and every tile's strip. False, with the frame left
// in any state, when the frame index, a parameter set, a tile's partitions or
// its left-top sample lie outside what they index, or the auxiliary strips
// pass 16 bits; false with a message when the tiles are more than the frame
// of the videos can hold, a tile reaches past that frame or overlaps an
// earlier tile.
[[nodiscard]] bool placeTilesInFrame(PCCDecodingContext& context, uint16_t frameIndex, const AtlasTileHeader& header);

// Rebuilds the context's PLR mode list: the default mode {0, 0, 0, 1} first,
// then, when sequence parameter set 0 has PLR on, the modes of its map 0.
void buildPlrModeList(PCCDecodingContext& context);

// ---- Patch frame data (PCCDecoderPatchFrameData.cpp) ------------------------

// Builds the patches of the whole group: the PLR mode list, then every atlas
// tile layer in store order, placing the tiles of a frame at the first layer
// of it. The layers' headers hold their frame indices and the atlas frame
// contexts are sized for the group. False at the first layer that fails.
[[nodiscard]] bool buildPatchFrameData(PCCDecodingContext& context);

// Builds atlas tile layer atglIndex into its tile: the tile's fields and
// reference list, then one regular, raw-points or EOM patch per patch data
// unit, predicted patches from their reference patches. A SKIP_TILE layer
// without patch data units takes one skip patch per regular patch of its
// reference tile. False when a stream value does not fit or a bound is
// passed (see above).
[[nodiscard]] bool createPatchFrameDataStructure(PCCDecodingContext& context, size_t atglIndex);

// Copies a patch data unit's PLR data into a regular patch whose size is
// final: level and patch mode, or one mode per block of the data's grid that
// lies inside the patch (0 where no mode is coded; no per-block list when
// every such block has mode 0). Returns the largest mode value stored, for
// the caller to check against the mode list.
uint8_t applyPlrData(PCCPatch& patch, const PLRData& plrData);

// value >> shift, rounded up when value has bits below blockSize (1 << shift).
constexpr uint32_t ceilShift(uint32_t value, uint32_t shift, uint32_t blockSize) {
  return (value & (blockSize - 1)) != 0 ? (value >> shift) + 1 : value >> shift;
}

}  // namespace pcc
