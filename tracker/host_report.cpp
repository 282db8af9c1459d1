// The host report writer: a counting pass over the comparison for the header's totals and the
// rollup, then the entries, paged within the page length.
#include "tracker/host_report.h"
#include <algorithm>
#include <cstring>
#include "forms/engine/runner.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_process.h"
#include "platform/host/utf8.h"
#include "qmk_data/alerts.h"
#include "qmk_data/command_options.h"
#include "qmk_data/exit_codes.h"
#include "qmk_data/qmk_data.h"
#include "qmk_forms.h"
#include "runtime/dos_services.h"
#include "runtime/text.h"
#include "tracker/moves.h"
#include "tracker/name_file.h"
#include "tracker/scanner.h"

namespace {

// putLine checks this after a line is appended, so the buffer can pass 65,536 bytes by part of a
// line before flush empties it.
constexpr size_t flushBytes = 1 << 16;
constexpr uint32_t rollupFolders = 10;
constexpr const char* sectionNames[3] = {"Modified files", "New files", "Missing files"};

// The length of the UTF-8 sequence at text[i], or 0 when the byte there starts none or is a
// C1 control (U+0080 to U+009F), which moves a terminal as C0 ones do: its bytes are shown.
size_t sequenceAt(std::string_view text, size_t i) {
    const size_t n = utf8::sequenceAt(text, i);
    // The length test comes first, so text[i + 1] is read only inside a two-byte sequence. U+0085
    // (C2 85) gives 0 and is escaped; U+00A0 (C2 A0) keeps its length of 2.
    return n == 2 && static_cast<uint8_t>(text[i]) == 0xC2 && static_cast<uint8_t>(text[i + 1]) < 0xA0 ? 0 : n;
}

std::string twoDigits(unsigned value) {
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// "2027-01-03 13:05:42" from a DOS date and time.
std::string dosStamp(uint16_t date, uint16_t time) {
    // The date packs years since 1980, month and day in 7, 4 and 5 bits: 0x5E23 gives 47, 1 and 3,
    // so 2027-01-03. The time counts seconds in steps of two, so 0x68B5 gives 13, 5 and 21, shown
    // as 13:05:42.
    return std::to_string(1980u + (date >> 9)) + "-" + twoDigits((date >> 5) & 0x0Fu) + "-" + twoDigits(date & 0x1Fu) +
           " " + twoDigits(time >> 11u) + ":" + twoDigits((time >> 5) & 0x3Fu) + ":" + twoDigits((time & 0x1Fu) * 2);
}

std::string grouped(uint64_t value) {
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: in "1234" at i =
        // 1, with three left. The test for i != 0 keeps "123" from becoming ",123".
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Text wider than the column comes back whole, so a large number pushes the line out of step but
// loses no digits.
std::string padded(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// " 2027-01-03 13:05:42  A  R    1,234 bytes"
std::string fileState(const FileRecord& file) {
    const uint8_t a = file.fileAttributes;
    // Each attribute has a fixed place and a missing one leaves its blank, so the "now" and "was"
    // lines stay aligned.
    std::string attributes = "    ";
    if (a & dos::attrArchive) attributes[0] = 'A';
    if (a & dos::attrSystem) attributes[1] = 'S';
    if (a & dos::attrHidden) attributes[2] = 'H';
    if (a & dos::attrReadOnly) attributes[3] = 'R';
    return dosStamp(getWord(file.fileDate), getWord(file.fileTime)) + "  " + attributes + "  " +
           padded(grouped(getLong(file.fileSize)), 13) + " bytes";
}

// What differs between the two states of a modified file, in words.
std::string kindsText(const ChangeKinds& changed) {
    std::string kinds;
    const auto add = [&](const char* kind) { kinds += (kinds.empty() ? "" : ", ") + std::string(kind); };
    if (changed.size) add("size");
    if (changed.time) add(changed.onlyTouched() ? "time only" : "time");
    if (changed.attributes) add("attributes");
    if (changed.mode) add("mode");
    if (changed.owner) add("owner");
    if (changed.target) add("link target");
    if (changed.content) add("content");
    // A change with none of these flags set still needs a word between the brackets that
    // emitChange writes.
    return kinds.empty() ? "changed" : kinds;
}

// The DOS path of a folder record up to its first blank.
std::string_view dosFolder(const DirectoryRecord& directory) {
    // The field may be filled to its end with no blank or zero, so its size bounds the scan. The
    // result points into the record and must not outlive it.
    size_t n = 0;
    while (n < sizeof directory.dirPath && directory.dirPath[n] != ' ' && directory.dirPath[n] != 0) ++n;
    return {directory.dirPath, n};
}

// An 8.3 name of a record (12 bytes) up to its first blank.
std::string_view dosName(const char* fileName) {
    // The parameter is a bare pointer, so the limit comes from the record's field; the caller must
    // pass a name field of that size.
    size_t n = 0;
    while (n < sizeof FileRecord::fileName && fileName[n] != ' ' && fileName[n] != 0) ++n;
    return {fileName, n};
}

// The report progress window, as the classic report shows it.
void runProgressWindow(bool remove = false) {
    if (unattendedRun && commandOptions.quietOption) return;
    runReportProgress({.showOnly = !remove, .forceRestore = remove});
}

const char* onOff(bool on) { return on ? "on" : "off"; }

}  // namespace

bool trackerFileStamp(const std::string& path, uint16_t& date, uint16_t& time) {
    dos::FindData found{};
    // findFirst fills the current transfer area, so it is pointed at the local record for the call
    // and then put back. Left in place, it would point at a dead stack object after the return.
    dos::FindData* kept = dos::diskTransferArea();
    dos::setDiskTransferArea(&found);
    const bool there = dos::findFirst(path.c_str(), 0x27) == dos::errNone;
    dos::setDiskTransferArea(kept);
    date = there ? found.date : 0;
    time = there ? found.time : 0;
    return there;
}

void scanStamp(uint16_t& date, uint16_t& time) {
    uint16_t year;
    uint8_t month, day, weekDay, hour, minute, second, hundredths;
    dos::getDate(year, month, day, weekDay);
    dos::getTime(hour, minute, second, hundredths);
    // The inverse of dosStamp. Halving the seconds drops the odd one: 43 is stored as 21 and shown
    // as 42.
    date = static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
    time = static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

void appendShown(std::string& out, std::vector<uint32_t>& starts, std::string_view bytes, bool hostText) {
    static constexpr char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size();) {
        // One offset is noted for each source character, before its text is added, so an escape of
        // four bytes or a doubled backslash counts as one. Offsets are relative to the whole of
        // `out`, which may already hold text such as a folder path.
        starts.push_back(static_cast<uint32_t>(out.size()));
        const auto c = static_cast<uint8_t>(bytes[i]);
        const size_t n = sequenceAt(bytes, i);
        // Sequences that are invalid or refused above, C0 controls and DEL are escaped: byte 0xFF
        // becomes "\xff" and 0x7F becomes "\x7f".
        if (n == 0 || c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            // Just one byte is passed over, so the byte after a bad one is examined afresh and may
            // start a good character.
            ++i;
            continue;
        }
        if (c == '\\' && hostText) out += '\\';
        out.append(bytes.substr(i, n));
        i += n;
    }
}

void HostReportWriter::flush() {
    if (buffer.empty()) return;
    uint32_t written = 0;
    const auto size = static_cast<uint32_t>(buffer.size());
    // A short write counts as a failure too, since DOS can report no error on a full disk and
    // merely write fewer bytes. After a first failure no more writes are tried.
    if (!writeFailed && (dos::writeFile(handle, buffer.data(), size, written) != dos::errNone || written != size)) {
        // For this target a failure ends the program here. For the others it is remembered, and
        // write() returns false at the end.
        if (target == ReportTarget::file) {
            runReportNotWritten();
            dos::exitProgram(exitCode::badSetting);
        }
        writeFailed = true;
    }
    // Cleared after a failure as well; otherwise the rest of the report would pile up in memory.
    buffer.clear();
}

void HostReportWriter::putLine(std::string_view text) {
    // A page length of 0 is taken as 1, so a page holds at least one line.
    const uint32_t length = std::max<uint32_t>(qmk.shell.switches.pageLength, 1);
    // The break is made when a line needs the room, not when the page fills, so a report that ends
    // on a full page has no empty page after it.
    if (pageLines >= length) startPage();
    buffer.append(text);
    buffer += '\n';
    ++pageLines;
    if (buffer.size() >= flushBytes) flush();
}

// A page after the first: its form feed and, where the page has room for it and an entry, a
// line naming the PC, the page and the section it goes on with.
void HostReportWriter::startPage() {
    // The form feed has no line end of its own and isn't counted: it stands directly before the
    // first text of the new page.
    if (target != ReportTarget::console) buffer += '\f';
    // This must be reset before the putLine calls below, which would otherwise find the page still
    // full and call startPage again without end.
    pageLines = 0;
    pageHoldsEntry = false;
    ++pageNumber;
    // At length 4 the two heading lines leave two for the entry; on shorter pages the heading is
    // left out.
    if (qmk.shell.switches.pageLength < 4) return;
    const std::string pc = fieldWord(qmk.tracker.pcNameField.text, sizeof qmk.tracker.pcNameField.text);
    putLine("Quillmark host report, " + pc + ", page " + std::to_string(pageNumber) +
            (inSection ? std::string(": ") + sectionNames[static_cast<int>(section)] + ", continued" : ""));
    putLine("");
}

// Splits the text by characters, not bytes, so no UTF-8 sequence is cut, and appends the lines to
// `block`; the caller puts or clears them. `indent` must be less than `width`, or the loop makes
// no progress. It overwrites `starts`, and here the four characters of an escape count as four
// columns.
void HostReportWriter::addWrapped(std::string_view text, uint32_t indent) {
    starts.clear();
    // The text is shown already; its characters are found again, for the wrap.
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) starts.push_back(static_cast<uint32_t>(i));
    uint32_t from = 0;
    uint32_t room = width;
    while (true) {
        const auto count = static_cast<uint32_t>(starts.size());
        // With an indent of 4, a text of 200 characters becomes lines of 80, 76 and 44 characters.
        // An empty text gives one empty line.
        const uint32_t to = std::min(count, from + room);
        const size_t begin = starts.empty() ? 0 : starts[from];
        const size_t end = to == count ? text.size() : starts[to];
        block.push_back((from == 0 ? std::string() : std::string(indent, ' ')) + std::string(text.substr(begin, end - begin)));
        if (to == count) break;
        from = to;
        room = width - indent;
    }
}

void HostReportWriter::putBlock() {
    const uint32_t length = std::max<uint32_t>(qmk.shell.switches.pageLength, 1);
    const auto lines = static_cast<uint32_t>(block.size());
    // With a length of 60 and 58 lines used, a block of 3 moves to the next page. On a page that
    // holds no entry yet a break would gain nothing, so the block starts there and putLine breaks
    // it if it is too long.
    if (pageHoldsEntry && pageLines + lines > length) startPage();
    for (const std::string& line : block) putLine(line);
    pageHoldsEntry = true;
    block.clear();
}

// Both passes ask this, so the totals in the header follow the same choice as the entries. It also
// rules out a null record on the side that names the change, which the callers dereference right
// after it.
bool HostReportWriter::takes(const Change& change) const {
    const FileRecord* named = change.kind == ChangeKind::missing ? change.trackerFile : change.currentFile;
    return named != nullptr && !(qmk.tracker.programFilesOnly && !isProgramFile(named->fileName));
}

// Replaces what `out` held. Without a host path it falls back to the DOS path, and with no
// directory record either it leaves `out` empty.
void HostReportWriter::showFolder(bool current, uint32_t number, const DirectoryRecord* directory, std::string& out) {
    out.clear();
    starts.clear();
    const HostNames* names = sides[current ? 1 : 0]->names;
    if (names == nullptr && directory != nullptr) {
        char path[maxHostPath + 1];
        const size_t n = scanNames.directoryHostPath(*directory, formatOf(qmk.tracker.fileTable), path);
        if (n != 0) {
            appendShown(out, starts, {path, n}, true);
            // The root already ends in a slash and gets no second one. The path isn't empty here,
            // so back() has a character to read.
            if (out.back() != '/') out += '/';
            return;
        }
    } else if (names != nullptr && names->loaded()) {
        const std::string_view path = names->folderPath(number);
        if (!path.empty()) {
            appendShown(out, starts, path, true);
            if (out.back() != '/') out += '/';
            return;
        }
    }
    if (directory != nullptr) appendShown(out, starts, dosFolder(*directory), false);
}

// Appends and clears nothing, so showMoved can put the name straight after the folder that
// showFolder wrote. A scanned file with no entry in scanFileNames goes by its 8.3 name.
void HostReportWriter::appendPlainName(bool current, uint32_t index, const char* fileName, std::string& out) {
    const bool scan = sides[current ? 1 : 0]->names == nullptr;
    std::string_view name = dosName(fileName);  // on the scan in memory, its host name
    if (scan)
        if (const auto kept = scanFileNames.find(index); kept != scanFileNames.end()) name = kept->second;
    appendShown(out, starts, name, scan);
}

void HostReportWriter::showFile(const Change& change, std::string& out) {
    out.clear();
    starts.clear();
    const bool current = change.kind != ChangeKind::missing;
    const FileRecord& file = current ? *change.currentFile : *change.trackerFile;
    const uint32_t index = current ? change.currentNumber : change.trackerNumber;
    const HostNames* names = sides[current ? 1 : 0]->names;
    if (names != nullptr && names->loaded() &&
        names->filePath(index, recordDirNumber(file, current ? formatOf(qmk.tracker.fileTable) : referenceFormat),
                        file.fileName, scratch)) {
        // The folder is already shown as a heading, so only the last part is wanted. With no
        // slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
        const size_t slash = scratch.rfind('/');
        return appendShown(out, starts, std::string_view(scratch).substr(slash + 1), true);
    }
    appendPlainName(current, index, file.fileName, out);
}

void HostReportWriter::showMoved(const MoveEnd& end, bool current, std::string& out) {
    const HostNames* names = sides[current ? 1 : 0]->names;
    // A host path replaces the text in one step; otherwise it is built from folder and plain name,
    // each with its own fallback.
    if (names != nullptr && names->loaded() && names->filePath(end.number, end.dirNumber, end.fileName, scratch)) {
        out.clear();
        starts.clear();
        return appendShown(out, starts, scratch, true);
    }
    showFolder(current, end.dirNumber, end.directory, out);
    appendPlainName(current, end.number, end.fileName, out);
}

void HostReportWriter::countChange(const Change& change) {
    if (!takes(change)) return;
    ++counted[static_cast<int>(change.kind)];
    if (change.kind == ChangeKind::modified && whatChanged(change).onlyTouched()) ++countedTouched;
    const bool current = change.kind != ChangeKind::missing;
    const FileRecord& file = current ? *change.currentFile : *change.trackerFile;
    const uint32_t number = recordDirNumber(file, current ? formatOf(qmk.tracker.fileTable) : referenceFormat);
    // The side goes above the 32 bits of the number, because the two sides number their folders
    // separately: folder 5 is key 5 on the reference side and 4294967301 on the current one.
    Folder& folder = folders[static_cast<uint64_t>(current) << 32 | number];
    if (folder.changes++ == 0) {
        folder.current = current;
        folder.number = number;
        const DirectoryRecord* directory = current ? change.currentDirectory : change.trackerDirectory;
        // Copied, because putRollup needs the record after the counting pass is over.
        if (directory != nullptr) folder.directory = *directory;
    }
    // A modified file counts with its current size, a missing one with the size the reference
    // recorded.
    folder.bytes += getLong(file.fileSize);
}

void HostReportWriter::emitChange(const Change& change) {
    // After Esc the merge may still deliver changes; they are passed over, so no entry is left
    // half written.
    if (!takes(change) || escapePressed) return;
    const bool detailed = qmk.shell.switches.detailModifiedOn;
    const bool current = change.kind != ChangeKind::missing;
    const FileRecord& file = current ? *change.currentFile : *change.trackerFile;
    const uint32_t number = recordDirNumber(file, current ? formatOf(qmk.tracker.fileTable) : referenceFormat);
    const int64_t folderKey = static_cast<int64_t>(current) << 32 | number;
    // A folder is named when it differs from the one before, so its changes must arrive together
    // to stand under one heading. The blank line is skipped for a section's first folder, since
    // the section heading brings its own.
    if (folderKey != lastFolder) {
        if (lastFolder != -1) block.emplace_back();
        showFolder(current, number, current ? change.currentDirectory : change.trackerDirectory, shown);
        addWrapped(shown, 4);
        lastFolder = folderKey;
    }
    showFile(change, shown);
    // The name is copied into the line here because showMoved reuses `shown` below.
    std::string line = "  " + shown;
    if (change.kind == ChangeKind::modified) {
        line += "  (" + kindsText(whatChanged(change)) + ")";
    } else if (moves != nullptr) {
        const bool isNew = change.kind == ChangeKind::newFile;
        if (const auto other = isNew ? moves->movedFrom(change.currentNumber) : moves->movedTo(change.trackerNumber)) {
            // The other end lies on the opposite side: a new file came from the reference, a
            // missing one went to the current side.
            showMoved(*other, !isNew, shown);
            line += (isNew ? "  (moved from " : "  (moved to ") + shown + ")";
        }
    }
    addWrapped(line, 6);
    if (detailed) {
        if (change.currentFile != nullptr) block.push_back("      now  " + fileState(*change.currentFile));
        if (change.trackerFile != nullptr) block.push_back("      was  " + fileState(*change.trackerFile));
    }
    // The block may hold the section heading, the folder line and this entry together, which keeps
    // a heading from standing alone at the foot of a page.
    putBlock();
    ++kindCounts[static_cast<int>(change.kind)];
    checkEscape();
    TrackerData& t = qmk.tracker;
    // The window's field has 16 bits, so the count stops at 65,535; a plain cast would show 70,000
    // as 4,464.
    t.reportedCount.value = static_cast<uint16_t>(std::min<uint32_t>(reportedTotal(), 0xFFFF));
    runProgressWindow();
}

void HostReportWriter::putHeader(TrackerFile& reference) {
    const TrackerData& t = qmk.tracker;
    const ConfigSwitches& o = qmk.shell.switches;
    const std::string pc = fieldWord(t.pcNameField.text, sizeof t.pcNameField.text);
    putLine("Quillmark host report, " + pc + ", page 1");
    putLine("");
    const auto sideLine = [](const char* label, const HostReportSide& side) {
        std::string text = label;
        text += side.name.empty() ? "the drive scan" : side.name;
        if (side.date != 0) text += ", scanned " + dosStamp(side.date, side.time);
        return text;
    };
    block.clear();
    addWrapped(sideLine("Compared:  ", *sides[0]), 11);
    addWrapped(sideLine("     with: ", *sides[1]), 11);
    // Put line by line rather than with putBlock, which would mark the page as holding an entry.
    for (const std::string& line : block) putLine(line);
    block.clear();
    putLine(std::string("Sections:  modified ") + onOff(o.reportModifiedOn) + ", new " + onOff(o.reportNewOn) +
            ", missing " + onOff(o.reportMissingOn));
    putLine(std::string("Options:   details ") + onOff(o.detailModifiedOn) + ", compare attributes " +
            onOff(o.compareAttributesOn) + ", program files only " + onOff(t.programFilesOnly));
    const bool enabled[3] = {o.reportModifiedOn, o.reportNewOn, o.reportMissingOn};
    static constexpr const char* kinds[3] = {"modified", "new", "missing"};
    std::string totals = "Totals:    ";
    for (int i = 0; i < 3; ++i) {
        if (i != 0) totals += ", ";
        // A section that is off was never counted, so it says "not compared" instead of a
        // misleading 0: "12 modified (3 only touched), 4 new, missing not compared".
        totals += enabled[i] ? grouped(counted[i]) + " " + kinds[i] : std::string(kinds[i]) + " not compared";
        if (i == 0 && countedTouched != 0) totals += " (" + grouped(countedTouched) + " only touched)";
    }
    // As the summary line says them, and only where there are any; on a line of their own
    // where the line has no room for them.
    std::string moved;
    if (moves != nullptr && moves->moves() != 0) {
        moved = "(" + grouped(moves->moves()) + " moved";
        if (const size_t folderMoves = moves->folderMoves().size(); folderMoves != 0)
            moved += "; " + grouped(folderMoves) + (folderMoves == 1 ? " folder moved, " : " folders moved, ") +
                     grouped(moves->filesInFolderMoves()) + " files";
        moved += ")";
    }
    block.clear();
    // The 1 is the blank that joins them: totals of 60 characters and a moved text of 19 fill the
    // line exactly, and one of 20 goes below, lined up after the label.
    if (!moved.empty() && totals.size() + 1 + moved.size() > width) {
        addWrapped(totals, 11);
        addWrapped(std::string(11, ' ') + moved, 11);
    } else {
        addWrapped(moved.empty() ? totals : totals + " " + moved, 11);
    }
    for (const std::string& line : block) putLine(line);
    block.clear();
    for (int side = 0; side < 2; ++side) {
        const HostReportSide& s = *sides[side];
        if (s.names == nullptr || s.names->loaded()) continue;
        block.clear();
        addWrapped("Names:     " + (s.name.empty() ? std::string("the drive scan") : s.name) +
                       " has no host names: its files are shown by DOS path",
                   11);
        for (const std::string& line : block) putLine(line);
        block.clear();
    }
    // The counting pass runs before the header, so a stop it recorded can be told here, ahead of
    // the entries.
    if (reference.stop.fault != TrackerFault::none) putLine("Stopped:   the comparison stopped short (see below)");
    putLine("");
}

void HostReportWriter::putRollup() {
    if (folders.empty()) return;
    // Folders of both sides with the same name are one folder.
    struct Row {
        std::string name;
        uint32_t changes;
        uint64_t bytes;
    };
    std::vector<Row> rows;
    std::unordered_map<std::string, size_t> rowOf;
    for (const auto& [key, folder] : folders) {
        showFolder(folder.current, folder.number, &folder.directory, shown);
        // The index stored is that of the row about to be pushed; if the name is known already,
        // nothing is inserted and `at` leads to its row.
        const auto [at, added] = rowOf.try_emplace(shown, rows.size());
        if (added) {
            rows.push_back({shown, folder.changes, folder.bytes});
        } else {
            rows[at->second].changes += folder.changes;
            rows[at->second].bytes += folder.bytes;
        }
    }
    const auto busier = [](const Row& a, const Row& b) {
        // More changes come first, then more bytes, then the name. Names are unique among the
        // rows, so the order is fixed although the map yields its folders in no set order.
        return a.changes != b.changes ? a.changes > b.changes : a.bytes != b.bytes ? a.bytes > b.bytes : a.name < b.name;
    };
    const auto shownRows = std::min<size_t>(rows.size(), rollupFolders);
    std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(shownRows), rows.end(), busier);
    rows.resize(shownRows);
    block.push_back("Folders with the most changes:");
    putBlock();
    for (const Row& row : rows) {
        // The name starts after 9 + 16 + 8 = 33 columns, so its continued lines stand one column
        // further in.
        addWrapped(padded(grouped(row.changes), 9) + padded(grouped(row.bytes), 16) + " bytes  " + row.name, 34);
        putBlock();
    }
    putLine("");
}

void HostReportWriter::putSectionHeading(ChangeKind kind) {
    section = kind;
    inSection = true;
    // Folder keys are never negative, so -1 matches none and the section's first entry names its
    // folder again.
    lastFolder = -1;
    const uint32_t count = counted[static_cast<int>(kind)];
    block.push_back(std::string(sectionNames[static_cast<int>(kind)]) + ": " + grouped(count));
    block.emplace_back();
    // The block is left pending: emitChange adds the first entry to it, and write() puts it if no
    // entry came.
    if (count == 0) block.push_back("  none");
    // Else the heading goes with the first entry.
}

bool HostReportWriter::write(TrackerFile& reference, const HostReportSide& referenceSide,
                             const HostReportSide& currentSide, ReportTarget to) {
    TrackerData& t = qmk.tracker;
    const ConfigSwitches& options = qmk.shell.switches;
    // Only the addresses are kept, so both sides must live until the report is done. The resets
    // below let one writer produce several reports.
    sides[0] = &referenceSide;
    sides[1] = &currentSide;
    target = to;
    referenceFormat = reference.format;
    writeFailed = false;
    buffer.clear();
    block.clear();
    folders.clear();
    scanFileNames.clear();
    std::fill(std::begin(kindCounts), std::end(kindCounts), 0u);
    std::fill(std::begin(counted), std::end(counted), 0u);
    countedTouched = 0;
    pageNumber = 1;
    pageLines = 0;
    inSection = false;
    pageHoldsEntry = false;
    t.reportedCount.value = 0;
    // A side without a name table is the scan in memory; its kept names are gathered by record
    // number before anything is shown.
    if (currentSide.names == nullptr)
        scanNames.keptNames(t.directoryTable, t.fileTable,
                            [&](uint32_t index, std::string_view name) { scanFileNames.emplace(index, name); });

    // The console needs no opening, so the comma expression sets the handle and yields true; the
    // other targets get theirs from replacementCreate.
    const bool opened = target == ReportTarget::console ? (handle = dos::stdoutHandle, true)
                                                         : replacementCreate(qmk.shell.workPath, handle);
    if (!opened) {
        postAlert(" Error! Can't create report file. Try a different report drive.");
        return false;
    }
    // The name field may have no closing zero, so its length is bounded by its size.
    setFieldText(t.referenceLabel.text, sizeof t.referenceLabel.text,
                 std::string(t.referenceName, strnlen(t.referenceName, sizeof t.referenceName)));
    setFieldText(t.currentLabel.text, sizeof t.currentLabel.text, currentSide.name.empty() ? "Drive Scan" : currentSide.name);

    const bool enabled[3] = {options.reportModifiedOn, options.reportNewOn, options.reportMissingOn};
    constexpr ChangeKind order[3] = {ChangeKind::modified, ChangeKind::newFile, ChangeKind::missing};
    uint8_t kinds = 0;
    for (int i = 0; i < 3; ++i)
        if (enabled[i]) kinds |= changeKindBit(order[i]);
    // All enabled sections are counted in one merge, as the header needs the totals first; the
    // entries then take one merge per section.
    if (kinds != 0) compareSections(reference, kinds, [this](const Change& change) { countChange(change); });
    putHeader(reference);
    putRollup();

    const auto sink = [this](const Change& change) { emitChange(change); };
    for (int i = 0; i < 3; ++i) {
        setFieldText(t.sectionLabel.text, sizeof t.sectionLabel.text, sectionNames[i]);
        runProgressWindow();
        if (!enabled[i]) continue;
        putSectionHeading(order[i]);
        if (!compareSection(reference, order[i], sink)) {
            // A heading still waiting goes out first, so the notice about the stop follows it as a
            // block of its own.
            if (!block.empty()) putBlock();
            block.push_back("  *** Comparison stopped at file record " + std::to_string(reference.stop.fileRecord) +
                            " of " + std::string(t.referenceName, strnlen(t.referenceName, 12)) +
                            (reference.stop.fault == TrackerFault::unreadable ? ": unreadable ***" : ": damaged ***"));
        }
        // Puts the stop notice, or a heading that no entry took along, such as one with "none".
        if (!block.empty()) putBlock();
        putLine("");
    }
    if (t.unreadFolders != 0) putLine("Note: " + unreadFoldersText(t.unreadFolders));

    // The last lines must be written before `writeFailed` is judged below, since this flush can
    // still set it.
    flush();
    runProgressWindow(true);
    const bool cut = reference.stop.fault != TrackerFault::none;
    // A report cut short must not count as complete for this target, so the close is told of a
    // failure and write() returns false.
    if (cut && target == ReportTarget::replaceFile) writeFailed = true;
    // On the console Esc doesn't make the result false; for a file it does, through the flag given
    // to replacementClose.
    const bool complete = target == ReportTarget::console ? !writeFailed
                                                          : replacementClose(handle, !writeFailed && !escapePressed);
    // Esc was the user's own choice and a cut is told in the report itself, so neither raises the
    // alert.
    if (!complete && !escapePressed && !cut) postAlert(" Error! The report file could not be written.");
    return complete;
}
