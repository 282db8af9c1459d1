// The terminal backend on the controlling terminal.
#pragma once
#include <memory>
#include "platform/detail/backend.h"

namespace platform::detail {

// Opens /dev/tty in raw mode on the alternate screen; nullptr when there is no controlling
// terminal (cron, setsid), so that the program runs headless.
std::unique_ptr<Backend> openTerminalBackend();
// True when the process has a controlling terminal, whether or not it is taken.
bool hasControllingTerminal();

}  // namespace platform::detail
