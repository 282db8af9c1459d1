// The drive scanner. The directory table is its own queue: each subdirectory found is appended
// at the end and scanned when the walk reaches it, so drives are walked level by level.
#include "tracker/scanner.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include "forms/engine/runner.h"
#include "platform/host/ascii.h"
#include "platform/dos/dos_process.h"
#include "platform/host/fnv1a.h"
#include "platform/pc/keyboard.h"
#include "qmk_data/alerts.h"
#include "qmk_data/command_options.h"
#include "qmk_data/qmk_data.h"
#include "qmk_forms.h"
#include "runtime/dos_services.h"
#include "tracker/name_file.h"
#include "tracker/scan_tables.h"

bool escapePressed = false;
bool directoryLimitReached = false;
dos::FindData findData;

namespace {


uint16_t nextDirNumber;
// Folders of this scan that could not be listed.
uint32_t unreadFolders;
uint32_t byteTotal;
uint32_t directoryLimit = maxDirectories;
constexpr uint32_t escapeCheckEntries = 64;
// Full paths of the directories recorded under a shortened dirPath, by record address
// (records never move while a scan runs).
std::unordered_map<const uint8_t*, std::string> longPaths;

bool quiet() { return commandOptions.quietOption != 0; }

bool occursIn(const char* field, size_t width, char letter) {
    for (size_t i = 0; i < width && field[i] != 0; ++i)
        if (field[i] == letter) return true;
    return false;
}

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

// Appends one subdirectory in working form: every backslash but the last is the byte 01h. Its
// host name goes with it to the scan's names.
void appendDirectory(const std::string& fullPath, std::string_view hostName) {
    RecordList& table = qmk.tracker.directoryTable;
    if (table.recordCount >= directoryLimit) {
        directoryLimitReached = true;
        return;
    }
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
    if (fullPath.size() > 60) longPaths[lastAppended(table)] = fullPath;
    scanNames.folderRecorded(static_cast<uint32_t>(nextDirNumber - 2u), hostName);
}

// The entry in findData, found in the directory `folder` (full path ending in a backslash).
void takeEntry(std::string_view folder) {
    if (findData.attribute & dos::attrDirectory) {
        if (findData.name[0] == '.') return;
        static std::string path;  // kept, so that a folder costs no allocation
        path.assign(folder).append(findData.name, strnlen(findData.name, sizeof findData.name)).push_back('\\');
        appendDirectory(path, dos::foundHostName(findData));
        return;
    }
    if (findData.attribute & dos::attrVolume) return;
    FileRecord record;
    std::memset(&record, ' ', sizeof record);
    for (size_t i = 0; i < sizeof record.fileName && findData.name[i] != 0; ++i)
        record.fileName[i] = findData.name[i];
    putWord(record.dirNumber, nextDirNumber);
    std::memcpy(&record.fileAttributes, &findData.attribute, 9);
    listAppendRecord(qmk.tracker.fileTable, &record);
    scanNames.fileTaken(lastAppended(qmk.tracker.fileTable), dos::foundHostName(findData));
}

bool searchDirectory(const std::string& searchPath);

// Scans the directory of `searchPath` (its full path followed by "*.*"). A failed search keeps
// the entries taken so far.
bool scanOneDirectory(const std::string& searchPath) {
    ++nextDirNumber;
    byteTotal = 0;
    const bool complete = searchDirectory(searchPath);
    scanNames.folderScanned(static_cast<uint32_t>(nextDirNumber - 2u));
    return complete;
}

bool searchDirectory(const std::string& searchPath) {
    if (checkEscape()) return false;
    uint16_t rc = dos::findFirst(searchPath.c_str(), dos::searchAll);
    if (rc == dos::errNoMoreFiles) return true;
    if (rc != dos::errNone) {
        ++unreadFolders;
        return false;
    }
    const std::string_view folder(searchPath.data(), searchPath.size() - 3);
    for (uint32_t taken = 1;; ++taken) {
        byteTotal += findData.size;
        takeEntry(folder);
        // Within a folder Esc is looked for every so many entries: on a terminal each look is a
        // system call, as dear as looking at an entry.
        if (taken % escapeCheckEntries == 0 && checkEscape()) return false;
        if (dos::findNext() != dos::errNone) return true;
    }
}

void scanSubdirectories(char letter) {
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
        if (auto it = longPaths.find(p); it != longPaths.end()) {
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
        scanOneDirectory(searchPath);
        listMarkB(table);
        putLong(record->dirBytes, byteTotal);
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

void setDirectoryLimit(uint32_t limit) {
    directoryLimit = limit == 0 || limit > maxDirectories ? maxDirectories : limit;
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

bool scanDrives() {
    TrackerData& t = qmk.tracker;
    escapePressed = false;
    directoryLimitReached = false;
    longPaths.clear();
    scanNames.clear();
    listCreate(t.directoryTable);
    listCreate(t.fileTable);
    t.directoriesShown.value = 0;
    nextDirNumber = 1;
    unreadFolders = 0;
    const uint32_t incompleteBefore = dos::incompleteSearches();
    dos::setDiskTransferArea(&findData);
    const uint8_t startDrive = dos::currentDrive();

    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (!driveChosen(letter)) continue;
        if (checkEscape()) break;
        const std::string root = std::string(1, letter) + ":\\";
        uint16_t rc = dos::findFirst((root + "*.*").c_str(), dos::searchAll);
        if (rc != dos::errNone && rc != dos::errNoMoreFiles) {
            if (commandOptions.scanOption)
                writeLine(consoleHandle(),
                          std::string("QMK: Warning: drive ") + letter + ": " +
                              (rc == dos::errNotReady ? "is not ready" : "could not be read") +
                              "; it was left out of the scan.");
            continue;
        }
        if (t.directoryTable.recordCount >= directoryLimit) {
            directoryLimitReached = true;
            break;
        }
        dos::selectDrive(static_cast<uint8_t>(letter - 'A'));
        showScanProgress(root + "*.*");
        uint8_t record[directoryRecordSize];
        std::memset(record, ' ', sizeof record);
        record[0] = static_cast<uint8_t>(letter);
        record[1] = ':';
        record[2] = 0x01;
        listAppendRecord(t.directoryTable, record);
        scanNames.rootRecorded(dos::hostPath(root.c_str()));
        auto* rootRecord = reinterpret_cast<DirectoryRecord*>(lastAppended(t.directoryTable));
        scanOneDirectory(root + "*.*");
        putLong(rootRecord->dirBytes, byteTotal);
        scanSubdirectories(letter);
        if (escapePressed) break;
    }

    if (!quiet()) runScanProgress({.forceRestore = true});
    dos::selectDrive(startDrive);
    longPaths.clear();
    if (directoryLimitReached && !escapePressed) {
        postAlert(" More than 65,534 folders: the folders beyond were not recorded.");
        if (commandOptions.scanOption)
            writeLine(consoleHandle(),
                      "QMK: Warning: more than 65,534 folders; the rest were not recorded.");
    }
    // Folders that could not be listed, or listed but not looked into, lose their entries.
    t.unreadFolders = escapePressed ? 0 : unreadFolders + (dos::incompleteSearches() - incompleteBefore);
    if (t.unreadFolders != 0) {
        const std::string text = unreadFoldersText(t.unreadFolders);
        if (commandOptions.scanOption)
            writeLine(consoleHandle(), "QMK: Warning: " + text);
        else if (!directoryLimitReached)  // the greater loss keeps the alert line
            postAlert((" " + text).c_str());
    }
    return escapePressed;
}
