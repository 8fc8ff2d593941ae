// The four exported functions. Each one catches every exception: none may
// cross into the host's C code.
#include <memory>
#include <new>

#include "Decoder/DecoderInstance.h"
#include "brellix.h"

namespace {

pcc::DecoderInstance* instanceOf(BRLX_Handle handle) { return reinterpret_cast<pcc::DecoderInstance*>(handle); }

}  // namespace

extern "C" {

BRLX_API int32_t BRLX_Create(BRLX_Handle* handle, int32_t createFlags, int32_t workerThreadCount) {
  if (handle == nullptr) {
    return BRLX_ERROR;
  }
  *handle = nullptr;
  pcc::DecoderInstance* instance = nullptr;
  try {
    instance = new pcc::DecoderInstance();
    *handle = reinterpret_cast<BRLX_Handle>(instance);
    instance->init(createFlags, workerThreadCount);
    return BRLX_OK;
  } catch (...) {
    *handle = nullptr;
    delete instance;
    return BRLX_NO_MEMORY;
  }
}

BRLX_API int32_t BRLX_DecodeFrames(BRLX_Handle handle, const BRLX_Bitstream* bitstream) {
  if (handle == nullptr) {
    return BRLX_ERROR;
  }
  try {
    return instanceOf(handle)->decodeFrames(bitstream);
  } catch (...) {
    return BRLX_ERROR;
  }
}

BRLX_API int32_t BRLX_GetFrame(BRLX_Handle handle, BRLX_Frame* frame) {
  if (frame == nullptr) {
    return BRLX_ERROR;
  }
  frame->pointCount = 0;
  if (handle == nullptr) {
    return BRLX_ERROR;
  }
  try {
    return instanceOf(handle)->getFrame(*frame);
  } catch (...) {
    return BRLX_ERROR;
  }
}

BRLX_API int32_t BRLX_Destroy(BRLX_Handle* handle) {
  if (handle == nullptr || *handle == nullptr) {
    return BRLX_ERROR;
  }
  // The handle is cleared and the object freed however stopping ends: a
  // handle whose stop failed can be used for nothing else.
  const std::unique_ptr<pcc::DecoderInstance> instance(instanceOf(*handle));
  *handle = nullptr;
  try {
    instance->stop();
    return BRLX_OK;
  } catch (...) {
    return BRLX_ERROR;
  }
}

}  // extern "C"
