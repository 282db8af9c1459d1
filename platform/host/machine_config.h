// The machine configuration: the drive map, the printer sinks, the memory limit and the report
// layout, read from the environment.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// `substitute` is no kind of the drive map: the platform gives one to a host folder that the
// programs must reach although it lies on no mapped drive (their own folder, the folder of a
// file named on the command line). It is never scanned.
enum class DriveKind { fixed, removable, remote, substitute };

struct DriveMapping {
    char letter;            // 'A'..'Z'
    std::string hostRoot;   // absolute host folder
    DriveKind kind;
};

// The layout of the change report: the paged classic one, or the host report that names files by
// host path.
enum class ReportLayout { classic, host };

struct MachineConfig {
    std::vector<DriveMapping> drives;   // QUILLMARK_DRIVES, default C=/ fixed
    std::string lpt1, lpt2;             // QUILLMARK_LPT1/2: "" none, "/path", "|command args"
    uint64_t memoryLimitBytes = 0;      // QUILLMARK_MEMORY in KiB; 0 = no limit
    ReportLayout reportLayout = ReportLayout::classic;  // QUILLMARK_REPORT: classic or host
    std::string excludeFile;            // QUILLMARK_EXCLUDE: the host path of the patterns; "" beside QMK.CFG
    bool hashContents = false;          // QUILLMARK_HASH: sha256 (or empty, none)
    // QUILLMARK_KEY: the host path of the key file that seals the details files; "" none. Its
    // bytes go to the seal (sha256.h) and nowhere else.
    std::string keyFile;
};

// Reads the machine configuration from the environment. On a bad setting returns false and
// puts one clear line (without newline) into `error`. A key file is taken only when it is a
// regular file (not a link), the running user's, private to them (mode 400 or 600) and of 32 to
// 4,096 bytes.
bool readMachineConfig(MachineConfig& config, std::string& error);
// QUILLMARK_EXCLUDE of the configuration read last ("" when not set).
const std::string& excludeFileSetting();

// QUILLMARK_REPORT as readMachineConfig reads it (which refused a bad value at the start):
// classic unless it says host.
ReportLayout reportLayoutSetting();
// QUILLMARK_HASH as readMachineConfig reads it: whether every scan hashes file contents (sha256).
bool hashSetting();

}  // namespace platform
