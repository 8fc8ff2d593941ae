#pragma once

#include <thread>

namespace pcc {

// Operating-system threads for the worker pool: start one with an entry
// function and its argument, wait for it to end.

// What a thread runs: entry(argument), once.
using ThreadEntry = void (*)(void* argument);

// A start function: starts a thread that runs entry(argument) and keeps it in
// thread; false when no thread could be started (thread then stays empty).
using ThreadStartFunction = bool (*)(std::thread& thread, ThreadEntry entry, void* argument);

// Starts a thread through the current start function (startSystemThread unless
// a test replaced it).
bool startThread(std::thread& thread, ThreadEntry entry, void* argument);

// The system start function: a new thread that first tries to raise its own
// priority above normal (a failure is ignored) and then runs entry(argument).
// Never throws: a failed start returns false.
bool startSystemThread(std::thread& thread, ThreadEntry entry, void* argument);

// Replaces the start function (null puts startSystemThread back) and returns
// the one it replaces. For tests that make thread starts fail or watch them.
ThreadStartFunction setThreadStartFunction(ThreadStartFunction function);

// Waits until the thread has ended. Does nothing for a thread that was never
// started or is already joined; a failed wait is not reported.
void joinThread(std::thread& thread);

// Best effort: raises the calling thread's scheduling priority one step above
// normal. False when the system refuses (an unprivileged process usually may
// not raise it); nothing depends on the result.
bool raiseCurrentThreadPriority();

}  // namespace pcc
