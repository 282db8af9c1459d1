// The drive scanner. The directory table is its own queue: each subdirectory found is appended
// at the end, and queued on the folder walk at once, which hands the directories out in the
// order of the table; so drives are walked level by level.
#include "tracker/scanner.h"
#include <cstdio>
#include <cstring>
#include <string>
#include "forms/engine/runner.h"
#include "platform/host/ascii.h"
#include "platform/dos/dos_process.h"
#include "platform/host/fnv1a.h"
#include "platform/host/machine_config.h"
#include "platform/pc/keyboard.h"
#include "qmk_data/alerts.h"
#include "qmk_data/command_options.h"
#include "qmk_data/qmk_data.h"
#include "qmk_forms.h"
#include "runtime/dos_services.h"
#include "runtime/text.h"
#include "tracker/exclusions.h"
#include "tracker/host_details.h"
#include "tracker/name_file.h"
#include "tracker/scan_tables.h"

// Shared with the comparison and the report, which stop on the same Esc.
bool escapePressed = false;

namespace {

constexpr uint32_t escapeCheckEntries = 64;

bool quiet() { return commandOptions.quietOption != 0; }

bool occursIn(const char* field, size_t width, char letter) {
    for (size_t i = 0; i < width && field[i] != 0; ++i)
        if (field[i] == letter) return true;
    return false;
}

// Each recorded folder's place among the patterns, in scan order; empty when none are loaded.
std::vector<Exclusions::Folder> folderPlaces;

// Address of the record that the last append put at the end of a list.
uint8_t* lastAppended(RecordList& list) { return listLastAppended(list); }

void showScanProgress(const std::string& searchPath) {
    TrackerData& t = qmk.tracker;
    if (t.directoriesShown.value < 0xFFFF) ++t.directoriesShown.value;
    auto& field = t.progressPath.text;
    std::memset(field, ' ', sizeof field);
    std::memcpy(field, searchPath.data(), std::min<size_t>(searchPath.size(), 31));
    if (!quiet()) runScanProgress();
}

// Find first's error for a drive's root ("C:\"), none for an empty one. The caller's disk
// transfer area stays as it was.
uint16_t rootSearchError(const std::string& root) {
    dos::FindData found;
    dos::FindData* const callers = dos::diskTransferArea();
    dos::setDiskTransferArea(&found);
    const uint16_t rc = dos::findFirst((root + "*.*").c_str(), dos::searchAll);
    dos::setDiskTransferArea(callers);
    return rc == dos::errNoMoreFiles ? uint16_t{dos::errNone} : rc;
}

// Appends one subdirectory in working form: every backslash but the last is the byte 01h. Its
// host name goes with it to the scan's names.
void appendDirectory(Scan& scan, const std::string& fullPath, std::string_view hostName, const HostDetail& detail) {
    RecordList& table = qmk.tracker.directoryTable;
    const std::string shortened = fullPath.size() > 60 ? recordedPath(fullPath) : std::string();
    const std::string& path = fullPath.size() > 60 ? shortened : fullPath;
    uint8_t record[directoryRecordSize];
    std::memset(record, ' ', sizeof record);
    for (size_t i = 0; i < path.size() && i < 60; ++i) {
        char c = ascii::upper(path[i]);
        if (c == '\\' && i + 1 != path.size()) c = 0x01;
        record[i] = static_cast<uint8_t>(c);
    }
    listAppendRecord(table, record);
    if (fullPath.size() > 60) scan.longPaths[lastAppended(table)] = fullPath;
    scanNames.folderRecorded(scan.nextDirNumber - 2u, hostName);
    scanDetails.folderRecorded(detail);
}

// Whether the patterns keep an entry of the folder being scanned, `found`: a left-out folder is
// neither recorded nor entered, a left-out file not recorded. A kept folder takes its place.
bool kept(const Scan& scan, const dos::FolderWalk::Entry& entry, const dos::FolderWalk::Folder& found) {
    if (folderPlaces.empty()) return true;
    const bool isFolder = (entry.attribute & dos::attrDirectory) != 0;
    const Exclusions::Folder place = folderPlaces[scan.nextDirNumber - 2u];
    const Exclusions::Verdict verdict = runExclusions.entry(place, entry.hostName, isFolder);
    if (exclusionWitness && (verdict.excluded || verdict.takenBack)) {
        std::string hostPath = found.hostPath;
        if (hostPath.empty() || hostPath.back() != '/') hostPath += '/';
        exclusionWitness(static_cast<size_t>(verdict.pattern), hostPath.append(entry.hostName), isFolder, verdict.takenBack);
    }
    if (verdict.excluded) return false;
    if (isFolder) folderPlaces.push_back(runExclusions.below(place, entry.hostName));
    return true;
}

// An entry of the directory `folder` (full path ending in a backslash). A subdirectory is
// queued on the walk as its record is appended, so that the walk hands out the directories in
// the order of the table.
void takeEntry(Scan& scan, const dos::FolderWalk::Entry& entry, const dos::FolderWalk::Folder& found, std::string_view folder,
               std::string& path) {
    if (entry.attribute & dos::attrDirectory) {
        path.assign(folder).append(entry.dosName).push_back('\\');
        appendDirectory(scan, path, entry.hostName, HostDetail{entry.mode, entry.uid, entry.gid});
        scan.walk->queueSubfolder(entry);
        return;
    }
    if (entry.attribute & dos::attrVolume) return;
    WideFileRecord wide;
    FileRecord& record = wide.classic;
    std::memset(&record, ' ', sizeof record);
    std::memcpy(record.fileName, entry.dosName.data(), std::min(entry.dosName.size(), sizeof record.fileName));
    putDirNumber(record, formatOf(qmk.tracker.fileTable), scan.nextDirNumber);
    record.fileAttributes = entry.attribute;
    putWord(record.fileTime, entry.time);
    putWord(record.fileDate, entry.date);
    putLong(record.fileSize, entry.size);
    listAppendRecord(qmk.tracker.fileTable, &record);
    scanNames.fileTaken(lastAppended(qmk.tracker.fileTable), entry.hostName);
    scanDetails.fileTaken(lastAppended(qmk.tracker.fileTable), HostDetail{entry.mode, entry.uid, entry.gid}, entry.linkTarget,
                          entry.sha256);
    if (entry.unreadable) {
        ++scan.unreadFiles;
        if (unattendedRun) {
            std::string hostPath = found.hostPath;
            if (hostPath.empty() || hostPath.back() != '/') hostPath += '/';
            writeLine(dos::stderrHandle, "QMK: Warning: " + printable(hostPath.append(entry.hostName)) +
                                             " could not be read in full; it has no content hash.");
        }
    }
}

// The entries of the next folder of the walk, the directory `folder`. A folder that could not be
// read gives none (the walk counts it); Esc keeps the entries taken so far.
void takeFolder(Scan& scan, std::string_view folder) {
    if (checkEscape()) return;
    const dos::FolderWalk::Folder* found = scan.walk->next();
    if (found == nullptr) return;
    if (found->mode != 0) scanDetails.folderRead(scan.nextDirNumber - 2u, HostDetail{found->mode, found->uid, found->gid});
    if (!folderPlaces.empty() && folderPlaces[scan.nextDirNumber - 2u] == Exclusions::leftOut) return;
    std::string path;
    uint32_t taken = 0;
    for (const dos::FolderWalk::Entry& entry : found->entries) {
        if (!kept(scan, entry, *found)) continue;
        scan.byteTotal += entry.size;
        takeEntry(scan, entry, *found, folder, path);
        // Within a folder Esc is looked for every so many entries: on a terminal each look is a
        // system call, as dear as looking at an entry.
        if (++taken % escapeCheckEntries == 0 && checkEscape()) return;
    }
}

// Scans the directory `folder` (its full path, ending in a backslash), the next of the walk.
void scanOneDirectory(Scan& scan, std::string_view folder) {
    ++scan.nextDirNumber;
    // Its scan number needs the wide records. No file of this folder is taken yet, so the
    // scan's names hold no address of a record that moves.
    if (scan.nextDirNumber - 1 > classicDirectoryLimit) widenFileTable(qmk.tracker.fileTable);
    scan.byteTotal = 0;
    takeFolder(scan, folder);
    scanNames.folderScanned(scan.nextDirNumber - 2u);
    scanDetails.folderScanned(scan.nextDirNumber - 2u);
}

void scanSubdirectories(Scan& scan, char letter) {
    RecordList& table = qmk.tracker.directoryTable;
    listMarkB(table);  // the append position
    listGoTo(table, 0);
    listMarkA(table);  // the walk position
    const uint8_t key = static_cast<uint8_t>(letter);
    std::string searchPath;
    while (!escapePressed) {
        listBackToA(table);
        uint8_t hitColumn = 0;
        uint8_t* p = listFindNext(table, &key, 0, 1, hitColumn);
        if (p == nullptr) break;
        listMarkA(table);
        auto* record = reinterpret_cast<DirectoryRecord*>(p);
        if (record->dirPath[3] == ' ') continue;  // the drive's root, already scanned
        searchPath.clear();
        if (auto it = scan.longPaths.find(p); it != scan.longPaths.end()) {
            searchPath = it->second;
        } else {
            for (char c : record->dirPath) {
                if (c == ' ' || c == 0) break;
                searchPath += c == 0x01 ? '\\' : c;
            }
            if (searchPath.empty() || searchPath.back() != '\\') searchPath += '\\';
        }
        searchPath += "*.*";
        listBackToB(table);
        showScanProgress(searchPath);
        scanOneDirectory(scan, std::string_view(searchPath).substr(0, searchPath.size() - 3));
        listMarkB(table);
        putLong(record->dirBytes, scan.byteTotal);
    }
    listBackToB(table);
}

}  // namespace

std::string recordedPath(const std::string& fullPath) {
    if (fullPath.size() <= 60 || fullPath.size() < 3) return fullPath;
    char marker[16];
    std::snprintf(marker, sizeof marker, "~%08X\\", static_cast<unsigned>(platform::fnv1a32(fullPath)));
    const std::string head = fullPath.substr(0, 3) + marker;
    const size_t budget = 60 - head.size();
    // Whole last components, as many as fit; a single component longer than the room is cut.
    size_t start = fullPath.size();
    size_t pos = fullPath.size() - 1;  // the final backslash
    while (pos > 2) {
        const size_t previous = fullPath.rfind('\\', pos - 1);
        if (previous == std::string::npos || previous < 2) break;
        if (fullPath.size() - (previous + 1) > budget) break;
        start = previous + 1;
        pos = previous;
    }
    std::string tail;
    if (start < fullPath.size()) {
        tail = fullPath.substr(start);
    } else {
        const size_t previous = fullPath.rfind('\\', fullPath.size() - 2);
        tail = fullPath.substr(previous + 1, budget - 1) + '\\';
    }
    return head + tail;
}

std::string unreadFoldersText(uint32_t count) {
    return std::to_string(count) + (count == 1 ? " folder could not be read in full; its entries were left out."
                                               : " folders could not be read in full; their entries were left out.");
}

bool checkEscape() {
    if (!bios::keyAvailable()) return false;
    if (platform::keys::characterOf(bios::peekKey()) != platform::keys::escChar) return false;
    escapePressed = true;
    return true;
}

bool driveChosen(char letter) {
    const ConfigRecord& config = qmk.shell.config;
    const uint8_t drive = static_cast<uint8_t>(letter - 'A' + 1);
    // A substituted drive stands for the programs' folder or a file named at start, not a disk.
    uint16_t device = 0;
    if (dos::ioctlRemote(drive, device) == dos::errNone && (device & dos::substitutedDrive) != 0) return false;
    const bool included = occursIn(config.includeDrives, sizeof config.includeDrives, letter);
    if (letter == 'A' || letter == 'B') return included;
    if (occursIn(config.excludeDrives, sizeof config.excludeDrives, letter)) return false;
    if (included) return true;
    uint16_t answer = 0;
    return dos::ioctlRemovable(drive, answer) == dos::errNone && answer == 1;
}

bool scanDrives(Scan& scan) {
    TrackerData& t = qmk.tracker;
    escapePressed = false;
    scan.longPaths.clear();
    scan.unreadFiles = 0;
    const bool hashing = commandOptions.hashOption != 0 || platform::hashSetting();
    dos::FolderWalk::setContentHashing(hashing);
    scan.walk.emplace();
    dos::FolderWalk::setContentHashing(false);
    scanNames.clear();
    scanDetails.clear();
    scanDetails.setHashing(hashing);
    folderPlaces.clear();
    if (!unattendedRun) reloadExclusions();
    listCreate(t.directoryTable);
    setFileFormat(t.fileTable, TrackerFormat::classic);
    listCreate(t.fileTable);
    t.directoriesShown.value = 0;
    scan.nextDirNumber = 1;
    const uint8_t startDrive = dos::currentDrive();

    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (!driveChosen(letter)) continue;
        if (checkEscape()) break;
        const std::string root = std::string(1, letter) + ":\\";
        if (const uint16_t rc = rootSearchError(root)) {
            if (commandOptions.scanOption)
                writeLine(consoleHandle(),
                          std::string("QMK: Warning: drive ") + letter + ": " +
                              (rc == dos::errNotReady ? "is not ready" : "could not be read") +
                              "; it was left out of the scan.");
            continue;
        }
        dos::selectDrive(static_cast<uint8_t>(letter - 'A'));
        showScanProgress(root + "*.*");
        uint8_t record[directoryRecordSize];
        std::memset(record, ' ', sizeof record);
        record[0] = static_cast<uint8_t>(letter);
        record[1] = ':';
        record[2] = 0x01;
        listAppendRecord(t.directoryTable, record);
        scan.walk->queue(root);
        const std::string hostRoot = dos::hostPath(root.c_str());
        scanNames.rootRecorded(hostRoot);
        scanDetails.folderRecorded(HostDetail{});  // told when the walk hands the root out
        if (!runExclusions.empty()) {
            folderPlaces.resize(scan.nextDirNumber - 1u, Exclusions::leftOut);
            int pattern = -1;
            folderPlaces.push_back(runExclusions.folderAt(hostRoot, &pattern));
            if (pattern >= 0 && exclusionWitness) exclusionWitness(static_cast<size_t>(pattern), hostRoot, true, false);
        }
        auto* rootRecord = reinterpret_cast<DirectoryRecord*>(lastAppended(t.directoryTable));
        scanOneDirectory(scan, root);
        putLong(rootRecord->dirBytes, scan.byteTotal);
        scanSubdirectories(scan, letter);
        if (escapePressed) break;
    }

    if (!quiet()) runScanProgress({.forceRestore = true});
    dos::selectDrive(startDrive);
    scan.longPaths.clear();
    folderPlaces = {};
    // Folders that could not be listed, or listed but not looked into, lose their entries.
    t.unreadFolders = escapePressed ? 0 : scan.walk->unreadFolders();
    scan.walk.reset();
    if (scan.unreadFiles != 0 && !escapePressed) {
        const std::string text = std::to_string(scan.unreadFiles) +
                                 (scan.unreadFiles == 1 ? " file could not be read in full; it has no content hash."
                                                        : " files could not be read in full; they have no content hash.");
        if (commandOptions.scanOption)
            writeLine(consoleHandle(), "QMK: Warning: " + text);
        else
            postAlert((" " + text).c_str());
    }
    if (t.unreadFolders != 0) {
        const std::string text = unreadFoldersText(t.unreadFolders);
        if (commandOptions.scanOption)
            writeLine(consoleHandle(), "QMK: Warning: " + text);
        else
            postAlert((" " + text).c_str());
    }
    return escapePressed;
}
