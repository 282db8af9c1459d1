// The temporary files of replacements (dos.h createReplacement): random names of one pattern,
// each locked while its run writes it, removed on every end of the run and by later runs of the
// same user when they are stale. Internal to the platform.
#pragma once
#include <cstddef>

namespace platform::temporary {

// Creates a fresh temporary file in the folder open as `folderFd` and locks it; answers its
// descriptor and its slot (the handle of its name), or -1 with errno set (EEXIST: no free name
// after many tries; EMFILE: too many replacements open at once).
int create(int folderFd, int& slot);
// The host name of a slot's file.
const char* name(int slot);
// The file is renamed: no end of the run removes it any more.
void release(int slot);
// Removes the file (unless a forked child of its creator asks) and releases it.
void remove(int slot);
// Removes the temporary files of the folder that this user owns and no run holds locked.
void removeStale(int folderFd);
// Removes every temporary file that this process created and has not released. Async-signal-safe.
void removeUnfinished();

}  // namespace platform::temporary
