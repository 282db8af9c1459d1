// Find first / find next over the 8.3 view, and the disk transfer area. A search reads its
// folder once (one directory read, names cached for later lookups) and stats only the entries
// whose names match, relative to the open folder, never following a symbolic link. The folders
// of a walk (walk.h) come read whole instead, often ahead of time, and are not cached.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/critical_error.h"
#include "platform/host/detail/pseudo_mounts.h"
#include "platform/pc/detail/faults.h"
#include "platform/dos/detail/dos_state.h"
#include "platform/dos/detail/dos_time.h"
#include "platform/dos/detail/walk.h"
#include "platform/dos/detail/walk_gate.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"

namespace dos {

namespace {

namespace names = platform::names;
namespace walk = platform::walk;

FindData& defaultArea() {
    static FindData area{};
    return area;
}
FindData*& currentArea() {
    static FindData* area = &defaultArea();
    return area;
}

// A search in progress. Its number is kept in the reserved bytes of the find data, as DOS keeps
// its search state there, so searches with different areas run side by side.
struct Search {
    uint32_t id = 0;                       // 0 = slot free
    int fd = -1;                           // the open folder, unless read whole
    walk::Status self;                     // the folder itself, its "." entry
    walk::Status parent;                   // its ".." entry
    platform::view::FolderPtr folder;      // its names, unless read whole
    std::shared_ptr<const walk::Listing> listing;  // the folder read whole, every entry's status with it
    std::array<char, 11> pattern{};
    bool everything = false;               // the pattern matches every name
    uint8_t mask = 0;
    int dots = 0;                          // "." and ".." still to give (from 2 down to 0)
    size_t next = 0;
    std::string_view givenHost;            // of the entry last put into the find data (not a dot)
    std::string hostFolder;
    // A whole-folder search tells the walk its subfolders when it ends.
    bool whole = false;
    uint8_t drive = 0;
    std::vector<std::string> comps;
    uint32_t node = walk::noNode;
    std::vector<walk::Subfolder> subfolders;
    bool incomplete = false;               // an entry was left out, not examinable
};

constexpr size_t searchSlots = 16;  // the oldest unfinished search is dropped past this

struct Searches {
    std::array<Search, searchSlots> slots;
    uint32_t lastId = 0;
    uint32_t incomplete = 0;
};

Searches& searches() {
    static Searches s;
    return s;
}

// The parent folder of the last search stays open: a walk searches sibling after sibling, and
// each is then opened by its own name relative to it, and ".." is the parent's status as of its
// opening.
struct OpenParent {
    std::string host;
    int fd = -1;
    struct stat st {};
};

OpenParent& openParent() {
    static OpenParent p;
    return p;
}

void closeParent() {
    OpenParent& p = openParent();
    if (p.fd >= 0) ::close(p.fd);
    p = OpenParent{};
}

// Opens a host folder to search it; `parent` gets the status of the folder above it unless it
// is a drive root. -1 with errno on failure.
int openFolder(const std::string& hostFolder, bool root, struct stat& parent) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const size_t slash = hostFolder.rfind('/');
    if (root || slash == std::string::npos || slash + 1 >= hostFolder.size()) return ::open(hostFolder.c_str(), flags);
    const std::string above = slash == 0 ? std::string(1, '/') : hostFolder.substr(0, slash);
    OpenParent& p = openParent();
    if (p.fd < 0 || p.host != above) {
        closeParent();
        const int fd = ::open(above.c_str(), flags);
        if (fd < 0) return -1;
        if (fstat(fd, &p.st) != 0) {
            ::close(fd);
            return -1;
        }
        p.fd = fd;
        p.host = above;
    }
    parent = p.st;
    const int fd = ::openat(p.fd, hostFolder.c_str() + slash + 1, flags);
    if (fd < 0 && errno == ENOENT) closeParent();  // the parent itself may be gone or replaced
    return fd;
}

void finish(Search& s) {
    if (s.fd >= 0) ::close(s.fd);
    // The slot keeps its room for subfolders, so that a walk's searches do not allocate it anew.
    std::vector<walk::Subfolder> subfolders = std::move(s.subfolders);
    subfolders.clear();
    s = Search{};
    s.subfolders = std::move(subfolders);
}

Search* byId(uint32_t id) {
    if (id == 0) return nullptr;
    for (Search& s : searches().slots)
        if (s.id == id) return &s;
    return nullptr;
}

Search& freeSlot() {
    Searches& all = searches();
    Search* oldest = &all.slots[0];
    for (Search& s : all.slots) {
        if (s.id == 0) return s;
        if (s.id < oldest->id) oldest = &s;
    }
    finish(*oldest);
    return *oldest;
}

// Attributes of a host entry as DOS shows them.
uint8_t attributesOf(const walk::Status& st, std::string_view hostName) {
    uint8_t a = 0;
    if (S_ISDIR(st.mode)) a |= attrDirectory;
    else if (S_ISREG(st.mode) || S_ISLNK(st.mode)) a |= attrArchive;
    else a |= attrSystem;
    if (!(st.mode & S_IWUSR)) a |= attrReadOnly;
    if (hostName.starts_with('.')) a |= attrHidden;
    return a;
}

// Does an entry with these attributes pass the mask? Hidden, system and directory entries need
// their bit in the mask; read-only and archive never keep an entry out.
bool passes(uint8_t attributes, uint8_t mask) {
    const uint8_t needed = attributes & (attrHidden | attrSystem | attrDirectory);
    return (needed & ~mask) == 0;
}

void fill(FindData& out, const Search& s, uint8_t attributes, const walk::Status& st, std::string_view dosName) {
    std::memset(&out, 0, sizeof out);
    std::memcpy(out.reserved + 1, s.pattern.data(), 11);
    out.reserved[12] = s.mask;
    std::memcpy(out.reserved + 13, &s.id, sizeof s.id);
    out.attribute = attributes;
    uint16_t date = 0, time = 0;
    platform::dostime::packHostTime(st.mtime, date, time);
    out.time = time;
    out.date = date;
    const bool sized = S_ISREG(st.mode) || S_ISLNK(st.mode);
    out.size = !sized ? 0 : st.size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(st.size);
    const size_t n = std::min<size_t>(dosName.size(), 12);
    std::memcpy(out.name, dosName.data(), n);
}

walk::Status asStatus(const struct stat& st) {
    return walk::Status{st.st_mtime, st.st_size, st.st_dev, st.st_mode, true, false};
}

// An entry of the search is left out because it cannot be looked at: counted once a search.
void markIncomplete(Search& s) {
    if (s.incomplete) return;
    s.incomplete = true;
    ++searches().incomplete;
}

// Gives the next matching entry into the find data, or errNoMoreFiles and ends the search.
uint16_t advance(Search& s, FindData& out) {
    while (s.dots > 0) {
        const char* name = s.dots == 2 ? "." : "..";
        const int which = s.dots--;
        if (!names::matches(s.pattern, name) || !(s.mask & attrDirectory)) continue;
        const walk::Status& st = which == 2 ? s.self : s.parent;
        fill(out, s, attributesOf(st, "x"), st, name);
        s.givenHost = {};
        out.attribute = static_cast<uint8_t>(out.attribute & ~attrHidden);
        return errNone;
    }
    const walk::Listing* listing = s.listing.get();
    const size_t count = listing ? listing->status.size() : s.folder->entries.size();
    while (s.next < count) {
        const size_t i = s.next++;
        // Both kinds of folder give their host names NUL-terminated.
        std::string_view host, dos;
        platform::view::Kind kind;
        if (listing) {
            const platform::view::HostName& n = listing->names.names[i];
            host = listing->names.nameOf(n);
            dos = listing->dos[i].view();
            kind = n.kind;
        } else {
            const platform::view::Entry& e = s.folder->entries[i];
            host = e.host;
            dos = e.dos;
            kind = e.kind;
        }
        if (!s.everything && !names::matches(s.pattern, dos)) continue;
        // What the directory read tells is enough to leave out entries the mask does not want.
        if (!(s.mask & attrHidden) && host[0] == '.') continue;
        if (!(s.mask & attrDirectory) && kind == platform::view::Kind::directory) continue;
        walk::Status st;
        if (listing) {
            st = listing->status[i];
            if (!st.known) {
                if (st.denied) markIncomplete(s);
                continue;  // gone since, or not to be looked at
            }
        } else {
            struct stat raw;
            if (fstatat(s.fd, host.data(), &raw, AT_SYMLINK_NOFOLLOW) != 0) {
                // Gone since the folder was read, or the folder may be read but not searched.
                if (errno != ENOENT) markIncomplete(s);
                continue;
            }
            st = asStatus(raw);
        }
        const uint8_t attributes = attributesOf(st, host);
        if (!passes(attributes, s.mask)) continue;
        if (S_ISDIR(st.mode) && st.dev != s.self.dev &&
            (platform::mounts::isPseudoDevice(st.dev) ||
             platform::mounts::isPseudoFileSystem(platform::view::join(s.hostFolder, host))))
            continue;
        if (s.whole && S_ISDIR(st.mode)) s.subfolders.push_back(walk::Subfolder{std::string(host), std::string(dos), st});
        fill(out, s, attributes, st, dos);
        s.givenHost = host;
        return errNone;
    }
    if (s.whole) walk::finished(s.drive, s.comps, s.hostFolder, s.node, s.self, s.subfolders);
    finish(s);
    return errNoMoreFiles;
}

// A new search of the folder of `t`, which gives up its host folder and components to it.
Search& startSearch(platform::dosstate::Target& t, const std::array<char, 11>& pattern, uint8_t mask, bool everything) {
    Search& s = freeSlot();
    s.id = ++searches().lastId;
    if (s.id == 0) s.id = ++searches().lastId;
    s.pattern = pattern;
    s.everything = everything;
    s.mask = mask;
    s.dots = t.comps.empty() ? 0 : 2;
    s.hostFolder = std::move(t.hostFolder);
    s.whole = everything && (mask & attrDirectory);
    s.drive = t.drive;
    if (s.whole) s.comps = std::move(t.comps);
    return s;
}

}  // namespace

uint32_t incompleteSearches() { return searches().incomplete; }

void setDiskTransferArea(FindData* dta) { currentArea() = dta ? dta : &defaultArea(); }
FindData* diskTransferArea() { return currentArea(); }

uint16_t findFirst(const char* pattern, uint16_t attributeMask) {
    platform::dosstate::Target t;
    if (const uint16_t r = platform::dosstate::locate(pattern, t, true)) return r;
    // A folder the walk expected: read ahead, or read whole now (and taken even when the search
    // goes no further, so that the read-ahead moves on). A failed read takes the usual way
    // below, which reports it.
    std::shared_ptr<const walk::Listing> listing;
    walk::Status walkSelf, walkParent;
    if (t.walkNode != walk::noNode) {
        platform::detail::waitAtWalkGate();
        listing = walk::take(t.walkNode, t.hostFolder, walkSelf, walkParent);
    }
    std::array<char, 11> compiled{};
    if (!platform::names::patternOf(t.pattern, compiled)) return errPathNotFound;
    const uint8_t mask = static_cast<uint8_t>(attributeMask);
    if (mask == attrVolume) return errNoMoreFiles;  // no drive has a volume label
    const std::string faultFolder = platform::faults::folderFaultsSet() ? t.dosFolder() : std::string();
    if (!faultFolder.empty() && platform::faults::unreadableFault(faultFolder)) return errAccessDenied;
    // The folders of a walk take the zone noted where it began: the environment is looked at
    // once a walk, not once a folder.
    if (t.walkNode == walk::noNode) platform::dostime::noteTimeZone();
    const bool everything = std::all_of(compiled.begin(), compiled.end(), [](char c) { return c == '?'; });

    if (listing && (faultFolder.empty() || !platform::faults::readFault(faultFolder))) {
        Search& s = startSearch(t, compiled, mask, everything);
        s.self = walkSelf;
        s.parent = walkParent;
        s.node = t.walkNode;
        s.listing = std::move(listing);
        return advance(s, *currentArea());
    }

    int fd = -1;
    struct stat parentStat {};
    bool freshTried = false;
    for (;;) {
        fd = openFolder(t.hostFolder, t.comps.empty(), parentStat);
        if (fd >= 0) break;
        const int err = errno;
        if (err == EINTR) continue;
        if (err == EIO && platform::detail::raiseCriticalError(t.drive, critical::readFault, false) == criticalRetry) continue;
        if (err == EIO) return errReadFault;
        if (err == ENOENT || err == ENOTDIR) {
            // The folder may be gone because the whole drive is, or its cached host name is old.
            if (const uint16_t r = platform::dosstate::waitDriveReady(t.drive)) return r;
            if (freshTried) return errPathNotFound;
            freshTried = true;
            if (const uint16_t r = platform::dosstate::locate(pattern, t, true, true)) return r;
            continue;
        }
        return platform::dosstate::dosError(err);
    }
    // A read error in the folder itself goes to the critical-error handler as a disk read would.
    int err = 0;
    platform::view::FolderPtr folder;
    for (;;) {
        if (!faultFolder.empty() && platform::faults::readFault(faultFolder)) err = EIO;
        else folder = platform::view::readFolder(t.hostFolder, err, fd);
        if (folder || err != EIO) break;
        if (platform::detail::raiseCriticalError(t.drive, critical::readFault, false) != criticalRetry) break;
        ::lseek(fd, 0, SEEK_SET);
    }
    struct stat self;
    if (!folder || fstat(fd, &self) != 0) {
        ::close(fd);
        if (err == EIO) return errReadFault;
        return err ? platform::dosstate::dosError(err) : uint16_t{errAccessDenied};
    }

    Search& s = startSearch(t, compiled, mask, everything);
    s.node = t.walkNode;
    s.fd = fd;
    s.self = asStatus(self);
    s.parent = asStatus(parentStat);
    s.folder = std::move(folder);
    return advance(s, *currentArea());
}

std::string_view foundHostName(const FindData& dta) {
    uint32_t id = 0;
    std::memcpy(&id, dta.reserved + 13, sizeof id);
    const Search* s = byId(id);
    return s ? s->givenHost : std::string_view{};
}

uint16_t findNext() {
    FindData& area = *currentArea();
    uint32_t id = 0;
    std::memcpy(&id, area.reserved + 13, sizeof id);
    Search* s = byId(id);
    if (!s) return errNoMoreFiles;
    return advance(*s, area);
}

}  // namespace dos

namespace platform::detail {

// Ends every search in progress (at start-up of the DOS half).
void endAllSearches() {
    for (auto& s : dos::searches().slots) dos::finish(s);
    dos::closeParent();
    platform::walk::reset();
}

}  // namespace platform::detail
