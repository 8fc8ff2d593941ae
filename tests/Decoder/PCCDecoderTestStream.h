#pragma once

// Groups of frames for the decoder tests: a V3C parameter set, an atlas of
// one intra patch per frame (with an optional component codec mapping SEI)
// and one video unit per key the parameter set asks for, built with the test
// writers and parsed into a decoding context the way the library does it.
// The video units hold placeholder bytes: the tests decode them through a
// fake (PCCDecoder::setVideoDecodeFunction) or give real ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AtlasWriter.h"
#include "Bitstream/AtlasNalUnitType.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/V3CUnit.h"
#include "Common/PCCDecodingContext.h"
#include "SeiWriter.h"
#include "V3CStreamBuilder.h"

namespace pcc::test {

// Standard output written while f runs (the library's trace lines and messages).
template <typename F>
std::string capturedStdout(F&& f) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  f();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

struct GroupDesc {
  VpsFields vps;
  // One atlas tile layer per entry, with that frame order count lsb.
  std::vector<uint16_t> afocLsbs{0};
  std::optional<ComponentCodecMappingFields> codecMapping{};
  // Video units by key: the bytes of the unit's payload. Missing keys get a
  // placeholder unless listed in withoutKeys.
  std::map<int32_t, std::vector<uint8_t>> videos{};
  std::vector<int32_t> withoutKeys{};
};

// The video type keys a parameter set's group carries (attribute 0 only).
inline std::vector<int32_t> videoKeysOf(const VpsFields& vps) {
  std::vector<int32_t> keys{0};
  const bool separate = vps.mapCount > 1 && vps.multipleMapStreamsPresentFlag;
  for (uint32_t m = 0; m < (separate ? vps.mapCount : 1u); ++m) {
    keys.push_back(separate ? 2 + int32_t(m) : 1);
  }
  if (vps.auxiliaryVideoPresentFlag) {
    keys.push_back(18);
  }
  if (!vps.attributes.empty()) {
    const uint32_t partitions = uint32_t(vps.attributes[0].partitionsMinus1) + 1;
    for (uint32_t p = 0; p < partitions; ++p) {
      for (uint32_t m = 0; m < (separate ? vps.mapCount : 1u); ++m) {
        keys.push_back(separate ? 20 + int32_t(p + 64 * m) : 19 + int32_t(p));
      }
      if (vps.auxiliaryVideoPresentFlag) {
        keys.push_back(1044 + int32_t(p));
      }
    }
  }
  return keys;
}

// Appends the units of one group to the builder.
inline void appendGroup(V3CStreamBuilder& builder, const GroupDesc& desc) {
  builder.vps(desc.vps);
  AtlasWriter writer;
  AtlasSequenceParameterSetRbsp asps = makeAsps(static_cast<uint16_t>(desc.vps.frameWidth),
                                                static_cast<uint16_t>(desc.vps.frameHeight));
  asps.setLog2MaxAtlasFrameOrderCntLsb(8);
  if (desc.vps.auxiliaryVideoPresentFlag) {
    asps.setAuxiliaryVideoEnabledFlag(1);
    asps.setRawPatchEnabledFlag(1);
  }
  AtlasSubBitstream atlas;
  atlas.nal(NAL_ASPS, writer.asps(asps));
  atlas.nal(NAL_AFPS, writer.afps(AfpsDesc{}));
  if (desc.codecMapping) {
    atlas.nal(NAL_PREFIX_ESEI, seiMessage(11, componentCodecMappingPayload(*desc.codecMapping)));
  }
  for (uint16_t lsb : desc.afocLsbs) {
    TileLayerDesc layer{.type = I_TILE, .afocLsb = lsb, .patches = {IntraPatch{}}};
    atlas.nal(NAL_IDR_N_LP, writer.tileLayer(layer, NAL_IDR_N_LP));
  }
  builder.atlas(atlas);
  for (int32_t key : videoKeysOf(desc.vps)) {
    if (std::find(desc.withoutKeys.begin(), desc.withoutKeys.end(), key) != desc.withoutKeys.end()) {
      continue;
    }
    const auto given = desc.videos.find(key);
    const std::vector<uint8_t> bytes =
        given != desc.videos.end() ? given->second : std::vector<uint8_t>{0, 0, 0, 1, uint8_t(key), uint8_t(key >> 8)};
    if (key == 0) {
      builder.occupancy(bytes);
    } else if (key < 18) {
      builder.geometry(bytes, static_cast<uint8_t>(key == 1 ? 0 : key - 2));
    } else if (key == 18) {
      builder.geometry(bytes, 0, 1);
    } else if (key >= 1044) {
      builder.attribute(bytes, static_cast<uint8_t>(key - 1044), 0, 1);
    } else if (desc.vps.mapCount > 1 && desc.vps.multipleMapStreamsPresentFlag) {
      builder.attribute(bytes, static_cast<uint8_t>((key - 20) % 64), static_cast<uint8_t>((key - 20) / 64));
    } else {
      builder.attribute(bytes, static_cast<uint8_t>(key - 19));
    }
  }
}

// A whole stream held as the library holds it: a writable copy of the bytes
// cut into units, parsed group by group into one decoding context.
class ParsedGroups {
 public:
  explicit ParsedGroups(const V3CStreamBuilder& builder)
      : ParsedGroups(builder.bytes(), builder.getPrecision(), builder.getUnitCount()) {}
  ParsedGroups(const std::vector<uint8_t>& bytes, uint32_t unitSizePrecision, uint32_t unitCount)
      : m_data(bytes), m_units(int32_t(unitSizePrecision) - 1, unitCount) {
    capturedStdout([&] { m_split = m_units.splitSampleStream(m_data.data(), static_cast<int32_t>(m_data.size())); });
  }

  // Clears the context's syntax lists and parses the next group into it (up
  // to the next V3C parameter set unit); false when nothing is left or a unit
  // fails to parse.
  bool parseNextGroup(PCCDecodingContext& context) {
    if (!m_split || m_next >= m_units.getV3CUnitCount()) {
      return false;
    }
    context.clearHighLevelSyntax();
    // The parsers' trace lines stay out of the test output.
    bool ok = false;
    capturedStdout([&] { ok = parseUnits(context); });
    return ok;
  }

 private:
  bool parseUnits(PCCDecodingContext& context) {
    bool vpsSeen = false;
    for (; m_next < m_units.getV3CUnitCount(); ++m_next) {
      V3CUnit& unit = m_units.getV3CUnit(m_next);
      if (unit.getType() == 0 && vpsSeen) {
        break;
      }
      vpsSeen = vpsSeen || unit.getType() == 0;
      uint32_t type = 0;
      if (!m_reader.decodeV3CUnit(context, unit, type)) {
        return false;
      }
    }
    return true;
  }

  std::vector<uint8_t> m_data;
  V3CUnitList m_units;
  PCCBitstreamReader m_reader;
  bool m_split = false;
  uint32_t m_next = 0;
};

}  // namespace pcc::test
