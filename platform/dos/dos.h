// DOS services (INT 21h) over POSIX: files by handle, find first/next, drives and folders,
// date and time, console output. Paths are DOS paths ("C:\DOS\X.COM", "/" accepted as "\").
// Every call that can fail returns a DOS error code: 0 = success (carry clear).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace dos {

// DOS error codes used by the programs.
enum : uint16_t {
    errNone = 0,
    errInvalidFunction = 1,
    errFileNotFound = 2,
    errPathNotFound = 3,
    errTooManyOpenFiles = 4,
    errAccessDenied = 5,
    errInvalidHandle = 6,
    errInsufficientMemory = 8,
    errInvalidBlock = 9,
    errInvalidFormat = 11,
    errInvalidAccess = 12,
    errInvalidDrive = 15,
    errNotSameDevice = 17,
    errNoMoreFiles = 18,
    errWriteProtect = 19,
    errNotReady = 21,
    errWriteFault = 29,
    errReadFault = 30,
    errGeneralFailure = 31,
    errLockViolation = 33,
    errFileExists = 80,
};

// DOS attribute bits (find data, create).
enum : uint8_t {
    attrReadOnly = 0x01,
    attrHidden = 0x02,
    attrSystem = 0x04,
    attrVolume = 0x08,
    attrDirectory = 0x10,
    attrArchive = 0x20,
};
// The find-first mask that lets every entry through: files of each kind, folders, the label.
constexpr uint16_t searchAll = 0x7F;

// Standard handles: 0 stdin, 1 stdout (the host's stdout), 2 stderr.
constexpr uint16_t stdoutHandle = 1;
constexpr uint16_t stderrHandle = 2;

// 3Dh open (access 0 = read only, 1 = write only, 2 = read/write).
uint16_t openFile(const char* path, uint8_t access, uint16_t& handle);
// 3Dh read-only for a file that others may have planted, as in a shared tracker folder: only a
// regular file opens (checked before the open and again on the open file); a FIFO, device,
// folder or socket gives errAccessDenied, and a FIFO put in its place meanwhile cannot block
// the open. Without `followLinks` a symbolic link is refused as well.
uint16_t openRegularFile(const char* path, bool followLinks, uint16_t& handle);
// 3Ch create or truncate; attribute 0 = normal file.
uint16_t createFile(const char* path, uint16_t attribute, uint16_t& handle);
// A file replaced whole (every file the programs write): a fresh temporary file in the target's
// folder, created exclusively and never through a link, under a random name (stale ones that
// earlier runs of this user left there are removed first). Written through `handle`, it takes
// the target's place only by commitReplacement; closeFile, a fatal stop, a signal or any other
// end of the program removes it and leaves the target as it was. Several may be open at once.
// Refused as a create over the target would be (a folder, a read-only file: errAccessDenied);
// a link at the target is replaced, never followed.
uint16_t createReplacement(const char* target, uint16_t& handle);
// createReplacement of a file named by the host: in the folder `folder` (a DOS path) under
// exactly the host name `hostName` (its bytes as given, no 8.3 name or case made of them).
// errPathNotFound when the folder is none or the name is no single host name.
uint16_t createHostReplacement(const char* folder, const std::string& hostName, uint16_t& handle);
// Removes from a folder (a DOS path) what replacements of this user's killed runs left there, as
// createReplacement does in its target's folder.
void removeStaleReplacements(const char* folder);
// Syncs the file, closes it, renames it over the target and syncs the folder. On an error the
// target stays as it was and the temporary file is gone; the handle is closed either way.
uint16_t commitReplacement(uint16_t handle);
// Two replacements made safe together: both synced, then the first renamed over its target and
// the second over its own, then their folders synced. A kill leaves both new files in place or
// only the first. An error before the renames leaves both targets as they were; one at the
// second rename leaves the second's target as it was and none of the first's (the new file,
// which would not match it, is removed again). The temporary files are gone and both handles
// closed either way.
uint16_t commitReplacements(uint16_t first, uint16_t second);
// The same for `count` replacements, renamed in their order: a kill leaves the first few new
// files in place; an error at one rename leaves its target and those after it as they were and
// none of the new files before it.
uint16_t commitReplacements(const uint16_t* handles, size_t count);
// Removes a regular file (never through a link) that this user owns and no live run holds, as
// the first file of commitReplacements is held until the second has its place. errAccessDenied
// when it is none of these.
uint16_t removeUnheldFile(const char* path);
// 6Ch extended open with the action "open, or create when missing", for reading and writing.
// For a file in a folder that others may write: a link is never followed, anything but a
// regular file is refused (errAccessDenied), and a new file is made for this user alone.
uint16_t openOrCreateFile(const char* path, uint16_t& handle);
// 3Eh (also ends the locks of the file that this program holds)
uint16_t closeFile(uint16_t handle);
// 3Fh: bytesRead is 0 at end of file. Counts up to 65,535 in practice; wider is accepted.
uint16_t readFile(uint16_t handle, void* buffer, uint32_t count, uint32_t& bytesRead);
// 40h: bytesWritten is the true count (short on a full disk, with no error, as DOS does).
// A standard handle whose host stream refuses the bytes (stdout on a full disk) answers
// errWriteFault.
uint16_t writeFile(uint16_t handle, const void* buffer, uint32_t count, uint32_t& bytesWritten);
// 42h: origin 0 = start, 1 = current, 2 = end.
uint16_t seekFile(uint16_t handle, uint8_t origin, int64_t offset, uint32_t& newPosition);
// 42h with the whole new position, for files beyond 4 GiB.
uint16_t seekFile(uint16_t handle, uint8_t origin, int64_t offset, uint64_t& newPosition);
// 5Ch lock `length` bytes from `offset` for this program: a record lock of the host (fcntl),
// which network file systems (NFS, SMB) keep across machines too. While another program holds
// any of them the call tries again for up to `waitMilliseconds`, then answers errLockViolation.
uint16_t lockRegion(uint16_t handle, uint32_t offset, uint32_t length, uint32_t waitMilliseconds);
// 41h
uint16_t deleteFile(const char* path);
// 56h rename (same folder in practice).
uint16_t renameFile(const char* from, const char* to);
// 39h
uint16_t makeDirectory(const char* path);
// 3Bh
uint16_t changeDirectory(const char* path);

// 0Eh select drive (0 = A); answers the number of drive letters.
uint8_t selectDrive(uint8_t drive);
// 19h current drive (0 = A).
uint8_t currentDrive();
// 47h current directory of a drive (0 = default, 1 = A) without drive and leading "\",
// into a 64-byte buffer, NUL-terminated.
uint16_t currentDirectory(uint8_t drive, char* buffer64);
// 4408h: is the block device removable? drive 0 = default, 1 = A.
// answer 0 = removable, 1 = fixed; error 15 for remote and unmapped letters.
uint16_t ioctlRemovable(uint8_t drive, uint16_t& answer);
// 4409h: is the block device remote? drive 0 = default, 1 = A. The device attribute word has
// remoteDrive set for a remote drive and substitutedDrive for a letter that stands for a host
// folder outside the drive map; error 15 for unmapped letters.
constexpr uint16_t remoteDrive = 0x1000;
constexpr uint16_t substitutedDrive = 0x8000;
uint16_t ioctlRemote(uint8_t drive, uint16_t& attributes);

// The 43-byte find-data block (disk transfer area) as DOS lays it out.
#pragma pack(push, 1)
struct FindData {
    uint8_t reserved[21];  // search state of the platform
    uint8_t attribute;     // 21
    uint16_t time;         // 22: hhhhhmmm mmmsssss (2-second steps)
    uint16_t date;         // 24: yyyyyyym mmmddddd (years from 1980)
    uint32_t size;         // 26, saturating at FFFFFFFFh
    char name[13];         // 30: 8.3 name, NUL-terminated
};
#pragma pack(pop)
static_assert(sizeof(FindData) == 43);

// 1Ah set the disk transfer area used by find first/next.
void setDiskTransferArea(FindData* dta);
FindData* diskTransferArea();
// 4Eh / 4Fh with DOS attribute-mask semantics. errNoMoreFiles when nothing (more) matches,
// errPathNotFound for a missing folder.
uint16_t findFirst(const char* pattern, uint16_t attributeMask);
uint16_t findNext();

// 2Ah / 2Ch
void getDate(uint16_t& year, uint8_t& month, uint8_t& day, uint8_t& dayOfWeek);
void getTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths);

// 09h console output to standard output (the text ends at "$").
void writeString(const char* dollarTerminated);

}  // namespace dos
