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
