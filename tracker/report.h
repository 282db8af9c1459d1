// The change report: paged 80-column lines with CR LF and form feeds, written through one
// buffer, and its printing on LPT1 or LPT2.
#pragma once
#include <cstdint>
#include "tracker/compare.h"

// Writes the report to workPath, one section per enabled option. False (alert posted) when the
// file cannot be created; a file that cannot be written ends the program with exit code 8.
bool writeReport();
// The report emitter: one entry per change, brief or detailed, with page breaks.
void emitChange(const Change& change);
// Number of changes written by the last report, over all sections.
uint32_t reportedTotal();

// Offers LPT1 or LPT2 (form 00335) until the user continues without printing.
void printReport();
// Sends the report file named in reportField to port 0 (LPT1) or 1 (LPT2).
void printFile(uint8_t port);
