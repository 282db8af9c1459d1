// Showing the change report with the configured lister, started as a child program.
#pragma once
#include <cstdint>

// Shows the report whose full path is in workPath. With no lister configured nothing is shown;
// a lister that cannot be found is named (the lister-not-found form) and the configure dialog
// opens. False when the lister could not be started (or the dialog failed).
bool viewReport();

// Starts a program (DOS path) with a DOS command tail and waits for it, the screen saved
// under the lister backdrop and put back afterwards. True when it ran (listerExitCode holds
// its return code); false when DOS refused to start it (execError holds the DOS error code).
bool runProgram(const char* programPath, const uint8_t* tail);
