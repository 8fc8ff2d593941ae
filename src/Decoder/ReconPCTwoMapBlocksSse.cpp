// The two-map block pass for SSE4.1 (ReconPCTwoMapBlocksKernel.h).

#include "Decoder/ReconPCTwoMapBlocksKernel.h"

namespace pcc {

BRLX_TWO_MAP_BLOCK_ENTRY_POINTS(Sse)

}  // namespace pcc
