// One unattended run from a clean start, with what it wrote to standard output and standard error.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <ctime>
#include <functional>
#include <string>
#include "qmk_data/exit_codes.h"
#include "qmk_data/command_options.h"
#include "qmk/unattended.h"

struct RunOutput {
    std::string out, err;
};

inline RunOutput runCaptured() {
    unattendedRun = noScanDone = deleteFailed = false;
    unattendedResult = exitCode::done;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    runUnattended();
    RunOutput o;
    o.err = ::testing::internal::GetCapturedStderr();
    o.out = ::testing::internal::GetCapturedStdout();
    return o;
}

// Another run on the same PC folder, in a child process: it holds the lock on the lock file
// from its start for `holdMilliseconds`, then does `beforeRelease` (saving today's file) and
// ends, which releases the lock. Ended at once if still there when this goes.
class OtherRun {
public:
    OtherRun(const std::string& lockFile, int holdMilliseconds, const std::function<void()>& beforeRelease = {}) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
            struct flock region {};
            region.l_type = F_WRLCK;
            region.l_whence = SEEK_SET;
            region.l_len = 1;
            const char locked = fd >= 0 && fcntl(fd, F_SETLK, &region) == 0 ? 'y' : 'n';
            if (write(ready[1], &locked, 1) != 1) _exit(1);
            const timespec hold{holdMilliseconds / 1000, (holdMilliseconds % 1000) * 1'000'000L};
            nanosleep(&hold, nullptr);
            if (beforeRelease) beforeRelease();
            _exit(0);
        }
        close(ready[1]);
        char locked = 'n';
        if (pid_ > 0 && read(ready[0], &locked, 1) == 1) holding_ = locked == 'y';
        close(ready[0]);
    }
    ~OtherRun() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    OtherRun(const OtherRun&) = delete;
    OtherRun& operator=(const OtherRun&) = delete;
    bool holding() const { return holding_; }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};
