// Folders that other users or other PCs may write (a shared tracker folder): what an entry found
// there really is on the host, and whether someone else can change what a folder path leads to.
// The DOS view alone cannot tell: it shows aliases and links as plain 8.3 files.
#pragma once
#include <cstdint>
#include <string>

namespace dos {

// Is the entry a regular file (no link, folder or device) whose host name is its DOS name
// itself, as every file the programs create is? False for a file seen through an alias
// ("readme.qmk" seen as README.QMK) and for a missing one.
bool isPlainFile(const char* path);

// Could another user have put an entry into the folder (a DOS path)? True when the host folder is
// owned by a user other than the superuser and the program's own user, or its group or all may
// write it, sticky or not. In such a folder the programs take only their own files (regularFileOwner).
bool othersMayPlant(const char* folder);

// Whose regular file is at the path: none for anything else (missing, a link, a folder, a FIFO, a
// device), ours for one owned by the running user, theirs for one of another user.
enum class FileOwner : uint8_t { none, ours, theirs };
FileOwner regularFileOwner(const char* path);

// Is the open file (a handle of openRegularFile or openOrCreateFile) owned by the running user?
// Asked of the file opened, so that nothing swapped in after a check on its name passes.
bool ownOpenFile(uint16_t handle);

// For a reader of other users' folders (the overview of PC folders): may the regular file at the
// path (no link) be taken as the word of its folder's owner? True for a file of the running user
// or the superuser, and for one of the folder's owner where neither the folder's group nor others
// may write it, so that no one else can have put it there. ownersOpenFile asks the same of an
// open file (a handle of openRegularFile) in that folder, so that nothing swapped in passes.
bool ownersFile(const char* path);
bool ownersOpenFile(uint16_t handle, const char* folder);

// Forgets the names read of a folder (a DOS path) that the program lists once and not again, as
// an overview of thousands of folders does, so that they cost no memory once it has gone on.
void forgetFolderNames(const char* folder);
// The host's name of a user or group by its number; empty when it has none.
std::string hostUserName(uint32_t uid);
std::string hostGroupName(uint32_t gid);

// Does the program run with the superuser's rights?
bool superuser();

// Can a user other than the superuser and the program's own user change what the DOS folder
// (or file) leads to? True when, on its host path from the host root down and through every
// link on the way, a folder, a link or the file is owned by such a user, a folder is writable
// by its group or by all without the sticky bit, or the file by its group or by all; `where`
// then gets the host path of the first one. The part of the path that does not exist yet is not
// looked at: it would be made inside a folder checked here.
bool othersCanChange(const char* folder, std::string& where);

}  // namespace dos
