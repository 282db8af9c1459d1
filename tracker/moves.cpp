// The moves pass: one walk over the New and Missing sections collects, per (size, time) key, how
// many files of each side have it and the last of each; the keys held once on each side are
// moves. Strings are made only when a move is written.
#include "tracker/moves.h"
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include "platform/dos/dos.h"
#include "qmk_data/qmk_data.h"
#include "tracker/name_file.h"
#include "tracker/scan_tables.h"

namespace {

// More candidates than this and the pass pairs nothing: its memory stays bounded by a tree's
// worth of keys, not by whatever a damaged file claims.
constexpr size_t maxCandidates = 4'000'000;

// Size, date and time in one number. A content hash, where a details file keeps one, joins the
// key here: a pair then also needs equal contents.
uint64_t moveKey(const FileRecord& file) {
    uint64_t key = getLong(file.fileSize);
    key = key << 16 | getWord(file.fileDate);
    return key << 16 | getWord(file.fileTime);
}

struct Candidates {
    uint32_t newCount = 0, missingCount = 0;
    MoveEnd newEnd, missingEnd;
};

MoveEnd endOf(uint32_t number, const FileRecord& file, const DirectoryRecord* directory, TrackerFormat format) {
    MoveEnd end;
    end.number = number;
    end.dirNumber = recordDirNumber(file, format);
    end.directory = directory;
    std::memcpy(end.fileName, file.fileName, sizeof end.fileName);
    return end;
}

void dosFolderOf(const DirectoryRecord* directory, std::string& path) {
    path.clear();
    if (directory == nullptr) return;
    size_t n = 0;
    while (n < sizeof directory->dirPath && directory->dirPath[n] != ' ' && directory->dirPath[n] != 0) ++n;
    path.assign(directory->dirPath, n);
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
    return kinds;
}

bool MoveTable::build(TrackerFile& reference, bool countTouched, bool pairMoves) {
    from_.clear();
    to_.clear();
    folders_.clear();
    touched_ = 0;
    const bool programsOnly = qmk.tracker.programFilesOnly;
    const TrackerFormat currentFormat = formatOf(qmk.tracker.fileTable);
    const TrackerFormat referenceFormat = reference.format;
    std::unordered_map<uint64_t, Candidates> keys;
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
        if (keys.size() >= maxCandidates && keys.find(moveKey(*file)) == keys.end()) {
            overflow = true;
            return;
        }
        Candidates& c = keys[moveKey(*file)];
        if (isNew) {
            ++c.newCount;
            c.newEnd = endOf(change.currentNumber, *file, change.currentDirectory, currentFormat);
        } else {
            ++c.missingCount;
            c.missingEnd = endOf(change.trackerNumber, *file, change.trackerDirectory, referenceFormat);
        }
    };
    bool complete = true;
    if (countTouched) complete = compareSection(reference, ChangeKind::modified, collect);
    if (!pairMoves) return complete;
    complete = complete && compareSection(reference, ChangeKind::newFile, collect);
    complete = complete && compareSection(reference, ChangeKind::missing, collect);
    if (!complete || overflow) return complete;

    // Per pair of folders: the files and bytes moved between them.
    struct Between {
        MoveEnd from, to;
        uint32_t files = 0;
        uint64_t bytes = 0;
    };
    std::map<std::pair<const DirectoryRecord*, const DirectoryRecord*>, Between> between;
    for (const auto& [key, c] : keys) {
        if (c.newCount != 1 || c.missingCount != 1) continue;
        from_.emplace(c.newEnd.number, c.missingEnd);
        to_.emplace(c.missingEnd.number, c.newEnd);
        Between& b = between[{c.missingEnd.directory, c.newEnd.directory}];
        b.from = c.missingEnd;
        b.to = c.newEnd;
        ++b.files;
        b.bytes += key >> 32;
    }
    for (const auto& [folders, b] : between) {
        const DirectoryRecord* left = folders.first;
        const DirectoryRecord* came = folders.second;
        if (b.files < 2 || left == nullptr || came == nullptr ||
            std::memcmp(left->dirPath, came->dirPath, sizeof left->dirPath) == 0)
            continue;
        // A folder's byte count is kept in 32 bits, which wrap.
        const auto bytes = static_cast<uint32_t>(b.bytes);
        if (bytes != getLong(left->dirBytes) || bytes != getLong(came->dirBytes)) continue;
        folders_.push_back({b.from, b.to, b.files});
    }
    std::sort(folders_.begin(), folders_.end(), [](const FolderMove& a, const FolderMove& b) {
        return std::memcmp(a.from.directory->dirPath, b.from.directory->dirPath, sizeof a.from.directory->dirPath) < 0;
    });
    return true;
}

const MoveEnd* MoveTable::movedFrom(uint32_t currentNumber) const {
    const auto found = from_.find(currentNumber);
    return found == from_.end() ? nullptr : &found->second;
}

const MoveEnd* MoveTable::movedTo(uint32_t trackerNumber) const {
    const auto found = to_.find(trackerNumber);
    return found == to_.end() ? nullptr : &found->second;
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
