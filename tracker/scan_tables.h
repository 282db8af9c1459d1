// The records of the scan tables, stored unchanged in tracker files, and finishTables, which puts
// a scanned pair of tables into their final sorted and numbered form.
#pragma once
#include <cstdint>
#include "platform/host/little_endian.h"
#include "runtime/record_list.h"

#pragma pack(push, 1)
// 80 bytes. dirPath is the full path ending in a backslash, blank-filled; while a scan runs
// every backslash but the last one of a subdirectory is the byte 01h. In a wide table the
// scan number has 32 bits: its high word takes the first two bytes of gap68.
struct DirectoryRecord {
    char dirPath[60];
    char gap60[6];
    uint8_t scanNumber[2];  // little-endian
    char gap68[6];
    uint8_t dirBytes[4];    // little-endian, sum of the sizes of the files directly in it
    char gap78[2];
};
// 24 bytes. The nine bytes from fileAttributes on are the find-data block's, in one piece.
struct FileRecord {
    char fileName[12];
    uint8_t dirNumber[2];   // scan number while scanning, then the 1-based directory position
    uint8_t fileAttributes;
    uint8_t fileTime[2];
    uint8_t fileDate[2];
    uint8_t fileSize[4];
    char tail;
};
// 26 bytes, in a wide table: the classic record, every field where it is, then the high 16 bits
// of dirNumber. Code that reads any other field reads both kinds through a FileRecord.
struct WideFileRecord {
    FileRecord classic;
    uint8_t dirNumberHigh[2];  // little-endian
};
#pragma pack(pop)
static_assert(sizeof(DirectoryRecord) == 80);
static_assert(sizeof(FileRecord) == 24);
static_assert(sizeof(WideFileRecord) == 26);

constexpr uint32_t directoryRecordSize = 80;
constexpr uint32_t fileRecordSize = 24;
constexpr uint32_t wideFileRecordSize = 26;
// The classic format numbers directories in 16 bits: scan numbers 2 .. 65,535.
constexpr uint32_t maxDirectories = 65534;

// The two forms of the tables and of tracker files (tracker_files.h): classic, and wide for a
// tree of more directories than the classic one numbers, and only for such a tree.
enum class TrackerFormat : uint8_t { classic, wide };
// The most directories written in the classic format: maxDirectories, unless a test lowers it to
// make wide tables of a few folders.
extern uint32_t classicDirectoryLimit;
inline TrackerFormat formatFor(uint32_t directories) {
    return directories > classicDirectoryLimit ? TrackerFormat::wide : TrackerFormat::classic;
}
constexpr uint32_t fileRecordSizeOf(TrackerFormat format) {
    return format == TrackerFormat::wide ? wideFileRecordSize : fileRecordSize;
}
// A file table's format, told by its record size.
inline TrackerFormat formatOf(const RecordList& fileTable) {
    return fileTable.recordSize == wideFileRecordSize ? TrackerFormat::wide : TrackerFormat::classic;
}

// dirNumber of a record of a table of that format (16 bits, or 32 in a wide one).
inline uint32_t recordDirNumber(const FileRecord& record, TrackerFormat format) {
    const uint32_t low = getWord(record.dirNumber);
    if (format == TrackerFormat::classic) return low;
    return low | uint32_t{getWord(reinterpret_cast<const WideFileRecord&>(record).dirNumberHigh)} << 16;
}
inline void putDirNumber(FileRecord& record, TrackerFormat format, uint32_t n) {
    putWord(record.dirNumber, static_cast<uint16_t>(n));
    if (format == TrackerFormat::wide)
        putWord(reinterpret_cast<WideFileRecord&>(record).dirNumberHigh, static_cast<uint16_t>(n >> 16));
}
inline uint32_t recordScanNumber(const DirectoryRecord& record, TrackerFormat format) {
    const uint32_t low = getWord(record.scanNumber);
    if (format == TrackerFormat::classic) return low;
    return low | uint32_t{getWord(reinterpret_cast<const uint8_t*>(record.gap68))} << 16;
}
inline void putScanNumber(DirectoryRecord& record, TrackerFormat format, uint32_t n) {
    putWord(record.scanNumber, static_cast<uint16_t>(n));
    if (format == TrackerFormat::wide) putWord(reinterpret_cast<uint8_t*>(record.gap68), static_cast<uint16_t>(n >> 16));
}

// Gives an empty file table (created or not) the record size of the format.
void setFileFormat(RecordList& fileTable, TrackerFormat format);
// Turns a created classic file table into a wide one of the same records in the same order; the
// records move, so no address of one is kept across it.
void widenFileTable(RecordList& fileTable);


// Renumbers, restores backslashes and sorts both tables; files then name their directory by its
// position in the sorted directory table. Shows the sorting notice unless "/QUIET".
void finishTables();
// Gives back the scan's directory and file tables, those that hold blocks.
void releaseTables();

