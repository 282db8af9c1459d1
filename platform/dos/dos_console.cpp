// Console output (09h, and writes to handles 1 and 2) on the host's standard streams, with host
// line ends.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <ctime>
#include <string>

#include "platform/dos/detail/internal.h"
#include "platform/terminal/detail/terminal.h"
#include "platform/host/detail/pipe_write.h"
#include "platform/dos/dos.h"

namespace platform::detail {

namespace {

// A CR at the end of a write waits for the next one: followed by LF it is dropped.
bool pendingCr[3] = {false, false, false};

bool writeAll(int fd, const char* p, size_t n) {
    if (holdConsoleOutput(fd, p, n)) return true;
    while (n > 0) {
        const long w = writeWithoutPipeSignal(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

bool writeConsole(int fd, const char* text, size_t size) {
    if (fd != 1 && fd != 2) return false;
    std::string out;
    out.reserve(size + 1);
    if (pendingCr[fd] && (size == 0 || text[0] != '\n')) out += '\r';
    pendingCr[fd] = false;
    for (size_t i = 0; i < size; ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else if (i + 1 == size) {
            pendingCr[fd] = true;
        } else if (text[i + 1] != '\n') {
            out += '\r';
        }
    }
    return out.empty() || writeAll(fd, out.data(), out.size());
}

void flushConsole() {
    for (int fd = 1; fd <= 2; ++fd) {
        if (!pendingCr[fd]) continue;
        pendingCr[fd] = false;
        writeAll(fd, "\r", 1);
    }
}

}  // namespace platform::detail

namespace dos {

// The text ends at "$"; a NUL ends it too, so that a string without "$" is not read past its end.
void writeString(const char* dollarTerminated) {
    if (!dollarTerminated) return;
    size_t n = 0;
    while (dollarTerminated[n] != '$' && dollarTerminated[n] != '\0') ++n;
    platform::detail::writeConsole(1, dollarTerminated, n);
}

}  // namespace dos
