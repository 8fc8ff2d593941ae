#pragma once

// Streams for the patch frame data tests: atlas tile layers made by the atlas
// writer, put into a V3C stream with a parameter set, parsed unit by unit into
// a decoding context the way the decoder does it, then given their frame
// indices and atlas frame contexts as the group decoding does before the
// patch pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AtlasWriter.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/V3CUnit.h"
#include "Common/PCCDecodingContext.h"
#include "Decoder/PCCPatchFrameData.h"
#include "SmallStreams.h"
#include "V3CStreamBuilder.h"

namespace pcc::test {

struct PatchStreamDesc {
  AtlasSequenceParameterSetRbsp asps = makeAsps(64, 64);
  AfpsDesc afps{};
  // The parameter set; its frame size is the ASPS's unless vpsFrame is set.
  VpsFields vps{};
  std::optional<std::pair<uint16_t, uint16_t>> vpsFrame{};
  std::vector<TileLayerDesc> layers;
  // Order count lsb of each layer; empty: layer i has lsb i (a frame each).
  std::vector<uint16_t> afocLsbs{};
  // Bytes of the atlas NAL unit size fields (large layers need more than 2).
  uint32_t nalSizePrecision = 2;
};

// The stream of a description: the parameter set, then one atlas unit with
// the ASPS, the AFPS and the layers (an I_TILE layer first as an IDR unit).
inline V3CStreamBuilder makePatchStream(const PatchStreamDesc& desc) {
  const AtlasSubBitstream atlas = layeredAtlas(desc.asps, desc.afps, desc.layers, desc.afocLsbs, desc.nalSizePrecision);
  VpsFields vps = desc.vps;
  vps.frameWidth = desc.vpsFrame ? desc.vpsFrame->first : desc.asps.getFrameWidth();
  vps.frameHeight = desc.vpsFrame ? desc.vpsFrame->second : desc.asps.getFrameHeight();
  V3CStreamBuilder builder;
  builder.vps(vps).atlas(atlas);
  return builder;
}

// A stream parsed into a decoding context, ready for the patch pass.
class PatchStream {
 public:
  PatchStream(const std::vector<uint8_t>& bytes, uint32_t unitSizePrecision, uint32_t unitCount)
      : m_bytes(new uint8_t[std::max<size_t>(bytes.size(), 1)]), m_units(unitSizePrecision - 1, unitCount) {
    std::copy(bytes.begin(), bytes.end(), m_bytes.get());
    fflush(stdout);
    testing::internal::CaptureStdout();
    parsed = m_units.splitSampleStream(m_bytes.get(), static_cast<int32_t>(bytes.size()));
    for (uint32_t i = 0; parsed && i < m_units.getV3CUnitCount(); ++i) {
      uint32_t type = 0;
      parsed = m_reader.decodeV3CUnit(context, m_units.getV3CUnit(i), type);
    }
    // Frame indices and atlas frame contexts, as the group decoding sets them.
    std::vector<AtlasTileLayerRbsp>& layers = context.getAtlasTileLayerList();
    uint32_t frames = 0;
    for (size_t i = 0; parsed && i < layers.size(); ++i) {
      const std::optional<int32_t> value = context.calculateAtlasFrmOrderCntVal(layers, i);
      parsed = value.has_value();
      if (parsed) {
        layers[i].getHeader().setFrameIndex(static_cast<uint16_t>(*value));
        frames = std::max<uint32_t>(frames, uint32_t(*value) + 1);
      }
    }
    parsed = parsed && context.initAtlasFrameContexts(frames);
    out = testing::internal::GetCapturedStdout();
  }
  explicit PatchStream(const V3CStreamBuilder& builder)
      : PatchStream(builder.bytes(), builder.getPrecision(), builder.getUnitCount()) {}
  explicit PatchStream(const PatchStreamDesc& desc) : PatchStream(makePatchStream(desc)) {}

  // Runs the patch pass; its output goes to out.
  bool build() {
    fflush(stdout);
    testing::internal::CaptureStdout();
    const bool built = buildPatchFrameData(context);
    out = testing::internal::GetCapturedStdout();
    return built;
  }

  AtlasTileLayerRbsp& layer(size_t i) { return *context.getAtlasTileLayer(i); }
  PatchInformationData& unit(size_t layerIndex, size_t m) {
    return layer(layerIndex).getTileDataUnit().getPatchInformationData(m);
  }
  PCCTileContext& tile(size_t frame, size_t tileIndex = 0) {
    return context.getAtlasFrameContext(frame).getTile(tileIndex);
  }
  const PCCPatch& patch(size_t frame, size_t m, size_t tileIndex = 0) { return tile(frame, tileIndex).getPatch(m); }

  PCCDecodingContext context;
  bool parsed = false;
  std::string out;

 private:
  std::unique_ptr<uint8_t[]> m_bytes;
  V3CUnitList m_units;
  PCCBitstreamReader m_reader;
};

}  // namespace pcc::test
