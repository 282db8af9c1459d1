// The unattended daily scan: at most one tracker file a day, the oldest pruned so that
// keepCount remain. Under cron nothing is shown and nothing waits; only console lines go out.
#include "qmk/unattended.h"
#include <string>
#include "forms/engine/runner.h"
#include "platform/dos.h"
#include "qmk/common/qmk_data.h"
#include "qmk/startup.h"
#include "qmk_forms.h"
#include "tracker/scan_tables.h"
#include "tracker/scanner.h"
#include "tracker/tracker_files.h"

bool noScanDone = false;
bool deleteFailed = false;
bool saveFailed = false;

namespace {

// The text of a configuration field (NUL-terminated within its width).
std::string configText(const char* field, size_t width) {
    size_t n = 0;
    while (n < width && field[n] != 0) ++n;
    return std::string(field, n);
}

void setField(char* text, size_t width, const std::string& value) {
    for (size_t i = 0; i < width; ++i) text[i] = i < value.size() ? value[i] : ' ';
}

void releaseTables() {
    TrackerData& t = qmk.tracker;
    if (t.directoryTable.firstBlock != 0) listFree(t.directoryTable);
    if (t.fileTable.firstBlock != 0) listFree(t.fileTable);
}

}  // namespace

void runUnattended() {
    const bool quiet = commandOptions.quietOption != 0;
    if (!quiet) {
        formRequest.showOnly = true;
        run00301();
    }
    showTitleBanner();
    unattendedScan();
    if (!quiet) {
        run00301();
        if (noScanDone)
            dos::writeString("QMK: No Drive Scan Performed. Drives already scanned today. \r\n$");
    }
    if (deleteFailed) dos::writeString(" Warning: QMK unable to delete old tracker file\r\n$");
    if (saveFailed) dos::writeString(" Warning: QMK unable to write the new tracker file\r\n$");
}

void unattendedScan() {
    const ConfigRecord& config = qmk.shell.config;
    char name[9];
    saveFailed = false;
    defaultTrackerName(name, sizeof name, false);
    unattendedRun = true;
    if (!checkTrackerName(configText(config.scanDirectory, sizeof config.scanDirectory),
                          configText(config.pcName, sizeof config.pcName), name, sizeof name,
                          qmk.shell.workPath)) {
        noScanDone = true;
        return;
    }
    pruneTrackerFiles();
    if (scanDrives()) {
        releaseTables();
        return;
    }
    finishTables();
    saveFailed = !saveScan();
    releaseTables();
}

void pruneTrackerFiles() {
    TrackerData& t = qmk.tracker;
    const ConfigRecord& config = qmk.shell.config;
    const std::string folder = configText(config.scanDirectory, sizeof config.scanDirectory);
    const std::string pcName = configText(config.pcName, sizeof config.pcName);
    setField(t.folderField.text, sizeof t.folderField.text, folder);
    setField(t.pcNameField.text, sizeof t.pcNameField.text, pcName);

    char date[9], time[6];
    t.listOnly = true;
    chooseTrackerFile(t.trackerList, date, time, run00323);
    if (!t.noTrackerFiles) {
        const std::string prefix = withBackslash(withBackslash(folder) + pcName);
        listGoTo(t.trackerList, commandOptions.keepCount);
        while (const uint8_t* entry = listNext(t.trackerList)) {
            const std::string path =
                prefix + fieldWord(reinterpret_cast<const char*>(entry) + 2, 12);
            if (dos::deleteFile(path.c_str()) != dos::errNone) deleteFailed = true;
        }
    }
    listFree(t.trackerList);
}
