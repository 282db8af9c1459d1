// Create and determine. Each operation owns the tables it creates and the reference tracker file
// it opens, and gives them back on every way out, so the main menu always starts the next
// operation with no table in existence and no tracker file open.
#include "tracker/determine.h"
#include <cstring>
#include <optional>
#include <string>
#include "forms/engine/runner.h"
#include "platform/dos/dos.h"
#include "platform/host/machine_config.h"
#include "qmk_forms.h"
#include "runtime/dos_services.h"
#include "runtime/text.h"
#include "qmk_data/alerts.h"
#include "qmk_data/qmk_data.h"
#include "tracker/compare.h"
#include "tracker/host_details.h"
#include "tracker/host_report.h"
#include "tracker/moves.h"
#include "tracker/name_file.h"
#include "tracker/report.h"
#include "tracker/scan_tables.h"
#include "tracker/scanner.h"
#include "tracker/tracker_files.h"

bool (*viewReportHook)() = nullptr;

namespace {

constexpr const char* reportFileName = "HARDDRIV.RPT";
constexpr const char* scanEscapedAlert = " Escape used during scan. Procedure Terminated.";
constexpr const char* chainAlert = " Warning: the chain of tracker files is broken: an earlier one was changed.";
constexpr const char* dosPathsAlert = " Warning: no host names for a tracker file; files matched by DOS path.";

// A dialog field offers what the user typed last time, unless it is blank or the configure
// dialog has been used since the program started.
template <class F>
void refill(F& field, const std::string& value) {
    if (field.text[0] == ' ' || qmk.shell.configDialogUsed) setFieldText(field.text, sizeof field.text, value);
}

template <class F>
std::string word(const F& field) {
    return fieldWord(field.text, sizeof field.text);
}

bool isYes(const FieldBuffer<1>& field) { return field.text[0] == 'Y' || field.text[0] == 'y'; }

// The reference tracker file closed and its directory table given back.
void endComparison(TrackerFile& reference) {
    closeTrackerFile(reference);
    releaseList(qmk.tracker.trackerDirectories);
}

// A dialog's fields (a run of them in TrackerData, first to last) as they were when the
// operation opened it.
class DialogFields {
public:
    template <class First, class Last>
    DialogFields(First& first, Last& last)
        : from(reinterpret_cast<char*>(&first)),
          kept(from, static_cast<size_t>(reinterpret_cast<char*>(&last + 1) - from)) {}
    void restore() const { std::memcpy(from, kept.data(), kept.size()); }

private:
    char* from;
    std::string kept;
};

// Runs a dialog form with the alert line above it, the cursor on its item startItem (0: the
// first); true when it was left with Esc. Esc puts back every field as the operation opened the
// dialog: what was typed then never drives a later run unseen.
bool runDialog(bool (*form)(const FormRequest&), uint8_t startItem, const DialogFields& opened) {
    showAlertLine();
    if (!hideAlertLine(form({.startItem = startItem}))) return false;
    opened.restore();
    return true;
}

// The checks of the determine dialog, in order; false when the dialog must be shown again, with
// startItem the item to correct (0: the first).
bool determineEntriesUsable(uint8_t& startItem) {
    TrackerData& t = qmk.tracker;
    const std::string folder = withBackslash(withBackslash(word(t.folderField)) + word(t.pcNameField));
    copyToBuffer(t.trackerPath, sizeof t.trackerPath, folder);
    t.noCreateOffer = true;
    startItem = 0;
    if (!ensureFolder(t.trackerPath, 70)) {
        postAlert(" Error - Scan Directory / PC Name Not Found.");
        return false;
    }
    // The save name before the report's replacement is asked: a refused name asks nothing.
    size_t nameLength = 0;
    if (isYes(t.saveScanField) &&
        !checkTrackerStem(t.saveNameField.text, sizeof t.saveNameField.text, nameLength)) {
        startItem = itemEditing(formDetermineDialog(), &t.saveNameField);
        return false;
    }
    if (!checkReportFile()) {
        startItem = itemEditing(formDetermineDialog(), &t.reportField);
        return false;
    }
    if (isYes(t.saveScanField)) {
        const ConfigRecord& config = qmk.shell.config;
        if (!checkTrackerName(configFieldText(config.scanDirectory, sizeof config.scanDirectory),
                              word(t.pcNameField), t.saveNameField.text, sizeof t.saveNameField.text,
                              t.savePath)) {
            startItem = itemEditing(formDetermineDialog(), &t.saveNameField);
            return false;
        }
    }
    return true;
}

// The scan compared with the reference, with the side window naming it. False on Esc.
bool scanForComparison() {
    TrackerData& t = qmk.tracker;
    setFieldText(t.scanningNotice.text, sizeof t.scanningNotice.text, t.referenceName);
    setFieldText(t.scanningPcName.text, sizeof t.scanningPcName.text, word(t.pcNameField));
    runComparingNotice({.showOnly = true});
    Scan scan;
    const bool escaped = scanDrives(scan);
    runComparingNotice();
    if (escaped) return false;
    finishTables();
    return true;
}

// Saves the compared scan under savePath; workPath keeps the report's path around the save.
void saveComparedScan() {
    ShellData& shell = qmk.shell;
    char reportPath[sizeof shell.workPath];
    std::memcpy(reportPath, shell.workPath, sizeof reportPath);
    copyToBuffer(shell.workPath, sizeof shell.workPath, qmk.tracker.savePath);
    saveScan();
    std::memcpy(shell.workPath, reportPath, sizeof reportPath);
}

// A report that the reference file cut short is not seen or printed before the user has read
// why; the alert stays posted for the menu.
void showStopAlert(const TrackerStop& stop) {
    const std::string where = "comparison stopped at file record " + std::to_string(stop.fileRecord) + ".";
    postAlert((stop.fault == TrackerFault::unreadable ? " Error: Reading Tracker File; " + where
                                                      : " Error: Tracker File Damaged; " + where)
                  .c_str());
    runAlertLine({.waitKeyAfter = true});
    hideAlertLine(false);
    qmk.shell.alertPending = 1;
}

}  // namespace

void createTrackerFile() {
    TrackerData& t = qmk.tracker;
    const ConfigRecord& config = qmk.shell.config;
    defaultTrackerName(t.createNameField.text, sizeof t.createNameField.text, true);
    refill(t.createPcNameField, configFieldText(config.pcName, sizeof config.pcName));
    refill(t.createFolderField, configFieldText(config.scanDirectory, sizeof config.scanDirectory));
    const DialogFields opened(t.createFolderField, t.createNameField);
    uint8_t startItem = 0;
    for (;;) {
        if (runDialog(runCreateDialog, startItem, opened)) return;
        if (checkTrackerName(word(t.createFolderField), word(t.createPcNameField), t.createNameField.text,
                             sizeof t.createNameField.text, qmk.shell.workPath))
            break;
        startItem = itemEditing(formCreateDialog(), &t.createNameField);
    }
    Scan scan;
    if (scanDrives(scan)) {
        postAlert(scanEscapedAlert);
    } else {
        finishTables();
        saveScan();
    }
    releaseTables();
}

void determineChanges() {
    TrackerData& t = qmk.tracker;
    const ConfigRecord& config = qmk.shell.config;
    t.secondName[0] = ' ';
    t.secondDate[0] = ' ';
    defaultTrackerName(t.saveNameField.text, sizeof t.saveNameField.text, true);
    setFieldText(t.scanNowField.text, 1, "Y");
    setFieldText(t.programFilesField.text, 1, "N");
    setFieldText(t.saveScanField.text, 1, "N");
    refill(t.folderField, configFieldText(config.scanDirectory, sizeof config.scanDirectory));
    refill(t.pcNameField, configFieldText(config.pcName, sizeof config.pcName));
    refill(t.reportField, configuredReportFile());

    const DialogFields opened(t.folderField, t.saveNameField);
    uint8_t startItem = 0;
    do {
        if (runDialog(runDetermineDialog, startItem, opened)) return;
    } while (!determineEntriesUsable(startItem));

    copyToBuffer(qmk.shell.workPath, sizeof qmk.shell.workPath, word(t.reportField));
    t.programFilesOnly = isYes(t.programFilesField);
    const TrackerChooser chooser = pickWithForm(runCompareWithChooser);
    if (!chooseTrackerFile(t.trackerList, t.referenceDate, t.referenceTime, chooser)) return;
    std::memcpy(t.referenceName, t.chosenTrackerName, sizeof t.referenceName);

    listCreate(t.trackerDirectories);
    escapePressed = false;
    TrackerFile reference;
    if (!readTrackerDirectories(reference, t.trackerDirectories, t.trackerPath)) {
        endComparison(reference);
        return;
    }
    const std::string referencePath = t.trackerPath;
    HostNames referenceNames, secondNames;
    referenceNames.load(t.trackerPath);
    HostDetails referenceDetails, secondDetails;
    referenceDetails.load(t.trackerPath);
    HostReportSide referenceSide{std::string(t.referenceName, strnlen(t.referenceName, 12)), 0, 0, &referenceNames};
    trackerFileStamp(t.trackerPath, referenceSide.date, referenceSide.time);
    const bool twoFiles = t.scanNowField.text[0] == 'N';
    TrackerFile second;
    if (twoFiles ? !readSecondTracker(second, pickWithForm(runSecondTrackerChooser)) : !scanForComparison()) {
        if (!twoFiles) postAlert(scanEscapedAlert);
        endComparison(reference);
        releaseTables();
        return;
    }
    HostReportSide currentSide;
    if (twoFiles) {
        secondNames.load(t.trackerPath);
        secondDetails.load(t.trackerPath);
        currentSide = {std::string(t.secondName, strnlen(t.secondName, 12)), 0, 0, &secondNames};
        trackerFileStamp(t.trackerPath, currentSide.date, currentSide.time);
    } else {
        scanStamp(currentSide.date, currentSide.time);
    }
    const HostIdentity identity(referenceNames, twoFiles ? &secondNames : nullptr);
    // Said unless an alert of the scan (folders it could not read) is waiting already.
    if (!identity.byHostPath() && !qmk.shell.alertPending) postAlert(dosPathsAlert);
    // A baseline edited or swapped since the file after it was saved is said above all.
    {
        const std::string path = referencePath;
        const std::string folder = path.substr(0, path.rfind('\\') + 1);
        const std::vector<std::string> files = trackerFilesByScan(folder);
        if (!files.empty() && !checkChains(folder, files.front(), path.substr(folder.size()), false).breaks.empty())
            postAlert(chainAlert);
    }

    // The host report tells moves, and modes, owners and link targets where both sides have them;
    // the classic report has no words for them.
    const bool hostLayout = platform::reportLayoutSetting() == platform::ReportLayout::host;
    MoveTable moves;
    HostReportWriter hostReport;
    std::optional<DetailsComparison> details;
    if (hostLayout) {
        details.emplace(referenceDetails, twoFiles ? &secondDetails : nullptr);
        const ConfigSwitches& sections = qmk.shell.switches;
        moves.build(reference, false, sections.reportNewOn && sections.reportMissingOn);
        hostReport.useMoves(&moves);
    }
    const bool reportWritten = hostLayout ? hostReport.write(reference, referenceSide, currentSide)
                                          : ReportWriter().write(reference);
    if (!reportWritten && !escapePressed) runNoReportNotice();
    const TrackerStop stop = reference.stop;
    endComparison(reference);
    if (escapePressed) {
        postAlert(" Escape Key use Detected. Report creation aborted.");
        escapePressed = false;
        releaseTables();
        return;
    }
    if (isYes(t.saveScanField) && !twoFiles) saveComparedScan();
    // A report that could not be created is not there to show or print; what the file holds
    // is an earlier report, or nothing.
    if (reportWritten) {
        if (stop.fault != TrackerFault::none) showStopAlert(stop);
        if (viewReportHook != nullptr) viewReportHook();
        printReport();
    }
    releaseTables();
}

std::string configuredReportFile() {
    const ConfigRecord& config = qmk.shell.config;
    return withBackslash(configFieldText(config.reportPath, sizeof config.reportPath)) + reportFileName;
}

bool readSecondTracker(TrackerFile& second, const TrackerChooser& choose) {
    TrackerData& t = qmk.tracker;
    if (!chooseTrackerFile(t.trackerList, t.secondDate, t.secondTime, choose)) return false;
    std::memcpy(t.secondName, t.chosenTrackerName, sizeof t.secondName);
    t.unreadFolders = 0;
    listCreate(t.directoryTable);
    listCreate(t.fileTable);
    const bool read = readTrackerDirectories(second, t.directoryTable, t.trackerPath) &&
                      readTrackerFiles(second, t.fileTable);
    closeTrackerFile(second);
    return read;
}

bool checkReportFile() {
    TrackerData& t = qmk.tracker;
    const std::string report = word(t.reportField);
    const size_t slash = report.rfind('\\');
    const std::string folder = slash == std::string::npos ? "\\" : report.substr(0, slash + 1);
    if (refusedAsRoot(slash == std::string::npos ? "." : folder)) return false;
    dos::setDiskTransferArea(&findData);
    if (dos::findFirst(report.c_str(), dos::searchAll) != dos::errNone) {
        // An existing folder that matches nothing (an empty drive root) still exists.
        const uint16_t error = dos::findFirst((folder + "*.*").c_str(), dos::searchAll);
        if (error == dos::errNone || error == dos::errNoMoreFiles) return true;
        postAlert(" Path Not Found. Enter an Existing Report Path.");
        return false;
    }
    setFieldText(t.reportPathShown.text, sizeof t.reportPathShown.text, report);
    setFieldText(t.replaceReportAnswer.text, 1, "N");
    const bool cancelled = runReplaceReportQuestion();
    if (cancelled || !isYes(t.replaceReportAnswer)) {
        postAlert(" Re-enter Report Filename.");
        return false;
    }
    return true;
}
