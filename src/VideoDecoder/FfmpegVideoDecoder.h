#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Common/PCCVideo.h"
#include "Common/PCCVideoPlaneView.h"
#include "VideoDecoder/ColorConverter.h"
#include "VideoDecoder/HevcReorderTrim.h"
#include "VideoDecoder/HevcSpsReader.h"
#include "VideoDecoder/VideoCodecId.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVBufferPool;
struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

namespace pcc {

// Read cursor over a sub-bitstream held in memory: FFmpeg's read callback
// takes its bytes from here.
struct videoDecoderData {
  const uint8_t* m_pData = nullptr;
  int32_t m_remaining = 0;
};

// FFmpeg decoding core of one video decoder. It checks the picture size of
// every sequence parameter set of a raw HEVC or H.264 byte stream held in
// memory, opens the stream through a custom read callback with FFmpeg's
// decoder of its codec, decodes it and stores every
// picture, checked against the target video, into the next frame of that video
// in the sample layout reconstruction reads:
// - occupancy: the value at the nominal depth in an 8-bit word;
// - geometry: the value at the nominal depth in the low bits of a 16-bit word;
// - attribute, planar GBR: R, G, B at the nominal depth in the low bits
//   (colour format RGB444);
// - attribute, Y'CbCr: Y, Cb, Cr at full size, the value at the nominal depth
//   shifted to the top of the 16-bit word, chroma of 4:2:0 and 4:2:2 pictures
//   up-sampled (colour format YUV444);
// - attribute, grey: plane 0 as Y'CbCr luma, planes 1 and 2 the neutral
//   chroma 1 << 15 (colour format YUV444).
// The value at the nominal depth is the decoded value after the converter's
// bit-depth rule; the MSB-align flag is forced to 1 when the decoded depth
// differs from the nominal one.
//
// The read buffer is allocated once by init and serves every decode, and so
// does the pool the decoded pictures come from (replaced only when a larger
// picture comes, freed by release). So does the codec context, with the
// memory FFmpeg keeps in it (its per-picture tables and pools, its frame
// threads): opened by the first decode that needs it, flushed after each
// decode that succeeds, so that the next sub-bitstream starts as on a new
// context, and opened anew only for another codec id or thread count, or for
// pictures larger than its limit. It is opened with the limit of the largest
// pictures the core has been asked for (FFmpeg's frame threads take the limit
// when the context opens), so that groups of pictures of several sizes keep
// one context; each stream is still held to its own picture size by the check
// of its sequence parameter sets before FFmpeg sees a byte. A decode
// that fails closes it: whatever the failing stream left in it goes, and the
// next decode opens a new one. The demuxer and I/O contexts live only inside
// one decode.
//
// FFmpeg holds pictures back until more than the stream's reorder value wait
// for output, and encoders signal far more than their pictures need: when
// trimHevcReorderDelay can lower it for an HEVC stream, FFmpeg reads the
// trimmed copy (kept across decodes like the read buffer), and its pictures
// leave as soon as the stream allows, in the same order. An HEVC stream that
// signals less than its pictures need is read through the copy that raises
// it, and refused when no such copy can be made. Every packet carries its
// decoding index as its time stamp, and a decode whose pictures' output
// positions are known (a trimmed one among them) checks each picture against
// the index of its position.
class FfmpegVideoDecoder {
 public:
  static constexpr int32_t IO_BUFFER_SIZE = 0x40000;
  static constexpr int32_t MAX_THREAD_COUNT = 16;

  FfmpegVideoDecoder();
  ~FfmpegVideoDecoder();
  FfmpegVideoDecoder(const FfmpegVideoDecoder&) = delete;
  FfmpegVideoDecoder& operator=(const FfmpegVideoDecoder&) = delete;

  // Allocates the read buffer and the frame. False when either cannot be
  // allocated; decode then refuses to run.
  bool init(int threadCount);
  // Closes the codec context and frees the read buffer, the frame and the
  // trimmed copy; a second call does nothing.
  void release();
  // Frame count of a video that decode allocates (see sizeToAllocate).
  void setNumFrames(int count) { m_numFramesToAllocate = count > 0 ? count : 0; }

  // False, with a message, for a codec this core cannot decode or a nominal
  // depth outside 1..16.
  static bool checkStreamParameters(int codecId, int nominalBitDepth);

  // Decodes size bytes of a raw byte stream of the codec into the video, frame 0
  // onwards. Before FFmpeg sees a byte, every sequence parameter set of the
  // stream must give pictures of the expected size, and FFmpeg is held to
  // that size: the video's own size, or, with sizeToAllocate, a size it
  // accepts, at which the video is then sized with the count of
  // setNumFrames (the size of the first sequence parameter set). Every
  // picture must have the video's size. A frame takes its block when its
  // picture is stored (PCCVideo::allocateFrame), so that a stream that ends
  // early costs only the pictures it had. The video's decoded-frame count
  // follows the pictures stored. False, with a message, when a sequence
  // parameter set is missing, unreadable or of another size (nothing is then
  // allocated or decoded), when the stream cannot be opened or decoded, at the
  // first picture that does not fit the video (the pictures before it stay
  // stored), at the first picture whose output position is known (a trimmed
  // stream's are) and is not its own, when the stream's pictures need more
  // reordering than its sets signal and no copy can signal it, and when the
  // stream ends before every frame has its picture.
  template <typename T, size_t Planes>
  bool decode(int codecId, const uint8_t* data, uint32_t size, PCCVideo<T, Planes>& video, int nominalBitDepth,
              int msbAlignFlag, const ExpectedPictureSize* sizeToAllocate = nullptr);
  // decode in steps, for readers that take the pictures as they come:
  // startDecode does what decode does before the first packet (the same
  // checks, messages and sizing) and leaves the decode under way;
  // decodePictures goes on until count pictures are stored (or held) in all,
  // or, at the end of the stream, does what decode does there (count the
  // pictures, make the context ready for the next stream) and ends the
  // decode. FFmpeg may give a few pictures more than asked for at once. The
  // same video goes to every step; the video's and the core's decoded-frame
  // counts follow the pictures as decode's do. False, with decode's messages,
  // where decode fails; the decode has then ended (startDecode, and
  // decodePictures without a decode under way or for another video, return
  // false at once). The caller's bytes must stay as they are until the
  // decode has ended. endDecode ends a decode under way as a failed one
  // ends (the codec context is closed); nothing without one.
  template <typename T, size_t Planes>
  bool startDecode(int codecId, const uint8_t* data, uint32_t size, PCCVideo<T, Planes>& video,
                   int nominalBitDepth, int msbAlignFlag, const ExpectedPictureSize* sizeToAllocate = nullptr);
  template <typename T, size_t Planes>
  bool decodePictures(PCCVideo<T, Planes>& video, size_t count);
  void endDecode();
  bool isDecoding() const { return m_session != nullptr; }

  // Checks the picture size of every sequence parameter set of an HEVC (or,
  // for codec id VIDEO_CODEC_AVC, an H.264) byte stream against the expected
  // size, with a message for the first that fails; the first one's size when
  // all pass. A coded size may exceed the output size by the padding up to the
  // largest coding block (64 samples). False as well for a stream without a
  // sequence parameter set.
  static bool checkSequenceParameterSets(const uint8_t* data, size_t size, const ExpectedPictureSize& expected,
                                         HevcSpsPictureSize& first, int codecId = VIDEO_CODEC_HEVC_MAIN10);
  // The largest picture area FFmpeg is allowed for pictures of width x height:
  // both rounded up to the largest coding block, which covers the aligned
  // row widths FFmpeg checks.
  static int64_t getMaxPixels(uint32_t width, uint32_t height);

  // Bit depth, colour format code and chroma shifts of a decoded pixel format;
  // false, with the outputs untouched, for a format the core does not store.
  static bool getPixelFormatInfo(AVPixelFormat format, int& bitDepth, int& chromaFormat, int& shiftX, int& shiftY);

  // With holding on, decode keeps each picture it would store as FFmpeg gave
  // it (its frame gets no block yet; the video's decoded-frame count still
  // follows the pictures), and storeHeldPicture stores it later, on any
  // thread: the conversion, and the frame's block, then come where, and
  // when, the picture is needed. The setting applies to the decodes that
  // follow it.
  void setHoldPictures(bool hold) { m_holdPictures = hold; }
  // Gives frame index of the video of the last decode its block, stores the
  // held picture of that frame into it with the caller's converter, and lets
  // the picture go. False, with nothing stored, for a frame without a held
  // picture and when the block cannot be allocated (the frame then stays
  // absent and its picture held). Calls for different frames may run at the
  // same time; none may run during a decode.
  template <typename T, size_t Planes>
  bool storeHeldPicture(size_t index, PCCVideo<T, Planes>& video, ColorConverter& converter);
  // Views of a held picture where it lies, instead of a stored copy. Only
  // Y'CbCr or grey pictures of 8-bit samples at a nominal depth of 8
  // qualify: their store keeps each luma sample as it is (geometry videos,
  // shift 0) or shifted 8 bits up (attribute videos, shift 8). The view of
  // the luma plane of held picture index with that shift; empty when the
  // picture does not qualify.
  PlaneView heldLumaView(size_t index, uint8_t shift) const;
  // For a qualifying held 4:2:0 Y'CbCr picture: views of its Cb and Cr planes
  // where they lie, as 4:2:0 chroma of the picture's size with the shift,
  // for readers that up-sample them where they read. False for any other
  // picture.
  bool heldChroma420Views(size_t index, uint8_t shift, PlaneView& cbView, PlaneView& crView) const;
  // For a qualifying held 4:2:0 Y'CbCr picture: its Cb and Cr up-sampled to
  // the picture's size as the store up-samples them, into cb and cr (8-bit,
  // rows of stride samples, at least the width), and views of them with the
  // shift: shifted up by 8, what the store keeps. With a region only its
  // samples are up-sampled (ColorConverter::upsampleChromaRegion), each as
  // the whole planes have it; the others are not written, and whoever reads
  // the views reads inside the region only. False, with nothing written, for
  // any other picture, for a picture of odd width unless stride is its width,
  // and when the converter cannot up-sample the region.
  bool upsampleHeldChroma(size_t index, uint8_t* cb, uint8_t* cr, size_t stride, ColorConverter& converter,
                          uint8_t shift, PlaneView& cbView, PlaneView& crView,
                          const UpsampleRegion* region = nullptr) const;
  // Lets every held picture go.
  void releaseHeldPictures();
  // Lets held picture index go, if there is one, once nothing reads it: its
  // block goes back to the picture pool for the pictures decoded after it.
  // Calls may run at the same time as a decode (which holds other
  // pictures), as storeHeldPicture for other frames, and as each other.
  void releaseHeldPicture(size_t index);
  size_t getNumHeldPictures() const;
  // Byte size of the blocks the picture pool hands out; 0 without a pool.
  size_t getPicturePoolBlockSize() {
    const std::lock_guard<std::mutex> lock(m_picturePoolMutex);
    return m_picturePoolBlockSize;
  }

  // FFmpeg's read callback over a videoDecoderData.
  static int readPacket(void* opaque, uint8_t* buffer, int bufferSize);

  // The read buffer as it stands between decodes (FFmpeg may have replaced it).
  const uint8_t* getIoBuffer() const { return m_pIoBuffer; }
  int32_t getIoBufferSize() const { return m_ioBufferSize; }
  int32_t getNumDecodedFrames() const { return m_numDecodedFrames; }
  // What the last decode's reorder trim found; trimmed tells whether FFmpeg
  // read the trimmed copy.
  const HevcReorderTrim& getReorderTrim() const { return m_reorderTrim; }
  // How many pictures the last decode stored (or held) before it drained
  // FFmpeg at the end of the stream: how soon pictures left FFmpeg (tests and
  // diagnostics).
  int32_t getNumPicturesBeforeDrain() const { return m_numPicturesBeforeDrain; }
  // Whether a codec context is kept for the next decode, and how many this
  // core has opened so far (tests and diagnostics).
  bool hasDecoderContext() const { return m_decoderCtx != nullptr; }
  uint32_t getNumDecoderContextsOpened() const { return m_numDecoderContextsOpened; }

 private:
  // The held picture index when it is a qualifying 4:2:0 picture whose
  // chroma planes can be read (each at least 1 x 1 sample, of one stride);
  // null otherwise.
  const AVFrame* heldChroma420(size_t index) const;
  struct DecodeSession;

  // The kept codec context when it was opened for this codec id, the current
  // thread count and at least maxPixels; else a new one opened for them, at
  // the largest limit asked for since release, with the stream parameters of
  // the demuxer (the same for every raw stream of a codec). Null, with a
  // message, when none can be opened.
  AVCodecContext* acquireDecoderContext(int codecId, int64_t maxPixels, const AVCodecParameters* parameters);
  void closeDecoderContext();

  template <typename T, size_t Planes>
  int receiveFrames(AVCodecContext* pDecoderCtx, AVPacket* packet, PCCVideo<T, Planes>& video, int nominalBitDepth);
  // Stores the pictures FFmpeg gives until count are stored, it has none
  // ready, or, draining, none is left (m_drained): 0, or -1 on a failure.
  template <typename T, size_t Planes>
  int receivePictures(AVCodecContext* pDecoderCtx, PCCVideo<T, Planes>& video, int nominalBitDepth, size_t count);
  template <typename T, size_t Planes>
  bool storePicture(const AVFrame& picture, PCCVideo<T, Planes>& video, int nominalBitDepth);
  bool readPictureFormat(const AVFrame& picture, int nominalBitDepth);
  // The decoding index a picture carries (its time stamp) is the one the
  // reorder trim gives its output position, the picture count so far; false,
  // with a message, when not.
  bool checkOutputPosition(int64_t decodingIndex) const;

  // How the pictures of the current (or last) decode are stored.
  struct StoreLayout {
    int32_t bitDepth = 0;
    int32_t chromaFormat = 0;
    int32_t chromaShiftX = 0;
    int32_t chromaShiftY = 0;
    int32_t msbAlignFlag = 0;
    int32_t nominalBitDepth = 0;
  };
  template <typename T, size_t Planes>
  static void copyPicture(const AVFrame& picture, PCCVideoFrame<T>& frame, const StoreLayout& layout,
                          ColorConverter& converter);
  template <typename T>
  static void copyLumaPlane(const AVFrame& picture, T* pDst, const StoreLayout& layout, ColorConverter& converter);
  static void copyAttributePicture(const AVFrame& picture, PCCVideoFrame<uint16_t>& frame, const StoreLayout& layout,
                                   ColorConverter& converter);
  bool holdPicture(size_t index, size_t frameCount);
  // FFmpeg's picture allocator for this core's decodes: one block per picture
  // from a pool the core keeps across decodes, so that the pictures of later
  // decodes (and those a decode holds) reuse memory instead of having fresh
  // pages cleared for them.
  static int getPictureBuffer(AVCodecContext* context, AVFrame* picture, int flags);

  AVFrame* m_pFrame = nullptr;
  // The kept codec context and what it was opened for.
  AVCodecContext* m_decoderCtx = nullptr;
  int32_t m_contextCodecId = 0;
  int32_t m_contextThreadCount = 0;
  int64_t m_contextMaxPixels = 0;
  // The largest picture limit asked for since release: what a context opens
  // with.
  int64_t m_largestMaxPixels = 0;
  uint32_t m_numDecoderContextsOpened = 0;
  uint8_t* m_pIoBuffer = nullptr;
  int32_t m_ioBufferSize = IO_BUFFER_SIZE;
  int32_t m_threadCount = 4;
  StoreLayout m_layout;
  int32_t m_numFramesToAllocate = 0;
  int32_t m_numDecodedFrames = 0;
  int32_t m_numPicturesBeforeDrain = 0;
  // Pixel format of the first picture of the current decode; every later
  // picture must have it.
  int32_t m_pixelFormat = AV_PIX_FMT_NONE;
  bool m_holdPictures = false;
  bool m_holding = false;  // the current decode holds its pictures
  // The picture pool and the block size it hands out; replaced when a decode
  // needs larger blocks, freed by release (blocks still in use go when their
  // pictures do).
  AVBufferPool* m_picturePool = nullptr;
  size_t m_picturePoolBlockSize = 0;
  std::mutex m_picturePoolMutex;  // frame threads allocate pictures concurrently
  // Per frame of the last decode's video: the picture waiting to be stored.
  std::vector<AVFrame*> m_heldPictures;
  ColorConverter m_colorConverter;
  // The stream with its reorder delay trimmed, which FFmpeg reads instead of
  // the caller's bytes when the trim succeeds, and what the trim found.
  std::vector<uint8_t> m_trimmedStream;
  HevcReorderTrim m_reorderTrim;
  // The current decode checks each picture against its output position.
  bool m_checkOutputOrder = false;
  // The decode under way: its FFmpeg objects, the read cursor they read
  // through, the video it stores into, and where it stands.
  std::unique_ptr<DecodeSession> m_session;
  videoDecoderData m_cursor;
  const void* m_sessionVideo = nullptr;
  int64_t m_decodingIndex = 0;
  // The empty packet that drains FFmpeg has gone in; every picture it held
  // has come out.
  bool m_draining = false;
  bool m_drained = false;
};

}  // namespace pcc
