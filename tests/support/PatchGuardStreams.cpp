#include "PatchGuardStreams.h"

#include "Bitstream/AtlasNalUnitType.h"
#include "HevcFixtureEncoder.h"
#include "V3CStreamBuilder.h"

namespace pcc::test {

namespace {

using Pictures = std::vector<std::vector<std::vector<uint16_t>>>;

// count 4:2:0 pictures of width x height, luma and both chroma planes flat.
Pictures flatPictures(uint32_t count, uint32_t width, uint32_t height, uint16_t luma, uint16_t chroma) {
  const uint32_t chromaWidth = (width + 1) / 2;
  const uint32_t chromaHeight = (height + 1) / 2;
  std::vector<std::vector<uint16_t>> picture{std::vector<uint16_t>(size_t(width) * height, luma),
                                             std::vector<uint16_t>(size_t(chromaWidth) * chromaHeight, chroma),
                                             std::vector<uint16_t>(size_t(chromaWidth) * chromaHeight, chroma)};
  return Pictures(count, picture);
}

}  // namespace

PatchGuardStream makePatchGuardStream(const PatchGuardStreamDesc& desc) {
  PatchGuardStream out;
  AtlasWriter writer;
  // Size fields of 4 bytes: layers of many patches pass 64 KB.
  AtlasSubBitstream atlas(4);
  atlas.nal(NAL_ASPS, writer.asps(desc.asps)).nal(NAL_AFPS, writer.afps(desc.afps));
  for (size_t i = 0; i < desc.layers.size(); ++i) {
    TileLayerDesc layer = desc.layers[i];
    layer.afocLsb = i < desc.afocLsbs.size() ? desc.afocLsbs[i] : static_cast<uint16_t>(i);
    const uint8_t nalType = (i == 0 && layer.type == I_TILE) ? NAL_IDR_N_LP : NAL_TRAIL_R;
    atlas.nal(nalType, writer.tileLayer(layer, nalType));
  }
  VpsFields vps;
  vps.frameWidth = desc.frameWidth;
  vps.frameHeight = desc.frameHeight;
  V3CStreamBuilder builder(4);
  builder.vps(vps).atlas(atlas);
  if (desc.videoFrames > 0) {
    // Occupancy at precision 1, every sample occupied; depth 0; grey attribute.
    const HevcFixture occupancy = encodeHevcPictures(
        "yuv420p", desc.frameWidth, desc.frameHeight,
        flatPictures(desc.videoFrames, desc.frameWidth, desc.frameHeight, 1, 128));
    const HevcFixture geometry = encodeHevcPictures(
        "yuv420p", desc.frameWidth, desc.frameHeight,
        flatPictures(desc.videoFrames, desc.frameWidth, desc.frameHeight, 0, 128));
    const HevcFixture attribute = encodeHevcPictures(
        "yuv420p", desc.frameWidth, desc.frameHeight,
        flatPictures(desc.videoFrames, desc.frameWidth, desc.frameHeight, 128, 128));
    for (const HevcFixture* video : {&occupancy, &geometry, &attribute}) {
      if (video->bitstream.empty()) {
        out.error = video->error;
        return out;
      }
    }
    builder.occupancy(occupancy.bitstream).geometry(geometry.bitstream).attribute(attribute.bitstream);
  }
  out.bytes = builder.bytes();
  out.unitSizePrecision = static_cast<uint16_t>(builder.getPrecision());
  out.unitCount = static_cast<uint16_t>(builder.getUnitCount());
  return out;
}

}  // namespace pcc::test
