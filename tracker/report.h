// The change report: paged 80-column lines with CR LF and form feeds, written through one
// buffer, and its printing on LPT1 or LPT2.
#pragma once
#include <cstdint>
#include "tracker/compare.h"

// Where a report goes.
enum class ReportTarget : uint8_t {
    file,         // workPath, created over an old file; a failed write ends the program with 8
    replaceFile,  // workPath through a temporary file renamed over it once whole: a failed write
                  // keeps the old report and writeReport gives false
    console,      // standard output: LF line ends (as all console output) and no form feeds; a
                  // write that fails (a full disk) drops the rest and writeReport gives false
};

// Writes the report of the comparison with the open reference file, one section per enabled
// option. False (alert posted) when the file cannot be created, or, for replaceFile and console,
// written.
bool writeReport(TrackerFile& reference, ReportTarget target = ReportTarget::file);
// The report emitter: one entry per change, brief or detailed, with page breaks.
void emitChange(const Change& change);
// Number of changes written by the last report, over all sections, and of one kind.
uint32_t reportedTotal();
uint32_t reportedOfKind(ChangeKind kind);

// Offers LPT1 or LPT2 (form 00335) until the user continues without printing.
void printReport();
// Sends the report file named in reportField to port 0 (LPT1) or 1 (LPT2).
void printFile(uint8_t port);
