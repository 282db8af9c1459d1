// The summary file: what one save of a tracker file found, kept beside it under the same stem
// ("D261221.QMK" and "D261221.QMS"), so that an overview of many PC folders reads 80 bytes a PC
// instead of its tracker files.
//
// Format, version 1 (numbers little-endian), 80 bytes:
//
//   offset  size  contents
//        0     8  magic "QMKSUMRY"
//        8     2  version, 1
//       10     2  flags: 1 the change counts below are those of a comparison with the
//                 baseline named at 64; 2 the tracker file is wide
//       12     2  the scan's year; 14 month, 15 day, 16 hour, 17 minute, 18 second; 19 zero
//       20     4  d, the tracker file's directory records
//       24     4  f, its file records
//       28     8  the binding: the tracker file's size in bytes, which with d and f the
//                 overview checks against the tracker file it lists
//       36     4  folders the scan could not read in full
//       40     4  exclusion patterns in use
//       44     4  modified files, 48 of them only touched, 52 new, 56 missing, 60 moved
//       64    12  the baseline's file name ("D261220.QMK"), NUL-filled; all NUL when none
//       76     4  the checksum: FNV-1a 32 of bytes 0 to 75
//
// A save makes the summary safe before its tracker file takes its place, as the name file; the
// daily run replaces it once more with the change counts when it compares. A summary whose
// binding is not its tracker file's (a kill between the two renames over an older file of the
// same name) is ignored: the overview then shows the tracker file's own counts, "no summary".
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr const char* summaryFileExtension = ".QMS";
constexpr uint16_t summaryVersion = 1;
constexpr size_t summarySize = 80;

struct ScanSummary {
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool compared = false;
    bool wide = false;
    uint32_t folders = 0, files = 0;
    uint64_t trackerSize = 0;
    uint32_t unreadFolders = 0, patterns = 0;
    uint32_t modified = 0, touched = 0, newFiles = 0, missing = 0, moved = 0;
    char baseline[13] = {};  // NUL-ended
};

// "...\D261221.QMK" -> "...\D261221.QMS".
std::string summaryFilePath(const std::string& trackerPath);
void encodeSummary(const ScanSummary& summary, uint8_t (&out)[summarySize]);
// False for anything but a sound summary of this version (magic, checksum, a NUL-ended name).
bool decodeSummary(const uint8_t* bytes, size_t size, ScanSummary& summary);

// The summary written whole to a replacement of the tracker file's summary, not yet in its
// place (commit it, dos::commitReplacement); false when it could not be.
bool prepareSummary(const std::string& trackerPath, const ScanSummary& summary, uint16_t& handle);

void setBaseline(ScanSummary& summary, std::string_view name);  // cut to 12 characters
// The summary of the tracker file saved last by saveScan (its counts; no comparison yet).
extern ScanSummary savedSummary;
