// The name file: kept by the scanner, written beside the tracker file, read back for the
// change list.
#include "tracker/name_file.h"
#include <algorithm>
#include <cstring>
#include "platform/dos/dos.h"
#include "platform/host/fnv1a.h"
#include "platform/host/little_endian.h"
#include "qmk_data/qmk_data.h"
#include "runtime/dos_services.h"
#include "runtime/record_order.h"
#include "tracker/tracker_files.h"

ScanNames scanNames;

namespace {

constexpr char magic[8] = {'Q', 'M', 'K', 'N', 'A', 'M', 'E', 'S'};
// LEB128 of a 32-bit number: at most five bytes.
constexpr size_t maxSkipBytes = 5;
constexpr uint32_t pieceBytes = 1 << 16;

size_t putSkip(uint8_t* out, uint32_t n) {
    size_t i = 0;
    while (n >= 0x80) {
        out[i++] = static_cast<uint8_t>(n | 0x80);
        n >>= 7;
    }
    out[i++] = static_cast<uint8_t>(n);
    return i;
}

// Reads a LEB128 number of at most 32 bits from [p, end); false when cut off or too wide.
bool getSkip(const uint8_t*& p, const uint8_t* end, uint32_t& n) {
    n = 0;
    for (unsigned shift = 0; shift < 35; shift += 7) {
        if (p == end) return false;
        const uint8_t b = *p++;
        if (shift == 28 && (b & 0xF0) != 0) return false;
        n |= static_cast<uint32_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

// A line of the tracker file as the tables make it: a record and CR LF.
void hashLine(platform::Fnv1a64& h, const uint8_t* record, uint32_t size) {
    static constexpr uint8_t lineEnd[2] = {'\r', '\n'};
    h.add(record, size);
    h.add(lineEnd, 2);
}

// The output of a name file, written in pieces through one open file; entries are made in place.
class Output {
public:
    // The most bytes one entry takes: a folder's path and its NUL.
    static constexpr size_t maxEntry = maxHostPath + 1;
    explicit Output(uint16_t handle) : handle_(handle), buffer_(new uint8_t[pieceBytes + maxEntry]) {}
    // Room for one entry of at most maxEntry bytes; a full piece goes out first.
    uint8_t* room() {
        if (used_ >= pieceBytes) flush();
        return buffer_.get() + used_;
    }
    void commit(size_t n) { used_ += n; }
    void add(const void* bytes, size_t n) {
        std::memcpy(room(), bytes, n);
        commit(n);
    }
    bool flush() {
        if (used_ > 0 && sound_) sound_ = writeAll(buffer_.get(), used_);
        used_ = 0;
        return sound_;
    }
    // Puts `bytes` over the first bytes of the file, once all else went out.
    bool patchStart(const void* bytes, uint32_t n) {
        uint32_t at = 0;
        sound_ = flush() && dos::seekFile(handle_, 0, 0, at) == dos::errNone && at == 0 && writeAll(bytes, n);
        return sound_;
    }

private:
    bool writeAll(const void* bytes, size_t n) const {
        uint32_t written = 0;
        return dos::writeFile(handle_, bytes, static_cast<uint32_t>(n), written) == dos::errNone && written == n;
    }
    uint16_t handle_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t used_ = 0;
    bool sound_ = true;
};

// A name's length and dots allow it as a component of a path.
bool fitsComponent(std::string_view name) {
    return !name.empty() && name.size() <= maxHostName && name != "." && name != "..";
}

bool validName(std::string_view name) {
    return fitsComponent(name) && name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// "/" or "/a/b": no empty, "." or ".." component, no NUL. One look at each byte.
bool validPath(std::string_view path) {
    if (path.size() > maxHostPath || path.empty() || path[0] != '/') return false;
    if (path.size() == 1) return true;
    size_t start = 1;  // of the component
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '/') {
            if (!fitsComponent(path.substr(start, i - start))) return false;
            start = i + 1;
        } else if (path[i] == 0) {
            return false;
        }
    }
    return fitsComponent(path.substr(start));
}

// Names are held packed until they are written: six bits a character for the characters names
// are mostly made of, the end as one more, and any other byte after an escape in eight bits.
constexpr char packedCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789.-_ ABCDEFGHIJKLMNOPQRSTUV";
constexpr uint8_t packedEnd = 62;
constexpr uint8_t packedEscape = 63;
// The most bytes a name of n bytes packs into: every byte escaped, and the end.
constexpr size_t packedBound(size_t n) { return (n * 14 + 6 + 7) / 8; }

// Per byte its code and the code's width in bits; `refused` marks the bytes no host name holds.
struct PackTable {
    static constexpr uint32_t refused = 1u << 24;
    uint32_t entry[256];
    constexpr PackTable() : entry() {
        for (uint32_t c = 0; c < 256; ++c) entry[c] = 14u << 16 | uint32_t{packedEscape} << 8 | c;
        for (uint8_t i = 0; i < packedEnd; ++i) entry[static_cast<uint8_t>(packedCharacters[i])] = 6u << 16 | i;
        entry[0] |= refused;
        entry[static_cast<uint8_t>('/')] |= refused;
    }
};
constexpr PackTable packTable;

// Packs a name into `out`, which holds packedBound(name.size()) bytes; gives the bytes it takes,
// or 0 for a name that holds NUL or "/".
size_t packName(std::string_view name, uint8_t* out) {
    const auto* text = reinterpret_cast<const uint8_t*>(name.data());
    size_t n = 0, i = 0;
    // Four characters of six bits make three whole bytes, as most names go; after the first that
    // does not, one at a time.
    for (; i + 4 <= name.size(); i += 4) {
        const uint32_t a = packTable.entry[text[i]], b = packTable.entry[text[i + 1]],
                       c = packTable.entry[text[i + 2]], d = packTable.entry[text[i + 3]];
        if ((a | b | c | d) >> 16 != 6) break;
        const uint32_t v = (a & 0x3F) << 18 | (b & 0x3F) << 12 | (c & 0x3F) << 6 | (d & 0x3F);
        out[n] = static_cast<uint8_t>(v >> 16);
        out[n + 1] = static_cast<uint8_t>(v >> 8);
        out[n + 2] = static_cast<uint8_t>(v);
        n += 3;
    }
    uint64_t bits = 0;  // the low `held` bits wait to go out, first bit highest
    unsigned held = 0;
    uint32_t marks = 0;
    for (; i < name.size(); ++i) {
        const uint32_t e = packTable.entry[text[i]];
        const unsigned width = e >> 16 & 0xFF;
        marks |= e;
        bits = bits << width | (e & 0xFFFF);
        held += width;
        if (held >= 32) {
            held -= 32;
            const auto word = static_cast<uint32_t>(bits >> held);
            out[n] = static_cast<uint8_t>(word >> 24);
            out[n + 1] = static_cast<uint8_t>(word >> 16);
            out[n + 2] = static_cast<uint8_t>(word >> 8);
            out[n + 3] = static_cast<uint8_t>(word);
            n += 4;
        }
    }
    if (marks & PackTable::refused) return 0;
    bits = bits << 6 | packedEnd;
    held += 6;
    for (; held >= 8; n++) {
        held -= 8;
        out[n] = static_cast<uint8_t>(bits >> held);
    }
    if (held > 0) out[n++] = static_cast<uint8_t>(bits << (8 - held));
    return n;
}

// Unpacks the name at `p` into `out`, which holds maxHostName bytes; gives its length, and `p`
// moves past it. Bytes are taken only as the codes need them, so nothing after the name is read.
size_t unpackName(const uint8_t*& p, char* out) {
    uint32_t bits = 0;
    unsigned held = 0;
    size_t n = 0;
    for (;;) {
        if (held < 6) {
            bits = bits << 8 | *p++;
            held += 8;
        }
        held -= 6;
        const uint32_t code = bits >> held & 0x3F;
        char c;
        if (code < packedEnd) {
            c = packedCharacters[code];
        } else if (code == packedEnd) {
            return n;
        } else {
            if (held < 8) {
                bits = bits << 8 | *p++;
                held += 8;
            }
            held -= 8;
            c = static_cast<char>(bits >> held);
        }
        if (n < maxHostName) out[n++] = c;  // names are held no longer than that
    }
}

// The 8.3 name of a record up to its first blank.
std::string_view shortNameOf(const char* name12) {
    size_t n = 0;
    while (n < 12 && name12[n] != ' ' && name12[n] != 0) ++n;
    return std::string_view(name12, n);
}

}  // namespace

std::string nameFilePath(const std::string& trackerPath) {
    const size_t dot = trackerPath.rfind('.');
    const size_t slash = trackerPath.find_last_of("\\/");
    const std::string stem =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? trackerPath : trackerPath.substr(0, dot);
    return stem + nameFileExtension;
}

uint8_t* NameArena::room(size_t n) {
    if (blocks_.empty() || used_.back() + n > blockSize) {
        blocks_.emplace_back(new uint8_t[blockSize]);  // pages are taken as they fill
        used_.push_back(0);
        end_ = static_cast<uint32_t>((blocks_.size() - 1) * blockSize);
    }
    return blocks_.back().get() + used_.back();
}

void NameArena::commit(size_t used) {
    used_.back() += static_cast<uint32_t>(used);
    end_ += static_cast<uint32_t>(used);
}

uint32_t NameArena::skipGap(uint32_t place) const {
    const uint32_t block = place / blockSize;
    if (block < used_.size() && place % blockSize == used_[block] && block + 1 < used_.size())
        return (block + 1) * blockSize;
    return place;
}

void NameArena::clear() {
    std::vector<std::unique_ptr<uint8_t[]>>().swap(blocks_);
    std::vector<uint32_t>().swap(used_);
    end_ = 0;
}

void ScanNames::clear() {
    std::vector<uint32_t>().swap(parent_);
    std::vector<uint32_t>().swap(folderName_);
    std::vector<uint32_t>().swap(filesEnd_);
    folderNames_.clear();
    fileNames_.clear();
    std::vector<Pending>().swap(pending_);
    std::string().swap(pendingNames_);
    fileEntries_ = 0;
    sound_ = true;
}

void ScanNames::rootRecorded(std::string_view hostRoot) { folderRecorded(noParent, hostRoot); }

void ScanNames::folderRecorded(uint32_t parent, std::string_view hostName) {
    if (parent != noParent && parent >= parent_.size()) sound_ = false;
    parent_.push_back(parent);
    // A name that no host path can hold leaves the folder (and those below it) without one.
    if (hostName.empty() || hostName.size() > maxHostPath) {
        folderName_.push_back(noName);
        return;
    }
    uint8_t* out = folderNames_.room(hostName.size() + 1);
    const uint32_t place = folderNames_.end();
    std::memcpy(out, hostName.data(), hostName.size());
    out[hostName.size()] = 0;
    folderNames_.commit(hostName.size() + 1);
    folderName_.push_back(place);
}

void ScanNames::fileTaken(const uint8_t* record, std::string_view hostName) {
    // Nothing is kept for a name that the record holds already or that no host file can have (a
    // NUL or "/" in it is refused as it is packed).
    if (!fitsComponent(hostName) || hostName == shortNameOf(reinterpret_cast<const char*>(record))) {
        pending_.push_back(Pending{record, noName, 0});
        return;
    }
    pending_.push_back(Pending{record, static_cast<uint32_t>(pendingNames_.size()), static_cast<uint16_t>(hostName.size())});
    pendingNames_.append(hostName);
}

void ScanNames::folderScanned(uint32_t folder) {
    if (folder != filesEnd_.size() || folder >= parent_.size()) sound_ = false;
    // Within one folder the stored order is the order of the records' bytes.
    std::sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
        return recordorder::recordLess(a.record, b.record, 0, fileRecordSize);
    });
    uint32_t rank = 0, counted = 0;  // `counted`: the records that earlier skips passed over
    for (const Pending& p : pending_) {
        if (p.name != noName) {
            uint8_t* out = fileNames_.room(maxSkipBytes + packedBound(p.length));
            const size_t n = putSkip(out, rank - counted);
            if (const size_t packed = packName(std::string_view(pendingNames_).substr(p.name, p.length), out + n)) {
                fileNames_.commit(n + packed);
                counted = rank + 1;
                ++fileEntries_;
            }
        }
        ++rank;
    }
    filesEnd_.push_back(fileNames_.end());
    pending_.clear();
    pendingNames_.clear();
}

size_t ScanNames::folderPath(uint32_t folder, char* out) const {
    uint32_t chain[maxHostPath / 2 + 1];  // a folder a level: at most one in two bytes of a path
    size_t depth = 0;
    for (uint32_t k = folder; k != noParent; k = parent_[k]) {
        if (k >= parent_.size() || folderName_[k] == noName || depth == std::size(chain) || (depth > 0 && k >= chain[depth - 1]))
            return 0;
        chain[depth++] = k;
    }
    size_t n = 0;
    while (depth > 0) {
        const auto* name = reinterpret_cast<const char*>(folderNames_.at(folderName_[chain[--depth]]));
        const size_t length = std::strlen(name);
        if (n > 0 && out[n - 1] != '/') {
            if (n == maxHostPath) return 0;
            out[n++] = '/';
        }
        if (length > maxHostPath - n) return 0;
        std::memcpy(out + n, name, length);
        n += length;
    }
    return validPath(std::string_view(out, n)) ? n : 0;
}

namespace {

// The header of a name file but for the tracker file's hash, which is known only at the end.
void startHeader(uint8_t* header, uint32_t directories, uint32_t files, uint32_t fileEntries) {
    std::memset(header, 0, nameFileHeaderSize);
    std::memcpy(header, magic, sizeof magic);
    putWord(header + 8, nameFileVersion);
    putLong(header + 12, directories);
    putLong(header + 16, files);
    putLong(header + 28, fileEntries);
}

void putHash(uint8_t* header, uint64_t hash) {
    putLong(header + 20, static_cast<uint32_t>(hash));
    putLong(header + 24, static_cast<uint32_t>(hash >> 32));
}

// Where a folder's next file entry is: each folder's entries come in the order of its records,
// and the stored order takes them folder by folder as its records come.
struct FolderCursor {
    static constexpr uint32_t none = 0xFFFFFFFF;
    uint32_t cursor;  // in the file names
    uint32_t end;     // of the folder's entries
    uint32_t skip;    // the folder's records before its next entry, or none
};

// File records as the file table gives them, a batch at a time, each with its folder.
struct Batch {
    static constexpr uint32_t size = 32;
    const uint8_t* record[size];
    uint32_t folder[size];
    uint32_t n = 0;
};

// The entries that follow a name file's header, made in one pass over each finished table, with
// the tracker file's hash taken in the same passes.
class EntryWriter {
public:
    EntryWriter(Output& out, const NameArena& fileNames, const std::vector<uint32_t>& filesEnd, TrackerFormat format)
        : out_(out), fileNames_(fileNames), filesEnd_(filesEnd), format_(format) {}

    // A wide tracker file begins with its mark line.
    void hashWideMark(uint32_t d, uint32_t f) {
        uint8_t mark[wideMarkSize];
        makeWideMark(mark, d, f);
        hash_.add(mark, sizeof mark);
    }

    // The host path of each directory record's folder, as `folderPath` makes it; false when a
    // record's scan number names no folder of the scan.
    template <class FolderPath>
    bool writeFolderEntries(RecordList& directories, const FolderPath& folderPath) {
        const uint32_t d = directories.recordCount;
        folderAt_.reserve(d);
        listGoTo(directories, 0);
        while (const uint8_t* record = listNext(directories)) {
            hashLine(hash_, record, directoryRecordSize);
            // The folder of a directory record is the scan number it keeps until it is saved.
            const uint32_t scan = recordScanNumber(*reinterpret_cast<const DirectoryRecord*>(record), format_);
            if (scan < 2 || scan - 2u >= d) return false;
            folderAt_.push_back(scan - 2u);
            uint8_t* entry = out_.room();
            const size_t n = folderPath(scan - 2u, reinterpret_cast<char*>(entry));
            entry[n] = 0;
            out_.commit(n + 1);
        }
        hash_.add(tableSeparator, 2);
        return true;
    }

    // The entries of the file records whose host names were kept; false when a record names no
    // directory record.
    bool writeFileEntries(RecordList& files) {
        startCursors();
        // The records go by in batches, three at a time: the folders' cursors of one batch are
        // called for while the names of the next are and the one before is written, so that
        // loads far apart in memory come in while others wait.
        Batch batches[3];
        listGoTo(files, 0);
        gather(files, batches[0]);
        gather(files, batches[1]);
        for (uint32_t j = 0; batches[j % 3].n > 0; ++j) {
            gather(files, batches[(j + 2) % 3]);
            prefetchNames(batches[(j + 1) % 3]);
            writeBatch(batches[j % 3]);
        }
        return positioned_;
    }

    // All `entries` were written, each folder's to its last.
    bool allWritten(uint32_t entries) const {
        if (written_ != entries) return false;
        for (const FolderCursor& s : cursors_)
            if (s.skip != FolderCursor::none) return false;
        return true;
    }

    uint64_t hash() const { return hash_.value; }

private:
    // Each folder's cursor at its first entry.
    void startCursors() {
        cursors_.resize(filesEnd_.size());
        for (uint32_t k = 0; k < cursors_.size(); ++k) {
            cursors_[k].cursor = k == 0 ? 0 : filesEnd_[k - 1];
            cursors_[k].end = filesEnd_[k];
            takeSkip(cursors_[k]);
        }
    }

    // Reads the skip before the folder's next entry, or marks that it has none.
    void takeSkip(FolderCursor& s) const {
        if (s.cursor == s.end) {
            s.skip = FolderCursor::none;
            return;
        }
        s.cursor = fileNames_.skipGap(s.cursor);
        const uint8_t* p = fileNames_.at(s.cursor);
        const uint8_t* start = p;
        getSkip(p, p + maxSkipBytes, s.skip);
        s.cursor += static_cast<uint32_t>(p - start);
    }

    // The next batch of file records, their folders' cursors called for; empty at the end of the
    // table and at a record that names no directory record.
    void gather(RecordList& files, Batch& b) {
        b.n = 0;
        while (b.n < Batch::size && (b.record[b.n] = listNext(files)) != nullptr) {
            const uint32_t position = recordDirNumber(*reinterpret_cast<const FileRecord*>(b.record[b.n]), format_);
            if (position == 0 || position > folderAt_.size()) {
                positioned_ = false;
                b.n = 0;
                return;
            }
            b.folder[b.n] = folderAt_[position - 1u];
            __builtin_prefetch(&cursors_[b.folder[b.n]]);
            ++b.n;
        }
    }

    // Calls for the names that the batch's records take. Inlined by force: GCC takes a function
    // that only prefetches for one that does nothing and drops its calls.
    [[gnu::always_inline]] void prefetchNames(const Batch& b) const {
        for (uint32_t i = 0; i < b.n; ++i)
            if (const FolderCursor& s = cursors_[b.folder[i]]; s.skip == 0) {
                __builtin_prefetch(fileNames_.at(s.cursor));
                __builtin_prefetch(fileNames_.at(s.cursor) + 32);  // most names end before
            }
    }

    // Hashes the batch's records and writes an entry for each whose name was kept: the records
    // passed over since the previous entry, the name unpacked straight into the output, NUL.
    void writeBatch(const Batch& b) {
        for (uint32_t i = 0; i < b.n; ++i) {
            hashLine(hash_, b.record[i], fileRecordSizeOf(format_));
            FolderCursor& s = cursors_[b.folder[i]];
            if (s.skip != 0) {
                if (s.skip != FolderCursor::none) --s.skip;
                ++passed_;
                continue;
            }
            uint8_t* entry = out_.room();
            size_t used = putSkip(entry, passed_);
            const uint8_t* packed = fileNames_.at(s.cursor);
            const uint8_t* after = packed;
            used += unpackName(after, reinterpret_cast<char*>(entry + used));
            entry[used++] = 0;
            out_.commit(used);
            passed_ = 0;
            ++written_;
            s.cursor += static_cast<uint32_t>(after - packed);
            takeSkip(s);
        }
    }

    Output& out_;
    const NameArena& fileNames_;
    const std::vector<uint32_t>& filesEnd_;  // per folder
    TrackerFormat format_;
    platform::Fnv1a64 hash_;
    std::vector<uint32_t> folderAt_;         // per directory record
    std::vector<FolderCursor> cursors_;      // per folder
    uint32_t passed_ = 0;                    // file records since the last entry
    uint32_t written_ = 0;                   // file entries
    bool positioned_ = true;                 // every file record names a directory record
};

}  // namespace

bool ScanNames::write(const std::string& trackerPath) const {
    TrackerData& t = qmk.tracker;
    RecordList& directories = t.directoryTable;
    RecordList& files = t.fileTable;
    const std::string path = nameFilePath(trackerPath);
    // A name file left from an earlier save of this name would not belong to the new one.
    auto failed = [&] {
        dos::deleteFile(path.c_str());
        return false;
    };
    const uint32_t d = directories.recordCount;
    if (!sound_ || parent_.size() != d || filesEnd_.size() != d || d == 0) return failed();
    uint16_t handle = 0;
    if (!replacementCreate(path.c_str(), handle)) return failed();
    auto given = [&](bool complete) {
        listGoTo(directories, 0);
        listGoTo(files, 0);
        return replacementClose(handle, complete) ? true : failed();
    };

    // The header goes first and gets the hash at the end.
    uint8_t header[nameFileHeaderSize];
    startHeader(header, d, files.recordCount, fileEntries_);
    Output out(handle);
    out.add(header, sizeof header);
    EntryWriter entries(out, fileNames_, filesEnd_, formatOf(files));
    if (formatOf(files) == TrackerFormat::wide) entries.hashWideMark(d, files.recordCount);
    const auto pathOf = [this](uint32_t folder, char* path) { return folderPath(folder, path); };
    if (!entries.writeFolderEntries(directories, pathOf) || !entries.writeFileEntries(files)) return given(false);
    putHash(header, entries.hash());
    return given(entries.allWritten(fileEntries_) && out.patchStart(header, sizeof header));
}

namespace {

// Counts and hash of a tracker file, streamed; false when it cannot be read or is not laid out
// as one (directory lines, FFh FFh, file lines).
bool trackerIdentity(const std::string& trackerPath, uint32_t& d, uint32_t& f, uint64_t& hash) {
    uint16_t handle = 0;
    if (dos::openRegularFile(trackerPath.c_str(), false, handle) != dos::errNone) return false;
    std::vector<uint8_t> buffer(pieceBytes);
    platform::Fnv1a64 h;
    uint64_t at = 0, lineAt = 0;
    uint64_t separatorAt = UINT64_MAX;
    bool sound = true;
    bool wide = false;
    uint8_t mark[wideMarkSize];
    for (;;) {
        uint32_t got = 0;
        if (dos::readFile(handle, buffer.data(), pieceBytes, got) != dos::errNone) {
            sound = false;
            break;
        }
        if (got == 0) break;
        got = std::min(got, pieceBytes);
        h.add(buffer.data(), got);
        // A wide file's folder lines follow its mark line.
        if (at == 0 && got >= wideMarkSize && getWord(buffer.data()) == 0xFFFF) {
            makeWideMark(mark, getLong(buffer.data() + 12), getLong(buffer.data() + 16));
            wide = std::memcmp(buffer.data(), mark, wideMarkSize) == 0;
            if (wide) lineAt = wideMarkSize;
        }
        // A directory record begins with its drive letter; the separator line with FFh.
        while (separatorAt == UINT64_MAX && lineAt < at + got) {
            if (buffer[lineAt - at] == 0xFF) separatorAt = lineAt;
            else lineAt += directoryLineSize;
        }
        if (separatorAt != UINT64_MAX && separatorAt + 1 >= at && separatorAt + 1 < at + got &&
            buffer[separatorAt + 1 - at] != 0xFF)
            sound = false;
        at += got;
    }
    fileClose(handle);
    if (!sound || separatorAt == UINT64_MAX || separatorAt + 2 > at) return false;
    const TrackerFormat format = wide ? TrackerFormat::wide : TrackerFormat::classic;
    const uint64_t tableAt = wide ? wideMarkSize : 0;
    const uint64_t d64 = (separatorAt - tableAt) / directoryLineSize, rest = at - separatorAt - 2;
    const uint32_t lineSize = fileLineSizeOf(format);
    if (d64 == 0 || (!wide && d64 > maxDirectories) || rest % lineSize != 0 || rest / lineSize > UINT32_MAX) return false;
    d = static_cast<uint32_t>(d64);
    f = static_cast<uint32_t>(rest / lineSize);
    if (wide && (d != getLong(mark + 12) || f != getLong(mark + 16))) return false;
    hash = h.value;
    return true;
}

}  // namespace

HostNames::Load HostNames::load(const std::string& trackerPath) {
    bytes_.clear();
    folders_.clear();
    fileName_.clear();
    const std::string path = nameFilePath(trackerPath);
    // The folder may be shared: only a regular file is read, never through a link.
    uint16_t handle = 0;
    const uint16_t rc = dos::openRegularFile(path.c_str(), false, handle);
    if (rc == dos::errFileNotFound || rc == dos::errPathNotFound) return Load::none;
    if (rc != dos::errNone) return Load::damaged;
    uint32_t d = 0, f = 0;
    uint64_t hash = 0;
    if (!trackerIdentity(trackerPath, d, f, hash)) {
        fileClose(handle);
        return Load::foreign;
    }
    // No more than the format can hold for these counts is read.
    const uint64_t bound = nameFileHeaderSize + uint64_t{d} * (maxHostPath + 1) +
                           uint64_t{f} * (maxSkipBytes + maxHostName + 1);
    uint64_t size = 0, start = 0;
    bool sound = dos::seekFile(handle, 2, 0, size) == dos::errNone && dos::seekFile(handle, 0, 0, start) == dos::errNone &&
                 size >= nameFileHeaderSize && size <= bound;
    if (sound) {
        bytes_.resize(size);
        uint64_t have = 0;
        while (sound && have < size) {
            uint32_t got = 0;
            const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(size - have, pieceBytes));
            sound = dos::readFile(handle, bytes_.data() + have, want, got) == dos::errNone && got > 0 && got <= want;
            have += got;
        }
    }
    fileClose(handle);
    const uint8_t* p = bytes_.data();
    const uint8_t* end = p + bytes_.size();
    auto damaged = [&](Load why) {
        std::vector<uint8_t>().swap(bytes_);
        folders_.clear();
        std::vector<uint32_t>().swap(fileName_);
        return why;
    };
    if (!sound || std::memcmp(p, magic, sizeof magic) != 0 || getWord(p + 8) != nameFileVersion || getWord(p + 10) != 0)
        return damaged(Load::damaged);
    const uint64_t fileHash = getLong(p + 20) | uint64_t{getLong(p + 24)} << 32;
    if (getLong(p + 12) != d || getLong(p + 16) != f || fileHash != hash) return damaged(Load::foreign);
    const uint32_t m = getLong(p + 28);
    if (m > f) return damaged(Load::damaged);
    p += nameFileHeaderSize;

    folders_.reserve(d);
    for (uint32_t k = 0; k < d; ++k) {
        const auto* nul = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
        if (nul == nullptr) return damaged(Load::damaged);
        const std::string_view folder(reinterpret_cast<const char*>(p), static_cast<size_t>(nul - p));
        if (!folder.empty() && !validPath(folder)) return damaged(Load::damaged);
        folders_.push_back(folder);
        p = nul + 1;
    }
    fileName_.assign(f, 0);
    uint64_t index = 0;
    for (uint32_t e = 0; e < m; ++e) {
        uint32_t skip = 0;
        if (!getSkip(p, end, skip)) return damaged(Load::damaged);
        index += skip;
        const auto* nul = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
        if (index >= f || nul == nullptr ||
            !validName(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(nul - p))))
            return damaged(Load::damaged);
        fileName_[index] = static_cast<uint32_t>(p - bytes_.data()) + 1;
        p = nul + 1;
        ++index;
    }
    if (p != end) return damaged(Load::damaged);
    return Load::loaded;
}

std::string_view HostNames::folderPath(uint32_t dirNumber) const {
    return dirNumber >= 1 && dirNumber <= folders_.size() ? folders_[dirNumber - 1] : std::string_view{};
}

bool HostNames::filePath(uint32_t index, uint32_t dirNumber, const char* shortName, std::string& path) const {
    const std::string_view folder = folderPath(dirNumber);
    path.clear();
    if (folder.empty()) return false;
    const std::string_view name =
        index < fileName_.size() && fileName_[index] != 0
            ? std::string_view(reinterpret_cast<const char*>(bytes_.data()) + fileName_[index] - 1)
            : shortNameOf(shortName);
    path.assign(folder);
    if (path.back() != '/') path.push_back('/');
    path += name;
    return true;
}
