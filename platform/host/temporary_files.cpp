// Temporary files of replacements. Every one is named ".qmk-" + 16 lower-case hex digits (64
// bits from getrandom) + ".tmp", e.g. ".qmk-3f09a1c27be4d865.tmp": a name nobody can plant ahead,
// hidden from listings, that no tracker file, report or QMK.CFG ever has, and by which a later
// run finds what a killed run left.
//
// A run holds an exclusive flock on each of its temporary files from the moment it made it, so
// a file of the pattern that can be locked belongs to no live run: only such files, regular and
// of the same owner, are removed as stale. A cleaner that wins the race for a file just created
// makes its creator see the file gone (no links) and take another name. flock reaches the
// server on NFS (as a POSIX lock) and SMB; where locks are not supported nothing is removed.
#include "platform/host/detail/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform::temporary {

namespace {

constexpr char prefix[] = ".qmk-";
constexpr char suffix[] = ".tmp";
constexpr size_t prefixLength = sizeof prefix - 1;
constexpr size_t hexDigits = 16;
constexpr size_t nameLength = prefixLength + hexDigits + sizeof suffix - 1;
constexpr int attempts = 32;

struct Slot {
    volatile sig_atomic_t inUse = 0;  // set last, cleared first: the signal handlers read it
    pid_t owner = 0;                  // a forked child leaves its parent's files alone
    int folderFd = -1;
    char name[nameLength + 1] = {};
};
std::array<Slot, 16> slots;

bool isTemporaryName(const char* name) {
    if (std::strlen(name) != nameLength || std::strncmp(name, prefix, prefixLength) != 0) return false;
    for (size_t i = 0; i < hexDigits; ++i) {
        const char c = name[prefixLength + i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return std::strcmp(name + prefixLength + hexDigits, suffix) == 0;
}

bool randomName(char (&name)[nameLength + 1]) {
    uint8_t bytes[hexDigits / 2];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::memcpy(name, prefix, prefixLength);
    for (size_t i = 0; i < sizeof bytes; ++i) {
        name[prefixLength + 2 * i] = hex[bytes[i] >> 4];
        name[prefixLength + 2 * i + 1] = hex[bytes[i] & 0x0F];
    }
    std::memcpy(name + prefixLength + hexDigits, suffix, sizeof suffix);
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the name if it still names the file open as fd.
void unlinkIfSame(int folderFd, const char* name, int fd) {
    struct stat opened, named;
    if (::fstat(fd, &opened) == 0 && ::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(opened, named))
        ::unlinkat(folderFd, name, 0);
}

}  // namespace

int create(int folderFd, int& slot) {
    slot = -1;
    for (size_t i = 0; i < slots.size() && slot < 0; ++i)
        if (!slots[i].inUse) slot = static_cast<int>(i);
    if (slot < 0) {
        errno = EMFILE;
        return -1;
    }
    Slot& s = slots[static_cast<size_t>(slot)];
    s.owner = ::getpid();
    s.folderFd = folderFd;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (!randomName(s.name)) return -1;
        // Known to the signal handlers before it exists, so that no signal can leave it behind
        // (a name that exists already is someone's who drew the same 64 bits).
        std::atomic_signal_fence(std::memory_order_seq_cst);
        s.inUse = 1;
        const int fd = ::openat(folderFd, s.name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int error = errno;
            s.inUse = 0;
            if (error == EEXIST || error == EINTR) continue;
            errno = error;
            return -1;
        }
        // Where the file system takes no locks at all, no cleaner can remove the file either.
        const bool heldByOther = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR);
        struct stat st;
        if (heldByOther || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            // A cleaner of another run took it in the instant before the lock.
            unlinkIfSame(folderFd, s.name, fd);
            s.inUse = 0;
            ::close(fd);
            continue;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

const char* name(int slot) { return slots[static_cast<size_t>(slot)].name; }

void release(int slot) { slots[static_cast<size_t>(slot)].inUse = 0; }

void remove(int slot) {
    Slot& s = slots[static_cast<size_t>(slot)];
    if (s.owner == ::getpid()) ::unlinkat(s.folderFd, s.name, 0);
    s.inUse = 0;
}

void removeStale(int folderFd) {
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return;
    }
    const uid_t me = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryName(entry->d_name)) continue;
        struct stat named;
        if (::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
            named.st_uid != me)
            continue;
        const int fd = ::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened;
        if (::fstat(fd, &opened) == 0 && sameFile(opened, named) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkIfSame(folderFd, entry->d_name, fd);
        ::close(fd);
    }
    ::closedir(dir);
}

void removeUnfinished() {
    const pid_t me = ::getpid();
    for (Slot& s : slots)
        if (s.inUse && s.owner == me) ::unlinkat(s.folderFd, s.name, 0);
}

}  // namespace platform::temporary
