// The unattended daily scan ("/SCAN"), called by the start-up.
#pragma once
#include <cstdint>

void runUnattended();
void unattendedScan();
void pruneTrackerFiles();
