// The walk gate of the end-to-end tests: holds the walk before each folder.
#include "platform/dos/detail/walk_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/pc/keyboard.h"

namespace platform::detail {

namespace {

// How long one look at the FIFO waits before the terminal's input is taken in again: short,
// so that a lone Esc's timeout runs out while the walk is held.
constexpr int fifoPollMs = 10;

// The gate's FIFO, opened at the first folder; -1 when there is none or its writer has gone.
int openGate() {
    const char* path = std::getenv("QUILLMARK_FAULT_WALK_GATE");
    if (path == nullptr || *path == '\0') return -1;
    struct stat st;
    if (::lstat(path, &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void waitAtWalkGate() {
    static int fd = openGate();
    if (fd < 0) return;
    for (;;) {
        // The scan's own Esc check then sees the key at once.
        if (bios::keyAvailable()) return;
        char byte;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got == 1) return;
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            ::close(fd);
            fd = -1;
            return;
        }
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, fifoPollMs);
    }
}

}  // namespace platform::detail
