// The name file: kept by the scanner, written beside the tracker file, read back for the
// change list.
#include "tracker/name_file.h"
#include <algorithm>
#include <cstring>
#include "platform/dos.h"
#include "platform/fnv1a.h"
#include "platform/little_endian.h"
#include "qmk/common/qmk_data.h"
#include "runtime/dos_services.h"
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

// The bytes of the tracker file that the tables make, hashed as they would be written.
uint64_t tablesHash(RecordList& directories, RecordList& files) {
    platform::Fnv1a64 h;
    static constexpr uint8_t lineEnd[2] = {'\r', '\n'};
    listGoTo(directories, 0);
    while (const uint8_t* record = listNext(directories)) {
        h.add(record, directoryRecordSize);
        h.add(lineEnd, 2);
    }
    h.add(tableSeparator, 2);
    listGoTo(files, 0);
    while (const uint8_t* record = listNext(files)) {
        h.add(record, fileRecordSize);
        h.add(lineEnd, 2);
    }
    listGoTo(directories, 0);
    listGoTo(files, 0);
    return h.value;
}

// The output of a name file, written in pieces through one open file.
class Output {
public:
    explicit Output(uint16_t handle) : handle_(handle) { buffer_.reserve(pieceBytes + maxHostPath + 16); }
    void add(const void* bytes, size_t n) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        buffer_.insert(buffer_.end(), p, p + n);
        if (buffer_.size() >= pieceBytes) flush();
    }
    void add(uint8_t byte) { add(&byte, 1); }
    bool flush() {
        if (buffer_.empty() || !sound_) return sound_;
        uint32_t written = 0;
        sound_ = dos::writeFile(handle_, buffer_.data(), static_cast<uint32_t>(buffer_.size()), written) ==
                     dos::errNone &&
                 written == buffer_.size();
        buffer_.clear();
        return sound_;
    }

private:
    uint16_t handle_;
    std::vector<uint8_t> buffer_;
    bool sound_ = true;
};

bool validName(std::string_view name) {
    return !name.empty() && name.size() <= maxHostName && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// "/" or "/a/b": no empty, "." or ".." component, no NUL.
bool validPath(std::string_view path) {
    if (path.size() > maxHostPath || path.empty() || path[0] != '/') return false;
    if (path == "/") return true;
    size_t at = 1;
    while (at <= path.size()) {
        const size_t slash = std::min(path.find('/', at), path.size());
        if (!validName(path.substr(at, slash - at))) return false;
        at = slash + 1;
    }
    return true;
}

// Names are held packed until they are written: six bits a character for the characters names
// are mostly made of, the end as one more, and any other byte after an escape in eight bits.
constexpr char packedCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789.-_ ABCDEFGHIJKLMNOPQRSTUV";
constexpr uint8_t packedEnd = 62;
constexpr uint8_t packedEscape = 63;
// The most bytes a name of n bytes packs into: every byte escaped, and the end.
constexpr size_t packedBound(size_t n) { return (n * 14 + 6 + 7) / 8; }

struct PackTable {
    uint8_t code[256];
    constexpr PackTable() : code() {
        for (auto& c : code) c = packedEscape;
        for (uint8_t i = 0; i < packedEnd; ++i) code[static_cast<uint8_t>(packedCharacters[i])] = i;
    }
};
constexpr PackTable packTable;

// Packs a name (no NUL in it) into `out`, which holds packedBound(name.size()) bytes; gives the
// bytes used.
size_t packName(std::string_view name, uint8_t* out) {
    uint32_t bits = 0;
    unsigned held = 0;
    size_t n = 0;
    auto put = [&](uint32_t value, unsigned width) {
        bits = bits << width | value;
        held += width;
        while (held >= 8) {
            held -= 8;
            out[n++] = static_cast<uint8_t>(bits >> held);
        }
    };
    for (char c : name) {
        const uint8_t code = packTable.code[static_cast<uint8_t>(c)];
        if (code == packedEscape) put(uint32_t{packedEscape} << 8 | static_cast<uint8_t>(c), 14);
        else put(code, 6);
    }
    put(packedEnd, 6);
    if (held > 0) out[n++] = static_cast<uint8_t>(bits << (8 - held));
    return n;
}

// Unpacks the name at `p` into `out`; `p` moves past it.
void unpackName(const uint8_t*& p, std::string& out) {
    char text[maxHostPath + 1];
    size_t n = 0;
    uint32_t bits = 0;
    unsigned held = 0;
    auto take = [&](unsigned width) {
        while (held < width) {
            bits = bits << 8 | *p++;
            held += 8;
        }
        held -= width;
        return (bits >> held) & ((1u << width) - 1);
    };
    for (;;) {
        const uint32_t code = take(6);
        if (code == packedEnd) break;
        const char c = code == packedEscape ? static_cast<char>(take(8)) : packedCharacters[code];
        if (n < sizeof text) text[n++] = c;  // names are held no longer than that
    }
    out.assign(text, n);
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
    nameBytes_ = 0;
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
    const std::string_view shortName = shortNameOf(reinterpret_cast<const char*>(record));
    if (hostName.empty() || hostName == shortName || !validName(hostName)) {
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
        return std::memcmp(a.record, b.record, fileRecordSize) < 0;
    });
    uint32_t rank = 0, counted = 0;  // `counted`: the records that earlier skips passed over
    for (const Pending& p : pending_) {
        if (p.name != noName) {
            uint8_t* out = fileNames_.room(maxSkipBytes + packedBound(p.length));
            const size_t n = putSkip(out, rank - counted);
            fileNames_.commit(n + packName(std::string_view(pendingNames_).substr(p.name, p.length), out + n));
            counted = rank + 1;
            ++fileEntries_;
            nameBytes_ += p.length;
        }
        ++rank;
    }
    filesEnd_.push_back(fileNames_.end());
    pending_.clear();
    pendingNames_.clear();
}

std::string ScanNames::folderPath(uint32_t folder) const {
    uint32_t chain[maxHostPath / 2 + 1];  // a folder a level: at most one in two bytes of a path
    size_t depth = 0;
    for (uint32_t k = folder; k != noParent; k = parent_[k]) {
        if (k >= parent_.size() || folderName_[k] == noName || depth == std::size(chain) || (depth > 0 && k >= chain[depth - 1]))
            return {};
        chain[depth++] = k;
    }
    std::string path;
    while (depth > 0) {
        const auto* name = reinterpret_cast<const char*>(folderNames_.at(folderName_[chain[--depth]]));
        if (!path.empty() && path.back() != '/') path.push_back('/');
        path += name;
    }
    return path.size() <= maxHostPath && validPath(path) ? path : std::string();
}

uint64_t ScanNames::nameBytes() const {
    uint64_t total = nameBytes_;
    for (uint32_t k = 0; k < parent_.size(); ++k) total += folderPath(k).size();
    return total;
}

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

    // The folder of each directory record, from the scan number it keeps until it is saved.
    std::vector<uint32_t> folderAt;
    folderAt.reserve(d);
    listGoTo(directories, 0);
    while (const uint8_t* record = listNext(directories)) {
        const uint16_t scan = getWord(reinterpret_cast<const DirectoryRecord*>(record)->scanNumber);
        if (scan < 2 || scan - 2u >= d) return failed();
        folderAt.push_back(scan - 2u);
    }
    const uint64_t hash = tablesHash(directories, files);

    uint16_t handle = 0;
    if (!replacementCreate(path.c_str(), handle)) return failed();
    Output out(handle);
    uint8_t header[nameFileHeaderSize] = {};
    std::memcpy(header, magic, sizeof magic);
    putWord(header + 8, nameFileVersion);
    putLong(header + 12, d);
    putLong(header + 16, files.recordCount);
    putLong(header + 20, static_cast<uint32_t>(hash));
    putLong(header + 24, static_cast<uint32_t>(hash >> 32));
    putLong(header + 28, fileEntries_);
    out.add(header, sizeof header);
    for (uint32_t k : folderAt) {
        const std::string folder = folderPath(k);
        out.add(folder.data(), folder.size() + 1);
    }

    // Each folder's entries come in the order of its records; the stored order takes them
    // folder by folder as its records come.
    constexpr uint32_t none = 0xFFFFFFFF;
    std::vector<uint32_t> cursor(d), nextRank(d, none), rank(d, 0);
    auto takeSkip = [&](uint32_t k, uint32_t from) {
        if (cursor[k] == filesEnd_[k]) {
            nextRank[k] = none;
            return;
        }
        cursor[k] = fileNames_.skipGap(cursor[k]);
        const uint8_t* p = fileNames_.at(cursor[k]);
        const uint8_t* start = p;
        uint32_t skip = 0;
        getSkip(p, p + maxSkipBytes, skip);
        cursor[k] += static_cast<uint32_t>(p - start);
        nextRank[k] = from + skip;
    };
    for (uint32_t k = 0; k < d; ++k) {
        cursor[k] = k == 0 ? 0 : filesEnd_[k - 1];
        takeSkip(k, 0);
    }
    uint32_t passed = 0, written = 0;
    uint8_t skipBytes[maxSkipBytes];
    std::string name;
    listGoTo(files, 0);
    while (const uint8_t* record = listNext(files)) {
        const uint16_t position = getWord(reinterpret_cast<const FileRecord*>(record)->dirNumber);
        if (position == 0 || position > d) {
            replacementClose(handle, false);
            return failed();
        }
        const uint32_t k = folderAt[position - 1u];
        if (rank[k]++ != nextRank[k]) {
            ++passed;
            continue;
        }
        const uint8_t* packed = fileNames_.at(cursor[k]);
        const uint8_t* after = packed;
        unpackName(after, name);
        out.add(skipBytes, putSkip(skipBytes, passed));
        out.add(name.data(), name.size() + 1);
        passed = 0;
        ++written;
        cursor[k] += static_cast<uint32_t>(after - packed);
        takeSkip(k, rank[k]);
    }
    listGoTo(files, 0);
    bool complete = written == fileEntries_;
    for (uint32_t k = 0; k < d && complete; ++k) complete = nextRank[k] == none;
    complete = out.flush() && complete;
    if (!replacementClose(handle, complete)) return failed();
    return true;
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
    for (;;) {
        uint32_t got = 0;
        if (dos::readFile(handle, buffer.data(), pieceBytes, got) != dos::errNone) {
            sound = false;
            break;
        }
        if (got == 0) break;
        got = std::min(got, pieceBytes);
        h.add(buffer.data(), got);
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
    const uint64_t d64 = separatorAt / directoryLineSize, rest = at - separatorAt - 2;
    if (d64 == 0 || d64 > maxDirectories || rest % fileLineSize != 0 || rest / fileLineSize > UINT32_MAX) return false;
    d = static_cast<uint32_t>(d64);
    f = static_cast<uint32_t>(rest / fileLineSize);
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
