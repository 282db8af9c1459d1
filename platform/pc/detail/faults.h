// The critical-error call of the failing DOS and printer calls, and their queries of the injected
// faults (critical_error.h). Internal to the platform.
#pragma once
#include <cstdint>
#include <string>

namespace platform::detail {

// Calls the installed INT 24h handler (or fails when none) and answers criticalRetry/criticalFail.
uint8_t raiseCriticalError(uint8_t drive, uint8_t code, bool device);

}  // namespace platform::detail

namespace platform::faults {

bool driveNotReadyFault(char driveLetter);
// Bytes a write of `count` bytes to the file at `dosPath` may put down (UINT64_MAX: no limit);
// `ioError` tells whether the rest fails as a write fault rather than coming up short.
uint64_t writeAllowance(const std::string& dosPath, uint32_t count, bool& ioError);
void consumeWrite(const std::string& dosPath, uint64_t bytes);
// Whether any folder is made unreadable or failing: the DOS folder of a search, by which those
// are looked up, is then worth building.
bool folderFaultsSet();
bool unreadableFault(const std::string& dosFolder);
bool readFault(const std::string& dosFolder);
bool readOnlyFault(const std::string& dosPath);
// Called from the walk's workers: the faults are set before a scan starts.
bool contentUnreadableFault(const char* hostName);

}  // namespace platform::faults
