// The two-map pixel pass of a tile shared with the other threads of the frame
// stage: the tile's thread works through runs of patches from the front,
// others take runs from the back into points of their own, and once every
// run is made those points are copied after the tile thread's own, in run
// order, the copies shared out as the runs were, so the tile's points are
// those a pass on one thread gives. A thread waiting for runs others make
// makes runs of other tiles meanwhile.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "Decoder/ReconPC.h"
#include "Platform/ResidentMemory.h"

namespace pcc {

namespace {

// Runs a tile's pass is cut into: a few per thread of a stage, so that a
// thread that falls behind leaves little for the others to wait on.
constexpr uint32_t SHARED_RUNS = 48;
static_assert(SHARED_RUNS <= PatchShare::MAX_RUNS);

}  // namespace

bool ReconPC::visitSharedTwoMapPatches(PointSink& sink, std::vector<PCCPatch>& patches) {
  const size_t patchCount = patches.size();
  // A block row of a patch stands for as much work as it has blocks.
  uint64_t total = 0;
  for (size_t i = 0; i < patchCount; ++i) {
    const size_t p = patchAtVisit(i, patchCount);
    patches[p].setPatchIndex(static_cast<uint16_t>(p));
    total += uint64_t(patches[p].getSizeU0()) * patches[p].getSizeV0();
  }
  // Runs end at the first row boundary where the blocks before them reach
  // the next of SHARED_RUNS even shares of the total; shares that end inside
  // one row make no run of their own.
  PatchShare& share = m_share;
  share.owner = this;
  uint32_t runs = 0;
  uint32_t nextShare = 1;
  uint64_t before = 0;
  share.runStart[0] = {};
  for (size_t i = 0; i < patchCount && nextShare < SHARED_RUNS; ++i) {
    const PCCPatch& patch = patches[patchAtVisit(i, patchCount)];
    const uint64_t rowBlocks = patch.getSizeU0();
    const uint32_t rows = patch.getSizeV0();
    for (; rowBlocks > 0 && nextShare < SHARED_RUNS; ++nextShare) {
      const uint64_t reach = (uint64_t(nextShare) * total + SHARED_RUNS - 1) / SHARED_RUNS;
      const uint64_t row = reach > before ? (reach - before + rowBlocks - 1) / rowBlocks : 0;
      if (row >= rows) {
        break;
      }
      const PatchShare::Position& last = share.runStart[runs];
      if (i > last.visit || row > last.row) {
        share.runStart[++runs] = {static_cast<uint32_t>(i), static_cast<uint32_t>(row)};
      }
    }
    before += rowBlocks * rows;
  }
  share.runStart[++runs] = {static_cast<uint32_t>(patchCount), 0};
  share.runCount = runs;
  m_shareSink = sink;
  m_sharePatches = &patches;

  m_board->publish(share);
  // However the pass ends, no other thread reads the tile after it.
  struct Withdrawal {
    PatchShareBoard& board;
    PatchShare& share;
    ~Withdrawal() { board.withdraw(share); }
  } withdrawal{*m_board, share};
  uint32_t run = 0;
  size_t largestRun = 0;
  while (m_board->takeFront(share, run)) {
    const size_t before = sink.positions->size() + sink.staged;
    visitSharedRun(sink, run);
    largestRun = std::max(largestRun, sink.positions->size() + sink.staged - before);
  }
  m_board->noteRun(largestRun);
  // The runs others took, in run order after the owner's: once every one is
  // made, their places are known, and the copies into them are shared out
  // as the runs were.
  const PatchShareBoard::RunFn help = m_helper != nullptr ? &ReconPC::runSharedPatches : nullptr;
  const uint32_t firstPart = run;
  size_t partPoints = 0;
  for (uint32_t r = firstPart; r < share.runCount; ++r) {
    const SharedPatchPoints* part = m_board->waitFor(share, r, help, m_helper);
    if (part == nullptr) {
      return false;
    }
    m_partAt[r] = partPoints;
    partPoints += part->points.getPointCount();
    sink.coordinateBits |= part->coordinateBits;
  }
  if (firstPart == share.runCount) {
    return true;
  }
  sink.growForParts(partPoints, m_partBases);
  m_copySink = &sink;
  m_board->publishCopies(share, firstPart);
  while (m_board->takeFront(share, run)) {
    copySharedRun(run, *share.points[run]);
    m_board->giveBack(share, run);
  }
  for (; run < share.runCount; ++run) {
    m_board->waitFor(share, run, help, m_helper);
  }
  return !share.copyFailed;
}

void ReconPC::copySharedRun(uint32_t run, const SharedPatchPoints& part) const {
  m_copySink->copyPart(part, m_partBases, m_partAt[run]);
}

void ReconPC::visitSharedRun(PointSink& sink, uint32_t run) {
  const std::vector<PCCPatch>& patches = *m_sharePatches;
  const size_t patchCount = patches.size();
  const PatchShare::Position first = m_share.runStart[run];
  const PatchShare::Position end = m_share.runStart[run + 1];
  for (uint32_t i = first.visit; i < patchCount && (i < end.visit || (i == end.visit && end.row > 0)); ++i) {
    const size_t p = patchAtVisit(i, patchCount);
    reconstructTwoMapPatch(sink, patches[p], static_cast<uint16_t>(p + 1), i == first.visit ? first.row : 0,
                           i == end.visit ? end.row : UINT32_MAX);
  }
}

void ReconPC::prepareHelperScratch(HelperScratch& helper) {
  if (helper.m_stage == nullptr) {
    helper.m_stage = std::make_unique<SinkStage>();
  }
}

void ReconPC::makeSharedRun(uint32_t run, HelperScratch& helper, SharedPatchPoints& part) {
  prepareHelperScratch(helper);
  PCCPointSet& points = part.points;
  points.getPositions().clear();
  points.getTilePatchIndexes().clear();
  points.getBoundaryPointTypes().clear();
  points.getColors16bits().clear();
  part.pixels.clear();
  // The tile's sink, into the part's arrays of the same kinds.
  PointSink sink = m_shareSink;
  sink.stage = helper.m_stage.get();
  sink.staged = 0;
  sink.coordinateBits = 0;
  sink.positions = &points.getPositions();
  sink.tilePatch = sink.tilePatch != nullptr ? &points.getTilePatchIndexes() : nullptr;
  sink.boundaryTypes = sink.boundaryTypes != nullptr ? &points.getBoundaryPointTypes() : nullptr;
  sink.colors = sink.colors != nullptr ? &points.getColors16bits() : nullptr;
  sink.pixels = sink.pixels != nullptr ? &part.pixels : nullptr;
  if (sink.colourOutput != nullptr) {
    sink.colourOutput = &points;
    sink.converter = &helper.m_converter;
  }
  reserveSharedRun(sink, part);
  // The part's points are copied again, into the tile's arrays.
  sink.streamsOut = false;
  visitSharedRun(sink, run);
  sink.flush();
  part.coordinateBits = sink.coordinateBits;
}

void ReconPC::reserveSharedRun(const PointSink& sink, SharedPatchPoints& part) {
  // A set the board keeps has the pages of all its room written after the
  // stage; a new one takes them at once here.
  const size_t room = part.room;
  PCCPointSet& points = part.points;
  reserveResident(points.getPositions(), room, room);
  if (sink.tilePatch != nullptr) {
    reserveResident(points.getTilePatchIndexes(), room, room);
  }
  if (sink.boundaryTypes != nullptr) {
    reserveResident(points.getBoundaryPointTypes(), room, room);
  }
  if (sink.colors != nullptr) {
    reserveResident(points.getColors16bits(), room, room);
  }
  if (sink.pixels != nullptr) {
    reserveResident(part.pixels, room, room);
  }
  if (sink.colourOutput != nullptr && room != 0 && room <= INT32_MAX &&
      !points.reserveColorBuffer(static_cast<uint32_t>(room), 8, 0, static_cast<uint32_t>(room))) {
    throw std::bad_alloc();
  }
}

bool ReconPC::runSharedPatches(void* context, PatchShare& share, uint32_t run, SharedPatchPoints& points) {
  try {
    if (share.copying) {
      share.owner->copySharedRun(run, points);
    } else {
      share.owner->makeSharedRun(run, *static_cast<HelperScratch*>(context), points);
    }
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace pcc
