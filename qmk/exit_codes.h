// The exit codes of qmk, all in one place: cron and scripts read them.
#pragma once
#include <cstdint>

namespace exitCode {

// The run did its job: the interactive program ended, or an unattended scan wrote today's
// tracker file or found it already there.
constexpr uint8_t done = 0;
// 1 to 7 are kept for the change bits of an unattended report.
// A bad machine setting (said by the platform before anything is drawn), or a report file that
// cannot be written.
constexpr uint8_t badSetting = 8;
// No usable QMK.CFG: none found, of the wrong length, unreadable, or its scan directory missing
// or on a drive that QUILLMARK_DRIVES does not map.
constexpr uint8_t noConfiguration = 14;
// The PC's tracker folder (scan directory\PC name\) is missing or cannot be read.
constexpr uint8_t trackerFolder = 15;
// No drive could be scanned: nothing was saved.
constexpr uint8_t noDrive = 16;
// Today's tracker file could not be written; the old ones are kept.
constexpr uint8_t saveFailed = 17;
// A fatal condition (memory refused, no transfer buffer) ended the run.
constexpr uint8_t fatal = 18;
// The scan was ended with Esc; nothing was saved.
constexpr uint8_t cancelled = 19;

}  // namespace exitCode
