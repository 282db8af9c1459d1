// The unattended daily scan ("/SCAN", with "/REPORT" its change report), called by the start-up.
#pragma once
#include <cstdint>
#include "shell/config.h"

// What the run leaves for the program's exit.
extern bool noScanDone;    // today's tracker file was there already
extern bool deleteFailed;  // an old tracker file could not be deleted
// The exit code of the unattended run: exitCode::done, or the failure whose line it wrote on
// stderr.
extern uint8_t unattendedResult;
// The lock file of the PC folder (scan directory\PC name\) that one run holds at a time; never
// a tracker file (*.QMK), so never listed nor deleted.
extern const char* const runLockFile;
// How long a run waits for another run's lock on the PC folder.
constexpr uint32_t defaultLockWaitSeconds = 10 * 60;
void setLockWait(uint32_t seconds);

// Whether the configuration that was loaded lets the scan run: a file was taken (or saved by
// the dialog) and its scan directory exists. If not, the failure is said and recorded.
bool unattendedConfigurationUsable(ConfigLoad loaded);
void runUnattended();
// "/EXCLUDED": walks the chosen drives as the scan does, saves nothing, and prints each pattern of
// QMK.EXC with the folders and files it leaves out (or takes back) today, then the patterns that
// match nothing.
void runExclusionsDryRun();
// "/FLEET": the overview of every PC folder of the scan directory, as a table on standard output,
// or JSON Lines ("/FLEET:-", "/FLEET:FILE"); the exit code has fleetStale and fleetChanged.
void runFleet();
