// The merge of two sorted file tables. Both are stored sorted as whole records, so by fileName
// first; same-name records then follow their dirNumber low byte first, which is not path order
// once a table holds 256 folders. Each side therefore hands out a group of same-name records
// in numeric dirNumber order, which is path order (the directory table is sorted by path), and
// the merge tells equal names apart by their directories' paths.
#include "tracker/compare.h"
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include "qmk_data/alerts.h"
#include "qmk_data/qmk_data.h"
#include "tracker/exclusions.h"
#include "tracker/host_details.h"
#include "tracker/name_file.h"
#include "tracker/scanner.h"
#include "tracker/tracker_files.h"

namespace {

constexpr const char programExtensions[] = "EXECOMBINOVL";
constexpr const char* readErrorAlert = " Error: Reading Tracker File.";

using Line = std::array<uint8_t, wideFileLineSize>;  // a file record and its line end, of either format
// Up to this many changes (192 KiB of them) a comparison keeps what its first merge found; more
// are merged again for each section, whose output then costs more than the merge.
constexpr size_t maxLogged = 1 << 12;
enum class Read { record, end, failed };

// Directory records by their 1-based number, so that a lookup costs no walk.
std::vector<const DirectoryRecord*> indexDirectories(RecordList& list) {
    std::vector<const DirectoryRecord*> index;
    index.reserve(list.recordCount);
    listGoTo(list, 0);
    while (uint8_t* record = listNext(list))
        index.push_back(reinterpret_cast<const DirectoryRecord*>(record));
    listGoTo(list, 0);
    return index;
}

// The record fields the merge reads, in one place.
// A folder number is an index into its own file's folder table, read in that table's format.
uint32_t dirNumberOf(const FileRecord& file, TrackerFormat format) { return recordDirNumber(file, format); }
int compareNames(const FileRecord& a, const FileRecord& b) {
    return std::memcmp(a.fileName, b.fileName, sizeof a.fileName);
}
// Time, date and size, and the attributes where they count.
bool recordsDiffer(const FileRecord& current, const FileRecord& tracker) {
    const bool attributesDiffer =
        qmk.shell.switches.compareAttributesOn && current.fileAttributes != tracker.fileAttributes;
    return attributesDiffer || std::memcmp(current.fileTime, tracker.fileTime, 8) != 0;
}
// Whether a pair differs: by its records, or only by its details (with details on both sides,
// a file whose mode, owner or link target changed is modified too).
enum class Differ { no, records, details };
Differ differOf(const FileRecord& current, uint32_t cn, const FileRecord& tracker, uint32_t tn,
                const DetailsComparison* details) {
    if (recordsDiffer(current, tracker)) return Differ::records;
    return details != nullptr && details->differ(cn, tn).any() ? Differ::details : Differ::no;
}
// The 8.3 name up to its first blank.
std::string_view shortNameOf(const FileRecord& file) {
    size_t n = 0;
    while (n < sizeof file.fileName && file.fileName[n] != ' ' && file.fileName[n] != 0) ++n;
    return std::string_view(file.fileName, n);
}

const DirectoryRecord* directoryOf(const std::vector<const DirectoryRecord*>& index, const FileRecord& file,
                                   TrackerFormat format) {
    const uint32_t n = dirNumberOf(file, format);
    return n >= 1 && n <= index.size() ? index[n - 1] : nullptr;
}

// Each directory's place in the path order of both tables together (equal paths share one),
// by directory number less one: the merge compares two numbers instead of two 60-byte paths
// that lie far apart in memory. Empty when a table is not strictly in path order (a damaged
// file), where the merge compares the paths themselves.
struct PathRanks {
    std::vector<uint32_t> current, tracker;
};
PathRanks rankDirectories(const std::vector<const DirectoryRecord*>& current,
                          const std::vector<const DirectoryRecord*>& tracker) {
    auto compare = [](const DirectoryRecord* a, const DirectoryRecord* b) {
        return std::memcmp(a->dirPath, b->dirPath, sizeof a->dirPath);
    };
    auto ordered = [&](const std::vector<const DirectoryRecord*>& index) {
        for (size_t i = 1; i < index.size(); ++i)
            if (compare(index[i - 1], index[i]) >= 0) return false;
        return true;
    };
    PathRanks ranks;
    if (!ordered(current) || !ordered(tracker)) return ranks;
    ranks.current.resize(current.size());
    ranks.tracker.resize(tracker.size());
    size_t i = 0, j = 0;
    for (uint32_t rank = 0; i < current.size() || j < tracker.size(); ++rank) {
        const int order = i == current.size() ? 1 : j == tracker.size() ? -1 : compare(current[i], tracker[j]);
        if (order <= 0) ranks.current[i++] = rank;
        if (order >= 0) ranks.tracker[j++] = rank;
    }
    return ranks;
}

// A side's record as it is held: a copy of a streamed line, or the address of a record in memory.
const FileRecord* asFile(const Line& line) { return reinterpret_cast<const FileRecord*>(line.data()); }
const FileRecord* asFile(const FileRecord* record) { return record; }

// The kept names of the records that a merge side has read and not yet passed, each decoded as
// it is read: in stored order, which the name files decode fastest in, while the merge asks in
// its own order within a group of same-name records.
class NameRun {
public:
    using Kept = std::function<std::string_view(uint32_t number, const FileRecord& record)>;
    explicit NameRun(Kept kept) : kept_(std::move(kept)) {}
    void read(uint32_t number, const FileRecord& record) {
        if (ends_.empty()) first_ = number;
        text_.append(kept_(number, record));
        ends_.push_back(static_cast<uint32_t>(text_.size()));
    }
    // The records before `number` are passed.
    void passTo(uint32_t number) {
        const size_t drop = std::min<size_t>(number - first_, ends_.size());
        if (drop == 0) return;
        const uint32_t cut = ends_[drop - 1];
        text_.erase(0, cut);
        ends_.erase(ends_.begin(), ends_.begin() + static_cast<ptrdiff_t>(drop));
        for (uint32_t& end : ends_) end -= cut;
        first_ = number;
    }
    std::string_view at(uint32_t number) const {
        const size_t k = number - first_;
        const uint32_t begin = k == 0 ? 0 : ends_[k - 1];
        return std::string_view(text_).substr(begin, ends_[k] - begin);
    }

private:
    Kept kept_;
    std::string text_;
    std::vector<uint32_t> ends_;  // per record from first_: where its name ends in text_
    uint32_t first_ = 0;
};

// One side of the merge: reads records in stored order and hands them out in merge order, one
// group of same-name records at a time. A failed read ends the side after the records before it.
template <class Slot, class Reader>
class MergeSide {
public:
    MergeSide(Reader read, TrackerFormat format, NameRun* names) : read_(read), format_(format), names_(names) {}

    // The next record in merge order; nullptr when the side has ended or failed.
    const FileRecord* take() {
        if (next_ == group_.size() && !loadGroup()) return nullptr;
        const Held& held = group_[next_++];
        taken_ = held.number;
        return asFile(held.slot);
    }
    // The stored position (from 0) of the record that take() gave last.
    uint32_t number() const { return taken_; }
    // A read failed: once take() gives nullptr, the side ended by that failure.
    bool failed() const { return state_ == Read::failed; }

private:
    struct Held {
        Slot slot;
        uint32_t number;
    };
    bool readOne(Held& held) {
        if (state_ != Read::record) return false;
        state_ = read_(held.slot);
        held.number = count_++;
        if (state_ != Read::record) return false;
        if (names_ != nullptr) names_->read(held.number, *asFile(held.slot));
        return true;
    }
    bool loadGroup() {
        group_.clear();
        next_ = 0;
        if (!havePending_ && !readOne(pending_)) return false;
        if (names_ != nullptr) names_->passTo(pending_.number);
        group_.push_back(pending_);
        havePending_ = false;
        while (readOne(pending_)) {
            if (compareNames(*asFile(pending_.slot), *asFile(group_[0].slot)) != 0) {
                havePending_ = true;
                break;
            }
            group_.push_back(pending_);
        }
        // Below 256 folders the stored order is already the numeric one.
        auto byNumber = [this](const Held& a, const Held& b) {
            return dirNumberOf(*asFile(a.slot), format_) < dirNumberOf(*asFile(b.slot), format_);
        };
        if (!std::is_sorted(group_.begin(), group_.end(), byNumber)) std::sort(group_.begin(), group_.end(), byNumber);
        return true;
    }

    Reader read_;
    TrackerFormat format_;
    NameRun* names_;
    Read state_ = Read::record;
    std::vector<Held> group_;
    size_t next_ = 0;
    Held pending_{};
    bool havePending_ = false;
    uint32_t count_ = 0;
    uint32_t taken_ = 0;
};

template <class Slot, class Reader>
MergeSide<Slot, Reader> mergeSide(Reader read, TrackerFormat format, NameRun* names) {
    return MergeSide<Slot, Reader>(read, format, names);
}

// The merge of the two sides in DOS order, once through: `pair` for two records of the same 8.3
// name in directories of the same DOS path, `alone` (current, tracker; one of them null) for a
// record without one. The stored positions of the records go with them. False when the tracker
// side ended by a failed read; Esc ends the merge at its next step. With `currentNames` and
// `trackerNames`, each side's records are told to them as they are read.
template <class Pair, class Alone>
bool mergeSides(TrackerFile& reference, const std::vector<const DirectoryRecord*>& currentIndex,
                const std::vector<const DirectoryRecord*>& trackerIndex, const Pair& pair, const Alone& alone,
                NameRun* currentNames = nullptr, NameRun* trackerNames = nullptr) {
    TrackerData& t = qmk.tracker;
    const PathRanks ranks = rankDirectories(currentIndex, trackerIndex);
    const bool ranked = !ranks.current.empty() && !ranks.tracker.empty();
    const TrackerFormat currentFormat = formatOf(t.fileTable), trackerFormat = reference.format;

    if (!seekFileTable(reference)) {
        postAlert(readErrorAlert);
        if (reference.stop.fault == TrackerFault::none)
            reference.stop = {TrackerFault::unreadable, 1, fileTableStart(reference)};
        return false;
    }
    listGoTo(t.fileTable, 0);
    auto currentSide = mergeSide<const FileRecord*>([&](const FileRecord*& record) {
        record = reinterpret_cast<const FileRecord*>(listNext(t.fileTable));
        return record != nullptr ? Read::record : Read::end;
    }, currentFormat, currentNames);
    // The tracker side is streamed; where it falls short of a sound end, reference.stop says so.
    auto trackerSide = mergeSide<Line>([&](Line& line) {
        switch (readCheckedRecord(reference, line.data())) {
            case RecordRead::record: return Read::record;
            case RecordRead::end: return Read::end;
            case RecordRead::stopped: break;
        }
        return Read::failed;
    }, trackerFormat, trackerNames);

    const FileRecord* current = currentSide.take();
    const FileRecord* tracker = trackerSide.take();
    auto nextTracker = [&] {
        tracker = trackerSide.take();
        return tracker != nullptr || !trackerSide.failed();
    };
    if (tracker == nullptr && trackerSide.failed()) return false;
    while (current != nullptr || tracker != nullptr) {
        if (escapePressed) return true;
        int order = 1;  // tracker higher: the current record is alone
        if (current == nullptr) {
            order = -1;
        } else if (tracker != nullptr) {
            order = compareNames(*tracker, *current);
            if (order == 0) {
                const DirectoryRecord* currentDirectory = directoryOf(currentIndex, *current, currentFormat);
                const DirectoryRecord* trackerDirectory = directoryOf(trackerIndex, *tracker, trackerFormat);
                if (currentDirectory == nullptr || trackerDirectory == nullptr) {
                    order = currentDirectory == nullptr ? 1 : -1;
                } else if (ranked) {
                    const uint32_t a = ranks.current[dirNumberOf(*current, currentFormat) - 1];
                    const uint32_t b = ranks.tracker[dirNumberOf(*tracker, trackerFormat) - 1];
                    order = a < b ? 1 : a > b ? -1 : 0;
                } else {
                    order = -std::memcmp(currentDirectory->dirPath, trackerDirectory->dirPath, 60);
                }
            }
        }
        if (order < 0) {
            alone(nullptr, 0, tracker, trackerSide.number());
            if (!nextTracker()) return false;
        } else if (order > 0) {
            alone(current, currentSide.number(), nullptr, 0);
            current = currentSide.take();
        } else {
            pair(current, currentSide.number(), tracker, trackerSide.number());
            current = currentSide.take();
            if (!nextTracker()) return false;
        }
    }
    return true;
}

}  // namespace

// What the identity of the two sides takes: each side's names, each folder's place among the
// host paths of both, and what one merge found where the DOS merge and the host paths disagree.
struct HostIdentity::State {
    const HostNames* reference = nullptr;
    const HostNames* current = nullptr;  // null: the scan in memory, whose names are below
    bool scanNamed = false;
    std::vector<uint32_t> scanNameAt;     // per current record: place of its name in scanNames + 1, or 0
    mutable char scanName[maxHostName];   // the one asked for last

    bool resolved = false;
    // Per directory record (by number less one): the same number for the same drive and host
    // path on both sides.
    std::vector<uint32_t> currentFolder, trackerFolder;
    // Current records that the DOS merge paired with another file; tracker records matched
    // with a current record that the DOS merge did not pair them with.
    std::vector<bool> currentOpen, trackerMatched;
    struct Matched {
        Line line;
        uint32_t number;
    };
    std::vector<Matched> matched;
    std::unordered_map<uint32_t, uint32_t> matchOf;  // current position -> index in matched

    // Every change of one whole merge, of all kinds in merge order, so that the sections, the
    // moves and the counts that follow take them without merging again. Kept only while the
    // merge that made it ended soundly and it stays small.
    struct Logged {
        Line line;  // the tracker record, where the change has one
        const FileRecord* current;
        uint32_t currentNumber, trackerNumber;
        ChangeKind kind;
        bool hasTracker;
        bool byDetails;  // modified only by its details
    };
    struct Log {
        std::vector<Logged> changes;
        const TrackerFile* reference = nullptr;
        // The details the merge compared (null: none), and whether attributes counted.
        const HostDetails* detailsReference = nullptr;
        const HostDetails* detailsCurrent = nullptr;
        bool attributes = false;
        bool complete = false;
    };
    Log log;
    bool logTooLong = false;  // a merge found more changes than a log keeps: none is made again

    std::string_view currentKept(uint32_t index, const FileRecord& record) const {
        if (current != nullptr) return current->keptName(index, record.fileName);
        return index < scanNameAt.size() && scanNameAt[index] != 0
                   ? std::string_view(scanName, scanNames.keptNameAt(scanNameAt[index] - 1, scanName))
                   : std::string_view{};
    }
    std::string_view trackerKept(uint32_t index, const FileRecord& record) const {
        return reference->keptName(index, record.fileName);
    }
    bool named() const { return reference->loaded() && (current != nullptr ? current->loaded() : scanNamed); }

    void numberFolders(const std::vector<const DirectoryRecord*>& currentIndex,
                       const std::vector<const DirectoryRecord*>& trackerIndex);
    // Resolves the identity in one merge, which also makes the log of its changes as compared
    // with `details` (unless Esc is pending).
    void resolve(TrackerFile& reference, const std::vector<const DirectoryRecord*>& currentIndex,
                 const std::vector<const DirectoryRecord*>& trackerIndex, const DetailsComparison* details);
    // A new log, for a merge of `reference` with `details`.
    void startLog(const TrackerFile& reference, const DetailsComparison* details) {
        log = Log();
        log.reference = &reference;
        log.attributes = qmk.shell.switches.compareAttributesOn;
        if (details != nullptr) {
            log.detailsReference = &details->reference();
            log.detailsCurrent = &details->current();
        }
    }
    // One change more for the log (a tracker record of `format`); false, the log let go, when
    // it would hold more than it keeps.
    bool logChange(ChangeKind kind, const FileRecord* c, uint32_t cn, const FileRecord* t, uint32_t tn, bool byDetails,
                   TrackerFormat format) {
        if (log.changes.size() == maxLogged) {
            logTooLong = true;
            log = Log();
            return false;
        }
        Logged& entry = log.changes.emplace_back();
        entry.current = c;
        entry.currentNumber = c != nullptr ? cn : 0;
        entry.trackerNumber = t != nullptr ? tn : 0;
        entry.kind = kind;
        entry.hasTracker = t != nullptr;
        entry.byDetails = byDetails;
        if (t != nullptr) std::memcpy(entry.line.data(), t, fileRecordSizeOf(format));
        return true;
    }
};

namespace {

HostIdentity::State* activeIdentity = nullptr;

// A folder's key: its drive and host path, or, where its host path is not known, its DOS path,
// so that it meets only the same DOS path.
struct FolderKey {
    char drive;
    bool known;
    std::string_view text;
    bool operator==(const FolderKey&) const = default;
    size_t hash() const {
        return std::hash<std::string_view>{}(text) ^ (static_cast<size_t>(static_cast<uint8_t>(drive)) << 1 | known) * 0x9E3779B97F4A7C15ull;
    }
};
FolderKey folderKey(const DirectoryRecord& directory, std::string_view hostPath) {
    return hostPath.empty() ? FolderKey{directory.dirPath[0], false, std::string_view(directory.dirPath, sizeof directory.dirPath)}
                            : FolderKey{directory.dirPath[0], true, hostPath};
}

// A file's identity: its folder's number and its host name (its kept name, or else its 8.3 name),
// and a hash of the two to find it by.
struct FileKey {
    uint32_t folder;
    std::string_view name;
    uint64_t hash() const { return std::hash<std::string_view>{}(name) ^ (folder + 1) * 0x9E3779B97F4A7C15ull; }
};
FileKey fileKey(uint32_t folder, std::string_view kept, const FileRecord& file) {
    return FileKey{folder, kept.empty() ? shortNameOf(file) : kept};
}

}  // namespace

void HostIdentity::State::numberFolders(const std::vector<const DirectoryRecord*>& currentIndex,
                                        const std::vector<const DirectoryRecord*>& trackerIndex) {
    // The tracker side's folders by key in an open table of their numbers (0: empty), whose
    // keys are views of the names and records that stay while the comparison lasts.
    const auto trackerKey = [&](uint32_t k) { return folderKey(*trackerIndex[k], reference->folderPath(k + 1)); };
    size_t size = 16;
    while (size < 2 * trackerIndex.size()) size *= 2;
    std::vector<uint32_t> slots(size, 0);
    auto slotOf = [&](const FolderKey& key) -> uint32_t& {
        for (size_t at = key.hash() & (size - 1);; at = (at + 1) & (size - 1))
            if (slots[at] == 0 || trackerKey(slots[at] - 1) == key) return slots[at];
    };
    trackerFolder.resize(trackerIndex.size());
    for (uint32_t k = 0; k < trackerIndex.size(); ++k) {
        uint32_t& slot = slotOf(trackerKey(k));
        if (slot == 0) slot = k + 1;
        trackerFolder[k] = slot - 1;
    }
    currentFolder.resize(currentIndex.size());
    char path[maxHostPath];
    for (uint32_t k = 0; k < currentIndex.size(); ++k) {
        const std::string_view hostPath =
            current != nullptr ? current->folderPath(k + 1)
                               : std::string_view(path, scanNames.directoryHostPath(*currentIndex[k], formatOf(qmk.tracker.fileTable), path));
        const uint32_t slot = slotOf(folderKey(*currentIndex[k], hostPath));
        currentFolder[k] = slot != 0 ? slot - 1 : static_cast<uint32_t>(trackerIndex.size() + k);
    }
}

// One merge in DOS order: a pair of the DOS merge that is one file stays a pair; every other
// record is matched by its key among the others. Records past a failed read are not seen (the
// sections stop there too).
void HostIdentity::State::resolve(TrackerFile& file, const std::vector<const DirectoryRecord*>& currentIndex,
                                  const std::vector<const DirectoryRecord*>& trackerIndex,
                                  const DetailsComparison* details) {
    resolved = true;
    numberFolders(currentIndex, trackerIndex);
    currentOpen.assign(qmk.tracker.fileTable.recordCount, false);
    // The records left over on either side, by the hash of their key: a hash finds, the key
    // decides. The tracker side's records are copied (the stream moves on), the current side's
    // stay in its table; the names of their keys are kept in otherNames.
    struct Other {
        uint64_t hash;
        uint32_t index;  // in matched, or the current record's position
        uint32_t folder;
        uint32_t nameAt;
        uint32_t nameLength;
        bool operator<(const Other& o) const { return hash < o.hash; }
    };
    std::vector<Other> trackerOthers, currentOthers;
    std::string otherNames;
    // A record that names no folder (the merge passes such current records over) is no file
    // of any folder.
    const TrackerFormat currentFormat = formatOf(qmk.tracker.fileTable), trackerFormat = file.format;
    auto folderOf = [](const std::vector<uint32_t>& folders, const FileRecord& record, TrackerFormat format) {
        const uint32_t n = dirNumberOf(record, format);
        return n >= 1 && n <= folders.size() ? folders[n - 1] : UINT32_MAX;
    };
    NameRun currentRun([this](uint32_t number, const FileRecord& record) { return currentKept(number, record); });
    NameRun trackerRun([this](uint32_t number, const FileRecord& record) { return trackerKept(number, record); });
    auto other = [&](uint32_t index, uint32_t folder, std::string_view kept, const FileRecord& record) {
        const FileKey key = fileKey(folder, kept, record);
        const auto at = static_cast<uint32_t>(otherNames.size());
        otherNames.append(key.name);
        return Other{key.hash(), index, folder, at, static_cast<uint32_t>(key.name.size())};
    };
    auto nameOf = [&](const Other& o) { return std::string_view(otherNames).substr(o.nameAt, o.nameLength); };

    // The changes in merge order as they are known during the merge: a record left over is
    // logged as new or missing, and made modified, or dropped, once the others are matched.
    bool logging = !escapePressed && !logTooLong;
    if (logging) startLog(file, details);
    auto logged = [&](ChangeKind kind, const FileRecord* c, uint32_t cn, const FileRecord* t, uint32_t tn, bool byDetails) {
        logging = logging && logChange(kind, c, cn, t, tn, byDetails, trackerFormat);
    };
    auto addCurrent = [&](const FileRecord& record, uint32_t number) {
        currentOthers.push_back(other(number, folderOf(currentFolder, record, currentFormat), currentRun.at(number), record));
        logged(ChangeKind::newFile, &record, number, nullptr, 0, false);
    };
    auto addTracker = [&](const FileRecord& record, uint32_t number) {
        matched.push_back(Matched{{}, number});
        std::memcpy(matched.back().line.data(), &record, fileRecordSizeOf(trackerFormat));
        trackerOthers.push_back(other(static_cast<uint32_t>(matched.size() - 1), folderOf(trackerFolder, record, trackerFormat),
                                      trackerRun.at(number), record));
        logged(ChangeKind::missing, nullptr, 0, &record, number, false);
    };
    auto pair = [&](const FileRecord* c, uint32_t cn, const FileRecord* t, uint32_t tn) {
        if (folderOf(currentFolder, *c, currentFormat) == folderOf(trackerFolder, *t, trackerFormat) &&
            currentRun.at(cn) == trackerRun.at(tn)) {
            if (const Differ d = differOf(*c, cn, *t, tn, details); d != Differ::no)
                logged(ChangeKind::modified, c, cn, t, tn, d == Differ::details);
            return;
        }
        // Two files of one DOS path: each stands for itself.
        currentOpen[cn] = true;
        addCurrent(*c, cn);
        addTracker(*t, tn);
    };
    auto alone = [&](const FileRecord* c, uint32_t cn, const FileRecord* t, uint32_t tn) {
        if (c != nullptr) addCurrent(*c, cn);
        else addTracker(*t, tn);
    };
    const bool sound = mergeSides(file, currentIndex, trackerIndex, pair, alone, &currentRun, &trackerRun);
    logging = logging && sound && !escapePressed;

    // Each current record left over takes the tracker record of its key, once; only the tracker
    // records so matched are kept.
    std::sort(trackerOthers.begin(), trackerOthers.end());
    std::vector<bool> taken(matched.size(), false);
    std::vector<Matched> kept;
    for (const Other& c : currentOthers) {
        const Other probe{c.hash, 0, 0, 0, 0};
        for (auto at = std::lower_bound(trackerOthers.begin(), trackerOthers.end(), probe);
             at != trackerOthers.end() && at->hash == c.hash; ++at) {
            const Matched& m = matched[at->index];
            if (taken[at->index] || at->folder != c.folder || nameOf(*at) != nameOf(c)) continue;
            taken[at->index] = true;
            if (m.number >= trackerMatched.size()) trackerMatched.resize(m.number + 1, false);
            trackerMatched[m.number] = true;
            matchOf.emplace(c.index, static_cast<uint32_t>(kept.size()));
            kept.push_back(m);
            break;
        }
    }
    matched.swap(kept);
    if (!logging) {
        log = Log();
        return;
    }
    // A current record matched is modified where it differs, or no change; a tracker record
    // matched was told there.
    size_t to = 0;
    for (Logged& entry : log.changes) {
        if (entry.kind == ChangeKind::newFile) {
            if (const auto found = matchOf.find(entry.currentNumber); found != matchOf.end()) {
                const Matched& m = matched[found->second];
                const Differ d = differOf(*entry.current, entry.currentNumber, *asFile(m.line), m.number, details);
                if (d == Differ::no) continue;
                entry.kind = ChangeKind::modified;
                entry.line = m.line;
                entry.trackerNumber = m.number;
                entry.hasTracker = true;
                entry.byDetails = d == Differ::details;
            }
        } else if (entry.kind == ChangeKind::missing && entry.trackerNumber < trackerMatched.size() &&
                   trackerMatched[entry.trackerNumber]) {
            continue;
        }
        log.changes[to++] = entry;
    }
    log.changes.resize(to);
    log.complete = true;
}

HostIdentity::HostIdentity(const HostNames& reference, const HostNames* current) : state_(new State) {
    state_->reference = &reference;
    state_->current = current;
    if (current == nullptr) {
        TrackerData& t = qmk.tracker;
        State& s = *state_;
        s.scanNameAt.assign(t.fileTable.recordCount, 0);
        s.scanNamed = scanNames.keptPlaces(t.directoryTable, t.fileTable,
                                           [&s](uint32_t index, uint32_t place) { s.scanNameAt[index] = place + 1; });
    }
    activeIdentity = state_.get();
}

HostIdentity::~HostIdentity() {
    if (activeIdentity == state_.get()) activeIdentity = nullptr;
}

bool HostIdentity::byHostPath() const { return state_->named(); }

void HostIdentity::folderChanges(const std::function<void(bool isNew, uint32_t dirNumber)>& take) const {
    const State& s = *state_;
    if (!s.named() || !s.resolved) return;
    // A current folder numbered past the tracker side's met none of them.
    const auto trackerFolders = static_cast<uint32_t>(s.trackerFolder.size());
    std::vector<bool> met(trackerFolders, false);
    for (uint32_t k = 0; k < s.currentFolder.size(); ++k) {
        if (s.currentFolder[k] >= trackerFolders) take(true, k + 1);
        else met[s.currentFolder[k]] = true;
    }
    for (uint32_t k = 0; k < trackerFolders; ++k)
        if (!met[s.trackerFolder[k]]) take(false, k + 1);
}

bool isProgramFile(const char* name12) {
    const char* dot = static_cast<const char*>(std::memchr(name12, '.', 9));
    if (dot == nullptr) return false;
    for (const char* group = programExtensions; *group != 0; group += 3)
        if (std::memcmp(dot + 1, group, 3) == 0) return true;
    return false;
}

namespace {

// A change whose file a pattern leaves out, by the host path of its side's names: the scan in
// memory left those out itself; a side without names cannot be told by host path and keeps all.
bool changeLeftOut(const Change& change, TrackerFormat trackerFormat) {
    if (runExclusions.empty() || activeIdentity == nullptr) return false;
    auto leftOut = [](const HostNames* names, const FileRecord* file, uint32_t number, TrackerFormat format) {
        std::string path;
        return file != nullptr && names != nullptr && names->loaded() &&
               names->filePath(number, dirNumberOf(*file, format), file->fileName, path) && runExclusions.excludesFile(path);
    };
    return leftOut(activeIdentity->current, change.currentFile, change.currentNumber, formatOf(qmk.tracker.fileTable)) ||
           leftOut(activeIdentity->reference, change.trackerFile, change.trackerNumber, trackerFormat);
}

}  // namespace

bool compareSection(TrackerFile& reference, ChangeKind kind, const ChangeSink& sink) {
    return compareSections(reference, changeKindBit(kind), sink);
}

bool compareSections(TrackerFile& reference, uint8_t kinds, const ChangeSink& sink) {
    TrackerData& t = qmk.tracker;
    const auto currentIndex = indexDirectories(t.directoryTable);
    const auto trackerIndex = indexDirectories(t.trackerDirectories);
    const DetailsComparison* details = comparedDetails();
    HostIdentity::State* identity = activeIdentity != nullptr && activeIdentity->named() ? activeIdentity : nullptr;
    if (identity != nullptr && !identity->resolved) identity->resolve(reference, currentIndex, trackerIndex, details);

    const TrackerFormat currentFormat = formatOf(t.fileTable), trackerFormat = reference.format;
    auto emitted = [&](ChangeKind found, const FileRecord* currentFile, uint32_t currentNumber,
                       const FileRecord* trackerFile, uint32_t trackerNumber) {
        if ((changeKindBit(found) & kinds) == 0) return;
        Change change{found, currentFile, trackerFile,
                      currentFile ? directoryOf(currentIndex, *currentFile, currentFormat) : nullptr,
                      trackerFile ? directoryOf(trackerIndex, *trackerFile, trackerFormat) : nullptr,
                      currentFile ? currentNumber : 0, trackerFile ? trackerNumber : 0};
        if (changeLeftOut(change, trackerFormat)) return;
        sink(change);
    };

    // What an earlier merge of this comparison found, where it compared what this one would:
    // the same details, or details where this one has none (its changes by details alone left
    // out).
    HostIdentity::State* state = activeIdentity;
    if (state != nullptr && state->log.complete && state->log.reference == &reference &&
        state->log.attributes == qmk.shell.switches.compareAttributesOn &&
        (details == nullptr ||
         (&details->reference() == state->log.detailsReference && &details->current() == state->log.detailsCurrent))) {
        for (const HostIdentity::State::Logged& c : state->log.changes) {
            if (escapePressed) return true;
            if (c.byDetails && details == nullptr) continue;
            emitted(c.kind, c.current, c.currentNumber, c.hasTracker ? asFile(c.line) : nullptr, c.trackerNumber);
        }
        return true;
    }
    // Otherwise this merge makes the log, unless Esc is pending, which ends it at once.
    bool logging = state != nullptr && !escapePressed && !state->logTooLong;
    if (logging) state->startLog(reference, details);

    auto emit = [&](ChangeKind found, const FileRecord* currentFile, uint32_t currentNumber,
                    const FileRecord* trackerFile, uint32_t trackerNumber, bool byDetails) {
        logging = logging && state->logChange(found, currentFile, currentNumber, trackerFile, trackerNumber, byDetails, trackerFormat);
        emitted(found, currentFile, currentNumber, trackerFile, trackerNumber);
    };
    auto alone = [&](const FileRecord* c, uint32_t cn, const FileRecord* tr, uint32_t tn) {
        if (c == nullptr) {
            // A tracker record matched with another current record was reported there.
            if (identity == nullptr || tn >= identity->trackerMatched.size() || !identity->trackerMatched[tn])
                emit(ChangeKind::missing, nullptr, 0, tr, tn, false);
            return;
        }
        if (identity != nullptr && !identity->matchOf.empty()) {
            if (const auto found = identity->matchOf.find(cn); found != identity->matchOf.end()) {
                const auto& m = identity->matched[found->second];
                if (const Differ d = differOf(*c, cn, *asFile(m.line), m.number, details); d != Differ::no)
                    emit(ChangeKind::modified, c, cn, asFile(m.line), m.number, d == Differ::details);
                return;
            }
        }
        emit(ChangeKind::newFile, c, cn, nullptr, 0, false);
    };
    auto pair = [&](const FileRecord* c, uint32_t cn, const FileRecord* tr, uint32_t tn) {
        if (identity != nullptr && identity->currentOpen[cn]) {
            // Two files of one DOS path: each stands for itself.
            alone(c, cn, nullptr, 0);
            alone(nullptr, 0, tr, tn);
        } else if (const Differ d = differOf(*c, cn, *tr, tn, details); d != Differ::no) {
            emit(ChangeKind::modified, c, cn, tr, tn, d == Differ::details);
        }
    };
    const bool sound = mergeSides(reference, currentIndex, trackerIndex, pair, alone);
    // A merge that Esc cut short, or that stopped at a damaged record, keeps no log.
    if (logging) state->log.complete = sound && !escapePressed;
    return sound;
}
