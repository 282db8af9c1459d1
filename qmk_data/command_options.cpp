// QMK's command-line switches, and the console handle they choose.
#include "qmk_data/command_options.h"
#include "platform/dos/dos.h"

CommandOptions commandOptions;
bool unattendedRun = false;

uint16_t consoleHandle() { return commandOptions.changesToConsole ? dos::stderrHandle : dos::stdoutHandle; }
