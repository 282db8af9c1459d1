// The merge of two sorted file tables. Both are ordered by whole records, so by fileName first;
// equal names are told apart by their directories' paths.
#include "tracker/compare.h"
#include <cstring>
#include <vector>
#include "qmk/common/alerts.h"
#include "qmk/common/qmk_data.h"
#include "tracker/scanner.h"
#include "tracker/tracker_files.h"

namespace {

constexpr const char programExtensions[] = "EXECOMBINOVL";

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

const DirectoryRecord* directoryOf(const std::vector<const DirectoryRecord*>& index,
                                   const FileRecord& file) {
    const uint16_t n = getWord(file.dirNumber);
    return n >= 1 && n <= index.size() ? index[n - 1] : nullptr;
}

}  // namespace

bool isProgramFile(const char* name12) {
    const char* dot = static_cast<const char*>(std::memchr(name12, '.', 9));
    if (dot == nullptr) return false;
    for (const char* group = programExtensions; *group != 0; group += 3)
        if (std::memcmp(dot + 1, group, 3) == 0) return true;
    return false;
}

void compareSection(ChangeKind kind, ChangeSink sink) {
    TrackerData& t = qmk.tracker;
    const auto currentIndex = indexDirectories(t.directoryTable);
    const auto trackerIndex = indexDirectories(t.trackerDirectories);

    if (!seekFileTable()) {
        postAlert(" Error: Reading Tracker File.");
        return;
    }
    listGoTo(t.fileTable, 0);
    const FileRecord* current = reinterpret_cast<const FileRecord*>(listNext(t.fileTable));
    uint8_t line[fileLineSize];
    const FileRecord* tracker = reinterpret_cast<const FileRecord*>(line);
    bool trackerLeft = false;

    // Reads the next tracker line; false ends the section (read error or damaged record).
    auto readTracker = [&]() {
        uint32_t count = 0;
        if (!readTrackerRecord(line, count)) return false;
        if (count == 0) {
            trackerLeft = false;
            return true;
        }
        if (count < fileLineSize || directoryOf(trackerIndex, *tracker) == nullptr) {
            postAlert(" Error: Reading Tracker File.");
            return false;
        }
        trackerLeft = true;
        return true;
    };
    auto emit = [&](ChangeKind found, const FileRecord* currentFile, const FileRecord* trackerFile) {
        if (found != kind) return;
        Change change{found, currentFile, trackerFile,
                      currentFile ? directoryOf(currentIndex, *currentFile) : nullptr,
                      trackerFile ? directoryOf(trackerIndex, *trackerFile) : nullptr};
        sink(change);
    };
    auto nextCurrent = [&]() { current = reinterpret_cast<const FileRecord*>(listNext(t.fileTable)); };

    if (!readTracker()) return;
    while (current != nullptr || trackerLeft) {
        if (escapePressed) return;
        if (!trackerLeft) {
            emit(ChangeKind::newFile, current, nullptr);
            nextCurrent();
            continue;
        }
        if (current == nullptr) {
            emit(ChangeKind::missing, nullptr, tracker);
            if (!readTracker()) return;
            continue;
        }
        int order = std::memcmp(tracker->fileName, current->fileName, sizeof tracker->fileName);
        if (order == 0) {
            const DirectoryRecord* currentDirectory = directoryOf(currentIndex, *current);
            const DirectoryRecord* trackerDirectory = directoryOf(trackerIndex, *tracker);
            order = currentDirectory == nullptr
                        ? 1
                        : -std::memcmp(currentDirectory->dirPath, trackerDirectory->dirPath, 60);
        }
        if (order < 0) {
            emit(ChangeKind::missing, nullptr, tracker);
            if (!readTracker()) return;
        } else if (order > 0) {
            emit(ChangeKind::newFile, current, nullptr);
            nextCurrent();
        } else {
            const bool attributesDiffer =
                qmk.shell.switches.compareAttributesOn && current->fileAttributes != tracker->fileAttributes;
            if (attributesDiffer || std::memcmp(current->fileTime, tracker->fileTime, 8) != 0)
                emit(ChangeKind::modified, current, tracker);
            nextCurrent();
            if (!readTracker()) return;
        }
    }
}
