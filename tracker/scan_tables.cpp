// Finishing the scan tables: scan numbers, real backslashes, sorted order and directory positions.
#include "tracker/scan_tables.h"
#include <cstring>
#include <vector>
#include "forms/engine/runner.h"
#include "qmk_data/command_options.h"
#include "qmk_data/qmk_data.h"
#include "qmk_forms.h"
#include "tracker/host_details.h"
#include "tracker/name_file.h"

uint32_t classicDirectoryLimit = maxDirectories;

void setFileFormat(RecordList& fileTable, TrackerFormat format) {
    fileTable.recordSize = static_cast<uint8_t>(fileRecordSizeOf(format));
}

void widenFileTable(RecordList& fileTable) {
    if (formatOf(fileTable) == TrackerFormat::wide) return;
    RecordList wide = makeRecordList(static_cast<uint8_t>(wideFileRecordSize), fileTable.visibleRows);
    listCreate(wide);
    WideFileRecord record;
    std::memset(record.dirNumberHigh, 0, sizeof record.dirNumberHigh);
    listGoTo(fileTable, 0);
    while (const uint8_t* p = listNext(fileTable)) {
        std::memcpy(&record.classic, p, fileRecordSize);
        listAppendRecord(wide, &record);
    }
    listFree(fileTable);
    fileTable = wide;
}

void releaseTables() {
    scanNames.clear();
    scanDetails.clear();
    releaseList(qmk.tracker.directoryTable);
    releaseList(qmk.tracker.fileTable);
    setFileFormat(qmk.tracker.fileTable, TrackerFormat::classic);
}

void finishTables() {
    TrackerData& t = qmk.tracker;
    bool quiet = commandOptions.quietOption != 0;
    if (!quiet) runSortingNotice({.showOnly = true});

    // A scan widens its file table when it passes the classic limit; tables made otherwise
    // are widened here.
    if (formatFor(t.directoryTable.recordCount) == TrackerFormat::wide) widenFileTable(t.fileTable);
    const TrackerFormat format = formatOf(t.fileTable);
    uint32_t count = 0;
    listGoTo(t.directoryTable, 0);
    while (uint8_t* p = listNext(t.directoryTable)) {
        auto* record = reinterpret_cast<DirectoryRecord*>(p);
        ++count;
        putScanNumber(*record, format, count + 1);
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
        const uint32_t scan = recordScanNumber(*reinterpret_cast<DirectoryRecord*>(p), format);
        if (scan < positionOf.size() && positionOf[scan] == 0) positionOf[scan] = position;
    }
    listGoTo(t.fileTable, 0);
    while (uint8_t* p = listNext(t.fileTable)) {
        auto* record = reinterpret_cast<FileRecord*>(p);
        const uint32_t scan = recordDirNumber(*record, format);
        if (scan < positionOf.size() && positionOf[scan] != 0) putDirNumber(*record, format, positionOf[scan]);
    }
    listSort(t.fileTable);
    listGoTo(t.directoryTable, 0);

    if (!quiet) runSortingNotice();
}
