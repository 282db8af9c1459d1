// INT 24h: the critical-error hook called by the platform inside a failing DOS call, and the
// fault-injection hook that lets tests cause such failures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dos {

// Answers of a handler.
enum : uint8_t { criticalRetry = 1, criticalFail = 3 };

// The DOS critical-error codes (0-15) that the platform raises.
namespace critical {
enum : uint8_t {
    writeProtected = 0,
    notReady = 2,
    noPaper = 9,  // printer out of paper
    writeFault = 10,
    readFault = 11,
    generalFailure = 12,
};
}  // namespace critical

// drive: 0 = A, or for a device (a printer port) the port, 0 = LPT1; code: a DOS critical-error
// code 0-15 (dos::critical).
using CriticalErrorHandler = uint8_t (*)(uint8_t drive, uint8_t code, bool device);

// 25h for vector 24h. nullptr restores the default (fail at once).
void setCriticalErrorHandler(CriticalErrorHandler handler);

}  // namespace dos

namespace platform::faults {

// A drive whose host folder is treated as missing: calls on it raise "not ready" (code 2).
void setDriveNotReady(char driveLetter, bool notReady);
// The next writes to files under this DOS path prefix (empty = any file): after `bytesAccepted`
// further bytes, writes come up short with no error (a full disk), or, with `ioError`, fail
// through the critical-error hook as a write fault.
void limitWrites(const std::string& dosPathPrefix, uint64_t bytesAccepted, bool ioError = false);
// The `nth` write from now (1 = the next) to a file under this DOS path prefix puts down only
// half its bytes with no error (a disk that fills), or, with `ioError`, fails through the
// critical-error hook as a write fault; the writes before and after it go through.
void failWrite(const std::string& dosPathPrefix, uint32_t nth, bool ioError = false);
// Host folders (DOS path) that cannot be read: find first gives errAccessDenied... as a host
// EACCES would.
void setUnreadable(const std::string& dosPath, bool unreadable);
// Reading the folder at this DOS path fails as a bad sector would (a host EIO): find first asks
// the critical-error hook with a read fault, and a Retry reads the folder again.
void setReadFault(const std::string& dosFolder, bool failing);
// Regular files of this host name (in any folder) cannot be read in full when a scan hashes
// their contents, as a file that shrinks or fails while it is read.
void setContentUnreadable(const std::string& hostName, bool unreadable);
// Creating or deleting files under this DOS path prefix is refused with errAccessDenied.
void setReadOnlyFolder(const std::string& dosPathPrefix, bool readOnly);
// From now on the byte count of every DOS write is recorded, so tests can see how data
// reaches the disk; clearAll stops and empties the record.
void recordWrites();
const std::vector<uint32_t>& recordedWrites();
// Clears every injected fault.
void clearAll();

}  // namespace platform::faults
