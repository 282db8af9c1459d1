// The fleet overview ("/FLEET"): every PC folder of a scan directory, each read from its newest
// summary file, as a text table for people or JSON Lines for scripts. A PC folder may be written
// by its PC while it is read: every file there is replaced by a rename, so nothing is locked; a
// summary is read once, whole, and taken only when it is bound to the tracker file listed beside
// it (the size of that tracker file), else the folder is listed again (the PC saved meanwhile).
// A folder that others may write, or another user's, is read as any shared tracker folder, but
// for its owner: regular files of the running user, the superuser, and the folder's owner where
// only that owner can write the folder, are taken (an administrator reads the folders of the users
// that scan); anything else there is a problem of that PC ("planted"), never its data.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <deque>
#include "tracker/scan_summary.h"

// The problems of a PC, as bits; the words of fleetProblemWords, in that order.
namespace fleetProblem {
constexpr uint16_t stale = 1;        // no scan for more than the stale days
constexpr uint16_t noScan = 2;       // no tracker file of the user's own in the folder
constexpr uint16_t noSummary = 4;    // its newest tracker file has no summary bound to it
constexpr uint16_t damaged = 8;      // a summary or tracker file that is not sound
constexpr uint16_t unreadable = 16;  // one that could not be opened or read
constexpr uint16_t planted = 32;     // files of another user in a folder others may write
constexpr uint16_t notCompared = 64; // its save was compared with no earlier scan
}  // namespace fleetProblem
extern const char* const fleetProblemWords[7];

struct PcOverview {
    char pc[13] = {};         // the PC folder's DOS name
    char trackerFile[13] = {};  // its newest tracker file, empty with noScan
    ScanSummary summary;      // without a bound summary: the tracker file's counts and file time
    int32_t ageDays = 0;
    uint16_t problems = 0;
    bool changed() const {
        return summary.compared && (summary.modified != 0 || summary.newFiles != 0 || summary.missing != 0);
    }
};

// The clock the ages are counted from.
struct FleetClock {
    uint16_t year;
    uint8_t month, day, hour, minute, second;
};

// Reads every subfolder of the scan directory (a DOS path ending in "\") as a PC folder, the
// PCs with the newest changes first (those that changed, newest scan first; then the others;
// then those without a scan), names breaking ties. A deque: thousands of PCs cost no copy. False when the scan directory cannot be read.
bool readFleet(const std::string& scanDirectory, const FleetClock& now, uint32_t staleDays,
               std::deque<PcOverview>& pcs);

// Called after a PC folder is listed and before its summary is read (tests replace files there).
extern std::function<void(const std::string& pcFolder)> fleetReadHook;

// One PC as a JSON line (no line end), and as a line of the text table under fleetTableHeader.
std::string fleetJsonLine(const PcOverview& pc);
std::string fleetTextLine(const PcOverview& pc);
extern const char* const fleetTableHeader;
