// Change detection: one merge of the current file table with the reference tracker file's file
// table, streamed from the open file. A file is its name together with its directory's path.
#pragma once
#include <cstdint>
#include <functional>
#include "tracker/scan_tables.h"
#include "tracker/tracker_files.h"

enum class ChangeKind : uint8_t { modified, newFile, missing };

// The records of one change; for New only the current side is set, for Missing only the tracker
// side (trackerFile is the record of the line read, of the reference file's format).
struct Change {
    ChangeKind kind;
    const FileRecord* currentFile;
    const FileRecord* trackerFile;
    const DirectoryRecord* currentDirectory;
    const DirectoryRecord* trackerDirectory;
    // The stored positions (from 0) of the records in their file tables.
    uint32_t currentNumber;
    uint32_t trackerNumber;
};
// Where the merge hands its changes: a function, or a writer's lambda that takes them into the
// writer's own state.
using ChangeSink = std::function<void(const Change& change)>;

// Runs the whole merge and hands every change of the given kind to the sink. Preconditions: the
// reference tracker file open with trackerDirectories read, directoryTable and fileTable finished.
// False when the merge stopped short where reference.stop says (Esc is not a stop).
bool compareSection(TrackerFile& reference, ChangeKind kind, const ChangeSink& sink);

// The name's extension (after a dot in its first nine characters) is EXE, COM, BIN or OVL.
bool isProgramFile(const char* name12);
