// Change detection: one merge of the current file table with the reference tracker file's file
// table, streamed from the open file. A file is its host path where both sides know their host
// names (see HostIdentity), and else its 8.3 name together with its directory's DOS path.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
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

class HostNames;

// While one lives, compareSection matches files by what they are: folders by host path (on the
// same drive), files by host name within them, for both sides whose names it was given. A DOS
// name alone is no identity: an exact upper-case twin takes a plain name from its neighbour and
// colliding aliases are numbered in the byte order of their names, so a name can move when a
// neighbour comes or goes. Where a side has no names, DOS paths are matched, as without one.
// Changes come in the order of the DOS merge all the same; a file matched under another DOS name
// is listed at its place in the current side, under its current name. While one lives, the
// tables and the reference stay as they are: the changes of its first whole merge (when they
// are few) are kept, and the sections, moves and counts after it take them from there.
class HostIdentity {
public:
    // `reference`: the names of the reference tracker file; `current`: those of the second
    // tracker file, or null for the scan in memory (scanNames, read here: the tables must be
    // finished, and stay as they are while this lives).
    HostIdentity(const HostNames& reference, const HostNames* current);
    ~HostIdentity();
    HostIdentity(const HostIdentity&) = delete;
    HostIdentity& operator=(const HostIdentity&) = delete;
    // Both sides have their names: files are matched by host path.
    bool byHostPath() const;
    // After a section was compared by host path: the folders that only one side has (by host
    // path), as `take(isNew, dirNumber)` with the directory record's number (1-based) on its
    // side, new ones in the current side's order, then missing ones in the reference's.
    void folderChanges(const std::function<void(bool isNew, uint32_t dirNumber)>& take) const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Hands every change of the given kind to the sink, from the merge (or what a HostIdentity kept
// of an earlier one of the same comparison, with the same details or none). Preconditions: the
// reference tracker file open with trackerDirectories read, directoryTable and fileTable finished.
// False when the merge stopped short where reference.stop says (Esc is not a stop).
bool compareSection(TrackerFile& reference, ChangeKind kind, const ChangeSink& sink);
// The same for several kinds at once (bits of changeKindBit), in the order of the merge, for
// those who take every change alike.
constexpr uint8_t changeKindBit(ChangeKind kind) { return static_cast<uint8_t>(1u << static_cast<unsigned>(kind)); }
bool compareSections(TrackerFile& reference, uint8_t kinds, const ChangeSink& sink);

// The name's extension (after a dot in its first nine characters) is EXE, COM, BIN or OVL.
bool isProgramFile(const char* name12);
