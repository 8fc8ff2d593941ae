#include "VideoDecoder/FfmpegVideoDecoder.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "Bitstream/PCCMessage.h"
#include "Bitstream/PCCTrace.h"
#include "Platform/ResidentMemory.h"
#include "VideoDecoder/AvcSpsReader.h"
#include "VideoDecoder/VideoCodecId.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

namespace pcc {
namespace {

// The largest HEVC coding block: an encoder pads its coded pictures at most
// to the next multiple of it (H.264 macroblocks, of 16 samples, pad less).
constexpr uint64_t MAX_CODING_BLOCK_SIZE = 64;

uint64_t roundUpToCodingBlock(uint32_t samples) {
  return (uint64_t(samples) + MAX_CODING_BLOCK_SIZE - 1) / MAX_CODING_BLOCK_SIZE * MAX_CODING_BLOCK_SIZE;
}

// FFmpeg's raw byte stream demuxer of a codec id (null where it has none),
// looked up once per process: the look-up compares the name with that of
// every demuxer FFmpeg has.
const AVInputFormat* rawDemuxerOf(int32_t codecId) {
  if (getFfmpegDecoderName(codecId) == nullptr) {
    return nullptr;
  }
  if (codecId == VIDEO_CODEC_AVC) {
    static const AVInputFormat* const avc = av_find_input_format(getFfmpegDecoderName(VIDEO_CODEC_AVC));
    return avc;
  }
  static const AVInputFormat* const hevc = av_find_input_format(getFfmpegDecoderName(VIDEO_CODEC_HEVC_MAIN10));
  return hevc;
}

// A zeroed block of the picture pool, as FFmpeg's own pools hand out: its
// pages are made resident in one go before they are zeroed, not faulted in
// one by one.
//
// ThreadSanitizer would see the zeroing as this library's write on FFmpeg's
// frame thread, but not FFmpeg handing the block on through its own atomics,
// and report every later read of the picture: its builds keep FFmpeg's own
// zeroing, which it leaves out with the rest of FFmpeg.
#if defined(__SANITIZE_THREAD__)
constexpr auto allocateResidentZeroed = av_buffer_allocz;
#else
AVBufferRef* allocateResidentZeroed(size_t size) {
  auto* data = static_cast<uint8_t*>(av_malloc(size));
  if (data == nullptr) {
    return nullptr;
  }
  makeResidentForWriting(data, size);
  std::memset(data, 0, size);
  AVBufferRef* block = av_buffer_create(data, size, av_buffer_default_free, nullptr, 0);
  if (block == nullptr) {
    av_free(data);
  }
  return block;
}
#endif

// Neutral chroma of a 16-bit MSB-aligned Y'CbCr sample.
constexpr uint16_t NEUTRAL_CHROMA_MSB16 = 1u << 15;

// A failing FFmpeg call, on standard error without a line end.
void printFfmpegError(int code) {
  char text[80] = {};
  av_strerror(code, text, sizeof(text));
  printStderr("FFMPEG; %d %s", code, text);
}

struct PixelFormatRow {
  AVPixelFormat format;
  int bitDepth;
  int chromaFormat;
  int shiftX;
  int shiftY;
};

// Deeper formats are the host-order variants, whose samples are 16-bit words
// as the copies read them.
constexpr PixelFormatRow PIXEL_FORMATS[] = {
    {AV_PIX_FMT_YUV420P, 8, COLOR_FORMAT_YUV420, 1, 1},   {AV_PIX_FMT_YUV422P, 8, COLOR_FORMAT_YUV422, 1, 0},
    {AV_PIX_FMT_YUV444P, 8, COLOR_FORMAT_YUV444, 0, 0},   {AV_PIX_FMT_GRAY8, 8, COLOR_FORMAT_YUV400, 0, 0},
    {AV_PIX_FMT_GBRP, 8, COLOR_FORMAT_RGB444, 0, 0},      {AV_PIX_FMT_YUV420P10, 10, COLOR_FORMAT_YUV420, 1, 1},
    {AV_PIX_FMT_YUV422P10, 10, COLOR_FORMAT_YUV422, 1, 0}, {AV_PIX_FMT_YUV444P10, 10, COLOR_FORMAT_YUV444, 0, 0},
    {AV_PIX_FMT_GRAY10, 10, COLOR_FORMAT_YUV400, 0, 0},   {AV_PIX_FMT_GBRP10, 10, COLOR_FORMAT_RGB444, 0, 0},
    {AV_PIX_FMT_YUV420P12, 12, COLOR_FORMAT_YUV420, 1, 1}, {AV_PIX_FMT_YUV422P12, 12, COLOR_FORMAT_YUV422, 1, 0},
    {AV_PIX_FMT_YUV444P12, 12, COLOR_FORMAT_YUV444, 0, 0}, {AV_PIX_FMT_GRAY12, 12, COLOR_FORMAT_YUV400, 0, 0},
    {AV_PIX_FMT_GBRP12, 12, COLOR_FORMAT_RGB444, 0, 0},
};

// One plane of a decoded picture as the converter takes it: 8-bit samples for
// pictures of 8 bits or less, 16-bit words otherwise; the stride in samples.
template <typename Fn>
void withSourcePlane(const AVFrame& picture, int plane, int bitDepth, Fn&& fn) {
  assert(picture.linesize[plane] > 0);
  const auto strideBytes = static_cast<uint32_t>(picture.linesize[plane]);
  if (bitDepth <= 8) {
    fn(static_cast<const uint8_t*>(picture.data[plane]), strideBytes);
  } else {
    fn(reinterpret_cast<const uint16_t*>(picture.data[plane]), strideBytes / 2);
  }
}

}  // namespace

// What exists of one decode's FFmpeg objects, released on every way out: the
// packet, the demuxer context (closed when it was opened, else freed), then the
// I/O context, after the read buffer it then holds (FFmpeg may have replaced the
// one it was given) is taken back by the core. The codec context is the core's:
// a decode that used it and did not end ready for the next one (flushed) closes
// it.
struct FfmpegVideoDecoder::DecodeSession {
  explicit DecodeSession(FfmpegVideoDecoder& core) : m_core(core) {}
  DecodeSession(const DecodeSession&) = delete;
  DecodeSession& operator=(const DecodeSession&) = delete;
  ~DecodeSession() {
    av_packet_free(&m_packet);
    if (m_contextUsed && !m_contextReady) {
      m_core.closeDecoderContext();
    }
    if (m_inputOpened) {
      avformat_close_input(&m_inputCtx);
    } else {
      avformat_free_context(m_inputCtx);
    }
    if (m_ioCtx != nullptr) {
      m_core.m_pIoBuffer = m_ioCtx->buffer;
      m_core.m_ioBufferSize = m_ioCtx->buffer_size;
      m_ioCtx->buffer = nullptr;
      avio_context_free(&m_ioCtx);
    }
  }

  FfmpegVideoDecoder& m_core;
  AVFormatContext* m_inputCtx = nullptr;
  bool m_inputOpened = false;
  AVIOContext* m_ioCtx = nullptr;
  // The core's codec context was handed to this decode, and was flushed after
  // the whole stream decoded.
  bool m_contextUsed = false;
  bool m_contextReady = false;
  AVCodecContext* m_decoderCtx = nullptr;
  AVPacket* m_packet = nullptr;
};

FfmpegVideoDecoder::FfmpegVideoDecoder() = default;

FfmpegVideoDecoder::~FfmpegVideoDecoder() { release(); }

bool FfmpegVideoDecoder::init(int threadCount) {
  m_threadCount = threadCount;
  if (m_pIoBuffer == nullptr) {
    m_ioBufferSize = IO_BUFFER_SIZE;
    m_pIoBuffer = static_cast<uint8_t*>(av_malloc(m_ioBufferSize));
  }
  if (m_pFrame == nullptr) {
    m_pFrame = av_frame_alloc();
  }
  return m_pIoBuffer != nullptr && m_pFrame != nullptr;
}

void FfmpegVideoDecoder::release() {
  // The context's pictures come from the pool: they go first.
  endDecode();
  closeDecoderContext();
  m_largestMaxPixels = 0;
  releaseHeldPictures();
  {
    const std::lock_guard<std::mutex> lock(m_picturePoolMutex);
    av_buffer_pool_uninit(&m_picturePool);
    m_picturePoolBlockSize = 0;
  }
  if (m_pIoBuffer != nullptr) {
    av_freep(&m_pIoBuffer);
  }
  if (m_pFrame != nullptr) {
    av_frame_free(&m_pFrame);
  }
  std::vector<uint8_t>().swap(m_trimmedStream);
  m_reorderTrim = HevcReorderTrim();
}

bool FfmpegVideoDecoder::checkStreamParameters(int codecId, int nominalBitDepth) {
  if (getFfmpegDecoderName(codecId) == nullptr) {
    printStdout("ERROR: video codec id %d not supported\n", codecId);
    return false;
  }
  if (nominalBitDepth < 1 || nominalBitDepth > 16) {
    printStdout("ERROR: video bit depth %d not supported\n", nominalBitDepth);
    return false;
  }
  return true;
}

bool FfmpegVideoDecoder::getPixelFormatInfo(AVPixelFormat format, int& bitDepth, int& chromaFormat, int& shiftX,
                                            int& shiftY) {
  for (const PixelFormatRow& row : PIXEL_FORMATS) {
    if (row.format == format) {
      bitDepth = row.bitDepth;
      chromaFormat = row.chromaFormat;
      shiftX = row.shiftX;
      shiftY = row.shiftY;
      return true;
    }
  }
  return false;
}

int FfmpegVideoDecoder::readPacket(void* opaque, uint8_t* buffer, int bufferSize) {
  auto* cursor = static_cast<videoDecoderData*>(opaque);
  const int n = std::min(bufferSize, cursor->m_remaining);
  if (n <= 0) {
    return AVERROR_EOF;
  }
  std::memcpy(buffer, cursor->m_pData, static_cast<size_t>(n));
  cursor->m_pData += n;
  cursor->m_remaining -= n;
  return n;
}

bool FfmpegVideoDecoder::checkSequenceParameterSets(const uint8_t* data, size_t size,
                                                    const ExpectedPictureSize& expected, HevcSpsPictureSize& first,
                                                    int codecId) {
  // Both codecs' byte streams put their NAL units behind the same start codes.
  const bool avc = codecId == VIDEO_CODEC_AVC;
  HevcNalUnitScanner scanner(data, size);
  const uint8_t* nal = nullptr;
  size_t nalSize = 0;
  size_t count = 0;
  while (scanner.next(nal, nalSize)) {
    if (avc ? getAvcNalUnitType(nal, nalSize) != AVC_NAL_SPS : getHevcNalUnitType(nal, nalSize) != HEVC_NAL_SPS) {
      continue;
    }
    HevcSpsPictureSize picture;
    if (!(avc ? readAvcSpsPictureSize(nal, nalSize, picture) : readHevcSpsPictureSize(nal, nalSize, picture))) {
      printStdout("ERROR: sequence parameter set %zu of the video sub-bitstream cannot be read\n", count);
      return false;
    }
    const bool padded = picture.codedWidth <= roundUpToCodingBlock(picture.width) &&
                        picture.codedHeight <= roundUpToCodingBlock(picture.height);
    if (!expected.accepts(picture.width, picture.height) || !padded) {
      char otherSize[32] = "";
      if (expected.otherWidth != 0 && !expected.atOccupancyPrecision) {
        std::snprintf(otherSize, sizeof(otherSize), " or %ux%u", expected.otherWidth, expected.otherHeight);
      }
      printStdout("ERROR: sequence parameter set %zu gives pictures of %ux%u (coded %ux%u) for a video of %ux%u%s%s\n",
                  count, picture.width, picture.height, picture.codedWidth, picture.codedHeight, expected.width,
                  expected.height, otherSize, expected.atOccupancyPrecision ? " at an occupancy precision" : "");
      return false;
    }
    if (count++ == 0) {
      first = picture;
    }
  }
  if (count == 0) {
    printStdout("ERROR: no sequence parameter set in the video sub-bitstream\n");
    return false;
  }
  return true;
}

int64_t FfmpegVideoDecoder::getMaxPixels(uint32_t width, uint32_t height) {
  return static_cast<int64_t>(roundUpToCodingBlock(width) * roundUpToCodingBlock(height));
}

template <typename T, size_t Planes>
bool FfmpegVideoDecoder::decode(int codecId, const uint8_t* data, uint32_t size, PCCVideo<T, Planes>& video,
                                int nominalBitDepth, int msbAlignFlag, const ExpectedPictureSize* sizeToAllocate) {
  return startDecode(codecId, data, size, video, nominalBitDepth, msbAlignFlag, sizeToAllocate) &&
         decodePictures(video, SIZE_MAX);
}

template <typename T, size_t Planes>
bool FfmpegVideoDecoder::startDecode(int codecId, const uint8_t* data, uint32_t size, PCCVideo<T, Planes>& video,
                                     int nominalBitDepth, int msbAlignFlag,
                                     const ExpectedPictureSize* sizeToAllocate) {
  // A decode still under way ends as a failed one would.
  endDecode();
  releaseHeldPictures();
  m_holding = m_holdPictures;
  m_numDecodedFrames = 0;
  m_numPicturesBeforeDrain = 0;
  m_layout.bitDepth = 0;
  m_layout.nominalBitDepth = nominalBitDepth;
  m_pixelFormat = AV_PIX_FMT_NONE;
  m_layout.msbAlignFlag = msbAlignFlag;
  // Nothing of an earlier stream's analysis carries over (an AVC stream is
  // not analysed at all).
  m_reorderTrim.reset();
  m_checkOutputOrder = false;
  video.setNumDecodedFrames(0);
  if (!checkStreamParameters(codecId, nominalBitDepth)) {
    return false;
  }
  if (m_pIoBuffer == nullptr || m_pFrame == nullptr) {
    printStdout("ERROR: video decoder not initialised\n");
    return false;
  }
  // The read cursor counts in int32, as FFmpeg's read callback does.
  if (size > static_cast<uint32_t>(INT32_MAX)) {
    printStdout("ERROR: video sub-bitstream of %u bytes too large\n", size);
    return false;
  }
  // Pictures are sized from the parameter sets: FFmpeg allocates its
  // per-picture tables at a sequence parameter set's size as soon as it
  // activates it, so every one is checked before FFmpeg sees a byte, and the
  // video is allocated at the expected size, never at a decoded one.
  const ExpectedPictureSize ownSize{video.getWidth(), video.getHeight(), false};
  HevcSpsPictureSize first;
  if (!checkSequenceParameterSets(data, size, sizeToAllocate != nullptr ? *sizeToAllocate : ownSize, first,
                                  codecId)) {
    return false;
  }
  if (sizeToAllocate != nullptr) {
    // Frames take their blocks as their pictures are stored.
    const PCCVideoColorFormat format = Planes == 3 ? COLOR_FORMAT_YUV444 : COLOR_FORMAT_YUV400;
    if (!video.sizeFrames(static_cast<uint32_t>(m_numFramesToAllocate), first.width, first.height, format)) {
      return false;
    }
  }
  // FFmpeg reads the copy with the reorder delay the pictures need, when
  // there is one (the read cursor counts in int32).
  m_reorderTrim.trimmed = codecId != VIDEO_CODEC_AVC &&
                          trimHevcReorderDelay(data, size, video.getNumFrames(), m_trimmedStream, m_reorderTrim) &&
                          m_trimmedStream.size() <= static_cast<size_t>(INT32_MAX);
  // Pictures that need more reordering than their sets signal would leave
  // FFmpeg out of order: without a copy that signals the need, nothing is
  // decoded.
  if (m_reorderTrim.underSignalled && !m_reorderTrim.trimmed) {
    printStdout(
        "ERROR: the pictures of the video sub-bitstream need more reordering than its sequence parameter sets "
        "signal\n");
    return false;
  }
  // Wherever the pass knows the output position of every picture, each
  // picture FFmpeg gives is checked against it.
  m_checkOutputOrder = m_reorderTrim.trimmed || (!m_reorderTrim.outputOrder.empty() &&
                                                 m_reorderTrim.outputOrder.size() == m_reorderTrim.pictures.size());
  const uint8_t* source = m_reorderTrim.trimmed ? m_trimmedStream.data() : data;
  const size_t sourceSize = m_reorderTrim.trimmed ? m_trimmedStream.size() : size;
  // The cursor outlives the session, whose contexts read through it.
  m_cursor = videoDecoderData{source, static_cast<int32_t>(sourceSize)};
  m_decodingIndex = 0;
  m_draining = false;
  m_drained = false;
  m_session = std::make_unique<DecodeSession>(*this);
  DecodeSession& session = *m_session;
  // Every way out before the decode is under way ends the session.
  struct StartFailure {
    FfmpegVideoDecoder& core;
    bool started = false;
    ~StartFailure() {
      if (!started) {
        core.endDecode();
      }
    }
  } startFailure{*this};
  session.m_inputCtx = avformat_alloc_context();
  if (session.m_inputCtx == nullptr) {
    PCC_TRACEW(L"ERROR: avformat_alloc_context() failed!\n");
    return false;
  }
  session.m_ioCtx = avio_alloc_context(m_pIoBuffer, m_ioBufferSize, 0, &m_cursor, &readPacket, nullptr, nullptr);
  if (session.m_ioCtx == nullptr) {
    PCC_TRACEW(L"ERROR: avio_alloc_context() failed!\n");
    return false;
  }
  session.m_inputCtx->pb = session.m_ioCtx;
  // The codec's raw byte stream demuxer (it has the decoder's name), named
  // rather than probed: a probe can take a short or odd stream for another
  // container.
  const char* const decoderName = getFfmpegDecoderName(codecId);
  const AVInputFormat* rawFormat = rawDemuxerOf(codecId);
  if (rawFormat == nullptr) {
    printStdout("ERROR: FFmpeg has no raw %s demuxer\n", decoderName);
    return false;
  }
  int ret = avformat_open_input(&session.m_inputCtx, nullptr, rawFormat, nullptr);
  if (ret < 0) {
    // FFmpeg has freed the demuxer context.
    session.m_inputCtx = nullptr;
    printFfmpegError(ret);
    return false;
  }
  session.m_inputOpened = true;
  if (session.m_inputCtx->nb_streams < 1) {
    printStdout("ERROR: no video stream in the sub-bitstream\n");
    return false;
  }

  printStdout("Using SW decoder \n");
  // FFmpeg's own cap is at least the video's picture size (a kept context's
  // may be that of larger pictures of an earlier stream); the check of the
  // sequence parameter sets above is what holds this stream to the video's.
  AVCodecContext* decoderCtx = acquireDecoderContext(codecId, getMaxPixels(video.getWidth(), video.getHeight()),
                                                     session.m_inputCtx->streams[0]->codecpar);
  if (decoderCtx == nullptr) {
    return false;
  }
  session.m_contextUsed = true;
  session.m_packet = av_packet_alloc();
  if (session.m_packet == nullptr) {
    PCC_TRACEW(L"ERROR: av_packet_alloc() failed!\n");
    return false;
  }

  session.m_decoderCtx = decoderCtx;
  m_sessionVideo = &video;
  startFailure.started = true;
  return true;
}

template <typename T, size_t Planes>
bool FfmpegVideoDecoder::decodePictures(PCCVideo<T, Planes>& video, size_t count) {
  if (!m_session || m_sessionVideo != static_cast<const void*>(&video)) {
    return false;
  }
  DecodeSession& session = *m_session;
  AVCodecContext* decoderCtx = session.m_decoderCtx;
  AVPacket* packet = session.m_packet;
  bool ok = true;
  while (ok && !m_drained && static_cast<size_t>(m_numDecodedFrames) < count) {
    if (m_draining) {
      // The pictures FFmpeg still held come out as their threads finish
      // them: a step stops at its count, so that the frames of the first
      // are handed on before the last is done.
      ok = receivePictures(decoderCtx, video, m_layout.nominalBitDepth, count) == 0;
      continue;
    }
    if (av_read_frame(session.m_inputCtx, packet) >= 0) {
      if (packet->stream_index == 0) {
        // The picture of the packet comes out with its decoding index.
        packet->pts = m_decodingIndex++;
        ok = receiveFrames(decoderCtx, packet, video, m_layout.nominalBitDepth) == 0;
      }
      av_packet_unref(packet);
      continue;
    }
    // An empty packet drains the pictures the decoder still holds.
    m_numPicturesBeforeDrain = m_numDecodedFrames;
    const int sent = avcodec_send_packet(decoderCtx, nullptr);
    if (sent < 0) {
      printFfmpegError(sent);
      ok = false;
    }
    m_draining = true;
  }
  if (ok && !m_drained) {
    // The pictures asked for are out; the rest of the stream waits.
    return true;
  }
  // A stream that ends early (FFmpeg conceals damage inside a picture, but not
  // a picture that is missing) leaves frames without a picture.
  if (ok && (m_numDecodedFrames == 0 || static_cast<size_t>(m_numDecodedFrames) < video.getNumFrames())) {
    printStdout("ERROR: %d pictures decoded for a video of %zu frames\n", m_numDecodedFrames, video.getNumFrames());
    ok = false;
  }
  if (ok) {
    // The drained context takes the next sub-bitstream as a new one would:
    // no picture, reference or pending packet of this one stays in it. The
    // pictures this decode holds keep their own references.
    avcodec_flush_buffers(decoderCtx);
    session.m_contextReady = true;
  }
  endDecode();
  return ok;
}

void FfmpegVideoDecoder::endDecode() {
  m_session.reset();
  m_sessionVideo = nullptr;
}

AVCodecContext* FfmpegVideoDecoder::acquireDecoderContext(int codecId, int64_t maxPixels,
                                                          const AVCodecParameters* parameters) {
  // A context opened for larger pictures serves smaller ones: the limit is
  // FFmpeg's own cap, and what holds FFmpeg to the stream's picture size is
  // the check of every sequence parameter set before it sees a byte.
  // Codec ids that name one FFmpeg decoder share its context.
  const char* const keptDecoder = getFfmpegDecoderName(m_contextCodecId);
  const char* const wantedDecoder = getFfmpegDecoderName(codecId);
  const bool sameDecoder = m_decoderCtx != nullptr && keptDecoder != nullptr && wantedDecoder != nullptr &&
                           std::strcmp(keptDecoder, wantedDecoder) == 0;
  if (sameDecoder && m_contextThreadCount == m_threadCount && m_contextMaxPixels >= maxPixels) {
    return m_decoderCtx;
  }
  closeDecoderContext();
  // Opened for the largest pictures this core has been asked for, so that
  // groups of pictures of several sizes keep one context, and a context
  // closed by a failing decode comes back at that size.
  m_largestMaxPixels = std::max(m_largestMaxPixels, maxPixels);
  const AVCodec* codec = avcodec_find_decoder_by_name(getFfmpegDecoderName(codecId));
  if (codec == nullptr) {
    PCC_TRACEW(L"ERROR: avcodec_find_decoder_by_name() failed!\n");
    return nullptr;
  }
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (context == nullptr) {
    PCC_TRACEW(L"ERROR: avcodec_alloc_context3() failed!\n");
    return nullptr;
  }
  const auto threads = static_cast<uint32_t>(m_threadCount);
  if (threads > 1) {
    if (codec->capabilities & AV_CODEC_CAP_FRAME_THREADS) {
      context->thread_type = FF_THREAD_FRAME;
    } else if (codec->capabilities & AV_CODEC_CAP_SLICE_THREADS) {
      context->thread_type = FF_THREAD_SLICE;
    }
    context->thread_count = static_cast<int>(std::min<uint32_t>(threads, MAX_THREAD_COUNT));
  }
  if (codec->capabilities & AV_CODEC_CAP_DR1) {
    context->opaque = this;
    context->get_buffer2 = &getPictureBuffer;
#if LIBAVCODEC_VERSION_MAJOR < 60
    // The allocator takes its own lock, so frame threads may call it at once
    // (later libavcodec versions assume so).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    context->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
  }
  int ret = avcodec_parameters_to_context(context, parameters);
  if (ret >= 0) {
    // FFmpeg refuses to allocate a picture larger than this; its frame
    // threads copy the limit when the context opens.
    context->max_pixels = m_largestMaxPixels;
    ret = avcodec_open2(context, codec, nullptr);
  }
  if (ret < 0) {
    printFfmpegError(ret);
    avcodec_free_context(&context);
    return nullptr;
  }
  m_decoderCtx = context;
  m_contextCodecId = codecId;
  m_contextThreadCount = m_threadCount;
  m_contextMaxPixels = m_largestMaxPixels;
  ++m_numDecoderContextsOpened;
  return m_decoderCtx;
}

void FfmpegVideoDecoder::closeDecoderContext() {
  avcodec_free_context(&m_decoderCtx);
  m_contextCodecId = 0;
  m_contextThreadCount = 0;
  m_contextMaxPixels = 0;
}

template <typename T, size_t Planes>
int FfmpegVideoDecoder::receiveFrames(AVCodecContext* pDecoderCtx, AVPacket* packet, PCCVideo<T, Planes>& video,
                                      int nominalBitDepth) {
  const int ret = avcodec_send_packet(pDecoderCtx, packet);
  if (ret < 0) {
    printFfmpegError(ret);
    return -1;
  }
  return receivePictures(pDecoderCtx, video, nominalBitDepth, SIZE_MAX);
}

template <typename T, size_t Planes>
int FfmpegVideoDecoder::receivePictures(AVCodecContext* pDecoderCtx, PCCVideo<T, Planes>& video, int nominalBitDepth,
                                        size_t count) {
  while (static_cast<size_t>(m_numDecodedFrames) < count) {
    const int ret = avcodec_receive_frame(pDecoderCtx, m_pFrame);
    if (ret == AVERROR_EOF || (ret == AVERROR(EAGAIN) && m_draining)) {
      m_drained = m_draining;
      return 0;
    }
    if (ret == AVERROR(EAGAIN)) {
      return 0;
    }
    if (ret < 0) {
      PCC_TRACEW(L"ERROR: avcodec_receive_frame(): %d", ret);
      return -1;
    }
    const bool stored = storePicture(*m_pFrame, video, nominalBitDepth);
    // The picture's buffers go back to the decoder at once.
    av_frame_unref(m_pFrame);
    if (!stored) {
      return -1;
    }
  }
  return 0;
}

bool FfmpegVideoDecoder::readPictureFormat(const AVFrame& picture, int nominalBitDepth) {
  const auto format = static_cast<AVPixelFormat>(picture.format);
  if (!getPixelFormatInfo(format, m_layout.bitDepth, m_layout.chromaFormat, m_layout.chromaShiftX,
                          m_layout.chromaShiftY)) {
    const char* name = av_get_pix_fmt_name(format);
    printStdout("ERROR: decoded pixel format %s not supported\n", name != nullptr ? name : "unknown");
    return false;
  }
  m_pixelFormat = picture.format;
  if (nominalBitDepth != m_layout.bitDepth) {
    m_layout.msbAlignFlag = 1;
  }
  return true;
}

bool FfmpegVideoDecoder::checkOutputPosition(int64_t decodingIndex) const {
  const auto position = static_cast<size_t>(m_numDecodedFrames);
  if (position < m_reorderTrim.outputOrder.size() && decodingIndex == m_reorderTrim.outputOrder[position]) {
    return true;
  }
  printStdout("ERROR: decoded picture %d is not the picture of its output position\n", m_numDecodedFrames);
  return false;
}

template <typename T, size_t Planes>
bool FfmpegVideoDecoder::storePicture(const AVFrame& picture, PCCVideo<T, Planes>& video, int nominalBitDepth) {
  const bool firstPicture = m_layout.bitDepth == 0;
  if (firstPicture) {
    if (!readPictureFormat(picture, nominalBitDepth)) {
      return false;
    }
  } else if (picture.format != m_pixelFormat) {
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(picture.format));
    printStdout("ERROR: decoded picture %d changes the pixel format to %s\n", m_numDecodedFrames,
           name != nullptr ? name : "unknown");
    return false;
  }
  if (static_cast<size_t>(m_numDecodedFrames) >= video.getNumFrames() ||
      static_cast<int64_t>(picture.width) != video.getWidth() ||
      static_cast<int64_t>(picture.height) != video.getHeight()) {
    printStdout("ERROR: decoded picture %d of %dx%d does not fit a video of %zu frames of %ux%u\n", m_numDecodedFrames,
           picture.width, picture.height, video.getNumFrames(), video.getWidth(), video.getHeight());
    return false;
  }
  if (m_checkOutputOrder && !checkOutputPosition(picture.pts)) {
    return false;
  }

  if constexpr (Planes == 3) {
    if (firstPicture) {
      video.setColorFormat(m_layout.chromaFormat == COLOR_FORMAT_RGB444 ? COLOR_FORMAT_RGB444 : COLOR_FORMAT_YUV444);
    }
  }
  const auto index = static_cast<size_t>(m_numDecodedFrames);
  if (m_holding) {
    // The frame takes its block when the picture is stored.
    if (!holdPicture(index, video.getNumFrames())) {
      return false;
    }
  } else {
    if (!video.allocateFrame(index)) {
      return false;
    }
    copyPicture<T, Planes>(picture, video.getFrame(index), m_layout, m_colorConverter);
  }
  ++m_numDecodedFrames;
  video.setNumDecodedFrames(static_cast<size_t>(m_numDecodedFrames));
  return true;
}

int FfmpegVideoDecoder::getPictureBuffer(AVCodecContext* context, AVFrame* picture, int flags) {
  auto* core = static_cast<FfmpegVideoDecoder*>(context->opaque);
  const auto format = static_cast<AVPixelFormat>(picture->format);
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  if (core == nullptr || descriptor == nullptr || (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL) != 0) {
    return avcodec_default_get_buffer2(context, picture, flags);
  }
  // The decoder may read and write around the picture: the aligned size, rows
  // of the alignment it asks for (and of the widest vector loads).
  constexpr int ROW_ALIGNMENT = 64;
  int width = picture->width;
  int height = picture->height;
  int rowAlignment[AV_NUM_DATA_POINTERS] = {};
  avcodec_align_dimensions2(context, &width, &height, rowAlignment);
  int linesizes[4] = {};
  for (int attempt = 0;; ++attempt) {
    if (attempt > 16 || av_image_fill_linesizes(linesizes, format, width) < 0) {
      return avcodec_default_get_buffer2(context, picture, flags);
    }
    bool aligned = true;
    for (int i = 0; i < 4; ++i) {
      const int alignment = std::max(rowAlignment[i], ROW_ALIGNMENT);
      aligned = aligned && linesizes[i] % alignment == 0;
    }
    if (aligned) {
      break;
    }
    width += width & ~(width - 1);
  }
  const ptrdiff_t strides[4] = {linesizes[0], linesizes[1], linesizes[2], linesizes[3]};
  size_t planeSizes[4] = {};
  if (av_image_fill_plane_sizes(planeSizes, format, height, strides) < 0) {
    return avcodec_default_get_buffer2(context, picture, flags);
  }
  // Planes follow each other in one block, each on an aligned start and with
  // a row of slack behind it.
  size_t offsets[4] = {};
  size_t blockSize = 0;
  for (int i = 0; i < 4; ++i) {
    offsets[i] = blockSize;
    if (planeSizes[i] != 0) {
      blockSize += (planeSizes[i] + ROW_ALIGNMENT + 16 + ROW_ALIGNMENT - 1) / ROW_ALIGNMENT * ROW_ALIGNMENT;
    }
  }
  // Frame threads may ask for pictures at the same time. The pool's blocks
  // serve every smaller picture: it is replaced only for a larger one, so
  // that groups of pictures of several sizes keep one pool.
  const std::lock_guard<std::mutex> lock(core->m_picturePoolMutex);
  if (core->m_picturePool == nullptr || core->m_picturePoolBlockSize < blockSize) {
    av_buffer_pool_uninit(&core->m_picturePool);
    core->m_picturePool = av_buffer_pool_init(blockSize, allocateResidentZeroed);
    core->m_picturePoolBlockSize = core->m_picturePool != nullptr ? blockSize : 0;
    if (core->m_picturePool == nullptr) {
      return AVERROR(ENOMEM);
    }
  }
  AVBufferRef* block = av_buffer_pool_get(core->m_picturePool);
  if (block == nullptr) {
    return AVERROR(ENOMEM);
  }
  picture->buf[0] = block;
  for (int i = 0; i < 4; ++i) {
    picture->data[i] = planeSizes[i] != 0 ? block->data + offsets[i] : nullptr;
    picture->linesize[i] = planeSizes[i] != 0 ? linesizes[i] : 0;
  }
  picture->extended_data = picture->data;
  return 0;
}

bool FfmpegVideoDecoder::holdPicture(size_t index, size_t frameCount) {
  if (m_heldPictures.size() != frameCount) {
    m_heldPictures.assign(frameCount, nullptr);
  }
  AVFrame* held = av_frame_alloc();
  if (held == nullptr) {
    printStdout("ERROR: video memory allocation failure!\n");
    return false;
  }
  // The picture's buffers now belong to the held frame.
  av_frame_move_ref(held, m_pFrame);
  m_heldPictures[index] = held;
  return true;
}

template <typename T, size_t Planes>
bool FfmpegVideoDecoder::storeHeldPicture(size_t index, PCCVideo<T, Planes>& video, ColorConverter& converter) {
  if (index >= m_heldPictures.size() || m_heldPictures[index] == nullptr || index >= video.getNumFrames()) {
    return false;
  }
  // The frame's block comes now, on the thread that stores the picture: the
  // video's list of blocks was sized for every frame before the decode, so
  // threads that store other frames touch other entries.
  if (!video.allocateFrame(index)) {
    return false;
  }
  AVFrame* held = m_heldPictures[index];
  copyPicture<T, Planes>(*held, video.getFrame(index), m_layout, converter);
  av_frame_free(&held);
  m_heldPictures[index] = nullptr;
  return true;
}

PlaneView FfmpegVideoDecoder::heldLumaView(size_t index, uint8_t shift) const {
  // Planar GBR stores its planes in another order.
  if (index >= m_heldPictures.size() || m_heldPictures[index] == nullptr || m_layout.bitDepth != 8 ||
      m_layout.nominalBitDepth != 8 || m_layout.chromaFormat == COLOR_FORMAT_RGB444) {
    return {};
  }
  const AVFrame& held = *m_heldPictures[index];
  if (held.data[0] == nullptr || held.linesize[0] < held.width || held.width <= 0 || held.height <= 0) {
    return {};
  }
  return PlaneView::held8(held.data[0], static_cast<size_t>(held.linesize[0]), static_cast<uint32_t>(held.width),
                          static_cast<uint32_t>(held.height), shift);
}

const AVFrame* FfmpegVideoDecoder::heldChroma420(size_t index) const {
  if (heldLumaView(index, 0).empty() || m_layout.chromaFormat != COLOR_FORMAT_YUV420 ||
      m_layout.chromaShiftX != 1 || m_layout.chromaShiftY != 1) {
    return nullptr;
  }
  const AVFrame& held = *m_heldPictures[index];
  const auto width = static_cast<uint32_t>(held.width);
  const auto height = static_cast<uint32_t>(held.height);
  const uint32_t chromaWidth = width >> 1;
  if (held.data[1] == nullptr || held.data[2] == nullptr || chromaWidth == 0 || height < 2 ||
      held.linesize[1] != held.linesize[2] || held.linesize[1] < static_cast<int>(chromaWidth)) {
    return nullptr;
  }
  return &held;
}

bool FfmpegVideoDecoder::heldChroma420Views(size_t index, uint8_t shift, PlaneView& cbView, PlaneView& crView) const {
  const AVFrame* held = heldChroma420(index);
  if (held == nullptr) {
    return false;
  }
  const auto stride = static_cast<size_t>(held->linesize[1]);
  const auto width = static_cast<uint32_t>(held->width);
  const auto height = static_cast<uint32_t>(held->height);
  cbView = PlaneView::held420(held->data[1], stride, width, height, shift);
  crView = PlaneView::held420(held->data[2], stride, width, height, shift);
  return true;
}

bool FfmpegVideoDecoder::upsampleHeldChroma(size_t index, uint8_t* cb, uint8_t* cr, size_t stride,
                                            ColorConverter& converter, uint8_t shift, PlaneView& cbView,
                                            PlaneView& crView, const UpsampleRegion* region) const {
  const AVFrame* chroma = heldChroma420(index);
  if (chroma == nullptr) {
    return false;
  }
  const AVFrame& held = *chroma;
  const auto width = static_cast<uint32_t>(held.width);
  const auto height = static_cast<uint32_t>(held.height);
  const uint32_t chromaWidth = width >> 1;
  // The up-sampler repeats the last column of an odd width only in rows of
  // exactly the width.
  if (stride < width || stride > UINT32_MAX || (width % 2 != 0 && stride != width)) {
    return false;
  }
  // The store's own up-sampling at 8 bits out: the same filter and clamp,
  // without the final shift.
  const auto sourceStride = static_cast<uint32_t>(held.linesize[1]);
  if (region != nullptr) {
    if (!converter.upsampleChromaRegion(held.data[1], held.data[2], chromaWidth, height >> 1, sourceStride, cb, cr,
                                        height, static_cast<uint32_t>(stride), *region)) {
      return false;
    }
  } else {
    converter.upsampleChroma(held.data[1], held.data[2], chromaWidth, height >> 1, sourceStride, cb, cr, height,
                             static_cast<uint32_t>(stride), 8, 8, 0);
  }
  cbView = PlaneView::held8(cb, stride, width, height, shift);
  crView = PlaneView::held8(cr, stride, width, height, shift);
  return true;
}

void FfmpegVideoDecoder::releaseHeldPicture(size_t index) {
  // The list was sized at the decode's first picture: this touches one entry.
  if (index < m_heldPictures.size()) {
    av_frame_free(&m_heldPictures[index]);
  }
}

void FfmpegVideoDecoder::releaseHeldPictures() {
  for (AVFrame*& held : m_heldPictures) {
    av_frame_free(&held);
  }
  m_heldPictures.clear();
}

size_t FfmpegVideoDecoder::getNumHeldPictures() const {
  return static_cast<size_t>(
      std::count_if(m_heldPictures.begin(), m_heldPictures.end(), [](const AVFrame* held) { return held != nullptr; }));
}

template <typename T, size_t Planes>
void FfmpegVideoDecoder::copyPicture(const AVFrame& picture, PCCVideoFrame<T>& frame, const StoreLayout& layout,
                                     ColorConverter& converter) {
  if constexpr (Planes == 3) {
    copyAttributePicture(picture, frame, layout, converter);
  } else {
    copyLumaPlane(picture, frame.m_planes[0], layout, converter);
  }
}

template <typename T>
void FfmpegVideoDecoder::copyLumaPlane(const AVFrame& picture, T* pDst, const StoreLayout& layout,
                                       ColorConverter& converter) {
  const auto width = static_cast<uint32_t>(picture.width);
  const auto height = static_cast<uint32_t>(picture.height);
  withSourcePlane(picture, 0, layout.bitDepth, [&](const auto* pSrc, uint32_t stride) {
    converter.convertBitDepth(pSrc, width, height, stride, pDst, width, layout.bitDepth, layout.nominalBitDepth,
                              layout.msbAlignFlag);
  });
}

void FfmpegVideoDecoder::copyAttributePicture(const AVFrame& picture, PCCVideoFrame<uint16_t>& frame,
                                              const StoreLayout& layout, ColorConverter& converter) {
  const auto width = static_cast<uint32_t>(picture.width);
  const auto height = static_cast<uint32_t>(picture.height);
  const bool gbr = layout.chromaFormat == COLOR_FORMAT_RGB444;
  const int32_t bitDepth = layout.bitDepth;
  const int32_t nominalBitDepth = layout.nominalBitDepth;
  const int32_t msbAlignFlag = layout.msbAlignFlag;
  // Copies an FFmpeg plane of width x height samples into a frame plane, packed.
  auto copyPlane = [&](int source, uint16_t* pDst, uint32_t w, uint32_t h) {
    withSourcePlane(picture, source, bitDepth, [&](const auto* pSrc, uint32_t stride) {
      if (gbr) {
        converter.convertBitDepth(pSrc, w, h, stride, pDst, w, bitDepth, nominalBitDepth, msbAlignFlag);
      } else {
        converter.convertBitDepthMsb16(pSrc, w, h, stride, pDst, w, bitDepth, nominalBitDepth, msbAlignFlag);
      }
    });
  };

  if (layout.chromaFormat == COLOR_FORMAT_YUV400) {
    // Grey: luma as Y'CbCr, neutral chroma, so that the colour conversion of
    // reconstruction gives grey.
    copyPlane(0, frame.m_planes[0], width, height);
    const size_t planeSamples = size_t(width) * height;
    std::fill_n(frame.m_planes[1], planeSamples, NEUTRAL_CHROMA_MSB16);
    std::fill_n(frame.m_planes[2], planeSamples, NEUTRAL_CHROMA_MSB16);
    return;
  }
  // FFmpeg holds planar GBR as G, B, R.
  static constexpr int GBR_PLANES[3] = {2, 0, 1};
  static constexpr int YUV_PLANES[3] = {0, 1, 2};
  const int* source = gbr ? GBR_PLANES : YUV_PLANES;
  const uint32_t chromaWidth = width >> layout.chromaShiftX;
  const uint32_t chromaHeight = height >> layout.chromaShiftY;

  copyPlane(source[0], frame.m_planes[0], width, height);
  if (chromaWidth != width) {
    assert(picture.linesize[1] == picture.linesize[2]);
    withSourcePlane(picture, 1, bitDepth, [&](const auto* pSrcCb, uint32_t stride) {
      using Sample = std::remove_const_t<std::remove_pointer_t<decltype(pSrcCb)>>;
      const auto* pSrcCr = reinterpret_cast<const Sample*>(picture.data[2]);
      converter.upsampleChromaMsb16(pSrcCb, pSrcCr, chromaWidth, chromaHeight, stride, frame.m_planes[1],
                                    frame.m_planes[2], height, width, bitDepth, nominalBitDepth,
                                    static_cast<uint32_t>(msbAlignFlag));
    });
  } else {
    copyPlane(source[1], frame.m_planes[1], chromaWidth, chromaHeight);
    copyPlane(source[2], frame.m_planes[2], chromaWidth, chromaHeight);
  }
}

template bool FfmpegVideoDecoder::decode(int, const uint8_t*, uint32_t, PCCVideoOccupancy&, int, int,
                                         const ExpectedPictureSize*);
template bool FfmpegVideoDecoder::decode(int, const uint8_t*, uint32_t, PCCVideoGeometry&, int, int,
                                         const ExpectedPictureSize*);
template bool FfmpegVideoDecoder::decode(int, const uint8_t*, uint32_t, PCCVideoAttribute&, int, int,
                                         const ExpectedPictureSize*);
template bool FfmpegVideoDecoder::startDecode(int, const uint8_t*, uint32_t, PCCVideoOccupancy&, int, int,
                                              const ExpectedPictureSize*);
template bool FfmpegVideoDecoder::startDecode(int, const uint8_t*, uint32_t, PCCVideoGeometry&, int, int,
                                              const ExpectedPictureSize*);
template bool FfmpegVideoDecoder::startDecode(int, const uint8_t*, uint32_t, PCCVideoAttribute&, int, int,
                                              const ExpectedPictureSize*);
template bool FfmpegVideoDecoder::decodePictures(PCCVideoOccupancy&, size_t);
template bool FfmpegVideoDecoder::decodePictures(PCCVideoGeometry&, size_t);
template bool FfmpegVideoDecoder::decodePictures(PCCVideoAttribute&, size_t);
template bool FfmpegVideoDecoder::storeHeldPicture(size_t, PCCVideoGeometry&, ColorConverter&);
template bool FfmpegVideoDecoder::storeHeldPicture(size_t, PCCVideoAttribute&, ColorConverter&);

}  // namespace pcc
