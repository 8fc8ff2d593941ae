/*
 * Builds H.264 sequence parameter sets bit by bit and finds or swaps them inside a byte stream.
 * Writing goes through BitWriter, then emulation prevention, then a header byte is put in front.
 * Finding and replacing share one walk over the NAL units, which passes begin and end offsets
 * without start codes, so a built set can take the place of an existing one directly.
 */
#include "AvcSpsWriter.h"

#include "BitWriter.h"
#include "HevcFixtureEncoder.h"
#include "VideoGuardHevc.h"

namespace pcc::test {
namespace {

constexpr uint8_t SPS_NAL_TYPE = 7;

// Each NAL unit of the stream: where it starts (after its start code) and
// where it ends (before the next start code and the zeros in front of it).
template <typename Fn>
void forEachNalUnit(const std::vector<uint8_t>& stream, Fn&& fn) {
  const std::vector<size_t> starts = nalUnitStarts(stream);
  for (size_t n = 0; n < starts.size(); ++n) {
    // The 3 taken off is the 00 00 01 start code. The loop then drops zeros such as the first byte
    // of a four-byte start code: with the next unit at 20, end is 17, or 16 if byte 16 is zero. No
    // payload is lost, as a set's trailing bits leave its last byte nonzero.
    size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : stream.size();
    while (end > starts[n] && stream[end - 1] == 0) {
      --end;
    }
    fn(starts[n], end);
  }
}

bool isSps(const std::vector<uint8_t>& stream, size_t start, size_t end) {
  // The type is the low five bits of the header byte, so 0x67 and 0x27 both match; an empty unit
  // has no header to read.
  return start < end && (stream[start] & 0x1F) == SPS_NAL_TYPE;
}

}  // namespace

std::vector<uint8_t> avcSpsNalUnit(const AvcSpsFields& f) {
  BitWriter w;
  w.u(f.profileIdc, 8).u(f.constraintFlags, 8).u(f.levelIdc, 8).ue(f.spsId);
  switch (f.profileIdc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135: {
      w.ue(f.chromaFormatIdc);
      if (f.chromaFormatIdc == 3) {
        w.flag(f.separateColourPlane);
      }
      w.ue(f.bitDepthLumaMinus8).ue(f.bitDepthChromaMinus8).flag(f.transformBypass).flag(f.scalingMatrixPresent);
      if (f.scalingMatrixPresent) {
        const size_t lists = f.chromaFormatIdc != 3 ? 8 : 12;
        for (size_t i = 0; i < lists; ++i) {
          const bool present = i < f.scalingLists.size() && !f.scalingLists[i].empty();
          w.flag(present);
          // Testing present first keeps the index inside scalingLists when fewer lists were given
          // than the syntax has flags for.
          for (size_t j = 0; present && j < f.scalingLists[i].size(); ++j) {
            w.se(f.scalingLists[i][j]);
          }
        }
      }
      break;
    }
    default:
      break;
  }
  w.ue(f.log2MaxFrameNumMinus4).ue(f.picOrderCntType);
  if (f.picOrderCntType == 0) {
    w.ue(f.log2MaxPocLsbMinus4);
  } else if (f.picOrderCntType == 1) {
    w.flag(f.deltaPicOrderAlwaysZero).se(f.offsetForNonRefPic).se(f.offsetForTopToBottomField);
    w.ue(f.refFramesInPocCycle);
    // The loop follows the coded count, not the vector's size, so the number of entries always
    // agrees with the count just written.
    for (uint64_t i = 0; i < f.refFramesInPocCycle; ++i) {
      w.se(i < f.offsetsForRefFrame.size() ? f.offsetsForRefFrame[i] : 0);
    }
  }
  w.ue(f.maxNumRefFrames).flag(f.gapsInFrameNumAllowed).ue(f.widthInMbsMinus1).ue(f.heightInMapUnitsMinus1);
  w.flag(f.frameMbsOnly);
  if (!f.frameMbsOnly) {
    w.flag(f.mbAdaptiveFrameField);
  }
  w.flag(f.direct8x8Inference).flag(f.cropping);
  if (f.cropping) {
    for (uint64_t offset : f.cropOffsets) {
      w.ue(offset);
    }
  }
  w.bits(f.restBits).rbspTrailingBits();
  // The header stays outside emulation prevention; nalRefIdc 3 gives 0x60 | 7 = 0x67.
  std::vector<uint8_t> nal{static_cast<uint8_t>((f.nalRefIdc & 3u) << 5 | SPS_NAL_TYPE)};
  const std::vector<uint8_t> payload = withEmulationPrevention(w.data());
  nal.insert(nal.end(), payload.begin(), payload.end());
  return nal;
}

size_t replaceAvcSps(std::vector<uint8_t>& stream, const std::vector<uint8_t>& sps) {
  std::vector<uint8_t> out;
  size_t copied = 0;
  size_t replaced = 0;
  forEachNalUnit(stream, [&](size_t start, size_t end) {
    if (!isSps(stream, start, end)) {
      return;
    }
    // This copy ends with the old set's start code, which then serves the new one, so sps must
    // come without its own.
    out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(copied),
               stream.begin() + static_cast<std::ptrdiff_t>(start));
    out.insert(out.end(), sps.begin(), sps.end());
    copied = end;
    ++replaced;
  });
  // Copies what follows the last replaced set, or the whole stream unchanged when there was none.
  out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(copied), stream.end());
  stream = std::move(out);
  return replaced;
}

std::vector<std::vector<uint8_t>> avcSpsNalUnits(const std::vector<uint8_t>& stream) {
  std::vector<std::vector<uint8_t>> sets;
  forEachNalUnit(stream, [&](size_t start, size_t end) {
    if (isSps(stream, start, end)) {
      sets.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(start),
                        stream.begin() + static_cast<std::ptrdiff_t>(end));
    }
  });
  return sets;
}

}  // namespace pcc::test
