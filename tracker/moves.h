// What a comparison's changes are beyond their kind: which fields of a modified file changed,
// and which missing and new files are one file moved.
//
// A move is a missing file and a new file of the same size and time (date and time to the
// 2 seconds a record keeps) where no other missing or new file shares that pair: a key that
// several files share pairs none of them, so no move is ever claimed that may be another
// file's. Empty files are never paired (every empty file of a given time would look like the
// same one). A folder moved is a pair of folders between which at least two files moved, that
// together make up every byte of the folder they left and of the folder they came to.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "tracker/compare.h"

class HostNames;

// The fields that differ in a modified file, in the order the change list names them.
struct ChangeKinds {
    bool size = false;
    bool time = false;        // date or time
    bool attributes = false;  // only where the configuration compares attributes
    // Where both sides have their details (see DetailsComparison):
    bool mode = false;        // any of the 12 mode bits, or the type
    bool owner = false;       // owner or group
    bool target = false;      // a link's target
    bool content = false;     // both sides hashed it, and the hashes differ
    // Only its time changed and both sides hashed the same contents.
    bool touched = false;
    // Only its time changed: the file was touched, not edited.
    bool onlyTouched() const { return time && !size && !attributes && !mode && !owner && !target && !content; }
};
// For a modified change (both records set); none for the other kinds.
ChangeKinds whatChanged(const Change& change);

// One side of a move: enough to name the file, without its name as a string.
struct MoveEnd {
    uint32_t number = 0;     // the record's stored position in its file table
    uint32_t dirNumber = 0;  // its folder's number (1-based)
    const DirectoryRecord* directory = nullptr;
    char fileName[12] = {};
};

struct FolderMove {
    MoveEnd from, to;  // number and fileName unused
    uint32_t files = 0;
};

class MoveTable {
public:
    // With `pairMoves` runs the New and Missing sections of the comparison with the open
    // reference file and pairs their files; with `countTouched` the Modified section, counting
    // the files only touched. Preconditions as compareSection's; the directory tables stay while
    // this is used. False when the merge stopped short.
    bool build(TrackerFile& reference, bool countTouched, bool pairMoves);

    // The missing file that the new file `currentNumber` was moved from; none when it was not.
    std::optional<MoveEnd> movedFrom(uint32_t currentNumber) const;
    // The new file that the missing file `trackerNumber` was moved to; none when it was not.
    std::optional<MoveEnd> movedTo(uint32_t trackerNumber) const;

    uint32_t moves() const { return static_cast<uint32_t>(byCurrent_.size()); }
    uint32_t onlyTouched() const { return touched_; }
    // In the order of the folders left.
    const std::vector<FolderMove>& folderMoves() const { return folders_; }
    uint32_t filesInFolderMoves() const;

    // One file of a pair, 32 bytes: what names it, without its name as a string.
    struct Candidate {
        uint64_t key;  // size, date, time
        uint32_t number;
        uint32_t dirNumber;
        char fileName[12];
        bool isNew;
    };

private:
    std::optional<MoveEnd> endAt(uint32_t index) const;

    std::deque<Candidate> paired_;  // the pairs, missing file first
    // Record number and the place in paired_ of the pair's other file, by record number.
    std::vector<std::pair<uint32_t, uint32_t>> byCurrent_, byTracker_;
    std::vector<const DirectoryRecord*> currentDirectories_, trackerDirectories_;  // by number less one
    std::vector<FolderMove> folders_;
    uint32_t touched_ = 0;
};

// The path of one side of a move: its host path where `names` knows it, else its DOS path.
void movedFilePath(const MoveEnd& end, const HostNames& names, std::string& path);
void movedFolderPath(const MoveEnd& end, const HostNames& names, std::string& path);
