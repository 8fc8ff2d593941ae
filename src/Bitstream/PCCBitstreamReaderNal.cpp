#include "Bitstream/FieldReader.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCTrace.h"

namespace pcc {

namespace {

constexpr uint32_t NAL_UNIT_HEADER_BYTES = 2;

bool isAtlasTileLayerNalUnit(uint32_t nalUnitType) {
  return nalUnitType <= NAL_SKIP_R || nalUnitType == NAL_IDR_N_LP || nalUnitType == NAL_CRA;
}

}  // namespace

bool PCCBitstreamReader::atlasSubBitstream(PCCHighLevelSyntax& syntax, PCCBitstream& bitstream) {
  FieldReader in(bitstream);
  const uint32_t precision = in.u(3) + 1;
  if (in.u(5) != 0) {
    return false;
  }
  SEIList prefixSEI;
  while (bitstream.getPosition() < bitstream.size()) {
    if (!sampleStreamNalUnit(syntax, bitstream, precision, prefixSEI)) {
      return false;
    }
  }
  return true;
}

bool PCCBitstreamReader::sampleStreamNalUnit(PCCHighLevelSyntax& syntax, PCCBitstream& bitstream, uint32_t precision,
                                             SEIList& prefixSEI) {
  // Size fields of up to 8 bytes, read a byte at a time into 64 bits.
  FieldReader in(bitstream);
  uint64_t nalSize = 0;
  for (uint32_t i = 0; i < precision; ++i) {
    nalSize = (nalSize << 8) | in.u(8);
  }
  // The size is compared with the bytes left, never added to the position:
  // a size near 2^64 would wrap the sum and pass.
  const uint32_t start = bitstream.getPosition();
  if (!in.ok() || start > bitstream.size() || nalSize < NAL_UNIT_HEADER_BYTES ||
      nalSize > bitstream.size() - start) {
    PCC_TRACEW(L"ERROR: sample stream NAL unit size is wrong => nalSize: %d, bitstream_size: %d\n", int(nalSize),
               int(bitstream.size()));
    return false;
  }
  PCCBitstream nal(bitstream.getCurrentData(), static_cast<uint32_t>(nalSize));
  // The size fields end on a byte boundary, so the reader moves on by whole
  // bytes, and only forward, to the next size field.
  bitstream.advance(static_cast<uint32_t>(nalSize));

  FieldReader header(nal);
  if (header.flag() != 0) {
    PCC_TRACEW(L"ERROR: nal_forbidden_zero_bit must be equal to zero\n");
    return false;
  }
  const uint32_t nalUnitType = header.u(6);
  header.skip(6);  // nal_layer_id
  header.skip(3);  // nal_temporal_id_plus1
  // The payload parsers read through a reader over the payload alone: one that
  // stops short or runs out never disturbs the framing of the next unit.
  PCCBitstream payload(nal.getCurrentData(), static_cast<uint32_t>(nalSize - NAL_UNIT_HEADER_BYTES));

  if (isAtlasTileLayerNalUnit(nalUnitType)) {
    AtlasTileLayerRbsp& atl = syntax.addAtlasTileLayer();
    if (!atlasTileLayerRbsp(atl, syntax, static_cast<uint8_t>(nalUnitType), payload)) {
      return false;
    }
    atl.getSeiList().setSeiPrefix(prefixSEI.getSeiPrefix());
    prefixSEI.getSeiPrefix().clear();
    return true;
  }
  switch (nalUnitType) {
    case NAL_ASPS:
      return atlasSequenceParameterSetRbsp(syntax.addAtlasSequenceParameterSet(), syntax, payload);
    case NAL_AFPS:
      return atlasFrameParameterSetRbsp(syntax.addAtlasFrameParameterSet(), syntax, payload);
    case NAL_PREFIX_NSEI:
    case NAL_PREFIX_ESEI:
      return seiMessage(syntax, payload, static_cast<int32_t>(nalUnitType), prefixSEI);
    case NAL_SUFFIX_NSEI:
    case NAL_SUFFIX_ESEI: {
      auto& layers = syntax.getAtlasTileLayerList();
      if (layers.empty()) {
        PCC_TRACEW(L"suffix SEI without an atlas tile layer: skipped\n");
        return true;
      }
      return seiMessage(syntax, payload, static_cast<int32_t>(nalUnitType), layers.back().getSeiList());
    }
    case NAL_AAPS: {
      // Parsed for its syntax only: the store keeps no adaptation parameter sets.
      AtlasAdaptationParameterSetRbsp aaps;
      return atlasAdaptationParameterSetRbsp(aaps, payload);
    }
    case NAL_AUD: {
      AccessUnitDelimiterRbsp aud;
      return accessUnitDelimiterRbsp(aud, syntax, payload);
    }
    case NAL_FD:
      return fillerDataRbsp(payload);
    default:
      PCC_TRACEW(L"WARNING: sampleStreamNalUnit type = %d not supported\n", int(nalUnitType));
      return true;
  }
}

}  // namespace pcc
