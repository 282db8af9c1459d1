// The host report: the change report for people on the host, beside the classic paged report.
// It names files by host path, in UTF-8, 80 columns wide with LF line ends:
//
//   - a header: the PC, both compared sides with their scan dates and times, the sections and
//     options used, the totals of each section (counted before any entry is written; with the
//     files only touched and, given a move table, the moves where there are any) and where
//     a side's files go by DOS path for want of host names;
//   - the folders with the most changes (at most ten), with their changes and bytes;
//   - each enabled section under its heading with its count, "none" under an empty one; its
//     entries grouped under their folder's host path, each file by its host name and what
//     changed, or, given a move table, where a new file was moved from and a missing one to;
//     a long path is wrapped at the width with an indent.
//
// Pages hold at most Lines Per Report Page lines; a form feed begins every page but the first
// (standard output gets none). Sections follow each other on a page. Bytes of a name that are no
// UTF-8, and control bytes, show as "\xff"; a backslash of a host name as "\\".
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include "tracker/compare.h"
#include "tracker/moves.h"
#include "tracker/report.h"

class HostNames;

// One side of the comparison as the header names it.
struct HostReportSide {
    std::string name;                  // "D930501A.QMK"; empty for the scan in memory
    uint16_t date = 0, time = 0;       // DOS date and time of the scan (date 0: not known)
    const HostNames* names = nullptr;  // null for the scan in memory (scanNames)
};

// The DOS date and time of last write of a tracker file (a DOS path); false when not found.
bool trackerFileStamp(const std::string& path, uint16_t& date, uint16_t& time);

// The DOS date and time of now, for the scan in memory.
void scanStamp(uint16_t& date, uint16_t& time);

// `bytes` as the host report shows them (appended to `out`): UTF-8 as it is, every byte that is
// no part of UTF-8 and every control character as \xHH, and, with `hostText`, a backslash as
// "\\" (a DOS path keeps its backslashes). `starts` gets the offset of each shown character.
void appendShown(std::string& out, std::vector<uint32_t>& starts, std::string_view bytes, bool hostText);

class HostReportWriter {
public:
    static constexpr uint32_t width = 80;
    // Writes the host report of the comparison with the open reference file as ReportWriter
    // writes its report (the same targets, failures and Esc).
    bool write(TrackerFile& reference, const HostReportSide& referenceSide, const HostReportSide& currentSide,
               ReportTarget target = ReportTarget::file);
    // The moves that the next reports tell and count (null: none); it lives while they are written.
    void useMoves(const MoveTable* table) { moves = table; }
    uint32_t reportedTotal() const { return kindCounts[0] + kindCounts[1] + kindCounts[2]; }
    uint32_t reportedOfKind(ChangeKind kind) const { return kindCounts[static_cast<int>(kind)]; }

private:
    // A folder of the rollup: its changes and their bytes, and where its name is found.
    struct Folder {
        uint32_t changes = 0;
        uint64_t bytes = 0;
        bool current = false;  // of the current side, else of the reference
        uint32_t number = 0;   // its directory record's number
        DirectoryRecord directory{};
    };

    // The merge's sinks: the counting pass, and the entries.
    void countChange(const Change& change);
    void emitChange(const Change& change);
    // False for a change the report leaves out (program files only).
    bool takes(const Change& change) const;
    // The folder's and the file's names as shown: host path where the side knows it, else the
    // DOS path.
    void showFolder(bool current, uint32_t number, const DirectoryRecord* directory, std::string& out);
    void showFile(const Change& change, std::string& out);
    // The other side of a move, by its whole path.
    void showMoved(const MoveEnd& end, bool current, std::string& out);
    // A file's own name where its side gives no host name for it (appended).
    void appendPlainName(bool current, uint32_t index, const char* fileName, std::string& out);

    void putHeader(TrackerFile& reference);
    void putRollup();
    void putSectionHeading(ChangeKind kind);
    // Lines: `text` wrapped at the width, continued with `indent` blanks; a block is kept on one
    // page where it fits one.
    void addWrapped(std::string_view text, uint32_t indent);
    void putBlock();
    void putLine(std::string_view text);
    void startPage();
    void flush();

    const HostReportSide* sides[2] = {nullptr, nullptr};  // reference, current
    ReportTarget target = ReportTarget::file;
    TrackerFormat referenceFormat = TrackerFormat::classic;
    uint16_t handle = 0;
    bool writeFailed = false;
    std::string buffer;
    std::vector<std::string> block;  // the lines of the entry being built
    std::string shown, scratch;
    std::vector<uint32_t> starts;
    uint32_t pageNumber = 0, pageLines = 0;
    bool pageHoldsEntry = false;
    ChangeKind section = ChangeKind::modified;
    bool inSection = false;  // past the header and the rollup
    int64_t lastFolder = -1;  // the folder heading last written in the section: side << 32 | number
    uint32_t kindCounts[3] = {0, 0, 0};
    uint32_t counted[3] = {0, 0, 0};
    uint32_t countedTouched = 0;  // modified files whose time alone changed
    const MoveTable* moves = nullptr;
    std::unordered_map<uint64_t, Folder> folders;          // by side << 32 | folder number
    std::unordered_map<uint32_t, std::string> scanFileNames;  // the scan in memory: kept names by record
};
