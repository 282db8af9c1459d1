// The exit codes of qmk, all in one place: cron and scripts read them.
#pragma once
#include <cstdint>
#include "platform/machine.h"

namespace exitCode {

// The run did its job: the interactive program ended, or an unattended scan wrote today's
// tracker file or found it already there.
constexpr uint8_t done = 0;
// "/REPORT": the kinds of change that the report lists, as bits (0 when nothing changed).
constexpr uint8_t newFiles = 1;
constexpr uint8_t missingFiles = 2;
constexpr uint8_t modifiedFiles = 4;
// A bad machine setting (said by the platform before anything is drawn), a run that shows the
// full screen (the main menu, "/?") started without a terminal, or a report file that cannot be
// written.
constexpr uint8_t badSetting = platform::badSettingExit;
// The command line was refused before anything was shown, scanned or deleted: a word that is no
// switch, a switch with a value it does not take (a "/FILES:" value that is not a whole number
// from 1 to 364), one that would not be read, one without the run it changes, or a change list
// that cannot be made as typed.
constexpr uint8_t badCommandLine = 13;
// No usable QMK.CFG: none found, of the wrong length, unreadable, its scan directory missing
// or on a drive that QUILLMARK_DRIVES does not map, or its PC name no folder name of its own.
constexpr uint8_t noConfiguration = 14;
// The PC's tracker folder (scan directory\PC name\) is missing or cannot be read, or, in a run
// as root, it or the report folder can be changed by another user.
constexpr uint8_t trackerFolder = 15;
// No drive could be scanned: nothing was saved.
constexpr uint8_t noDrive = 16;
// Today's tracker file could not be written; the old ones are kept.
constexpr uint8_t saveFailed = 17;
// A fatal condition (memory refused, no transfer buffer) ended the run.
constexpr uint8_t fatal = 18;
// The scan was ended with Esc (nothing was saved), or its report (the old report file is kept;
// a report to standard output is incomplete).
constexpr uint8_t cancelled = 19;
// "/REPORT": no report could be made (a tracker file to compare unreadable or damaged, so that
// the comparison could not run to its end, or the report file not written; the old report is
// kept). Today's tracker file is saved all the same.
constexpr uint8_t noReport = 20;
// Another run held the PC folder's lock for the whole wait, or its lock file cannot be used;
// nothing was done.
constexpr uint8_t locked = 21;
// "/FLEET": a PC with changes in its newest scan, a PC stale (no scan for more than /STALE:N
// days, or none at all), as bits (0 when every PC is current and unchanged).
constexpr uint8_t fleetChanged = 32;
constexpr uint8_t fleetStale = 64;

}  // namespace exitCode
