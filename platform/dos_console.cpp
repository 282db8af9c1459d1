// Console output (09h) to standard output.
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/detail/internal.h"
#include "platform/dos.h"

namespace dos {

namespace {
void writeAll(const char* p, size_t n) {
    if (platform::detail::holdConsoleOutput(p, n)) return;
    while (n > 0) {
        const ssize_t w = ::write(1, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}
}  // namespace

// The text ends at "$"; a NUL ends it too, so that a string without "$" is not read past its end.
void writeString(const char* dollarTerminated) {
    if (!dollarTerminated) return;
    size_t n = 0;
    while (dollarTerminated[n] != '$' && dollarTerminated[n] != '\0') ++n;
    writeAll(dollarTerminated, n);
}

}  // namespace dos
