// File calls by handle, and create, delete, rename and folder calls, through the 8.3 view.
#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/critical_error.h"
#include "platform/pc/detail/faults.h"
#include "platform/dos/detail/dos_state.h"
#include "platform/dos/detail/internal.h"
#include "platform/dos/detail/replace_gate.h"
#include "platform/host/detail/temporary_files.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_shared.h"
#include "platform/dos/dos_names.h"

namespace dos {

namespace {

using platform::dosstate::Target;
using platform::dosstate::dosError;
using platform::dosstate::isFolder;
using platform::dosstate::locate;

// Handles 0-2 are the host's standard streams; 3 and 4 (AUX, PRN) are held and never given out.
constexpr size_t handleCount = 255;
constexpr uint16_t firstFileHandle = 5;

struct OpenFile {
    bool used = false;
    int fd = -1;
    uint8_t drive = 0;
    std::string dosPath;
    // A replacement: the folder it is made in, its temporary file's slot, the target's host name.
    int folderFd = -1;
    int temporarySlot = -1;
    std::string hostFolder, targetName;
};

std::array<OpenFile, handleCount>& handles() {
    static std::array<OpenFile, handleCount> table = [] {
        std::array<OpenFile, handleCount> t{};
        for (int i = 0; i < 3; ++i) {
            t[i].used = true;
            t[i].fd = i;
        }
        return t;
    }();
    return table;
}

OpenFile* handleOf(uint16_t handle) {
    if (handle >= handleCount || handle == 3 || handle == 4) return nullptr;
    OpenFile& f = handles()[handle];
    return f.used && f.fd >= 0 ? &f : nullptr;
}

uint16_t takeHandle(int fd, const Target& t, uint16_t& handle) {
    for (uint16_t h = firstFileHandle; h < handleCount; ++h) {
        OpenFile& f = handles()[h];
        if (f.used) continue;
        f.used = true;
        f.fd = fd;
        f.drive = t.drive;
        f.dosPath = t.dosPath();
        handle = h;
        return errNone;
    }
    ::close(fd);
    return errTooManyOpenFiles;
}

// The DOS read-only attribute: the owner may not write.
bool readOnlyOnHost(const std::string& hostPath) {
    struct stat st;
    return ::stat(hostPath.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

// Runs a host call that may hit a write-protected disk or a device fault through the critical
// error handler: Retry repeats it, Fail answers the DOS error of the fault.
template <class Call>
int withCriticalErrors(uint8_t drive, bool writing, Call call, uint16_t& dosErr) {
    for (;;) {
        errno = 0;
        const int r = call();
        if (r >= 0) {
            dosErr = errNone;
            return r;
        }
        const int err = errno;
        if (err == EINTR) continue;
        uint8_t code = 0xFF;
        if (err == EROFS) code = critical::writeProtected;
        else if (err == EIO) code = writing ? critical::writeFault : critical::readFault;
        if (code == 0xFF) {
            dosErr = dosError(err);
            return r;
        }
        if (platform::detail::raiseCriticalError(drive, code, false) != criticalRetry) {
            dosErr = code == critical::writeProtected ? uint16_t{errWriteProtect} : writing ? uint16_t{errWriteFault} : uint16_t{errReadFault};
            return r;
        }
    }
}

std::string newHostPath(const Target& t) { return platform::view::join(t.hostFolder, t.comps.back()); }

}  // namespace

uint16_t openFile(const char* path, uint8_t access, uint16_t& handle) {
    int flags;
    switch (access & 7) {
        case 0: flags = O_RDONLY; break;
        case 1: flags = O_WRONLY; break;
        case 2: flags = O_RDWR; break;
        default: return errInvalidAccess;
    }
    Target t;
    if (const uint16_t r = locate(path, t)) return r;
    if (!t.exists()) return errFileNotFound;
    if (isFolder(t)) return errAccessDenied;
    const std::string host = t.hostPath();
    if (flags != O_RDONLY && readOnlyOnHost(host)) return errAccessDenied;
    uint16_t err = errNone;
    const int fd = withCriticalErrors(t.drive, flags != O_RDONLY,
                                      [&] { return ::open(host.c_str(), flags | O_CLOEXEC); }, err);
    if (fd < 0) return err;
    return takeHandle(fd, t, handle);
}

uint16_t openRegularFile(const char* path, bool followLinks, uint16_t& handle) {
    Target t;
    if (const uint16_t r = locate(path, t)) return r;
    if (!t.exists()) return errFileNotFound;
    if (t.isRoot()) return errAccessDenied;
    const std::string host = t.hostPath();
    // Looked at first, so that no device is ever opened.
    struct stat st;
    if ((followLinks ? ::stat(host.c_str(), &st) : ::lstat(host.c_str(), &st)) != 0) return dosError(errno);
    if (!S_ISREG(st.st_mode)) return errAccessDenied;
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW);
    uint16_t err = errNone;
    const int fd = withCriticalErrors(t.drive, false, [&] { return ::open(host.c_str(), flags); }, err);
    if (fd < 0) return err == errPathNotFound ? uint16_t{errAccessDenied} : err;  // ELOOP: a link now
    // What was opened may have replaced what was looked at.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return errAccessDenied;
    }
    ::fcntl(fd, F_SETFL, O_RDONLY);  // reads as from any open file
    return takeHandle(fd, t, handle);
}

namespace {

// The checks of a create: a file name in an existing folder of a drive, where files may be made.
uint16_t locateNewFile(const char* path, Target& t) {
    if (const uint16_t r = locate(path, t)) return r;
    if (t.isRoot()) return errAccessDenied;
    // A path that ends in a separator names a folder and no file: never create its last folder
    // name as a file.
    const std::string_view typed(path);
    if (!typed.empty() && (typed.back() == '\\' || typed.back() == '/')) return errPathNotFound;
    if (platform::faults::readOnlyFault(t.dosPath())) return errAccessDenied;
    return errNone;
}

// DOS refuses to create over a folder or a read-only file; a link is no obstacle to a rename.
bool refusesReplacement(int folderFd, const char* name) {
    struct stat st;
    return ::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)));
}

// A replacement made private takes the group and the group's modes of the file it replaces when
// that is the user's own regular file, so that the sharing an administrator chose survives; a
// file of another user or a link gives nothing, and all others never get any. Where the group
// cannot be taken, nor can its modes.
void keepSharing(const OpenFile& f) {
    struct stat old;
    if (::fstatat(f.folderFd, f.targetName.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode) ||
        old.st_uid != ::geteuid())
        return;
    struct stat made;
    if (::fstat(f.fd, &made) != 0) return;
    if (made.st_gid != old.st_gid && ::fchown(f.fd, static_cast<uid_t>(-1), old.st_gid) != 0) return;
    ::fchmod(f.fd, 0600 | (old.st_mode & 0070));
}

// Closes a file; a replacement not put in place is removed, its folder closed.
void closeOpenFile(OpenFile& f) {
    if (f.fd >= 0) ::close(f.fd);
    if (f.temporarySlot >= 0) platform::temporary::remove(f.temporarySlot);
    if (f.folderFd >= 0) {
        ::close(f.folderFd);
        platform::view::forget(f.hostFolder);
    }
    f = OpenFile{};
}

}  // namespace

uint16_t createFile(const char* path, uint16_t attribute, uint16_t& handle) {
    Target t;
    if (const uint16_t r = locateNewFile(path, t)) return r;
    std::string host;
    int flags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC;
    if (t.exists()) {
        if (isFolder(t)) return errAccessDenied;
        host = t.hostPath();
        if (readOnlyOnHost(host)) return errAccessDenied;
    } else {
        host = newHostPath(t);
        flags |= O_EXCL;
    }
    // What the programs write discloses names and sizes: for the user alone.
    const mode_t mode = (attribute & attrReadOnly) ? 0400 : 0600;
    uint16_t err = errNone;
    int fd = withCriticalErrors(t.drive, true, [&] { return ::open(host.c_str(), flags, mode); }, err);
    if (fd < 0 && errno == EEXIST) {
        // Someone made it since the lookup: take it over as DOS would.
        fd = withCriticalErrors(t.drive, true, [&] { return ::open(host.c_str(), flags & ~O_EXCL, mode); }, err);
    }
    platform::view::forget(t.hostFolder);
    if (fd < 0) return err;
    return takeHandle(fd, t, handle);
}

namespace {

// The replacement of the host name `name` in the host folder of `t`, a located file target.
uint16_t replaceIn(const Target& t, std::string name, uint16_t& handle) {
    uint16_t err = errNone;
    const int folderFd = withCriticalErrors(
        t.drive, false, [&] { return ::open(t.hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }, err);
    if (folderFd < 0) return err == errFileNotFound ? uint16_t{errPathNotFound} : err;
    OpenFile made;
    made.folderFd = folderFd;
    made.hostFolder = t.hostFolder;
    made.targetName = std::move(name);
    if (refusesReplacement(folderFd, made.targetName.c_str())) {
        closeOpenFile(made);
        return errAccessDenied;
    }
    platform::temporary::removeStale(folderFd);
    const int fd =
        withCriticalErrors(t.drive, true, [&] { return platform::temporary::create(folderFd, made.temporarySlot); }, err);
    if (fd < 0) {
        closeOpenFile(made);
        return err;
    }
    platform::view::forget(t.hostFolder);
    if (const uint16_t r = takeHandle(fd, t, handle)) {  // fd is closed
        closeOpenFile(made);
        return r;
    }
    OpenFile& f = handles()[handle];
    f.folderFd = made.folderFd;
    f.temporarySlot = made.temporarySlot;
    f.hostFolder = std::move(made.hostFolder);
    f.targetName = std::move(made.targetName);
    return errNone;
}

}  // namespace

uint16_t createReplacement(const char* target, uint16_t& handle) {
    Target t;
    if (const uint16_t r = locateNewFile(target, t)) return r;
    std::string name = t.exists() ? t.hostName : t.comps.back();
    return replaceIn(t, std::move(name), handle);
}

uint16_t createHostReplacement(const char* folder, const std::string& hostName, uint16_t& handle) {
    if (hostName.empty() || hostName == "." || hostName == ".." || hostName.size() > NAME_MAX ||
        hostName.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        return errPathNotFound;
    Target t;
    if (const uint16_t r = locate(folder, t)) return r;
    if (!t.exists() || !isFolder(t)) return errPathNotFound;
    if (!t.isRoot()) t.hostFolder = t.hostPath();
    t.comps.push_back(hostName);
    t.hostName.clear();
    if (platform::faults::readOnlyFault(t.dosPath())) return errAccessDenied;
    return replaceIn(t, hostName, handle);
}

void removeStaleReplacements(const char* folder) {
    Target t;
    if (locate(folder, t) != errNone || !t.exists() || !isFolder(t)) return;
    const std::string host = t.isRoot() ? t.hostFolder : t.hostPath();
    const int folderFd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return;
    platform::temporary::removeStale(folderFd);
    ::close(folderFd);
    platform::view::forget(host);
}

// The data on the disk, the rename, then the folder's entry on the disk: a power loss leaves
// the old file or the whole new one under the target's name. The file stays open, and so
// locked against other runs' clean-up, until it has its place.
uint16_t commitReplacement(uint16_t handle) {
    OpenFile* f = handleOf(handle);
    if (!f || f->temporarySlot < 0) return errInvalidHandle;
    uint16_t err = errNone;
    const char* temporary = platform::temporary::name(f->temporarySlot);
    keepSharing(*f);
    platform::detail::waitAtReplaceGate();
    if (withCriticalErrors(f->drive, true, [&] { return ::fsync(f->fd); }, err) >= 0 &&
        !refusesReplacement(f->folderFd, f->targetName.c_str()) &&
        withCriticalErrors(f->drive, true, [&] {
            return ::renameat(f->folderFd, temporary, f->folderFd, f->targetName.c_str());
        }, err) >= 0) {
        platform::temporary::release(f->temporarySlot);
        f->temporarySlot = -1;
        // The rename stands whatever this answers; some file systems cannot sync a folder.
        ::fsync(f->folderFd);
    } else if (err == errNone) {
        err = errAccessDenied;
    }
    closeOpenFile(*f);
    return err;
}

namespace {

// Removes the name if it still names the file open as fd.
void unlinkIfSameFile(int folderFd, const char* name, int fd) {
    struct stat opened, named;
    if (::fstat(fd, &opened) == 0 && ::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
        ::unlinkat(folderFd, name, 0);
}

}  // namespace

// Every file is on the disk before any is renamed; each keeps its lock until the last has its
// place, so that no other run's clean-up takes one for what a killed run left alone.
uint16_t commitReplacements(const uint16_t* handles, size_t count) {
    std::vector<OpenFile*> files;
    for (size_t i = 0; i < count; ++i) {
        OpenFile* f = handleOf(handles[i]);
        if (!f || f->temporarySlot < 0 || std::find(files.begin(), files.end(), f) != files.end()) return errInvalidHandle;
        files.push_back(f);
    }
    platform::detail::waitAtReplaceGate();
    uint16_t err = errNone;
    auto synced = [&](OpenFile& f) { return withCriticalErrors(f.drive, true, [&] { return ::fsync(f.fd); }, err) >= 0; };
    auto renamed = [&](OpenFile& f) {
        if (refusesReplacement(f.folderFd, f.targetName.c_str())) return false;
        const char* temporary = platform::temporary::name(f.temporarySlot);
        if (withCriticalErrors(f.drive, true, [&] {
                return ::renameat(f.folderFd, temporary, f.folderFd, f.targetName.c_str());
            }, err) < 0)
            return false;
        platform::temporary::release(f.temporarySlot);
        f.temporarySlot = -1;
        return true;
    };
    bool whole = std::all_of(files.begin(), files.end(), [&](OpenFile* f) { return synced(*f); });
    size_t placed = 0;
    while (whole && placed < files.size() && renamed(*files[placed])) ++placed;
    whole = whole && placed == files.size();
    if (whole) {
        for (size_t i = files.size(); i-- > 0;)
            if (i + 1 == files.size() || files[i]->folderFd != files[i + 1]->folderFd) ::fsync(files[i]->folderFd);
    } else {
        // Those placed would stand beside the old file of one that was not: they go again.
        for (size_t i = 0; i < placed; ++i) unlinkIfSameFile(files[i]->folderFd, files[i]->targetName.c_str(), files[i]->fd);
    }
    if (!whole && err == errNone) err = errAccessDenied;
    for (OpenFile* f : files) closeOpenFile(*f);
    return whole ? uint16_t{errNone} : err;
}

uint16_t commitReplacements(uint16_t first, uint16_t second) {
    const uint16_t handles[2] = {first, second};
    return commitReplacements(handles, 2);
}

uint16_t removeUnheldFile(const char* path) {
    Target t;
    if (const uint16_t r = locate(path, t)) return r;
    if (!t.exists()) return errFileNotFound;
    if (t.isRoot() || isFolder(t)) return errAccessDenied;
    const int folderFd = ::open(t.hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return dosError(errno);
    uint16_t err = errAccessDenied;
    const int fd = ::openat(folderFd, t.hostName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        unlinkIfSameFile(folderFd, t.hostName.c_str(), fd);
        err = errNone;
    }
    if (fd >= 0) ::close(fd);
    ::close(folderFd);
    platform::view::forget(t.hostFolder);
    return err;
}

uint16_t openOrCreateFile(const char* path, uint16_t& handle) {
    Target t;
    if (const uint16_t r = locate(path, t)) return r;
    if (t.isRoot()) return errAccessDenied;
    const bool exists = t.exists();
    if (!exists && platform::faults::readOnlyFault(t.dosPath())) return errAccessDenied;
    const std::string host = exists ? t.hostPath() : newHostPath(t);
    // Looked at first, so that no device is ever opened; a FIFO put there meanwhile cannot block.
    struct stat st;
    if (exists && (::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) return errAccessDenied;
    const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    uint16_t err = errNone;
    const int fd = withCriticalErrors(t.drive, true, [&] { return ::open(host.c_str(), flags, 0600); }, err);
    if (!exists) platform::view::forget(t.hostFolder);
    if (fd < 0) return err == errPathNotFound ? uint16_t{errAccessDenied} : err;  // ELOOP: a link now
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, O_RDWR) != 0) {
        ::close(fd);
        return errAccessDenied;
    }
    return takeHandle(fd, t, handle);
}

uint16_t closeFile(uint16_t handle) {
    OpenFile* f = handleOf(handle);
    if (!f) return errInvalidHandle;
    if (handle < firstFileHandle) return errNone;  // the host's standard streams stay open
    closeOpenFile(*f);
    return errNone;
}

uint16_t readFile(uint16_t handle, void* buffer, uint32_t count, uint32_t& bytesRead) {
    bytesRead = 0;
    OpenFile* f = handleOf(handle);
    if (!f) return errInvalidHandle;
    auto* out = static_cast<uint8_t*>(buffer);
    while (bytesRead < count) {
        uint16_t err = errNone;
        const size_t want = std::min<size_t>(count - bytesRead, SSIZE_MAX);
        const int fd = f->fd;
        const ssize_t n = withCriticalErrors(f->drive, false,
                                             [&] { return static_cast<int>(::read(fd, out + bytesRead, want)); }, err);
        if (n < 0) return bytesRead > 0 ? uint16_t{errNone} : err;
        if (n == 0) break;
        bytesRead += static_cast<uint32_t>(n);
        if (handle < firstFileHandle) break;  // a terminal or pipe answers one read at a time
    }
    return errNone;
}

uint16_t writeFile(uint16_t handle, const void* buffer, uint32_t count, uint32_t& bytesWritten) {
    bytesWritten = 0;
    OpenFile* f = handleOf(handle);
    if (!f) return errInvalidHandle;
    if (handle == stdoutHandle || handle == stderrHandle) {
        if (!platform::detail::writeConsole(handle, static_cast<const char*>(buffer), count)) return errWriteFault;
        bytesWritten = count;
        return errNone;
    }
    bool ioError = false;
    const uint64_t allowance = platform::faults::writeAllowance(f->dosPath, count, ioError);
    const uint32_t accepted = static_cast<uint32_t>(std::min<uint64_t>(count, allowance));
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (bytesWritten < accepted) {
        uint16_t err = errNone;
        const size_t want = std::min<size_t>(accepted - bytesWritten, INT_MAX);
        const int fd = f->fd;
        const int n = withCriticalErrors(f->drive, true,
                                         [&] { return static_cast<int>(::write(fd, in + bytesWritten, want)); }, err);
        if (n < 0) {
            // A full disk or a file past the host's size limit comes up short without an error.
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;
            if (bytesWritten > 0) break;
            return err;
        }
        if (n == 0) break;
        bytesWritten += static_cast<uint32_t>(n);
    }
    platform::faults::consumeWrite(f->dosPath, bytesWritten);
    if (accepted < count && ioError) {
        // The injected device fault: the handler decides, and the fault holds on every retry.
        while (platform::detail::raiseCriticalError(f->drive, critical::writeFault, false) == criticalRetry) {
        }
        return errWriteFault;
    }
    return errNone;
}

uint16_t seekFile(uint16_t handle, uint8_t origin, int64_t offset, uint64_t& newPosition) {
    newPosition = 0;
    OpenFile* f = handleOf(handle);
    if (!f) return errInvalidHandle;
    if (origin > 2) return errInvalidFunction;
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    const off_t at = ::lseek(f->fd, static_cast<off_t>(offset), whence);
    if (at < 0) return errno == ESPIPE ? errInvalidHandle : errInvalidFunction;
    newPosition = static_cast<uint64_t>(at);
    return errNone;
}

uint16_t seekFile(uint16_t handle, uint8_t origin, int64_t offset, uint32_t& newPosition) {
    uint64_t position = 0;
    const uint16_t err = seekFile(handle, origin, offset, position);
    newPosition = position > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(position);
    return err;
}

uint16_t lockRegion(uint16_t handle, uint32_t offset, uint32_t length, uint32_t waitMilliseconds) {
    OpenFile* f = handleOf(handle);
    if (!f || handle < firstFileHandle) return errInvalidHandle;
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = offset;
    region.l_len = length;
    // A record lock cannot wait with a time limit (F_SETLKW waits for ever, also on a server
    // that is gone): it is tried again every tenth of a second.
    constexpr long retryNanoseconds = 100'000'000;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (::fcntl(f->fd, F_SETLK, &region) == 0) return errNone;
        if (errno == EINTR) continue;
        if (errno != EACCES && errno != EAGAIN) return errno == ENOLCK ? uint16_t{errGeneralFailure} : uint16_t{errAccessDenied};
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
        if (waited >= waitMilliseconds) return errLockViolation;
        const timespec pause{0, retryNanoseconds};
        ::nanosleep(&pause, nullptr);
    }
}

bool ownerTrusted(uid_t file, const std::string& folder);  // dos_shared.cpp

bool ownersOpenFile(uint16_t handle, const char* folder) {
    const OpenFile* f = handleOf(handle);
    struct stat st;
    std::string path = folder ? folder : "";
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return f != nullptr && ::fstat(f->fd, &st) == 0 && S_ISREG(st.st_mode) && ownerTrusted(st.st_uid, path);
}

bool ownOpenFile(uint16_t handle) {
    const OpenFile* f = handleOf(handle);
    struct stat st;
    return f != nullptr && ::fstat(f->fd, &st) == 0 && st.st_uid == ::geteuid();
}

uint16_t deleteFile(const char* path) {
    Target t;
    if (const uint16_t r = locate(path, t)) return r;
    if (t.isRoot()) return errAccessDenied;
    if (!t.exists()) return errFileNotFound;
    if (isFolder(t)) return errAccessDenied;
    const std::string host = t.hostPath();
    if (t.kind != platform::view::Kind::link && readOnlyOnHost(host)) return errAccessDenied;
    if (platform::faults::readOnlyFault(t.dosPath())) return errAccessDenied;
    uint16_t err = errNone;
    const int r = withCriticalErrors(t.drive, true, [&] { return ::unlink(host.c_str()); }, err);
    platform::view::forgetEntry(t.hostFolder);
    return r < 0 ? err : uint16_t{errNone};
}

// Replaces an existing file of the new name (not a folder, not a read-only file) in one host
// rename, so that a file written under a temporary name takes the place of the old one whole.
uint16_t renameFile(const char* from, const char* to) {
    Target a, b;
    if (const uint16_t r = locate(from, a)) return r;
    if (const uint16_t r = locate(to, b)) return r;
    if (a.drive != b.drive) return errNotSameDevice;
    if (a.isRoot() || b.isRoot()) return errAccessDenied;
    if (!a.exists()) return errFileNotFound;
    if (platform::faults::readOnlyFault(a.dosPath()) || platform::faults::readOnlyFault(b.dosPath()))
        return errAccessDenied;
    const std::string source = a.hostPath();
    std::string target;
    if (b.exists()) {
        target = b.hostPath();
        if (target == source) return errNone;
        if (isFolder(b) || isFolder(a) || readOnlyOnHost(target)) return errAccessDenied;
    } else {
        target = newHostPath(b);
    }
    uint16_t err = errNone;
    const int r = withCriticalErrors(a.drive, true, [&] { return ::rename(source.c_str(), target.c_str()); }, err);
    platform::view::forget(a.hostFolder);
    platform::view::forget(b.hostFolder);
    return r < 0 ? err : uint16_t{errNone};
}

uint16_t makeDirectory(const char* path) {
    Target t;
    if (const uint16_t r = locate(path, t)) return r;
    if (t.isRoot() || t.exists()) return errAccessDenied;
    if (platform::faults::readOnlyFault(t.dosPath())) return errAccessDenied;
    const std::string host = newHostPath(t);
    uint16_t err = errNone;
    const int r = withCriticalErrors(t.drive, true, [&] { return ::mkdir(host.c_str(), 0777); }, err);
    platform::view::forget(t.hostFolder);
    if (r < 0) return err == errFileNotFound ? uint16_t{errPathNotFound} : err;
    return errNone;
}

uint16_t changeDirectory(const char* path) {
    Target t;
    if (const uint16_t r = locate(path, t)) return r;
    if (!t.exists() || !isFolder(t)) return errPathNotFound;
    size_t length = 0;
    for (const std::string& c : t.comps) length += c.size() + 1;
    if (length > 64) return errPathNotFound;  // DOS names a current folder in 64 bytes
    platform::dosstate::state().drives[t.drive].cwd = t.comps;
    return errNone;
}

uint8_t selectDrive(uint8_t drive) {
    auto& s = platform::dosstate::state();
    if (drive < 26 && s.drives[drive].mapped) s.current = drive;
    return 26;
}

uint8_t currentDrive() { return platform::dosstate::state().current; }

uint16_t currentDirectory(uint8_t drive, char* buffer64) {
    auto& s = platform::dosstate::state();
    const uint8_t index = drive == 0 ? s.current : static_cast<uint8_t>(drive - 1);
    if (index >= 26 || !s.drives[index].mapped) return errInvalidDrive;
    std::string text;
    for (const std::string& c : s.drives[index].cwd) {
        if (!text.empty()) text += "\\";
        text += c;
    }
    const size_t n = std::min<size_t>(text.size(), 63);
    std::memcpy(buffer64, text.data(), n);
    buffer64[n] = '\0';
    return errNone;
}

namespace {

const platform::dosstate::Drive* mappedDrive(uint8_t drive) {
    const auto& s = platform::dosstate::state();
    const uint8_t index = drive == 0 ? s.current : static_cast<uint8_t>(drive - 1);
    return index < 26 && s.drives[index].mapped ? &s.drives[index] : nullptr;
}

}  // namespace

uint16_t ioctlRemovable(uint8_t drive, uint16_t& answer) {
    const platform::dosstate::Drive* d = mappedDrive(drive);
    if (d == nullptr) return errInvalidDrive;
    switch (d->kind) {
        case platform::DriveKind::fixed: answer = 1; return errNone;
        case platform::DriveKind::removable: answer = 0; return errNone;
        case platform::DriveKind::remote:
        case platform::DriveKind::substitute: break;
    }
    return errInvalidDrive;
}

uint16_t ioctlRemote(uint8_t drive, uint16_t& attributes) {
    const platform::dosstate::Drive* d = mappedDrive(drive);
    if (d == nullptr) return errInvalidDrive;
    attributes = d->kind == platform::DriveKind::remote       ? remoteDrive
                 : d->kind == platform::DriveKind::substitute ? substitutedDrive
                                                              : 0;
    return errNone;
}

}  // namespace dos

namespace platform::detail {

void closeAllFiles() {
    for (uint16_t h = 5; h < 255; ++h) dos::closeFile(h);
}

}  // namespace platform::detail
