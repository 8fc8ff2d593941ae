/*
 * Writes a labelled parameter listing to std::cout, leaving out the start-code switches and create
 * flags.
 */
#include "Decoder/PCCDecoderOptions.h"

#include <iostream>

namespace pcc {

void PCCDecoderOptions::print() const {
  std::cout << "+ Parameters" << std::endl;
  std::cout << "\t nbThread                            " << nbThread << std::endl;
  // The int keeps this 0 or 1 even under std::boolalpha.
  std::cout << "\t keepIntermediateFiles               " << (keepIntermediateFiles ? 1 : 0) << std::endl;
  std::cout << "\t video encoding" << std::endl;
}

}  // namespace pcc
