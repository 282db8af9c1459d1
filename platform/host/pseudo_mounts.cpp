// The kernel pseudo file systems of the mount table (proc, sysfs, devtmpfs ...), which no drive
// shows: found once from /proc/self/mountinfo, by name only, and by statfs where asked.
#include "platform/host/detail/pseudo_mounts.h"

#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace platform::mounts {

namespace {

// Devices of the pseudo mounts.
std::set<uint64_t>& pseudoDevices() {
    static auto* const devices = new std::set<uint64_t>;
    return *devices;
}

// Mount points of pseudo file systems, by parent folder. Never destroyed, like the walk whose
// read-ahead workers look here.
std::unordered_map<std::string, std::set<std::string>>& pseudoByParent() {
    static auto* const m = new std::unordered_map<std::string, std::set<std::string>>;
    return *m;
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

const std::set<std::string>* pseudoMountsIn(const std::string& hostFolder) {
    const auto it = pseudoByParent().find(hostFolder);
    return it == pseudoByParent().end() ? nullptr : &it->second;
}

bool isPseudoDevice(uint64_t device) { return pseudoDevices().count(device) != 0; }

bool isPseudoFileSystem(const std::string& hostPath) {
    struct statfs fs;
    if (statfs(hostPath.c_str(), &fs) != 0) return false;
    return pseudoMagic(static_cast<unsigned long>(fs.f_type));
}

void loadPseudoMounts() {
    auto& byParent = pseudoByParent();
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
        const std::string mountPoint = unescapeMount(fields[4]);
        std::string type;
        for (size_t i = 6; i + 1 < fields.size(); ++i)
            if (fields[i] == "-") {
                type = fields[i + 1];
                break;
            }
        if (mountPoint == "/") continue;
        // Names only: a statfs here could hang on a dead network mount before any screen.
        if (!pseudoTypeName(type)) continue;
        unsigned major = 0, minor = 0;
        if (std::sscanf(fields[2].c_str(), "%u:%u", &major, &minor) == 2)
            pseudoDevices().insert(makedev(major, minor));
        const size_t slash = mountPoint.rfind('/');
        const std::string parent = slash == 0 ? "/" : mountPoint.substr(0, slash);
        byParent[parent].insert(mountPoint.substr(slash + 1));
    }
    std::free(line);
    std::fclose(f);
}

}  // namespace platform::mounts
