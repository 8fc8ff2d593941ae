// The two-map block pass for AVX2 (ReconPCTwoMapBlocksKernel.h).

#include "Decoder/ReconPCTwoMapBlocksKernel.h"

namespace pcc {

BRLX_TWO_MAP_BLOCK_ENTRY_POINTS(Avx2)

}  // namespace pcc
