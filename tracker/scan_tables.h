// The records of the scan tables, stored unchanged in tracker files, and finishTables, which puts
// a scanned pair of tables into their final sorted and numbered form.
#pragma once
#include <cstdint>
#include "platform/host/little_endian.h"
#include "runtime/record_list.h"

#pragma pack(push, 1)
// 80 bytes. dirPath is the full path ending in a backslash, blank-filled; while a scan runs
// every backslash but the last one of a subdirectory is the byte 01h.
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
#pragma pack(pop)
static_assert(sizeof(DirectoryRecord) == 80);
static_assert(sizeof(FileRecord) == 24);

constexpr uint32_t directoryRecordSize = 80;
constexpr uint32_t fileRecordSize = 24;
// The file format numbers directories in 16 bits: scan numbers 2 .. 65,535.
constexpr uint32_t maxDirectories = 65534;


// Renumbers, restores backslashes and sorts both tables; files then name their directory by its
// position in the sorted directory table. Shows the sorting notice unless "/QUIET".
void finishTables();
// Gives back the scan's directory and file tables, those that hold blocks.
void releaseTables();

