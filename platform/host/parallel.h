// Work spread over the CPUs the process may run on: a few jobs run at once on threads that live
// only while they run, the caller's thread among them.
#pragma once
#include <cstddef>
#include <functional>

namespace platform::parallel {

// Threads at most that one piece of work runs on.
constexpr unsigned maxThreads = 4;

// The threads one piece of work may use at once: the CPUs the process may run on, at most
// maxThreads, at least 1. A walk's read-ahead takes the same count (its walker and the workers).
unsigned threadsAllowed();
// Tests: as if the process could run on `threads` CPUs; 0 gives the machine's count back.
void setThreadsAllowed(unsigned threads);

// Runs job(i, worker) for every i below `count`, each once, on up to threadsAllowed() threads
// including the calling one, and returns when all are done. Each thread takes the next job not
// taken, so jobs given largest first keep the threads evenly busy. `worker` (below
// threadsAllowed(), 0 for the calling thread) lets a job use storage kept per thread. Where no
// thread can be started, the calling thread runs every job. The first exception a job throws
// is thrown again here, once the others have stopped.
void runJobs(size_t count, const std::function<void(size_t job, unsigned worker)>& job);

}  // namespace platform::parallel
