/*
 * Builds one PcOverview for each subfolder of a scan directory and renders it as a JSON or table
 * line. readFleet first gathers the subfolder names, then has readPc fill every record, and last
 * works out ages and sorts. readPc lists a folder's tracker and summary files newest first, takes
 * the first of either kind that passes the ownership test, and uses the summary when its sizes
 * agree with the tracker file; otherwise the counts come from the tracker file itself. Findings
 * collect as bits in `problems`, which both formatters turn into words. The listings borrow the
 * global disk transfer area and put the former one back.
 */
#include "tracker/fleet.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include "platform/dos/dos.h"
#include "platform/dos/dos_shared.h"
#include "tracker/tracker_files.h"

// Indexed by bit number: stale (1) is word 0 and notCompared (64) is word 6. A new problem bit
// needs a word here and a higher bound in the loops of both formatters.
const char* const fleetProblemWords[7] = {"stale", "no_scan", "no_summary", "damaged", "unreadable", "planted",
                                          "not_compared"};
// The columns follow the widths in fleetTextLine's format string (12, 19, 5, 8, 10, 9, 8, 8, 8),
// so the two change together.
const char* const fleetTableHeader =
    "PC           LAST SCAN             AGE  FOLDERS      FILES  MODIFIED      NEW  MISSING    MOVED  PROBLEMS";
std::function<void(const std::string& pcFolder)> fleetReadHook;

namespace {

// An entry of a folder listing: its name, file time and size.
struct Entry {
    // Eight characters, a dot, three characters and the terminating zero.
    char name[13];
    // With the date in the upper half, comparing two stamps as plain integers compares the times.
    uint32_t stamp;  // DOS date << 16 | time
    uint32_t size;
};

// strnlen stops at the end of the field, so a name that fills it without a terminator is not read
// past.
std::string nameOf(const dos::FindData& found) { return std::string(found.name, strnlen(found.name, sizeof found.name)); }

// Compares everything from the first dot on, case included: "A.B.QMK" does not have the extension
// ".QMK", and a name without a dot has none.
bool hasExtension(const std::string& name, const char* extension) {
    const size_t dot = name.find('.');
    return dot != std::string::npos && name.compare(dot, std::string::npos, extension) == 0;
}

// The files of a PC folder that may be its tracker and summary files, newest first.
void listPcFolder(const std::string& folder, std::vector<Entry>& trackers, std::vector<Entry>& summaries) {
    // readPc calls this again with the same vectors when it lists a folder anew, so earlier
    // entries must go.
    trackers.clear();
    summaries.clear();
    dos::FindData found;
    // The search writes its results to the current transfer area, so the caller's is remembered
    // and put back after the loop.
    dos::FindData* const before = dos::diskTransferArea();
    dos::setDiskTransferArea(&found);
    for (uint16_t rc = dos::findFirst((folder + "*.*").c_str(), dos::searchAll); rc == dos::errNone; rc = dos::findNext()) {
        if (found.attribute & dos::attrDirectory) continue;
        const std::string name = nameOf(found);
        const bool tracker = hasExtension(name, ".QMK") && isTrackerStem(std::string_view(name).substr(0, name.find('.')));
        if (!tracker && !hasExtension(name, summaryFileExtension)) continue;
        Entry entry{};
        // At most 12 bytes go into the zeroed 13, which leaves the name terminated.
        std::memcpy(entry.name, name.c_str(), std::min(name.size(), sizeof entry.name - 1));
        entry.stamp = static_cast<uint32_t>(found.date) << 16 | found.time;
        entry.size = found.size;
        (tracker ? trackers : summaries).push_back(entry);
    }
    dos::setDiskTransferArea(before);
    // DOS times step by two seconds, so two saves can share a stamp; the greater name then counts
    // as newer, which keeps the choice the same from one run to the next.
    const auto newest = [](const Entry& a, const Entry& b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : std::strcmp(a.name, b.name) > 0;
    };
    std::sort(trackers.begin(), trackers.end(), newest);
    std::sort(summaries.begin(), summaries.end(), newest);
}

std::string stemOf(const char* name) {
    const char* dot = std::strchr(name, '.');
    return std::string(name, dot == nullptr ? std::strlen(name) : static_cast<size_t>(dot - name));
}

// The newest entry that the user may take as their own; the others before it make the PC planted.
const Entry* newestTrusted(const std::string& folder, const std::vector<Entry>& entries, bool shared, PcOverview& pc) {
    // The entries come newest first, so the first one accepted is the newest acceptable one. Older
    // entries are not looked at and cannot raise the planted problem.
    for (const Entry& entry : entries) {
        const std::string path = folder + entry.name;
        // Outside a shared folder a regular file is enough, whoever owns it; in a shared one the
        // ownership rule of dos::ownersFile applies.
        if (shared ? dos::ownersFile(path.c_str()) : dos::regularFileOwner(path.c_str()) != dos::FileOwner::none)
            return &entry;
        pc.problems |= fleetProblem::planted;
    }
    // Reached for an empty list, with no problem set, and for a list whose entries were all passed
    // over, with planted set. A pointer returned above points into `entries` and ends with the
    // next listing.
    return nullptr;
}

// Reads a small file of the folder whole, of at most `capacity` bytes (one more tells a larger
// file); in a shared folder only one of its owner's (dos::ownersOpenFile).
bool readSmallFile(const std::string& folder, const char* name, bool shared, uint8_t* buffer, uint32_t capacity,
                   uint32_t& size) {
    uint16_t handle = 0;
    if (dos::openRegularFile((folder + name).c_str(), false, handle) != dos::errNone) return false;
    size = 0;
    // Tested on the open handle, since the name may by now stand for another file than the one
    // newestTrusted looked at.
    bool ok = !shared || dos::ownersOpenFile(handle, folder.c_str());
    // A read may return fewer bytes than asked for, so it goes on until the end of the file or a
    // full buffer.
    while (ok && size < capacity) {
        uint32_t got = 0;
        if (dos::readFile(handle, buffer + size, capacity - size, got) != dos::errNone) ok = false;
        if (got == 0) break;
        size += got;
    }
    dos::closeFile(handle);
    return ok;
}

// Puts the bytes together lowest first whatever the host's byte order. The casts come before the
// shifts because a top byte of 128 or more would overflow an int.
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The counts of a tracker file from the file itself: a wide file's mark line, or a classic
// file's folder table up to its end mark. False for a file whose size is not what they make.
bool trackerCounts(const std::string& folder, const char* name, bool shared, uint64_t size, ScanSummary& s,
                   bool& unreadable) {
    uint16_t handle = 0;
    // Set before the file is opened, so that both early returns report unreadable; cleared once
    // the file is open, after which a false result means damaged unless a read fails.
    unreadable = true;
    if (dos::openRegularFile((folder + name).c_str(), false, handle) != dos::errNone) return false;
    if (shared && !dos::ownersOpenFile(handle, folder.c_str())) {
        dos::closeFile(handle);
        return false;
    }
    unreadable = false;
    // A whole number of lines, so that no line is split between two blocks and `at` meets line
    // starts in every block.
    std::vector<uint8_t> block(directoryLineSize * 256);
    uint64_t lines = 0;
    bool found = false, wide = false, failed = false;
    uint32_t wideFolders = 0, wideFiles = 0;
    while (!found && !failed && lines <= 65'534) {
        uint32_t got = 0, filled = 0;
        // Fills the block completely unless the file ends; a short read taken as a full one would
        // shift the line starts of the next block.
        while (filled < block.size()) {
            if (dos::readFile(handle, block.data() + filled, static_cast<uint32_t>(block.size()) - filled, got) !=
                dos::errNone) {
                failed = unreadable = true;
                break;
            }
            if (got == 0) break;
            filled += got;
        }
        if (failed) break;
        // The wide mark begins with the same two 0xFF bytes as the end mark, so it is tested
        // first; otherwise a wide file would look like a classic one with no folders.
        if (lines == 0 && filled >= wideMarkSize && block[0] == 0xFF && block[1] == 0xFF &&
            std::memcmp(block.data() + 2, "QMK WIDE", 8) == 0) {
            wide = true;
            wideFolders = get32(block.data() + 12);
            wideFiles = get32(block.data() + 16);
            break;
        }
        // Two bytes are enough to see the end mark, which is all that is left when a file has no
        // file lines. The break skips the increment, so `lines` counts the folder lines before the
        // mark.
        for (uint32_t at = 0; at + 2 <= filled; at += directoryLineSize, ++lines)
            if (block[at] == 0xFF && block[at + 1] == 0xFF) {
                found = true;
                break;
            }
        // A block that is not full means the end of the file: without a mark by now, there is
        // none.
        if (filled < block.size()) break;
    }
    dos::closeFile(handle);
    if (failed) return false;
    if (wide) {
        s.wide = true;
        s.folders = wideFolders;
        s.files = wideFiles;
        // A wide file gives its counts outright, so they are checked by working out the file size
        // they make and comparing it with the listed one.
        return wideFolders != 0 && trackerFileSize(TrackerFormat::wide, wideFolders, wideFiles) == size;
    }
    if (!found || lines == 0) return false;
    // What follows the folder lines and the two mark bytes. It wraps when the size is too small,
    // which the next line rules out before the remainder counts. A size of 3 folder lines, 2 bytes
    // and 5 file lines gives 3 folders and 5 files.
    const uint64_t rest = size - directoryLineSize * lines - 2;
    if (directoryLineSize * lines + 2 > size || rest % fileLineSize != 0) return false;
    s.folders = static_cast<uint32_t>(lines);
    s.files = static_cast<uint32_t>(rest / fileLineSize);
    return true;
}

// Unpacks a DOS file time: 0x58AA73C5 has the date 0x58AA, which is 44 years after 1980, month 5,
// day 10, and the time 0x73C5, which is 14:30 and 5 two-second steps, so 2024-05-10 14:30:10.
void setStampTime(ScanSummary& s, uint32_t stamp) {
    const uint16_t date = static_cast<uint16_t>(stamp >> 16), time = static_cast<uint16_t>(stamp);
    s.year = static_cast<uint16_t>(1980 + (date >> 9));
    s.month = static_cast<uint8_t>(date >> 5 & 15);
    s.day = static_cast<uint8_t>(date & 31);
    s.hour = static_cast<uint8_t>(time >> 11);
    s.minute = static_cast<uint8_t>(time >> 5 & 63);
    s.second = static_cast<uint8_t>((time & 31) * 2);
}

// Days since 1970-01-01 of a civil date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the year before, which puts the leap day last and
    // keeps it out of the month arithmetic.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March. For January, month 1 becomes 10 and the first of it day (1530 + 2) / 5 =
    // 306. The -3 wraps in unsigned arithmetic and the sum comes out right.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Every 400-year era has 146097 days; the last term moves day 0 to 1970. For 1970-01-01 the
    // year is 1969, the era 4 and the day in it 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// No time zone enters: readFleet uses these values for differences and for ordering, so both sides
// must come from the same kind of clock.
int64_t secondsOf(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second) {
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// One PC folder: its newest summary bound to its newest tracker file, or that tracker file's own
// counts. A summary that names another size than the listed tracker file was written after the
// listing (the PC is saving): the folder is listed again, a few times, and then the tracker file
// as listed is what is shown.
void readPc(const std::string& folder, PcOverview& pc) {
    const bool shared = sharedFolder(folder);
    std::vector<Entry> trackers, summaries;
    for (int attempt = 0;; ++attempt) {
        // Every attempt starts afresh, so that a problem or a summary from an outdated listing
        // does not stay in the result.
        pc.problems = 0;
        pc.summary = ScanSummary{};
        listPcFolder(folder, trackers, summaries);
        const Entry* tracker = newestTrusted(folder, trackers, shared, pc);
        if (tracker == nullptr) {
            // planted may be set as well, when there were tracker files but none was acceptable.
            pc.problems |= fleetProblem::noScan;
            pc.trackerFile[0] = 0;
            return;
        }
        std::memcpy(pc.trackerFile, tracker->name, sizeof pc.trackerFile);
        const Entry* summary = newestTrusted(folder, summaries, shared, pc);
        if (fleetReadHook) fleetReadHook(folder);
        // Only the newest acceptable summary is considered. One with another stem belongs to
        // another save and is passed over without listing the folder again.
        if (summary != nullptr && stemOf(summary->name) == stemOf(tracker->name)) {
            uint8_t bytes[summarySize + 1];
            uint32_t size = 0;
            if (!readSmallFile(folder, summary->name, shared, bytes, sizeof bytes, size)) {
                pc.problems |= fleetProblem::unreadable;
            } else if (!decodeSummary(bytes, size, pc.summary)) {
                pc.problems |= fleetProblem::damaged;
            } else {
                const ScanSummary& s = pc.summary;
                // Two tests: the summary names the size of the listed tracker file, and its own
                // folder and file counts make that size in its format.
                const bool bound = s.trackerSize == tracker->size &&
                                   trackerFileSize(s.wide ? TrackerFormat::wide : TrackerFormat::classic, s.folders,
                                                   s.files) == s.trackerSize;
                if (bound) {
                    if (!s.compared) pc.problems |= fleetProblem::notCompared;
                    return;
                }
                // Attempts 0, 1 and 2 list again; the fourth listing falls through to the tracker
                // file, so a PC that keeps saving cannot hold up the overview.
                if (attempt < 3) continue;
            }
        }
        // Drops what an unbound summary decoded to, while a damaged or unreadable bit set above
        // stays beside noSummary.
        pc.summary = ScanSummary{};
        pc.problems |= fleetProblem::noSummary;
        // The file time of the tracker file stands in for the scan time that a summary would give.
        setStampTime(pc.summary, tracker->stamp);
        pc.summary.trackerSize = tracker->size;
        bool unreadable = false;
        if (!trackerCounts(folder, tracker->name, shared, tracker->size, pc.summary, unreadable))
            pc.problems |= unreadable ? fleetProblem::unreadable : fleetProblem::damaged;
        return;
    }
}

std::string number(uint64_t value) { return std::to_string(value); }

// `between` is 'T' for JSON and a space for the table. Even with every field at its type's largest
// value the text takes 25 characters of the 40.
std::string scanTime(const ScanSummary& s, char between) {
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u", s.year, s.month, s.day, between, s.hour,
                  s.minute, s.second);
    return text;
}

}  // namespace

bool readFleet(const std::string& scanDirectory, const FleetClock& now, uint32_t staleDays,
               std::deque<PcOverview>& pcs) {
    pcs.clear();
    dos::FindData found;
    dos::FindData* const before = dos::diskTransferArea();
    dos::setDiskTransferArea(&found);
    uint16_t rc = dos::findFirst((scanDirectory + "*.*").c_str(), dos::searchAll);
    for (; rc == dos::errNone; rc = dos::findNext()) {
        if ((found.attribute & dos::attrDirectory) == 0) continue;
        const std::string name = nameOf(found);
        if (name == "." || name == "..") continue;
        PcOverview& pc = pcs.emplace_back();
        std::memcpy(pc.pc, name.c_str(), std::min(name.size(), sizeof pc.pc - 1));
    }
    dos::setDiskTransferArea(before);
    // The loop ends on any code but errNone, and only errNoMoreFiles means that the listing was
    // complete. On false, `pcs` may hold names that were never read.
    if (rc != dos::errNoMoreFiles) return false;
    const int64_t nowSeconds = secondsOf(now.year, now.month, now.day, now.hour, now.minute, now.second);
    for (PcOverview& pc : pcs) {
        const std::string folder = scanDirectory + pc.pc + "\\";
        readPc(folder, pc);
        dos::forgetFolderNames(folder.c_str());
        // Without a scan there is no time to count from: the age stays 0 and the stale bit unset,
        // and the formatters go by noScan.
        if (pc.problems & fleetProblem::noScan) continue;
        const ScanSummary& s = pc.summary;
        const int64_t age = nowSeconds - secondsOf(s.year, s.month, s.day, s.hour, s.minute, s.second);
        // A scan time ahead of the clock gives age 0. The stale test uses seconds, not these whole
        // days: with 7 stale days, a scan 7 days and one second old shows 7 and is stale, one of
        // exactly 7 days is not.
        pc.ageDays = static_cast<int32_t>(age < 0 ? 0 : age / 86400);
        if (age > static_cast<int64_t>(staleDays) * 86400) pc.problems |= fleetProblem::stale;
    }
    const auto rank = [](const PcOverview& pc) { return (pc.problems & fleetProblem::noScan) ? 2 : pc.changed() ? 0 : 1; };
    // A file time with an empty date decodes to month 0 and day 0, which are no calendar values,
    // so the first of each is used for sorting.
    const auto stamp = [](const PcOverview& pc) {
        const ScanSummary& s = pc.summary;
        return secondsOf(s.year == 0 ? 1980 : s.year, s.month == 0 ? 1 : s.month, s.day == 0 ? 1 : s.day, s.hour,
                         s.minute, s.second);
    };
    // Names within one directory differ, so the last comparison settles every tie and the order
    // does not depend on the listing's.
    std::sort(pcs.begin(), pcs.end(), [&](const PcOverview& a, const PcOverview& b) {
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        if (stamp(a) != stamp(b)) return stamp(a) > stamp(b);
        return std::strcmp(a.pc, b.pc) < 0;
    });
    return true;
}

std::string fleetJsonLine(const PcOverview& pc) {
    const ScanSummary& s = pc.summary;
    const bool scanned = (pc.problems & fleetProblem::noScan) == 0;
    const std::string null = "null";
    // DOS names hold neither quotes nor backslashes nor control characters.
    std::string line = std::string("{\"pc\":\"") + pc.pc + "\",\"last_scan\":" +
                       (scanned ? "\"" + scanTime(s, 'T') + "\"" : null) +
                       ",\"age_days\":" + (scanned ? number(static_cast<uint32_t>(pc.ageDays)) : null) +
                       ",\"tracker_file\":" + (scanned ? std::string("\"") + pc.trackerFile + "\"" : null) +
                       ",\"folders\":" + number(s.folders) + ",\"files\":" + number(s.files);
    const char* kinds[] = {"modified", "touched", "new", "missing", "moved"};
    const uint32_t counts[] = {s.modified, s.touched, s.newFiles, s.missing, s.moved};
    // Null instead of 0 lets a script tell "nothing changed" from "not compared".
    for (int i = 0; i < 5; ++i) line += std::string(",\"") + kinds[i] + "\":" + (s.compared ? number(counts[i]) : null);
    line += ",\"since\":" + (s.compared ? "\"" + std::string(s.baseline) + "\"" : null);
    // These two numbers exist only in a summary; the fallback to the tracker file leaves them at
    // their defaults, which must not pass for measured values.
    const bool hasSummary = scanned && (pc.problems & fleetProblem::noSummary) == 0;
    line += ",\"unread_folders\":" + (hasSummary ? number(s.unreadFolders) : null);
    line += ",\"exclusion_patterns\":" + (hasSummary ? number(s.patterns) : null);
    // A PC without a scan is reported as stale here although readFleet does not set that bit, so
    // "stale" is then missing from its problems list.
    line += std::string(",\"stale\":") + ((pc.problems & (fleetProblem::stale | fleetProblem::noScan)) ? "true" : "false") + ",\"problems\":[";
    for (int bit = 0, n = 0; bit < 7; ++bit)
        if (pc.problems & (1u << bit)) line += std::string(n++ ? "," : "") + "\"" + fleetProblemWords[bit] + "\"";
    return line + "]}";
}

std::string fleetTextLine(const PcOverview& pc) {
    const ScanSummary& s = pc.summary;
    const bool scanned = (pc.problems & fleetProblem::noScan) == 0;
    std::string problems;
    for (int bit = 0; bit < 7; ++bit)
        if (pc.problems & (1u << bit)) problems += std::string(problems.empty() ? "" : " ") + fleetProblemWords[bit];
    // The columns at their set widths take 97 characters. The problems are appended afterwards as
    // a string, so a long list of them is not cut off.
    char line[160];
    const auto count = [&](uint32_t value) { return s.compared ? number(value) : std::string("-"); };
    std::snprintf(line, sizeof line, "%-12s %-19s %5s %8s %10s %9s %8s %8s %8s  ", pc.pc,
                  scanned ? scanTime(s, ' ').c_str() : "never", scanned ? number(static_cast<uint32_t>(pc.ageDays)).c_str() : "-",
                  scanned ? number(s.folders).c_str() : "-", scanned ? number(s.files).c_str() : "-",
                  count(s.modified).c_str(), count(s.newFiles).c_str(), count(s.missing).c_str(), count(s.moved).c_str());
    return line + problems;
}
