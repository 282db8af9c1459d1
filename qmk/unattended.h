// The unattended daily scan ("/SCAN"), called by the start-up.
#pragma once
#include <cstdint>
#include <string>
#include "shell/config.h"

// The exit code of the unattended run: exitCode::done, or the failure whose line it wrote on
// stderr.
extern uint8_t unattendedResult;

// Whether the configuration that was loaded lets the scan run: a file was taken (or saved by
// the dialog) and its scan directory exists. If not, the failure is said and recorded.
bool unattendedConfigurationUsable(ConfigLoad loaded);
void runUnattended();
void unattendedScan();
// Deletes the oldest tracker files so that keepCount remain, today's file (just written)
// included.
void pruneTrackerFiles(const std::string& todaysFile);

// Helpers of the unattended run and its report.
// scanDirectory\pcName\ of the configuration.
std::string trackerFolder();
// The determine dialog's folder and PC-name fields from the configuration: the folder that the
// tracker-file listing reads.
void fillFolderFields();
// Bytes of a damaged file would garble a console line: they become "?".
std::string printable(std::string text);
// The run failed: one line on stderr, even under /QUIET, and the exit code that says why.
void failUnattended(uint8_t code, const std::string& text);
