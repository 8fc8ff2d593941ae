/*
 * Holds the interpolation taps and the converter's scratch buffer, which grows on demand and is
 * freed on destruction.
 */
#include "VideoDecoder/ColorConverter.h"

#include "Bitstream/PCCTrace.h"
#include "Platform/AlignedMemory.h"

namespace pcc {

// Taps sum to 16, 32, 16 and 32, so unity gain needs shifts of 4, 5, 4 and 5.
const FourTapFilter FOUR_TAP_FILTERS[4] = {
    {{0, 16, 0, 0}},    // whole sample
    {{-1, 8, 27, -2}},  // quarter sample
    {{-1, 9, 9, -1}},   // half sample
    {{-2, 27, 8, -1}},  // three-quarter sample
};

ColorConverter::ColorConverter() = default;

ColorConverter::~ColorConverter() { alignedFree(m_pTempBuffer); }

bool ColorConverter::ensureTempBuffer(uint32_t bytes) {
  if (m_tempBufferSize >= bytes) {
    return true;
  }
  alignedFree(m_pTempBuffer);
  m_pTempBuffer = static_cast<int16_t*>(alignedMalloc(bytes, 16));
  if (m_pTempBuffer == nullptr) {
    // Without this reset, a later smaller request would pass the size check with a null buffer.
    m_tempBufferSize = 0;
    PCC_TRACEW(L"ERROR: Temp buffer allocation failure!\n");
    return false;
  }
  m_tempBufferSize = bytes;
  return true;
}

}  // namespace pcc
