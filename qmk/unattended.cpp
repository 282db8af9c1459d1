// The unattended daily scan ("/SCAN"; "/RESCAN" scans again under the day's next free name
// and compares with the scan before): at most one tracker file a day, with "/REPORT" its
// change report and with "/CHANGES" its change list, then the oldest tracker files pruned so
// that keepCount remain. "/SINCE:NAME" compares with that tracker file instead of the one before
// today's (and without "/SCAN" compares the newest one with it, scanning nothing). Under cron
// nothing is shown and nothing waits: what went wrong is said in one line on stderr and in the
// exit code, and no tracker file is deleted before today's has been written whole.
//
// The report takes the determine flow's own road for two tracker files (the chooser with its
// list, readTrackerDirectories, readSecondTracker, ReportWriter); only the two choices are made
// here instead of by the user, so the report holds the very bytes the dialog writes for the
// same two files.
#include "qmk/unattended.h"
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "forms/engine/runner.h"
#include "platform/host/ascii.h"
#include "platform/host/machine_config.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_shared.h"
#include "platform/dos/dos_process.h"
#include "qmk_data/command_options.h"
#include "qmk_data/exit_codes.h"
#include "qmk_data/qmk_data.h"
#include "qmk_forms.h"
#include "runtime/dos_services.h"
#include "runtime/text.h"
#include "shell/config.h"
#include "shell/help_screens.h"
#include "tracker/change_list.h"
#include "tracker/compare.h"
#include "tracker/determine.h"
#include "tracker/exclusions.h"
#include "tracker/fleet.h"
#include "tracker/host_report.h"
#include "tracker/moves.h"
#include "tracker/name_file.h"
#include "tracker/report.h"
#include "tracker/scan_summary.h"
#include "tracker/scan_tables.h"
#include "tracker/scanner.h"
#include "tracker/host_details.h"
#include "tracker/tracker_files.h"

bool noScanDone = false;
bool deleteFailed = false;
uint8_t unattendedResult = exitCode::done;
const char* const runLockFile = "QMK.LCK";

namespace {

// The run failed: one line on stderr, even under /QUIET, and the exit code that says why.
void failUnattended(uint8_t code, const std::string& text) {
    writeLine(dos::stderrHandle, "QMK: " + text);
    unattendedResult = code;
}

// The run compares two tracker files: it writes a report or a change list.
bool comparing() { return commandOptions.reportOption || commandOptions.changesOption; }

constexpr uint16_t filesOnly = 0x27;  // as the configure dialog tests its directories

uint16_t search(const std::string& pattern, uint16_t mask) {
    dos::setDiskTransferArea(&findData);
    return dos::findFirst(pattern.c_str(), mask);
}

std::string scanDirectory() {
    const ConfigRecord& config = qmk.shell.config;
    return configFieldText(config.scanDirectory, sizeof config.scanDirectory);
}

// scanDirectory\pcName\ of the configuration.
std::string trackerFolder() {
    const ConfigRecord& config = qmk.shell.config;
    return withBackslash(withBackslash(scanDirectory()) + configFieldText(config.pcName, sizeof config.pcName));
}

// The determine dialog's folder and PC-name fields from the configuration: the folder that the
// tracker-file listing reads.
void fillFolderFields() {
    TrackerData& t = qmk.tracker;
    const ConfigRecord& config = qmk.shell.config;
    setFieldText(t.folderField.text, sizeof t.folderField.text, scanDirectory());
    setFieldText(t.pcNameField.text, sizeof t.pcNameField.text, configFieldText(config.pcName, sizeof config.pcName));
}

// Is the entry a tracker file of the user's own: a regular file, and in a shared folder theirs?
bool usersTrackerFile(const std::string& path, bool shared) {
    return dos::regularFileOwner(path.c_str()) != dos::FileOwner::none && trustedFile(path, shared);
}

// Today's name was refused: a tracker file of the user's own of that name is the once-a-day
// refusal; an entry of that name that is none fails loudly; else the folder is the cause.
void sayWhyNoScan(const std::string& folder, const std::string& name) {
    const std::string path = folder + name + ".QMK";
    if (search(path, dos::searchAll) == dos::errNone) {
        if (usersTrackerFile(path, sharedFolder(folder))) {
            noScanDone = true;
            return;
        }
        failUnattended(exitCode::trackerFolder,
                       printable(path) + " is not a tracker file of this user; no drive scan performed.");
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

// A chooser that picks the file of that name from the list the chooser form would show; none
// (as Esc) when the file is not listed.
TrackerChooser pickFileNamed(std::string wanted) {
    return [wanted = std::move(wanted)](RecordList& list) -> std::optional<uint32_t> {
        listGoTo(list, 0);
        for (uint32_t number = 1; const uint8_t* entry = listNext(list); ++number)
            if (listedFileName(entry) == wanted) return number;
        return std::nullopt;
    };
}

// The file listed right after today's (the newest scan first): the scan saved before it, or
// empty when there is none.
std::string earlierTrackerFile(const std::string& todaysFile) {
    TrackerData& t = qmk.tracker;
    char date[9], time[6];
    t.listOnly = true;
    chooseTrackerFile(t.trackerList, date, time, pickWithForm(runCompareWithChooser));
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

// Why an existing entry in the change list's place cannot be replaced by it; empty when it can
// (none there, a file, or a link, which is replaced and never followed).
std::string refusedEntry(const std::string& hostPath) {
    switch (dos::hostEntry(hostPath)) {
    case dos::HostEntry::folder: return "it names a folder, not a file";
    case dos::HostEntry::device: return "it is a device, not a file";
    case dos::HostEntry::fifo: return "it is a FIFO, not a file";
    case dos::HostEntry::socket: return "it is a socket, not a file";
    default: return {};
    }
}

// A DOS name as DOS keeps it, so that the file made is the one named: 1 to 8 characters, and
// a dot and up to 3 after it.
bool dosNameAsTyped(const std::string& name) {
    if (name == "." || name == "..") return true;
    const size_t dot = name.find('.');
    const size_t base = std::min(dot, name.size());
    if (base == 0 || base > 8 || (dot != std::string::npos && name.size() - dot - 1 > 3)) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = ascii::upper(name[i]);
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
        if (!allowed && i != dot) return false;
    }
    return true;
}

// A DOS path names a file of a drive that QUILLMARK_DRIVES maps, each name of it as DOS keeps
// it; `why` says what is wrong.
bool dosListTargetUsable(const std::string& typed, std::string& why) {
    const char letter = ascii::upper(typed[0]);
    uint16_t attributes = 0;
    if (letter < 'A' || letter > 'Z' || dos::ioctlRemote(static_cast<uint8_t>(letter - 'A' + 1), attributes) != dos::errNone ||
        (attributes & dos::substitutedDrive) != 0) {
        why = std::string("drive ") + letter + ": is not one that QUILLMARK_DRIVES maps";
        return false;
    }
    size_t start = 2;
    for (;;) {
        const size_t end = std::min(typed.find_first_of("\\/", start), typed.size());
        const std::string name = typed.substr(start, end - start);
        if (end == typed.size() && (name.empty() || name == "." || name == "..")) {
            why = "it names a folder, not a file";
            return false;
        }
        if (!name.empty() && !dosNameAsTyped(name)) {
            why = name + " is no DOS name (up to 8 characters, a dot and 3)";
            return false;
        }
        if (end == typed.size()) break;
        start = end + 1;
    }
    const std::string host = dos::hostPath(typed.c_str());
    if (host.empty()) {
        why = "its folder does not exist";
        return false;
    }
    why = refusedEntry(host);
    return why.empty();
}

// Where the change list goes: "/CHANGES:FILE" names a DOS path ("D:\OUT\C.JSN"), which is
// `path`, or a host path as typed, absolute or from the working folder, whose folder (reached
// through a substitute drive when it lies on no mapped drive) is `path` and whose name is
// `hostName`, made or replaced under exactly that name. False (with `why`) when FILE cannot be
// written as typed.
bool outputTarget(const std::string& typed, std::string& path, std::string& hostName, std::string& why) {
    if (typed.size() >= 2 && typed[1] == ':') {
        if (!dosListTargetUsable(typed, why)) return false;
        path = typed;
        return true;
    }
    const size_t slash = typed.rfind('/');
    hostName = slash == std::string::npos ? typed : typed.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : typed.substr(0, slash);
    if (hostName.empty() || hostName == "." || hostName == "..") {
        why = "it names a folder, not a file";
        return false;
    }
    why = refusedEntry(typed);
    if (!why.empty()) return false;
    path = dos::reachHostFolder(folder);
    if (path.empty()) {
        why = dos::hostEntry(folder) == dos::HostEntry::missing ? "its folder does not exist"
                                                                 : "its folder lies where no drive can reach (a pseudo file system)";
        return false;
    }
    return true;
}

bool changeListTarget(std::string& path, std::string& hostName, std::string& why) {
    return outputTarget(commandOptions.changesFile, path, hostName, why);
}

// The names of a tracker file, for matching its files by host path and naming them in the change
// list. A tracker file without names of its own (an older one, or a name file that is not its)
// is said on stderr: its files are matched and named by DOS path.
void loadNames(HostNames& names, const std::string& folder, const std::string& file, bool quiet) {
    const std::string shown = printable(nameFilePath(folder + file));
    std::string why;
    const HostNames::Load loaded = names.load(folder + file);
    if (quiet) return;
    switch (loaded) {
        case HostNames::Load::loaded:
            return;
        case HostNames::Load::none:
            why = " is missing";
            break;
        case HostNames::Load::foreign:
            why = " belongs to another scan";
            break;
        case HostNames::Load::damaged:
            why = " is damaged";
            break;
    }
    writeLine(dos::stderrHandle, "QMK: Warning: the name file " + shown + why + "; the files of " + printable(file) +
                                     " are matched and named by DOS path.");
}

// The details of both tracker files, unless the chain's check `read` them already; where only
// one of them has its own, why the other has none.
void loadDetails(HostDetails& reference, const std::string& earlier, HostDetails& current, const std::string& todaysFile,
                 bool read) {
    const std::string folder = trackerFolder();
    // Those the chain's check read are kept; one it could not take is read again to say why.
    const HostDetails::Load loads[2] = {read && reference.loaded() ? HostDetails::Load::loaded : reference.load(folder + earlier),
                                        read && current.loaded() ? HostDetails::Load::loaded : current.load(folder + todaysFile)};
    const std::string* files[2] = {&earlier, &todaysFile};
    for (int side = 0; side < 2; ++side) {
        const HostDetails::Load load = loads[side];
        // Two files saved before details were kept have none to compare: nothing is missing.
        if (load == HostDetails::Load::loaded || (load == HostDetails::Load::none && loads[1 - side] == HostDetails::Load::none))
            continue;
        const char* why = load == HostDetails::Load::none      ? " is missing"
                          : load == HostDetails::Load::foreign ? " belongs to another scan"
                                                               : " is damaged";
        writeLine(dos::stderrHandle, "QMK: Warning: the details file " + printable(detailsFilePath(folder + *files[side])) +
                                         why + "; modes, owners and link targets of " + printable(*files[side]) +
                                         " are not compared.");
    }
}

// A baseline that is not there is never replaced by another file, and a file compared with
// itself would pass for one in which nothing changed. False, with the failure said, for either.
bool usableBaseline(const std::string& earlier, const std::string& todaysFile) {
    const std::string folder = printable(trackerFolder());
    if (commandOptions.sinceOption && search(trackerFolder() + earlier, filesOnly) != dos::errNone) {
        failUnattended(exitCode::noReport, "The baseline tracker file " + folder + earlier + " does not exist; no report written.");
        return false;
    }
    if (earlier == todaysFile) {
        failUnattended(exitCode::noReport, "The baseline tracker file " + folder + earlier +
                                               " is the one to compare with it; no report written.");
        return false;
    }
    return true;
}

// Two tracker files compared as the determine dialog compares them, and what came of it.
struct Comparison {
    std::string reportPath;               // the configured report file
    bool toConsole = false;               // "/REPORT:-"
    TrackerFile reference, second;
    bool read = false;                    // both files were read
    std::string unread;                   // the one that was being read
    bool reported = false;                // the report was written, or none was asked for
    bool listed = true;                   // the change list likewise
    std::string listPath, listName, why;  // where the change list went, or why it could not
    bool hostLayout = false;              // "/HOST" or QUILLMARK_REPORT=host
    ReportWriter report;
    HostReportWriter hostReport;
    ChangeListWriter changeList;
    MoveTable moves;                      // the files moved and those only touched
    HostDetails currentDetails, referenceDetails;
    bool detailsRead = false;             // by the chain's check
    bool countOnly = false;               // no output: the changes only counted, for the summary file
    uint32_t counted[3] = {};             // those counts, by ChangeKind
};

// "Determine Drive Changes" with scan now N: the earlier file is the reference, chosen first,
// today's the second; no program-files filter.
void readComparedFiles(Comparison& c, const std::string& earlier, const std::string& todaysFile) {
    TrackerData& t = qmk.tracker;
    ShellData& shell = qmk.shell;
    c.toConsole = commandOptions.reportToConsole != 0;
    c.reportPath = configuredReportFile();
    t.secondName[0] = ' ';
    t.secondDate[0] = ' ';
    copyToBuffer(shell.workPath, sizeof shell.workPath, c.reportPath);
    t.programFilesOnly = false;
    c.read = chooseTrackerFile(t.trackerList, t.referenceDate, t.referenceTime, pickFileNamed(earlier));
    c.unread = earlier;
    if (c.read) {
        std::memcpy(t.referenceName, t.chosenTrackerName, sizeof t.referenceName);
        listCreate(t.trackerDirectories);
        escapePressed = false;
        c.read = readTrackerDirectories(c.reference, t.trackerDirectories, t.trackerPath);
    }
    if (c.read) {
        c.unread = todaysFile;
        c.read = readSecondTracker(c.second, pickFileNamed(todaysFile));
    }
}

// The chain of tracker files before the comparison: each break said; one that leaves the
// baseline untrusted ends the run with no report.
bool chainHolds(Comparison& c, const std::string& earlier, const std::string& todaysFile) {
    const std::string folder = trackerFolder();
    // The file saved before today's was hashed as today's was saved, in this run.
    const ChainCheck chain = checkChains(folder, todaysFile, earlier, !commandOptions.sinceOption, &c.currentDetails,
                                         &c.referenceDetails, scanDetails.linkGiven(folder + todaysFile));
    c.detailsRead = true;
    for (const std::string& line : chain.breaks) writeLine(dos::stderrHandle, "QMK: Warning: " + line);
    // Sealed files read without the key: most likely a cron job that lost the setting.
    if (chain.unchecked)
        writeLine(dos::stderrHandle, "QMK: Warning: the details files in " + printable(folder) +
                                         " are sealed, but QUILLMARK_KEY is not set: their seals are not checked.");
    if (chain.baselineBroken)
        failUnattended(exitCode::noReport, "The baseline tracker file " + printable(folder) + earlier +
                                               " cannot be trusted: the chain of tracker files is broken; no report written.");
    return !chain.baselineBroken;
}

// The report and the change list of the two files read, and then the files and tables let go.
void writeOutputs(Comparison& c, const std::string& earlier, const std::string& todaysFile) {
    TrackerData& t = qmk.tracker;
    const CommandOptions& o = commandOptions;
    if (c.read) {
        // Both outputs match files by what they are wherever both files know their host names.
        HostNames currentNames, referenceNames;
        loadNames(referenceNames, trackerFolder(), earlier, c.countOnly);
        loadNames(currentNames, trackerFolder(), todaysFile, c.countOnly);
        const HostIdentity identity(referenceNames, &currentNames);
        // Modes, owners and link targets are what the change list and the host report tell; the
        // classic report keeps to the records.
        HostDetails& currentDetails = c.currentDetails;
        HostDetails& referenceDetails = c.referenceDetails;
        loadDetails(referenceDetails, earlier, currentDetails, todaysFile, c.detailsRead);
        std::optional<DetailsComparison> details;
        // The moves before the outputs, whose new files name where they came from.
        // A merge that stops here stops the outputs' merges too, which say so.
        const ConfigSwitches& sections = qmk.shell.switches;
        {
            // Moves are paired by content where both files keep hashes.
            const DetailsComparison paired(referenceDetails, &currentDetails);
            c.moves.build(c.reference, sections.reportModifiedOn, sections.reportNewOn && sections.reportMissingOn);
        }
        c.changeList.useMoves(&c.moves);
        c.hostReport.useMoves(&c.moves);
        c.changeList.useIdentity(&identity);
        const ReportTarget target = c.toConsole ? ReportTarget::console : ReportTarget::replaceFile;
        c.hostLayout = o.hostOption || platform::reportLayoutSetting() == platform::ReportLayout::host;
        if (c.countOnly) {
            const auto sink = [&c](const Change& change) {
                if ((change.kind == ChangeKind::newFile ? change.currentFile : change.trackerFile) != nullptr)
                    ++c.counted[static_cast<int>(change.kind)];
            };
            c.reported = compareSections(c.reference,
                                         changeKindBit(ChangeKind::modified) | changeKindBit(ChangeKind::newFile) |
                                             changeKindBit(ChangeKind::missing),
                                         sink);
        } else if (!o.reportOption) {
            c.reported = true;
        } else if (c.hostLayout) {
            details.emplace(referenceDetails, &currentDetails);
            HostReportSide referenceSide{earlier, 0, 0, &referenceNames}, currentSide{todaysFile, 0, 0, &currentNames};
            trackerFileStamp(trackerFolder() + earlier, referenceSide.date, referenceSide.time);
            trackerFileStamp(trackerFolder() + todaysFile, currentSide.date, currentSide.time);
            c.reported = c.hostReport.write(c.reference, referenceSide, currentSide, target);
        } else {
            c.reported = c.report.write(c.reference, target);
        }
        if (!details) details.emplace(referenceDetails, &currentDetails);
        if (c.reported && o.changesOption && !escapePressed)
            c.listed = (o.changesToConsole || changeListTarget(c.listPath, c.listName, c.why)) &&
                       c.changeList.write(c.reference, currentNames, referenceNames, c.listPath, c.listName);
        c.changeList.useIdentity(nullptr);
    }
    closeTrackerFile(c.reference);
    releaseList(t.trackerDirectories);
    releaseList(t.directoryTable);
    releaseList(t.fileTable);
}

// The report was not written whole: where it was to go says why.
void sayReportNotWritten(const Comparison& c) {
    std::string reportFolder = c.reportPath.substr(0, c.reportPath.rfind('\\') + 1);
    if (c.toConsole)
        failUnattended(exitCode::noReport, "The report could not be written to standard output.");
    else if (!folderExists(reportFolder.data(), reportFolder.size()))
        failUnattended(exitCode::noReport,
                       "The report folder " + printable(reportFolder) + " does not exist; no report written.");
    else
        failUnattended(exitCode::noReport,
                       "The report file " + printable(c.reportPath) + " could not be written; the old report is kept.");
}

// Likewise the change list.
void sayListNotWritten(const Comparison& c) {
    const std::string listShown = printable(commandOptions.changesFile);
    if (commandOptions.changesToConsole)
        failUnattended(exitCode::noReport, "The change list could not be written to standard output.");
    else if (c.listPath.empty())
        failUnattended(exitCode::noReport, "The change list " + listShown + " cannot be written: " + printable(c.why) + ".");
    else
        failUnattended(exitCode::noReport, "The change list " + listShown + " could not be written; the old one is kept.");
}

// False, with the failure said, when a file could not be read, Esc ended the comparison, or an
// output was not made whole.
bool outputsMade(const Comparison& c, const std::string& earlier) {
    // A comparison that the reference file stopped is no report either.
    const bool referenceStopped = c.reference.stop.fault != TrackerFault::none;
    if (!c.read || referenceStopped) {
        const TrackerStop& stop = referenceStopped ? c.reference.stop : c.second.stop;
        failUnattended(exitCode::noReport,
                       "The tracker file " + printable(trackerFolder()) + (referenceStopped ? earlier : c.unread) + " " +
                           (stop.fault == TrackerFault::none ? "could not be read" : describeStop(stop)) +
                           "; no report written.");
        return false;
    }
    if (escapePressed) {
        escapePressed = false;
        failUnattended(exitCode::cancelled, c.toConsole ? "The report was ended with Esc; its sections are incomplete."
                                                        : "The report was ended with Esc; the old report is kept.");
        return false;
    }
    if (!c.reported) {
        sayReportNotWritten(c);
        return false;
    }
    if (!c.listed) {
        sayListNotWritten(c);
        return false;
    }
    return true;
}

// The changes of one kind, as the report counted them or else the change list.
uint32_t changesOfKind(const Comparison& c, ChangeKind kind) {
    if (c.countOnly) return c.counted[static_cast<int>(kind)];
    if (!commandOptions.reportOption) return c.changeList.listedOfKind(kind);
    return c.hostLayout ? c.hostReport.reportedOfKind(kind) : c.report.reportedOfKind(kind);
}

// The summary line, and unattendedResult the change bits of exitCode. False when the line could
// not go to standard output under "/REPORT:-", where it is the end of what standard output carries.
bool writeSummary(const Comparison& c, const std::string& scanned, const std::string& earlier,
                  const std::string& todaysFile) {
    const CommandOptions& o = commandOptions;
    std::string where;
    if (o.reportOption) where = c.toConsole ? "report above" : "report in " + printable(c.reportPath);
    if (o.changesOption) {
        if (!where.empty()) where += ", ";
        where += o.changesToConsole ? "changes on standard output" : "changes in " + printable(o.changesFile);
    }
    // Touched files and moves are said only where there are any, so the line's words stay put.
    std::string touched, moved;
    if (c.moves.onlyTouched() != 0) touched = " (" + std::to_string(c.moves.onlyTouched()) + " only touched)";
    if (c.moves.moves() != 0) {
        moved = " (" + std::to_string(c.moves.moves()) + " moved";
        if (const size_t folders = c.moves.folderMoves().size(); folders != 0)
            moved += "; " + std::to_string(folders) + (folders == 1 ? " folder moved, " : " folders moved, ") +
                     std::to_string(c.moves.filesInFolderMoves()) + " files";
        moved += ")";
    }
    const std::string summary = scanned + std::to_string(changesOfKind(c, ChangeKind::modified)) + " modified" +
                                touched + ", " + std::to_string(changesOfKind(c, ChangeKind::newFile)) + " new, " +
                                std::to_string(changesOfKind(c, ChangeKind::missing)) + " missing" + moved + " in " +
                                todaysFile + " since " + earlier + " (" + where + ")";
    if (!writeLine(consoleHandle(), summary) && c.toConsole) {
        failUnattended(exitCode::noReport, "The report could not be written to standard output.");
        return false;
    }
    uint8_t bits = 0;
    // The change list alone counts the folders it lists too.
    const bool listAlone = !commandOptions.reportOption;
    if (changesOfKind(c, ChangeKind::newFile) != 0 || (listAlone && c.changeList.foldersOfKind(ChangeKind::newFile) != 0))
        bits |= exitCode::newFiles;
    if (changesOfKind(c, ChangeKind::missing) != 0 || (listAlone && c.changeList.foldersOfKind(ChangeKind::missing) != 0))
        bits |= exitCode::missingFiles;
    if (changesOfKind(c, ChangeKind::modified) != 0) bits |= exitCode::modifiedFiles;
    unattendedResult = bits;
    return true;
}

// The comparison's counts into the summary of the tracker file saved last.
void recordChanges(const Comparison& c, const std::string& earlier) {
    ScanSummary& s = savedSummary;
    s.compared = true;
    s.modified = changesOfKind(c, ChangeKind::modified);
    s.newFiles = changesOfKind(c, ChangeKind::newFile);
    s.missing = changesOfKind(c, ChangeKind::missing);
    s.touched = static_cast<uint32_t>(c.moves.onlyTouched());
    s.moved = static_cast<uint32_t>(c.moves.moves());
    setBaseline(s, earlier);
}

// Once today's tracker file is there (just written, or found from an earlier run of the day):
// compares it (its name, "D261221.QMK") with the baseline of "/SINCE", or else the newest earlier
// one of the PC's tracker folder, as the determine dialog compares two tracker files; writes the
// report to the configured report file (replaced whole) or, with "/REPORT:-", to standard
// output, the change list of "/CHANGES", and the summary line. unattendedResult becomes the
// change bits of exitCode, or the failure code whose line went to stderr; with no earlier
// tracker file the line says so and the code stays. False when an output was not made whole.
bool reportChanges(const std::string& todaysFile, bool alreadyScanned) {
    const CommandOptions& o = commandOptions;
    fillFolderFields();
    const std::string scanned = alreadyScanned ? " QMK: Drives already scanned today; " : " QMK: ";
    const std::string earlier = o.sinceOption ? std::string(o.sinceName) : earlierTrackerFile(todaysFile);
    if (earlier.empty()) {
        writeLine(consoleHandle(), scanned + "no tracker file before " + todaysFile + " in " +
                                       printable(trackerFolder()) + ", so no report was written.");
        return true;
    }
    Comparison c;
    if (!usableBaseline(earlier, todaysFile) || !chainHolds(c, earlier, todaysFile)) return false;
    readComparedFiles(c, earlier, todaysFile);
    writeOutputs(c, earlier, todaysFile);
    if (!outputsMade(c, earlier)) return false;
    if (!alreadyScanned) recordChanges(c, earlier);
    return writeSummary(c, scanned, earlier, todaysFile);
}

// A run without an output compares all the same, silently, for the summary file's counts: a
// baseline that cannot be read leaves the summary without them.
void countChanges(const std::string& todaysFile) {
    fillFolderFields();
    const CommandOptions& o = commandOptions;
    const std::string earlier = o.sinceOption ? std::string(o.sinceName) : earlierTrackerFile(todaysFile);
    if (earlier.empty() || earlier == todaysFile || search(trackerFolder() + earlier, filesOnly) != dos::errNone) return;
    Comparison c;
    c.countOnly = true;
    readComparedFiles(c, earlier, todaysFile);
    writeOutputs(c, earlier, todaysFile);
    const bool whole = c.read && c.reported && c.reference.stop.fault == TrackerFault::none && !escapePressed;
    escapePressed = false;
    if (whole) recordChanges(c, earlier);
}

// The summary of today's tracker file once more, with the counts of its comparison.
void rewriteSummary(const std::string& todaysFile) {
    if (!savedSummary.compared) return;
    const std::string path = trackerFolder() + todaysFile;
    uint16_t handle = 0;
    if (prepareSummary(path, savedSummary, handle) && dos::commitReplacement(handle) == dos::errNone) return;
    writeLine(dos::stderrHandle, "QMK: Warning: the summary file " + printable(summaryFilePath(path)) +
                                     " could not be written with the changes; it holds the scan's counts only.");
}

// A file as the program writes tracker files: a name of one to eight A-Z and 0-9 with ".QMK",
// a regular file under that very host name. Anything else in the folder (a long name seen
// through its alias, "readme.qmk", a link) is left alone by the retention.
bool writtenAsTrackerFile(const std::string& folder, const std::string& file) {
    const size_t dot = file.find('.');
    if (dot == std::string::npos || file.compare(dot, std::string::npos, ".QMK") != 0) return false;
    if (!isTrackerStem(std::string_view(file).substr(0, dot))) return false;
    return dos::isPlainFile((folder + file).c_str());
}

// More tracker files than a PC's folder holds in years of daily scans: a folder with more is no
// sound tracker folder (someone else's files, a copy gone wrong), and the retention leaves it alone.
constexpr uint32_t maxPrunedTrackerFiles = 10'000;

// Deletes the oldest scans so that keepCount tracker files remain, today's file (just written)
// included.
void pruneTrackerFiles(const std::string& todaysFile) {
    TrackerData& t = qmk.tracker;
    fillFolderFields();
    char date[9], time[6];
    t.listOnly = true;
    chooseTrackerFile(t.trackerList, date, time, pickWithForm(runCompareWithChooser));
    // Today's file counts among the kept ones; of the others the newest stay.
    const uint32_t othersKept = commandOptions.keepCount > 1 ? commandOptions.keepCount - 1u : 0u;
    const std::string prefix = trackerFolder();
    uint32_t candidates = 0;
    std::vector<std::string> oldest;
    listGoTo(t.trackerList, 0);
    while (const uint8_t* entry = t.noTrackerFiles ? nullptr : listNext(t.trackerList)) {
        const std::string file = listedFileName(entry);
        // Neither today's file nor the chosen baseline goes, and neither counts.
        if (file == todaysFile || file == commandOptions.sinceName || !writtenAsTrackerFile(prefix, file)) continue;
        if (++candidates > othersKept) oldest.push_back(file);
    }
    listFree(t.trackerList);
    if (candidates > maxPrunedTrackerFiles) {
        writeLine(dos::stderrHandle, "QMK: Warning: the tracker folder " + printable(prefix) + " holds " +
                                         std::to_string(candidates) + " older tracker files, more than " +
                                         std::to_string(maxPrunedTrackerFiles) +
                                         " a tracker folder can hold; the retention deletes none of them.");
        return;
    }
    if (removeTrackerFiles(prefix, oldest) != 0) deleteFailed = true;
}

// As root: the tracker folder and, for a report file, its folder, are no one else's to change.
bool foldersClosedToOthers() {
    std::vector<std::pair<std::string, std::string>> folders{{"tracker folder", trackerFolder()}};
    if (commandOptions.reportOption && !commandOptions.reportToConsole) {
        const std::string report = configuredReportFile();
        folders.emplace_back("report folder", report.substr(0, report.rfind('\\') + 1));
    }
    if (commandOptions.changesOption && !commandOptions.changesToConsole) {
        std::string list, name, why;
        changeListTarget(list, name, why);
        folders.emplace_back("change list's folder", name.empty() ? list.substr(0, list.rfind('\\') + 1) : withBackslash(list));
    }
    for (const auto& [what, folder] : folders) {
        std::string where;
        if (!unsafeForRoot(folder, where)) continue;
        failUnattended(exitCode::trackerFolder, "Other users can change the " + what + " " + printable(folder) +
                                                    " (" + printable(where) +
                                                    " is theirs or open to them); run as root, no drive scan performed.");
        return false;
    }
    return true;
}

uint32_t lockWaitSeconds = defaultLockWaitSeconds;

std::string duration(uint32_t seconds) {
    if (seconds % 60 == 0) return std::to_string(seconds / 60) + (seconds == 60 ? " minute" : " minutes");
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// One run at a time per PC folder: its lock file's record lock, held until the handle is closed
// (after the retention, or by the program's end). A second run waits for the first, then finds
// today's file that the first saved. A folder that takes no new file is used without a lock:
// this run can write nothing there either. In a shared folder a lock file of another user is
// refused at once: whoever holds its lock could keep every run waiting.
bool takeRunLock(const std::string& folder, uint16_t& handle) {
    const std::string path = folder + runLockFile;
    const std::string shown = printable(path);
    const uint16_t opened = dos::openOrCreateFile(path.c_str(), handle);
    if (opened != dos::errNone) {
        handle = 0;
        if ((opened == dos::errAccessDenied || opened == dos::errWriteProtect) &&
            search(path, dos::searchAll) == dos::errNoMoreFiles)
            return true;
        failUnattended(exitCode::locked, "The lock file " + shown +
                                             " cannot be used (not a regular file of this user); no drive scan performed.");
        return false;
    }
    if (sharedFolder(folder) && !dos::ownOpenFile(handle)) {
        dos::closeFile(handle);
        handle = 0;
        failUnattended(exitCode::locked, "The lock file " + shown +
                                             " is another user's; remove it. No drive scan performed.");
        return false;
    }
    uint16_t locked = dos::lockRegion(handle, 0, 1, 0);
    if (locked == dos::errLockViolation) {
        writeLine(dos::stderrHandle, "QMK: Another run holds " + shown + "; waiting for it up to " +
                                         duration(lockWaitSeconds) + ".");
        locked = dos::lockRegion(handle, 0, 1, lockWaitSeconds * 1000);
    }
    if (locked == dos::errNone) return true;
    dos::closeFile(handle);
    handle = 0;
    if (locked == dos::errLockViolation)
        failUnattended(exitCode::locked, "Another run still holds " + shown + " after " + duration(lockWaitSeconds) +
                                             "; no drive scan performed.");
    else
        failUnattended(exitCode::locked, "The lock file " + shown + " cannot be locked (the file system takes no "
                                             "locks); no drive scan performed.");
    return false;
}

// Today's name: "D261221", or, where that name holds an entry that is no tracker file of the
// user's own (another user's, a folder, a link), the first of "D261221A" to "D261221Z" that is
// the user's or free, the others said (sayLeftAlone). `scanned` tells that it is the user's
// file already. Empty, with the failure said, when every one is taken.
// With "/RESCAN" a tracker file of the user's own is passed over as well: the first free name
// is the new scan's, as the create dialog's next name.
std::string todaysName(const std::string& today, bool& scanned) {
    const std::string folder = trackerFolder();
    const bool shared = sharedFolder(folder);
    const bool rescan = commandOptions.rescanOption != 0;
    bool ownSeen = false;
    for (char letter = '@'; letter <= 'Z'; ++letter) {
        const std::string name = letter == '@' ? today : today + letter;
        const std::string path = folder + name + ".QMK";
        if (search(path, dos::searchAll) != dos::errNone) return name;
        scanned = usersTrackerFile(path, shared);
        if (scanned && !rescan) return name;
        if (scanned) {
            ownSeen = true;
            scanned = false;
        } else {
            sayLeftAlone(path);
        }
    }
    failUnattended(exitCode::trackerFolder, "Today's names " + today + ".QMK to " + today + "Z.QMK in " +
                                                printable(folder) + " are all taken" +
                                                (ownSeen ? "" : " by what is no tracker file of this user") +
                                                "; no drive scan performed.");
    return {};
}

// From the choice of today's name to the end of the retention.
void scanUnderLock(const std::string& today) {
    const ConfigRecord& config = qmk.shell.config;
    bool scanned = false;
    const std::string chosen = todaysName(today, scanned);
    if (chosen.empty()) return;
    const std::string todaysFile = chosen + ".QMK";
    char name[9];
    setFieldText(name, sizeof name, chosen);
    if (scanned || !checkTrackerName(scanDirectory(), configFieldText(config.pcName, sizeof config.pcName), name,
                                     sizeof name, qmk.shell.workPath)) {
        sayWhyNoScan(trackerFolder(), chosen);
        if (noScanDone && comparing()) reportChanges(todaysFile, true);
        return;
    }
    Scan scan;
    if (scanDrives(scan)) {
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
    // Before the retention, which may delete the file to compare with; a report that was not
    // made can be made later only from the files kept.
    if (comparing() && !reportChanges(todaysFile, false)) {
        rewriteSummary(todaysFile);
        return;
    }
    if (!comparing()) countChanges(todaysFile);
    rewriteSummary(todaysFile);
    pruneTrackerFiles(todaysFile);
}

// Without "/SCAN": the newest tracker file compared with the baseline of "/SINCE".
void compareNewest() {
    TrackerData& t = qmk.tracker;
    fillFolderFields();
    char date[9], time[6];
    t.listOnly = true;
    chooseTrackerFile(t.trackerList, date, time, pickWithForm(runCompareWithChooser));
    std::string newest;
    listGoTo(t.trackerList, 0);
    while (const uint8_t* entry = t.noTrackerFiles ? nullptr : listNext(t.trackerList)) {
        const std::string file = listedFileName(entry);
        // A baseline named to sort first ("SAFE") is not the newest scan to compare with it.
        if (file == commandOptions.sinceName || !writtenAsTrackerFile(trackerFolder(), file)) continue;
        newest = file;
        break;
    }
    listFree(t.trackerList);
    const std::string folder = printable(trackerFolder());
    const std::string baseline = commandOptions.sinceName;
    if (!newest.empty())
        reportChanges(newest, false);
    else if (search(trackerFolder() + baseline, filesOnly) != dos::errNone)
        failUnattended(exitCode::noReport, "The baseline tracker file " + folder + baseline + " does not exist; no report written.");
    else
        failUnattended(exitCode::noReport, "The tracker folder " + folder + " holds no tracker file but the baseline " +
                                               baseline + "; no report written.");
}

void unattendedScan() {
    char name[9];
    defaultTrackerName(name, sizeof name, false);
    const std::string today = fieldWord(name, sizeof name);
    unattendedRun = true;
    if (commandOptions.changesOption && !commandOptions.changesToConsole) {
        std::string path, name, why;
        if (!changeListTarget(path, name, why)) {
            failUnattended(exitCode::badCommandLine, "The change list " + printable(commandOptions.changesFile) +
                                                         " cannot be written: " + printable(why) + "; nothing was done.");
            return;
        }
    }
    if (!foldersClosedToOthers()) return;
    char folder[pathCapacity];
    copyToBuffer(folder, sizeof folder, trackerFolder());
    if (!ensureFolder(folder, 70)) {
        sayWhyNoScan(trackerFolder(), today);
        return;
    }
    uint16_t lock = 0;
    if (!takeRunLock(trackerFolder(), lock)) return;
    // What a killed run left goes, also on a day whose scan is done and saves nothing here.
    dos::removeStaleReplacements(folder);
    removeOrphanCompanions(folder);
    if (commandOptions.scanOption)
        scanUnderLock(today);
    else
        compareNewest();
    if (lock != 0) dos::closeFile(lock);
}

}  // namespace

void setLockWait(uint32_t seconds) { lockWaitSeconds = seconds; }

bool unattendedConfigurationUsable(ConfigLoad loaded) {
    const std::string file = printable(configFilePath);
    switch (loaded) {
    case ConfigLoad::loaded:
    case ConfigLoad::saved:
    case ConfigLoad::left:  // the folder check below says which folder is missing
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
        failUnattended(exitCode::noConfiguration, file + " cannot be read as a regular file; no drive scan performed.");
        return false;
    case ConfigLoad::wrongSize:
        failUnattended(exitCode::noConfiguration, file + " is not 179 bytes long; no drive scan performed.");
        return false;
    }
    // Whoever can rewrite the file chooses where root writes and what its retention deletes.
    if (std::string where; unsafeForRoot(configFilePath, where)) {
        failUnattended(exitCode::noConfiguration, "Other users can change " + file + " (" + printable(where) +
                                                      " is theirs or open to them); run as root, no drive scan performed.");
        return false;
    }
    // The tracker folder is scan directory\PC name\: a PC name of "..", "." or with a separator
    // would put it, and what its retention deletes, somewhere else.
    if (const std::string pcName = configFieldText(qmk.shell.config.pcName, sizeof qmk.shell.config.pcName);
        !pcNameUsable(pcName)) {
        failUnattended(exitCode::noConfiguration, "The PC name \"" + printable(pcName) + "\" of " + file +
                                                      " is no folder name of its own; no drive scan performed.");
        return false;
    }
    const std::string folder = scanDirectory();
    const uint16_t rc =
        folder.empty() ? uint16_t{dos::errPathNotFound} : search(withBackslash(folder) + "*.*", filesOnly);
    if (rc == dos::errNone || rc == dos::errNoMoreFiles) {
        // Nobody sees the dialog that would refuse them: the run says what it uses instead.
        for (const OutOfRangeField& f : configOutOfRange)
            writeLine(dos::stderrHandle, "QMK: Warning: " + file + ": " + f.field->name + " is \"" +
                                             printable(f.found) + "\", not " +
                                             (f.field->kind == FieldKind::yesNo ? "Y or N" : "1 to 99") + "; " +
                                             f.used + " is used.");
        // A pattern that cannot be read would leave out what nobody meant to, or nothing.
        if (std::string error; !loadExclusions(configFilePath, error)) {
            failUnattended(exitCode::noConfiguration, error + "; no drive scan performed.");
            return false;
        }
        return true;
    }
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
    if (!quiet) runColourBackground({.showOnly = true});
    showTitleBanner();
    unattendedScan();
    const bool report = comparing();
    if (!quiet) {
        runColourBackground();
        // With a report, its summary line says so.
        if (noScanDone && !report)
            writeLine(consoleHandle(), "QMK: No Drive Scan Performed. Drives already scanned today. ");
    }
    if (deleteFailed) writeLine(consoleHandle(), " Warning: QMK unable to delete old tracker file");
}

void runExclusionsDryRun() {
    unattendedRun = true;
    commandOptions.quietOption = 1;  // nothing to show: the lines are the answer
    std::string shown, error;
    if (!loadExclusions(configFilePath, error, &shown)) {
        failUnattended(exitCode::noConfiguration, error + "; nothing was walked.");
        return;
    }
    const uint16_t out = dos::stdoutHandle;
    if (runExclusions.empty()) {
        writeLine(out, "QMK: " + (shown.empty() ? std::string("No pattern file") : "No patterns in " + shown) +
                           "; nothing is left out.");
        return;
    }
    // Per pattern, the lines of the entries it decides.
    std::vector<std::vector<std::string>> left(runExclusions.size());
    exclusionWitness = [&left](size_t pattern, std::string_view hostPath, bool folder, bool) {
        left[pattern].push_back("  " + printable(std::string(hostPath)) + (folder ? "/" : ""));
    };
    Scan scan;
    const bool ended = scanDrives(scan);
    exclusionWitness = nullptr;
    releaseTables();
    if (ended) {
        failUnattended(exitCode::cancelled, "The walk was ended with Esc.");
        return;
    }
    writeLine(out, "QMK: " + std::to_string(runExclusions.size()) + (runExclusions.size() == 1 ? " pattern" : " patterns") +
                       " in " + shown + "; nothing was saved.");
    std::vector<size_t> idle;
    for (size_t p = 0; p < left.size(); ++p) {
        const std::string pattern = printable(runExclusions.text(p)) + " (line " + std::to_string(runExclusions.line(p)) + ")";
        if (left[p].empty()) {
            idle.push_back(p);
            continue;
        }
        writeLine(out, pattern + (runExclusions.takesBack(p) ? " takes back:" : " leaves out:"));
        for (const std::string& line : left[p]) writeLine(out, line);
    }
    for (size_t p : idle)
        writeLine(out, "QMK: " + printable(runExclusions.text(p)) + " (line " + std::to_string(runExclusions.line(p)) +
                           ") matches nothing.");
}

void runFleet() {
    unattendedRun = true;
    commandOptions.quietOption = 1;
    const CommandOptions& o = commandOptions;
    const bool json = o.fleetToConsole || o.fleetFile[0] != 0;
    std::string path, hostName, why;
    if (o.fleetFile[0] != 0 && !outputTarget(o.fleetFile, path, hostName, why)) {
        failUnattended(exitCode::badCommandLine, "The overview " + printable(o.fleetFile) + " cannot be written: " +
                                                     printable(why) + "; nothing was done.");
        return;
    }
    FleetClock now{};
    uint8_t dayOfWeek = 0, hundredths = 0;
    dos::getDate(now.year, now.month, now.day, dayOfWeek);
    dos::getTime(now.hour, now.minute, now.second, hundredths);
    const std::string folder = withBackslash(scanDirectory());
    std::deque<PcOverview> pcs;
    if (!readFleet(folder, now, o.staleDays, pcs)) {
        failUnattended(exitCode::trackerFolder, "The scan directory " + printable(folder) + " cannot be read; no overview.");
        return;
    }
    uint16_t handle = dos::stdoutHandle;
    if (!path.empty()) {
        const bool made = hostName.empty() ? replacementCreate(path.c_str(), handle)
                                           : dos::createHostReplacement(path.c_str(), hostName, handle) == dos::errNone;
        if (!made) {
            failUnattended(exitCode::noReport, "The overview " + printable(o.fleetFile) + " could not be written.");
            return;
        }
    }
    // Written in pieces, so that the overview of many PCs costs no copy of itself.
    std::string out;
    bool complete = true;
    const auto flush = [&](bool last) {
        if (!last && out.size() < 64 * 1024) return;
        uint32_t written = 0;
        complete = complete && dos::writeFile(handle, out.data(), static_cast<uint32_t>(out.size()), written) == dos::errNone &&
                   written == out.size();
        out.clear();
    };
    const char* const end = json ? "\n" : "\r\n";
    if (!json) out += std::string(fleetTableHeader) + end;
    uint32_t stale = 0, changed = 0;
    for (const PcOverview& pc : pcs) {
        // A PC that never scanned is as stale as one that stopped.
        if (pc.problems & (fleetProblem::stale | fleetProblem::noScan)) ++stale;
        if (pc.changed()) ++changed;
        out += (json ? fleetJsonLine(pc) : fleetTextLine(pc)) + end;
        flush(false);
    }
    if (json)
        out += "{\"pcs\":" + std::to_string(pcs.size()) + ",\"stale\":" + std::to_string(stale) +
               ",\"changed\":" + std::to_string(changed) + "}" + end;
    else
        out += "QMK: " + std::to_string(pcs.size()) + (pcs.size() == 1 ? " PC, " : " PCs, ") + std::to_string(stale) +
               " stale, " + std::to_string(changed) + " changed (in " + printable(folder) + ")" + end;
    flush(true);
    if (!path.empty()) complete = replacementClose(handle, complete);
    if (!complete) {
        failUnattended(exitCode::noReport, path.empty() ? std::string("The overview could not be written to standard output.")
                                                        : "The overview " + printable(o.fleetFile) + " could not be written.");
        return;
    }
    unattendedResult = static_cast<uint8_t>((stale != 0 ? exitCode::fleetStale : 0) | (changed != 0 ? exitCode::fleetChanged : 0));
}
