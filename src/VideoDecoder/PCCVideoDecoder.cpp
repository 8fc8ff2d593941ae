#include "VideoDecoder/PCCVideoDecoder.h"

#include <utility>

#include "Bitstream/PCCTrace.h"
#include "VideoDecoder/NalLengthPrefixes.h"

namespace pcc {
namespace {

// Width of the NAL unit length fields of length-prefixed sub-bitstreams.
constexpr uint32_t NAL_LENGTH_PRECISION = 4;

// Number of attribute partitions, which each have their own auxiliary video.
constexpr int32_t MAX_ATTRIBUTE_PARTITIONS = 32;

bool isAuxiliaryAttributeVideo(int32_t type) {
  return type >= VIDEO_ATTRIBUTE_RAW && type < VIDEO_ATTRIBUTE_RAW + MAX_ATTRIBUTE_PARTITIONS;
}

}  // namespace

bool PCCVideoDecoder::init(bool convertToStartCodes, std::string pathPrefix, bool keepIntermediateFiles,
                           int threadCount) {
  m_convertToStartCodes = convertToStartCodes;
  m_pathPrefix = std::move(pathPrefix);
  m_keepIntermediateFiles = keepIntermediateFiles;
  return m_decoder.init(threadCount);
}

template <typename T, size_t Planes>
bool PCCVideoDecoder::decodeInto(PCCVideo<T, Planes>& video, const VideoBitstream& bitstream, int codecId,
                                 uint8_t nominalBitDepth, uint8_t msbAlignFlag, bool allocateAtFirstPicture) {
  // Refused streams leave the caller's bytes as they are.
  if (!FfmpegVideoDecoder::checkStreamParameters(codecId, nominalBitDepth)) {
    video.setNumDecodedFrames(0);
    return false;
  }
  if (m_convertToStartCodes) {
    convertLengthPrefixesToStartCodes(bitstream.getData(), static_cast<int32_t>(bitstream.getSize()),
                                      NAL_LENGTH_PRECISION);
  }
  // Videos allocated at their first picture (occupancy, auxiliary) are
  // stored at once.
  m_decoder.setHoldPictures(m_holdPictures && !m_keepIntermediateFiles && !allocateAtFirstPicture);
  if (!m_decoder.decode(codecId, bitstream.getData(), bitstream.getSize(), video, nominalBitDepth, msbAlignFlag,
                        allocateAtFirstPicture)) {
    return false;
  }
  PCC_TRACE("Decoded frame = %zu x %zu %zu bits is444 = %d NumFrames = %zu \n", size_t(video.getWidth()),
            size_t(video.getHeight()), size_t(nominalBitDepth), video.is444() ? 1 : 0, video.getNumFrames());
  if (m_keepIntermediateFiles) {
    const std::string fileName = m_pathPrefix + bitstream.getTypeName();
    bitstream.writeToFile(fileName + ".bin");
    video.writeToFile(fileName + "_rec");
  }
  return true;
}

bool PCCVideoDecoder::decodeBitstream(PCCVideoOccupancy& video, const VideoBitstream& bitstream, int codecId,
                                      uint8_t nominalBitDepth, uint8_t msbAlignFlag) {
  return decodeInto(video, bitstream, codecId, nominalBitDepth, msbAlignFlag, true);
}

bool PCCVideoDecoder::decodeBitstream(PCCVideoGeometry& video, const VideoBitstream& bitstream, int codecId,
                                      uint8_t nominalBitDepth, uint8_t msbAlignFlag) {
  return decodeInto(video, bitstream, codecId, nominalBitDepth, msbAlignFlag,
                    bitstream.getType() == VIDEO_GEOMETRY_RAW);
}

bool PCCVideoDecoder::decodeBitstream(PCCVideoAttribute& video, const VideoBitstream& bitstream, int codecId,
                                      uint8_t nominalBitDepth, uint8_t msbAlignFlag) {
  return decodeInto(video, bitstream, codecId, nominalBitDepth, msbAlignFlag,
                    isAuxiliaryAttributeVideo(bitstream.getType()));
}

}  // namespace pcc
