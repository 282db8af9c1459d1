// The drive scanner: fills directoryTable and fileTable, breadth-first, through the DOS folder
// walk, with the drive choice of the configuration.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include "platform/dos/folder_walk.h"
#include "tracker/scan_tables.h"

// The one Esc flag of scanning and reporting.
extern bool escapePressed;

// One scan of the drives, which its caller makes and hands to scanDrives.
struct Scan {
    // While it runs: the walk, the scan number of the directory being scanned (past the classic
    // limit the file table is widened for it), the sizes of its entries so far, and the full
    // paths of the directories recorded under a shortened dirPath, by record address (directory
    // records never move while a scan runs).
    std::optional<dos::FolderWalk> walk;
    uint32_t nextDirNumber = 1;
    uint32_t byteTotal = 0;
    uint32_t unreadFiles = 0;  // regular files whose contents could not be hashed
    std::unordered_map<const uint8_t*, std::string> longPaths;
};

// Creates both tables and scans every chosen drive; gives true when ended by Esc. The tables
// are left in working form for finishTables either way.
bool scanDrives(Scan& scan);
// "N folders could not be read in full; their entries were left out.", as the console, the
// alert line and the report say it.
std::string unreadFoldersText(uint32_t count);
// True (and escapePressed set) when the first waiting key is Esc; the key stays waiting.
bool checkEscape();
// Whether a drive letter is scanned under the configuration's include and exclude lists.
bool driveChosen(char letter);

// The 60-character dirPath form of a full DOS directory path ("C:\A\B\"): the path itself when
// it fits, else the drive, a hash of the whole path and as many last components as fit.
std::string recordedPath(const std::string& fullPath);
