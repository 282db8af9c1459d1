// What the machine and the other rooms of the platform call of DOS. Not for use above the
// platform.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "platform/host/machine_config.h"

namespace platform::detail {

// DOS half: drives and folders, memory limit, environment with PATH in DOS form, the prefix
// with the command tail built from the arguments (host paths of existing files become DOS paths).
void initDos(const MachineConfig& config, int argc, char** argv);
// The same for tests: the tail is taken as it stands.
void initDosForTest(const MachineConfig& config, const std::string& commandTail);
// A new command tail for the program that runs (fuzz targets: one per input).
void setCommandTail(const std::string& commandTail);
// Closes every DOS handle (at exit).
void closeAllFiles();

// DOS console output to the host's stdout (fd 1) or stderr (fd 2): the CR LF that ends a DOS
// line reaches the host as LF alone, so that mail and logs of a cron run show clean lines.
// False when the host stream did not take it all (stdout on a full disk).
bool writeConsole(int fd, const char* text, size_t size);
// Writes a CR still held back in case an LF followed it (at the program's end).
void flushConsole();

}  // namespace platform::detail
