// Jobs on a few threads: started for one call and joined before it returns, so no thread
// outlives the work (nothing to stop at exit or to forget in a forked child). Starting and
// joining a thread costs some tens of microseconds; callers hand over work of milliseconds.
#include "platform/host/parallel.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform::parallel {

namespace {

std::atomic<unsigned> threadsSet{0};

unsigned cpusAllowed() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
}

}  // namespace

unsigned threadsAllowed() {
    const unsigned set = threadsSet.load(std::memory_order_relaxed);
    return std::min(set != 0 ? set : cpusAllowed(), maxThreads);
}

void setThreadsAllowed(unsigned threads) { threadsSet.store(threads, std::memory_order_relaxed); }

void runJobs(size_t count, const std::function<void(size_t job, unsigned worker)>& job) {
    std::atomic<size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto work = [&](unsigned worker) {
        try {
            for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) job(i, worker);
        } catch (...) {
            std::lock_guard guard(failureLock);
            if (!failure) failure = std::current_exception();
            next.store(count, std::memory_order_relaxed);  // the others take no further job
        }
    };
    // The helpers take no signals: those stay with the program's thread, whose handlers
    // restore the terminal.
    std::array<std::thread, maxThreads - 1> helpers;
    unsigned started = 0;
    const unsigned wanted = static_cast<unsigned>(std::min<size_t>(threadsAllowed(), count));
    if (wanted > 1) {
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        try {
            for (; started + 1 < wanted; ++started) helpers[started] = std::thread(work, started + 1);
        } catch (const std::system_error&) {
            // fewer threads then, the caller's at least
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    work(0);
    for (unsigned i = 0; i < started; ++i) helpers[i].join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace platform::parallel
