// What the DOS half and the PC half of the platform call of each other. Not for use above
// the platform.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "platform/machine.h"

namespace platform::detail {

// DOS half: drives and folders, memory limit, environment with PATH in DOS form, the prefix
// with the command tail built from the arguments (host paths of existing files become DOS paths).
void initDos(const MachineConfig& config, int argc, char** argv);
// The same for tests: the tail is taken as it stands.
void initDosForTest(const MachineConfig& config, const std::string& commandTail);
// A new command tail for the program that runs (fuzz targets: one per input).
void setCommandTail(const std::string& commandTail);
// Calls the installed INT 24h handler (or fails when none) and answers criticalRetry/criticalFail.
uint8_t raiseCriticalError(uint8_t drive, uint8_t code, bool device);
// Closes every DOS handle (at exit).
void closeAllFiles();

// PC half: hand the terminal to a child (cooked mode, cursor shown, mouse off) and take it back
// (raw mode, full repaint from video memory).
void suspendTerminal();
void resumeTerminal();
// While the screen is on the terminal that is also standard output or standard error (fd 1
// or 2), console lines written there would be wiped when the screen is restored: they are held
// and written after it. False when the text is not held and goes out at once.
bool holdConsoleOutput(int fd, const char* text, size_t size);

// DOS console output to the host's stdout (fd 1) or stderr (fd 2): the CR LF that ends a DOS
// line reaches the host as LF alone, so that mail and logs of a cron run show clean lines.
// False when the host stream did not take it all (stdout on a full disk).
bool writeConsole(int fd, const char* text, size_t size);
// One write(2), repeated when a signal cuts it short, with SIGPIPE held back: a reader that
// has gone (a printer command that quit, "| head -1") gives EPIPE instead of ending the
// program. The bytes written, or -1 with errno set.
long writeWithoutPipeSignal(int fd, const void* data, size_t size);
// Writes a CR still held back in case an LF followed it (at the program's end).
void flushConsole();

}  // namespace platform::detail
