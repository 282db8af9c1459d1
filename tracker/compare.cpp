// The merge of two sorted file tables. Both are stored sorted as whole records, so by fileName
// first; same-name records then follow their dirNumber low byte first, which is not path order
// once a table holds 256 folders. Each side therefore hands out a group of same-name records
// in numeric dirNumber order, which is path order (the directory table is sorted by path), and
// the merge tells equal names apart by their directories' paths.
#include "tracker/compare.h"
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>
#include "qmk_data/alerts.h"
#include "qmk_data/qmk_data.h"
#include "tracker/scanner.h"
#include "tracker/tracker_files.h"

namespace {

constexpr const char programExtensions[] = "EXECOMBINOVL";
constexpr const char* readErrorAlert = " Error: Reading Tracker File.";

using Line = std::array<uint8_t, wideFileLineSize>;  // a file record and its line end, of either format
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

// A folder number is an index into its own file's folder table: each side reads its own in the
// format of its own table.
const DirectoryRecord* directoryOf(const std::vector<const DirectoryRecord*>& index, const FileRecord& file,
                                   TrackerFormat format) {
    const uint32_t n = recordDirNumber(file, format);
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

// One side of the merge: reads records in stored order and hands them out in merge order, one
// group of same-name records at a time. A failed read ends the side after the records before it.
template <class Slot, class Reader>
class MergeSide {
public:
    MergeSide(Reader read, TrackerFormat format) : read_(read), format_(format) {}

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
        return state_ == Read::record;
    }
    bool loadGroup() {
        group_.clear();
        next_ = 0;
        if (!havePending_ && !readOne(pending_)) return false;
        group_.push_back(pending_);
        havePending_ = false;
        while (readOne(pending_)) {
            if (std::memcmp(asFile(pending_.slot)->fileName, asFile(group_[0].slot)->fileName,
                            sizeof FileRecord::fileName) != 0) {
                havePending_ = true;
                break;
            }
            group_.push_back(pending_);
        }
        // Below 256 folders the stored order is already the numeric one.
        auto byNumber = [this](const Held& a, const Held& b) {
            return recordDirNumber(*asFile(a.slot), format_) < recordDirNumber(*asFile(b.slot), format_);
        };
        if (!std::is_sorted(group_.begin(), group_.end(), byNumber)) std::sort(group_.begin(), group_.end(), byNumber);
        return true;
    }

    Reader read_;
    TrackerFormat format_;
    Read state_ = Read::record;
    std::vector<Held> group_;
    size_t next_ = 0;
    Held pending_{};
    bool havePending_ = false;
    uint32_t count_ = 0;
    uint32_t taken_ = 0;
};

template <class Slot, class Reader>
MergeSide<Slot, Reader> mergeSide(Reader read, TrackerFormat format) {
    return MergeSide<Slot, Reader>(read, format);
}

}  // namespace

bool isProgramFile(const char* name12) {
    const char* dot = static_cast<const char*>(std::memchr(name12, '.', 9));
    if (dot == nullptr) return false;
    for (const char* group = programExtensions; *group != 0; group += 3)
        if (std::memcmp(dot + 1, group, 3) == 0) return true;
    return false;
}

bool compareSection(TrackerFile& reference, ChangeKind kind, const ChangeSink& sink) {
    TrackerData& t = qmk.tracker;
    const auto currentIndex = indexDirectories(t.directoryTable);
    const auto trackerIndex = indexDirectories(t.trackerDirectories);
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
    }, currentFormat);
    // The tracker side is streamed; where it falls short of a sound end, reference.stop says so.
    auto trackerSide = mergeSide<Line>([&](Line& line) {
        switch (readCheckedRecord(reference, line.data())) {
            case RecordRead::record: return Read::record;
            case RecordRead::end: return Read::end;
            case RecordRead::stopped: break;
        }
        return Read::failed;
    }, trackerFormat);

    auto emit = [&](ChangeKind found, const FileRecord* currentFile, const FileRecord* trackerFile) {
        if (found != kind) return;
        Change change{found, currentFile, trackerFile,
                      currentFile ? directoryOf(currentIndex, *currentFile, currentFormat) : nullptr,
                      trackerFile ? directoryOf(trackerIndex, *trackerFile, trackerFormat) : nullptr,
                      currentFile ? currentSide.number() : 0, trackerFile ? trackerSide.number() : 0};
        sink(change);
    };

    const FileRecord* current = currentSide.take();
    const FileRecord* tracker = trackerSide.take();
    auto nextTracker = [&] {
        tracker = trackerSide.take();
        return tracker != nullptr || !trackerSide.failed();
    };
    if (tracker == nullptr && trackerSide.failed()) return false;
    while (current != nullptr || tracker != nullptr) {
        if (escapePressed) return true;
        if (tracker == nullptr) {
            emit(ChangeKind::newFile, current, nullptr);
            current = currentSide.take();
            continue;
        }
        if (current == nullptr) {
            emit(ChangeKind::missing, nullptr, tracker);
            if (!nextTracker()) return false;
            continue;
        }
        int order = std::memcmp(tracker->fileName, current->fileName, sizeof tracker->fileName);
        if (order == 0) {
            const DirectoryRecord* currentDirectory = directoryOf(currentIndex, *current, currentFormat);
            const DirectoryRecord* trackerDirectory = directoryOf(trackerIndex, *tracker, trackerFormat);
            if (currentDirectory == nullptr) {
                order = 1;
            } else if (ranked && trackerDirectory != nullptr) {
                const uint32_t a = ranks.current[recordDirNumber(*current, currentFormat) - 1];
                const uint32_t b = ranks.tracker[recordDirNumber(*tracker, trackerFormat) - 1];
                order = a < b ? 1 : a > b ? -1 : 0;
            } else {
                order = -std::memcmp(currentDirectory->dirPath, trackerDirectory->dirPath, 60);
            }
        }
        if (order < 0) {
            emit(ChangeKind::missing, nullptr, tracker);
            if (!nextTracker()) return false;
        } else if (order > 0) {
            emit(ChangeKind::newFile, current, nullptr);
            current = currentSide.take();
        } else {
            const bool attributesDiffer =
                qmk.shell.switches.compareAttributesOn && current->fileAttributes != tracker->fileAttributes;
            if (attributesDiffer || std::memcmp(current->fileTime, tracker->fileTime, 8) != 0)
                emit(ChangeKind::modified, current, tracker);
            current = currentSide.take();
            if (!nextTracker()) return false;
        }
    }
    return true;
}
