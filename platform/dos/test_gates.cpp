// The gates of the end-to-end tests: the walk held before each folder, a replacement before its
// files take their places.
#include "platform/dos/detail/walk_gate.h"
#include "platform/dos/detail/replace_gate.h"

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

// A gate's FIFO, opened at its first use; -1 when there is none or its writer has gone.
int openGate(const char* setting) {
    const char* path = std::getenv(setting);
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

// One byte through the gate's FIFO, or its end (which closes it for good).
bool passed(int& fd) {
    char byte;
    const ssize_t got = ::read(fd, &byte, 1);
    if (got == 1) return true;
    if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        ::close(fd);
        fd = -1;
        return true;
    }
    return false;
}

}  // namespace

void waitAtWalkGate() {
    static int fd = openGate("QUILLMARK_FAULT_WALK_GATE");
    if (fd < 0) return;
    for (;;) {
        // The scan's own Esc check then sees the key at once.
        if (bios::keyAvailable() || passed(fd)) return;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, fifoPollMs);
    }
}

void waitAtReplaceGate() {
    static int fd = openGate("QUILLMARK_FAULT_REPLACE_GATE");
    while (fd >= 0 && !passed(fd)) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, -1);
    }
}

}  // namespace platform::detail
