// The frame job queue: jobs in frame order, each once, a capacity that only
// grows, and a frame stage of eight threads (seven pool workers and the
// calling thread) taking jobs under the queue's lock.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "Decoder/PCCDecoder.h"
#include "Decoder/PCCJobQueue.h"

namespace pcc {
namespace {

// Pops every job left (taking the lock for each pop, as a frame stage does)
// and returns them with the end flag of the final, empty pop.
std::vector<FrameJob> drain(PCCJobQueue& queue, bool& end) {
  std::vector<FrameJob> jobs;
  for (;;) {
    queue.lock();
    const FrameJob* job = queue.pop(end);
    queue.unlock();
    if (job == nullptr) {
      return jobs;
    }
    EXPECT_FALSE(end);
    jobs.push_back(*job);
  }
}

void expectJobsInFrameOrder(const std::vector<FrameJob>& jobs, uint32_t count) {
  ASSERT_EQ(jobs.size(), count);
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(jobs[i].slot, i);
    EXPECT_EQ(jobs[i].frameIndex, i);
  }
}

TEST(PCCJobQueue, HandsOutEachFrameOnceInOrderThenOnlyNull) {
  PCCJobQueue queue;
  ASSERT_EQ(queue.alloc(64), 0);
  EXPECT_EQ(queue.getCapacity(), 64u);
  queue.reset(5, 5);
  bool end = true;
  expectJobsInFrameOrder(drain(queue, end), 5);
  EXPECT_FALSE(end);  // 5 of 64 entries walked
  for (int i = 0; i < 3; ++i) {
    queue.lock();
    EXPECT_EQ(queue.pop(end), nullptr);
    queue.unlock();
  }
  // A new stage starts again at frame 0.
  queue.reset(3, 64);
  expectJobsInFrameOrder(drain(queue, end), 3);
}

TEST(PCCJobQueue, AStageOfNoFramesHandsOutNothing) {
  PCCJobQueue queue;
  ASSERT_EQ(queue.alloc(64), 0);
  queue.reset(0, 0);
  bool end = true;
  EXPECT_TRUE(drain(queue, end).empty());
  // Never allocated: still nothing, and no array is needed for it.
  PCCJobQueue empty;
  empty.reset(0, 0);
  EXPECT_TRUE(drain(empty, end).empty());
  EXPECT_TRUE(end);
}

TEST(PCCJobQueue, TheEndFlagIsSetOnceTheWholeArrayIsWalked) {
  PCCJobQueue queue;
  ASSERT_EQ(queue.alloc(3), 0);
  queue.reset(3, 3);
  bool end = false;
  expectJobsInFrameOrder(drain(queue, end), 3);
  EXPECT_TRUE(end);
}

TEST(PCCJobQueue, TheCapacityGrowsWithTheStageAndNeverShrinks) {
  PCCJobQueue queue;
  ASSERT_EQ(queue.alloc(4), 0);
  EXPECT_EQ(queue.getCapacity(), 4u);
  bool end = false;
  queue.reset(10, 10);
  EXPECT_EQ(queue.getCapacity(), 10u);
  expectJobsInFrameOrder(drain(queue, end), 10);
  queue.reset(3, 3);
  EXPECT_EQ(queue.getCapacity(), 10u);
  expectJobsInFrameOrder(drain(queue, end), 3);
  // An existing array is kept whatever capacity alloc is asked for.
  EXPECT_EQ(queue.alloc(100), 0);
  EXPECT_EQ(queue.getCapacity(), 10u);
  // Without alloc, the first stage makes the array.
  PCCJobQueue fresh;
  fresh.reset(2, 2);
  EXPECT_EQ(fresh.getCapacity(), 2u);
  expectJobsInFrameOrder(drain(fresh, end), 2);
}

TEST(PCCJobQueue, AReleasedQueueHasNoCapacityAndAllocatesForItsNextStage) {
  PCCJobQueue queue;
  ASSERT_EQ(queue.alloc(64), 0);
  queue.release();
  EXPECT_EQ(queue.getCapacity(), 0u);
  EXPECT_EQ(queue.getNumJobs(), 0u);
  bool end = false;
  EXPECT_TRUE(drain(queue, end).empty());
  queue.reset(4, 4);
  expectJobsInFrameOrder(drain(queue, end), 4);
  ASSERT_EQ(queue.alloc(8), 0);
  EXPECT_EQ(queue.getCapacity(), 4u);
}

// What the frame stage's threads share: the queue and one counter per frame.
struct FrameStage {
  PCCJobQueue* queue = nullptr;
  std::array<std::atomic<int>, 64> taken{};
  std::array<std::atomic<int>, 8> byThread{};
};

void takeJobs(FrameStage& stage, int thread) {
  for (;;) {
    bool end = false;
    stage.queue->lock();
    const FrameJob* job = stage.queue->pop(end);
    stage.queue->unlock();
    if (job == nullptr || end) {
      return;
    }
    ++stage.taken[job->frameIndex];
    ++stage.byThread[thread];
  }
}

int32_t takeJobsHook(void* stage, void* thread) {
  takeJobs(*static_cast<FrameStage*>(stage), static_cast<int>(reinterpret_cast<intptr_t>(thread)));
  return 1;
}

TEST(PCCJobQueue, EightThreadsTakeSixtyFourJobsEachExactlyOnce) {
  PCCDecoder decoder;
  decoder.init(PCCDecoderOptions(), 7);
  ThreadWorker* workers = decoder.getWorkers();
  ASSERT_NE(workers, nullptr);
  const ThreadWorkerInterface* winterface = getThreadWorkerInterface();
  for (int iteration = 0; iteration < 300; ++iteration) {
    FrameStage stage;
    stage.queue = &decoder.getJobQueue();
    stage.queue->reset(64, 64);
    for (int w = 0; w < 7; ++w) {
      workers[w].hadError = 0;
      workers[w].hook = &takeJobsHook;
      workers[w].data1 = &stage;
      workers[w].data2 = reinterpret_cast<void*>(intptr_t(w + 1));
      winterface->launch(&workers[w]);
    }
    takeJobs(stage, 0);
    for (int w = 0; w < 7; ++w) {
      ASSERT_EQ(winterface->sync(&workers[w]), 1);
    }
    int total = 0;
    for (int frame = 0; frame < 64; ++frame) {
      ASSERT_EQ(stage.taken[frame].load(), 1) << "frame " << frame << ", iteration " << iteration;
    }
    for (const auto& count : stage.byThread) {
      total += count.load();
    }
    ASSERT_EQ(total, 64);
  }
  decoder.stop();
}

}  // namespace
}  // namespace pcc
