// The drive scanner: fills directoryTable and fileTable, breadth-first, through the DOS
// directory search, with the drive choice of the configuration.
#pragma once
#include <cstdint>
#include <string>
#include "platform/dos/dos.h"

// The one Esc flag of scanning and reporting.
extern bool escapePressed;
// Set by a scan that met more directories than a tracker file can number.
extern bool directoryLimitReached;
extern dos::FindData findData;

// Creates both tables and scans every chosen drive; gives true when ended by Esc. The tables
// are left in working form for finishTables either way.
bool scanDrives();
// "N folders could not be read in full; their entries were left out.", as the console, the
// alert line and the report say it.
std::string unreadFoldersText(uint32_t count);
// The most directories a scan records: maxDirectories unless a test lowers it to reach the
// limit with a few folders (0 puts the default back). The texts still name 65,534.
void setDirectoryLimit(uint32_t limit);
// True (and escapePressed set) when the first waiting key is Esc; the key stays waiting.
bool checkEscape();
// Whether a drive letter is scanned under the configuration's include and exclude lists.
bool driveChosen(char letter);

// The 60-character dirPath form of a full DOS directory path ("C:\A\B\"): the path itself when
// it fits, else the drive, a hash of the whole path and as many last components as fit.
std::string recordedPath(const std::string& fullPath);
