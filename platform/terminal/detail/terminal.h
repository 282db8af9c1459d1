// The terminal backend on the controlling terminal.
#pragma once
#include <cstddef>
#include <memory>
#include "platform/pc/detail/backend.h"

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
// While the screen is on the terminal that is also standard output or standard error (fd 1
// or 2), console lines written there would be wiped when the screen is restored: they are held
// and written after it. False when the text is not held and goes out at once.
bool holdConsoleOutput(int fd, const char* text, size_t size);
// Whether Ctrl+C typed at the terminal acts as Esc (setCtrlC).
void setCtrlCActsAsEsc(bool actsAsEsc);
// One byte on the self-pipe that the input wait watches: it checks the size and repaints.
void wakeInputWait();

}  // namespace platform::detail
