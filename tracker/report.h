// The change report: paged 80-column lines with CR LF and form feeds, written through one
// buffer, and its printing on LPT1 or LPT2.
#pragma once
#include <cstdint>
#include "tracker/compare.h"

// Where a report goes. A report file is written through a temporary file renamed over workPath
// once whole: a failed write or Esc keeps the earlier report (or none).
enum class ReportTarget : uint8_t {
    file,         // a failed write shows the report-not-written form and ends the program with 8
    replaceFile,  // a failed write makes writeReport give false
    console,      // standard output: LF line ends (as all console output) and no form feeds; a
                  // write that fails (a full disk) drops the rest and writeReport gives false
};

// Writes the report of the comparison with the open reference file, one section per enabled
// option. False when the file cannot be created or, for replaceFile and console, written (alert
// posted), and when Esc ended it (escapePressed set, no alert).
// Each section that the reference file cut short (reference.stop) ends with a line saying where;
// a replaceFile report of such a comparison is not put in place (false, no alert).
bool writeReport(TrackerFile& reference, ReportTarget target = ReportTarget::file);
// The report emitter: one entry per change, brief or detailed, with page breaks.
void emitChange(const Change& change);
// Number of changes written by the last report, over all sections, and of one kind.
uint32_t reportedTotal();
uint32_t reportedOfKind(ChangeKind kind);

// Offers LPT1 or LPT2 (the print menu) until the user continues without printing.
void printReport();
// Sends the report file named in reportField to port 0 (LPT1) or 1 (LPT2).
void printFile(uint8_t port);
