/*
 * Builds HEVC NAL units from plain field values, without an encoder. The parameter set and slice
 * writers put their fields in syntax order into a bit writer, close them with the trailing bits,
 * escape the result and have it placed behind a two-byte header. The finished units can then be
 * joined into a start-code byte stream.
 */
#include "HevcPictureWriter.h"

#include "BitWriter.h"
#include "VideoGuardHevc.h"

namespace pcc::test {
namespace {

constexpr uint8_t PPS_NAL_TYPE = 34;

// The two-byte NAL unit header, then the payload as it is.
std::vector<uint8_t> nalOf(bool forbiddenZeroBit, uint8_t type, uint8_t layerId, uint8_t temporalIdPlus1,
                           const std::vector<uint8_t>& payload) {
  BitWriter header;
  // 1 + 6 + 6 + 3 bits make exactly two bytes: type 34, layer 0 and temporalIdPlus1 1 give 44 01.
  header.u(forbiddenZeroBit ? 1 : 0, 1).u(type, 6).u(layerId, 6).u(temporalIdPlus1, 3);
  std::vector<uint8_t> nal = header.take();
  nal.insert(nal.end(), payload.begin(), payload.end());
  return nal;
}

}  // namespace

std::vector<uint8_t> hevcPpsNalUnit(const HevcPpsFields& f) {
  BitWriter w;
  w.ue(f.ppsId).ue(f.spsId).flag(f.dependentSliceSegmentsEnabled).flag(f.outputFlagPresent);
  w.u(f.numExtraSliceHeaderBits, 3).bits(f.restBits).rbspTrailingBits();
  // Escaping comes last, over the finished payload, since a zero run can span several fields.
  return nalOf(false, PPS_NAL_TYPE, 0, 1, withEmulationPrevention(w.data()));
}

std::vector<uint8_t> hevcSliceNalUnit(const HevcSliceFields& f) {
  BitWriter w;
  w.flag(f.firstSliceSegment);
  if (f.type >= 16 && f.type <= 23) {
    w.flag(f.noOutputOfPriorPics);
  }
  w.ue(f.ppsId);
  if (f.firstSliceSegment) {
    // Extra header bits alternate 1, 0, so that a reader that skips too few
    // or too many lands elsewhere.
    for (uint8_t i = 0; i < f.numExtraSliceHeaderBits; ++i) {
      w.u(i % 2 == 0 ? 1 : 0, 1);
    }
    w.ue(f.sliceType);
    // These flags must agree with the parameter sets the slice refers to; nothing here compares
    // them.
    if (f.outputFlagPresent) {
      w.flag(f.picOutput);
    }
    if (f.separateColourPlane) {
      w.u(f.colourPlaneId, 2);
    }
    if (f.type != 19 && f.type != 20) {
      w.u(f.pocLsb, f.log2MaxPocLsb);
    }
  }
  w.bits("0110").rbspTrailingBits();
  return nalOf(f.forbiddenZeroBit, f.type, f.layerId, f.temporalIdPlus1, withEmulationPrevention(w.data()));
}

// The payload goes in unescaped, so a caller that needs emulation prevention applies it first.
std::vector<uint8_t> hevcNalUnit(uint8_t type, const std::vector<uint8_t>& payload, uint8_t temporalIdPlus1) {
  return nalOf(false, type, 0, temporalIdPlus1, payload);
}

std::vector<uint8_t> hevcByteStream(const std::vector<std::vector<uint8_t>>& nalUnits) {
  std::vector<uint8_t> stream;
  for (const std::vector<uint8_t>& nal : nalUnits) {
    stream.insert(stream.end(), {0, 0, 0, 1});
    stream.insert(stream.end(), nal.begin(), nal.end());
  }
  return stream;
}

}  // namespace pcc::test
