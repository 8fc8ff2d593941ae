#pragma once

namespace pcc {

// Common base of the codec objects; it holds nothing.
class PCCCodec {
 protected:
  PCCCodec() = default;
  ~PCCCodec() = default;
};

}  // namespace pcc
