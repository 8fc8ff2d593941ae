#include "Decoder/PCCDecoder.h"

#include <algorithm>
#include <new>
#include <optional>

#include "Bitstream/PCCTrace.h"
#include "Bitstream/PCCMessage.h"
#include "Decoder/PCCPatchFrameData.h"
#include "Decoder/PCCPostProcessParams.h"
#include "Platform/ProcessorCount.h"
#include "brellix.h"

namespace pcc {

namespace {

// FFmpeg threads of the three video decoders.
constexpr int OCCUPANCY_DECODER_THREADS = 2;
constexpr int GEOMETRY_DECODER_THREADS = 4;
constexpr int ATTRIBUTE_DECODER_THREADS = 5;
// Point sets of shared runs the patch board keeps per frame-stage thread:
// about the most that wait at once in stages of four and eight frames.
constexpr uint32_t KEPT_SHARED_RUNS_PER_THREAD = 12;
// Workers that write the pages of those sets after a stage, beside the host:
// more would mostly wait on one another's page faults.
constexpr uint32_t POINT_SET_WRITERS = 4;

// Hands the worker a job: its error cleared, the hook and records set.
void launchWorker(const ThreadWorkerInterface* winterface, ThreadWorker& worker, ThreadWorkerHook hook, void* data1,
                  void* data2) {
  worker.hadError = 0;
  worker.hook = hook;
  worker.data1 = data1;
  worker.data2 = data2;
  winterface->launch(&worker);
}

// The workers launched during one stage. Each launch clears the worker's
// error and hands it the hook and records; every launched worker is synced
// once, at the latest when the object goes, so no worker still runs a job on
// records of a stack frame that has returned or unwound.
class WorkerLaunches {
 public:
  WorkerLaunches(ThreadWorker* workers, uint32_t numWorkers)
      : m_interface(getThreadWorkerInterface()), m_workers(workers), m_numWorkers(numWorkers) {}
  WorkerLaunches(const WorkerLaunches&) = delete;
  WorkerLaunches& operator=(const WorkerLaunches&) = delete;
  ~WorkerLaunches() { syncAll(); }

  // False, launching nothing, when the worker does not exist.
  bool launch(uint32_t index, ThreadWorkerHook hook, void* data1, void* data2) {
    if (m_workers == nullptr || index >= m_numWorkers) {
      return false;
    }
    launchWorker(m_interface, m_workers[index], hook, data1, data2);
    m_launched |= uint64_t(1) << index;
    return true;
  }
  bool isLaunched(uint32_t index) const { return index < 64 && ((m_launched >> index) & 1) != 0; }
  // Waits for the worker's job; true when it did not fail (or was never launched).
  bool sync(uint32_t index) {
    if (!isLaunched(index)) {
      return true;
    }
    m_launched &= ~(uint64_t(1) << index);
    return m_interface->sync(&m_workers[index]) != 0;
  }
  void syncAll() {
    for (uint32_t i = 0; i < m_numWorkers && m_launched != 0; ++i) {
      sync(i);
    }
  }

 private:
  const ThreadWorkerInterface* m_interface;
  ThreadWorker* m_workers;
  uint32_t m_numWorkers;
  uint64_t m_launched = 0;
};

// Every tile of the frame lies inside a picture of width x height samples.
bool tilesInside(PCCAtlasFrameContext& frame, uint64_t width, uint64_t height) {
  for (uint16_t t = 0; t < frame.getNumTilesInAtlasFrame(); ++t) {
    const PCCTileContext& tile = frame.getTile(t);
    if (uint64_t(tile.getLeftTopXInFrame()) + tile.getWidth() > width ||
        uint64_t(tile.getLeftTopYInFrame()) + tile.getHeight() > height) {
      return false;
    }
  }
  return true;
}

// Gives frames first to first + count - 1 of the video their blocks; false
// when one of them cannot have it.
// With a count of 0 only the video's size is looked at: its pictures are
// being decoded on another thread, whose count only it reads.
template <typename Video>
bool holdsPictures(const Video* video, size_t count) {
  return video != nullptr && (count == 0 || video->getNumDecodedFrames() >= count) && video->getWidth() > 0;
}

// Frames the videos of a streamed group decode ahead of the oldest
// unfinished frame: one more than the frames that run at once.
constexpr uint32_t streamWindow(uint32_t frameStageThreads) { return frameStageThreads + 1; }

}  // namespace

uint32_t getWorkerThreadCount(int32_t requested) {
  const uint32_t count = requested <= 0 ? getLogicalProcessorCount() : static_cast<uint32_t>(requested);
  return count > MAX_WORKER_THREADS ? MAX_WORKER_THREADS : count;
}

PCCDecoder::PCCDecoder()
    : m_reconstructors(new ReconPC[MAX_NUM_GOF]),
      m_frameStageScratch(new FrameStageScratch[MAX_WORKER_THREADS + 1]),
      m_helperScratch(new ReconPC::HelperScratch[MAX_WORKER_THREADS + 1]) {}

PCCDecoder::~PCCDecoder() { destroyWorkers(); }

void PCCDecoder::init(const PCCDecoderOptions& options, uint32_t numWorkers) {
  m_options = options;
  m_numWorkers = numWorkers;
  if (m_numWorkers > 1) {
    createWorkers();
  }
  m_occupancyDecoder.init(m_options.m_convertOccupancyToStartCodes, "", m_options.keepIntermediateFiles,
                          OCCUPANCY_DECODER_THREADS);
  m_geometryDecoder.init(m_options.m_convertGeometryToStartCodes, "", m_options.keepIntermediateFiles,
                         GEOMETRY_DECODER_THREADS);
  m_attributeDecoder.init(m_options.m_convertAttributeToStartCodes, "", m_options.keepIntermediateFiles,
                          ATTRIBUTE_DECODER_THREADS);
}

void PCCDecoder::stop() {
  destroyWorkers();
  m_occupancyDecoder.close();
  m_geometryDecoder.close();
  m_attributeDecoder.close();
}

int32_t PCCDecoder::createWorkers() {
  if (m_workers) {
    return 0;
  }
  const ThreadWorkerInterface* winterface = getThreadWorkerInterface();
  std::unique_ptr<ThreadWorker[]> workers(new (std::nothrow) ThreadWorker[m_numWorkers]);
  if (!workers) {
    PCC_TRACE("ERROR: thread memory allocation failure!\n");
    return 2;
  }
  // Ends workers 0 to count - 1 of the array.
  const auto endWorkers = [&](uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      winterface->end(&workers[i]);
    }
  };
  for (uint32_t i = 0; i < m_numWorkers; ++i) {
    winterface->init(&workers[i]);
    workers[i].label = nullptr;
    if (!winterface->reset(&workers[i])) {
      PCC_TRACE("ERROR: Frame decoding thread %d creation failed\n", static_cast<int>(i));
      endWorkers(i);
      return 1;
    }
  }
  // A pool without its job array could not run a frame stage: no pool then.
  if (m_jobQueue.alloc(MAX_FRAME_JOBS) != 0) {
    endWorkers(m_numWorkers);
    return 2;
  }
  m_workers = std::move(workers);
  return 0;
}

void PCCDecoder::destroyWorkers() {
  if (!m_workers) {
    return;
  }
  syncPointSetWriting();
  const ThreadWorkerInterface* winterface = getThreadWorkerInterface();
  for (uint32_t i = 0; i < m_numWorkers; ++i) {
    winterface->end(&m_workers[i]);
  }
  m_workers.reset();
  m_jobQueue.release();
}

void PCCDecoder::updateAttributeMapAbsoluteCoding(const V3CParameterSet& vps) {
  const AttributeInformation& ai = vps.getAttributeInformation();
  const uint32_t attributes = std::min<uint32_t>(ai.getAttributeCount(), m_attributeMapAbsoluteCoding.size());
  const uint32_t maps = std::min<uint32_t>(vps.getMapCount(), m_attributeMapAbsoluteCoding[0].size());
  for (uint32_t k = 0; k < attributes; ++k) {
    const bool persistent = ai.getAttributeMapAbsoluteCodingPersistenceFlag(k) != 0;
    for (uint32_t m = 0; m < maps; ++m) {
      m_attributeMapAbsoluteCoding[k][m] = persistent || vps.getMapAbsoluteCodingEnabledFlag(m) != 0 ? 1 : 0;
    }
  }
}

int32_t PCCDecoder::sizeGroup(PCCDecodingContext& context, PCCGroupOfFrames& groupOfFrames, uint32_t& frameCount) {
  std::vector<AtlasTileLayerRbsp>& layers = context.getAtlasTileLayerList();
  if (layers.empty() || context.getVpsList().empty()) {
    return DECODE_GROUP_NOT_SIZED;
  }
  const V3CParameterSet* vps = context.getActiveVps();
  if (vps == nullptr || vps->getMapCount() == 0 || vps->getFrameWidth() == 0 || vps->getFrameHeight() == 0 ||
      vps->getAttributeInformation().getAttributeCount() > m_attributeMapAbsoluteCoding.size()) {
    return DECODE_GROUP_NOT_SIZED;
  }
  // The frame count is the largest frame order count plus one: frames without
  // a layer stay empty. An order count that is negative or reaches past the
  // largest group fails the group.
  uint32_t count = 0;
  for (size_t i = 0; i < layers.size(); ++i) {
    const std::optional<int32_t> value = context.calculateAtlasFrmOrderCntVal(layers, i);
    if (!value) {
      return DECODE_GROUP_NOT_SIZED;
    }
    count = std::max(count, static_cast<uint32_t>(*value) + 1);
    layers[i].getHeader().setFrameIndex(static_cast<uint16_t>(*value));
  }
  if (count > MAX_NUM_GOF || !context.initAtlasFrameContexts(count)) {
    return DECODE_GROUP_NOT_SIZED;
  }
  // A group without one of its sub-bitstreams fails as its video stage
  // would, before any video is sized for it.
  const PCCDecodingContext::VideoSizing sizing = context.allocateVideos(count);
  if (sizing == PCCDecodingContext::VideoSizing::SUB_BITSTREAM_MISSING) {
    return DECODE_STREAM_FAILED;
  }
  if (sizing != PCCDecodingContext::VideoSizing::SIZED || !groupOfFrames.setNumFrames(count)) {
    return DECODE_GROUP_NOT_SIZED;
  }
  frameCount = count;
  return DECODE_OK;
}

bool PCCDecoder::takeOccupancyPrecision(PCCDecodingContext& context, uint32_t frameCount,
                                        bool picturesOfEveryFrame) {
  const V3CParameterSet& vps = *context.getActiveVps();
  const PCCVideoOccupancy& occupancy = context.getOccupancyVideo();
  if (!holdsPictures(&occupancy, picturesOfEveryFrame ? frameCount : 0) || occupancy.getHeight() == 0) {
    return false;
  }
  // The same rule the occupancy decoder checked the stream's size with.
  const uint32_t precision =
      occupancyPrecisionOf(vps.getFrameWidth(), vps.getFrameHeight(), occupancy.getWidth(), occupancy.getHeight());
  if (precision == 0) {
    return false;
  }
  context.setOccupancyPrecision(static_cast<uint8_t>(precision));
  return true;
}

bool PCCDecoder::checkDecodedVideos(PCCDecodingContext& context, uint32_t frameCount, bool picturesOfEveryFrame) {
  const V3CParameterSet& vps = *context.getActiveVps();
  const uint32_t mapCount = vps.getMapCount();
  const bool multipleStreams = vps.getMultipleMapStreamsPresentFlag() != 0;
  const uint32_t streams = multipleStreams ? mapCount : 1;
  const size_t picturesPerVideo =
      picturesOfEveryFrame ? picturesPerMapVideo(multipleStreams, mapCount, frameCount) : 0;
  const size_t auxiliaryPictures = picturesOfEveryFrame ? frameCount : 0;

  const PCCVideoGeometry* geometry = context.getGeometryVideo(0);
  for (uint32_t m = 0; m < streams; ++m) {
    if (!holdsPictures(context.getGeometryVideo(m), picturesPerVideo)) {
      return false;
    }
  }
  if (context.getAuxGeometryVideoFlag() && !holdsPictures(&context.getAuxGeometryVideo(), auxiliaryPictures)) {
    return false;
  }
  const AttributeInformation& ai = vps.getAttributeInformation();
  const PCCVideoAttribute* attribute = nullptr;
  if (ai.getAttributeCount() > 0) {
    const uint32_t partitions = uint32_t(ai.getAttributeDimensionPartitionsMinus1(0)) + 1;
    for (uint32_t p = 0; p < partitions; ++p) {
      for (uint32_t m = 0; m < streams; ++m) {
        if (!holdsPictures(context.getAttributeVideo(0, p, m), picturesPerVideo)) {
          return false;
        }
      }
      if (context.getAuxAttributeVideoFlag() &&
          !holdsPictures(context.getAuxAttributeVideo(0, p), auxiliaryPictures)) {
        return false;
      }
    }
    attribute = context.getAttributeVideo(0, 0, 0);
  }

  // Reconstruction reads every tile's samples in the geometry and attribute
  // pictures and, at the precision, in the occupancy picture.
  const PCCVideoOccupancy& occupancy = context.getOccupancyVideo();
  const uint32_t log2Precision = context.getLog2OccupancyPrecision();
  const uint64_t occupancyWidth = uint64_t(occupancy.getWidth()) << log2Precision;
  const uint64_t occupancyHeight = uint64_t(occupancy.getHeight()) << log2Precision;
  for (uint32_t f = 0; f < frameCount; ++f) {
    PCCAtlasFrameContext& frame = context.getAtlasFrameContext(f);
    if (!tilesInside(frame, geometry->getWidth(), geometry->getHeight()) ||
        !tilesInside(frame, occupancyWidth, occupancyHeight) ||
        (attribute != nullptr && !tilesInside(frame, attribute->getWidth(), attribute->getHeight()))) {
      return false;
    }
  }
  return true;
}

int32_t PCCDecoder::decode(PCCDecodingContext& context, PCCGroupOfFrames& groupOfFrames) {
  syncPointSetWriting();
  uint32_t frameCount = 0;
  if (const int32_t result = sizeGroup(context, groupOfFrames, frameCount); result != DECODE_OK) {
    return result;
  }
  V3CParameterSet& vps = *context.getActiveVps();
  const AttributeInformation& attributeInformation = vps.getAttributeInformation();
  const uint32_t attributeCount = attributeInformation.getAttributeCount();

  checkCodecMappingSEI(context, 0);
  chooseHeldVideos(context);
  // Whatever way the group ends, no picture stays held past it.
  struct HeldPictures {
    PCCDecoder& decoder;
    ~HeldPictures() { decoder.releaseHeldPictures(); }
  } heldPictures{*this};

  // Frames built as their pictures come: the frame stage runs the videos.
  if (chooseStreamedVideos(context)) {
    struct StreamedVideos {
      PCCDecoder& decoder;
      ~StreamedVideos() { decoder.endStreamedVideos(); }
    } streamedVideos{*this};
    return runFrameStage(context, groupOfFrames, frameCount);
  }

  // Video stage: the three video jobs, each on its worker when the pool has
  // one, while the calling thread builds the patch lists; a job without a
  // worker runs on the calling thread afterwards. Without workers the first
  // video that fails ends the stage.
  VideoJobArgs videoJobs[NUM_VIDEO_JOBS] = {
      {&context, VIDEO_JOB_ATTRIBUTE}, {&context, VIDEO_JOB_GEOMETRY}, {&context, VIDEO_JOB_OCCUPANCY}};
  const bool jobNeeded[NUM_VIDEO_JOBS] = {attributeCount > 0, true, true};
  bool jobFailed[NUM_VIDEO_JOBS] = {false, false, false};
  WorkerLaunches launches(m_workers.get(), m_workers ? m_numWorkers : 0);
  if (m_workers) {
    m_jobsDone = false;
    for (uint32_t k = 0; k < NUM_VIDEO_JOBS; ++k) {
      if (jobNeeded[k]) {
        launches.launch(k, videoJobHook, this, &videoJobs[k]);
      }
    }
  }
  // A group whose patch lists fail decodes no further video on this thread.
  bool stageFailed = !buildPatchFrameData(context);
  for (uint32_t k = 0; k < NUM_VIDEO_JOBS && !stageFailed; ++k) {
    if (jobNeeded[k] && !launches.isLaunched(k)) {
      jobFailed[k] = decodeVideoJob(videoJobs[k]) != 0;
      stageFailed = jobFailed[k] && !m_workers;
    }
  }

  updateAttributeMapAbsoluteCoding(vps);

  // The occupancy precision and the group's parameters need the occupancy
  // video only; geometry and attributes may still be decoding meanwhile.
  jobFailed[VIDEO_JOB_OCCUPANCY] = !launches.sync(VIDEO_JOB_OCCUPANCY) || jobFailed[VIDEO_JOB_OCCUPANCY];
  if (stageFailed || jobFailed[VIDEO_JOB_OCCUPANCY] || !takeOccupancyPrecision(context, frameCount)) {
    return DECODE_STREAM_FAILED;
  }
  const uint32_t flags = m_options.m_createFlags;
  const bool paramsSet = m_seqParams.set(context, (flags & BRLX_DISABLE_OCCUPANCY_SYNTHESIS) != 0,
                                         (flags & BRLX_DISABLE_GEOMETRY_SMOOTHING) != 0,
                                         (flags & BRLX_DISABLE_RECOLOR) != 0,
                                         (flags & BRLX_DISABLE_ATTRIBUTE_SMOOTHING) != 0);
  jobFailed[VIDEO_JOB_GEOMETRY] = !launches.sync(VIDEO_JOB_GEOMETRY) || jobFailed[VIDEO_JOB_GEOMETRY];
  jobFailed[VIDEO_JOB_ATTRIBUTE] = !launches.sync(VIDEO_JOB_ATTRIBUTE) || jobFailed[VIDEO_JOB_ATTRIBUTE];
  launches.syncAll();
  if (jobFailed[VIDEO_JOB_GEOMETRY] || jobFailed[VIDEO_JOB_ATTRIBUTE] || !paramsSet ||
      !checkDecodedVideos(context, frameCount)) {
    return DECODE_STREAM_FAILED;
  }
  m_framePlan.make(m_seqParams, &context, true);

  return runFrameStage(context, groupOfFrames, frameCount);
}

int32_t PCCDecoder::runFrameStage(PCCDecodingContext& context, PCCGroupOfFrames& groupOfFrames,
                                  uint32_t frameCount) {
  const V3CParameterSet& vps = *context.getActiveVps();
  // One argument record per thread of the stage: each names its thread (the
  // calling thread is 0), whose helper scratch makes other frames' runs.
  std::array<FrameJobArgs, MAX_WORKER_THREADS + 1> threadArgs;
  for (uint32_t t = 0; t < threadArgs.size(); ++t) {
    threadArgs[t] = FrameJobArgs{&context, &groupOfFrames, &vps.getAttributeInformation(),
                                 static_cast<int32_t>(vps.getAttributeInformation().getAttributeCount()), t};
  }
  const FrameJobArgs& args = threadArgs[0];
  // A frame counts as failed until its job has reconstructed it.
  m_frameJobFailed.fill(1);
  // Streamed videos: video job k on worker k where there is one, else on
  // the calling thread.
  const bool attributes = vps.getAttributeInformation().getAttributeCount() > 0;
  const bool jobNeeded[NUM_VIDEO_JOBS] = {attributes, true, true};
  // Pictures per frame of each video.
  const uint32_t mapCount = vps.getMapCount();
  const uint32_t pictures[NUM_VIDEO_JOBS] = {attributes ? mapCount : 0u, mapCount, 1u};
  StreamedVideoJobArgs streamedJobs[NUM_VIDEO_JOBS];
  m_callerVideos = 0;
  bool groupStarted = true;
  if (m_workers) {
    m_jobsDone = false;
    m_jobQueue.reset(frameCount, frameCount);
    m_frameStageScratchHeld = 0;
    const uint32_t helpers = getFrameStageWorkerCount(m_numWorkers, frameCount, m_streamVideos);
    // The board keeps, from stage to stage, the point sets of a number of
    // runs per thread of the stage, each with room for the largest run made:
    // later stages then find them, however the threads meet.
    m_patchBoard.open(m_jobQueue.getNumJobs(), KEPT_SHARED_RUNS_PER_THREAD * (helpers + 1));
    for (uint32_t t = 0; t <= helpers && t <= MAX_WORKER_THREADS; ++t) {
      ReconPC::prepareHelperScratch(m_helperScratch[t]);
    }
    {
      WorkerLaunches launches(m_workers.get(), m_numWorkers);
      // Whatever way the calling thread leaves, no worker waits for it.
      struct Abandon {
        PCCPictureProgress* progress;
        ~Abandon() {
          if (progress != nullptr) {
            progress->abandon();
          }
        }
      } abandon{nullptr};
      uint32_t firstHelper = 0;
      if (m_streamVideos) {
        m_pictureProgress.reset(frameCount, streamWindow(helpers + 1), pictures);
        abandon.progress = &m_pictureProgress;
        // Frames that no job runs would never make room for the videos.
        if (m_jobQueue.getNumJobs() < frameCount) {
          m_pictureProgress.abandon();
        }
        for (uint32_t k = 0; k < NUM_VIDEO_JOBS; ++k) {
          m_streamedPictures[k] = size_t(frameCount) * pictures[k];
          m_streamedPicturesPerFrame[k] = pictures[k];
          if (!jobNeeded[k]) {
            continue;
          }
          streamedJobs[k].video = VideoJobArgs{&context, static_cast<int32_t>(k)};
          streamedJobs[k].frames = k < helpers ? &threadArgs[k + 1] : nullptr;
          if (!launches.launch(k, streamedVideoJobHook, this, &streamedJobs[k])) {
            m_callerVideos |= 1u << k;
          }
        }
        // Workers without a video take frames from the start.
        for (uint32_t k = 0; k < NUM_VIDEO_JOBS && k < helpers; ++k) {
          if (!jobNeeded[k]) {
            launches.launch(k, frameJobHook, this, &threadArgs[k + 1]);
          }
        }
        firstHelper = NUM_VIDEO_JOBS;
      }
      for (uint32_t i = firstHelper; i < helpers; ++i) {
        launches.launch(i, frameJobHook, this, &threadArgs[i + 1]);
      }
      if (m_streamVideos) {
        groupStarted = startStreamedGroup(context, frameCount);
      }
      reconstructFrames(args);
      abandon.progress = nullptr;
    }
    m_jobsDone = true;
    startPointSetWriting();
  } else if (m_streamVideos) {
    m_pictureProgress.reset(frameCount, streamWindow(1), pictures);
    for (uint32_t k = 0; k < NUM_VIDEO_JOBS; ++k) {
      m_streamedPictures[k] = size_t(frameCount) * pictures[k];
      m_streamedPicturesPerFrame[k] = pictures[k];
      m_callerVideos |= jobNeeded[k] ? 1u << k : 0;
    }
    groupStarted = startStreamedGroup(context, frameCount);
    for (uint32_t i = 0; i < frameCount; ++i) {
      const bool ready = groupStarted && waitForFramePictures(context, i, true, true);
      if (ready) {
        runFrameJob(0, i, args, m_frameStageScratch[0]);
      }
      finishFrame(context, i, ready);
    }
    finishCallerVideos(context);
  } else {
    for (uint32_t i = 0; i < frameCount; ++i) {
      runFrameJob(0, i, args, m_frameStageScratch[0]);
      finishFrame(context, i, true);
    }
  }
  // A video that failed after the last frame was built still fails the group.
  if (m_streamVideos && (!groupStarted || m_pictureProgress.isAbandoned())) {
    return DECODE_STREAM_FAILED;
  }
  for (uint32_t i = 0; i < frameCount; ++i) {
    if (m_frameJobFailed[i] != 0) {
      return DECODE_STREAM_FAILED;
    }
  }
  return DECODE_OK;
}

void PCCDecoder::startPointSetWriting() {
  if (!m_workers || !m_patchBoard.hasUnwritten()) {
    return;
  }
  const ThreadWorkerInterface* winterface = getThreadWorkerInterface();
  for (uint32_t k = 0; k < std::min(m_numWorkers, POINT_SET_WRITERS); ++k) {
    launchWorker(winterface, m_workers[k], pointSetWritingHook, this, nullptr);
    m_pointSetWriters |= uint64_t(1) << k;
  }
}

void PCCDecoder::syncPointSetWriting() {
  if (m_pointSetWriters == 0) {
    return;
  }
  const ThreadWorkerInterface* winterface = getThreadWorkerInterface();
  for (uint32_t k = 0; k < m_numWorkers && k < 64; ++k) {
    if (((m_pointSetWriters >> k) & 1) != 0) {
      winterface->sync(&m_workers[k]);
    }
  }
  m_pointSetWriters = 0;
}

int32_t pointSetWritingHook(void* decoder, void*) {
  try {
    static_cast<PCCDecoder*>(decoder)->m_patchBoard.writeUnwritten();
  } catch (...) {
  }
  return 1;
}

void PCCDecoder::reconstructFrames(const FrameJobArgs& args) {
  static_assert(MAX_WORKER_THREADS + 1 <= 64, "a bit per scratch");
  const bool callingThread = args.thread == 0;
  while (!m_jobsDone) {
    bool bEndOfJob = false;
    m_jobQueue.lock();
    const FrameJob* job = m_jobQueue.pop(bEndOfJob);
    // At most as many frames run at once as the stage has threads, so a
    // scratch is always free.
    uint32_t held = 0;
    while (held < MAX_WORKER_THREADS && ((m_frameStageScratchHeld >> held) & 1) != 0) {
      ++held;
    }
    const bool runs = job != nullptr && !m_jobsDone && !bEndOfJob;
    if (runs) {
      m_frameStageScratchHeld |= uint64_t(1) << held;
    }
    m_jobQueue.unlock();
    if (!runs) {
      break;
    }
    // A streamed frame starts once its pictures are there; one that never
    // gets them stays failed.
    const bool ready =
        !m_streamVideos || waitForFramePictures(*args.context, job->frameIndex, callingThread, true);
    if (ready) {
      runFrameJob(job->slot, job->frameIndex, args, m_frameStageScratch[held]);
    }
    finishFrame(*args.context, job->frameIndex, ready);
    m_jobQueue.lock();
    m_frameStageScratchHeld &= ~(uint64_t(1) << held);
    m_jobQueue.unlock();
    m_patchBoard.frameEnded();
  }
  // The frames on other threads may still wait for the calling thread's
  // videos.
  if (m_streamVideos && callingThread) {
    finishCallerVideos(*args.context);
  }
  // No frame is left to start: the thread helps the frames still running.
  m_patchBoard.help(&ReconPC::runSharedPatches, &m_helperScratch[std::min(args.thread, MAX_WORKER_THREADS)]);
}

void PCCDecoder::runFrameJob(uint32_t slot, uint32_t frameIndex, const FrameJobArgs& args,
                             FrameStageScratch& scratch) {
  if (frameIndex >= m_frameJobFailed.size()) {
    return;
  }
  bool ok = false;
  try {
    ok = reconstructFrame(slot, frameIndex, args, scratch);
  } catch (...) {
    ok = false;
  }
  m_frameJobFailed[frameIndex] = ok ? 0 : 1;
}

int32_t frameJobHook(void* decoder, void* args) {
  // Frame failures reach the decoder through its per-frame flags, which stay
  // set for the frames a failed loop did not reach.
  try {
    static_cast<PCCDecoder*>(decoder)->reconstructFrames(*static_cast<const FrameJobArgs*>(args));
  } catch (...) {
  }
  return 1;
}

void PCCDecoder::chooseHeldVideos(PCCDecodingContext& context) {
  const V3CParameterSet& vps = *context.getActiveVps();
  const bool oneStream = vps.getMultipleMapStreamsPresentFlag() == 0;
  const AttributeInformation& ai = vps.getAttributeInformation();
  m_holdGeometry = oneStream && !context.getAuxGeometryVideoFlag();
  m_holdAttribute = oneStream && !context.getAuxAttributeVideoFlag() && ai.getAttributeCount() > 0 &&
                    ai.getAttributeDimensionPartitionsMinus1(0) == 0;
  m_geometryDecoder.setHoldPictures(m_holdGeometry);
  m_attributeDecoder.setHoldPictures(m_holdAttribute);
}

void PCCDecoder::prepareFramePictures(PCCDecodingContext& context, uint32_t frameIndex, ColorConverter& converter,
                                      FrameStageScratch& scratch) {
  PCCFramePictures& pictures = scratch.m_pictures;
  pictures.clear();
  const uint32_t mapCount = context.getActiveVps()->getMapCount();
  // Held videos are one stream of every map: the frame's maps follow map 0.
  const size_t first = m_framePlan.mapPicture(frameIndex, 0).picture;
  // A frame reads its held pictures in place where the plan lets it and each
  // of them qualifies, else stores them first. A frame without a held
  // picture, or whose block cannot be allocated, stays absent: its view is
  // empty and reconstruction fails on it.
  PCCVideoGeometry* geometry = m_holdGeometry ? context.getGeometryVideo(0) : nullptr;
  const bool depthsInPlace =
      geometry != nullptr && m_framePlan.m_depthsInPlace && viewHeldDepths(first, mapCount, pictures);
  if (geometry != nullptr && !depthsInPlace) {
    for (size_t m = 0; m < mapCount; ++m) {
      m_geometryDecoder.storeHeldPicture(first + m, *geometry, converter);
    }
  }
  if (!depthsInPlace) {
    pictures.viewStoredDepths(m_framePlan, frameIndex, context.getGeometryVideos());
  }
  PCCVideoAttribute* attribute = m_holdAttribute ? context.getAttributeVideo(0, 0, 0) : nullptr;
  const bool coloursInPlace = attribute != nullptr && m_framePlan.m_coloursInPlace &&
                              viewHeldColours(context, frameIndex, first, mapCount, *attribute, converter, scratch);
  if (attribute != nullptr && !coloursInPlace) {
    for (size_t m = 0; m < mapCount; ++m) {
      m_attributeDecoder.storeHeldPicture(first + m, *attribute, converter);
    }
  }
  if (!coloursInPlace) {
    const bool withAttributes = context.getActiveVps()->getAttributeInformation().getAttributeCount() > 0;
    pictures.viewStoredColours(m_framePlan, frameIndex,
                               withAttributes ? context.getAttributeVideos(0, 0) : m_noAttributeVideos);
  }
  pictures.m_frameIndex = frameIndex;
}

bool PCCDecoder::viewHeldDepths(size_t first, uint32_t mapCount, PCCFramePictures& pictures) const {
  if (mapCount == 0 || mapCount > PCCFramePlan::KERNEL_MAPS) {
    return false;
  }
  for (uint32_t m = 0; m < mapCount; ++m) {
    pictures.m_depths[m] = m_geometryDecoder.heldLumaView(first + m, 0);
    if (pictures.m_depths[m].empty() || !pictures.m_depths[m].sameLayout(pictures.m_depths[0])) {
      return false;
    }
  }
  pictures.m_depthCount = mapCount;
  return true;
}

bool PCCDecoder::viewHeldColours(PCCDecodingContext& context, uint32_t frameIndex, size_t first, uint32_t mapCount,
                                 const PCCVideoAttribute& video, ColorConverter& converter,
                                 FrameStageScratch& scratch) const {
  // The stored colours of an 8-bit Y'CbCr picture are its samples 8 bits up.
  constexpr uint8_t SHIFT = 8;
  PCCFramePictures& pictures = scratch.m_pictures;
  if (mapCount == 0 || mapCount > PCCFramePlan::KERNEL_MAPS) {
    return false;
  }
  for (uint32_t m = 0; m < mapCount; ++m) {
    pictures.m_colours[m][0] = m_attributeDecoder.heldLumaView(first + m, SHIFT);
    if (pictures.m_colours[m][0].empty()) {
      return false;
    }
  }
  // The two-map kernel up-samples 4:2:0 chroma itself, at the pixels its
  // points take colours from.
  if (m_framePlan.m_colorWay == ColorWay::WITH_POINTS) {
    for (uint32_t m = 0; m < mapCount; ++m) {
      if (!m_attributeDecoder.heldChroma420Views(first + m, SHIFT, pictures.m_colours[m][1],
                                                 pictures.m_colours[m][2])) {
        return false;
      }
    }
    pictures.m_colourCount = mapCount;
    return true;
  }
  // Chroma rows as long as the luma rows (an odd width keeps its own).
  const size_t chromaStride = video.getWidth() % 2 == 0 ? pictures.m_colours[0][0].m_stride : video.getWidth();
  if (!scratch.m_chroma.reserve(chromaStride * video.getHeight())) {
    return false;
  }
  // Only the chroma the frame's points can read is up-sampled, the same
  // region for every map (they share the occupancy); without a region, all
  // of it.
  const PCCVideoOccupancy& occupancy = context.getOccupancyVideo();
  const bool regional =
      frameIndex < occupancy.getNumFrames() && frameIndex < context.getNumAtlasFrameContexts() &&
      scratch.m_colourRegion.build(occupancy.getFrame(frameIndex), m_framePlan.m_log2OccupancyPrecision,
                                   context.getAtlasFrameContext(frameIndex), video.getWidth(), video.getHeight());
  const UpsampleRegion region = scratch.m_colourRegion.view();
  for (uint32_t m = 0; m < mapCount; ++m) {
    uint8_t* cb = scratch.m_chroma.m_planes[m][0].get();
    uint8_t* cr = scratch.m_chroma.m_planes[m][1].get();
    if (!m_attributeDecoder.upsampleHeldChroma(first + m, cb, cr, chromaStride, converter, SHIFT,
                                               pictures.m_colours[m][1], pictures.m_colours[m][2],
                                               regional ? &region : nullptr)) {
      return false;
    }
  }
  pictures.m_colourCount = mapCount;
  return true;
}

void PCCDecoder::releaseStoredPictures(PCCDecodingContext& context, uint32_t frameIndex) {
  const uint32_t mapCount = context.getActiveVps()->getMapCount();
  PCCVideoGeometry* geometry = m_holdGeometry ? context.getGeometryVideo(0) : nullptr;
  PCCVideoAttribute* attribute = m_holdAttribute ? context.getAttributeVideo(0, 0, 0) : nullptr;
  for (uint32_t m = 0; m < mapCount; ++m) {
    const size_t picture = m_framePlan.mapPicture(frameIndex, m).picture;
    if (geometry != nullptr) {
      geometry->releaseFrame(picture);
    }
    if (attribute != nullptr) {
      attribute->releaseFrame(picture);
    }
  }
}

void PCCDecoder::finishFrame(PCCDecodingContext& context, uint32_t frameIndex, bool started) {
  // Held videos are one stream of every map. The plan is not read: a frame
  // that never started may finish while the group is still being planned,
  // and its pictures, which it never saw published, may still be coming
  // (they go with the group's).
  if (started && (m_holdGeometry || m_holdAttribute)) {
    const uint32_t mapCount = context.getActiveVps()->getMapCount();
    for (uint32_t m = 0; m < mapCount; ++m) {
      const size_t picture = mapPictureOf(false, mapCount, frameIndex, m).picture;
      if (m_holdGeometry) {
        m_geometryDecoder.releaseHeldPicture(picture);
      }
      if (m_holdAttribute) {
        m_attributeDecoder.releaseHeldPicture(picture);
      }
    }
  }
  if (m_streamVideos) {
    m_pictureProgress.finishFrame(frameIndex);
  }
}

bool PCCDecoder::chooseStreamedVideos(PCCDecodingContext& context) {
  const bool attributes = context.getActiveVps()->getAttributeInformation().getAttributeCount() > 0;
  // Whole decodes where the videos are replaced, dumped to files, or more
  // than one stream of a kind (a job decodes its streams one after another).
  m_streamVideos = m_videoDecodeFunction == nullptr && !m_options.keepIntermediateFiles && m_holdGeometry &&
                   (!attributes || m_holdAttribute);
  m_occupancyDecoder.setStartOnly(m_streamVideos);
  m_geometryDecoder.setStartOnly(m_streamVideos);
  m_attributeDecoder.setStartOnly(m_streamVideos);
  return m_streamVideos;
}

void PCCDecoder::endStreamedVideos() {
  m_streamVideos = false;
  for (uint32_t k = 0; k < NUM_VIDEO_JOBS; ++k) {
    videoDecoderOf(k).setStartOnly(false);
    videoDecoderOf(k).endDecode();
  }
}

PCCVideoDecoder& PCCDecoder::videoDecoderOf(uint32_t kind) {
  switch (kind) {
    case VIDEO_JOB_ATTRIBUTE: return m_attributeDecoder;
    case VIDEO_JOB_GEOMETRY: return m_geometryDecoder;
    default: return m_occupancyDecoder;
  }
}

bool PCCDecoder::stepStreamedVideo(PCCDecodingContext& context, uint32_t kind, bool wait, bool& moved) {
  moved = false;
  PCCVideoDecoder& decoder = videoDecoderOf(kind);
  // A video without a decode under way has ended; one that ended without
  // saying so (none does) fails rather than leave its frames waiting.
  if (!decoder.isDecoding()) {
    m_pictureProgress.end(kind, false);
    return false;
  }
  const auto decoded = static_cast<size_t>(decoder.getNumDecodedPictures());
  const size_t allowed =
      wait ? m_pictureProgress.waitForRoom(kind, decoded) : m_pictureProgress.picturesAllowed(kind);
  if (m_pictureProgress.isAbandoned()) {
    decoder.endDecode();
    m_pictureProgress.end(kind, false);
    return false;
  }
  if (allowed <= decoded) {
    return true;
  }
  // A step decodes the next frame's pictures, so that each frame starts as
  // soon as they are there; the last decodes to the stream's end, and its
  // checks.
  const size_t perFrame = m_streamedPicturesPerFrame[kind];
  const size_t nextFrame = perFrame == 0 ? allowed : (decoded / perFrame + 1) * perFrame;
  const size_t step = std::min(allowed, nextFrame);
  const size_t target = step >= m_streamedPictures[kind] ? SIZE_MAX : step;
  bool ok = false;
  switch (kind) {
    case VIDEO_JOB_ATTRIBUTE: ok = decoder.decodePictures(*context.getAttributeVideo(0, 0, 0), target); break;
    case VIDEO_JOB_GEOMETRY: ok = decoder.decodePictures(*context.getGeometryVideo(0), target); break;
    default: ok = decoder.decodePictures(context.getOccupancyVideo(), target); break;
  }
  m_pictureProgress.publish(kind, static_cast<size_t>(decoder.getNumDecodedPictures()));
  moved = true;
  if (!ok || !decoder.isDecoding()) {
    m_pictureProgress.end(kind, ok);
    return false;
  }
  return true;
}

void PCCDecoder::runStreamedVideoJob(const VideoJobArgs& args) {
  const auto kind = static_cast<uint32_t>(args.kind);
  // However the job ends, its decode ends, and a video that did not reach
  // its end fails the group.
  struct VideoEnd {
    PCCDecoder& decoder;
    uint32_t kind;
    ~VideoEnd() {
      decoder.videoDecoderOf(kind).endDecode();
      decoder.m_pictureProgress.end(kind, false);
    }
  } videoEnd{*this, kind};
  if (decodeVideoJob(args) != 0) {
    return;
  }
  bool moved = false;
  while (stepStreamedVideo(*args.context, kind, true, moved)) {
  }
}

int32_t streamedVideoJobHook(void* decoder, void* args) {
  auto* self = static_cast<PCCDecoder*>(decoder);
  const auto& job = *static_cast<const StreamedVideoJobArgs*>(args);
  try {
    self->runStreamedVideoJob(job.video);
  } catch (...) {
  }
  if (job.frames != nullptr) {
    frameJobHook(decoder, const_cast<FrameJobArgs*>(job.frames));
  }
  return 1;
}

bool PCCDecoder::startStreamedGroup(PCCDecodingContext& context, uint32_t frameCount) {
  // A group whose patch lists fail starts no video on this thread and lets
  // the others stop.
  if (!buildPatchFrameData(context)) {
    m_pictureProgress.abandon();
    return false;
  }
  // The videos without a worker start here, in the order of the jobs; the
  // first that fails ends the group.
  for (uint32_t k = 0; k < NUM_VIDEO_JOBS; ++k) {
    if ((m_callerVideos >> k & 1) != 0 && decodeVideoJob(VideoJobArgs{&context, static_cast<int32_t>(k)}) != 0) {
      m_pictureProgress.end(k, false);
      return false;
    }
  }
  updateAttributeMapAbsoluteCoding(*context.getActiveVps());
  // The occupancy precision, the group's parameters and the tiles need the
  // sizes of the videos, known with their first pictures; every frame then
  // waits for its own.
  if (!waitForFramePictures(context, 0, true, false)) {
    m_pictureProgress.abandon();
    return false;
  }
  const uint32_t flags = m_options.m_createFlags;
  if (!takeOccupancyPrecision(context, frameCount, false) ||
      !m_seqParams.set(context, (flags & BRLX_DISABLE_OCCUPANCY_SYNTHESIS) != 0,
                       (flags & BRLX_DISABLE_GEOMETRY_SMOOTHING) != 0, (flags & BRLX_DISABLE_RECOLOR) != 0,
                       (flags & BRLX_DISABLE_ATTRIBUTE_SMOOTHING) != 0) ||
      !checkDecodedVideos(context, frameCount, false)) {
    m_pictureProgress.abandon();
    return false;
  }
  m_framePlan.make(m_seqParams, &context, true);
  m_pictureProgress.openFrames();
  return true;
}

bool PCCDecoder::waitForFramePictures(PCCDecodingContext& context, uint32_t frameIndex, bool callingThread,
                                      bool opened) {
  if (!callingThread || m_callerVideos == 0) {
    return m_pictureProgress.waitForFrame(frameIndex, opened);
  }
  while (true) {
    const uint64_t seen = m_pictureProgress.getVersion();
    const PCCPictureProgress::FrameState state = m_pictureProgress.frameState(frameIndex, opened);
    if (state != PCCPictureProgress::FrameState::WAITING) {
      return state == PCCPictureProgress::FrameState::READY;
    }
    bool movedAny = false;
    for (uint32_t k = 0; k < NUM_VIDEO_JOBS; ++k) {
      bool moved = false;
      if ((m_callerVideos >> k & 1) != 0) {
        stepStreamedVideo(context, k, false, moved);
      }
      movedAny = movedAny || moved;
    }
    if (!movedAny) {
      m_pictureProgress.waitForChange(seen);
    }
  }
}

void PCCDecoder::finishCallerVideos(PCCDecodingContext& context) {
  while (true) {
    const uint64_t seen = m_pictureProgress.getVersion();
    bool decoding = false;
    bool movedAny = false;
    for (uint32_t k = 0; k < NUM_VIDEO_JOBS; ++k) {
      bool moved = false;
      if ((m_callerVideos >> k & 1) != 0 && stepStreamedVideo(context, k, false, moved)) {
        decoding = true;
      }
      movedAny = movedAny || moved;
    }
    if (!decoding) {
      return;
    }
    if (!movedAny) {
      m_pictureProgress.waitForChange(seen);
    }
  }
}

void PCCDecoder::releaseHeldPictures() {
  m_geometryDecoder.releaseHeldPictures();
  m_attributeDecoder.releaseHeldPictures();
}

bool PCCDecoder::buildPatchFrameData(PCCDecodingContext& context) { return pcc::buildPatchFrameData(context); }

bool PCCDecoder::reconstructFrame(uint32_t slot, uint32_t frameIndex, const FrameJobArgs& args,
                                  FrameStageScratch& scratch) {
  PCCDecodingContext& context = *args.context;
  PCCPointSet* frame = args.groupOfFrames->getFrame(frameIndex);
  if (frame == nullptr || slot >= MAX_NUM_GOF || frameIndex >= context.getNumAtlasFrameContexts()) {
    return false;
  }
  PCCAtlasFrameContext& atlasFrame = context.getAtlasFrameContext(frameIndex);
  const PCCPostProcessParams& frameParams = m_framePlan.m_postProcess;
  ReconPC& recon = m_reconstructors[slot];
  // The frame borrows the memory of its intermediates from the scratch and
  // gives it back once its points are final (nothing reads them after the
  // frame), keeping what the host is handed; the scratch's views of the
  // frame's pictures go with the frame, however it ends.
  struct IntermediatesLoan {
    FrameStageScratch& scratch;
    PCCPointSet& frame;
    ~IntermediatesLoan() {
      frame.trimToHandOut(scratch.m_intermediates);
      scratch.m_pictures.clear();
    }
  } loan{scratch, *frame};
  // The stored copies of the frame's held pictures are read by this frame
  // only: their blocks go back to their videos for the frames after it.
  struct StoredPicturesRelease {
    PCCDecoder& decoder;
    PCCDecodingContext& context;
    uint32_t frameIndex;
    ~StoredPicturesRelease() { decoder.releaseStoredPictures(context, frameIndex); }
  } storedPictures{*this, context, frameIndex};
  frame->takeIntermediateStorage(scratch.m_intermediates);
  prepareFramePictures(context, frameIndex, recon.getColorConverter(), scratch);
  // What the slot's object borrows for this frame only: it holds none of it
  // once the frame is reconstructed.
  ReconFrameJob job;
  job.seqParams = &m_seqParams;
  job.plan = &m_framePlan;
  job.pictures = &scratch.m_pictures;
  job.scratch = &scratch.m_recon;
  job.board = m_workers ? &m_patchBoard : nullptr;
  job.helper = m_workers ? &m_helperScratch[std::min(args.thread, MAX_WORKER_THREADS)] : nullptr;
  job.handOutOnly = true;
  bool ok = true;
  // Only attribute 0 colours points, so only its auxiliary colours are read.
  if (context.getAuxAttributeVideoFlag() && args.attributeCount > 0) {
    const uint32_t partitions = uint32_t(args.attributeInformation->getAttributeDimensionPartitionsMinus1(0)) + 1;
    for (uint32_t p = 0; p < partitions && ok; ++p) {
      printStdout("generateRawPointsAttributefromVideo attrIndex = %d attrPartitionIndex = %d \n", 0,
                  static_cast<int>(p));
      ok = recon.generateRawPointsAttributefromVideo(atlasFrame, *context.getAuxAttributeVideo(0, p), frameIndex);
    }
  }
  if (ok) {
    const AttributeVideoList& attributeVideos =
        args.attributeCount > 0 ? context.getAttributeVideos(0, 0) : m_noAttributeVideos;
    ok = recon.reconstructFrame(job, *frame, atlasFrame, context.getOccupancyVideo().getFrame(frameIndex),
                                context.getGeometryVideos(), &context.getAuxGeometryVideo(), attributeVideos,
                                m_attributeMapAbsoluteCoding, frameParams) == 0 &&
         !recon.hadFailure();
  }
  return ok;
}

}  // namespace pcc
