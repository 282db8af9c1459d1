// What find first/next and the folder walk share: an entry's host status and what DOS shows of
// it, a folder read whole, and the way find first reads a folder when it must ask the
// critical-error handler. Internal to the platform.
#pragma once
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/detail/dos_state.h"
#include "platform/dos/detail/dos_view.h"
#include "platform/dos/dos_names.h"

namespace platform::search {

constexpr uint8_t contentHashed = 1, contentUnreadable = 2;

// What DOS shows of an entry's host status.
struct Status {
    time_t mtime = 0;
    off_t size = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    uint32_t targetAt = 0;      // a link's target in the listing's targets
    uint32_t targetLength = 0;
    uint32_t digestAt = 0;      // a regular file's SHA-256 in the listing's digests
    uint8_t content = 0;        // with hashing: contentHashed, or contentUnreadable
    bool known = false;   // false: the entry could not be looked at (gone since the read)
    bool denied = false;  // not known because the folder may be read but not searched
};

// One read of a folder: its names, their DOS names and every entry's status, in directory-read
// order, in three allocations whatever the folder holds.
struct Listing {
    view::HostNames names;
    std::vector<names::ShortName> dos;
    std::vector<Status> status;
    std::string targets;  // the targets of its links, one after another
    bool hashing = false;  // its regular files' contents hashed as they are looked at
    std::vector<std::array<uint8_t, 32>> digests;
    // What it holds in memory, for the bound on what a walk's workers may hold ahead.
    size_t bytes() const {
        return sizeof(Listing) + names.bytes.capacity() + names.names.capacity() * sizeof(view::HostName) +
               dos.capacity() * sizeof(names::ShortName) + status.capacity() * sizeof(Status) + targets.capacity() +
               digests.capacity() * 32;
    }
};

// The status of every name of `listing` (names and DOS names read) in the open folder `fd`, never
// following a link; a link's target read too, and with the listing's hashing each regular file's
// SHA-256 (from a descriptor of its own, checked to be the file listed, read whole or not at all).
void statEntries(int fd, Listing& listing);

// Attributes of a host entry as DOS shows them.
uint8_t attributesOf(const Status& st, std::string_view hostName);
// Its size in the find data: a file's or a link's, saturating at FFFFFFFFh; 0 for anything else.
uint32_t sizeOf(const Status& st);
// Is the entry `hostName` of the host folder `hostFolder`, on the device `folderDevice`, the
// mount point of a kernel pseudo file system, which DOS does not see?
bool pseudoMount(const Status& st, dev_t folderDevice, const std::string& hostFolder, std::string_view hostName);

// Opens the folder of the host path `hostFolder`, on the way to which `t` was looked up, with
// `flags` (and O_DIRECTORY): the drive's root as the machine maps it, and each folder below it
// relative to the one above, never through a link that another user could have made (one that
// neither the superuser nor the running user owns), since a folder below the root may be
// swapped for a link while it is looked at. -1 with errno on failure (ENOTDIR for such a link).
int openFolderOf(const dosstate::Target& t, const std::string& hostFolder, int flags);
// One step of that way: the folder `name` of the open folder `above`.
int openFolderIn(int above, const char* name, int flags);

// Reads the folder of a whole-folder search of the DOS folder `dosFolder` ("C:\DOS\") as find
// first reads one it has no listing of: looked up afresh where its cached host name is old, a
// host read error (or an injected read fault) through the critical-error handler, Retry reading
// it again. Into `into`, with the host folder in `hostFolder` and the folder's own status in
// `self`; errNone or find first's error.
uint16_t readAsSearch(const std::string& dosFolder, Listing& into, std::string& hostFolder, Status& self);

}  // namespace platform::search
