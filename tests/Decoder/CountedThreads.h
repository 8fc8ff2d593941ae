#pragma once

// A start function for the worker tests: it counts the threads started and the
// threads whose entry has returned, and can refuse one start call by its
// number. Installed for the life of a CountedThreads object, which puts the
// previous start function back.

#include <atomic>
#include <thread>

#include "Platform/Thread.h"

namespace pcc::test {

class CountedThreads {
 public:
  static constexpr int NEVER = -1;
  // Threads of one test alive at the same time, at most.
  static constexpr int MAX_STARTS = 256;

  // failingCall: the number (0 = first) of the start call to refuse.
  explicit CountedThreads(int failingCall = NEVER) {
    s_calls = 0;
    s_started = 0;
    s_exited = 0;
    s_failingCall = failingCall;
    m_previous = setThreadStartFunction(&start);
  }
  ~CountedThreads() { setThreadStartFunction(m_previous); }
  CountedThreads(const CountedThreads&) = delete;
  CountedThreads& operator=(const CountedThreads&) = delete;

  // Start calls made, threads started, threads whose entry returned (exact
  // once the threads are joined).
  int calls() const { return s_calls.load(); }
  int started() const { return s_started.load(); }
  int exited() const { return s_exited.load(); }

 private:
  struct Record {
    ThreadEntry entry;
    void* argument;
  };

  static void run(void* record) {
    const auto* r = static_cast<const Record*>(record);
    r->entry(r->argument);
    ++s_exited;
  }

  static bool start(std::thread& thread, ThreadEntry entry, void* argument) {
    const int call = s_calls++;
    if (call == s_failingCall) {
      return false;
    }
    // A ring of records: far fewer threads than its size run at once.
    Record& record = s_records[call % MAX_STARTS];
    record = {entry, argument};
    if (!startSystemThread(thread, &run, &record)) {
      return false;
    }
    ++s_started;
    return true;
  }

  static inline std::atomic<int> s_calls{0};
  static inline std::atomic<int> s_started{0};
  static inline std::atomic<int> s_exited{0};
  static inline int s_failingCall = NEVER;
  static inline Record s_records[MAX_STARTS];

  ThreadStartFunction m_previous = nullptr;
};

}  // namespace pcc::test
