// The switches of QMK's command line, read by the tracker core as well as the start-up.
#pragma once
#include <cstdint>

// Set once by parseCommandTail before anything reads them.
struct CommandOptions {
    uint8_t helpOption = 0;
    uint8_t scanOption = 0;        // "/SCAN", and also set by "/RESCAN"
    uint8_t rescanOption = 0;      // "/RESCAN": a scan even when today's is done, under the next free name
    uint8_t quietOption = 0;
    uint8_t filesOption = 0;
    uint16_t keepCount = 7;
    uint8_t reportOption = 0;      // "/REPORT": the unattended scan also reports the changes
    uint8_t reportToConsole = 0;   // "/REPORT:-": that report goes to standard output
    uint8_t hashOption = 0;        // "/HASH": the scan hashes file contents (SHA-256)
    uint8_t hostOption = 0;        // "/HOST": that report in the host layout (files by host path)
    uint8_t changesOption = 0;     // "/CHANGES:FILE" or "/CHANGES:-": the change list as JSON Lines
    uint8_t changesToConsole = 0;  // "/CHANGES:-": on standard output
    uint8_t excludedOption = 0;    // "/EXCLUDED": the dry run of QMK.EXC, nothing saved
    uint8_t sinceOption = 0;       // "/SINCE:NAME": compared with that tracker file of the PC folder
    uint8_t fleetOption = 0;       // "/FLEET": the overview of every PC folder, nothing scanned
    uint8_t fleetToConsole = 0;    // "/FLEET:-": as JSON Lines on standard output
    uint8_t staleOption = 0;       // "/STALE:N": a PC is stale after N days without a scan
    uint16_t staleDays = 2;
    char fleetFile[4096] = {};     // "/FLEET:FILE": the JSON Lines to that file, as typed
    char changesFile[4096] = {};   // FILE as typed, NUL-terminated (a host path up to PATH_MAX)
    char sinceName[13] = {};       // NAME.QMK
};
extern CommandOptions commandOptions;
// The handle of the run's console lines: standard output, or standard error while the change
// list has standard output to itself.
uint16_t consoleHandle();
// Set by the unattended scan ("/SCAN"): no question is asked.
extern bool unattendedRun;
