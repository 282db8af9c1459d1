// Find first / find next over the 8.3 view, and the disk transfer area. A search opens its
// folder down from the drive's root, one folder relative to the other, through no link another
// user could have made; it reads it once (one directory read, names cached for later lookups)
// and stats only the entries whose names match, relative to the open folder, never following a
// symbolic link. What DOS shows of an entry, and the way a search opens and reads its folder,
// the folder walk takes from here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <array>
#include <climits>
#include <memory>
#include <cstring>
#include <string>

#include "platform/pc/critical_error.h"
#include "platform/host/detail/pseudo_mounts.h"
#include "platform/host/sha256.h"
#include "platform/pc/detail/faults.h"
#include "platform/dos/detail/dos_search.h"
#include "platform/dos/detail/dos_state.h"
#include "platform/dos/detail/dos_time.h"
#include "platform/dos/detail/walk.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"

namespace platform::search {

namespace {

Status asStatus(const struct stat& st) {
    return Status{st.st_mtime, st.st_size, st.st_dev, st.st_ino, st.st_mode, st.st_uid, st.st_gid, 0, 0, 0, 0, true, false};
}

// A link that only the superuser or the running user can have made.
bool trustedLink(const struct stat& st) { return S_ISLNK(st.st_mode) && (st.st_uid == 0 || st.st_uid == ::geteuid()); }

}  // namespace

int openFolderIn(int above, const char* name, int flags) {
    flags |= O_DIRECTORY | O_CLOEXEC;
    int fd;
    do fd = ::openat(above, name, flags | O_NOFOLLOW);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0 || (errno != ENOTDIR && errno != ELOOP)) return fd;
    // A link: followed only when trusted, looked at through a descriptor of the link itself so
    // that it cannot be swapped between the look and the use.
    const int link = ::openat(above, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link < 0) return -1;
    struct stat st;
    char target[PATH_MAX];
    ssize_t length = -1;
    if (fstat(link, &st) == 0 && trustedLink(st)) length = ::readlinkat(link, "", target, sizeof target);
    ::close(link);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) {
        errno = ENOTDIR;
        return -1;
    }
    target[length] = '\0';
    do fd = ::openat(above, target, flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int openFolderOf(const dosstate::Target& t, const std::string& hostFolder, int flags) {
    const std::string& root = dosstate::state().drives[t.drive].hostRoot;
    if (hostFolder.compare(0, root.size(), root) != 0) {
        errno = ENOENT;
        return -1;
    }
    int fd;
    do fd = ::open(root.c_str(), (hostFolder.size() > root.size() ? O_PATH : flags) | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    // The names below the root, one after another: a host name holds no slash.
    char name[NAME_MAX + 1];
    for (size_t at = root.size(); fd >= 0 && at < hostFolder.size();) {
        if (hostFolder[at] == '/') {
            ++at;
            continue;
        }
        const size_t end = std::min(hostFolder.find('/', at), hostFolder.size());
        if (end - at > NAME_MAX) {
            ::close(fd);
            errno = ENAMETOOLONG;
            return -1;
        }
        hostFolder.copy(name, end - at, at);
        name[end - at] = '\0';
        const int next = openFolderIn(fd, name, end == hostFolder.size() ? flags : O_PATH);
        const int err = errno;
        ::close(fd);
        errno = err;
        fd = next;
        at = end;
    }
    return fd;
}

namespace {

// The SHA-256 of the regular file `name` of the open folder `fd`, which must still be the file
// `listed`; contentUnreadable when it cannot be opened as that file or read in full.
uint8_t hashContent(int fd, const char* name, const struct stat& listed, uint8_t* digest) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int file = ::openat(fd, name, flags | O_NOATIME);  // only the owner (or root) may ask for it
    if (file < 0 && errno == EPERM) file = ::openat(fd, name, flags);
    if (file < 0) return contentUnreadable;
    struct stat opened;
    bool sound = ::fstat(file, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == listed.st_dev &&
                 opened.st_ino == listed.st_ino;
    // Per walk thread; larger reads hash no faster (the copy out of the page cache costs the same).
    constexpr size_t bufferBytes = 128 << 10;
    thread_local const std::unique_ptr<uint8_t[]> buffer(new uint8_t[bufferBytes]);
    thread_local Sha256 hash;
    hash.restart();
    off_t total = 0;
    while (sound) {
        const ssize_t n = ::read(file, buffer.get(), bufferBytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sound = n == 0;
            break;
        }
        hash.add(buffer.get(), static_cast<size_t>(n));
        total += n;
    }
    std::array<uint8_t, 32> sum;
    sound = sound && total == opened.st_size && !faults::contentUnreadableFault(name) && hash.finish(sum);
    if (sound) std::memcpy(digest, sum.data(), sum.size());
    ::close(file);
    return sound ? contentHashed : contentUnreadable;
}

}  // namespace

void statEntries(int fd, Listing& listing) {
    const auto& found = listing.names.names;
    listing.status.resize(found.size());
    listing.targets.clear();
    listing.digests.clear();
    for (size_t i = 0; i < found.size(); ++i) {
        struct stat st;
        if (fstatat(fd, listing.names.bytes.data() + found[i].at, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone since the folder was read, or the folder may be read but not searched. (A
            // listing read into again still holds the status of its last folder's entries.)
            listing.status[i] = Status{};
            listing.status[i].denied = errno != ENOENT;
            continue;
        }
        listing.status[i] = asStatus(st);
        if (listing.hashing && S_ISREG(st.st_mode)) {
            std::array<uint8_t, 32> digest;
            listing.status[i].content = hashContent(fd, listing.names.bytes.data() + found[i].at, st, digest.data());
            if (listing.status[i].content == contentHashed) {
                listing.status[i].digestAt = static_cast<uint32_t>(listing.digests.size());
                listing.digests.push_back(digest);
            }
        }
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            const ssize_t n = readlinkat(fd, listing.names.bytes.data() + found[i].at, target, sizeof target);
            if (n > 0) {
                listing.status[i].targetAt = static_cast<uint32_t>(listing.targets.size());
                listing.status[i].targetLength = static_cast<uint32_t>(n);
                listing.targets.append(target, static_cast<size_t>(n));
            }
        }
    }
}

uint8_t attributesOf(const Status& st, std::string_view hostName) {
    uint8_t a = 0;
    if (S_ISDIR(st.mode)) a |= dos::attrDirectory;
    else if (S_ISREG(st.mode) || S_ISLNK(st.mode)) a |= dos::attrArchive;
    else a |= dos::attrSystem;
    if (!(st.mode & S_IWUSR)) a |= dos::attrReadOnly;
    if (hostName.starts_with('.')) a |= dos::attrHidden;
    return a;
}

uint32_t sizeOf(const Status& st) {
    if (!S_ISREG(st.mode) && !S_ISLNK(st.mode)) return 0;
    return st.size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(st.size);
}

bool pseudoMount(const Status& st, dev_t folderDevice, const std::string& hostFolder, std::string_view hostName) {
    return S_ISDIR(st.mode) && st.dev != folderDevice &&
           (mounts::isPseudoDevice(st.dev) || mounts::isPseudoFileSystem(view::join(hostFolder, hostName)));
}

}  // namespace platform::search

namespace dos {

namespace {

namespace names = platform::names;
namespace search = platform::search;
using platform::dosstate::Target;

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
    int fd = -1;                           // the open folder
    search::Status self;                   // the folder itself, its "." entry
    search::Status parent;                 // its ".." entry
    platform::view::FolderPtr folder;      // its names
    std::array<char, 11> pattern{};
    bool everything = false;               // the pattern matches every name
    uint8_t mask = 0;
    int dots = 0;                          // "." and ".." still to give (from 2 down to 0)
    size_t next = 0;
    std::string hostFolder;
};

constexpr size_t searchSlots = 16;  // the oldest unfinished search is dropped past this

struct Searches {
    std::array<Search, searchSlots> slots;
    uint32_t lastId = 0;
};

Searches& searches() {
    static Searches s;
    return s;
}

// The parent folder of the last search stays open: searches of sibling after sibling open each
// by its own name relative to it, and ".." is the parent's status as of its opening.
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

// Opens the host folder of `t` to search it, down from its drive's root (see openFolderOf);
// `parent` gets the status of the folder above it unless it is a drive root. -1 with errno on
// failure.
int openFolder(const Target& t, struct stat& parent) {
    const std::string& hostFolder = t.hostFolder;
    const size_t slash = hostFolder.rfind('/');
    if (t.comps.empty() || slash == std::string::npos || slash + 1 >= hostFolder.size())
        return search::openFolderOf(t, hostFolder, O_RDONLY);
    const std::string above = slash == 0 ? std::string(1, '/') : hostFolder.substr(0, slash);
    OpenParent& p = openParent();
    if (p.fd < 0 || p.host != above) {
        closeParent();
        const int fd = search::openFolderOf(t, above, O_PATH);
        if (fd < 0) return -1;
        if (fstat(fd, &p.st) != 0) {
            ::close(fd);
            return -1;
        }
        p.fd = fd;
        p.host = above;
    }
    parent = p.st;
    const int fd = search::openFolderIn(p.fd, hostFolder.c_str() + slash + 1, O_RDONLY);
    if (fd < 0 && errno == ENOENT) closeParent();  // the parent itself may be gone or replaced
    return fd;
}

// The folder of the search `pattern`, looked up into `t`, opened and read: a host read error (or
// the read fault injected for `faultFolder`) goes to the critical-error handler as a disk read
// would, and a folder gone under its cached host name is looked up afresh once. On success `fd`
// is open and `folder` holds its names.
uint16_t openAndRead(const char* pattern, Target& t, const std::string& faultFolder, int& fd,
                     platform::view::FolderPtr& folder, search::Status& self, search::Status& parent) {
    struct stat parentStat {};
    bool freshTried = false;
    for (;;) {
        fd = openFolder(t, parentStat);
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
    int err = 0;
    for (;;) {
        if (!faultFolder.empty() && platform::faults::readFault(faultFolder)) err = EIO;
        else folder = platform::view::readFolder(t.hostFolder, err, fd);
        if (folder || err != EIO) break;
        if (platform::detail::raiseCriticalError(t.drive, critical::readFault, false) != criticalRetry) break;
        ::lseek(fd, 0, SEEK_SET);
    }
    struct stat own;
    if (!folder || fstat(fd, &own) != 0) {
        ::close(fd);
        fd = -1;
        if (err == EIO) return errReadFault;
        return err ? platform::dosstate::dosError(err) : uint16_t{errAccessDenied};
    }
    self = search::asStatus(own);
    parent = search::asStatus(parentStat);
    return errNone;
}

void finish(Search& s) {
    if (s.fd >= 0) ::close(s.fd);
    s = Search{};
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

// Does an entry with these attributes pass the mask? Hidden, system and directory entries need
// their bit in the mask; read-only and archive never keep an entry out.
bool passes(uint8_t attributes, uint8_t mask) {
    const uint8_t needed = attributes & (attrHidden | attrSystem | attrDirectory);
    return (needed & ~mask) == 0;
}

void fill(FindData& out, const Search& s, uint8_t attributes, const search::Status& st, std::string_view dosName) {
    std::memset(&out, 0, sizeof out);
    std::memcpy(out.reserved + 1, s.pattern.data(), 11);
    out.reserved[12] = s.mask;
    std::memcpy(out.reserved + 13, &s.id, sizeof s.id);
    out.attribute = attributes;
    uint16_t date = 0, time = 0;
    platform::dostime::packHostTime(st.mtime, date, time);
    out.time = time;
    out.date = date;
    out.size = search::sizeOf(st);
    const size_t n = std::min<size_t>(dosName.size(), 12);
    std::memcpy(out.name, dosName.data(), n);
}

// Gives the next matching entry into the find data, or errNoMoreFiles and ends the search.
uint16_t advance(Search& s, FindData& out) {
    while (s.dots > 0) {
        const char* name = s.dots == 2 ? "." : "..";
        const int which = s.dots--;
        if (!names::matches(s.pattern, name) || !(s.mask & attrDirectory)) continue;
        const search::Status& st = which == 2 ? s.self : s.parent;
        fill(out, s, search::attributesOf(st, "x"), st, name);
        out.attribute = static_cast<uint8_t>(out.attribute & ~attrHidden);
        return errNone;
    }
    const auto& entries = s.folder->entries;
    while (s.next < entries.size()) {
        const platform::view::Entry& e = entries[s.next++];
        if (!s.everything && !names::matches(s.pattern, e.dos)) continue;
        // What the directory read tells is enough to leave out entries the mask does not want.
        if (!(s.mask & attrHidden) && e.host[0] == '.') continue;
        if (!(s.mask & attrDirectory) && e.kind == platform::view::Kind::directory) continue;
        struct stat raw;
        // Gone since the folder was read, or the folder may be read but not searched.
        if (fstatat(s.fd, e.host.c_str(), &raw, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const search::Status st = search::asStatus(raw);
        const uint8_t attributes = search::attributesOf(st, e.host);
        if (!passes(attributes, s.mask)) continue;
        if (search::pseudoMount(st, s.self.dev, s.hostFolder, e.host)) continue;
        fill(out, s, attributes, st, e.dos);
        return errNone;
    }
    finish(s);
    return errNoMoreFiles;
}

}  // namespace

void setDiskTransferArea(FindData* dta) { currentArea() = dta ? dta : &defaultArea(); }
FindData* diskTransferArea() { return currentArea(); }

uint16_t findFirst(const char* pattern, uint16_t attributeMask) {
    Target t;
    if (const uint16_t r = platform::dosstate::locate(pattern, t, true)) return r;
    std::array<char, 11> compiled{};
    if (!platform::names::patternOf(t.pattern, compiled)) return errPathNotFound;
    const uint8_t mask = static_cast<uint8_t>(attributeMask);
    if (mask == attrVolume) return errNoMoreFiles;  // no drive has a volume label
    const std::string faultFolder = platform::faults::folderFaultsSet() ? t.dosFolder() : std::string();
    if (!faultFolder.empty() && platform::faults::unreadableFault(faultFolder)) return errAccessDenied;
    platform::dostime::noteTimeZone();

    Search found;
    if (const uint16_t r = openAndRead(pattern, t, faultFolder, found.fd, found.folder, found.self, found.parent))
        return r;
    Search& s = freeSlot();
    s = std::move(found);
    s.id = ++searches().lastId;
    if (s.id == 0) s.id = ++searches().lastId;
    s.pattern = compiled;
    s.everything = std::all_of(compiled.begin(), compiled.end(), [](char c) { return c == '?'; });
    s.mask = mask;
    s.dots = t.comps.empty() ? 0 : 2;
    s.hostFolder = std::move(t.hostFolder);
    return advance(s, *currentArea());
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

namespace platform::search {

uint16_t readAsSearch(const std::string& dosFolder, Listing& into, std::string& hostFolder, Status& self) {
    const std::string pattern = dosFolder + "*.*";
    dosstate::Target t;
    if (const uint16_t r = dosstate::locate(pattern.c_str(), t, true)) return r;
    const std::string faultFolder = faults::folderFaultsSet() ? t.dosFolder() : std::string();
    int fd = -1;
    view::FolderPtr folder;
    Status parent;
    if (const uint16_t r = dos::openAndRead(pattern.c_str(), t, faultFolder, fd, folder, self, parent)) return r;
    into.names.bytes.clear();
    into.names.names.clear();
    into.dos.resize(folder->entries.size());
    for (size_t i = 0; i < folder->entries.size(); ++i) {
        const view::Entry& e = folder->entries[i];
        into.names.names.push_back(
            view::HostName{static_cast<uint32_t>(into.names.bytes.size()), static_cast<uint16_t>(e.host.size()), e.kind});
        into.names.bytes.append(e.host.c_str(), e.host.size() + 1);
        names::ShortName& dos = into.dos[i];
        dos.length = static_cast<uint8_t>(std::min(e.dos.size(), sizeof dos.text));
        std::memcpy(dos.text, e.dos.data(), dos.length);
    }
    statEntries(fd, into);
    ::close(fd);
    hostFolder = std::move(t.hostFolder);
    return dos::errNone;
}

}  // namespace platform::search

namespace platform::detail {

// Ends every search in progress (at start-up of the DOS half).
void endAllSearches() {
    for (auto& s : dos::searches().slots) dos::finish(s);
    dos::closeParent();
    platform::walk::endReadAhead();
}

}  // namespace platform::detail
