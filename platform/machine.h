// The machine: configuration from the environment, the backend, start and end of a program.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "platform/host/machine_config.h"

namespace platform {

// Where a program may be started: anywhere, or only in a folder on a mapped drive (qmk looks
// for its configuration there, so a folder outside the drive map is a bad setting).
enum class WorkingFolder { anywhere, onADrive };

// The exit code of a program that a bad setting of the machine or its terminal stops.
constexpr uint8_t badSettingExit = 8;

// The host's own options, answered before start(): "--help" writes `usage` and "--version"
// `version` (each ending in a newline) to stdout and the program ends with exit code 0, with
// or without a terminal and whatever the machine settings; a failed write is said on stderr
// and ends it with 1. Every other argument is the program's (its DOS options stay as they are).
void answerHostOptions(int argc, char** argv, std::string_view usage, std::string_view version);

// What Ctrl+C typed at the terminal does: end the program as SIGINT does (the default, as in
// any terminal program), or act as the Esc key while the screen is shown (at the request to
// enlarge a too small terminal it still ends the program). A SIGINT sent from outside ends the
// program either way. Set before start().
enum class CtrlC { endsProgram, actsAsEsc };
void setCtrlC(CtrlC meaning);

// Starts a program on this machine: reads the configuration (a bad one prints one line on stderr
// and exits with badSettingExit), builds the DOS environment and the command tail from the
// arguments (host paths of existing files become DOS paths), and opens the terminal backend when
// a controlling terminal exists, else the headless one.
void start(int argc, char** argv, WorkingFolder workingFolder = WorkingFolder::anywhere);

// For runs that show screens: when start() found no terminal (cron, setsid), or one that cannot
// place the cursor (TERM=dumb, an entry without cursor addressing), says so in one line on
// stderr and exits with badSettingExit. A run on a capable terminal, or one that
// startHeadless began, goes on.
void requireScreen();

// Starts the machine for tests: the given configuration, the headless backend, an empty tail
// (or the given one), the clock at the given tick count.
void startHeadless(const MachineConfig& config, const std::string& commandTail = "");

// Ends the program: the screen is flushed, the terminal restored (the last screen stays visible
// with the prompt below it), and the process exits with `code`.
[[noreturn]] void end(uint8_t code);
// Fuzz targets and tests that must live through a program's end: once the machine has shut
// down, end() calls the hook instead of leaving the process; the hook must not return (it
// throws). nullptr restores the normal end.
using EndHook = void (*)(uint8_t code);
void setEndHook(EndHook hook);

// Sends changed cells of video memory to the terminal now (no-op when headless). The backend
// also flushes by itself at key reads, polls and pauses.
void flush();

// True on the headless backend (no terminal: nothing is shown and no key can come).
bool isHeadless();

}  // namespace platform
