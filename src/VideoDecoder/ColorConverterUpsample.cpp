#include "VideoDecoder/ColorConverter.h"

namespace pcc {

void ColorConverter::upsampleChromaMsb16(const uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint16_t*,
                                         uint16_t*, uint32_t, uint32_t, int32_t, int32_t, uint32_t) {}
void ColorConverter::upsampleChromaMsb16(const uint16_t*, const uint16_t*, uint32_t, uint32_t, uint32_t, uint16_t*,
                                         uint16_t*, uint32_t, uint32_t, int32_t, int32_t, uint32_t) {}

}  // namespace pcc
