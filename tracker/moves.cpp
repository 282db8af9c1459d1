// The moves pass: one walk over the New and Missing sections collects each file of either side
// as a key and what names it; sorted by key, the keys held by one file of each side are moves.
// Strings are made only when a move is written.
#include "tracker/moves.h"
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <utility>
#include "qmk_data/qmk_data.h"
#include "tracker/host_details.h"
#include "tracker/name_file.h"
#include "tracker/scan_tables.h"

namespace {

// More candidates than this (128 MiB of them) and the pass pairs nothing: its memory stays
// bounded by a tree's worth of files, not by whatever a damaged file claims.
constexpr size_t maxCandidates = 4'000'000;
static_assert(sizeof(MoveTable::Candidate) == 32);

// Size, date and time in one number; where both sides keep content hashes, the pairing asks for
// equal contents too (MoveTable::build).
uint64_t moveKey(const FileRecord& file) {
    uint64_t key = getLong(file.fileSize);
    key = key << 16 | getWord(file.fileDate);
    return key << 16 | getWord(file.fileTime);
}

void dosFolderOf(const DirectoryRecord* directory, std::string& path) {
    path.clear();
    if (directory == nullptr) return;
    size_t n = 0;
    while (n < sizeof directory->dirPath && directory->dirPath[n] != ' ' && directory->dirPath[n] != 0) ++n;
    path.assign(directory->dirPath, n);
}

std::vector<const DirectoryRecord*> indexDirectories(RecordList& list) {
    std::vector<const DirectoryRecord*> index;
    index.reserve(list.recordCount);
    listGoTo(list, 0);
    while (uint8_t* record = listNext(list)) index.push_back(reinterpret_cast<const DirectoryRecord*>(record));
    listGoTo(list, 0);
    return index;
}

const DirectoryRecord* directoryAt(const std::vector<const DirectoryRecord*>& index, uint32_t dirNumber) {
    return dirNumber >= 1 && dirNumber <= index.size() ? index[dirNumber - 1] : nullptr;
}

}  // namespace

ChangeKinds whatChanged(const Change& change) {
    ChangeKinds kinds;
    if (change.kind != ChangeKind::modified || change.currentFile == nullptr || change.trackerFile == nullptr)
        return kinds;
    const FileRecord& now = *change.currentFile;
    const FileRecord& was = *change.trackerFile;
    kinds.size = std::memcmp(now.fileSize, was.fileSize, sizeof now.fileSize) != 0;
    kinds.time = std::memcmp(now.fileTime, was.fileTime, 4) != 0;  // time and date
    kinds.attributes = qmk.shell.switches.compareAttributesOn && now.fileAttributes != was.fileAttributes;
    if (const DetailsComparison* details = comparedDetails()) {
        const DetailsComparison::Differs d = details->differ(change.currentNumber, change.trackerNumber);
        kinds.mode = d.mode;
        kinds.owner = d.owner;
        kinds.target = d.target;
        kinds.content = d.content;
        kinds.touched = d.sameContent && kinds.onlyTouched();
    }
    return kinds;
}

bool MoveTable::build(TrackerFile& reference, bool countTouched, bool pairMoves) {
    *this = MoveTable();
    const bool programsOnly = qmk.tracker.programFilesOnly;
    const TrackerFormat currentFormat = formatOf(qmk.tracker.fileTable);
    const TrackerFormat referenceFormat = reference.format;
    // Grown in blocks, so that its memory never holds a second copy while it grows.
    std::deque<Candidate> candidates;
    bool overflow = false;
    const ChangeSink collect = [&](const Change& change) {
        const bool isNew = change.kind == ChangeKind::newFile;
        const FileRecord* file = isNew ? change.currentFile : change.trackerFile;
        if (file == nullptr || (programsOnly && !isProgramFile(file->fileName))) return;
        if (change.kind == ChangeKind::modified) {
            touched_ += whatChanged(change).onlyTouched() ? 1 : 0;
            return;
        }
        if (overflow || getLong(file->fileSize) == 0) return;
        if (candidates.size() == maxCandidates) {
            overflow = true;
            return;
        }
        Candidate c{moveKey(*file), isNew ? change.currentNumber : change.trackerNumber,
                    recordDirNumber(*file, isNew ? currentFormat : referenceFormat), {}, isNew};
        std::memcpy(c.fileName, file->fileName, sizeof c.fileName);
        candidates.push_back(c);
    };
    // Every kind taken in one merge: what is collected does not depend on the order.
    const uint8_t kinds = (countTouched ? changeKindBit(ChangeKind::modified) : 0) |
                          (pairMoves ? changeKindBit(ChangeKind::newFile) | changeKindBit(ChangeKind::missing) : 0);
    const bool complete = kinds == 0 || compareSections(reference, kinds, collect);
    if (!pairMoves || !complete || overflow) return complete;

    // By key, the missing files of a key before its new ones: a key of exactly two files, one
    // of each side, is a move.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.key != b.key ? a.key < b.key : a.isNew < b.isNew;
    });
    // Where both sides keep content hashes, a key's files are told apart by them too: a group
    // whose files all have one is split by hash, and a pair is no move when both have one and
    // they differ.
    const DetailsComparison* details = comparedDetails();
    const auto digest = [&](const Candidate& c) -> const uint8_t* {
        if (details == nullptr) return nullptr;
        return c.isNew ? details->current().sha256(c.number) : details->reference().sha256(c.number);
    };
    const auto byDigest = [&](const Candidate& a, const Candidate& b) {
        const int order = std::memcmp(digest(a), digest(b), 32);
        return order != 0 ? order < 0 : a.isNew < b.isNew;
    };
    size_t kept = 0;
    const auto pairOf = [&](size_t i, size_t j) {
        if (j - i != 2 || candidates[i].isNew || !candidates[i + 1].isNew) return;
        const uint8_t* a = digest(candidates[i]);
        const uint8_t* b = digest(candidates[i + 1]);
        if (a != nullptr && b != nullptr && std::memcmp(a, b, 32) != 0) return;
        const Candidate missing = candidates[i], found = candidates[i + 1];
        candidates[kept++] = missing;
        candidates[kept++] = found;
    };
    for (size_t i = 0; i < candidates.size();) {
        size_t j = i + 1;
        while (j < candidates.size() && candidates[j].key == candidates[i].key) ++j;
        bool allHashed = j - i > 2;
        for (size_t k = i; allHashed && k < j; ++k) allHashed = digest(candidates[k]) != nullptr;
        if (allHashed) {
            std::sort(candidates.begin() + static_cast<ptrdiff_t>(i), candidates.begin() + static_cast<ptrdiff_t>(j), byDigest);
            for (size_t k = i; k < j;) {
                size_t m = k + 1;
                while (m < j && std::memcmp(digest(candidates[m]), digest(candidates[k]), 32) == 0) ++m;
                pairOf(k, m);
                k = m;
            }
        } else {
            pairOf(i, j);
        }
        i = j;
    }
    candidates.resize(kept);
    candidates.shrink_to_fit();
    paired_.swap(candidates);
    currentDirectories_ = indexDirectories(qmk.tracker.directoryTable);
    trackerDirectories_ = indexDirectories(qmk.tracker.trackerDirectories);
    byCurrent_.reserve(paired_.size() / 2);
    byTracker_.reserve(paired_.size() / 2);
    for (uint32_t i = 0; i < paired_.size(); i += 2) {
        byTracker_.emplace_back(paired_[i].number, i + 1);
        byCurrent_.emplace_back(paired_[i + 1].number, i);
    }
    std::sort(byCurrent_.begin(), byCurrent_.end());
    std::sort(byTracker_.begin(), byTracker_.end());

    // Per pair of folders: the files and bytes moved between them.
    struct Between {
        uint32_t files = 0;
        uint64_t bytes = 0;
    };
    std::map<std::pair<uint32_t, uint32_t>, Between> between;  // by folder numbers
    for (size_t i = 0; i < paired_.size(); i += 2) {
        Between& b = between[{paired_[i].dirNumber, paired_[i + 1].dirNumber}];
        ++b.files;
        b.bytes += paired_[i].key >> 32;
    }
    for (const auto& [numbers, b] : between) {
        const DirectoryRecord* left = directoryAt(trackerDirectories_, numbers.first);
        const DirectoryRecord* came = directoryAt(currentDirectories_, numbers.second);
        if (b.files < 2 || left == nullptr || came == nullptr ||
            std::memcmp(left->dirPath, came->dirPath, sizeof left->dirPath) == 0)
            continue;
        // A folder's byte count is kept in 32 bits, which wrap.
        const auto bytes = static_cast<uint32_t>(b.bytes);
        if (bytes != getLong(left->dirBytes) || bytes != getLong(came->dirBytes)) continue;
        FolderMove move;
        move.from.dirNumber = numbers.first;
        move.from.directory = left;
        move.to.dirNumber = numbers.second;
        move.to.directory = came;
        move.files = b.files;
        folders_.push_back(move);
    }
    // The tracker side's folder numbers are in path order already.
    return true;
}

std::optional<MoveEnd> MoveTable::endAt(uint32_t index) const {
    const Candidate& c = paired_[index];
    MoveEnd end;
    end.number = c.number;
    end.dirNumber = c.dirNumber;
    end.directory = directoryAt(c.isNew ? currentDirectories_ : trackerDirectories_, c.dirNumber);
    std::memcpy(end.fileName, c.fileName, sizeof end.fileName);
    return end;
}

std::optional<MoveEnd> MoveTable::movedFrom(uint32_t currentNumber) const {
    const auto found = std::lower_bound(byCurrent_.begin(), byCurrent_.end(), std::pair{currentNumber, 0u});
    if (found == byCurrent_.end() || found->first != currentNumber) return std::nullopt;
    return endAt(found->second);
}

std::optional<MoveEnd> MoveTable::movedTo(uint32_t trackerNumber) const {
    const auto found = std::lower_bound(byTracker_.begin(), byTracker_.end(), std::pair{trackerNumber, 0u});
    if (found == byTracker_.end() || found->first != trackerNumber) return std::nullopt;
    return endAt(found->second);
}

uint32_t MoveTable::filesInFolderMoves() const {
    uint32_t files = 0;
    for (const FolderMove& f : folders_) files += f.files;
    return files;
}

void movedFilePath(const MoveEnd& end, const HostNames& names, std::string& path) {
    if (names.filePath(end.number, end.dirNumber, end.fileName, path)) return;
    dosFolderOf(end.directory, path);
    size_t n = 0;
    while (n < sizeof end.fileName && end.fileName[n] != ' ' && end.fileName[n] != 0) ++n;
    path.append(end.fileName, n);
}

void movedFolderPath(const MoveEnd& end, const HostNames& names, std::string& path) {
    const std::string_view host = names.folderPath(end.dirNumber);
    if (!host.empty())
        path.assign(host);
    else
        dosFolderOf(end.directory, path);
}
