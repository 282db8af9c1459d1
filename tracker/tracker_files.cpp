// Tracker files: names, folders, safe saving, reading back and listing.
#include "tracker/tracker_files.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include "forms/engine/runner.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_shared.h"
#include "qmk_data/alerts.h"
#include "qmk_data/command_options.h"
#include "qmk_data/qmk_data.h"
#include "qmk_forms.h"
#include "runtime/dos_services.h"
#include "runtime/text.h"
#include "tracker/exclusions.h"
#include "tracker/host_details.h"
#include "tracker/name_file.h"
#include "tracker/scan_summary.h"
#include "tracker/scan_tables.h"
#include "tracker/text_columns.h"
#include "platform/host/ascii.h"

dos::FindData findData;

namespace {

constexpr const char* readFailedAlert = " Error: Dos Could not Read File.";
constexpr const char* writeFailedAlert = " Error: Dos Could not Write Output File. Tracker file not saved.";

// The file table is streamed: one DOS read fills many lines (26 or 28 bytes: a multiple of both).
constexpr size_t streamBytes = fileLineSize * wideFileLineSize * 45;
constexpr char wideMagic[8] = {'Q', 'M', 'K', ' ', 'W', 'I', 'D', 'E'};

bool pathFound(const std::string& pattern) {
    dos::setDiskTransferArea(&findData);
    return dos::findFirst(pattern.c_str(), dos::searchAll) == dos::errNone;
}

// Gives false so that a reader can end with one return statement. The stop is passed by value and
// built before the handle is closed, so it may be worked out from the file's own transfer state.
bool readFailed(TrackerFile& file, TrackerStop stop) {
    postAlert(readFailedAlert);
    closeTrackerFile(file);
    file.stop = stop;
    return false;
}

TrackerStop fileRecordStop(const TrackerFile& file, TrackerFault fault, uint32_t record) {
    return {fault, record, fileTableStart(file) + uint64_t{fileLineSizeOf(file.format)} * (record - 1)};
}

// File records that fit after the folder table below the largest tracker file; a wide file
// names its own count.
uint32_t maxFileRecords(const TrackerFile& file) {
    if (file.format == TrackerFormat::wide) return file.files;
    return static_cast<uint32_t>((maxTrackerFileSize - fileTableStart(file)) / fileLineSize);
}

bool namesFolder(const FileRecord& record, const TrackerFile& file) {
    const uint32_t n = recordDirNumber(record, file.format);
    return n >= 1 && n <= file.directories;
}

// The first record of a list read from a file that is not sound (1-based; 0 when all are): every
// record is reachable (none begins with the FFh FFh that would end its block early) and, for
// file records (`file` given), names a directory.
uint32_t firstUnsoundRecord(RecordList& list, const TrackerFile* file) {
    uint32_t seen = 0;
    listGoTo(list, 0);
    while (uint8_t* record = listNext(list)) {
        ++seen;
        if (file != nullptr && !namesFolder(*reinterpret_cast<FileRecord*>(record), *file)) return seen;
    }
    listGoTo(list, 0);
    return seen == list.recordCount ? 0 : seen + 1;
}

// Reads the first line of the open file: a wide file's mark sets its format and counts. False
// for a damaged mark.
bool readFormat(TrackerFile& file) {
    file.format = TrackerFormat::classic;
    file.directories = file.files = 0;
    uint8_t line[wideMarkSize];
    uint32_t got = 0;
    uint32_t at = 0;
    if (dos::readFile(file.transfer.transferHandle, line, 2, got) != dos::errNone || got != 2 ||
        getWord(line) != 0xFFFF)
        return dos::seekFile(file.transfer.transferHandle, 0, 0, at) == dos::errNone;
    file.format = TrackerFormat::wide;
    uint8_t expected[wideMarkSize];
    if (dos::readFile(file.transfer.transferHandle, line + 2, wideMarkSize - 2, got) != dos::errNone ||
        got != wideMarkSize - 2)
        return false;
    makeWideMark(expected, getLong(line + 12), getLong(line + 16));
    if (std::memcmp(line, expected, wideMarkSize) != 0 || getLong(line + 12) == 0) return false;
    file.directories = getLong(line + 12);
    file.files = getLong(line + 16);
    return true;
}

}  // namespace

void makeWideMark(uint8_t* line, uint32_t d, uint32_t f) {
    std::memset(line, ' ', wideMarkSize);
    putWord(line, 0xFFFF);
    std::memcpy(line + 2, wideMagic, sizeof wideMagic);
    putWord(line + 10, wideFormatVersion);
    putLong(line + 12, d);
    putLong(line + 16, f);
    line[80] = 0x0D;
    line[81] = 0x0A;
}

uint64_t fileTableStart(const TrackerFile& file) {
    return (file.format == TrackerFormat::wide ? wideMarkSize : 0) + uint64_t{file.transfer.bytesConsumed} + 2;
}

// Columns 2 to 13 of an entry hold the name, as listTrackerFiles lays them out; the two must
// change together.
std::string listedFileName(const uint8_t* entry) {
    return fieldWord(reinterpret_cast<const char*>(entry) + 2, 12);
}

// The name has seven characters, or eight with the letter, which is the longest stem isTrackerStem
// accepts.
void defaultTrackerName(char* text, size_t width, bool withLetter) {
    stampNow();
    std::string name = "D" + std::string(qmk.shell.nowStamp, 6);
    if (withLetter) name += 'A';
    setFieldText(text, width, name);
}

// Upper-cases the caller's buffer in place, even when the folder turns out not to exist. The text
// must end in a zero byte.
bool folderExists(char* path, size_t width) {
    for (size_t i = 0; path[i] != 0; ++i) path[i] = ascii::upper(path[i]);
    std::string work(path, strnlen(path, width));
    work = withBackslash(work) + "*.*";
    // For a root the work string is like "C:\*.*", with the star at index 3. A root has no "."
    // entry, so an empty one would look missing to a search; it counts as existing without one,
    // and the drive itself is not tried.
    if (work.size() > 3 && work[3] == '*') return true;
    return pathFound(work);
}

// Expects a path that starts with a drive and backslash. "C:\A\B" is handled as "C:\A" and then
// "C:\A\B", each made only when a search does not find it. Folders already made stay when a later
// one fails.
bool createFolders(const char* path) {
    const std::string full(path);
    std::string built = full.substr(0, 3);
    size_t position = 3;
    while (position < full.size()) {
        size_t end = full.find('\\', position);
        if (end == std::string::npos) end = full.size();
        built += full.substr(position, end - position);
        if (!pathFound(built + "\\*.*") && dos::makeDirectory(built.c_str()) != dos::errNone) {
            postAlert(" Error! Bad Dir Name or Not Enough Space. Cancelled Operation.");
            return false;
        }
        // Added only after the folder is made, because makeDirectory is given the name without a
        // closing backslash.
        built += '\\';
        position = end + 1;
    }
    return true;
}

// True means the folder exists on return, whether found or just made. A refusal or a cancelled
// question gives false without an alert; a failed creation has already posted its own.
bool ensureFolder(char* path, size_t width) {
    TrackerData& t = qmk.tracker;
    // One-shot: a folder that exists uses the switch up as well, so it never reaches a later check.
    const bool offer = !t.noCreateOffer;
    t.noCreateOffer = false;
    if (folderExists(path, width)) return true;
    if (!offer) return false;
    setFieldText(t.folderShown.text, sizeof t.folderShown.text, std::string(path, strnlen(path, width)));
    // The answer starts as N, so accepting the form unchanged creates nothing.
    setFieldText(t.createFolderAnswer.text, 1, "N");
    if (runCreateFolderQuestion()) return false;
    char answer = t.createFolderAnswer.text[0];
    if (answer != 'Y' && answer != 'y') return false;
    std::string folder(path, strnlen(path, width));
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return createFolders(folder.c_str());
}

// The folder test is made only for the superuser; for other users where is left as it was.
bool unsafeForRoot(const std::string& folder, std::string& where) {
    return dos::superuser() && dos::othersCanChange(folder.c_str(), where);
}

bool refusedAsRoot(const std::string& folder) {
    std::string where;
    if (!unsafeForRoot(folder, where)) return false;
    postAlert((" Error! Other users can change " + folder + "; not used as root.").c_str());
    return true;
}

namespace {
constexpr std::string_view stemCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
}  // namespace

bool isTrackerStem(std::string_view stem) {
    return !stem.empty() && stem.size() <= 8 && stem.find_first_not_of(stemCharacters) == std::string_view::npos;
}

bool checkTrackerStem(char* nameText, size_t nameWidth, size_t& length) {
    length = 0;
    while (length < nameWidth && nameText[length] != ' ' && nameText[length] != 0) {
        nameText[length] = ascii::upper(nameText[length]);
        ++length;
    }
    const std::string_view stem(nameText, length);
    if (isTrackerStem(stem)) return true;
    if (stem.size() > 8 && stem.find_first_not_of(stemCharacters) == std::string_view::npos)
        postAlert(" Error - Filename can have at most 8 characters. Correct and Retry.");
    else
        postAlert(" Error - Filename can only contain A-Z or 0-9. Correct and Retry.");
    return false;
}

bool checkTrackerName(const std::string& folder, const std::string& pcName, char* nameText,
                      size_t nameWidth, char* result) {
    TrackerData& t = qmk.tracker;
    // The name first: no folder is made for a name that is refused.
    size_t length = 0;
    if (!checkTrackerStem(nameText, nameWidth, length)) return false;
    copyToBuffer(result, pathCapacity, withBackslash(withBackslash(folder) + pcName));
    // Before the folder is made: it would be made where the others can change it.
    if (refusedAsRoot(result)) return false;
    if (!ensureFolder(result, 70)) {
        postAlert(" Enter a Different Scan Directory or PC Name and Retry.");
        return false;
    }
    const std::string name(nameText, length);
    copyToBuffer(result, pathCapacity, std::string(result) + name + ".QMK");
    if (!pathFound(result)) return true;
    if (unattendedRun) return false;
    setFieldText(t.nameShown.text, sizeof t.nameShown.text, name);
    setFieldText(t.overwriteAnswer.text, 1, "N");
    bool cancelled = runReplaceTrackerQuestion();
    char answer = t.overwriteAnswer.text[0];
    if (cancelled || (answer != 'Y' && answer != 'y')) {
        postAlert(" Enter a Different Scan File Name.");
        return false;
    }
    return true;
}

namespace {

// The tracker file of the scan tables written whole to a replacement of qmk.shell.workPath, not
// yet in its place; false, said, when it could not be.
bool writeTrackerReplacement(uint16_t& handle) {
    TrackerData& t = qmk.tracker;
    // A scan that found no drive would give a file that cannot be read back.
    if (t.directoryTable.recordCount == 0) {
        postAlert(" No drive was scanned: no tracker file written.");
        return false;
    }
    const TrackerFormat format = formatOf(t.fileTable);
    if (trackerFileSize(format, t.directoryTable.recordCount, t.fileTable.recordCount) > maxTrackerFileSize) {
        postAlert(" Error: The tree is too large for a tracker file. Tracker file not saved.");
        if (unattendedRun)
            writeLine(dos::stderrHandle, "QMK: " + std::to_string(t.directoryTable.recordCount) + " folders and " +
                                             std::to_string(t.fileTable.recordCount) +
                                             " files are more than a tracker file of 4 GiB holds.");
        return false;
    }
    if (!replacementCreate(qmk.shell.workPath, handle)) {
        postAlert(" Error: Dos Could not Open Output File.");
        return false;
    }
    uint32_t written = 0;
    bool complete = true;
    if (format == TrackerFormat::wide) {
        uint8_t mark[wideMarkSize];
        makeWideMark(mark, t.directoryTable.recordCount, t.fileTable.recordCount);
        complete = dos::writeFile(handle, mark, wideMarkSize, written) == dos::errNone && written == wideMarkSize;
    }
    ListTransfer transfer{handle, &t.directoryTable};
    complete = complete && listWriteToOpenFile(transfer);
    complete = complete && dos::writeFile(handle, tableSeparator, 2, written) == dos::errNone && written == 2;
    transfer.transferList = &t.fileTable;
    complete = complete && listWriteToOpenFile(transfer);
    if (!complete) {
        fileClose(handle);
        postAlert(writeFailedAlert);
    }
    return complete;
}

}  // namespace

bool writeTrackerFile() {
    uint16_t handle = 0;
    if (!writeTrackerReplacement(handle)) return false;
    // The old file goes only by being replaced whole.
    if (!replacementClose(handle, true)) {
        postAlert(writeFailedAlert);
        return false;
    }
    return true;
}

namespace {

// The files that stand beside a tracker file under its stem, each made safe before it and gone
// with it. A companion joins with one line here.
// The summary of the scan tables about to be saved: the clock now, their counts, what the scan
// could not read and what it left out.
ScanSummary scanSummary() {
    const TrackerData& t = qmk.tracker;
    ScanSummary s;
    uint8_t dayOfWeek = 0, hundredths = 0;
    dos::getDate(s.year, s.month, s.day, dayOfWeek);
    dos::getTime(s.hour, s.minute, s.second, hundredths);
    const TrackerFormat format = formatOf(t.fileTable);
    s.wide = format == TrackerFormat::wide;
    s.folders = t.directoryTable.recordCount;
    s.files = t.fileTable.recordCount;
    s.trackerSize = trackerFileSize(format, s.folders, s.files);
    s.unreadFolders = t.unreadFolders;
    s.patterns = static_cast<uint32_t>(runExclusions.size());
    return s;
}

struct Companion {
    const char* extension;
    const char* what;   // as the warnings name it
    const char* lacks;  // what its tracker file goes without, for stderr and for the alert line
    const char* alert;
    bool (*prepare)(const std::string& trackerPath, uint16_t& handle);
};
const Companion companions[] = {
    {nameFileExtension, "name file", "; its tracker file names files by DOS paths only.",
     " Warning: the name file could not be written; DOS paths only.",
     [](const std::string& p, uint16_t& h) { return scanNames.prepare(p, h); }},
    {detailsFileExtension, "details file", "; modes, owners and link targets of its files are not kept.",
     " Warning: the details file could not be written.",
     [](const std::string& p, uint16_t& h) { return scanDetails.prepare(p, h); }},
    // The summary is bound to its tracker file by the size the scan gives it; the daily run
    // replaces it once more with the counts of its comparison.
    {summaryFileExtension, "summary file", "; the overview shows its tracker file's counts only.",
     " Warning: the summary file could not be written.",
     [](const std::string& p, uint16_t& h) {
         savedSummary = scanSummary();
         return prepareSummary(p, savedSummary, h);
     }},
};


}  // namespace

std::string companionPath(const std::string& trackerPath, const char* extension) {
    const size_t dot = trackerPath.rfind('.');
    const size_t slash = trackerPath.find_last_of('\\');
    const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasDot ? trackerPath.substr(0, dot) : trackerPath) + extension;
}

bool saveScan() {
    TrackerData& t = qmk.tracker;
    const std::string path = qmk.shell.workPath;
    uint16_t tracker = 0;
    bool written = writeTrackerReplacement(tracker);
    // The companions are made while the records still hold their scan numbers, and are safe
    // before the tracker file takes its place: a kill between leaves companions alone, which
    // match no tracker file.
    constexpr size_t count = std::size(companions);
    bool made[count] = {};
    uint16_t handles[count + 1];
    size_t n = 0;
    if (written) {
        const size_t slash = path.find_last_of('\\');
        if (slash != std::string::npos) removeOrphanCompanions(path.substr(0, slash + 1));
        for (size_t i = 0; i < count; ++i)
            if ((made[i] = companions[i].prepare(path, handles[n]))) ++n;
        handles[n++] = tracker;
        written = n > 1 ? dos::commitReplacements(handles, n) == dos::errNone : replacementClose(tracker, true);
        if (!written) postAlert(writeFailedAlert);
    }
    // Older readers refuse a wide file: the user hears which was written.
    if (written && !unattendedRun && formatOf(t.fileTable) == TrackerFormat::wide) {
        char count[12];
        std::memset(count, ' ', sizeof count);
        putGroupedSize(count, 10, t.directoryTable.recordCount);
        count[11] = 0;
        postAlert((" Saved as a wide tracker file (" + std::string(count + std::strspn(count, " ")) + " folders).").c_str());
    }
    for (size_t i = 0; written && i < count; ++i) {
        if (made[i]) continue;
        // One left from an earlier save of this name would not belong to the new one.
        const std::string companion = companionPath(path, companions[i].extension);
        dos::deleteFile(companion.c_str());
        if (unattendedRun)
            writeLine(dos::stderrHandle, std::string("QMK: Warning: the ") + companions[i].what + " " + companion +
                                             " could not be written" + companions[i].lacks);
        else
            postAlert(companions[i].alert);
    }
    listGoTo(t.directoryTable, 0);
    while (uint8_t* record = listNext(t.directoryTable)) std::memset(record + 60, ' ', 19);
    if (unattendedRun) return written;
    listGoTo(t.directoryTable, 0);
    listBoxReset();
    runDirectoryView();
    return written;
}

bool removeTrackerFile(const std::string& path) {
    const bool shared = sharedFolder(path.substr(0, path.rfind('\\') + 1));
    if (!trustedFile(path, shared)) {
        sayLeftAlone(path);
        return false;
    }
    if (dos::deleteFile(path.c_str()) != dos::errNone) return false;
    for (const Companion& c : companions) {
        const std::string companion = companionPath(path, c.extension);
        if (trustedFile(companion, shared)) dos::deleteFile(companion.c_str());  // none there is no error
    }
    return true;
}

uint32_t removeTrackerFiles(const std::string& folder, const std::vector<std::string>& files) {
    const bool shared = sharedFolder(folder);
    // The companions there, from one listing per kind: a lookup of a missing one would read the
    // folder again.
    std::set<std::string> present;
    dos::setDiskTransferArea(&findData);
    for (const Companion& c : companions)
        if (dos::findFirst((folder + "*" + c.extension).c_str(), dos::searchAll) == dos::errNone) {
            do present.emplace(findData.name, strnlen(findData.name, sizeof findData.name));
            while (dos::findNext() == dos::errNone);
        }
    uint32_t failed = 0;
    for (const std::string& file : files) {
        const std::string path = folder + file;
        if (!trustedFile(path, shared) || dos::deleteFile(path.c_str()) != dos::errNone) {
            ++failed;
            continue;
        }
        for (const Companion& c : companions) {
            const std::string companion = companionPath(path, c.extension);
            if (present.count(companion.substr(folder.size())) != 0 && trustedFile(companion, shared))
                dos::deleteFile(companion.c_str());
        }
    }
    return failed;
}

void removeOrphanCompanions(const std::string& folder) {
    dos::FindData found;
    dos::FindData* const before = dos::diskTransferArea();
    dos::setDiskTransferArea(&found);
    for (const Companion& c : companions) {
        std::vector<std::string> stems;
        for (uint16_t rc = dos::findFirst((folder + "*" + c.extension).c_str(), dos::searchAll); rc == dos::errNone;
             rc = dos::findNext()) {
            if (found.attribute & dos::attrDirectory) continue;
            const std::string name(found.name, strnlen(found.name, sizeof found.name));
            stems.push_back(name.substr(0, name.rfind('.')));
        }
        for (const std::string& stem : stems)
            if (dos::findFirst((folder + stem + ".QMK").c_str(), dos::searchAll) == dos::errNoMoreFiles)
                dos::removeUnheldFile((folder + stem + c.extension).c_str());
    }
    dos::setDiskTransferArea(before);
}

// The open flag makes a second call harmless, so a caller may close a file that readFailed has
// already closed.
void closeTrackerFile(TrackerFile& file) {
    if (file.open) fileClose(file.transfer.transferHandle);
    file.open = false;
}

bool readTrackerDirectories(TrackerFile& file, RecordList& list, const char* path) {
    file.stop = TrackerStop{};
    file.format = TrackerFormat::classic;
    file.directories = file.files = 0;
    uint16_t handle = 0;
    if (dos::openRegularFile(path, false, handle) != dos::errNone) {
        postAlert(" Error: Dos Could not Open Input File.");
        file.stop.fault = TrackerFault::notOpened;
        return false;
    }
    file.transfer = ListTransfer{handle, &list, 'Y'};
    file.open = true;
    file.streamStart = file.streamEnd = 0;
    uint64_t size = 0, start = 0;
    if (dos::seekFile(handle, 2, 0, size) != dos::errNone || dos::seekFile(handle, 0, 0, start) != dos::errNone)
        return readFailed(file, {TrackerFault::folderTable, 0, 0});
    if (size > maxTrackerFileSize) return readFailed(file, {TrackerFault::tooLarge, 0, size});
    if (!readFormat(file)) return readFailed(file, {TrackerFault::folderTable, 0, 0});
    const bool wide = file.format == TrackerFormat::wide;
    if (wide && size != trackerFileSize(TrackerFormat::wide, file.directories, file.files))
        return readFailed(file, {TrackerFault::wrongSize, 0, size});
    const uint32_t tableAt = wide ? wideMarkSize : 0;
    file.transfer.recordLimit = wide ? file.directories : maxDirectories;
    const bool read = listReadFromOpenFile(file.transfer);
    const TrackerStop here{TrackerFault::folderTable, 0, tableAt + uint64_t{file.transfer.bytesConsumed}};
    if (!read || list.recordCount == 0 || (wide && list.recordCount != file.directories))
        return readFailed(file, here);
    if (const uint32_t bad = firstUnsoundRecord(list, nullptr))
        return readFailed(file, {TrackerFault::folderTable, 0, tableAt + uint64_t{directoryLineSize} * (bad - 1)});
    file.directories = list.recordCount;
    // The table must end at the separator, not at the end of the file.
    uint8_t mark[2] = {0, 0};
    uint32_t position = 0, got = 0;
    if (dos::seekFile(handle, 0, tableAt + file.transfer.bytesConsumed, position) != dos::errNone ||
        dos::readFile(handle, mark, 2, got) != dos::errNone || got != 2 ||
        mark[0] != 0xFF || mark[1] != 0xFF)
        return readFailed(file, here);
    // Cut at a record's end, it would read as a sound file of fewer files; its name file knows.
    uint32_t records = 0, named = 0;
    const uint64_t fileBytes = size - (tableAt + uint64_t{file.transfer.bytesConsumed} + 2);
    const uint32_t lineSize = fileLineSizeOf(file.format);
    if (fileBytes % lineSize == 0 && fileBytes / lineSize <= UINT32_MAX &&
        HostNames::trackerCut(path, file.transfer.bytesConsumed / directoryLineSize,
                              static_cast<uint32_t>(fileBytes / lineSize), records, named))
        return readFailed(file, fileRecordStop(file, TrackerFault::lostRecords, records + 1));
    return true;
}

bool seekFileTable(TrackerFile& file) {
    file.streamStart = file.streamEnd = 0;
    file.recordsRead = 0;
    const uint16_t handle = file.transfer.transferHandle;
    uint32_t position = 0;
    return dos::seekFile(handle, 0, 0, position) == dos::errNone &&
           dos::seekFile(handle, 0, static_cast<int64_t>(fileTableStart(file)), position) == dos::errNone;
}

bool readTrackerFiles(TrackerFile& file, RecordList& list) {
    if (!seekFileTable(file)) return readFailed(file, fileRecordStop(file, TrackerFault::unreadable, 1));
    setFileFormat(list, file.format);
    // A transfer of its own, so the file keeps the directory table's byte count.
    ListTransfer files{file.transfer.transferHandle, &list};
    files.recordLimit = maxFileRecords(file);
    const bool read = listReadFromOpenFile(files);
    // A wide file holds the records its mark names (its size was found right; it may have been
    // cut since).
    if (read && file.format == TrackerFormat::wide && list.recordCount != file.files)
        return readFailed(file, fileRecordStop(file, TrackerFault::cutOff, list.recordCount + 1));
    if (!read) {
        if (list.recordCount == files.recordLimit && file.format == TrackerFormat::classic)
            return readFailed(file, fileRecordStop(file, TrackerFault::tooLarge, list.recordCount + 1));
        // Short of a whole record at the end, or a read error after the records read.
        uint64_t size = 0;
        const bool sized = dos::seekFile(files.transferHandle, 2, 0, size) == dos::errNone;
        const bool cut = sized && (size < fileTableStart(file) ||
                                   (size - fileTableStart(file)) % fileLineSizeOf(file.format) != 0);
        return readFailed(file, fileRecordStop(file, cut ? TrackerFault::cutOff : TrackerFault::unreadable,
                                               list.recordCount + 1));
    }
    if (const uint32_t bad = firstUnsoundRecord(list, &file))
        return readFailed(file, fileRecordStop(file, TrackerFault::badRecord, bad));
    return true;
}

bool readTrackerRecord(TrackerFile& file, uint8_t* buffer, uint32_t& count) {
    if (file.stream.empty()) file.stream.resize(streamBytes);
    uint8_t* stream = file.stream.data();
    const uint32_t lineSize = fileLineSizeOf(file.format);
    if (file.streamEnd - file.streamStart < lineSize) {
        const size_t carried = file.streamEnd - file.streamStart;
        std::memmove(stream, stream + file.streamStart, carried);
        file.streamStart = 0;
        file.streamEnd = carried;
        uint32_t got = 0;
        if (dos::readFile(file.transfer.transferHandle, stream + carried,
                          static_cast<uint32_t>(streamBytes - carried), got) != dos::errNone) {
            postAlert(" Error: Reading Tracker File.");
            count = 0;
            return false;
        }
        file.streamEnd += std::min<size_t>(got, streamBytes - carried);
    }
    count = static_cast<uint32_t>(std::min<size_t>(lineSize, file.streamEnd - file.streamStart));
    std::memcpy(buffer, stream + file.streamStart, count);
    file.streamStart += count;
    return true;
}

RecordRead readCheckedRecord(TrackerFile& file, uint8_t* line) {
    uint32_t count = 0;
    const uint32_t number = ++file.recordsRead;
    TrackerFault fault = TrackerFault::none;
    const bool wide = file.format == TrackerFormat::wide;
    if (!readTrackerRecord(file, line, count))
        fault = TrackerFault::unreadable;
    else if (count == 0 && !(wide && number <= file.files))
        return RecordRead::end;
    else if (count < fileLineSizeOf(file.format))
        fault = TrackerFault::cutOff;
    else if (number > maxFileRecords(file))
        fault = TrackerFault::tooLarge;
    else if (!namesFolder(*reinterpret_cast<const FileRecord*>(line), file))
        fault = TrackerFault::badRecord;
    else
        return RecordRead::record;
    if (file.stop.fault == TrackerFault::none) file.stop = fileRecordStop(file, fault, number);
    return RecordRead::stopped;
}

std::string describeStop(const TrackerStop& stop) {
    const std::string record = "file record " + std::to_string(stop.fileRecord);
    const std::string byte = "byte " + std::to_string(stop.offset);
    switch (stop.fault) {
        case TrackerFault::none:
            break;
        case TrackerFault::notOpened:
            return "could not be opened as a regular file";
        case TrackerFault::tooLarge:
            return stop.fileRecord == 0 ? "is larger than a tracker file can be (" + std::to_string(stop.offset) + " bytes)"
                                        : "holds more file records than a tracker file can (" + byte + ")";
        case TrackerFault::wrongSize:
            return "is damaged: its size (" + std::to_string(stop.offset) + " bytes) is not what its wide mark says";
        case TrackerFault::unreadable:
            return "could not be read at " + record + " (" + byte + ")";
        case TrackerFault::folderTable:
            return "is damaged in its folder table (" + byte + ")";
        case TrackerFault::cutOff:
            return "is cut off inside " + record + " (" + byte + ")";
        case TrackerFault::badRecord:
            return "is damaged at " + record + " (" + byte + "): it names no folder";
        case TrackerFault::lostRecords:
            return "is cut off before " + record + " (" + byte + "): its name file counts more";
    }
    return "is sound";
}

namespace {

// A tracker file found by the listing, with what orders the list.
struct Listed {
    uint32_t stamp;  // DOS date and time of the scan: date << 16 | time
    std::string name;
    uint16_t date, time;
    uint32_t size;
};

// Newest scan first; the name decides only among equal times (2-second steps), the later name first.
bool newerScan(const Listed& a, const Listed& b) {
    return a.stamp != b.stamp ? a.stamp > b.stamp : a.name > b.name;
}

void appendListed(RecordList& list, const Listed& f) {
    char entry[trackerEntrySize + 1];
    std::memset(entry, ' ', trackerEntrySize);
    entry[trackerEntrySize] = 0;
    for (size_t i = 0; i < 12 && i < f.name.size(); ++i) entry[2 + i] = f.name[i];
    const unsigned year = (1980 + (f.date >> 9)) % 100;
    putTwoDigits(entry + 18, year);
    entry[20] = '/';
    putTwoDigits(entry + 21, (f.date >> 5) & 0x0F);
    entry[23] = '/';
    putTwoDigits(entry + 24, f.date & 0x1F);
    putTwoDigits(entry + 28, f.time >> 11);
    entry[30] = ':';
    putTwoDigits(entry + 31, (f.time >> 5) & 0x3F);
    putGroupedSize(entry, 48, f.size);
    listAppendText(list, entry);
}

// Entries of other users named on stderr in one run; of a folder full of them, the rest go unnamed.
constexpr size_t namedLeftAlone = 20;

// What another user left in a shared folder is said once a run, however often the folder is listed.
bool firstMention(const std::string& path) {
    static std::set<std::string> said;
    return said.insert(path).second;
}

}  // namespace

bool trustedFile(const std::string& path, bool shared) {
    return !shared || dos::regularFileOwner(path.c_str()) == dos::FileOwner::ours;
}

bool sharedFolder(const std::string& folder) { return dos::othersMayPlant(folder.c_str()); }

void sayLeftAlone(const std::string& path) {
    static size_t named = 0;
    if (!firstMention(path)) return;
    if (!unattendedRun) {
        postAlert(" Warning: Files of other users in this folder are not listed.");
    } else if (++named <= namedLeftAlone) {
        writeLine(dos::stderrHandle, "QMK: Warning: " + printable(path) +
                                         " is not a file of this user in a folder others may write; it is left alone.");
    } else if (named == namedLeftAlone + 1) {
        writeLine(dos::stderrHandle, "QMK: Warning: more entries of other users are left alone; only the first " +
                                         std::to_string(namedLeftAlone) + " are named.");
    }
}

namespace {

// The tracker files of `folder`, newest scan first; where others may write, the user's own only
// (the others said on stderr or the alert line when `say`).
std::vector<Listed> trackerFilesOf(const std::string& folder, bool say) {
    std::vector<Listed> found;
    dos::setDiskTransferArea(&findData);
    if (dos::findFirst((folder + "*.QMK").c_str(), dos::searchAll) == dos::errNone) {
        do {
            const std::string name(findData.name, strnlen(findData.name, sizeof findData.name));
            found.push_back({uint32_t{findData.date} << 16 | findData.time, name, findData.date, findData.time,
                             findData.size});
        } while (dos::findNext() == dos::errNone);
    }
    // Where others may write, only the user's own regular files are tracker files.
    if (!found.empty() && sharedFolder(folder))
        std::erase_if(found, [&](const Listed& f) {
            if (trustedFile(folder + f.name, true)) return false;
            if (say) sayLeftAlone(folder + f.name);
            return true;
        });
    std::sort(found.begin(), found.end(), newerScan);
    return found;
}

}  // namespace

std::vector<std::string> trackerFilesByScan(const std::string& folder) {
    std::vector<std::string> names;
    for (Listed& f : trackerFilesOf(folder, false)) names.push_back(std::move(f.name));
    return names;
}

void listTrackerFiles(RecordList& list, const char* folderPath) {
    TrackerData& t = qmk.tracker;
    t.noTrackerFiles = false;
    const std::vector<Listed> found = trackerFilesOf(folderPath, true);
    if (found.empty()) {
        listAppendText(list, noTrackerFilesText);
        listGoTo(list, 0);
        t.noTrackerFiles = true;
        return;
    }
    for (const Listed& f : found) appendListed(list, f);
    listGoTo(list, 0);
}

TrackerChooser pickWithForm(bool (*chooserForm)(const FormRequest&)) {
    return [chooserForm](RecordList&) -> std::optional<uint32_t> {
        if (chooserForm({})) return std::nullopt;
        return listBox.boxSelection;
    };
}

bool chooseTrackerFile(RecordList& list, char* dateBuffer, char* timeBuffer, const TrackerChooser& choose) {
    TrackerData& t = qmk.tracker;
    const std::string folder =
        withBackslash(withBackslash(fieldWord(t.folderField.text, sizeof t.folderField.text)) +
                      fieldWord(t.pcNameField.text, sizeof t.pcNameField.text));
    copyToBuffer(t.trackerPath, sizeof t.trackerPath, folder);
    listCreate(list);
    listTrackerFiles(list, t.trackerPath);
    listBoxReset();
    if (t.listOnly) {
        t.listOnly = false;
        return true;
    }
    const std::optional<uint32_t> picked = choose(list);
    if (!picked || t.noTrackerFiles || !listGoTo(list, *picked)) {
        listFree(list);
        return false;
    }
    const uint8_t* entry = listNext(list);
    if (entry == nullptr) {
        listFree(list);
        return false;
    }
    const char* text = reinterpret_cast<const char*>(entry);
    copyToBuffer(t.chosenTrackerName, sizeof t.chosenTrackerName, listedFileName(entry));
    copyToBuffer(dateBuffer, 9, fieldWord(text + 18, 8));
    copyToBuffer(timeBuffer, 6, fieldWord(text + 28, 5));
    listFree(list);
    copyToBuffer(t.trackerPath, sizeof t.trackerPath, std::string(t.trackerPath) + t.chosenTrackerName);
    return true;
}
