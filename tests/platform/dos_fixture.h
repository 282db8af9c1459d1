// A temporary host folder mapped as drive D: (with C: = /), made fresh for each test.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/pc/critical_error.h"
#include "platform/dos/detail/internal.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "tests/support/temp_folder.h"

// SetUp only fills in the configuration. A test puts its host files in place and may still change
// `config` before it calls `start`, which passes it on to the DOS half. The helpers take paths
// relative to `root` and work on the host side, so results can be checked without going through
// the DOS calls. TearDown undoes what outlives a test object: open files, faults, the critical
// error handler and the working directory.
class DosDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = folder.path().string();
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(root);
        config.drives = {{'C', "/", platform::DriveKind::fixed}, {'D', root, platform::DriveKind::fixed}};
        platform::faults::clearAll();
    }
    void TearDown() override {
        platform::detail::closeAllFiles();
        platform::faults::clearAll();
        dos::setCriticalErrorHandler(nullptr);
        std::filesystem::current_path(oldCwd);
    }
    // Starts the DOS half on the configuration; the current drive is D: at its root.
    void start(const std::string& tail = "") { platform::detail::initDosForTest(config, tail); }

    std::string host(const std::string& relative) const { return root + "/" + relative; }
    void makeFile(const std::string& relative, const std::string& content = "") const {
        // Missing parent folders are made first, since opening the stream would not create them;
        // folders that already exist are accepted.
        std::filesystem::create_directories(std::filesystem::path(host(relative)).parent_path());
        std::ofstream(host(relative), std::ios::binary) << content;
    }
    void makeFolder(const std::string& relative) const { std::filesystem::create_directories(host(relative)); }
    std::string read(const std::string& relative) const {
        std::ifstream in(host(relative), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string& relative) const {
        struct stat st;
        // lstat does not follow links, so a symbolic link whose target is gone still counts as
        // existing.
        return lstat(host(relative).c_str(), &st) == 0;
    }

    TempFolder folder{"dos"};
    std::string root;
    std::filesystem::path oldCwd;
    platform::MachineConfig config;
};
