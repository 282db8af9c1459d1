// The DOS view of host folders: per host folder, the names DOS sees and the host names behind
// them, read once with one directory read and cached so that lookups along a path and a walk do
// not read folders again. Internal to the platform.
#pragma once
#include <cstdint>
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

struct Folder {
    std::vector<Entry> entries;    // in directory-read order
    std::vector<uint32_t> byDos;   // entry indices sorted by DOS name
};

// Reads a host folder's names now and caches them. nullptr with `err` (an errno) on failure.
// The pointer stays valid until the next call of this header.
const Folder* readFolder(const std::string& hostPath, int& err);
// The cached names of a folder, reading it when it is not cached.
const Folder* cachedFolder(const std::string& hostPath, int& err);
// Forgets one folder (after the programs changed it) or all of them.
void forget(const std::string& hostPath);
void forgetAll();

const Entry* findDos(const Folder& folder, std::string_view dosName);
const Entry* findHost(const Folder& folder, std::string_view hostName);

// Host folders whose mount is a kernel pseudo file system (proc, sysfs, devtmpfs ...): they are
// left out of the DOS view of their parent. Found once from the mount table and statfs.
void loadPseudoMounts();
bool isPseudoFileSystem(const std::string& hostPath);

// "/" + name, or parent + "/" + name.
std::string join(const std::string& parent, std::string_view name);

}  // namespace platform::view
