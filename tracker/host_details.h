// The details file: what the host says of every folder and file of one tracker file that its 8.3
// records cannot hold (type, mode, owner, group, a link's target), kept beside it under the same
// stem ("D261221.QMK" and "D261221.QMD"), as the name file is.
//
// Format, version 3 (numbers little-endian; version 2, still read, ends after the link and has no
// seal; version 1 ends after the entries and has no link either):
//
//   offset  size  contents
//        0     8  magic "QMKDETLS"
//        8     2  version, 3
//       10     2  flags: bit 0 set when the file entries of regular files carry their contents'
//                 hashes; the others 0
//       12     4  d, the directory records of the tracker file
//       16     4  f, its file records
//       20     8  the binding: the word hash of the tracker file's bytes, as a version 3 name
//                 file binds by it
//       28     4  0
//       32     8  the checksum: the word hash (platform/host/word_hash.h; FNV-1a 64 before
//                 version 3) of the bytes from offset 40 to the end, then of the bytes 0 to 31
//                 (the header is written last)
//       40        d folder entries, in the tracker file's directory order, then f file entries,
//                 in its file order, each
//                   2  the host's st_mode: type (bits 12-15) and mode (bits 0-11)
//                   4  the owner's number
//                   4  the group's number
//                 and, for a link (type Ah), its target's length (LEB128, at most 4,095) and
//                 its bytes; with flag bit 0, for a regular file (type 8h), 1 and the SHA-256
//                 of its contents (32 bytes), or 0 where it could not be read in full
//        .     1  n, the length of the link's name (0, no link, or 1 to 12), then
//              n  the name of the tracker file saved before this one in its folder: the newest
//                 of the user's own there when this one was saved, other than this one
//             32  (with n > 0) the SHA-256 of that tracker file's bytes
//        .     1  s: 0, not sealed, or 1, sealed with a key (QUILLMARK_KEY), then
//             32  (with s = 1) the SHA-256 of its own tracker file's bytes, and
//             32  (with s = 1) the seal: HMAC-SHA-256 keyed by the key file's bytes of the bytes
//                 from offset 40 up to the seal, then of the bytes 0 to 31
//
// The link makes a chain of the folder's tracker files: an earlier file edited or swapped for
// another under its name no longer has the hash that the file after it recorded, and one
// deleted is no longer there (checkChain). A file without a link (version 1, or the first of
// its folder) says nothing of the file before it. Anyone who may write the folder could rewrite
// a details file with a link of their own making; with a key, only the key's owner can make a
// seal that holds, and each file of the chain is taken only sealed. A sealed file also keeps
// the SHA-256 of its own tracker file: the binding, a word hash, is no proof against a tracker
// file made to match it.
//
// A folder or file whose status was not known has mode 0, owner and group 0. A details file
// whose checksum is wrong or whose entries break the format is damaged; one whose counts or
// binding are not those of the tracker file beside it belongs to another scan; both are ignored.
// Like the name file it is written private, made safe before its tracker file takes its place,
// goes wherever its tracker file goes, and in a folder that others may write is taken only when
// the running user owns it.
//
// What a scan keeps until it is saved: four bytes per folder and per file (the mode, and the
// owner and group as one of the pairs the scan met; a scan that meets more than 65,536 pairs
// has no details file), the targets of its links, and with hashes 32 bytes per file; a folder's
// files in the order that sorting gives its records, so that no key per file is kept. The file
// is written in pieces. A details file read back is kept as compactly: four bytes an entry, the
// targets, and 36 bytes per hash.
#pragma once
#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>
#include "tracker/name_file.h"
#include "tracker/scan_tables.h"

constexpr const char* detailsFileExtension = ".QMD";
constexpr uint16_t detailsFileVersion = 3;
constexpr size_t detailsFileHeaderSize = 40;
constexpr size_t maxLinkTarget = 4095;

// "...\D261221.QMK" -> "...\D261221.QMD".
std::string detailsFilePath(const std::string& trackerPath);

// What the host says of one folder or file.
struct HostDetail {
    uint16_t mode = 0;  // st_mode: type and the 12 mode bits
    uint32_t uid = 0;
    uint32_t gid = 0;
    bool operator==(const HostDetail&) const = default;
};
constexpr uint16_t hostTypeMask = 0xF000;
constexpr uint16_t hostTypeLink = 0xA000;
constexpr uint16_t hostTypeFolder = 0x4000;
constexpr uint16_t hostTypeFile = 0x8000;
constexpr uint16_t detailsHashed = 1;  // the header's flag

// A details file's link: the tracker file saved before its own, and that file's SHA-256.
struct ChainLink {
    std::string name;  // 8.3, at most 12 bytes
    std::array<uint8_t, 32> sha256{};
};

// The SHA-256 of the bytes of the file at `dosPath`, opened without following a link, regular;
// false when it cannot be read in full.
bool fileSha256(const std::string& dosPath, std::array<uint8_t, 32>& digest);

// The link for a tracker file about to be saved at `trackerPath`: to the newest other tracker
// file of the user in its folder, none when there is none. False when that file cannot be read
// (`link` then names it, without its hash).
bool linkBefore(const std::string& trackerPath, std::optional<ChainLink>& link);

// The owner and group pairs met, each kept once under its place (0, 1, ...).
class OwnerPairs {
public:
    uint32_t place(const HostDetail& detail) {
        // Most entries share the pair of the one before.
        if (last_ < pairs_.size() && pairs_[last_] == std::pair{detail.uid, detail.gid}) return last_;
        return last_ = placeMet(detail);
    }
    std::pair<uint32_t, uint32_t> operator[](uint32_t place) const { return pairs_[place]; }

private:
    uint32_t placeMet(const HostDetail& detail);
    std::vector<std::pair<uint32_t, uint32_t>> pairs_;
    std::unordered_map<uint64_t, uint32_t> places_;
    uint32_t last_ = 0;
};

// The details that a scan meets, told by the scanner as it records folders and files (in the
// order the name file is told its names).
class ScanDetails {
public:
    void clear();
    // A folder record was appended (a drive's root or a subfolder), in scan order.
    void folderRecorded(const HostDetail& detail);
    // A folder queued by its DOS path was handed out, with its own details.
    void folderRead(uint32_t folder, const HostDetail& detail);
    // A file record (in the file table, where it stays) was appended for the folder being scanned.
    // `sha256`: its contents' hash (32 bytes) where the scan hashes them and could read it.
    void fileTaken(const uint8_t* record, const HostDetail& detail, std::string_view linkTarget,
                   const uint8_t* sha256 = nullptr);
    // The scan hashes the contents of regular files (said before the first folder).
    void setHashing(bool on) { hashing_ = on; }
    // The search of folder `folder` (0-based, in scan order) is over.
    void folderScanned(uint32_t folder);

    // The details file for the finished tables just written to `trackerPath` (a DOS path), whole
    // and synced but not yet in its place: `handle` is a replacement of it for
    // commitReplacements before the tracker file's own. False (no handle) when it could not be made.
    bool prepare(const std::string& trackerPath, uint16_t& handle);
    // The link that the last details file prepared was given, where it was for the tracker file
    // at `trackerPath`: the SHA-256 of the file saved before, as this run read it. Null for any
    // other file, or without a link. Kept past clear().
    const ChainLink* linkGiven(const std::string& trackerPath) const;
    // The bytes of that file, for the finished tables, without a link; empty when the details
    // are not theirs.
    std::vector<uint8_t> bytes(RecordList& directories, RecordList& files) const;

private:
    struct Pending {
        const uint8_t* record;
        uint32_t detail;
        uint32_t targetAt, targetLength;
        uint32_t digest;  // place in pendingDigests_, or noDigest
    };
    static constexpr uint32_t noDigest = 0xFFFFFFFF;
    struct Link {
        uint32_t file, at, length;  // file: index in files_; at: in targets_
    };
    // A detail as kept: the mode in the low 16 bits, the place of its owner and group in owners_
    // in the high 16.
    uint32_t keep(const HostDetail& detail);
    HostDetail detailOf(uint32_t kept) const;
    // The file's bytes to `put` in pieces, the header last (`header`); false when the details
    // are not those of the finished tables.
    template <class Put>
    // `link`: the tracker file saved before, or null; `sealing`: with the key's seal.
    bool emit(RecordList& directories, RecordList& files, const ChainLink* link, bool sealing, const Put& put,
              uint8_t* header) const;

    OwnerPairs owners_;
    std::vector<uint32_t> folders_;     // in scan order
    std::vector<uint32_t> files_;       // folder by folder, each in its sorted order
    std::vector<uint32_t> filesEnd_;    // per scanned folder, in files_
    std::vector<Link> links_;           // in file order
    bool hashing_ = false;
    // With hashing, per file in files_ order: its digest (unset where it has none), in blocks so
    // that growing never copies them: 32 bytes a file and no more.
    static constexpr uint32_t digestBlock = 4096;
    std::vector<std::unique_ptr<std::array<uint8_t, 32>[]>> digests_;
    std::vector<uint32_t> unhashed_;    // the regular files without a digest, in file order
    std::vector<std::array<uint8_t, 32>> pendingDigests_;
    std::string targets_;
    std::vector<Pending> pending_;
    std::string pendingTargets_;
    bool sound_ = true;
    std::string linkedPath_;
    std::optional<ChainLink> linkGiven_;
};

extern ScanDetails scanDetails;

// The details of one tracker file, read from its details file.
class HostDetails {
public:
    using Load = HostNames::Load;
    // Reads the details file beside the tracker file at `trackerPath` (a DOS path) and checks
    // that it belongs to it. Anything but `loaded` leaves none.
    Load load(const std::string& trackerPath);
    // Checks the bytes of a details file against a tracker file's counts and binding, and keeps
    // what they say.
    Load take(const std::vector<uint8_t>& bytes, uint32_t d, uint32_t f, uint64_t binding);
    bool loaded() const { return loaded_; }
    // Of directory record n (1-based) and of file record `index` (0-based, stored order).
    HostDetail folder(uint32_t dirNumber) const { return entry(dirNumber - 1); }
    HostDetail file(uint32_t index) const { return entry(folders_ + index); }
    // A file record's link target; empty for anything but a link.
    std::string_view target(uint32_t index) const;
    // A file record's SHA-256 (32 bytes); null where it has none.
    const uint8_t* sha256(uint32_t index) const;
    bool hashed() const { return hashed_; }
    // The tracker file saved before this one, as the details file names it; null without a link.
    const ChainLink* link() const { return link_ ? &*link_ : nullptr; }
    // Its seal: none (not sealed, or before version 3); verified or forged (sealed with another
    // key, or changed since) by the key; unchecked without a key.
    enum class Seal { none, verified, forged, unchecked };
    Seal seal() const { return seal_; }
    // Of a sealed file: the SHA-256 of its own tracker file as it was saved.
    const std::optional<std::array<uint8_t, 32>>& ownSha256() const { return ownSha256_; }

private:
    HostDetail entry(uint32_t n) const {
        const uint32_t kept = entries_[n];
        const auto [uid, gid] = owners_[widePlaces_.empty() ? kept >> 16 : widePlaces_[n]];
        return HostDetail{static_cast<uint16_t>(kept), uid, gid};
    }
    std::optional<std::array<uint8_t, 32>> ownSha256_;
    Seal seal_ = Seal::none;
    std::optional<ChainLink> link_;
    // Per entry, folders first: the mode in the low 16 bits, the place of its owner and group in
    // the high 16; with more than 65,536 pairs the places are in widePlaces_ instead.
    std::vector<uint32_t> entries_;
    std::vector<uint32_t> widePlaces_;
    OwnerPairs owners_;
    uint32_t folders_ = 0;
    struct Target {
        uint32_t file, at, length;  // file index, place in targetBytes_
    };
    std::vector<Target> targets_;  // per link, in file order
    std::string targetBytes_;
    std::vector<uint32_t> hashedFiles_;  // the file index of each digest, in file order
    std::vector<std::array<uint8_t, 32>> digests_;
    bool hashed_ = false;
    bool loaded_ = false;
};

// While one lives, the comparison also takes a file whose mode, owner, group or link target
// changed for modified, where both sides have sound details (a details file, or the scan in
// memory); where one has none, files are compared as without them.
class DetailsComparison {
public:
    // `current`: the second tracker file's details, or null for the scan in memory (the tables
    // finished, and left as they are while this lives).
    DetailsComparison(const HostDetails& reference, const HostDetails* current);
    ~DetailsComparison();
    DetailsComparison(const DetailsComparison&) = delete;
    DetailsComparison& operator=(const DetailsComparison&) = delete;
    bool bothSides() const { return reference_->loaded() && current_->loaded(); }

    const HostDetails& reference() const { return *reference_; }
    const HostDetails& current() const { return *current_; }
    // What differs between current file record `cn` and reference file record `tn`.
    struct Differs {
        bool mode = false, owner = false, target = false;
        bool content = false;     // both have hashes, and they differ
        bool sameContent = false; // both have hashes, and they are the same
        bool any() const { return mode || owner || target || content; }
    };
    Differs differ(uint32_t cn, uint32_t tn) const;

private:
    const HostDetails* reference_;
    const HostDetails* current_;
    HostDetails scan_;  // of the scan in memory
};
// The comparison living now with details on both sides; null when there is none.
const DetailsComparison* comparedDetails();

// A link checked against the folder as it is now.
enum class ChainBreak { none, edited, gone };
// Whether the tracker file that `link` names, in `folder` (ending in a backslash), is still the
// one it recorded: none when it is; edited when its bytes differ (an earlier file edited, or
// another put under its name); gone when no tracker file of the user has that name any more.
ChainBreak checkChain(const std::string& folder, const ChainLink& link);

// The chain before a comparison of `baseline` with `newest` in `folder`: the links of the
// details files of newest, of the file saved after the baseline (which names it), and of the
// baseline. Each break is told in a line (without "QMK: ").
// The baseline is broken when a broken link names it, or when newest's link is broken (edited,
// swapped or gone) and `previous`: the baseline is meant to be the file saved before newest.
// The baseline's own link counts only while the file it names is there, as the retention deletes
// the oldest files; a link naming the file that holds it (renamed over the one it named) is none.
// With a key (QUILLMARK_KEY) each of those details files must be there with a seal that holds,
// or it is a break; the baseline is broken by its own, or by that of a file whose link names it.
// Without a key seals are not checked (`unchecked`: one of them has a seal).
// `newestDetails` and `baselineDetails`, where given, keep the details of newest and of the
// baseline as the check read them, for the comparison after it. `hashed`, where given, names a
// tracker file of `folder` whose SHA-256 this run took already, as it saved newest: it is taken
// as it is instead of the file being read again.
struct ChainCheck {
    std::vector<std::string> breaks;
    bool baselineBroken = false;
    bool unchecked = false;
};
ChainCheck checkChains(const std::string& folder, const std::string& newest, const std::string& baseline, bool previous,
                       HostDetails* newestDetails = nullptr, HostDetails* baselineDetails = nullptr,
                       const ChainLink* hashed = nullptr);

// The name of a user or group by its number (at most maxHostName bytes), asked of the host once
// a number; empty when it has none.
std::string_view userName(uint32_t uid);
std::string_view groupName(uint32_t gid);
