// QMK start-up, command line and the unattended scan's switches.
#pragma once
#include <cstdint>

[[noreturn]] void qmkMain();

// Set once by parseCommandTail before anything reads them.
struct CommandOptions {
    uint8_t helpOption;
    uint8_t scanOption;
    uint8_t quietOption;
    uint8_t filesOption;
    uint16_t keepCount;  // default 7
};
extern CommandOptions commandOptions;
extern bool unattendedRun;
extern bool noScanDone;
extern bool deleteFailed;
