#include "Decoder/PatchShareBoard.h"

#include <new>

#include "Decoder/ReconPC.h"

namespace pcc {

PatchShareBoard::PatchShareBoard() = default;
PatchShareBoard::~PatchShareBoard() = default;

void PatchShareBoard::open(uint32_t frameCount, uint32_t keptPointSets) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_shareCount = 0;
  m_framesRunning = frameCount;
  m_keptPointSets = keptPointSets;
}

void PatchShareBoard::frameEnded() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_framesRunning > 0 && --m_framesRunning == 0) {
    trimPointSets();
    m_workPosted.notify_all();
  }
}

void PatchShareBoard::trimPointSets() {
  // A set still out (a run whose owner has not given it back) keeps them all.
  if (m_points.size() <= m_keptPointSets || m_freePoints.size() != m_points.size()) {
    return;
  }
  m_points.resize(m_keptPointSets);
  m_freePoints.clear();
  for (const std::unique_ptr<SharedPatchPoints>& points : m_points) {
    m_freePoints.push_back(points.get());
  }
}

size_t PatchShareBoard::getNumPointSets() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_points.size();
}

void PatchShareBoard::publish(PatchShare& share) {
  std::lock_guard<std::mutex> lock(m_mutex);
  share.front = 0;
  share.back = share.runCount;
  for (uint32_t r = 0; r < share.runCount; ++r) {
    share.done[r] = false;
    share.points[r] = nullptr;
  }
  if (m_shareCount == MAX_SHARES) {
    return;
  }
  m_shares[m_shareCount++] = &share;
  m_workPosted.notify_all();
}

bool PatchShareBoard::takeFront(PatchShare& share, uint32_t& run) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (share.front < share.back) {
    run = share.front++;
    return true;
  }
  run = share.back;
  return false;
}

SharedPatchPoints* PatchShareBoard::waitFor(PatchShare& share, uint32_t run) {
  std::unique_lock<std::mutex> lock(m_mutex);
  share.runDone.wait(lock, [&] { return share.done[run]; });
  return share.points[run];
}

void PatchShareBoard::release(PatchShare& share, uint32_t run) {
  if (share.points[run] != nullptr) {
    m_freePoints.push_back(share.points[run]);
    share.points[run] = nullptr;
  }
}

SharedPatchPoints* PatchShareBoard::takeFreePoints() {
  if (m_freePoints.empty()) {
    try {
      // Room in the free list for every point set the board holds, so that
      // giving one back never allocates.
      m_freePoints.reserve(m_points.size() + 1);
      m_points.push_back(std::make_unique<SharedPatchPoints>());
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    m_freePoints.push_back(m_points.back().get());
  }
  SharedPatchPoints* points = m_freePoints.back();
  m_freePoints.pop_back();
  return points;
}

void PatchShareBoard::giveBack(PatchShare& share, uint32_t run) {
  std::lock_guard<std::mutex> lock(m_mutex);
  release(share, run);
}

void PatchShareBoard::withdraw(PatchShare& share) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // No run is left free, so none is taken after this.
  share.front = share.back;
  share.runDone.wait(lock, [&] {
    for (uint32_t r = share.back; r < share.runCount; ++r) {
      if (!share.done[r]) {
        return false;
      }
    }
    return true;
  });
  for (uint32_t r = share.back; r < share.runCount; ++r) {
    release(share, r);
  }
  for (uint32_t i = 0; i < m_shareCount; ++i) {
    if (m_shares[i] == &share) {
      m_shares[i] = m_shares[--m_shareCount];
      break;
    }
  }
}

void PatchShareBoard::help(RunFn fn, void* context) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    PatchShare* chosen = nullptr;
    uint32_t mostFree = 0;
    for (uint32_t i = 0; i < m_shareCount; ++i) {
      const uint32_t free = m_shares[i]->back - m_shares[i]->front;
      if (free > mostFree) {
        mostFree = free;
        chosen = m_shares[i];
      }
    }
    if (chosen != nullptr) {
      const uint32_t run = --chosen->back;
      SharedPatchPoints* points = takeFreePoints();
      lock.unlock();
      bool made = false;
      if (points != nullptr) {
        try {
          made = fn(context, *chosen, run, *points);
        } catch (...) {
          made = false;
        }
      }
      lock.lock();
      if (!made && points != nullptr) {
        m_freePoints.push_back(points);
        points = nullptr;
      }
      chosen->points[run] = points;
      chosen->done[run] = true;
      chosen->runDone.notify_one();
      continue;
    }
    if (m_framesRunning == 0) {
      return;
    }
    m_workPosted.wait(lock);
  }
}

}  // namespace pcc
