/*
 * Reads host directories in one pass, gives each name a DOS name and keeps the resulting folders
 * in one process-wide cache keyed by host path. A lookup goes through cachedFolder, which falls
 * back to readFolder, and then searches the folder it got with findDos or findHost. A generation
 * counter moves when cached names change or are dropped, so that anything derived from them can be
 * checked cheaply. loadPseudoMounts fills the tables of kernel mounts that readHostNames and
 * isPseudoDevice consult; until it has run, such mounts show up in their parent folder.
 */
#include "platform/detail/dos_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>

#include "platform/dos_names.h"

namespace platform::view {

namespace {

// Folders cached at once, counted in entries: past this the cache starts again, so that a walk
// over a whole disk does not keep every name it has seen.
constexpr size_t cacheEntryBudget = 65'536;

// The entries count is the sum of the sizes of all cached folders, so whatever inserts, replaces
// or erases a folder has to adjust it in the same step.
struct Cache {
    std::unordered_map<std::string, FolderPtr> folders;
    size_t entries = 0;
    // Moves when a cached folder gets different names or is dropped; caching one more folder
    // within the budget leaves it alone.
    uint64_t generation = 0;
};

// Compares by position, so the same names in another read order count as a change. The kind plays
// no part.
bool sameNames(const Folder& a, const Folder& b) {
    if (a.entries.size() != b.entries.size()) return false;
    for (size_t i = 0; i < a.entries.size(); ++i)
        if (a.entries[i].host != b.entries[i].host || a.entries[i].dos != b.entries[i].dos) return false;
    return true;
}

Cache& cache() {
    static Cache c;
    return c;
}

// Devices of the pseudo mounts.
std::set<uint64_t>& pseudoDevices() {
    // Allocated once and never deleted, so a lookup during static destruction still finds it.
    static auto* const devices = new std::set<uint64_t>;
    return *devices;
}

// Mount points of pseudo file systems, by parent folder. Never destroyed, like the walk whose
// read-ahead workers look here (readHostNames).
std::unordered_map<std::string, std::set<std::string>>& pseudoByParent() {
    static auto* const m = new std::unordered_map<std::string, std::set<std::string>>;
    return *m;
}

// Some file systems answer DT_UNKNOWN for their entries. It stays apart from other, so that a
// caller can tell "not told" from a device, socket or pipe.
Kind kindOf(unsigned char type) {
    switch (type) {
        case DT_REG: return Kind::file;
        case DT_DIR: return Kind::directory;
        case DT_LNK: return Kind::link;
        case DT_UNKNOWN: return Kind::unknown;
        default: return Kind::other;
    }
}

// statfs magic numbers of kernel pseudo file systems.
bool pseudoMagic(unsigned long magic) {
    switch (magic) {
        case 0x9fa0:      // proc
        case 0x62656572:  // sysfs
        case 0x1cd1:      // devpts
        case 0x27e0eb:    // cgroup
        case 0x63677270:  // cgroup2
        case 0x73636673:  // securityfs
        case 0x64626720:  // debugfs
        case 0x74726163:  // tracefs
        case 0x6165676c:  // pstore
        case 0xcafe4a11:  // bpf
        case 0x62656570:  // configfs
        case 0x65735543:  // fusectl
        case 0x19800202:  // mqueue
        case 0x958458f6:  // hugetlbfs
        case 0x42494e4d:  // binfmt_misc
        case 0xde5e81e4:  // efivarfs
        case 0xf97cff8c:  // selinuxfs
        case 0x6e736673:  // nsfs
        case 0x67596969:  // rpc_pipefs
        case 0x0187:      // autofs
            return true;
        default:
            return false;
    }
}

// Types by name, for those whose magic is shared with a real file system (devtmpfs is tmpfs).
bool pseudoTypeName(const std::string& type) {
    static const char* const names[] = {"proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2",
                                        "securityfs", "debugfs", "tracefs", "pstore", "bpf",
                                        "configfs", "fusectl", "mqueue", "hugetlbfs", "binfmt_misc",
                                        "efivarfs", "selinuxfs", "nsfs", "rpc_pipefs", "autofs"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return type == n; });
}

// Undoes the octal escapes of the mount table ("\040" for a blank).
std::string unescapeMount(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only a backslash with three octal digits, the first at most 3, is an escape, so the
        // value fits one byte: \040 gives 0 * 64 + 4 * 8 + 0 = 32. Anything else is copied as it
        // stands.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(s[i]);
    }
    return out;
}

}  // namespace

// One directory read with a large buffer, the descriptor left open.
bool readHostNames(int fd, const std::string& hostPath, HostNames& out, int& err) {
    out.bytes.clear();
    out.names.clear();
    // The path has to be spelled as the mount table gives it, absolute and without a trailing
    // slash, or the mounts below it are not recognised.
    const auto pseudo = pseudoByParent().find(hostPath);
    const bool hasPseudo = pseudo != pseudoByParent().end();
    // One 32 KiB buffer per thread, so that workers reading at the same time do not overwrite each
    // other's records.
    thread_local std::vector<char> buffer(1 << 15);
    err = 0;
    for (;;) {
        const ssize_t n = getdents64(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // The names read before the error are still in out; the caller has to drop them.
            err = errno;
            return false;
        }
        if (n == 0) return true;
        for (ssize_t at = 0; at < n;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
            // Records differ in length, so the step is d_reclen. It is taken before the skips
            // below, or a continue would meet the same record forever.
            at += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            if (hasPseudo && pseudo->second.count(name)) continue;
            const size_t length = std::strlen(name);  // at most NAME_MAX
            // The start is kept as an offset and not a pointer, since a later append may move the
            // bytes.
            out.names.push_back(HostName{static_cast<uint32_t>(out.bytes.size()), static_cast<uint16_t>(length),
                                         kindOf(d->d_type)});
            // The extra byte is the terminating zero, so each stored name is also a C string.
            out.bytes.append(name, length + 1);
        }
    }
}

namespace {

// A descriptor passed in openFd stays the caller's and is left open; with a negative openFd the
// folder is opened and closed here.
FolderPtr readNames(const std::string& hostPath, int& err, int openFd) {
    const int fd = openFd >= 0 ? openFd : ::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return nullptr;
    }
    HostNames read;
    const bool ok = readHostNames(fd, hostPath, read, err);
    if (openFd < 0) ::close(fd);
    if (!ok) return nullptr;
    std::vector<std::string_view> hostNames;
    hostNames.reserve(read.names.size());
    for (const HostName& n : read.names) hostNames.push_back(read.nameOf(n));
    std::vector<names::ShortName> dosNames(hostNames.size());
    // One call for the whole folder; the results are matched by index, dosNames[i] belonging to
    // hostNames[i].
    names::dosNamesOf(hostNames, dosNames.data());
    auto folder = std::make_shared<Folder>();
    folder->entries.reserve(hostNames.size());
    for (size_t i = 0; i < hostNames.size(); ++i)
        folder->entries.push_back(Entry{std::string(hostNames[i]), std::string(dosNames[i].view()), read.names[i].kind});
    return folder;
}

}  // namespace

std::string join(const std::string& parent, std::string_view name) {
    std::string out = parent;
    // An empty parent and "/" both give "/etc" for the name "etc".
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

// Goes to the disk even when the folder is cached. A cached folder is replaced, not edited, so a
// caller still holding the old pointer keeps the old names.
FolderPtr readFolder(const std::string& hostPath, int& err, int openFd) {
    err = 0;
    FolderPtr folder = readNames(hostPath, err, openFd);
    Cache& c = cache();
    auto it = c.folders.find(hostPath);
    if (it != c.folders.end()) {
        // A cached folder that can no longer be read counts as changed too, and is erased below.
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
    // The whole cache goes, not the oldest folders. With 65,000 entries cached, a new folder of
    // 600 would make 65,600, so the cache restarts with those 600. A single folder above the
    // budget is still cached, alone.
    if (c.entries + folder->entries.size() > cacheEntryBudget) {
        c.folders.clear();
        c.entries = 0;
        ++c.generation;
    }
    c.entries += folder->entries.size();
    c.folders.emplace(hostPath, folder);
    return folder;
}

// A hit does not look at the disk, so changed folders need forget or readFolder first. Failures
// are not cached: the next call tries again.
FolderPtr cachedFolder(const std::string& hostPath, int& err) {
    err = 0;
    auto it = cache().folders.find(hostPath);
    if (it != cache().folders.end()) return it->second;
    return readFolder(hostPath, err);
}

// Forgetting a path that is not cached does not move the generation.
void forget(const std::string& hostPath) {
    Cache& c = cache();
    auto it = c.folders.find(hostPath);
    if (it == c.folders.end()) return;
    c.entries -= it->second->entries.size();
    c.folders.erase(it);
    ++c.generation;
}

void forgetAll() {
    cache().folders.clear();
    cache().entries = 0;
    ++cache().generation;
}

uint64_t generation() { return cache().generation; }

const Entry* findDos(const Folder& folder, std::string_view dosName) {
    // The index is built at the first lookup and kept; differing sizes mean it is not there yet.
    // It is written through a const Folder, so two threads must not make the first lookup on one
    // folder together.
    if (folder.byDos.size() != folder.entries.size()) {
        folder.byDos.resize(folder.entries.size());
        for (uint32_t i = 0; i < folder.byDos.size(); ++i) folder.byDos[i] = i;
        std::sort(folder.byDos.begin(), folder.byDos.end(),
                  [&](uint32_t a, uint32_t b) { return folder.entries[a].dos < folder.entries[b].dos; });
    }
    auto it = std::lower_bound(folder.byDos.begin(), folder.byDos.end(), dosName,
                               [&](uint32_t i, std::string_view n) { return folder.entries[i].dos < n; });
    // lower_bound gives the first name not below the wanted one, which may be another name. The
    // match is byte for byte, so case counts, and the result points into the folder.
    if (it == folder.byDos.end() || folder.entries[*it].dos != dosName) return nullptr;
    return &folder.entries[*it];
}

const Entry* findHost(const Folder& folder, std::string_view hostName) {
    for (const Entry& e : folder.entries)
        if (e.host == hostName) return &e;
    return nullptr;
}

bool isPseudoDevice(uint64_t device) { return pseudoDevices().count(device) != 0; }

bool isPseudoFileSystem(const std::string& hostPath) {
    struct statfs fs;
    // A path that cannot be examined counts as an ordinary folder.
    if (statfs(hostPath.c_str(), &fs) != 0) return false;
    return pseudoMagic(static_cast<unsigned long>(fs.f_type));
}

void loadPseudoMounts() {
    auto& byParent = pseudoByParent();
    // Both tables start empty, so a second call replaces the old mounts.
    byParent.clear();
    pseudoDevices().clear();
    FILE* f = std::fopen("/proc/self/mountinfo", "re");
    if (!f) return;
    char* line = nullptr;
    size_t cap = 0;
    while (getline(&line, &cap, f) > 0) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        std::vector<std::string> fields;
        for (char* tok = std::strtok(line, " \n"); tok; tok = std::strtok(nullptr, " \n")) fields.emplace_back(tok);
        if (fields.size() < 7) continue;
        // Unescaped only after the split, since a blank inside a path would otherwise cut the
        // field in two.
        const std::string mountPoint = unescapeMount(fields[4]);
        std::string type;
        // The number of optional fields varies, so the type is found behind the dash: in "36 35
        // 0:31 / /sys rw - sysfs sysfs rw" the dash is field 6 and the type field 7.
        for (size_t i = 6; i + 1 < fields.size(); ++i)
            if (fields[i] == "-") {
                type = fields[i + 1];
                break;
            }
        // The root has no parent folder to be hidden from.
        if (mountPoint == "/") continue;
        // Names only: a statfs here could hang on a dead network mount before any screen.
        if (!pseudoTypeName(type)) continue;
        unsigned major = 0, minor = 0;
        if (std::sscanf(fields[2].c_str(), "%u:%u", &major, &minor) == 2)
            pseudoDevices().insert(makedev(major, minor));
        // "/sys/kernel/debug" is filed as "debug" under "/sys/kernel"; "/proc" has its only slash
        // at 0 and is filed under "/".
        const size_t slash = mountPoint.rfind('/');
        const std::string parent = slash == 0 ? "/" : mountPoint.substr(0, slash);
        byParent[parent].insert(mountPoint.substr(slash + 1));
    }
    std::free(line);
    std::fclose(f);
    // Folders cached earlier were filtered with the old tables and may show what is now hidden.
    forgetAll();
}

}  // namespace platform::view
