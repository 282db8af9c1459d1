// The folder walk: folders queued by the caller and handed back whole, one after another, while
// worker threads read the folders queued next.
//
// Order: first in, first out. A folder is queued by its DOS path, or as a subfolder of the folder
// handed out last by its entry there; a caller that queues each folder's subfolders as it goes
// through its entries walks breadth-first.
//
// Entries: a folder's are those a whole-folder search of it gives (find first of "*.*" with mask
// 7Fh, then find next), in that order and with the same DOS names, attributes, times and sizes,
// each with the host name behind its DOS name, its host mode, owner and group, and a link's target;
// only "." and ".." are not handed out. A link is
// an entry (a file), never followed; the mount points of kernel pseudo file systems are none.
//
// Read-ahead: while the caller is busy with a folder, worker threads read the folders queued
// after it (within 128 folders and 1 MiB of what they hold unread), each with a descriptor table
// of its own. A folder queued by its DOS path is read when its turn comes, and what is queued
// after it is read ahead only from then on. What was read ahead of a change the programs made to
// a folder is read again. Whoever read a folder, it is handed out as a search of it now would
// give it, so read-ahead on and off give the same walk.
//
// Errors: a folder that cannot be searched is handed out with the error find first gives for it
// and no entries, after asking the critical-error handler (on the caller's thread, as find first
// does) where find first would ask it; one whose entries could not all be looked at (a host folder
// that may be read but not searched) is handed out without those. A subfolder is opened by its
// name relative to the folder above it, never following a link, and read only when it is still
// the folder its parent's listing gave (the same device and inode): one swapped since for a link
// or another folder, or lying below one swapped, is handed out with error 3 (path not found) and
// no entries. All of these count as unread, and the walk goes on.
//
// A walk is made and driven on one thread, which makes every DOS call; before each folder it
// waits at the walk gate of the end-to-end tests.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"

namespace platform::walk {
struct Walk;
}

namespace dos {

class FolderWalk {
public:
    // One entry of a folder, as the find data shows it, with its host name.
    struct Entry {
        std::string_view dosName;   // the 8.3 name, or the alias of a host name that is none
        std::string_view hostName;
        uint8_t attribute;
        uint16_t time;              // packed as in the find data
        uint16_t date;
        uint32_t size;              // saturating at FFFFFFFFh
        uint16_t mode;              // the host's type and mode bits (st_mode)
        uint32_t uid;
        uint32_t gid;
        std::string_view linkTarget;  // a link's, as read; empty for anything else
        // With content hashing, a regular file's SHA-256 (32 bytes), or null; `unreadable` when
        // it could not be read in full.
        const uint8_t* sha256;
        bool unreadable;
    };
    // A folder handed out, valid until the next call of next.
    struct Folder {
        uint16_t error = errNone;   // find first's error when the folder could not be searched
        bool complete = true;       // false when entries that could not be looked at are left out
        std::string hostPath;       // as it was read
        // A folder queued by its DOS path: its own type and mode bits, owner and group (a
        // subfolder's are those of its entry).
        uint16_t mode = 0;
        uint32_t uid = 0;
        uint32_t gid = 0;
        std::vector<Entry> entries;
    };

    FolderWalk();
    ~FolderWalk();  // ends its workers
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Queues a folder by its DOS path ("C:\", "C:\DOS\"; looked up when its turn comes).
    void queue(std::string_view dosFolder);
    // Queues a subfolder of the folder handed out last: one of its entries with the directory
    // attribute. Any other entry is not queued.
    void queueSubfolder(const Entry& subfolder);
    // The next folder queued; nullptr when every folder queued has been handed out.
    const Folder* next();
    // Folders handed out with an error or without some of their entries.
    uint32_t unreadFolders() const;

    // Worker threads of the walks made from now on: by default one fewer than the CPUs the
    // process may run on, at most three; with 0 (and on one CPU) the caller reads every folder.
    static void setReadAheadWorkers(unsigned workers);
    // Whether the walks made from now on hash the contents of regular files (SHA-256, on the
    // threads that read the folders).
    static void setContentHashing(bool on);
    static unsigned readAheadWorkers();

private:
    std::unique_ptr<platform::walk::Walk> walk_;
};

}  // namespace dos
