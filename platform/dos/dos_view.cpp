// The DOS view of host folders: each read once and cached, its entries found by DOS or host name.
#include "platform/dos/detail/dos_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>

#include "platform/dos/dos_names.h"
#include "platform/host/detail/pseudo_mounts.h"

namespace platform::view {

namespace {

// Folders cached at once, counted in entries: past this the cache starts again, so that a walk
// over a whole disk does not keep every name it has seen.
constexpr size_t cacheEntryBudget = 65'536;

// The rule every change here keeps: entries is the sum of the entry counts of the folders held, so
// each insert, replacement and erase adjusts it. The generation goes up when an answer given
// earlier may no longer hold; the folder walk compares it with the number it noted and drops its
// read-ahead when they differ.
struct Cache {
    std::unordered_map<std::string, FolderPtr> folders;
    size_t entries = 0;
    uint64_t generation = 0;
};

// Compares position by position, so the same names read in another order count as a change. The
// kind is not compared.
bool sameNames(const Folder& a, const Folder& b) {
    if (a.entries.size() != b.entries.size()) return false;
    for (size_t i = 0; i < a.entries.size(); ++i)
        if (a.entries[i].host != b.entries[i].host || a.entries[i].dos != b.entries[i].dos) return false;
    return true;
}

// No lock guards the cache; readHostNames, which the walk's worker threads call, does not touch
// it.
Cache& cache() {
    static Cache c;
    return c;
}

Kind kindOf(unsigned char type) {
    switch (type) {
        case DT_REG: return Kind::file;
        case DT_DIR: return Kind::directory;
        case DT_LNK: return Kind::link;
        // Some file systems give no type in the directory record, so this is an ordinary answer
        // and not an error.
        case DT_UNKNOWN: return Kind::unknown;
        default: return Kind::other;
    }
}

}  // namespace

// One directory read with a large buffer, the descriptor left open.
bool readHostNames(int fd, const std::string& hostPath, HostNames& out, int& err) {
    out.bytes.clear();
    out.names.clear();
    const std::set<std::string>* const pseudo = mounts::pseudoMountsIn(hostPath);
    // One buffer of 32,768 bytes per thread, kept between calls, since several threads may read
    // folders at once.
    thread_local std::vector<char> buffer(1 << 15);
    err = 0;
    for (;;) {
        const ssize_t n = getdents64(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (n == 0) return true;
        for (ssize_t at = 0; at < n;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
            // Stepped before the checks below, so that a skipped record still moves the loop on.
            at += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            if (pseudo != nullptr && pseudo->count(name)) continue;
            const size_t length = std::strlen(name);  // at most NAME_MAX
            // An offset and not a pointer, since the bytes may move as they grow. After "AB" is
            // stored with its NUL, the next name starts at 3.
            out.names.push_back(HostName{static_cast<uint32_t>(out.bytes.size()), static_cast<uint16_t>(length),
                                         kindOf(d->d_type)});
            out.bytes.append(name, length + 1);
        }
    }
}

namespace {

FolderPtr readNames(const std::string& hostPath, int& err, int openFd) {
    const int fd = openFd >= 0 ? openFd : ::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return nullptr;
    }
    HostNames read;
    const bool ok = readHostNames(fd, hostPath, read, err);
    // Only a descriptor opened here is closed; one passed in stays the caller's, on failure too.
    if (openFd < 0) ::close(fd);
    if (!ok) return nullptr;
    // These views point into the bytes of read, which must stay unchanged until the entries have
    // copied them.
    std::vector<std::string_view> hostNames;
    hostNames.reserve(read.names.size());
    for (const HostName& n : read.names) hostNames.push_back(read.nameOf(n));
    std::vector<names::ShortName> dosNames(hostNames.size());
    names::dosNamesOf(hostNames, dosNames.data());
    auto folder = std::make_shared<Folder>();
    folder->entries.reserve(hostNames.size());
    for (size_t i = 0; i < hostNames.size(); ++i)
        folder->entries.push_back(Entry{std::string(hostNames[i]), std::string(dosNames[i].view()), read.names[i].kind});
    return folder;
}

}  // namespace

// The slash is added only where there is none: "/" and "a" give "/a", "/x" and "a" give "/x/a". An
// empty parent gives "/a".
std::string join(const std::string& parent, std::string_view name) {
    std::string out = parent;
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

// Goes to the disk even when the folder is cached, and replaces what was held. A failed read drops
// the old listing and returns nullptr with err set.
FolderPtr readFolder(const std::string& hostPath, int& err, int openFd) {
    err = 0;
    FolderPtr folder = readNames(hostPath, err, openFd);
    Cache& c = cache();
    auto it = c.folders.find(hostPath);
    if (it != c.folders.end()) {
        // An unchanged listing leaves the generation alone, so reading a folder again does not by
        // itself cost a walk its read-ahead.
        if (!folder || !sameNames(*it->second, *folder)) ++c.generation;
        c.entries -= it->second->entries.size();
        if (folder) {
            c.entries += folder->entries.size();
            it->second = folder;
            return folder;
        }
        c.folders.erase(it);
    }
    if (!folder) return nullptr;
    // With 65,000 entries held, a folder of 600 would make 65,600, so everything goes and the
    // count restarts at 600. A folder larger than the whole budget is still cached, alone.
    if (c.entries + folder->entries.size() > cacheEntryBudget) {
        c.folders.clear();
        c.entries = 0;
        ++c.generation;
    }
    c.entries += folder->entries.size();
    c.folders.emplace(hostPath, folder);
    return folder;
}

// Failures are not cached: the next call tries the disk again.
FolderPtr cachedFolder(const std::string& hostPath, int& err) {
    err = 0;
    auto it = cache().folders.find(hostPath);
    if (it != cache().folders.end()) return it->second;
    return readFolder(hostPath, err);
}

void forget(const std::string& hostPath) {
    Cache& c = cache();
    auto it = c.folders.find(hostPath);
    if (it == c.folders.end()) return;
    c.entries -= it->second->entries.size();
    c.folders.erase(it);
    ++c.generation;
}

void forgetEntry(const std::string& hostPath) {
    Cache& c = cache();
    auto it = c.folders.find(hostPath);
    if (it == c.folders.end()) return;
    const Folder& folder = *it->second;
    // Negative means not yet worked out; the answer is stored in the folder, so its entries are
    // scanned once per listing.
    if (folder.aliasFree < 0) {
        folder.aliasFree = 1;
        for (const Entry& e : folder.entries)
            if (names::plainDosName(e.host) != e.dos) {
                folder.aliasFree = 0;
                break;
            }
    }
    // forget raises the generation itself. Otherwise the listing stays cached as it was read and
    // only the generation moves.
    if (folder.aliasFree == 0) return forget(hostPath);
    ++c.generation;
}

void forgetAll() {
    cache().folders.clear();
    cache().entries = 0;
    ++cache().generation;
}

uint64_t generation() { return cache().generation; }

const Entry* findDos(const Folder& folder, std::string_view dosName) {
    // The index is sorted at the first lookup, and its size tells whether it exists. DOS names B,
    // A, C give the order 1, 0, 2. The entries must not change after that.
    if (folder.byDos.size() != folder.entries.size()) {
        folder.byDos.resize(folder.entries.size());
        for (uint32_t i = 0; i < folder.byDos.size(); ++i) folder.byDos[i] = i;
        std::sort(folder.byDos.begin(), folder.byDos.end(),
                  [&](uint32_t a, uint32_t b) { return folder.entries[a].dos < folder.entries[b].dos; });
    }
    auto it = std::lower_bound(folder.byDos.begin(), folder.byDos.end(), dosName,
                               [&](uint32_t i, std::string_view n) { return folder.entries[i].dos < n; });
    // lower_bound gives the first name not less than the one sought, which may be a different one.
    // The match is exact, case included, and the pointer returned lives as long as the folder.
    if (it == folder.byDos.end() || folder.entries[*it].dos != dosName) return nullptr;
    return &folder.entries[*it];
}

const Entry* findHost(const Folder& folder, std::string_view hostName) {
    for (const Entry& e : folder.entries)
        if (e.host == hostName) return &e;
    return nullptr;
}

}  // namespace platform::view
