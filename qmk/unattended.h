// The unattended daily scan ("/SCAN"), called by the start-up.
#pragma once
#include <cstdint>

// Set when today's tracker file could not be written; runUnattended then warns on the console,
// since the alert line is never shown in an unattended run.
extern bool saveFailed;

void runUnattended();
void unattendedScan();
void pruneTrackerFiles();
