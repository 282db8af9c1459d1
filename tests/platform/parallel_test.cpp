// Jobs on several threads: each runs once, on a thread numbered below the count allowed, and a
// job's exception reaches the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "platform/host/parallel.h"

namespace {

using platform::parallel::runJobs;
using platform::parallel::setThreadsAllowed;
using platform::parallel::threadsAllowed;

class ParallelTest : public testing::Test {
protected:
    // The thread count outlives a test, so it is set back to 0 after each one.
    void TearDown() override { setThreadsAllowed(0); }
};

TEST_F(ParallelTest, EveryJobRunsOnceOnAThreadAllowed) {
    for (const unsigned threads : {1u, 3u, 4u, 9u}) {
        SCOPED_TRACE(threads);
        setThreadsAllowed(threads);
        // A count above maxThreads is cut to it, which is why the worker check below compares with
        // threadsAllowed() and not with the count asked for.
        EXPECT_EQ(threadsAllowed(), std::min(threads, platform::parallel::maxThreads));
        // No job, fewer jobs than threads, and many more jobs than threads.
        for (const size_t count : {size_t{0}, size_t{1}, size_t{500}}) {
            std::vector<std::atomic<int>> runs(count);
            std::atomic<unsigned> highestWorker{0};
            runJobs(count, [&](size_t job, unsigned worker) {
                ++runs[job];
                unsigned seen = highestWorker.load();
                // Raises the maximum without a lock: a failed exchange reloads seen, and the loop
                // ends once the stored value is at least this worker's number.
                while (worker > seen && !highestWorker.compare_exchange_weak(seen, worker)) {
                }
            });
            for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << "job " << i;
            EXPECT_LT(highestWorker.load(), threadsAllowed());
        }
    }
}

TEST_F(ParallelTest, AJobsExceptionReachesTheCallerOnceAllHaveStopped) {
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        setThreadsAllowed(threads);
        std::atomic<int> running{0};
        EXPECT_THROW(runJobs(100,
                             [&](size_t job, unsigned) {
                                 ++running;
                                 if (job == 10) {
                                     // The job that throws leaves the count too, so anything above
                                     // 0 after the call means a job was still running, with
                                     // references to these locals.
                                     --running;
                                     throw std::runtime_error("job 10");
                                 }
                                 --running;
                             }),
                     std::runtime_error);
        EXPECT_EQ(running, 0);
    }
}

}  // namespace
