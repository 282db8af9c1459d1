// The change report of the unattended scan. It takes the determine flow's own road for two
// tracker files (the chooser with its list, readTrackerDirectories, readSecondTracker,
// writeReport); only the two choices are made here instead of by the user, so the report holds
// the very bytes the dialog writes for the same two files.
#include "qmk/unattended_report.h"
#include <cstring>
#include "qmk/common/command_options.h"
#include "qmk/common/exit_codes.h"
#include "qmk/common/qmk_data.h"
#include "qmk/unattended.h"
#include "qmk_forms.h"
#include "runtime/dos_services.h"
#include "runtime/text.h"
#include "tracker/determine.h"
#include "tracker/report.h"
#include "tracker/scanner.h"
#include "tracker/tracker_files.h"

namespace {

// The tracker file the chooser is to pick, by name.
std::string wantedFile;

// A chooser that picks wantedFile from the list the chooser form would show; "Esc" when the file
// is not listed.
bool pickWantedFile() {
    RecordList& list = qmk.tracker.trackerList;
    listGoTo(list, 0);
    for (uint32_t number = 1; const uint8_t* entry = listNext(list); ++number) {
        if (listedFileName(entry) != wantedFile) continue;
        listBox.boxSelection = number;
        return false;
    }
    return true;
}

// The file listed right after today's (newest name first): the newest earlier tracker file, or
// empty when there is none.
std::string earlierTrackerFile(const std::string& todaysFile) {
    TrackerData& t = qmk.tracker;
    char date[9], time[6];
    t.listOnly = true;
    chooseTrackerFile(t.trackerList, date, time, run00323);
    std::string earlier;
    bool todaySeen = false;
    listGoTo(t.trackerList, 0);
    while (const uint8_t* entry = t.noTrackerFiles ? nullptr : listNext(t.trackerList)) {
        const std::string name = listedFileName(entry);
        if (todaySeen) {
            earlier = name;
            break;
        }
        todaySeen = name == todaysFile;
    }
    listFree(t.trackerList);
    return earlier;
}

std::string count(ChangeKind kind, const char* label) {
    return std::to_string(reportedOfKind(kind)) + " " + label;
}

}  // namespace

void reportChanges(const std::string& todaysFile, bool alreadyScanned) {
    TrackerData& t = qmk.tracker;
    ShellData& shell = qmk.shell;
    fillFolderFields();
    const std::string folder = printable(trackerFolder());
    const std::string scanned = alreadyScanned ? " QMK: Drives already scanned today; " : " QMK: ";

    const std::string earlier = earlierTrackerFile(todaysFile);
    if (earlier.empty()) {
        writeLine(dos::stdoutHandle,
                  scanned + "no tracker file before " + todaysFile + " in " + folder + ", so no report was written.");
        return;
    }

    // "Determine Drive Changes" with scan now N: the earlier file is the reference, chosen
    // first, today's the second; no program-files filter.
    const bool toConsole = commandOptions.reportToConsole != 0;
    const std::string reportPath = configuredReportFile();
    t.secondName[0] = ' ';
    t.secondDate[0] = ' ';
    copyToBuffer(shell.workPath, sizeof shell.workPath, reportPath);
    t.programFilesOnly = false;
    wantedFile = earlier;
    bool read = chooseTrackerFile(t.trackerList, t.referenceDate, t.referenceTime, pickWantedFile);
    std::string unread = earlier;
    if (read) {
        std::memcpy(t.referenceName, t.chosenTrackerName, sizeof t.referenceName);
        listCreate(t.trackerDirectories);
        escapePressed = false;
        read = readTrackerDirectories(t.trackerDirectories, t.trackerPath);
    }
    if (read) {
        wantedFile = unread = todaysFile;
        read = readSecondTracker(pickWantedFile);
    }
    const bool written = read && writeReport(toConsole ? ReportTarget::console : ReportTarget::replaceFile);
    closeTrackerFile();
    releaseList(t.trackerDirectories);
    releaseList(t.directoryTable);
    releaseList(t.fileTable);

    if (!read) {
        failUnattended(exitCode::noReport, "The tracker file " + folder + unread + " could not be read; no report written.");
        return;
    }
    if (!written) {
        std::string reportFolder = reportPath.substr(0, reportPath.rfind('\\') + 1);
        if (!folderExists(reportFolder.data(), reportFolder.size()))
            failUnattended(exitCode::noReport,
                           "The report folder " + printable(reportFolder) + " does not exist; no report written.");
        else
            failUnattended(exitCode::noReport,
                           "The report file " + printable(reportPath) + " could not be written; the old report is kept.");
        return;
    }
    if (escapePressed) {
        escapePressed = false;
        failUnattended(exitCode::cancelled, "The report was ended with Esc; its sections are incomplete.");
        return;
    }
    writeLine(dos::stdoutHandle, scanned + count(ChangeKind::modified, "modified, ") +
                                     count(ChangeKind::newFile, "new, ") + count(ChangeKind::missing, "missing in ") +
                                     todaysFile + " since " + earlier +
                                     (toConsole ? " (report above)" : " (report in " + printable(reportPath) + ")"));
    uint8_t bits = 0;
    if (reportedOfKind(ChangeKind::newFile) != 0) bits |= exitCode::newFiles;
    if (reportedOfKind(ChangeKind::missing) != 0) bits |= exitCode::missingFiles;
    if (reportedOfKind(ChangeKind::modified) != 0) bits |= exitCode::modifiedFiles;
    unattendedResult = bits;
}
