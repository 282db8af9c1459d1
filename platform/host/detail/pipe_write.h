// A write to a host stream that survives a reader who has gone. Internal to the platform.
#pragma once
#include <cstddef>

namespace platform::detail {

// One write(2), repeated when a signal cuts it short, with SIGPIPE held back: a reader that
// has gone (a printer command that quit, "| head -1") gives EPIPE instead of ending the
// program. The bytes written, or -1 with errno set.
long writeWithoutPipeSignal(int fd, const void* data, size_t size);

}  // namespace platform::detail
