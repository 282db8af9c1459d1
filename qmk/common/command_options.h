// The switches of QMK's command line, read by the tracker core as well as the start-up.
#pragma once
#include <cstdint>

// Set once by parseCommandTail before anything reads them.
struct CommandOptions {
    uint8_t helpOption;
    uint8_t scanOption;
    uint8_t quietOption;
    uint8_t filesOption;
    uint16_t keepCount;  // default 7
    uint8_t reportOption;     // "/REPORT": the unattended scan also reports the changes
    uint8_t reportToConsole;  // "/REPORT:-": that report goes to standard output
};
extern CommandOptions commandOptions;
// Set by the unattended scan ("/SCAN"): no question is asked.
extern bool unattendedRun;
