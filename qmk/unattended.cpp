// The unattended daily scan: at most one tracker file a day, the oldest pruned so that
// keepCount remain. Under cron nothing is shown and nothing waits: what went wrong is said in
// one line on stderr and in the exit code, and no tracker file is deleted before today's has
// been written whole.
#include "qmk/unattended.h"
#include <string>
#include "forms/engine/runner.h"
#include "platform/dos.h"
#include "platform/dos_process.h"
#include "qmk/common/exit_codes.h"
#include "qmk/common/qmk_data.h"
#include "qmk/startup.h"
#include "qmk/unattended_report.h"
#include "qmk_forms.h"
#include "runtime/dos_services.h"
#include "runtime/text.h"
#include "shell/config.h"
#include "tracker/scan_tables.h"
#include "tracker/scanner.h"
#include "tracker/tracker_files.h"

bool noScanDone = false;
bool deleteFailed = false;
uint8_t unattendedResult = exitCode::done;

std::string printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return text;
}

void failUnattended(uint8_t code, const std::string& text) {
    writeLine(dos::stderrHandle, "QMK: " + text);
    unattendedResult = code;
}

namespace {

constexpr uint16_t filesOnly = 0x27;  // as the configure dialog tests its directories

uint16_t search(const std::string& pattern, uint16_t mask) {
    dos::setDiskTransferArea(&findData);
    return dos::findFirst(pattern.c_str(), mask);
}

std::string scanDirectory() {
    const ConfigRecord& config = qmk.shell.config;
    return configFieldText(config.scanDirectory, sizeof config.scanDirectory);
}

std::string todaysTrackerFile() {
    char name[9];
    defaultTrackerName(name, sizeof name, false);
    return fieldWord(name, sizeof name) + ".QMK";
}

// Today's name was refused: a file of that name is the once-a-day refusal; else the folder
// is the cause.
void sayWhyNoScan(const std::string& folder, const std::string& name) {
    if (search(folder + name + ".QMK", dos::searchAll) == dos::errNone) {
        noScanDone = true;
        return;
    }
    const uint16_t rc = search(folder + "*.*", dos::searchAll);
    const std::string shown = printable(folder);
    if (rc == dos::errNone || rc == dos::errNoMoreFiles)
        failUnattended(exitCode::trackerFolder, "Today's tracker file cannot be made in " + shown + "; no drive scan performed.");
    else if (rc == dos::errAccessDenied)
        failUnattended(exitCode::trackerFolder, "Tracker folder " + shown + " cannot be read; no drive scan performed.");
    else
        failUnattended(exitCode::trackerFolder, "Tracker folder " + shown + " does not exist; no drive scan performed.");
}

}  // namespace

bool unattendedConfigurationUsable(ConfigLoad loaded) {
    const std::string file = printable(configFilePath);
    switch (loaded) {
    case ConfigLoad::loaded:
    case ConfigLoad::saved:
        break;
    case ConfigLoad::notFound: {
        getCurrentDirectory();
        std::string where = withBackslash(qmk.shell.foundDirectory);
        const std::string path = dos::environmentValue("PATH");
        if (!path.empty()) where += " or on PATH (" + path + ")";
        failUnattended(exitCode::noConfiguration, "No QMK.CFG found in " + printable(where) + "; no drive scan performed.");
        return false;
    }
    case ConfigLoad::unreadable:
        failUnattended(exitCode::noConfiguration, file + " cannot be read; no drive scan performed.");
        return false;
    case ConfigLoad::wrongSize:
        failUnattended(exitCode::noConfiguration, file + " is not 179 bytes long; no drive scan performed.");
        return false;
    }
    const std::string folder = scanDirectory();
    const uint16_t rc =
        folder.empty() ? uint16_t{dos::errPathNotFound} : search(withBackslash(folder) + "*.*", filesOnly);
    if (rc == dos::errNone || rc == dos::errNoMoreFiles) return true;
    const std::string shown = printable(folder);
    const std::string where = "The scan directory " + shown + " of " + file + " is on drive " + shown.substr(0, 2);
    if (rc == dos::errInvalidDrive)
        failUnattended(exitCode::noConfiguration, where + ", which QUILLMARK_DRIVES does not map; no drive scan performed.");
    else if (rc == dos::errNotReady)
        failUnattended(exitCode::noConfiguration, where + ", which is not ready; no drive scan performed.");
    else
        failUnattended(exitCode::noConfiguration, "The scan directory \"" + shown + "\" of " + file +
                                            " does not exist; no drive scan performed.");
    return false;
}

void runUnattended() {
    const bool quiet = commandOptions.quietOption != 0;
    if (!quiet) {
        formRequest.showOnly = true;
        run00301();
    }
    showTitleBanner();
    unattendedScan();
    const bool report = commandOptions.reportOption != 0;
    if (noScanDone && report) reportChanges(todaysTrackerFile(), true);
    if (!quiet) {
        run00301();
        // With a report, its summary line says so.
        if (noScanDone && !report)
            writeLine(dos::stdoutHandle, "QMK: No Drive Scan Performed. Drives already scanned today. ");
    }
    if (deleteFailed) writeLine(dos::stdoutHandle, " Warning: QMK unable to delete old tracker file");
}

void unattendedScan() {
    const ConfigRecord& config = qmk.shell.config;
    char name[9];
    defaultTrackerName(name, sizeof name, false);
    const std::string today = fieldWord(name, sizeof name);
    unattendedRun = true;
    if (!checkTrackerName(scanDirectory(), configFieldText(config.pcName, sizeof config.pcName), name,
                          sizeof name, qmk.shell.workPath)) {
        sayWhyNoScan(trackerFolder(), today);
        return;
    }
    if (scanDrives()) {
        releaseTables();
        failUnattended(exitCode::cancelled, "Scan ended with Esc; no tracker file written.");
        return;
    }
    if (qmk.tracker.directoryTable.recordCount == 0) {
        releaseTables();
        failUnattended(exitCode::noDrive, "No drive could be scanned; no tracker file written.");
        return;
    }
    finishTables();
    const bool saved = saveScan();
    releaseTables();
    if (!saved) {
        failUnattended(exitCode::saveFailed, "Today's tracker file " + printable(qmk.shell.workPath) +
                                       " could not be written; no old tracker file deleted.");
        return;
    }
    // Before the retention, which may delete the file to compare with.
    if (commandOptions.reportOption) reportChanges(today + ".QMK", false);
    pruneTrackerFiles(today + ".QMK");
}

std::string trackerFolder() {
    const ConfigRecord& config = qmk.shell.config;
    return withBackslash(withBackslash(scanDirectory()) + configFieldText(config.pcName, sizeof config.pcName));
}

void fillFolderFields() {
    TrackerData& t = qmk.tracker;
    const ConfigRecord& config = qmk.shell.config;
    setFieldText(t.folderField.text, sizeof t.folderField.text, scanDirectory());
    setFieldText(t.pcNameField.text, sizeof t.pcNameField.text, configFieldText(config.pcName, sizeof config.pcName));
}

void pruneTrackerFiles(const std::string& todaysFile) {
    TrackerData& t = qmk.tracker;
    fillFolderFields();
    char date[9], time[6];
    t.listOnly = true;
    chooseTrackerFile(t.trackerList, date, time, run00323);
    if (!t.noTrackerFiles) {
        // Today's file counts among the kept ones; of the others the newest stay.
        const uint32_t othersKept = commandOptions.keepCount > 1 ? commandOptions.keepCount - 1u : 0u;
        uint32_t kept = 0;
        const std::string prefix = trackerFolder();
        listGoTo(t.trackerList, 0);
        while (const uint8_t* entry = listNext(t.trackerList)) {
            const std::string file = listedFileName(entry);
            if (file == todaysFile) continue;
            if (kept < othersKept) {
                ++kept;
                continue;
            }
            if (dos::deleteFile((prefix + file).c_str()) != dos::errNone) deleteFailed = true;
        }
    }
    listFree(t.trackerList);
}
