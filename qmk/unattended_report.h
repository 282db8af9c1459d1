// The change report of the unattended scan ("/SCAN /REPORT"), called once today's tracker file
// is there (just written, or found from an earlier run of the day).
#pragma once
#include <string>

// Compares today's tracker file (its name, "D261221.QMK") with the newest earlier one of the
// PC's tracker folder as the determine dialog compares two tracker files, writes the report to
// the configured report file (replaced whole) or, with "/REPORT:-", to standard output, and
// writes the summary line. The exit code of the run (unattendedResult) becomes the change bits
// of exitCode, or the failure code whose line went to stderr; with no earlier tracker file the
// line says so and the code stays.
void reportChanges(const std::string& todaysFile, bool alreadyScanned);
