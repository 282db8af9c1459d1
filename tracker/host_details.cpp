// The details file: kept by the scan in memory, written beside the tracker file, read back.
#include "tracker/host_details.h"
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include "platform/dos/dos.h"
#include "platform/dos/dos_shared.h"
#include "platform/host/fnv1a.h"
#include "platform/host/little_endian.h"
#include "platform/host/sha256.h"
#include "platform/host/word_hash.h"
#include "qmk_data/alerts.h"
#include "qmk_data/command_options.h"
#include "qmk_data/qmk_data.h"
#include "runtime/dos_services.h"
#include "runtime/record_order.h"
#include "runtime/text.h"
#include "tracker/name_file.h"
#include "tracker/tracker_files.h"

// The scan's own collection: filled folder by folder, written by prepare, and read back by
// DetailsComparison when it is given no current details.
ScanDetails scanDetails;

namespace {

constexpr char magic[8] = {'Q', 'M', 'K', 'D', 'E', 'T', 'L', 'S'};
// The header holds the magic at 0, version at 8, flags at 10, folder count at 12, file count at
// 16, the binding to the tables at 20 and four zero bytes at 28. The checksum covers these 32
// bytes and follows them.
constexpr size_t checksumAt = 32;
// A mode of two bytes, then user and group numbers of four bytes each, as putDetail lays them out
// and take reads them.
constexpr size_t entrySize = 10;
constexpr uint64_t maxDetailsBytes = uint64_t{1} << 32;

void putDetail(std::vector<uint8_t>& out, const HostDetail& d) {
    uint8_t entry[entrySize];
    putWord(entry, d.mode);
    putLong(entry + 2, d.uid);
    putLong(entry + 6, d.gid);
    out.insert(out.end(), entry, entry + entrySize);
}

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC 0x02.
// Zero still takes one byte, since the loop runs before it tests.
void putLength(std::vector<uint8_t>& out, uint32_t n) {
    do {
        const uint8_t low = n & 0x7F;
        n >>= 7;
        out.push_back(static_cast<uint8_t>(low | (n != 0 ? 0x80 : 0)));
    } while (n != 0);
}

// Files before version 3 carry another hash, so the version read from the header chooses. The body
// goes in before the header because emit knows the header last. The size must be at least that of
// the header, or the subtraction wraps.
uint64_t checksumOf(const uint8_t* file, size_t size, uint16_t version) {
    if (version < 3) {
        platform::Fnv1a64 h;
        h.add(file + detailsFileHeaderSize, size - detailsFileHeaderSize);
        h.add(file, checksumAt);
        return h.value;
    }
    platform::WordHash h;
    h.add(file + detailsFileHeaderSize, size - detailsFileHeaderSize);
    h.add(file, checksumAt);
    return h.value();
}

void putHash(uint8_t* at, uint64_t hash) {
    putLong(at, static_cast<uint32_t>(hash));
    putLong(at + 4, static_cast<uint32_t>(hash >> 32));
}

uint64_t getHash(const uint8_t* at) { return getLong(at) | uint64_t{getLong(at + 4)} << 32; }

// The SHA-256 of the tracker file that the finished tables make, byte for byte as it is written:
// the wide mark where there is one, each record as a line, the separator between the tables.
bool tablesSha256(RecordList& directories, RecordList& files, std::array<uint8_t, 32>& digest) {
    const TrackerFormat format = formatOf(files);
    platform::Sha256 hash;
    std::vector<uint8_t> piece;
    // Room for a full piece and the record that takes it over the limit, so that appending does
    // not move the buffer.
    piece.reserve((1 << 16) + 2 * directoryRecordSize);
    const auto take = [&](const uint8_t* p, size_t n) {
        piece.insert(piece.end(), p, p + n);
        if (piece.size() >= (1 << 16)) {
            hash.add(piece.data(), piece.size());
            piece.clear();
        }
    };
    constexpr uint8_t lineEnd[2] = {'\r', '\n'};
    // Must come first, as in the file; a classic tracker file starts with its folder records at
    // once.
    if (format == TrackerFormat::wide) {
        uint8_t mark[wideMarkSize];
        makeWideMark(mark, directories.recordCount, files.recordCount);
        take(mark, sizeof mark);
    }
    listGoTo(directories, 0);
    while (const uint8_t* record = listNext(directories)) {
        take(record, directoryRecordSize);
        take(lineEnd, 2);
    }
    take(tableSeparator, 2);
    listGoTo(files, 0);
    while (const uint8_t* record = listNext(files)) {
        take(record, fileRecordSizeOf(format));
        take(lineEnd, 2);
    }
    // The walk uses the lists' own position, so both are set back to the start for whoever reads
    // them next.
    listGoTo(directories, 0);
    listGoTo(files, 0);
    hash.add(piece.data(), piece.size());
    return hash.finish(digest);
}

}  // namespace

std::string detailsFilePath(const std::string& trackerPath) {
    const size_t dot = trackerPath.rfind('.');
    const size_t slash = trackerPath.find_last_of("\\/");
    // A dot counts only after the last slash: "C:\A.B\X" has no extension to replace and gets one
    // appended, while "C:\A.B\X.QMK" loses its ".QMK" first.
    const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasDot ? trackerPath.substr(0, dot) : trackerPath) + detailsFileExtension;
}

// Numbers the owner pairs in the order they are first met. try_emplace stores the next free number
// for a new pair and leaves a known one alone, so the result is always the pair's index in pairs_.
uint32_t OwnerPairs::placeMet(const HostDetail& detail) {
    const auto [at, added] = places_.try_emplace(uint64_t{detail.uid} << 32 | detail.gid, static_cast<uint32_t>(pairs_.size()));
    if (added) pairs_.emplace_back(detail.uid, detail.gid);
    return at->second;
}

void ScanDetails::clear() {
    // Swapping with empty temporaries gives the memory back, which clear() on the containers need
    // not do. linkedPath_ and linkGiven_ are left as they are.
    owners_ = OwnerPairs();
    std::vector<uint32_t>().swap(folders_);
    std::vector<uint32_t>().swap(files_);
    std::vector<uint32_t>().swap(filesEnd_);
    std::vector<Link>().swap(links_);
    std::string().swap(targets_);
    std::vector<Pending>().swap(pending_);
    std::string().swap(pendingTargets_);
    std::vector<std::unique_ptr<std::array<uint8_t, 32>[]>>().swap(digests_);
    std::vector<std::array<uint8_t, 32>>().swap(pendingDigests_);
    std::vector<uint32_t>().swap(unhashed_);
    hashing_ = false;
    sound_ = true;
}

// Packs an entry into 32 bits, the owner pair's number above the mode: pair 2 with mode 0x81A4 is
// 0x000281A4. A number over 65535 does not fit, so the details become unsound and emit refuses to
// write them.
uint32_t ScanDetails::keep(const HostDetail& detail) {
    const uint32_t place = owners_.place(detail);
    if (place > 0xFFFF) sound_ = false;
    return (place & 0xFFFF) << 16 | detail.mode;
}

HostDetail ScanDetails::detailOf(uint32_t kept) const {
    const auto [uid, gid] = owners_[kept >> 16];
    return HostDetail{static_cast<uint16_t>(kept), uid, gid};
}

void ScanDetails::folderRecorded(const HostDetail& detail) { folders_.push_back(keep(detail)); }

void ScanDetails::folderRead(uint32_t folder, const HostDetail& detail) {
    // Replaces the detail noted when the folder was recorded; a number not recorded yet is
    // ignored.
    if (folder < folders_.size()) folders_[folder] = keep(detail);
}

void ScanDetails::fileTaken(const uint8_t* record, const HostDetail& detail, std::string_view linkTarget,
                            const uint8_t* sha256) {
    // Something that is no link, or a target over the limit, is kept with an empty target; the
    // link itself still gets its entry.
    if (linkTarget.size() > maxLinkTarget || (detail.mode & hostTypeMask) != hostTypeLink) linkTarget = {};
    uint32_t digest = noDigest;
    if (hashing_ && sha256 != nullptr && (detail.mode & hostTypeMask) == hostTypeFile) {
        digest = static_cast<uint32_t>(pendingDigests_.size());
        std::memcpy(pendingDigests_.emplace_back().data(), sha256, 32);
    }
    // Keeps the pointer to the record, not its bytes, so the record must stay in place until
    // folderScanned has sorted. The target is noted by its offset because the string may move as
    // it grows; the offset is its size before the append below.
    pending_.push_back(Pending{record, keep(detail), static_cast<uint32_t>(pendingTargets_.size()),
                               static_cast<uint32_t>(linkTarget.size()), digest});
    pendingTargets_.append(linkTarget);
}

void ScanDetails::folderScanned(uint32_t folder) {
    // Folders must be finished in the order 0, 1, 2 and so on, since filesEnd_ gains one element a
    // call and is indexed by folder number. A break in the order makes the whole collection
    // unsound.
    if (folder != filesEnd_.size() || folder >= folders_.size()) sound_ = false;
    // Within one folder the stored order is the order of the records' bytes, as for the names.
    std::sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
        return recordorder::recordLess(a.record, b.record, 0, fileRecordSize);
    });
    for (const Pending& p : pending_) {
        if ((p.detail & hostTypeMask) == hostTypeLink) {
            // The file's index is taken before it is pushed below. Indexes only grow, so links_ is
            // sorted by file, which the binary search in emit needs.
            links_.push_back(Link{static_cast<uint32_t>(files_.size()), static_cast<uint32_t>(targets_.size()), p.targetLength});
            targets_.append(pendingTargets_, p.targetAt, p.targetLength);
        }
        const uint32_t i = static_cast<uint32_t>(files_.size());
        files_.push_back(p.detail);
        if (!hashing_) continue;
        // Every file has a digest slot while hashing, used or not, so file i is found by division
        // and remainder alone. Blocks let the table grow without copying the digests already
        // stored.
        if (i % digestBlock == 0) digests_.emplace_back(new std::array<uint8_t, 32>[digestBlock]);
        if (p.digest != noDigest) digests_.back()[i % digestBlock] = pendingDigests_[p.digest];
        else if ((p.detail & hostTypeMask) == hostTypeFile) unhashed_.push_back(i);
    }
    // The end of the folder's span in files_: folders with 3, 0 and 2 files give 3, 3 and 5, and a
    // span starts where the one before it ends.
    filesEnd_.push_back(static_cast<uint32_t>(files_.size()));
    pending_.clear();
    pendingTargets_.clear();
    pendingDigests_.clear();
}

template <class Put>
bool ScanDetails::emit(RecordList& directories, RecordList& files, const ChainLink* link, bool sealing, const Put& put,
                       uint8_t* header) const {
    const uint32_t d = directories.recordCount;
    const TrackerFormat format = formatOf(files);
    // One count that differs from the tables would shift the entries against the records, so
    // nothing is written then, nor for tables without a folder.
    if (!sound_ || folders_.size() != d || filesEnd_.size() != d || files_.size() != files.recordCount || d == 0) return false;
    constexpr size_t pieceBytes = 1 << 16;
    std::vector<uint8_t> piece;
    piece.reserve(pieceBytes + entrySize + 5 + maxLinkTarget);
    platform::WordHash checksum;
    platform::Seal seal;
    // Hands on the gathered bytes and adds the same bytes to the checksum and, when sealing, to
    // the seal, in file order.
    auto flushed = [&] {
        checksum.add(piece.data(), piece.size());
        if (sealing) seal.add(piece.data(), piece.size());
        const bool sound = put(piece.data(), piece.size());
        piece.clear();
        return sound;
    };
    // Keeps the header's place: its checksum is known only after the body. The caller writes the
    // filled header over these zeros, which enter neither checksum nor seal.
    std::vector<uint8_t> blank(detailsFileHeaderSize, 0);
    if (!put(blank.data(), blank.size())) return false;
    // The folder of a directory record is the scan number it keeps until it is saved.
    std::vector<uint32_t> folderAt;
    folderAt.reserve(d);
    std::vector<bool> seen(d);
    bool sound = true;
    listGoTo(directories, 0);
    while (const uint8_t* record = listNext(directories)) {
        const uint32_t scan = recordScanNumber(*reinterpret_cast<const DirectoryRecord*>(record), format);
        // Scan numbers start at 2, so 2 is folder 0. One that is out of range or comes twice would
        // give a folder another's details.
        if (scan < 2 || scan - 2u >= d || seen[scan - 2u]) {
            sound = false;
            break;
        }
        seen[scan - 2u] = true;
        // The table is in saved order, the details in scan order; folderAt leads from a position
        // in the first to a number in the second.
        folderAt.push_back(scan - 2u);
        putDetail(piece, detailOf(folders_[scan - 2u]));
        if (piece.size() >= pieceBytes && !flushed()) sound = false;
    }
    listGoTo(directories, 0);
    // Each folder's files come in the order of its records; the table takes them folder by folder.
    std::vector<uint32_t> cursor(d);
    // One read position per folder, at the start of its span: ends of 3, 3 and 5 give starts of 0,
    // 3 and 3.
    for (uint32_t k = 0; k < d; ++k) cursor[k] = k == 0 ? 0 : filesEnd_[k - 1];
    listGoTo(files, 0);
    while (sound) {
        const uint8_t* record = listNext(files);
        if (record == nullptr) break;
        const uint32_t position = recordDirNumber(*reinterpret_cast<const FileRecord*>(record), format);
        // File records name their folder by its position counted from 1. A bad position reads
        // folder 0 just to stay within the arrays, and the test below then rejects it.
        const uint32_t folder = position == 0 || position > d ? 0 : folderAt[position - 1u];
        const uint32_t i = cursor[folder]++;
        // Also catches a folder with more records in the table than files were scanned for it.
        if (position == 0 || position > d || i >= filesEnd_[folder]) {
            sound = false;
            break;
        }
        putDetail(piece, detailOf(files_[i]));
        if ((files_[i] & hostTypeMask) == hostTypeLink) {
            // Links are few: found by a search of their table, in file order.
            const auto it = std::lower_bound(links_.begin(), links_.end(), i, [](const Link& l, uint32_t n) { return l.file < n; });
            // A link missing from the table is written with length 0, so that the reader still
            // finds the length it expects after a link's entry.
            const Link found = it != links_.end() && it->file == i ? *it : Link{i, 0, 0};
            putLength(piece, found.length);
            piece.insert(piece.end(), targets_.begin() + found.at, targets_.begin() + found.at + found.length);
        }
        if (hashing_ && (files_[i] & hostTypeMask) == hostTypeFile) {
            const bool hashed = !std::binary_search(unhashed_.begin(), unhashed_.end(), i);
            // The flag byte tells the reader whether 32 digest bytes follow.
            piece.push_back(hashed ? 1 : 0);
            if (hashed) {
                const std::array<uint8_t, 32>& digest = digests_[i / digestBlock][i % digestBlock];
                piece.insert(piece.end(), digest.begin(), digest.end());
            }
        }
        if (piece.size() >= pieceBytes && !flushed()) sound = false;
    }
    listGoTo(files, 0);
    // The length has to fit the 12 characters of a DOS name; a longer or empty one is written as
    // 0, which means no link.
    const size_t named = link != nullptr && !link->name.empty() && link->name.size() <= 12 ? link->name.size() : 0;
    piece.push_back(static_cast<uint8_t>(named));
    if (named > 0) {
        piece.insert(piece.end(), link->name.begin(), link->name.end());
        piece.insert(piece.end(), link->sha256.begin(), link->sha256.end());
    }
    piece.push_back(sealing ? 1 : 0);
    if (sealing) {
        std::array<uint8_t, 32> own;
        // The tracker file's digest lies within the sealed bytes, so the seal vouches for that
        // file's contents as well as for the details.
        if (!tablesSha256(directories, files, own)) return false;
        piece.insert(piece.end(), own.begin(), own.end());
    }
    if (!sound || !flushed()) return false;
    std::memset(header, 0, detailsFileHeaderSize);
    std::memcpy(header, magic, sizeof magic);
    putWord(header + 8, detailsFileVersion);
    putWord(header + 10, hashing_ ? detailsHashed : 0);
    putLong(header + 12, d);
    putLong(header + 16, files.recordCount);
    putHash(header + 20, tablesBinding(directories, files));
    if (sealing) {
        std::array<uint8_t, 32> mac;
        // The seal covers the body and then the header up to the checksum, and take feeds them in
        // the same order. The result is written behind the body and joins the checksum, not the
        // seal.
        seal.add(header, checksumAt);
        if (!seal.finish(mac) || !put(mac.data(), mac.size())) return false;
        checksum.add(mac.data(), mac.size());
    }
    // Last of all, since the header is complete only now and the seal's bytes come before it in
    // the checksum.
    checksum.add(header, checksumAt);
    putHash(header + checksumAt, checksum.value());
    return true;
}

std::vector<uint8_t> ScanDetails::bytes(RecordList& directories, RecordList& files) const {
    std::vector<uint8_t> out;
    uint8_t header[detailsFileHeaderSize];
    const auto put = [&](const uint8_t* p, size_t n) {
        out.insert(out.end(), p, p + n);
        return true;
    };
    // Without link and seal: the result serves a comparison in memory. An empty vector means that
    // the details did not fit the tables.
    if (!emit(directories, files, nullptr, false, put, header)) return {};
    std::memcpy(out.data(), header, sizeof header);
    return out;
}

const ChainLink* ScanDetails::linkGiven(const std::string& trackerPath) const {
    // Answers just for the path of the latest prepare, so a link chosen for another save is not
    // handed out.
    return linkGiven_ && linkedPath_ == trackerPath ? &*linkGiven_ : nullptr;
}

bool ScanDetails::prepare(const std::string& trackerPath, uint16_t& handle) {
    TrackerData& t = qmk.tracker;
    if (!replacementCreate(detailsFilePath(trackerPath).c_str(), handle)) return false;
    const auto put = [&](const uint8_t* p, size_t n) {
        uint32_t written = 0;
        // A write that stores fewer bytes than asked for, as on a full disk, counts as a failure.
        return dos::writeFile(handle, p, static_cast<uint32_t>(n), written) == dos::errNone && written == n;
    };
    uint8_t header[detailsFileHeaderSize];
    uint64_t start = 0;
    std::optional<ChainLink> link;
    // An earlier file that cannot be hashed does not stop the save: the user is warned and the
    // details are written without a link.
    if (!linkBefore(trackerPath, link)) {
        const std::string earlier = trackerPath.substr(0, trackerPath.rfind('\\') + 1) + (link ? link->name : std::string());
        const std::string text = "the tracker file " + printable(earlier) +
                                 " could not be read: the details file names no file saved before it.";
        if (unattendedRun) writeLine(dos::stderrHandle, "QMK: Warning: " + text);
        else postAlert((" Warning: " + text).c_str());
        link.reset();
    }
    // Noted before the writing starts, so linkGiven answers for this path even if the writing
    // fails.
    linkedPath_ = trackerPath;
    linkGiven_ = link;
    // The body goes out behind the blank header, then the file is rewound and the real header put
    // over it. On success the handle stays open for the caller; on failure it is closed here.
    if (emit(t.directoryTable, t.fileTable, link ? &*link : nullptr, platform::sealKeySet(), put, header) &&
        dos::seekFile(handle, 0, 0, start) == dos::errNone && put(header, sizeof header))
        return true;
    fileClose(handle);
    return false;
}

bool fileSha256(const std::string& dosPath, std::array<uint8_t, 32>& digest) {
    uint16_t handle = 0;
    if (dos::openRegularFile(dosPath.c_str(), false, handle) != dos::errNone) return false;
    platform::Sha256 hash;
    std::vector<uint8_t> buffer(1 << 16);
    bool sound = true;
    for (;;) {
        uint32_t got = 0;
        sound = dos::readFile(handle, buffer.data(), static_cast<uint32_t>(buffer.size()), got) == dos::errNone;
        // A failed read and the end of the file both leave the loop; `sound` tells them apart in
        // the result.
        if (!sound || got == 0) break;
        hash.add(buffer.data(), got);
    }
    fileClose(handle);
    return sound && hash.finish(digest);
}

bool linkBefore(const std::string& trackerPath, std::optional<ChainLink>& link) {
    // For a path without a backslash rfind gives npos, and adding 1 wraps to 0: the folder is then
    // empty and the name is the whole path.
    const size_t cut = trackerPath.rfind('\\') + 1;
    const std::string folder = trackerPath.substr(0, cut);
    const std::string own = trackerPath.substr(cut);
    link.reset();
    // The list runs from the newest scan to the oldest, so the first plain file that is not the
    // one being saved is the one saved before it.
    for (const std::string& name : trackerFilesByScan(folder)) {
        // A link or a device under a tracker file's name is none of the user's tracker files.
        if (name == own || !dos::isPlainFile((folder + name).c_str())) continue;
        // The name is set before the hashing, so that prepare can name the file in its warning if
        // that fails.
        link = ChainLink{name, {}};
        return name.size() <= 12 && fileSha256(folder + name, link->sha256);
    }
    // No earlier tracker file is a success with an empty link, as for a first save.
    return true;
}

namespace {

// The SHA-256 of tracker file `name` in `folder`; `hashed`, where it names that file, has it.
bool trackerSha256(const std::string& folder, const std::string& name, const ChainLink* hashed, std::array<uint8_t, 32>& digest) {
    // A digest the caller already has spares reading that tracker file a second time.
    if (hashed == nullptr || hashed->name != name) return fileSha256(folder + name, digest);
    digest = hashed->sha256;
    return true;
}

ChainBreak checkChain(const std::string& folder, const ChainLink& link, const ChainLink* hashed) {
    const std::vector<std::string> names = trackerFilesByScan(folder);
    if (std::find(names.begin(), names.end(), link.name) == names.end()) return ChainBreak::gone;
    std::array<uint8_t, 32> digest{};
    // A file that is listed but cannot be read counts as edited, as its contents cannot be
    // confirmed.
    return trackerSha256(folder, link.name, hashed, digest) && digest == link.sha256 ? ChainBreak::none : ChainBreak::edited;
}

}  // namespace

ChainBreak checkChain(const std::string& folder, const ChainLink& link) { return checkChain(folder, link, nullptr); }

// Checks up to three files: the newest, the one saved just after the baseline, and the baseline.
// Each is tested for its seal when a key is set, for its tracker file's digest, and for the file
// its link names. Anything that affects what the comparison rests on sets baselineBroken as well.
ChainCheck checkChains(const std::string& folder, const std::string& newest, const std::string& baseline, bool previous,
                       HostDetails* newestDetails, HostDetails* baselineDetails, const ChainLink* hashed) {
    ChainCheck chain;
    const bool keyed = platform::sealKeySet();
    // `vouches`: the file's link names the baseline (or is meant to).
    const auto check = [&](const std::string& file, bool isNewest, bool vouches) {
        HostDetails local;
        // Loads into the caller's object where there is one, so that the details are read once and
        // can be used after the check.
        HostDetails& details = isNewest && newestDetails != nullptr                     ? *newestDetails
                               : file == baseline && baselineDetails != nullptr ? *baselineDetails
                                                                                : local;
        const bool loaded = details.load(folder + file) == HostDetails::Load::loaded;
        const HostDetails::Seal seal = loaded ? details.seal() : HostDetails::Seal::none;
        // The file carries a seal, but without a key there is nothing to check it with.
        if (seal == HostDetails::Seal::unchecked) chain.unchecked = true;
        if (keyed && seal != HostDetails::Seal::verified) {
            // Whoever may write the folder may have rewritten or removed it, its link included.
            const std::string path = printable(detailsFilePath(folder + file));
            chain.breaks.push_back(!loaded ? "the details file " + path + " is missing or damaged: it has no seal to check."
                                   : seal == HostDetails::Seal::none ? "the details file " + path + " is not sealed."
                                                                     : "the seal of the details file " + path + " does not hold.");
            if (vouches || file == baseline) chain.baselineBroken = true;
            return;
        }
        if (keyed) {
            std::array<uint8_t, 32> digest{};
            // A verified seal implies that ownSha256 is set, since take fills it before it looks
            // at the seal.
            if (!trackerSha256(folder, file, hashed, digest) || digest != *details.ownSha256()) {
                chain.breaks.push_back("the tracker file " + printable(folder + file) +
                                       " is not the one its sealed details file was saved with: its contents differ.");
                if (file == baseline) chain.baselineBroken = true;
            }
        }
        // No details, or none before them, leaves nothing to follow. Without a key, missing
        // details are therefore no break.
        if (!loaded || details.link() == nullptr) return;
        const ChainLink& link = *details.link();
        if (link.name == file) return;
        const ChainBreak broken = checkChain(folder, link, hashed);
        // A predecessor that is gone counts just for the newest file; for an older one only
        // changed contents are reported.
        if (broken == ChainBreak::none || (broken == ChainBreak::gone && !isNewest)) return;
        chain.breaks.push_back("the tracker file " + printable(folder + link.name) + " is not the one " + printable(file) +
                               " was saved after: " + (broken == ChainBreak::gone ? "it is gone." : "its contents differ."));
        // The link names the baseline, or the comparison is with the previous scan, which is what
        // the newest file's link stands for.
        if (link.name == baseline || (isNewest && previous)) chain.baselineBroken = true;
    };
    // The file saved after the baseline (listed just before it) is the one whose link names it.
    const std::vector<std::string> names = trackerFilesByScan(folder);
    const auto at = std::find(names.begin(), names.end(), baseline);
    // When the newest file is also the one right after the baseline, a single check covers both
    // roles and the next lines do not repeat it.
    const bool afterIsNewest = at != names.end() && at != names.begin() && *(at - 1) == newest;
    check(newest, true, previous || afterIsNewest);
    if (at != names.end() && at != names.begin() && !afterIsNewest) check(*(at - 1), false, true);
    if (baseline != newest) check(baseline, false, false);
    return chain;
}

HostDetails::Load HostDetails::load(const std::string& trackerPath) {
    *this = HostDetails();
    const std::string path = detailsFilePath(trackerPath);
    uint16_t handle = 0;
    // Any result but loaded is handed on as it is, with no handle to close.
    if (const Load opened = openCompanion(path, handle); opened != Load::loaded) return opened;
    // A tracker file that is not laid out as one has no details of its own.
    uint32_t d = 0, f = 0;
    uint64_t binding = 0, size = 0, start = 0;
    if (!trackerBinding(trackerPath, d, f, binding)) {
        fileClose(handle);
        return Load::foreign;
    }
    // Seeking to the end gives the size, and seeking back to the start readies the file for
    // reading.
    bool sound = dos::seekFile(handle, 2, 0, size) == dos::errNone && dos::seekFile(handle, 0, 0, start) == dos::errNone;
    // Bounded by what the format holds for the tracker file's records.
    const uint64_t bound =
        detailsFileHeaderSize + (uint64_t{d} + f) * entrySize + uint64_t{f} * (2 + maxLinkTarget) + 1 + 12 + 32 + 1 + 64;
    // The size is tested before the memory is taken, so a file far larger than its records allow
    // costs no allocation.
    sound = sound && size >= detailsFileHeaderSize && size <= bound && size < maxDetailsBytes;
    std::vector<uint8_t> bytes;
    if (sound) bytes.resize(size);
    for (uint64_t have = 0; sound && have < size;) {
        uint32_t got = 0;
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(size - have, 1 << 16));
        // The end of the file before the measured size is reached, as when it was cut short
        // meanwhile, makes it damaged.
        sound = dos::readFile(handle, bytes.data() + have, want, got) == dos::errNone && got > 0 && got <= want;
        have += got;
    }
    fileClose(handle);
    if (!sound) return Load::damaged;
    return take(std::move(bytes), d, f, binding);
}

// Parses a whole details file against the counts and the binding of the tracker tables it should
// belong to. The object is filled completely or left empty.
HostDetails::Load HostDetails::take(const std::vector<uint8_t>& bytes, uint32_t d, uint32_t f, uint64_t binding) {
    *this = HostDetails();
    const size_t size = bytes.size();
    const uint8_t* p = bytes.data();
    // Version 0 stands for a file too short to have one; the size test that follows also keeps the
    // later ones from reading past the end.
    const uint16_t version = size < detailsFileHeaderSize ? 0 : getWord(p + 8);
    if (size < detailsFileHeaderSize || std::memcmp(p, magic, sizeof magic) != 0 || version < 1 || version > detailsFileVersion ||
        (getWord(p + 10) & ~detailsHashed) != 0 || getLong(p + 28) != 0 ||
        checksumOf(p, size, version) != getHash(p + checksumAt))
        return Load::damaged;
    // Tested after the checksum, so foreign means an intact file made for other tables, and
    // damaged one whose bytes are wrong.
    if (getLong(p + 12) != d || getLong(p + 16) != f || getHash(p + 20) != binding) return Load::foreign;
    const uint8_t* at = p + detailsFileHeaderSize;
    const uint8_t* end = p + size;
    const bool hashed = (getWord(p + 10) & detailsHashed) != 0;
    // For failures after parsing has begun: throws away what was filled so far.
    const auto damaged = [this] {
        *this = HostDetails();
        return Load::damaged;
    };
    const uint64_t entries = uint64_t{d} + f;
    // The entries alone need this much, so the counts are held against the actual size before
    // memory is taken for them.
    if (static_cast<uint64_t>(end - at) < entries * entrySize) return Load::damaged;
    entries_.resize(entries);
    if (hashed) {
        // A hashed file takes at least its entry, a flag and 32 bytes, so the file's size limits
        // the reservation even for a large count.
        hashedFiles_.reserve(std::min<size_t>(f, size / (entrySize + 33)));
        digests_.reserve(hashedFiles_.capacity());
    }
    for (uint32_t n = 0; n < entries; ++n) {
        if (end - at < static_cast<ptrdiff_t>(entrySize)) return damaged();
        const HostDetail detail{getWord(at), getLong(at + 2), getLong(at + 6)};
        at += entrySize;
        const uint32_t place = owners_.place(detail);
        // The 65537th owner pair no longer fits beside the mode. From then on the numbers stand in
        // widePlaces_, with those of the earlier entries copied over, and the upper half of new
        // entries stays 0.
        if (place > 0xFFFF && widePlaces_.empty()) {
            widePlaces_.resize(entries);
            for (uint32_t k = 0; k < n; ++k) widePlaces_[k] = entries_[k] >> 16;
        }
        if (!widePlaces_.empty()) widePlaces_[n] = place;
        entries_[n] = (widePlaces_.empty() ? place << 16 : 0) | detail.mode;
        // Folders come first and have nothing behind their entries; digests and link targets
        // belong to files.
        if (n < d) continue;
        const uint32_t i = n - d;
        const uint16_t type = detail.mode & hostTypeMask;
        if (hashed && type == hostTypeFile) {
            // The end is tested before the flag is read, and a flag of 1 needs 33 bytes: itself
            // and the digest.
            if (at == end || *at > 1 || (*at == 1 && end - at < 33)) return damaged();
            if (*at++ == 1) {
                hashedFiles_.push_back(i);
                std::memcpy(digests_.emplace_back().data(), at, 32);
                at += 32;
            }
        }
        if (type != hostTypeLink) continue;
        uint32_t length = 0;
        for (unsigned shift = 0;; shift += 7) {
            // At most three bytes, with shifts 0, 7 and 14. The bytes 0xAC 0x02 give 44 + 2 * 128
            // = 300.
            if (at == end || shift > 14) return damaged();
            const uint8_t b = *at++;
            length |= uint32_t{b & 0x7Fu} << shift;
            if ((b & 0x80) == 0) break;
        }
        if (length > maxLinkTarget || static_cast<uint64_t>(end - at) < length) return damaged();
        // Added in file order, which leaves targets_ sorted for the binary search in target().
        targets_.push_back(Target{i, static_cast<uint32_t>(targetBytes_.size()), length});
        targetBytes_.append(reinterpret_cast<const char*>(at), length);
        at += length;
    }
    std::optional<ChainLink> link;
    // Version 1 ends after the entries, version 2 adds the link and version 3 the seal; older
    // files still load, without those parts.
    if (version >= 2) {
        if (at == end || *at > 12) return damaged();
        const size_t named = *at++;
        if (named > 0) {
            if (static_cast<size_t>(end - at) < named + 32) return damaged();
            link.emplace();
            link->name.assign(reinterpret_cast<const char*>(at), named);
            std::memcpy(link->sha256.data(), at + named, 32);
            at += named + 32;
        }
    }
    Seal seal = Seal::none;
    if (version >= 3) {
        if (at == end || *at > 1) return damaged();
        if (*at++ == 1) {
            // A sealed file ends with exactly two values of 32 bytes, the tracker file's digest
            // and the seal.
            if (end - at != 64) return damaged();
            ownSha256_.emplace();
            std::memcpy(ownSha256_->data(), at, 32);
            at += 32;
            seal = Seal::unchecked;
            if (platform::sealKeySet()) {
                std::array<uint8_t, 32> mac;
                platform::Seal expected;
                // From the end of the header up to the seal, with the tracker file's digest
                // included, then the header up to the checksum: the order in which emit fed it.
                expected.add(p + detailsFileHeaderSize, static_cast<size_t>(at - p) - detailsFileHeaderSize);
                expected.add(p, checksumAt);
                // A seal that does not hold is no load error: the details are loaded and marked
                // forged, and the caller decides what that means.
                seal = expected.finish(mac) && platform::sameBytes(mac.data(), at, mac.size()) ? Seal::verified : Seal::forged;
            }
            at += 32;
        }
    }
    // Bytes left over mean that the parts were not laid out as the version says.
    if (at != end) return damaged();
    folders_ = d;
    seal_ = seal;
    link_ = std::move(link);
    hashed_ = hashed;
    loaded_ = true;
    return Load::loaded;
}

// Empty both for a file that is no link and for a link kept without a target. The view points into
// targetBytes_ and ends with this object or its next load.
std::string_view HostDetails::target(uint32_t index) const {
    const auto it = std::lower_bound(targets_.begin(), targets_.end(), index, [](const Target& t, uint32_t n) { return t.file < n; });
    if (it == targets_.end() || it->file != index) return {};
    return std::string_view(targetBytes_).substr(it->at, it->length);
}

const uint8_t* HostDetails::sha256(uint32_t index) const {
    const auto it = std::lower_bound(hashedFiles_.begin(), hashedFiles_.end(), index);
    // hashedFiles_ and digests_ grow together, so a file's place in the first is its digest's
    // place in the second. Null means that no digest is known.
    return it == hashedFiles_.end() || *it != index ? nullptr : digests_[it - hashedFiles_.begin()].data();
}

namespace {
const DetailsComparison* activeComparison = nullptr;
}  // namespace

DetailsComparison::DetailsComparison(const HostDetails& reference, const HostDetails* current)
    : reference_(&reference), current_(current != nullptr ? current : &scan_) {
    if (current == nullptr && reference.loaded()) {
        TrackerData& t = qmk.tracker;
        // The scan's details are written to memory and parsed again, so that both sides are
        // indexed in the saved order of the tables. If that fails, scan_ stays unloaded and
        // comparedDetails gives null.
        std::vector<uint8_t> bytes = scanDetails.bytes(t.directoryTable, t.fileTable);
        if (!bytes.empty())
            scan_.take(bytes, t.directoryTable.recordCount, t.fileTable.recordCount,
                       tablesBinding(t.directoryTable, t.fileTable));
    }
    // The comparison made last is the one comparedDetails finds. It keeps pointers to this object
    // and to the details passed in, so these must outlive it.
    activeComparison = this;
}

DetailsComparison::~DetailsComparison() {
    // A comparison made later may have taken the place; it must not be cleared by the end of an
    // earlier one.
    if (activeComparison == this) activeComparison = nullptr;
}

// `cn` counts in the current files and `tn` in the reference's, since the same file may stand at
// different places in the two.
DetailsComparison::Differs DetailsComparison::differ(uint32_t cn, uint32_t tn) const {
    Differs d;
    const HostDetail& now = current_->file(cn);
    const HostDetail& was = reference_->file(tn);
    d.mode = now.mode != was.mode;
    d.owner = now.uid != was.uid || now.gid != was.gid;
    d.target = current_->target(cn) != reference_->target(tn);
    const uint8_t* a = current_->sha256(cn);
    const uint8_t* b = reference_->sha256(tn);
    // With a digest missing on either side both flags stay as they were: nothing is claimed about
    // the contents.
    if (a != nullptr && b != nullptr) {
        d.sameContent = std::memcmp(a, b, 32) == 0;
        d.content = !d.sameContent;
    }
    return d;
}

const DetailsComparison* comparedDetails() {
    // Null unless both sides have details, so callers need no test of their own for a missing
    // file.
    return activeComparison != nullptr && activeComparison->bothSides() ? activeComparison : nullptr;
}

std::string_view userName(uint32_t uid) {
    // Every number is looked up once per run, an unknown one too. The views stay valid because
    // entries are never removed and an unordered_map does not move its elements when it grows.
    static std::unordered_map<uint32_t, std::string> names;
    auto [at, added] = names.try_emplace(uid);
    if (added) at->second = dos::hostUserName(uid).substr(0, maxHostName);
    return at->second;
}

std::string_view groupName(uint32_t gid) {
    // A map apart from that of the users, since the same number can be a user and a group with
    // different names.
    static std::unordered_map<uint32_t, std::string> names;
    auto [at, added] = names.try_emplace(gid);
    if (added) at->second = dos::hostGroupName(gid).substr(0, maxHostName);
    return at->second;
}
