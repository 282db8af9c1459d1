// Finishing the scan tables: scan numbers, real backslashes, sorted order and directory positions.
#include "tracker/scan_tables.h"
#include <cstring>
#include <vector>
#include "forms/engine/runner.h"
#include "qmk_data/command_options.h"
#include "qmk_data/qmk_data.h"
#include "qmk_forms.h"
#include "tracker/name_file.h"

void releaseTables() {
    scanNames.clear();
    releaseList(qmk.tracker.directoryTable);
    releaseList(qmk.tracker.fileTable);
}

void finishTables() {
    TrackerData& t = qmk.tracker;
    bool quiet = commandOptions.quietOption != 0;
    if (!quiet) runSortingNotice({.showOnly = true});

    uint32_t count = 0;
    listGoTo(t.directoryTable, 0);
    while (uint8_t* p = listNext(t.directoryTable)) {
        auto* record = reinterpret_cast<DirectoryRecord*>(p);
        ++count;
        putWord(record->scanNumber, static_cast<uint16_t>(count + 1));
        for (char& c : record->dirPath)
            if (c == 0x01) c = '\\';
    }
    listSort(t.directoryTable);

    // Scan numbers are unique, so the position of each one after the sort is the result of a
    // search from the start of the table for the first matching record.
    std::vector<uint32_t> positionOf(count + 2, 0);
    uint32_t position = 0;
    listGoTo(t.directoryTable, 0);
    while (uint8_t* p = listNext(t.directoryTable)) {
        ++position;
        uint16_t scan = getWord(reinterpret_cast<DirectoryRecord*>(p)->scanNumber);
        if (scan < positionOf.size() && positionOf[scan] == 0) positionOf[scan] = position;
    }
    listGoTo(t.fileTable, 0);
    while (uint8_t* p = listNext(t.fileTable)) {
        auto* record = reinterpret_cast<FileRecord*>(p);
        uint16_t scan = getWord(record->dirNumber);
        if (scan < positionOf.size() && positionOf[scan] != 0)
            putWord(record->dirNumber, static_cast<uint16_t>(positionOf[scan]));
    }
    listSort(t.fileTable);
    listGoTo(t.directoryTable, 0);

    if (!quiet) runSortingNotice();
}
