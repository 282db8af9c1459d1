// The folders of a walk, found without their parents and read ahead of the walker.
//
// A whole-folder search ("*.*" with folders in the mask) that runs to its end records the
// subfolders it handed out, in that order. A breadth-first walker (the scanner, whose directory
// table is its queue) then searches exactly those folders in exactly that order, so the next
// search is expected for the next recorded folder: its host folder is known without reading its
// parents' names again, its "." and ".." come from the status recorded with it and its parent,
// and worker threads have read it (names and every entry's status) while the walker was busy
// with the folders before it. A search hands out the same entries whoever read its folder, so a
// walk gives what a one-thread walk gives. Anything else (another order, a changed view, a
// failed read) takes the usual way. Internal to the platform.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/detail/dos_view.h"
#include "platform/dos/dos_names.h"

namespace platform::walk {

constexpr uint32_t noNode = 0xFFFFFFFF;

// What a search needs of an entry's host status.
struct Status {
    time_t mtime = 0;
    off_t size = 0;
    dev_t dev = 0;
    mode_t mode = 0;
    bool known = false;   // false: the entry could not be looked at (gone since the read)
    bool denied = false;  // not known because the folder may be read but not searched
};

// One read of a folder: its names, their DOS names and every entry's status, in directory-read
// order, in three allocations whatever the folder holds.
struct Listing {
    view::HostNames names;
    std::vector<names::ShortName> dos;
    std::vector<Status> status;
    // What it holds in memory, for the bound on what the workers may hold ahead.
    size_t bytes() const {
        return sizeof(Listing) + names.bytes.capacity() + names.names.capacity() * sizeof(view::HostName) +
               dos.capacity() * sizeof(names::ShortName) + status.capacity() * sizeof(Status);
    }
};

// The recorded folder that the next search is expected for, when that is the folder `comps` of
// `drive`: its node, and its host folder in `hostFolder`. noNode otherwise.
uint32_t expect(uint8_t drive, const std::vector<std::string>& comps, std::string& hostFolder);

// The listing of an expected folder, read ahead or read now; nullptr when the folder cannot be
// opened or read (the caller then takes the usual way, which reports why). With it, the status
// of the folder and of the folder above it.
std::shared_ptr<const Listing> take(uint32_t node, const std::string& hostFolder, Status& self, Status& parent);

struct Subfolder {
    std::string host, dos;
    Status status;
};

// A whole-folder search of `hostFolder` (DOS components `comps` of `drive`) ran to its end,
// handing out `subfolders`. For a recorded folder (`node`) they are recorded after those before;
// for any other folder, whose own status is `self`, a new walk starts from it.
void finished(uint8_t drive, const std::vector<std::string>& comps, const std::string& hostFolder, uint32_t node,
              const Status& self, std::vector<Subfolder>& subfolders);

// Forgets the walk and ends its workers (at start-up of the DOS half).
void reset();

// Worker threads that read ahead while a walk goes on: by default one fewer than the CPUs the
// process may run on, at most three; with 0 (and on one CPU) the walker reads every folder itself.
void setReadAheadWorkers(unsigned workers);
unsigned readAheadWorkers();

}  // namespace platform::walk
