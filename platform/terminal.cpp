// The terminal backend: raw mode on /dev/tty, signals, window size, input and output.
#include "platform/terminal.h"

namespace platform::detail {

std::unique_ptr<Backend> openTerminalBackend() { return nullptr; }

}  // namespace platform::detail
