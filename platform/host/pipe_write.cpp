// A write(2) that a reader who has gone answers with EPIPE instead of ending the program.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include "platform/host/detail/pipe_write.h"

namespace platform::detail {

long writeWithoutPipeSignal(int fd, const void* data, size_t size) {
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    const int err = errno;
    if (n < 0 && err == EPIPE) {
        timespec zero{};
        sigtimedwait(&pipeSet, nullptr, &zero);  // take the SIGPIPE of this write
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return static_cast<long>(n);
}

}  // namespace platform::detail
