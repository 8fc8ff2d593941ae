// The four exported functions. Each one catches every exception: none may
// cross into the host's C code.
#include <new>

#include "Decoder/DecoderInstance.h"
#include "brellix.h"

namespace {

pcc::DecoderInstance* instanceOf(BRLX_Handle handle) { return reinterpret_cast<pcc::DecoderInstance*>(handle); }

}  // namespace

extern "C" {

BRLX_API int32_t BRLX_Create(BRLX_Handle* handle, int32_t createFlags, int32_t workerThreadCount) {
  if (handle == nullptr) {
    return 1;
  }
  *handle = nullptr;
  pcc::DecoderInstance* instance = nullptr;
  try {
    instance = new pcc::DecoderInstance();
    *handle = reinterpret_cast<BRLX_Handle>(instance);
    instance->init(createFlags, workerThreadCount);
    return 0;
  } catch (...) {
    *handle = nullptr;
    delete instance;
    return 2;
  }
}

BRLX_API int32_t BRLX_DecodeFrames(BRLX_Handle handle, const BRLX_Bitstream* bitstream) {
  if (handle == nullptr) {
    return 1;
  }
  try {
    return instanceOf(handle)->decodeFrames(bitstream);
  } catch (...) {
    return 1;
  }
}

BRLX_API int32_t BRLX_GetFrame(BRLX_Handle handle, BRLX_Frame* frame) {
  if (frame == nullptr) {
    return 1;
  }
  frame->pointCount = 0;
  if (handle == nullptr) {
    return 1;
  }
  try {
    return instanceOf(handle)->getFrame(*frame);
  } catch (...) {
    return 1;
  }
}

BRLX_API int32_t BRLX_Destroy(BRLX_Handle* handle) {
  if (handle == nullptr || *handle == nullptr) {
    return 1;
  }
  try {
    pcc::DecoderInstance* instance = instanceOf(*handle);
    instance->stop();
    delete instance;
    *handle = nullptr;
    return 0;
  } catch (...) {
    return 1;
  }
}

}  // extern "C"
