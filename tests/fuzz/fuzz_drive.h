// The fuzz targets' machine: drive D: is a folder of their own in the temporary folder, removed
// when libFuzzer ends the process (it does so through exit()).
#pragma once
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include "platform/machine.h"

// Starts the machine headless with that drive; its host folder, named with `tag` and the pid.
inline std::filesystem::path startFuzzDrive(const std::string& tag) {
    static std::filesystem::path folder;
    folder = std::filesystem::temp_directory_path() / ("qm-fuzz-" + tag + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
    platform::MachineConfig config;
    config.drives.push_back({'D', folder.string(), platform::DriveKind::fixed});
    platform::startHeadless(config);
    return folder;
}
