// The DOS view of host folders: per host folder, the names DOS sees and the host names behind
// them, read once with one directory read and cached so that lookups along a path and a walk do
// not read folders again. Internal to the platform.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::view {

// Kinds of entry as the directory read tells them (without a stat).
enum class Kind : uint8_t { unknown, file, directory, link, other };

struct Entry {
    std::string host;  // host name
    std::string dos;   // 8.3 name
    Kind kind;
};

// The names of a folder as one directory read gives them, in one buffer.
struct HostName {
    uint32_t at;      // in HostNames::bytes, followed by a NUL
    uint16_t length;
    Kind kind;
};
struct HostNames {
    std::string bytes;
    std::vector<HostName> names;  // in directory-read order
    std::string_view nameOf(const HostName& n) const { return {bytes.data() + n.at, n.length}; }
};

struct Folder {
    std::vector<Entry> entries;    // in directory-read order
    // Entry indices sorted by DOS name, made by the first lookup (most folders of a walk get none).
    mutable std::vector<uint32_t> byDos;
    // Whether every entry shows its plain name (no alias): -1 until asked.
    mutable int8_t aliasFree = -1;
};

using FolderPtr = std::shared_ptr<const Folder>;

// Reads a host folder's names now (from `openFd` when the caller has opened it; it stays open)
// and caches them. nullptr with `err` (an errno) on failure.
FolderPtr readFolder(const std::string& hostPath, int& err, int openFd = -1);
// The host names of the open folder `fd` (host path `hostPath`), without "." and ".." and the
// mount points of pseudo file systems; false with `err` (an errno) on failure. For a folder that
// a walk reads once: safe on any thread once the pseudo mounts are loaded.
bool readHostNames(int fd, const std::string& hostPath, HostNames& out, int& err);
// The cached names of a folder, reading it when it is not cached.
FolderPtr cachedFolder(const std::string& hostPath, int& err);
// Forgets one folder (after the programs changed it) or all of them.
void forget(const std::string& hostPath);
void forgetAll();
// After the programs removed one entry of a folder. Where no name of the folder is an alias, the
// others keep their DOS names, so the folder stays cached and the removed entry is left in it
// (the last name of a lookup is checked on the host, which finds it gone); else the folder is
// forgotten. So deleting many files of a folder reads it once, not once per file.
void forgetEntry(const std::string& hostPath);

// Rises whenever a cached folder's names change or are forgotten, so that what was looked up
// through them can be dropped.
uint64_t generation();

const Entry* findDos(const Folder& folder, std::string_view dosName);
const Entry* findHost(const Folder& folder, std::string_view hostName);

// "/" + name, or parent + "/" + name.
std::string join(const std::string& parent, std::string_view name);

}  // namespace platform::view
