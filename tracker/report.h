// The change report: paged 80-column lines with CR LF and form feeds, written through one
// buffer, and its printing on LPT1 or LPT2.
#pragma once
#include <cstdint>
#include "tracker/compare.h"

// Where a report goes. A report file is written through a temporary file renamed over workPath
// once whole: a failed write or Esc keeps the earlier report (or none).
enum class ReportTarget : uint8_t {
    file,         // a failed write shows the report-not-written form and ends the program with 8
    replaceFile,  // a failed write makes ReportWriter::write give false
    console,      // standard output: LF line ends (as all console output) and no form feeds; a
                  // write that fails (a full disk) drops the rest and write gives false
};

struct ReportSection;

// The report writer: its buffer, page and counts are its own, made afresh by each write.
class ReportWriter {
public:
    // Writes the report of the comparison with the open reference file, one section per enabled
    // option. False when the file cannot be created or, for replaceFile and console, written
    // (alert posted), and when Esc ended it (escapePressed set, no alert).
    // Each section that the reference file cut short (reference.stop) ends with a line saying
    // where; a replaceFile report of such a comparison is not put in place (false, no alert).
    bool write(TrackerFile& reference, ReportTarget target = ReportTarget::file);
    // Number of changes written by the last write, over all sections, and of one kind.
    uint32_t reportedTotal() const { return changesWritten; }
    uint32_t reportedOfKind(ChangeKind kind) const { return kindCounts[static_cast<int>(kind)]; }

private:
    // The report emitter, the merge's sink: one entry per change, brief or detailed, with page
    // breaks.
    void emitChange(const Change& change);
    void showReportProgress();
    // The page: headers, headings and lines built in lineBuffer.
    void fillHeaderDates();
    void startPage();
    void putHeading(const char* text);
    void putDetails(const FileRecord& file);
    void putDetailLine(const char* label, const FileRecord& file);
    void putStoppedLine(const TrackerStop& stop);
    void putUnreadNote(uint32_t count);
    void makeRoom(uint32_t lines, bool heading = true);
    // The buffer and where it goes.
    bool openReport();
    bool closeReport();
    void flushReport();
    void append(const void* bytes, uint32_t n);
    void putLineEnd();
    void putFormFeed();
    void putLine();

    // The buffer (taken for one write) and the file or stream it goes to.
    Segment reportSegment = 0;
    uint8_t* reportData = nullptr;
    uint32_t reportCapacity = 0;
    uint32_t reportFill = 0;
    uint16_t reportHandle = 0;
    ReportTarget reportTarget = ReportTarget::file;
    // Once a write of a replaced report or to the console fell short: the rest is dropped.
    bool writeFailed = false;

    // The line being built, the page and the section it is on, and what was written.
    char lineBuffer[80] = {};
    char asOfLine[80] = {};
    uint32_t pageNumber = 0;
    uint32_t lineCount = 0;
    // Lines since the page's form feed (or the file's start), and whether the page holds more
    // than its header: the page itself is kept within the page length.
    uint32_t pageLines = 0;
    bool pageHoldsEntry = false;
    bool firstPage = true;
    uint32_t changesWritten = 0;
    uint32_t kindCounts[3] = {0, 0, 0};
    const ReportSection* currentSection = nullptr;
};

// Offers LPT1 or LPT2 (the print menu) until the user continues without printing.
void printReport();
// Sends the report file named in reportField to port 0 (LPT1) or 1 (LPT2).
void printFile(uint8_t port);
