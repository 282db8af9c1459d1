// The change list writer: a line per change, built in one buffer that goes out in large pieces.
#include "tracker/change_list.h"
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>
#include "platform/dos/dos.h"
#include "platform/host/utf8.h"
#include "qmk_data/qmk_data.h"
#include "runtime/dos_services.h"
#include "tracker/exclusions.h"
#include "tracker/host_details.h"
#include "tracker/scanner.h"

namespace {

// Lines are built in place in one buffer, which goes out once it holds flushBytes; a line has
// room for the longest path, DOS path and two link targets, and two users' and groups' names,
// with every byte escaped.
constexpr size_t flushBytes = 1 << 16;
constexpr size_t lineRoom = 4 * 12 * (maxHostPath + 1) + 4 * 12 * (maxHostName + 1) + 1024;

// Writes no terminator and returns the next free place, as the other put functions do; the caller
// must have made room.
char* put(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}


// Three bytes make four digits; one or two bytes left over are filled up with '='. The single byte
// 0xE9 gives v = 0xE90000, whose top digits are 58 and 16, so "6Q==".
char* putBase64(char* out, std::string_view bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts through uint8_t matter where char is signed: a byte from 0x80 up would
        // otherwise extend its sign over the other two.
        const uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16 |
                           static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 |
                           static_cast<uint8_t>(bytes[i + 2]);
        for (int k = 18; k >= 0; k -= 6) *out++ = digits[(v >> k) & 63];
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16 |
                           (two ? static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 : 0u);
        *out++ = digits[v >> 18];
        *out++ = digits[(v >> 12) & 63];
        *out++ = two ? digits[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    return out;
}

// The bytes that a JSON string takes as they are: printable ASCII but the quote and backslash.
struct PlainTable {
    bool plain[256];
    constexpr PlainTable() : plain() {
        // 0x7F counts as plain too, as JSON asks for escapes only below 0x20 and for the quote and
        // backslash. Bytes from 0x80 stay false, which sends them to the UTF-8 check in putText.
        for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    }
};
constexpr PlainTable plainTable;

// The JSON member "name":"..." (and "name_bytes" where the text is not UTF-8) after a comma.
char* putText(char* out, std::string_view name, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out = put(out, ",\"");
    out = put(out, name);
    out = put(out, "\":\"");
    bool sound = true;
    for (size_t i = 0; i < text.size();) {
        // Runs of plain bytes are copied in one piece, so only the byte that ends a run is looked
        // at singly.
        size_t plain = i;
        while (plain < text.size() && plainTable.plain[static_cast<uint8_t>(text[plain])]) ++plain;
        out = put(out, text.substr(i, plain - i));
        i = plain;
        // The run may have reached the end of the text, where there is no byte left to decode.
        if (i == text.size()) break;
        const size_t n = utf8::sequenceAt(text, i);
        const auto c = static_cast<uint8_t>(text[i]);
        if (n == 0) {
            out = put(out, "\xEF\xBF\xBD");  // U+FFFD
            sound = false;
            // Only one byte is passed over, so each bad byte gets its own U+FFFD and a sound
            // sequence right after it is still found.
            ++i;
            continue;
        }
        if (n > 1) {
            out = put(out, text.substr(i, n));
        } else if (c == '"' || c == '\\') {
            *out++ = '\\';
            *out++ = static_cast<char>(c);
        } else {
            out = put(out, "\\u00");
            *out++ = hex[c >> 4];
            *out++ = hex[c & 15];
        }
        i += n;
    }
    *out++ = '"';
    if (sound) return out;
    out = put(out, ",\"");
    out = put(out, name);
    out = put(out, "_bytes\":\"");
    // The whole text goes in, not just its bad bytes, so a reader can take this member alone as
    // the exact name.
    out = putBase64(out, text);
    *out++ = '"';
    return out;
}

// The digits are made from the last to the first and then turned round. `width` is a least width,
// filled with zeros, and must not pass 10, the size of `digits`, which also fits the largest
// uint32_t. The loop runs at least once, so 0 gives "0".
char* putDigits(char* out, uint32_t value, int width) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 || n < width);
    while (n > 0) *out++ = digits[--n];
    return out;
}

// Keeps the last two decimal digits only, which suffices for the masked date and time fields it is
// given.
char* putTwo(char* out, uint32_t value) {
    *out++ = static_cast<char>('0' + value / 10 % 10);
    *out++ = static_cast<char>('0' + value % 10);
    return out;
}

// ,"was":{"size":2,"time":"2026-12-20T17:45:00","attributes":"A"}
char* putDetails(char* out, std::string_view name, const FileRecord& file) {
    // These are packed DOS words: seven bits of years since 1980, four of month, five of day; then
    // five of hour, six of minute, five of seconds halved. 0x5D94 and 0x8DA0 give
    // 2026-12-20T17:45:00. Fields are not checked for range, so a zero date reads 1980-00-00.
    const uint16_t date = getWord(file.fileDate), time = getWord(file.fileTime);
    out = put(out, ",\"");
    out = put(out, name);
    out = put(out, "\":{\"size\":");
    out = putDigits(out, getLong(file.fileSize), 1);
    out = put(out, ",\"time\":\"");
    out = putDigits(out, 1980u + (date >> 9), 4);
    *out++ = '-';
    out = putTwo(out, (date >> 5) & 0x0Fu);
    *out++ = '-';
    out = putTwo(out, date & 0x1Fu);
    *out++ = 'T';
    out = putTwo(out, time >> 11u);
    *out++ = ':';
    out = putTwo(out, (time >> 5) & 0x3Fu);
    *out++ = ':';
    // The stored unit is two seconds, so the seconds are even numbers.
    out = putTwo(out, (time & 0x1Fu) * 2);
    out = put(out, "\",\"attributes\":\"");
    const uint8_t a = file.fileAttributes;
    // The letters have a fixed order, A S H R; a file with none of the four gets an empty string.
    if (a & dos::attrArchive) *out++ = 'A';
    if (a & dos::attrSystem) *out++ = 'S';
    if (a & dos::attrHidden) *out++ = 'H';
    if (a & dos::attrReadOnly) *out++ = 'R';
    return put(out, "\"}");
}

// Into the object putDetails ended: ,"mode":"4755","uid":0,"user":"root","gid":0,"group":"root",
// a link's ,"target":"..." and a hashed file's ,"sha256":"...".
char* putHostDetails(char* out, const HostDetails& details, uint32_t number) {
    // This works only directly after putDetails, whose last byte is that brace; a new one is
    // written at the end.
    --out;  // the object's closing brace
    const HostDetail& d = details.file(number);
    out = put(out, ",\"mode\":\"");
    // Four octal digits cover the permission bits and the three special bits above them; the file
    // type bits lie higher and are not shown.
    for (int shift = 9; shift >= 0; shift -= 3) *out++ = static_cast<char>('0' + ((d.mode >> shift) & 7));
    out = put(out, "\",\"uid\":");
    out = putDigits(out, d.uid, 1);
    out = putText(out, "user", userName(d.uid));
    out = put(out, ",\"gid\":");
    out = putDigits(out, d.gid, 1);
    out = putText(out, "group", groupName(d.gid));
    if ((d.mode & hostTypeMask) == hostTypeLink) out = putText(out, "target", details.target(number));
    // A null pointer means that there is no hash for this file, and the member is left out.
    if (const uint8_t* sha256 = details.sha256(number)) {
        static constexpr char hex[] = "0123456789abcdef";
        out = put(out, ",\"sha256\":\"");
        for (int i = 0; i < 32; ++i) {
            *out++ = hex[sha256[i] >> 4];
            *out++ = hex[sha256[i] & 15];
        }
        *out++ = '"';
    }
    *out++ = '}';
    return out;
}

// The DOS path of a file: its directory's path up to the first blank, then its name.
void dosPathOf(const DirectoryRecord* directory, const FileRecord& file, std::string& path) {
    // The record fields have a fixed width and may be full without a blank or zero, so both loops
    // stop at the field's size too. Without a directory the path is the bare name.
    path.clear();
    if (directory != nullptr) {
        size_t n = 0;
        while (n < sizeof directory->dirPath && directory->dirPath[n] != ' ' && directory->dirPath[n] != 0) ++n;
        path.assign(directory->dirPath, n);
    }
    size_t n = 0;
    while (n < sizeof file.fileName && file.fileName[n] != ' ' && file.fileName[n] != 0) ++n;
    // No separator is put between the two parts; the backslash has to come with dirPath.
    path.append(file.fileName, n);
}

}  // namespace

void ChangeListWriter::flush() {
    if (used == 0) return;
    uint32_t written = 0;
    // A short write counts as a failure as well. After the first failure nothing more is written,
    // so the output never has a gap in its middle.
    if (!writeFailed &&
        (dos::writeFile(handle, buffer.data(), static_cast<uint32_t>(used), written) != dos::errNone || written != used))
        writeFailed = true;
    // The buffer is emptied even after a failure, because the callers rely on having room for a
    // whole line after a flush.
    used = 0;
}

void ChangeListWriter::listChange(const Change& change) {
    const bool isNew = change.kind == ChangeKind::newFile;
    const FileRecord* named = isNew ? change.currentFile : change.trackerFile;
    if (named == nullptr) return;
    // This test comes before the count, so that kindCounts agrees with the lines written.
    if (qmk.tracker.programFilesOnly && !isProgramFile(named->fileName)) return;
    checkEscape();
    ++kindCounts[static_cast<int>(change.kind)];

    // The current side names a file that is still there; a missing one only the reference can.
    const bool current = change.kind != ChangeKind::missing;
    const FileRecord& file = current ? *change.currentFile : *change.trackerFile;
    const DirectoryRecord* directory = current ? change.currentDirectory : change.trackerDirectory;
    const HostNames& names = current ? *currentNames : *referenceNames;
    // The buffer is flushBytes + lineRoom long, so this flushes once `used` has passed 65536. The
    // line can then be built without any further check.
    if (used + lineRoom > buffer.size()) flush();
    char* out = buffer.data() + used;
    static constexpr std::string_view starts[3] = {"{\"change\":\"modified\"", "{\"change\":\"new\"",
                                                   "{\"change\":\"missing\""};
    // `starts` is indexed by the value of ChangeKind, so its order must follow that enum.
    out = put(out, starts[static_cast<int>(change.kind)]);
    // The two sides may store folder numbers in different widths, so the number must be read in
    // the format of the side the record came from.
    const TrackerFormat format = current ? formatOf(qmk.tracker.fileTable) : referenceFormat;
    if (names.filePath(current ? change.currentNumber : change.trackerNumber, recordDirNumber(file, format),
                       file.fileName, pathText))
        out = putText(out, "path", pathText);
    // pathText can be used again here because putText has already copied the host path into the
    // line.
    dosPathOf(directory, file, pathText);
    out = putText(out, "dos", pathText);
    // The details go with a file whose mode, owner or link target changed.
    const DetailsComparison* details = comparedDetails();
    // A new or missing file has a number on one side only, so the kind is tested first and
    // differ() is asked only for a modified one.
    if (details != nullptr && (change.kind != ChangeKind::modified || !details->differ(change.currentNumber, change.trackerNumber).any()))
        details = nullptr;
    if (change.trackerFile != nullptr) {
        out = putDetails(out, "was", *change.trackerFile);
        if (details != nullptr) out = putHostDetails(out, details->reference(), change.trackerNumber);
    }
    if (change.currentFile != nullptr) {
        out = putDetails(out, "now", *change.currentFile);
        if (details != nullptr) out = putHostDetails(out, details->current(), change.currentNumber);
    }
    out = putChangeFacts(out, change);
    out = put(out, "}\n");
    // Only now does the line count as part of the buffer.
    used = static_cast<size_t>(out - buffer.data());
}

// ,"what":[...] of a modified file; ,"moved_from" or ,"moved_to" of a moved one.
char* ChangeListWriter::putChangeFacts(char* out, const Change& change) {
    if (change.kind == ChangeKind::modified) {
        const ChangeKinds kinds = whatChanged(change);
        // The order here is the order in the output, and the quotes are part of each text, which
        // is copied without escaping.
        const std::pair<bool, std::string_view> fields[] = {
            {kinds.size, "\"size\""},   {kinds.time, "\"time\""},   {kinds.attributes, "\"attributes\""},
            {kinds.mode, "\"mode\""},   {kinds.owner, "\"owner\""}, {kinds.target, "\"target\""},
            {kinds.content, "\"content\""}, {kinds.touched, "\"touched\""}};
        out = put(out, ",\"what\":[");
        bool first = true;
        for (const auto& [changed, field] : fields) {
            if (!changed) continue;
            if (!first) *out++ = ',';
            out = put(out, field);
            first = false;
        }
        return put(out, "]");
    }
    if (moves == nullptr) return out;
    const bool isNew = change.kind == ChangeKind::newFile;
    // The move table is asked by the file's position on its own side: the current one for a new
    // file, the tracker one for a missing file.
    const std::optional<MoveEnd> other =
        isNew ? moves->movedFrom(change.currentNumber) : moves->movedTo(change.trackerNumber);
    if (!other) return out;
    // The other end of a move lies on the opposite side, so its path comes from that side's names.
    movedFilePath(*other, isNew ? *referenceNames : *currentNames, pathText);
    return putText(out, isNew ? "moved_from" : "moved_to", pathText);
}

// Folder moves go into neither kindCounts nor folderCounts.
void ChangeListWriter::listFolderMove(const FolderMove& move) {
    if (used + lineRoom > buffer.size()) flush();
    char* out = buffer.data() + used;
    out = put(out, "{\"change\":\"folder_moved\"");
    movedFolderPath(move.from, *referenceNames, pathText);
    out = putText(out, "from", pathText);
    movedFolderPath(move.to, *currentNames, pathText);
    out = putText(out, "to", pathText);
    out = put(out, ",\"files\":");
    out = putDigits(out, move.files, 1);
    out = put(out, "}\n");
    used = static_cast<size_t>(out - buffer.data());
}

void ChangeListWriter::listFolder(bool isNew, std::string_view hostPath) {
    if (used + lineRoom > buffer.size()) flush();
    char* out = buffer.data() + used;
    out = put(out, isNew ? "{\"change\":\"new\",\"type\":\"folder\"" : "{\"change\":\"missing\",\"type\":\"folder\"");
    out = putText(out, "path", hostPath);
    out = put(out, "}\n");
    used = static_cast<size_t>(out - buffer.data());
    ++folderCounts[static_cast<int>(isNew ? ChangeKind::newFile : ChangeKind::missing)];
}

void putJsonText(std::string& out, std::string_view name, std::string_view text) {
    // The name can appear twice. The tightest case is a single bad byte: 18 bytes of punctuation,
    // 3 for U+FFFD and 4 of base64 make 25, within the 12 + 16 = 28 given besides the names.
    std::vector<char> room(name.size() * 2 + text.size() * 12 + 16);
    out.append(room.data(), static_cast<size_t>(putText(room.data(), name, text) - room.data()));
}

bool ChangeListWriter::write(TrackerFile& reference, const HostNames& current, const HostNames& referenceSide,
                             const std::string& path, const std::string& hostName) {
    const ConfigSwitches& options = qmk.shell.switches;
    std::fill(std::begin(kindCounts), std::end(kindCounts), 0u);
    std::fill(std::begin(folderCounts), std::end(folderCounts), 0u);
    currentNames = &current;
    referenceNames = &referenceSide;
    referenceFormat = reference.format;
    writeFailed = false;
    buffer.resize(flushBytes + lineRoom);
    used = 0;
    const bool toFile = !path.empty();
    if (toFile) {
        const bool made = hostName.empty() ? replacementCreate(path.c_str(), handle)
                                           : dos::createHostReplacement(path.c_str(), hostName, handle) == dos::errNone;
        if (!made) return false;
    } else {
        handle = dos::stdoutHandle;
    }
    const bool enabled[3] = {options.reportModifiedOn, options.reportNewOn, options.reportMissingOn};
    constexpr ChangeKind order[3] = {ChangeKind::modified, ChangeKind::newFile, ChangeKind::missing};
    const auto sink = [this](const Change& change) { listChange(change); };
    bool complete = true;
    // Each enabled kind is a section of its own. compareSection gives true when Esc ended it, so
    // escapePressed needs its own test; false means that the reference stopped, and the later
    // sections are skipped.
    for (int i = 0; i < 3 && complete && !escapePressed; ++i)
        if (enabled[i]) complete = compareSection(reference, order[i], sink);
    // This has to follow the sections: folderChanges tells nothing until a section's comparison
    // has resolved the identity.
    if (complete && folders != nullptr && !qmk.tracker.programFilesOnly)
        folders->folderChanges([&](bool isNew, uint32_t dirNumber) {
            if (!(isNew ? options.reportNewOn : options.reportMissingOn)) return;
            const std::string_view path = (isNew ? current : referenceSide).folderPath(dirNumber);
            if (!path.empty() && (runExclusions.empty() || runExclusions.folderAt(path) != Exclusions::leftOut))
                listFolder(isNew, path);
        });
    // A move stands for both a new and a missing folder, so it is told only when both reports are
    // on.
    if (complete && moves != nullptr && options.reportNewOn && options.reportMissingOn)
        for (const FolderMove& move : moves->folderMoves()) listFolderMove(move);
    // The last piece must go out before writeFailed is read below, or its failure would be missed.
    flush();
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<char>().swap(buffer);
    complete = complete && !writeFailed && !escapePressed;
    // With `complete` false the replacement is dropped and the old file stays. Lines already sent
    // to standard output cannot be taken back, and that handle is left open.
    return toFile ? replacementClose(handle, complete) : complete;
}
