// The name file: the host names behind the 8.3 names of one tracker file, kept beside it under
// the same stem ("D261221.QMK" and "D261221.QMN"). The tracker file stays exactly as it is; the
// name file only adds what it cannot hold, and a tracker file without one works with DOS paths.
//
// Format, version 1 (numbers little-endian):
//
//   offset  size  contents
//        0     8  magic "QMKNAMES"
//        8     2  version, 1
//       10     2  0
//       12     4  d, the directory records of the tracker file
//       16     4  f, its file records
//       20     8  FNV-1a 64 of the tracker file's bytes
//       28     4  m, the file entries that follow the folder entries
//       32        d folder entries, in the tracker file's directory order: the host path of the
//                 folder ("/" or "/home/me/src", no final "/"), NUL; empty when not known
//                 m file entries, in the tracker file's file order, one for each file record
//                 whose host name is not its 8.3 name: the number of file records passed over
//                 since the previous entry (LEB128), the host name, NUL
//
// Host paths and names are bytes, any but NUL (and "/" inside a name), in no particular
// encoding. A host path holds at most 4,095 bytes, a name 255. The file ends after the last
// entry. A name file whose counts or hash are not those of the tracker file beside it belongs to
// another scan (an old file of the same name, a copy) and is ignored, as is a damaged one.
//
// What a scan keeps until it is saved costs less than the names themselves: per folder its parent
// and its host name, per file whose host name differs that name, packed at six bits for most
// characters, and held in the order of its folder's records once sorted, so that no key per file
// is kept.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "tracker/scan_tables.h"

constexpr const char* nameFileExtension = ".QMN";
constexpr uint16_t nameFileVersion = 1;
constexpr size_t nameFileHeaderSize = 32;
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

    // Writes the name file for the finished tables just saved to `trackerPath` (a DOS path),
    // through the safe replace. False when it was not written; a name file of that name from an
    // earlier save is then removed.
    bool write(const std::string& trackerPath) const;

    // Read-only views for comparing the scan in memory with a tracker file.
    // The host path of the folder of a finished directory record (by the scan number it keeps
    // until it is saved) into `out` (room for maxHostPath bytes); its length, 0 when not known.
    size_t directoryHostPath(const DirectoryRecord& record, char* out) const;
    // Tells `take` the host name kept for each record of the finished file table whose host name
    // is not its 8.3 name, with the record's position (from 0), in table order. False, having
    // told nothing, when the names are not those of the finished tables.
    bool keptNames(RecordList& directories, RecordList& files,
                   const std::function<void(uint32_t index, std::string_view name)>& take) const;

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

// The scanner's names of the current scan tables.
extern ScanNames scanNames;

// The host names of one tracker file, read from its name file.
class HostNames {
public:
    HostNames() = default;
    HostNames(const HostNames&) = delete;  // its views point into its own bytes
    HostNames& operator=(const HostNames&) = delete;
    enum class Load { loaded, none, foreign, damaged };
    // Reads the name file beside the tracker file at `trackerPath` (a DOS path) and checks that it
    // belongs to it. Anything but `loaded` leaves no names.
    Load load(const std::string& trackerPath);
    bool loaded() const { return !folders_.empty(); }
    // The host path of directory record n (1-based); empty when not known.
    std::string_view folderPath(uint32_t dirNumber) const;
    // The host path of file record `index` (0-based, in stored order) of directory `dirNumber`,
    // whose 8.3 name is `shortName` (12 bytes, blank-filled), into `path`; false (and `path`
    // empty) when not known.
    bool filePath(uint32_t index, uint32_t dirNumber, const char* shortName, std::string& path) const;

    // Read-only lookup for the comparison: the host name kept for file record `index` (0-based,
    // in stored order); empty when the record's 8.3 name is its host name.
    std::string_view keptName(uint32_t index) const;

private:
    std::vector<uint8_t> bytes_;
    std::vector<std::string_view> folders_;
    std::vector<uint32_t> fileName_;  // per file record: offset in bytes_ + 1, or 0 when none
};
