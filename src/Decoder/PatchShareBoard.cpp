#include "Decoder/PatchShareBoard.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Decoder/ReconPC.h"
#include "Platform/ResidentMemory.h"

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
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_framesRunning > 0 && --m_framesRunning == 0) {
    settlePointSets();
    lock.unlock();
    m_workPosted.notify_all();
  }
}

size_t PatchShareBoard::capacityOf(const SharedPatchPoints& points) {
  return points.points.getPositions().capacity();
}

namespace {

// Gives the array room for room elements and makes their pages resident
// (writing its bytes once where that cannot be done), leaving it empty.
template <typename Array>
void writeRoom(Array& array, size_t room) {
  array.clear();
  array.reserve(room);
  if (!makeResidentForWriting(array.data(), room * sizeof(*array.data()))) {
    array.resize(room);
    std::memset(static_cast<void*>(array.data()), 0, room * sizeof(*array.data()));
    array.clear();
  }
}

}  // namespace

void PatchShareBoard::writeRoom(SharedPatchPoints& set, const ArraysInUse& arrays, size_t room) {
  PCCPointSet& points = set.points;
  pcc::writeRoom(points.getPositions(), room);
  if (arrays.tilePatch) {
    pcc::writeRoom(points.getTilePatchIndexes(), room);
  }
  if (arrays.boundaryTypes) {
    pcc::writeRoom(points.getBoundaryPointTypes(), room);
  }
  if (arrays.colors) {
    pcc::writeRoom(points.getColors16bits(), room);
  }
  if (arrays.pixels) {
    pcc::writeRoom(set.pixels, room);
  }
  if (arrays.colourOutput && room <= INT32_MAX && points.reserveColorBuffer(static_cast<uint32_t>(room), 8, 0) &&
      !makeResidentForWriting(points.getColorBufferBlock(), points.getColorBufferCapacity())) {
    std::memset(points.getColorBufferBlock(), 0, points.getColorBufferCapacity());
  }
  set.written = room;
}

void PatchShareBoard::settlePointSets() {
  // A set still out (a run whose owner has not given it back) keeps them all.
  if (m_freePoints.size() != m_points.size() || m_points.empty()) {
    return;
  }
  // The most any stage has asked for: stages of other frame counts run on
  // other numbers of threads, and a count that moved with them would drop
  // sets one stage and make them again the next.
  m_keptTarget = std::max(m_keptTarget, m_keptPointSets);
  if (m_points.size() > m_keptTarget) {
    // Those whose pages are written stay, then the largest.
    std::nth_element(m_points.begin(), m_points.begin() + m_keptTarget, m_points.end(),
                     [](const std::unique_ptr<SharedPatchPoints>& a, const std::unique_ptr<SharedPatchPoints>& b) {
                       return a->written != b->written ? a->written > b->written : capacityOf(*a) > capacityOf(*b);
                     });
    m_points.resize(m_keptTarget);
  }
  // The arrays the runs have filled.
  ArraysInUse& arrays = m_arraysInUse;
  for (const std::unique_ptr<SharedPatchPoints>& set : m_points) {
    const PCCPointSet& points = set->points;
    arrays.tilePatch = arrays.tilePatch || points.getTilePatchIndexes().capacity() != 0;
    arrays.boundaryTypes = arrays.boundaryTypes || points.getBoundaryPointTypes().capacity() != 0;
    arrays.colors = arrays.colors || points.getColors16bits().capacity() != 0;
    arrays.pixels = arrays.pixels || set->pixels.capacity() != 0;
    arrays.colourOutput = arrays.colourOutput || points.getColorBufferBlock() != nullptr;
  }
  // Every kept set, those the kept count adds included, is to get room for
  // the largest run, its pages written: later stages take them without a
  // fault, however the threads meet. The stage's threads write them as they
  // leave help(), outside the lock.
  m_unwritten.clear();
  try {
    m_freePoints.reserve(m_keptTarget);
    m_unwritten.reserve(m_keptTarget);
    while (m_points.size() < m_keptTarget) {
      m_points.push_back(std::make_unique<SharedPatchPoints>());
    }
  } catch (const std::bad_alloc&) {
    // The sets stay as they are: runs grow them.
  }
  m_freePoints.clear();
  for (const std::unique_ptr<SharedPatchPoints>& set : m_points) {
    m_freePoints.push_back(set.get());
    if (set->written < m_room && m_unwritten.size() < m_unwritten.capacity()) {
      m_unwritten.push_back(set.get());
    }
  }
}

bool PatchShareBoard::hasUnwritten() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_unwritten.empty();
}

void PatchShareBoard::writeUnwritten() {
  std::unique_lock<std::mutex> lock(m_mutex);
  writeUnwritten(lock);
}

void PatchShareBoard::writeUnwritten(std::unique_lock<std::mutex>& lock) {
  // No stage uses the board until it opens again, and no run is left to
  // take a set: each set is written by one thread, unlocked.
  while (!m_unwritten.empty()) {
    SharedPatchPoints* set = m_unwritten.back();
    m_unwritten.pop_back();
    const ArraysInUse arrays = m_arraysInUse;
    const size_t room = m_room;
    lock.unlock();
    try {
      writeRoom(*set, arrays, room);
    } catch (const std::bad_alloc&) {
      // A run grows it.
    }
    lock.lock();
  }
}

void PatchShareBoard::noteRunLocked(size_t points) {
  // A quarter more than the largest run: each new largest has every kept
  // set grow.
  if (points > m_room) {
    m_room = points + points / 4;
  }
}

void PatchShareBoard::noteRun(size_t points) {
  std::lock_guard<std::mutex> lock(m_mutex);
  noteRunLocked(points);
}

size_t PatchShareBoard::getNumPointSets() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_points.size();
}

void PatchShareBoard::publish(PatchShare& share) {
  std::unique_lock<std::mutex> lock(m_mutex);
  share.front = 0;
  share.back = share.runCount;
  share.copying = false;
  share.copyFailed = false;
  for (uint32_t r = 0; r < share.runCount; ++r) {
    share.done[r] = false;
    share.points[r] = nullptr;
  }
  if (m_shareCount == MAX_SHARES) {
    return;
  }
  m_shares[m_shareCount++] = &share;
  lock.unlock();
  m_workPosted.notify_all();
}

void PatchShareBoard::publishCopies(PatchShare& share, uint32_t first) {
  std::unique_lock<std::mutex> lock(m_mutex);
  share.copying = true;
  share.front = std::min(first, share.runCount);
  share.back = share.runCount;
  for (uint32_t r = share.front; r < share.runCount; ++r) {
    share.done[r] = false;
  }
  lock.unlock();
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

SharedPatchPoints* PatchShareBoard::waitFor(PatchShare& share, uint32_t run, RunFn fn, void* context) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The owner's own share has no free run left: what it makes meanwhile is
  // other tiles' work, never a wait on its own.
  while (!share.done[run] && fn != nullptr && makeOneRun(lock, fn, context)) {
  }
  share.awaited = run;
  share.runDone.wait(lock, [&] { return share.done[run]; });
  share.awaited = PatchShare::NO_RUN;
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
  // The smallest set with room for the largest run, else the largest set:
  // the fewest pages a run may have to add.
  // A set of exactly that room is the best there is.
  size_t best = 0;
  size_t bestCapacity = capacityOf(*m_freePoints[0]);
  for (size_t i = 1; i < m_freePoints.size() && bestCapacity != m_room; ++i) {
    const size_t capacity = capacityOf(*m_freePoints[i]);
    if (bestCapacity < m_room ? capacity > bestCapacity : capacity >= m_room && capacity < bestCapacity) {
      best = i;
      bestCapacity = capacity;
    }
  }
  SharedPatchPoints* points = m_freePoints[best];
  m_freePoints[best] = m_freePoints.back();
  m_freePoints.pop_back();
  points->room = m_room;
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
  share.awaited = PatchShare::EVERY_RUN;
  share.runDone.wait(lock, [&] {
    for (uint32_t r = share.back; r < share.runCount; ++r) {
      if (!share.done[r]) {
        return false;
      }
    }
    return true;
  });
  share.awaited = PatchShare::NO_RUN;
  // Every run before back is done (the owner's own, or copies it made):
  // the points still held go back, wherever the pass left off.
  for (uint32_t r = 0; r < share.runCount; ++r) {
    release(share, r);
  }
  for (uint32_t i = 0; i < m_shareCount; ++i) {
    if (m_shares[i] == &share) {
      m_shares[i] = m_shares[--m_shareCount];
      break;
    }
  }
}

bool PatchShareBoard::makeOneRun(std::unique_lock<std::mutex>& lock, RunFn fn, void* context) {
  PatchShare* chosen = nullptr;
  uint32_t mostFree = 0;
  for (uint32_t i = 0; i < m_shareCount; ++i) {
    const uint32_t free = m_shares[i]->back - m_shares[i]->front;
    if (free > mostFree) {
      mostFree = free;
      chosen = m_shares[i];
    }
  }
  if (chosen == nullptr) {
    return false;
  }
  const uint32_t run = --chosen->back;
  // A copy reads the points the run made, which stay the run's.
  const bool copying = chosen->copying;
  SharedPatchPoints* points = copying ? chosen->points[run] : takeFreePoints();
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
  if (copying) {
    // Copied, the points go back at once.
    chosen->copyFailed = chosen->copyFailed || !made;
    release(*chosen, run);
  } else {
    if (made) {
      noteRunLocked(points->points.getPointCount());
    } else if (points != nullptr) {
      m_freePoints.push_back(points);
      points = nullptr;
    }
    chosen->points[run] = points;
  }
  chosen->done[run] = true;
  if (chosen->awaited == run || chosen->awaited == PatchShare::EVERY_RUN) {
    chosen->runDone.notify_one();
  }
  return true;
}

void PatchShareBoard::help(RunFn fn, void* context) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (makeOneRun(lock, fn, context)) {
      continue;
    }
    if (m_framesRunning == 0) {
      return;
    }
    m_workPosted.wait(lock);
  }
}

}  // namespace pcc
