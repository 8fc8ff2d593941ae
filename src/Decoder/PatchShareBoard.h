#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace pcc {

class ReconPC;
struct SharedPatchPoints;

// One tile's pixel pass cut into runs of consecutive block rows of its
// patches (in visit order), which the other threads of a frame stage may take
// while the tile's own thread works through them from the front. Runs taken
// by others are those from back on: their points follow the owner's, in run
// order.
struct PatchShare {
  static constexpr uint32_t MAX_RUNS = 64;
  // Block row row of the patch at visit position visit.
  struct Position {
    uint32_t visit = 0;
    uint32_t row = 0;
  };
  ReconPC* owner = nullptr;
  uint32_t runCount = 0;
  // Run r is from runStart[r] up to runStart[r + 1].
  Position runStart[MAX_RUNS + 1] = {};
  // Guarded by the board once published: runs front to back - 1 are free,
  // the owner's are before front, the others' from back on.
  uint32_t front = 0;
  uint32_t back = 0;
  bool done[MAX_RUNS] = {};
  // The points of each run another thread made (null when it failed), until
  // the owner gives them back to the board.
  SharedPatchPoints* points[MAX_RUNS] = {};
  // Set once every run is made: the runs free again are copies of the
  // points others made into the tile's arrays, each at a place the owner
  // has made for it. A copy that failed sets copyFailed.
  bool copying = false;
  bool copyFailed = false;
  // Guarded by the board: the run the owner sleeps on, NO_RUN while it does
  // not sleep, EVERY_RUN while it waits for all it left to others. Runs done
  // meanwhile wake it only when it waits for them.
  static constexpr uint32_t NO_RUN = MAX_RUNS;
  static constexpr uint32_t EVERY_RUN = MAX_RUNS + 1;
  uint32_t awaited = NO_RUN;
  // Signalled when a run others took is done and the owner waits for it.
  std::condition_variable runDone;
};

// Where the threads of one frame stage meet: each thread runs its frames, and
// once no frame is left to start, takes runs of the shares other frames have
// published, until every frame of the stage has ended. One board per
// decoder; shares are published only while a stage runs.
class PatchShareBoard {
 public:
  // Makes a run of share into points (which it empties first), or, with the
  // share's copies published, copies the run's points out; false when it
  // failed. context is the thread's, as given to help.
  using RunFn = bool (*)(void* context, PatchShare& share, uint32_t run, SharedPatchPoints& points);
  static constexpr uint32_t MAX_SHARES = 64;

  PatchShareBoard();
  ~PatchShareBoard();
  PatchShareBoard(const PatchShareBoard&) = delete;
  PatchShareBoard& operator=(const PatchShareBoard&) = delete;

  // Before the stage's threads start: frameCount frames will end. Once the
  // last of them has ended, the board keeps keptPointSets point sets (or
  // the most an earlier stage asked for) and their memory for the next
  // stages, each with room for the largest run made.
  void open(uint32_t frameCount, uint32_t keptPointSets = 0);
  // One of the stage's frames has ended, however it ended.
  void frameEnded();

  // The owner's side. publish makes the share's runs free (a share the board
  // has no room for stays the owner's alone); takeFront hands the owner the
  // next free run, or false with run the first of those others took (the
  // run count when none). waitFor waits for such a run and gives its points
  // (null when it failed); while it is not done, the owner makes free runs
  // of other shares with fn and context as a helper does (fn null: it only
  // waits). giveBack returns the points to their thread. withdraw
  // waits for every run others took, gives back what the owner did not, and
  // takes the share off the board: the owner calls it before the share, its
  // tile or anything the runs read changes.
  void publish(PatchShare& share);
  // Once the owner has every run others made (waitFor): runs first to the
  // run count are free again, as copies of their points; takeFront and
  // waitFor then hand out and wait for copies as they did for runs. A copy
  // another thread made gives its points back; the owner gives back those
  // of the copies it made (or withdraw does).
  void publishCopies(PatchShare& share, uint32_t first);
  bool takeFront(PatchShare& share, uint32_t& run);
  SharedPatchPoints* waitFor(PatchShare& share, uint32_t run, RunFn fn = nullptr, void* context = nullptr);
  void giveBack(PatchShare& share, uint32_t run);
  void withdraw(PatchShare& share);

  // A helper's side: takes free runs from the back of the share with the most
  // of them and makes them with fn into points of the board's, until every
  // frame has ended. Points go back to the board once their owner has them
  // appended; the board keeps them (and their memory) for the next runs of
  // the stage, as many as are waiting to be appended at once, and for the
  // next stages as many as open() says.
  void help(RunFn fn, void* context);
  // The owner's side: the most points one of the runs it made itself gave.
  // Kept sets get room for the largest run of every thread, so that the
  // room is that of the stream's largest run from its first stage on, not
  // of whichever runs the helpers happened to take.
  void noteRun(size_t points);
  // Point sets the board holds (tests and diagnostics).
  size_t getNumPointSets();
  // Once every frame of a stage has ended and its threads have left help(),
  // before the board opens again: whether kept sets still lack the pages of
  // their room, and the writing of those pages, which any number of threads
  // may share.
  bool hasUnwritten();
  void writeUnwritten();

 private:
  void release(PatchShare& share, uint32_t run);
  // Makes one free run, from the back of the share with the most of them,
  // with the lock released meanwhile; false when no share has a free run.
  bool makeOneRun(std::unique_lock<std::mutex>& lock, RunFn fn, void* context);
  // A point set no run holds, made when there is none, with its room set to
  // the largest run made; null when it cannot be made. Of the free sets it
  // takes the smallest that has that room, else the largest. Runs under the
  // lock.
  SharedPatchPoints* takeFreePoints();
  // At the end of a stage, when every point set is free: the board keeps
  // the most sets any stage's open() asked for, the sets beyond going first
  // (those whose pages are not written, then the smallest), and makes the
  // rest. How many runs wait at once depends on how the threads meet: were
  // every set kept, the board would grow, stage after stage, towards the
  // most that ever waited, and a stage that needs one more set than any
  // before meets fresh pages. So every kept set gets room for the largest
  // run made, its pages written once: what the board keeps follows the
  // largest run and the number of threads, and later stages take it without
  // faults. The sets to write are listed here, under the lock, and written
  // after the stage (writeUnwritten).
  void settlePointSets();
  // Writes listed sets until none is left, each outside the lock.
  void writeUnwritten(std::unique_lock<std::mutex>& lock);
  void noteRunLocked(size_t points);
  // Which arrays of a point set runs fill.
  struct ArraysInUse {
    bool tilePatch = false;
    bool boundaryTypes = false;
    bool colors = false;
    bool pixels = false;
    bool colourOutput = false;
  };
  // Gives those arrays of set (positions always) room for room points and
  // writes their pages once.
  static void writeRoom(SharedPatchPoints& set, const ArraysInUse& arrays, size_t room);
  // Points a set holds without growing.
  static size_t capacityOf(const SharedPatchPoints& points);

  std::mutex m_mutex;
  // Signalled when runs are published and when the last frame ends.
  std::condition_variable m_workPosted;
  PatchShare* m_shares[MAX_SHARES] = {};
  uint32_t m_shareCount = 0;
  uint32_t m_framesRunning = 0;
  uint32_t m_keptPointSets = 0;
  // The room every set is given: a quarter more than the most points a run
  // has made on this board.
  size_t m_room = 0;
  // The sets kept from stage to stage.
  uint32_t m_keptTarget = 0;
  // The arrays runs have filled, and the kept sets whose pages are still to
  // be written for the room.
  ArraysInUse m_arraysInUse;
  std::vector<SharedPatchPoints*> m_unwritten;
  std::vector<std::unique_ptr<SharedPatchPoints>> m_points;
  std::vector<SharedPatchPoints*> m_freePoints;
};

}  // namespace pcc
