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

// The handlers of the signals that end the program, with or without a terminal.
void installEndSignals();
// Between the terminal and its signal handlers (terminal_signals.cpp); each is
// async-signal-safe.
void installTerminalSignals();
// Raw mode and the alternate screen off, the saved mode back; nothing when already off.
void leaveTerminal();
// Raw mode and the alternate screen on (and mouse reports, when enabled).
void enterTerminal();
bool terminalActive();
// While a child runs on the terminal, stops and continues leave it alone.
bool terminalHandedToChild();
// One byte on the self-pipe that the input wait watches: it checks the size and repaints.
void wakeInputWait();

}  // namespace platform::detail
