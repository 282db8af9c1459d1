// The kernel pseudo file systems of the mount table. Internal to the platform.
#pragma once
#include <cstdint>
#include <set>
#include <string>

namespace platform::mounts {

// Host folders whose mount is a kernel pseudo file system (proc, sysfs, devtmpfs ...): they are
// left out of the DOS view of their parent.
// Reloading them is followed by view::forgetAll(), since folders' names change with them. Found once from the mount table and statfs.
void loadPseudoMounts();
bool isPseudoFileSystem(const std::string& hostPath);
// A folder whose device is that of a pseudo mount of the mount table: found wherever the
// mount is reached from (a drive given through a link, a bind mount), and for devtmpfs and
// autofs, whose statfs answer is not their own.
bool isPseudoDevice(uint64_t device);

// The names of the pseudo mounts right under a host folder; nullptr when there are none. Safe
// on any thread once loaded.
const std::set<std::string>* pseudoMountsIn(const std::string& hostFolder);

}  // namespace platform::mounts
