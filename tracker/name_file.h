// The name file: the host names behind the 8.3 names of one tracker file, kept beside it under
// the same stem ("D261221.QMK" and "D261221.QMN"). The tracker file stays exactly as it is; the
// name file only adds what it cannot hold, and a tracker file without one works with DOS paths.
//
// Format, version 5 (numbers little-endian):
//
//   offset  size  contents
//        0     8  magic "QMKNAMES"
//        8     2  version, 5
//       10     2  0
//       12     4  d, the directory records of the tracker file
//       16     4  f, its file records
//       20     8  the binding: the word hash (below) of the tracker file's bytes
//       28     4  m, the file entries that follow the folder entries
//       32     8  the word hash of the tracker file's folder table: its d lines and the FFh FFh
//                 line (a wide file's mark line before them)
//       40     8  the checksum: the word hash of the bytes from offset 48 to the end, then of the
//                 bytes 0 to 39 (the header is written last)
//       48        d folder entries, in the tracker file's directory order, then m file entries,
//                 in its file order, one for each file record whose host name is not its 8.3
//                 name. Each entry begins at a byte: a run of bits, the first the highest bit of
//                 its first byte, and 0 bits to the end of its last byte.
//
// In an entry, a number n >= 1 in the gamma code is z 0 bits, z the bits that n has after its
// highest, then n in z + 1 bits: 1 is "1", 3 "011", 5 "00101". A coded name is the code of each
// of its bytes (below) and then the end code 29. A start takes the first k bytes of a name from
// an 8.3 name: k + 1 in the gamma code (k at most 12 and the 8.3 name's length), and when k > 0
// one bit: 1, the bytes as the 8.3 name holds them; 0, in lower case ("A"-"Z" as "a"-"z").
//
// A folder entry is one bit and a number in the gamma code, then its name:
//   0 and p + 1: the folder is a subfolder of directory record p (1-based, before or after it,
//        never itself); with p = 0 (the first byte 40h) a folder the scan started from: its host
//        path ("/" or "/home/me/src", no final "/") in the bytes after that one, and NUL; only
//        the NUL when the folder's path is not known (nor then those of the folders below it);
//   1 and j + 1 (j < 2048): the folder is a subfolder of the folder of the entry before it, or
//        of the one j levels above that, each of them a folder before this one.
// A subfolder's host name is a start of its 8.3 name, the bytes between the last two
// backslashes in the first 60 bytes of its directory record (at most the first 12), and the
// rest of the name coded. "project-notes", "PROJEC~1" in the tracker file, in the folder of the
// entry before it, is 1 1 011 0 and "oject-notes" coded.
//
// A file entry is the file records passed over since the entry before it, plus 1, in the gamma
// code (at most 2^32); a start of the record's 8.3 name; s + 1 in the gamma code, s the first
// bytes held of the entry before (none for the first) that the bytes held of this one begin
// with, and the rest of them coded. The bytes held are the name but its start and an extension
// taken from the 8.3 name, which one bit after the end code says: 0, none: the name is its start
// and the bytes held; or 1 and two bits: the name is its start, the bytes held, ".", the
// extension of the record's 8.3 name (after its "."; never empty), with the first bit 1 as the
// 8.3 name holds it, with 0 in lower case, and after it, with the second bit 1, the bytes of a
// coded name. Such a name, with an extension of three bytes, holds at most 255. "x.c" of "X.C",
// the first entry, is 1 010 0 1 11101 1 0 0: A7h B0h; "Meeting Minutes 2026.docx" of
// "MEETIN~1.DOC" takes "M" as it stands and "doc" in lower case, and codes "x" after it.
//
// The codes of a name's bytes are 5 bits: 0-25 for "a" to "z", 26 ".", 27 "-", 28 "_"; 30 and 5
// bits more for the characters of "0123456789ABCDEFGHIJKLMNOPQRSTUV" (0-31); 31 and the byte in
// 8 bits for any other byte. "ab" coded is 00000 00001 11101; "aA" 00000 11110 01010 11101.
//
// The word hash of n bytes: h = 243F6A8885A308D3h; the bytes taken as 64-bit little-endian words
// w, the last filled with zero bytes, each as h = rotl((h ^ w) * 9E3779B97F4A7C15h, 31) (mod
// 2^64); then h ^= n, h ^= h >> 33, h *= FF51AFD7ED558CCDh, h ^= h >> 33, h *= C4CEB9FE1A85EC53h,
// h ^= h >> 33. Every step is one-to-one in h and in w, so inputs of one length that differ in a
// single word never hash alike; it reads eight bytes a step, where FNV-1a reads one.
//
// Version 4 (still read) is version 5 with version 4 and other entries, each of them to the end
// of its last byte too. A folder entry is a number p (LEB128) and then
//   p = 0: the host path of a folder the scan started from, NUL; only the NUL when not known;
//   p > 0: the folder is a subfolder of directory record p; its host name coded.
// A file entry is a number (LEB128, up to 64 bits) that holds the file records passed over since
// the previous entry times 32, plus the bytes (0-31) that the name begins with of the previous
// entry's name (none for the first); then the rest of the name coded, and after its end code one
// bit: 0, the name is as coded; or 1 and one bit more: the name is the coded bytes (at most 251
// of them), ".", and the extension of the record's 8.3 name, with 1 as the 8.3 name holds it,
// with 0 in lower case. Bytes shared are bytes as coded. "x.c" of "X.C" is 10111 11101 10 0:
// BFh 60h; a folder's name "ab" is 00h 7Ah.
//
// Version 3 (still read) is version 4 with version 3 and no bits after the end code of a file
// entry's name: every name is coded whole.
//
// Version 2 (still read) is version 3 with version 2 and FNV-1a 64 for the word hash in the
// binding, the folder table's hash and the checksum.
//
// Version 1 (still read) has the same first 32 bytes, with version 1, and no folder table hash
// or checksum: after them the d folders' host paths, each with its NUL (empty when not known),
// then the m file entries as the skip (LEB128), the host name and a NUL.
//
// Host paths and names are bytes, any but NUL (and "/" inside a name), in no particular
// encoding. A host path holds at most 4,095 bytes, a name 255. The file ends after the last
// entry. A name file whose checksum is wrong or whose entries break the format is damaged. One
// whose counts or binding are not those of the tracker file beside it belongs to another scan
// (an old file of the same name, a copy); both are ignored, and the tracker file's files go by
// DOS paths. But a sound name file from version 2 whose folder table hash and d match while the
// tracker file holds fewer than f file records says that the tracker file was cut at a record's
// end: that tracker file is damaged (trackerCut).
//
// The binding tells files of one save from files of others; it does not keep anyone from
// writing a matching name file. What does: the tracker and name files are written private (mode
// 600), so only their owner (and root) can read the bytes that the binding is made of or write
// a file there under their names; in a folder that others may write, only files owned by the
// running user are taken as tracker or name files at all. A keyed hash would add nothing against
// the owner and cost a key to keep; a group or others that the administrator lets read the
// tracker files could make a matching name file, but only the owner can put one beside them.
//
// A save makes the name file safe before its tracker file takes its place (commitReplacements):
// a kill leaves both files of the save, the name file alone or neither. A name file beside no
// tracker file is removed by the next save into that folder and the next unattended run
// (removeOrphanCompanions); a name file beside an older tracker file does not match it.
//
// A loaded name file keeps the folders' paths in one buffer; its file entries stay in the file,
// which stays open while the names are in use, so that a file renamed over it changes nothing of
// what is read. A file's name is decoded when it is asked for, by a cursor that goes forward
// through the entries (the merges ask in stored order) through one buffer of 64 KiB and, asked
// for a record before it, starts again at the last checkpoint (one every 64 entries: its place
// in the file) before that record. The load reads the whole file once, checks every entry and
// hashes the same bytes for the checksum. What the cursor reads later is read again: a writer
// that changed the file in place meanwhile (only its owner can: it is private) would change
// the names read. The reads stay within the format's bounds, and an entry that no longer
// decodes ends the names there (the records after it go by their 8.3 names). From version 5 the
// load takes the folders' 8.3 names from the tracker file as it reads it for the binding, and a
// file's name takes its 8.3 name's bytes as it is asked for; one that cannot (a start or an
// extension that the 8.3 name does not have) is not known.
//
// What a scan keeps until it is saved costs less than the names themselves: per folder its parent
// and its host name, per file whose host name differs that name, packed at six bits for most
// characters, and held in the order of its folder's records once sorted, so that no key per file
// is kept.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "tracker/scan_tables.h"

constexpr const char* nameFileExtension = ".QMN";
constexpr uint16_t nameFileVersion = 5;
constexpr size_t nameFileHeaderSize = 48;
constexpr size_t nameFileHeaderSizeV1 = 32;
constexpr size_t maxHostPath = 4095;
constexpr size_t maxHostName = 255;

// "...\D261221.QMK" -> "...\D261221.QMN".
std::string nameFilePath(const std::string& trackerPath);

// Names appended one after another into blocks that never move or grow, so that a scan's names
// cost their bytes and no copy; a place is the offset from the first block's start.
class NameArena {
public:
    static constexpr uint32_t blockSize = 1 << 16;
    // Room for an entry of at most n bytes (n <= blockSize) at the end, in one block; commit
    // then says how many of them it took.
    uint8_t* room(size_t n);
    void commit(size_t used);
    // The bytes at a place; the entry there lies in one block.
    const uint8_t* at(uint32_t place) const { return blocks_[place / blockSize].get() + place % blockSize; }
    // A place at the end of a block's entries moves on to the next block's first entry.
    uint32_t skipGap(uint32_t place) const;
    uint32_t end() const { return end_; }
    void clear();

private:
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    std::vector<uint32_t> used_;  // per block
    uint32_t end_ = 0;
};

// The host names that a scan meets, told by the scanner as it records folders and files.
class ScanNames {
public:
    void clear();
    // A drive's root record was appended; `hostRoot` is its host folder.
    void rootRecorded(std::string_view hostRoot);
    // A subfolder record was appended below folder `parent` (0-based, in scan order).
    void folderRecorded(uint32_t parent, std::string_view hostName);
    // A file record (in the file table, where it stays) was appended for the folder being
    // scanned; `hostName` is empty or the 8.3 name itself when there is nothing to keep.
    void fileTaken(const uint8_t* record, std::string_view hostName);
    // The search of folder `folder` (0-based, in scan order) is over: its files' names are kept in
    // the order that sorting gives its records.
    void folderScanned(uint32_t folder);

    // The name file for the finished tables about to be saved to `trackerPath` (a DOS path), written whole and synced but not yet in its place: `handle` is a
    // replacement of it for commitReplacements before the tracker file's own. False (no handle)
    // when it could not be made.
    bool prepare(const std::string& trackerPath, uint16_t& handle) const;

    // Read-only views for comparing the scan in memory with a tracker file.
    // The host path of the folder of a finished directory record (by the scan number it keeps
    // until it is saved) into `out` (room for maxHostPath bytes); its length, 0 when not known.
    size_t directoryHostPath(const DirectoryRecord& record, TrackerFormat format, char* out) const;
    // Tells `take` the host name kept for each record of the finished file table whose host name
    // is not its 8.3 name, with the record's position (from 0), in table order. False, having
    // told nothing, when the names are not those of the finished tables.
    bool keptNames(RecordList& directories, RecordList& files,
                   const std::function<void(uint32_t index, std::string_view name)>& take) const;
    // The same with the place of each name instead of its bytes, for keptNameAt: what the
    // comparison keeps per record instead of a copy of the names.
    bool keptPlaces(RecordList& directories, RecordList& files,
                    const std::function<void(uint32_t index, uint32_t place)>& take) const;
    // The name kept at `place` into `out` (room for maxHostName bytes); its length.
    size_t keptNameAt(uint32_t place, char* out) const;

private:
    struct Pending {
        const uint8_t* record;
        uint32_t name;     // place in pending_, or noName
        uint16_t length;
    };
    static constexpr uint32_t noName = 0xFFFFFFFF;
    static constexpr uint32_t noParent = 0xFFFFFFFF;

    // A folder's host path into `out` (room for maxHostPath bytes); its length, 0 when not known.
    size_t folderPath(uint32_t folder, char* out) const;

    std::vector<uint32_t> parent_;      // per folder in scan order
    std::vector<uint32_t> folderName_;  // place in folderNames_ (the bytes, NUL), or noName
    NameArena folderNames_;
    std::vector<uint32_t> filesEnd_;    // per scanned folder: end of its file entries in fileNames_
    NameArena fileNames_;               // per folder: (rank skip LEB128, name, NUL) ...
    std::vector<Pending> pending_;      // the files of the folder being scanned
    std::string pendingNames_;
    uint32_t fileEntries_ = 0;
    bool sound_ = true;                 // every folder told in order
};

// The binding of a version 3 name file, which the other companion files bind by too: the word
// hash of the tracker file that the finished tables make, or of the one at `trackerPath` (with
// its counts; false when it cannot be read or is not laid out as one).
uint64_t tablesBinding(RecordList& directories, RecordList& files);
bool trackerBinding(const std::string& trackerPath, uint32_t& d, uint32_t& f, uint64_t& binding);

// The scanner's names of the current scan tables.
extern ScanNames scanNames;

// The host names of one tracker file, read from its name file.
class HostNames {
public:
    HostNames() = default;
    ~HostNames();
    HostNames(const HostNames&) = delete;  // its views point into its own bytes
    HostNames& operator=(const HostNames&) = delete;
    enum class Load { loaded, none, foreign, damaged };
    // Reads the name file beside the tracker file at `trackerPath` (a DOS path) and checks that it
    // belongs to it. Anything but `loaded` leaves no names.
    Load load(const std::string& trackerPath);
    bool loaded() const { return !folderAt_.empty(); }
    // The host path of directory record n (1-based); empty when not known.
    std::string_view folderPath(uint32_t dirNumber) const;
    // The host path of file record `index` (0-based, in stored order) of directory `dirNumber`,
    // whose 8.3 name is `shortName` (12 bytes, blank-filled), into `path`; false (and `path`
    // empty) when not known. Any order of records works; increasing order costs least.
    bool filePath(uint32_t index, uint32_t dirNumber, const char* shortName, std::string& path) const;

    // Read-only lookup for the comparison: the host name kept for file record `index` (0-based,
    // in stored order); empty when the record's 8.3 name is its host name. The view holds until
    // the next call of this object's keptName or filePath. Fastest asked in increasing order.
    // `shortName` is the record's 8.3 name (12 bytes, blank-filled), whose extension a kept name
    // may take.
    std::string_view keptName(uint32_t index, const char* shortName) const;
    // The sound name file beside the tracker file at `trackerPath` says that the tracker file
    // was cut at a record's end: it holds `records` file records of the `named` ones of its save.
    // `directories` and `files` are the records its reader found in it (its whole file lines).
    static bool trackerCut(const std::string& trackerPath, uint32_t directories, uint32_t files, uint32_t& records,
                           uint32_t& named);

private:
    // From version 2: the entries of the open file whose header bytes_ holds, checked whole;
    // `broken` when they break the format under a checksum that matches.
    enum class Entries { sound, broken, damaged };
    Entries readEntries();
    // The bytes of the open file from `at`, at least windowBytes of them unless the file ends
    // first, to `end`; null when they cannot be read. At the load each byte read is hashed once.
    const uint8_t* window(uint64_t at, const uint8_t*& end) const {
        if ((at < bufferAt_ || std::min(at + windowBytes, size_) > bufferAt_ + bufferLength_) && readWindow(at) == nullptr)
            return nullptr;
        end = buffer_.get() + bufferLength_;
        return buffer_.get() + (at - bufferAt_);
    }
    // The buffer read from `at` on; null when it cannot be.
    const uint8_t* readWindow(uint64_t at) const;
    // The folder entries from version 2 at `at`, which moves past them; false when they break
    // the format.
    bool readFolders(uint64_t& at, uint32_t d);
    // From version 2: the file entries, each checked once; a checkpoint every checkpointEvery entries.
    bool checkFiles(uint64_t at, uint32_t f, uint32_t m);
    // The cursor on the entry of record `index` or the last one before it.
    void seek(uint64_t index) const;
    // The cursor on its next entry; false at the end.
    bool step() const;
    // Version 5's step, which leaves the cursor where it is (past) when the next entry's record
    // comes after record `last`.
    enum class Step { taken, past, failed };
    Step step5(uint64_t last) const;
    std::string_view nameOf(uint32_t index, const char* shortName) const;
    std::string_view composed5(std::string_view dos) const;
    // Version 5's folder entries: the parent of folder `k` (0-based) and its name.
    bool folderParent5(const uint8_t*& p, const uint8_t* end, uint32_t k, const std::vector<uint32_t>& parent,
                       uint32_t& number) const;
    bool folderName5(const uint8_t*& p, const uint8_t* end, uint32_t k, std::string& out) const;
    // Where decodeName puts the bits after a file name's end: from version 4.
    uint8_t* extensionBits() const { return version_ >= 4 ? &cursor_.extension : nullptr; }

    static constexpr uint32_t checkpointEvery = 64;
    // Where the decoding of file entries may start again: the state before entry e (a multiple of
    // checkpointEvery).
    struct Checkpoint {
        uint64_t at;        // in the file
        uint32_t nextFrom;  // the record index that entry e's skip counts from
        uint32_t previous;  // the name of entry e - 1: place in checkpointNames_, and its length
        uint16_t length;
        uint8_t extension;  // of entry e - 1
        uint8_t start;      // of entry e - 1, and the length of its bytes after the extension
        uint8_t moreLength; // (after its name in checkpointNames_)
    };
    // A cursor's `start`: the bytes of the 8.3 name that the name begins with, and this bit when
    // they are as they stand.
    static constexpr uint8_t startAsIs = 0x80;
    struct Cursor {
        uint64_t at = 0;        // in the file: the next entry
        uint32_t entry = 0;     // the next entry's number
        uint64_t nextFrom = 0;  // the record index that the next entry's skip counts from
        uint64_t index = UINT64_MAX;  // the record of the current entry (the last one read)
        // From version 5: the record of the next entry once a step found it past the one asked
        // for, so that the records before it ask nothing of the file.
        uint64_t nextIndex = UINT64_MAX;
        std::string name;       // as held: without an extension taken from the 8.3 name
        uint8_t extension = 0;  // where the current entry's extension is
        // From version 5 the name as held, where it begins and what follows its extension.
        char held[maxHostName];
        uint16_t heldLength = 0;
        uint8_t start = 0;
        char more[maxHostName];
        uint16_t moreLength = 0;
    };
    std::string_view heldName() const {
        return version_ >= 5 ? std::string_view(cursor_.held, cursor_.heldLength) : std::string_view(cursor_.name);
    }

    static constexpr uint32_t bufferSize = 1 << 16;
    static constexpr uint32_t windowBytes = 8192;  // more than any entry takes
    std::vector<uint8_t> bytes_;          // version 1: the file read, with its names
    // From version 2 the file stays open, and its entries are read through one buffer.
    uint16_t handle_ = 0;
    bool open_ = false;
    uint64_t size_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    mutable uint64_t bufferAt_ = 0;
    mutable uint32_t bufferLength_ = 0;
    mutable uint64_t hashedTo_ = 0;
    std::function<void(const uint8_t*, size_t)> hash_;  // during the load
    // The folders' paths: a folder's is the start of its first subfolder's.
    std::string pathText_;
    std::vector<uint32_t> folderAt_;      // per folder: where its path begins in pathText_
    std::vector<uint16_t> folderLength_;  // and its length
    std::vector<uint32_t> fileName_;      // version 1, per file record: offset in bytes_ + 1, or 0
    bool packed_ = false;                 // from version 2: file names decoded as asked
    uint16_t version_ = 0;
    uint64_t filesAt_ = 0;
    uint32_t files_ = 0, entries_ = 0;
    // During the load of version 5: per directory record its folder's 8.3 name (its length, 12 bytes).
    std::string folderShortNames_;
    std::vector<Checkpoint> checkpoints_;
    std::string checkpointNames_;
    mutable Cursor cursor_;
    mutable std::string composed_;        // the last name asked for with its 8.3 extension
    mutable char composedName_[maxHostName];  // from version 5: with what its 8.3 name gives
};

// Opens a file that goes with a tracker file (its name or details file) for reading: a regular
// file, no link followed, and in a folder that others may write, one of the running user's
// (another user's is foreign). `loaded` when `handle` is open.
HostNames::Load openCompanion(const std::string& path, uint16_t& handle);
