#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/PCCCodec.h"
#include "Common/PCCDecodingContext.h"
#include "Common/PCCGroupOfFrames.h"
#include "Decoder/PCCDecoderOptions.h"
#include "Decoder/PCCFramePlan.h"
#include "Decoder/PCCHeldColourRegion.h"
#include "Decoder/PCCJobQueue.h"
#include "Decoder/PCCPictureProgress.h"
#include "Decoder/PCCSeqParams.h"
#include "Decoder/ReconPC.h"
#include "Decoder/ThreadWorker.h"
#include "VideoDecoder/PCCVideoDecoder.h"
#include "VideoDecoder/VideoCodecId.h"

namespace pcc {

class AttributeInformation;
class V3CParameterSet;

// Largest worker-thread count a decoder uses.
constexpr uint32_t MAX_WORKER_THREADS = 32;

// The worker-thread count of a decoder for the count its creator asked for: 0
// or less asks for one per logical processor; at most MAX_WORKER_THREADS
// either way. 1 or 0 means no worker threads.
uint32_t getWorkerThreadCount(int32_t requested);

// Kinds of the video jobs; with workers, kind k runs on worker k.
enum VideoJobKind : int32_t {
  VIDEO_JOB_ATTRIBUTE = 0,
  VIDEO_JOB_GEOMETRY = 1,
  VIDEO_JOB_OCCUPANCY = 2,
};
constexpr uint32_t NUM_VIDEO_JOBS = 3;

// Workers that help the calling thread through a frame stage of frameCount
// frames: all of them when the frames outnumber them, else one fewer, so
// that workers and caller are as many as the workers (threads without a
// frame of their own share the others' pixel passes); 0 for 0 frames.
// While the videos decode alongside the stage (streamed), FFmpeg's threads
// keep the processors busy, and threads with no frame of their own mostly
// take turns with them, adding copies and wake-ups for little: a stage of
// fewer frames than workers then takes a worker per frame (with the caller,
// one thread more than frames), and at least one worker more than there are
// video jobs, whose workers take frames once their videos end.
constexpr uint32_t getFrameStageWorkerCount(uint32_t numWorkers, uint32_t frameCount, bool streamed) {
  if (frameCount == 0) {
    return 0;
  }
  if (frameCount > numWorkers) {
    return numWorkers;
  }
  const uint32_t fewest = NUM_VIDEO_JOBS + 1;
  return streamed ? std::min(numWorkers - 1, std::max(frameCount, fewest)) : numWorkers - 1;
}

// Results of PCCDecoder::decode.
constexpr int32_t DECODE_OK = 0;
// The group cannot be sized: no atlas tile layer, no V3C parameter set, no
// maps or an empty frame, frame order counts outside the group, auxiliary
// strips that lay out no picture, or a video whose frames cannot be
// represented. Nothing is decoded.
constexpr int32_t DECODE_GROUP_NOT_SIZED = 2;
// A video failed (a sub-bitstream the group decodes is missing, found before
// any video is sized), or what the stream says does not fit the decoded
// pictures or the patch lists: the group is not (fully) reconstructed.
constexpr int32_t DECODE_STREAM_FAILED = 4;
// A video job of a kind that does not exist.
constexpr int32_t DECODE_BAD_JOB = 5;

// Profile codec groups of the parameter set's profile.
constexpr uint8_t CODEC_GROUP_AVC_PROGRESSIVE_HIGH = 0;
constexpr uint8_t CODEC_GROUP_HEVC_MAIN10 = 1;
constexpr uint8_t CODEC_GROUP_HEVC444 = 2;
constexpr uint8_t CODEC_GROUP_VVC_MAIN10 = 3;
constexpr uint8_t CODEC_GROUP_MP4RA = 127;

// Argument record of a video job.
struct VideoJobArgs {
  PCCDecodingContext* context = nullptr;
  int32_t kind = VIDEO_JOB_ATTRIBUTE;
};

// Argument record of the frame stage, shared by every thread of it.
struct FrameJobArgs {
  PCCDecodingContext* context = nullptr;
  PCCGroupOfFrames* groupOfFrames = nullptr;
  const AttributeInformation* attributeInformation = nullptr;
  int32_t attributeCount = 0;
  // The thread of the frame stage that runs with the record: 0 the calling
  // thread, k + 1 worker k.
  uint32_t thread = 0;
};

// Argument record of a video job whose pictures the frames take as they
// come: the video's job, then, with frames set, the frame-stage loop of the
// worker's thread.
struct StreamedVideoJobArgs {
  VideoJobArgs video;
  const FrameJobArgs* frames = nullptr;
};

// One video sub-bitstream to decode into its video, as the video stage hands
// it to the video decoder of its kind. Exactly one destination is set.
struct VideoDecodeCall {
  int32_t kind = VIDEO_JOB_ATTRIBUTE;
  int32_t key = 0;
  const VideoBitstream* bitstream = nullptr;
  int32_t codecId = 0;
  uint8_t bitDepth = 0;
  uint8_t msbAlignFlag = 0;
  PCCVideoOccupancy* occupancy = nullptr;
  PCCVideoGeometry* geometry = nullptr;
  PCCVideoAttribute* attribute = nullptr;
};
// Decodes one sub-bitstream in place of the video decoders; true on success.
// Called from the video jobs, so from up to three threads at once.
using VideoDecodeFunction = bool (*)(void* user, const VideoDecodeCall& call);

// The decoder of groups of frames. It owns the three video decoders, the
// worker pool, which exists from init to stop when the worker count is above
// 1, and the frame job queue the workers and the calling thread take frames
// from; the codec table and the absolute-coding table outlive a group.
//
// decode runs a group in two stages: the video stage decodes the occupancy,
// geometry and attribute videos (on workers 0 to 2 when they exist, a job
// without a worker on the calling thread) while the calling thread builds the
// patch lists; the frame stage reconstructs every frame (the workers and the
// calling thread take frame jobs). Where every kind has one video (see
// chooseStreamedVideos) the two overlap instead: the frame stage runs the
// video jobs, each frame starts once its pictures are decoded, the videos
// keep a window of frames ahead of the oldest unfinished one, and each frame
// gives its pictures back once built, so that the pictures alive at once
// follow the frames in flight, not the frames of the group. The geometry and the attribute video keep
// their pictures as decoded when the kind has one video in the group (one map
// stream, no auxiliary video, for attributes one partition); each frame job
// then stores its own frame's pictures before reading them (their frames
// take their blocks then), so that the conversions run in parallel across
// frames, or, for 8-bit pictures its reconstruction reads pixel by pixel,
// lends them to it to read in place (4:2:0 attribute chroma as decoded when
// the two-map kernel colours the points, which up-samples it where it reads;
// else up-sampled into the slot's planes). Every launched worker is synced
// before decode returns, whatever the result, also when an exception leaves
// it.
class PCCDecoder : public PCCCodec {
 public:
  PCCDecoder();
  // Ends the worker pool if stop has not.
  ~PCCDecoder();
  PCCDecoder(const PCCDecoder&) = delete;
  PCCDecoder& operator=(const PCCDecoder&) = delete;

  // Keeps the options and the worker count; creates the worker pool when the
  // count is above 1 (a pool that cannot be created leaves a decoder without
  // workers, which decodes all the same); starts the three video decoders.
  void init(const PCCDecoderOptions& options, uint32_t numWorkers);
  // Ends the worker pool and closes the video decoders. A second call does
  // nothing more.
  void stop();

  // Decodes one parsed group of frames into the group's point sets.
  // DECODE_OK, DECODE_GROUP_NOT_SIZED or DECODE_STREAM_FAILED (see there);
  // on a failure the point sets may be partly filled.
  int32_t decode(PCCDecodingContext& context, PCCGroupOfFrames& groupOfFrames);

  // Creates m_numWorkers workers, each with its thread, and the job queue's
  // array. 0: the pool exists, or existed already; 1: a thread could not be
  // started; 2: an allocation failed. On a failure the workers already
  // started are ended and the decoder has no pool (getWorkers() is null).
  int32_t createWorkers();
  // Ends every worker of the pool in order (each waits for its thread to
  // exit), frees the pool and releases the job queue. Nothing without a pool.
  void destroyWorkers();

  // ---- Codec selection and video stage ----

  // Takes the component codec mapping SEI of atlas tile layer layerIndex (or
  // the nearest layer before it) into the codec table: the table grows to 256
  // entries once and keeps every entry that the message does not give.
  void checkCodecMappingSEI(PCCDecodingContext& context, size_t layerIndex);
  // The video codec id of a component whose information structure gives
  // codecId, from the profile's codec group or, for group 127, the codec
  // table; VIDEO_CODEC_UNSUPPORTED when nothing this library decodes is named.
  int32_t getCodecId(const V3CParameterSet& vps, uint32_t codecId) const;
  // The three video operations: 0 on success. The occupancy and geometry
  // operations return 4 when the main video's codec is unsupported or its
  // sub-bitstream is missing or fails to decode; the auxiliary geometry video
  // and every attribute failure return 1.
  int32_t decodeOccupancyVideo(PCCDecodingContext& context);
  int32_t decodeGeometryVideo(PCCDecodingContext& context);
  int32_t decodeAttributeVideo(PCCDecodingContext& context);
  // The operation of the job's kind; DECODE_BAD_JOB for an unknown kind.
  int32_t decodeVideoJob(const VideoJobArgs& args);

  // Takes the absolute-coding flags of the parameter set's attributes and maps
  // into the table; entries of attributes and maps the set does not have keep
  // what they held.
  void updateAttributeMapAbsoluteCoding(const V3CParameterSet& vps);

  // The frame-stage loop of one thread: pops frame jobs until the queue is
  // empty and reconstructs each, then helps the frames still running.
  void reconstructFrames(const FrameJobArgs& args);

  // Replaces the video decoders by a function (null puts them back).
  void setVideoDecodeFunction(VideoDecodeFunction function, void* user) {
    m_videoDecodeFunction = function;
    m_videoDecodeUser = user;
  }

  const PCCDecoderOptions& getOptions() const { return m_options; }
  uint32_t getNumWorkers() const { return m_numWorkers; }
  // What the last group's streamed videos went through (tests and diagnostics).
  PCCPictureProgress& getPictureProgress() { return m_pictureProgress; }
  // The pool: getNumWorkers() workers, or null when the decoder has none.
  ThreadWorker* getWorkers() { return m_workers.get(); }
  PCCJobQueue& getJobQueue() { return m_jobQueue; }
  const std::vector<std::string>& getCodec4ccTable() const { return m_codec4ccTable; }
  const AttributeMapAbsoluteCoding& getAttributeMapAbsoluteCoding() const {
    return m_attributeMapAbsoluteCoding;
  }
  // The three video decoders (tests and diagnostics).
  const PCCVideoDecoder& getOccupancyDecoder() const { return m_occupancyDecoder; }
  const PCCVideoDecoder& getGeometryDecoder() const { return m_geometryDecoder; }
  const PCCVideoDecoder& getAttributeDecoder() const { return m_attributeDecoder; }

 private:
  // The most frames a group holds, so the most frame jobs of one stage.
  static constexpr uint32_t MAX_FRAME_JOBS = MAX_NUM_GOF;

  friend int32_t videoJobHook(void* decoder, void* args);
  friend int32_t frameJobHook(void* decoder, void* args);
  friend int32_t streamedVideoJobHook(void* decoder, void* args);
  friend int32_t pointSetWritingHook(void* decoder, void* args);

  // After a frame stage: the pages of the patch board's kept point sets
  // that still lack them are written by workers, past the return of the
  // group, so that the host has the frames without waiting for them (a
  // stage writes them once, or when a larger run comes); every later use of
  // the workers or the board syncs them first.
  void startPointSetWriting();
  void syncPointSetWriting();

  // Frame indices, limits and sizing of the group; the frame count on success.
  int32_t sizeGroup(PCCDecodingContext& context, PCCGroupOfFrames& groupOfFrames, uint32_t& frameCount);
  // What the frame stage needs of the decoded pictures: the pictures of every
  // frame, an occupancy picture that matches the frame at a precision of 1,
  // 2, 4 or 8 (stored in the context), tiles inside every picture.
  // With picturesOfEveryFrame off, the pictures are not counted (the frames
  // wait for theirs), only their sizes checked.
  bool takeOccupancyPrecision(PCCDecodingContext& context, uint32_t frameCount, bool picturesOfEveryFrame = true);
  bool checkDecodedVideos(PCCDecodingContext& context, uint32_t frameCount, bool picturesOfEveryFrame = true);
  // Builds the patch lists of every atlas tile layer of the group.
  bool buildPatchFrameData(PCCDecodingContext& context);
  struct FrameStageScratch;
  // Reconstructs frame frameIndex with reconstruction object slot and the
  // frame's scratch; false when the frame failed.
  bool reconstructFrame(uint32_t slot, uint32_t frameIndex, const FrameJobArgs& args, FrameStageScratch& scratch);
  // Runs one frame job, catching everything, and records its outcome.
  void runFrameJob(uint32_t slot, uint32_t frameIndex, const FrameJobArgs& args, FrameStageScratch& scratch);
  int32_t runFrameStage(PCCDecodingContext& context, PCCGroupOfFrames& groupOfFrames, uint32_t frameCount);
  // Which main videos keep their pictures as decoded until their frame's job
  // stores them: a kind with one main video and no auxiliary one, whose
  // decoder then holds every picture its frames read.
  void chooseHeldVideos(PCCDecodingContext& context);
  // What a frame running in the frame stage keeps: the frame's picture
  // views, the planes its held chroma is up-sampled into and reconstruction's
  // working storage (kept from frame to frame and group to group). A frame
  // takes the first scratch no other running frame holds, so that
  // picture-sized scratch grows with the frames that run at once, not with
  // the frames of a group or with which threads run them; the frame's
  // results stay in its point set, trimmed to what the host is handed.
  struct FrameStageScratch {
    PCCFramePictures m_pictures;
    HeldChromaPlanes m_chroma;
    HeldColourRegion m_colourRegion;
    ReconPC::Scratch m_recon;
    // The memory of the per-point intermediates of the frames the thread
    // made, lent to each next one.
    PCCPointSet::Intermediates m_intermediates;
  };
  // The one place that chooses between held and stored pictures: the views of
  // frame frameIndex's pictures into the scratch, of the held pictures where
  // the plan lets the frame read them in place and each of them qualifies,
  // else of the stored frames (storing held pictures first with converter).
  void prepareFramePictures(PCCDecodingContext& context, uint32_t frameIndex, ColorConverter& converter,
                            FrameStageScratch& scratch);
  // Views of the held pictures of maps first to first + mapCount - 1: for
  // points coloured as the two-map kernel makes them, the 4:2:0 chroma as
  // decoded (the kernel up-samples it where it reads); else chroma
  // up-sampled into the scratch's planes where frame frameIndex's points can
  // read it. False when any of them does not qualify.
  bool viewHeldDepths(size_t first, uint32_t mapCount, PCCFramePictures& pictures) const;
  bool viewHeldColours(PCCDecodingContext& context, uint32_t frameIndex, size_t first, uint32_t mapCount,
                       const PCCVideoAttribute& video, ColorConverter& converter, FrameStageScratch& scratch) const;
  void releaseHeldPictures();
  // Once frame frameIndex is built (or failed): the held pictures of a frame
  // that started go back to their decoders' picture pools and, when its
  // pictures come as they are decoded, the frame counts as finished.
  void finishFrame(PCCDecodingContext& context, uint32_t frameIndex, bool started);

  // ---- Frames built as their pictures come ----
  //
  // A group whose videos are one stream each (occupancy, one geometry stream
  // of every map, and at most one attribute stream of every map: the held
  // videos) streams them: each video job decodes its pictures a window of
  // frames ahead of the oldest unfinished frame (on its worker, or, without
  // one, on the calling thread between its frames), and each frame starts as
  // soon as its pictures are there and the group's checks have passed, so
  // that the pictures alive at once follow the frames in flight.
  bool chooseStreamedVideos(PCCDecodingContext& context);
  // The decoders back to whole decodes, every decode ended.
  void endStreamedVideos();
  PCCVideoDecoder& videoDecoderOf(uint32_t kind);
  // One step of video kind: decodes what the window allows (waiting for room
  // first with wait) and publishes it; moved tells whether pictures came.
  // False once the video has ended (every picture, a failure, or the group
  // abandoned).
  bool stepStreamedVideo(PCCDecodingContext& context, uint32_t kind, bool wait, bool& moved);
  // The video job of a worker: starts the video, then steps it to its end.
  void runStreamedVideoJob(const VideoJobArgs& args);
  // On the calling thread: builds the patch lists, starts the videos without
  // a worker, waits for the first pictures of every video and makes the
  // group's checks and plan, then opens the frames; false (the group
  // abandoned) when any of it fails.
  bool startStreamedGroup(PCCDecodingContext& context, uint32_t frameCount);
  // Waits until the pictures of the frame are there (true) or never will be;
  // with opened, until the frame may start. The calling thread steps its own
  // videos meanwhile.
  bool waitForFramePictures(PCCDecodingContext& context, uint32_t frameIndex, bool callingThread, bool opened);
  // The calling thread steps its own videos to their ends.
  void finishCallerVideos(PCCDecodingContext& context);

  // Gives the blocks of frame frameIndex's stored copies of held pictures
  // back to their videos, once the frame has read them.
  void releaseStoredPictures(PCCDecodingContext& context, uint32_t frameIndex);

  // Decodes the sub-bitstream of the key into the video; false (after the
  // store's message when the key has no record) on any failure.
  bool decodeVideo(int32_t kind, int32_t key, PCCVideoOccupancy* occupancy, PCCVideoGeometry* geometry,
                   PCCVideoAttribute* attribute, PCCDecodingContext& context, int32_t codecId, uint8_t bitDepth,
                   uint8_t msbAlignFlag);

  PCCDecoderOptions m_options;
  std::vector<std::string> m_codec4ccTable;
  PCCVideoDecoder m_occupancyDecoder;
  PCCVideoDecoder m_geometryDecoder;
  PCCVideoDecoder m_attributeDecoder;
  // One reconstruction object per frame slot.
  std::unique_ptr<ReconPC[]> m_reconstructors;
  // One per frame that may run at once (as many as the stage's threads).
  std::unique_ptr<FrameStageScratch[]> m_frameStageScratch;
  // Bit k: a running frame holds scratch k (guarded by the job queue's lock).
  uint64_t m_frameStageScratchHeld = 0;
  // Per thread of the frame stage: what it makes other frames' runs with.
  std::unique_ptr<ReconPC::HelperScratch[]> m_helperScratch;
  AttributeMapAbsoluteCoding m_attributeMapAbsoluteCoding{};
  uint32_t m_numWorkers = 1;
  std::unique_ptr<ThreadWorker[]> m_workers;
  bool m_jobsDone = true;
  // Workers writing the kept point sets' pages, a bit each.
  uint64_t m_pointSetWriters = 0;
  PCCJobQueue m_jobQueue;
  // Where the frame stage's threads share their frames' pixel passes.
  PatchShareBoard m_patchBoard;
  PCCSeqParams m_seqParams;
  // Made from m_seqParams once the group's videos are decoded and checked.
  PCCFramePlan m_framePlan;
  // Per frame of the current stage: 1 until the frame's job has reconstructed
  // it. Each job writes its own entry; read after every worker is synced.
  std::array<uint8_t, MAX_NUM_GOF> m_frameJobFailed{};
  // The attribute videos a group without attributes hands to reconstruction.
  const AttributeVideoList m_noAttributeVideos;
  bool m_holdGeometry = false;
  bool m_holdAttribute = false;
  // The group's videos stream (see chooseStreamedVideos); where they stand;
  // bit k: video job k runs on the calling thread; the pictures of each.
  bool m_streamVideos = false;
  PCCPictureProgress m_pictureProgress;
  uint32_t m_callerVideos = 0;
  size_t m_streamedPictures[NUM_VIDEO_JOBS] = {};
  size_t m_streamedPicturesPerFrame[NUM_VIDEO_JOBS] = {};
  VideoDecodeFunction m_videoDecodeFunction = nullptr;
  void* m_videoDecodeUser = nullptr;
};

// Worker hooks: data1 is the decoder, data2 the job's argument record. The
// video hook returns 0 when the job failed; the frame hook always returns 1
// (frame failures go to the per-frame flags). No exception leaves either.
int32_t videoJobHook(void* decoder, void* args);
int32_t frameJobHook(void* decoder, void* args);
// The streamed video job, then the frames (StreamedVideoJobArgs); always 1
// (failures go to the picture progress and the per-frame flags).
int32_t streamedVideoJobHook(void* decoder, void* args);
// Writes kept point sets of the decoder's patch board; always 1.
int32_t pointSetWritingHook(void* decoder, void* args);

}  // namespace pcc
