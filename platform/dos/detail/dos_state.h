// State of the DOS half shared by its files: the drive table with each drive's current folder,
// the current drive, and the lookup of DOS paths through the 8.3 view. Internal to the platform.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/detail/dos_view.h"
#include "platform/host/machine_config.h"

namespace platform::dosstate {

struct Drive {
    bool mapped = false;
    std::string hostRoot;               // absolute, without a trailing "/" except for "/"
    DriveKind kind = DriveKind::fixed;
    std::vector<std::string> cwd;       // current folder as DOS components from the root
};

// The folders of the last lookup, since a walk looks up sibling after sibling. Valid while the
// view's generation stays as it was.
struct LookupTrail {
    uint8_t drive = 0xFF;
    uint64_t generation = 0;
    std::vector<std::string> comps, hosts;  // hosts[i]: host folder of comps[0..i]
};

struct State {
    std::array<Drive, 26> drives;
    uint8_t current = 2;                // 0 = A
    LookupTrail trail;
};
State& state();

// Sets up the drive table from the configuration and the current drive and folder from the host
// working directory.
void setUpDrives(const MachineConfig& config);

// A DOS path looked up through the 8.3 view.
struct Target {
    uint8_t drive = 0;                  // 0 = A
    std::vector<std::string> comps;     // DOS components from the root; the last is the name
    std::string hostFolder;             // host folder that holds the last component (the root for a root)
    std::string hostName;               // host name of the last component; empty when it does not exist
    view::Kind kind = view::Kind::unknown;
    std::string pattern;                // the last component when looked up as a search pattern

    bool isRoot() const { return comps.empty() && pattern.empty(); }
    bool exists() const { return isRoot() || !hostName.empty(); }
    std::string hostPath() const;
    std::string dosPath() const;        // "C:\DIR\NAME"
    std::string dosFolder() const;      // "C:\DIR"
};

// Looks up a DOS path. With `asPattern` the last component is kept as a search pattern and only
// the folder is looked up. Errors: 15 invalid drive, 3 path not found, 21 after a failed
// critical error for a drive that is not ready. A lookup that fails through cached names is
// made once more from fresh folder reads; `fresh` starts with those.
uint16_t locate(const char* dosPath, Target& target, bool asPattern = false, bool fresh = false);

// Is the entry a folder (following a symbolic link)?
bool isFolder(const Target& target);

// DOS error code of a host errno for a call on an existing path.
uint16_t dosError(int err);

// DOS path of a host path on a mapped drive, or empty; `substitutes` false looks at the drive
// map's own drives only.
std::string dosPathOfHost(const std::string& hostPath, bool substitutes = true);

// Gives a host folder (absolute, canonical) a substitute drive of its own, the highest free
// letter; false when every letter is taken.
bool substituteDrive(const std::string& hostFolder);

// Asks the critical-error handler while an injected fault holds a drive not ready (every lookup
// on the drive does); errNone once none does, errNotReady after Fail.
uint16_t notReadyFaultsAnswered(uint8_t drive);
// Asks the critical-error handler while a drive's host root is missing or a fault holds it not
// ready; errNone once it is ready, errNotReady after Fail.
uint16_t waitDriveReady(uint8_t drive);

}  // namespace platform::dosstate

namespace platform::detail {
// Ends every search in progress (at start-up of the DOS half).
void endAllSearches();
}  // namespace platform::detail
