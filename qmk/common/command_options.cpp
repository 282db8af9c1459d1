/*
 * Defines the run-wide option state; consoleHandle reads it afresh on every call.
 */
#include "qmk/common/command_options.h"
#include "platform/dos.h"

CommandOptions commandOptions;
bool unattendedRun = false;

uint16_t consoleHandle() { return commandOptions.changesToConsole ? dos::stderrHandle : dos::stdoutHandle; }
