// The change report writer. Page headers belong to the sections, so a report with every
// section off is an empty file.
#include "tracker/report.h"
#include <algorithm>
#include <cstring>
#include <string>
#include "forms/engine/runner.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_process.h"
#include "platform/pc/video.h"
#include "qmk_data/alerts.h"
#include "qmk_data/command_options.h"
#include "qmk_data/exit_codes.h"
#include "qmk_data/qmk_data.h"
#include "qmk_forms.h"
#include "runtime/dos_services.h"
#include "tracker/scanner.h"
#include "tracker/text_columns.h"

struct ReportSection {
    ChangeKind kind;
    const char* label;
    const char* heading;
    const char* separator;
    int entryLines;
};

namespace {

// Writes the change report as 80-column pages into a memory buffer that is flushed to a file or to
// standard output. writeReport prepares the header line and the buffer, then runs compareSection
// once for each enabled section, and emitChange is called back for each difference to lay out its
// entry. The layout code shares one line buffer, the page and line counters and currentSection, so
// these must be set before a section's comparison starts. Text passes through append to
// flushReport, which alone writes to the handle, and closeReport then decides whether a
// replacement file takes the earlier report's place.
constexpr uint32_t reportBufferParagraphs = 1100;
// Flushing starts well below the 17,600 bytes of capacity (1,100 paragraphs of 16). With 82-byte
// lines alone, 195 lines fill 15,990 bytes, the 196th takes the buffer to 16,072, and the next
// putLine writes it out first.
constexpr uint32_t flushThreshold = 16000;

constexpr ReportSection sections[3] = {
    {ChangeKind::modified, "Modified Files", " =======> Modified Files <======= ", " Modified: ", 4},
    {ChangeKind::newFile, "New Files", " =======> New Files <============ ", " New File: ", 3},
    {ChangeKind::missing, "Missing Files", " =======> Missing Files <======== ", "  Missing: ", 3},
};

// Copies up to n characters, stopping at a NUL; the rest of the n columns become blanks.
void putText(char* out, const char* text, size_t n) {
    size_t i = 0;
    for (; i < n && text[i] != 0; ++i) out[i] = text[i];
    for (; i < n; ++i) out[i] = ' ';
}

}  // namespace

void ReportWriter::flushReport() {
    if (reportFill == 0) return;
    uint32_t written = 0;
    if (!writeFailed && (dos::writeFile(reportHandle, reportData, reportFill, written) != dos::errNone ||
                         written != reportFill)) {
        if (reportTarget == ReportTarget::file) {
            runReportNotWritten();
            dos::exitProgram(exitCode::badSetting);
        }
        writeFailed = true;  // the rest is dropped; the old report stays
    }
    reportFill = 0;
}

bool ReportWriter::openReport() {
    writeFailed = false;
    if (reportTarget != ReportTarget::console) return replacementCreate(qmk.shell.workPath, reportHandle);
    reportHandle = dos::stdoutHandle;
    return true;
}

// False when the report file was not put in place whole: a failed write, or Esc, which leaves
// the earlier report as it was.
bool ReportWriter::closeReport() {
    if (reportTarget == ReportTarget::console) return !writeFailed;
    return replacementClose(reportHandle, !writeFailed && !escapePressed);
}

void ReportWriter::append(const void* bytes, uint32_t n) {
    if (reportFill + n > reportCapacity) flushReport();
    std::memcpy(reportData + reportFill, bytes, n);
    reportFill += n;
}

void ReportWriter::putLineEnd() {
    append("\r\n", 2);
    ++pageLines;
}
void ReportWriter::putFormFeed() {
    if (reportTarget != ReportTarget::console) append("\f", 1);
    pageLines = 0;
}
void ReportWriter::putLine() {
    if (reportFill >= flushThreshold) flushReport();
    append(lineBuffer, sizeof lineBuffer);
    putLineEnd();
}

// Before a block of `lines` lines (an entry, a stop line, the note): a new page, with the
// section's heading when `heading`, where the header's count says so (a page that holds only
// its header only when that page fits), and where a page that holds an entry would not fit the
// block and the empty line that closes the page. A page too short for its header and one entry
// holds them anyway.
void ReportWriter::makeRoom(uint32_t lines, bool heading) {
    const uint32_t length = qmk.shell.switches.pageLength;
    lineCount += lines;
    const bool counted = lineCount >= length;
    if (pageHoldsEntry ? counted || pageLines + lines + 1 > length : counted && pageLines + 1 <= length) {
        startPage();
        if (heading) putHeading(currentSection->heading);
    }
    pageHoldsEntry = true;
}

void ReportWriter::fillHeaderDates() {
    TrackerData& t = qmk.tracker;
    stampNow();
    const char* now = qmk.shell.nowStamp;  // YYMMDDhh:mm
    std::memset(asOfLine, ' ', sizeof asOfLine);
    std::memcpy(asOfLine + 1, "As Of:", 6);
    std::memcpy(asOfLine + 16, " at ", 4);
    std::memcpy(asOfLine + 47, "Tracker Date:", 13);
    std::memcpy(asOfLine + 69, " at ", 4);
    char date[8] = {now[2], now[3], '/', now[4], now[5], '/', now[0], now[1]};
    const char* time = now + 6;
    if (t.secondDate[0] != ' ' && t.secondDate[0] != 0) {
        const char* d = t.secondDate;  // YY/MM/DD
        const char second[8] = {d[3], d[4], '/', d[6], d[7], '/', d[0], d[1]};
        std::memcpy(date, second, sizeof date);
        time = t.secondTime;
    }
    putText(asOfLine + 8, date, 8);
    putText(asOfLine + 20, time, 5);
    putText(asOfLine + 29, t.pcNameField.text, 8);
    const char* r = t.referenceDate;
    const char reference[8] = {r[3], r[4], '/', r[6], r[7], '/', r[0], r[1]};
    putText(asOfLine + 61, reference, 8);
    putText(asOfLine + 73, t.referenceTime, 5);
}

void ReportWriter::startPage() {
    putLineEnd();
    if (!firstPage) putFormFeed();
    firstPage = false;

    std::memset(lineBuffer, ' ', sizeof lineBuffer);
    lineBuffer[27] = '-';
    lineBuffer[34] = '-';
    ++pageNumber;
    uint32_t shown = pageNumber % 10000;
    for (int column = 32; column >= 29; --column, shown /= 10)
        lineBuffer[column] = static_cast<char>('0' + shown % 10);
    putLine();

    // The title is whatever the report title line shows on the top row.
    runReportTitleLine({.showOnly = true});
    const uint8_t* video = bios::videoMemory();
    for (int column = 0; column < 80; ++column) lineBuffer[column] = static_cast<char>(video[column * 2]);
    runReportTitleLine();
    putLine();

    std::memset(lineBuffer, '-', sizeof lineBuffer);
    putLine();
    std::memcpy(lineBuffer, asOfLine, sizeof lineBuffer);
    putLine();
    putLineEnd();
    lineCount = 10;
    pageHoldsEntry = false;
}

void ReportWriter::putHeading(const char* text) {
    std::memset(lineBuffer, ' ', sizeof lineBuffer);
    std::memcpy(lineBuffer, text, std::min<size_t>(std::strlen(text), sizeof lineBuffer));
    putLine();
    putLineEnd();
    lineCount = 10;
}

void ReportWriter::putDetails(const FileRecord& file) {
    const uint16_t date = getWord(file.fileDate);
    putTwoDigits(lineBuffer + 37, (1980u + (date >> 9)) % 100);
    lineBuffer[39] = '/';
    putTwoDigits(lineBuffer + 40, (date >> 5) & 0x0F);
    lineBuffer[42] = '/';
    putTwoDigits(lineBuffer + 43, date & 0x1F);
    const uint16_t time = getWord(file.fileTime);
    putTwoDigits(lineBuffer + 47, time >> 11);
    lineBuffer[49] = ':';
    putTwoDigits(lineBuffer + 50, (time >> 5) & 0x3F);
    const uint8_t a = file.fileAttributes;
    if (a & dos::attrArchive) lineBuffer[54] = 'A';
    if (a & dos::attrSystem) lineBuffer[55] = 'S';
    if (a & dos::attrHidden) lineBuffer[56] = 'H';
    if (a & dos::attrReadOnly) lineBuffer[57] = 'R';
    putGroupedSize(lineBuffer, 69, getLong(file.fileSize));
}

// A section cut short by the reference file says where: its list is not the whole truth.
void ReportWriter::putStoppedLine(const TrackerStop& stop) {
    makeRoom(1);
    const std::string text = " *** Comparison stopped at file record " + std::to_string(stop.fileRecord) + " of " +
                             std::string(qmk.tracker.referenceName, strnlen(qmk.tracker.referenceName, 12)) +
                             (stop.fault == TrackerFault::unreadable ? ": unreadable ***" : ": damaged ***");
    putText(lineBuffer, text.c_str(), sizeof lineBuffer);
    putLine();
}

void ReportWriter::putDetailLine(const char* label, const FileRecord& file) {
    std::memset(lineBuffer, ' ', sizeof lineBuffer);
    std::memcpy(lineBuffer + 26, label, 8);
    putDetails(file);
    putLine();
}

void ReportWriter::putUnreadNote(uint32_t count) {
    makeRoom(2, false);
    putLineEnd();
    std::memset(lineBuffer, ' ', sizeof lineBuffer);
    const std::string note = " Note: " + unreadFoldersText(count);
    std::memcpy(lineBuffer, note.data(), std::min(note.size(), sizeof lineBuffer));
    putLine();
}

namespace {

// The report progress window, shown (or, with `remove`, taken away), but not in an unattended run
// under "/QUIET".
void runProgressWindow(bool remove = false) {
    if (unattendedRun && commandOptions.quietOption) return;
    runReportProgress({.showOnly = !remove, .forceRestore = remove});
}

}  // namespace

void ReportWriter::showReportProgress() {
    TrackerData& t = qmk.tracker;
    checkEscape();
    ++changesWritten;
    t.reportedCount.value = static_cast<uint16_t>(std::min<uint32_t>(changesWritten, 0xFFFF));
    runProgressWindow();
}

void ReportWriter::emitChange(const Change& change) {
    const ConfigSwitches& options = qmk.shell.switches;
    // A file is listed under its DOS name in the scan it comes from: a modified one under its
    // current name, which differs from the earlier one where a neighbour displaced it.
    const FileRecord* named = change.kind == ChangeKind::missing ? change.trackerFile : change.currentFile;
    if (named == nullptr) return;
    if (qmk.tracker.programFilesOnly && !isProgramFile(named->fileName)) return;

    makeRoom(options.detailModifiedOn ? static_cast<uint32_t>(currentSection->entryLines) : 1);
    if (options.detailModifiedOn) {
        std::memset(lineBuffer, '-', sizeof lineBuffer);
        std::memcpy(lineBuffer + 2, currentSection->separator, std::strlen(currentSection->separator));
        putLine();
    }
    ++kindCounts[static_cast<int>(change.kind)];
    showReportProgress();

    std::memset(lineBuffer, ' ', sizeof lineBuffer);
    std::memcpy(lineBuffer + 13, named->fileName, sizeof named->fileName);
    const DirectoryRecord* directory =
        change.kind == ChangeKind::missing ? change.trackerDirectory : change.currentDirectory;
    if (directory != nullptr)
        for (int i = 0; i < 52 && directory->dirPath[i] != ' ' && directory->dirPath[i] != 0; ++i)
            lineBuffer[28 + i] = directory->dirPath[i];
    putLine();

    if (!options.detailModifiedOn) return;
    switch (change.kind) {
        case ChangeKind::modified:
            putDetailLine("Current:", *change.currentFile);
            putDetailLine("    Was:", *change.trackerFile);
            break;
        case ChangeKind::newFile:
            putDetailLine("Current:", *change.currentFile);
            break;
        case ChangeKind::missing:
            putDetailLine("    Was:", *change.trackerFile);
            break;
    }
}

bool ReportWriter::write(TrackerFile& reference, ReportTarget target) {
    TrackerData& t = qmk.tracker;
    const ConfigSwitches& options = qmk.shell.switches;
    reportTarget = target;
    fillHeaderDates();
    reportSegment = memAlloc(reportBufferParagraphs);
    reportData = dos::farPointer(reportSegment);
    reportCapacity = reportBufferParagraphs * 16;
    reportFill = 0;
    changesWritten = 0;
    std::fill(std::begin(kindCounts), std::end(kindCounts), 0u);
    t.reportedCount.value = 0;
    pageNumber = 0;
    pageLines = 0;
    firstPage = true;

    if (!openReport()) {
        postAlert(" Error! Can't create report file. Try a different report drive.");
        memFree(reportSegment);
        return false;
    }
    putText(t.referenceLabel.text, t.referenceName, sizeof t.referenceLabel.text);
    if (t.secondName[0] != ' ' && t.secondName[0] != 0)
        putText(t.currentLabel.text, t.secondName, sizeof t.currentLabel.text);
    else
        putText(t.currentLabel.text, "Drive Scan", sizeof t.currentLabel.text);

    const bool enabled[3] = {options.reportModifiedOn, options.reportNewOn, options.reportMissingOn};
    for (int i = 0; i < 3; ++i) {
        currentSection = &sections[i];
        putText(t.sectionLabel.text, currentSection->label, sizeof t.sectionLabel.text);
        runProgressWindow();
        if (!enabled[i]) continue;
        startPage();
        putHeading(currentSection->heading);
        const auto sink = [this](const Change& change) { emitChange(change); };
        if (!compareSection(reference, currentSection->kind, sink)) putStoppedLine(reference.stop);
    }
    // Below the last section, when the compared scan could not read every folder (the files
    // in those show as missing). A sound scan's report has no such line.
    if (t.unreadFolders != 0 && !firstPage) putUnreadNote(t.unreadFolders);

    flushReport();
    runProgressWindow(true);
    // The unattended report stands for a whole comparison, or the old one stays; the dialog's
    // shows its stop lines.
    const bool stopped = reference.stop.fault != TrackerFault::none;
    if (stopped && reportTarget == ReportTarget::replaceFile) writeFailed = true;
    const bool complete = closeReport();
    memFree(reportSegment);
    reportSegment = 0;
    reportData = nullptr;
    if (!complete && !escapePressed && !stopped) postAlert(" Error! The report file could not be written.");
    return complete;
}
