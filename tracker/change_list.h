// The change list: the changes of a comparison as JSON Lines, one object per change in the
// report's order, for scripts on the host. Files are named by their host path from the name
// files where these are known, and always by their DOS path:
//
//   {"change":"modified","path":"/home/me/a.txt","dos":"C:\\HOME\\ME\\A.TXT",
//    "was":{"size":2,"time":"2026-12-20T17:45:00","attributes":"A"},"now":{...}}
//
// on one line; "new" has only "now", "missing" only "was"; "path" is left out where no name file
// knows the file. A "modified" line ends with what changed, "what":["size","time","attributes"]
// (those that did, in that order; attributes only where the configuration compares them). With
// a move table, a new file that is a moved one has "moved_from" (the host path, or else the DOS
// path, of the file it was), the missing file "moved_to"; after the sections comes a line
// {"change":"folder_moved","from":"...","to":"...","files":412} per folder moved whole (see
// tracker/moves.h). Where both sides have their names, a folder that only one side has (by host
// path) has a line {"change":"new","type":"folder","path":"/home/me/new"} (or "missing") after
// the sections, before the folder moves. Strings hold the bytes as they are where these are UTF-8. A string whose
// bytes are not (a host name in another encoding) shows U+FFFD for each byte that is not, and is
// followed by "path_bytes" (or "dos_bytes"): all its bytes in base64, so that nothing is lost.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "tracker/compare.h"
#include "tracker/moves.h"
#include "tracker/name_file.h"

// Appends `text` to `out` as the JSON member "name":"..." (and "name_bytes" where needed).
void putJsonText(std::string& out, std::string_view name, std::string_view text);

// The change list writer: its buffer, file and counts are its own, made afresh by each write.
class ChangeListWriter {
public:
    // Writes the change list of the comparison with the open reference file, one section per
    // enabled report option, through a replacement to the DOS path `path` or, with a
    // `hostName`, to that host name in the folder `path`; to standard output when `path` is
    // empty. The current side's names come from `currentNames`, the reference's from
    // `referenceNames`. False when it could not be written whole (a replaced file keeps its old
    // contents) or the reference file stopped the merge (reference.stop).
    bool write(TrackerFile& reference, const HostNames& currentNames, const HostNames& referenceNames,
               const std::string& path, const std::string& hostName);
    // The moves that the next lists tell (null: none); it lives while they are written.
    void useMoves(const MoveTable* table) { moves = table; }
    // The identity whose folders by host path the next lists tell as folders new and missing
    // (null: none); it lives while they are written.
    void useIdentity(const HostIdentity* identity) { folders = identity; }
    // Changes of one kind in the last change list (files), and folders new or missing.
    uint32_t listedOfKind(ChangeKind kind) const { return kindCounts[static_cast<int>(kind)]; }
    uint32_t foldersOfKind(ChangeKind kind) const { return folderCounts[static_cast<int>(kind)]; }

private:
    // The merge's sink: a line per change.
    void listChange(const Change& change);
    void flush();
    void listFolderMove(const FolderMove& move);
    void listFolder(bool isNew, std::string_view hostPath);
    char* putChangeFacts(char* out, const Change& change);

    std::vector<char> buffer;
    size_t used = 0;
    uint16_t handle = 0;
    bool writeFailed = false;
    const HostNames* currentNames = nullptr;
    const HostNames* referenceNames = nullptr;
    const MoveTable* moves = nullptr;
    const HostIdentity* folders = nullptr;
    uint32_t folderCounts[3] = {0, 0, 0};
    TrackerFormat referenceFormat = TrackerFormat::classic;  // its folder numbers' width
    uint32_t kindCounts[3] = {0, 0, 0};
    std::string pathText;  // kept, so that a change costs no allocation
};
