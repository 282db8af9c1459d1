// QMK's shell on the headless machine: a temporary host folder mapped as drive D:, with the
// current directory D:\WORK and PATH holding only D:\BIN.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pc/critical_error.h"
#include "platform/dos/detail/internal.h"
#include "platform/terminal/headless.h"
#include "platform/machine.h"
#include "qmk_data/qmk_data.h"
#include "qmk/startup.h"
#include "tests/support/keys.h"
#include "tests/support/temp_folder.h"

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = folder.path().string();
        makeFolder("work");
        makeFolder("bin");
        makeFolder("data");
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(root + "/work");
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "";
        setenv("PATH", (root + "/bin").c_str(), 1);
        config.drives = {{'C', "/", platform::DriveKind::fixed},
                         {'D', root, platform::DriveKind::fixed}};
        platform::faults::clearAll();
    }
    void TearDown() override {
        platform::detail::closeAllFiles();
        platform::faults::clearAll();
        setenv("PATH", oldPath.c_str(), 1);
        std::filesystem::current_path(oldCwd);
    }
    // The machine and QMK's data in their start-up state.
    void start(const std::string& tail = "") {
        platform::startHeadless(config, tail);
        initStartupData();
    }

    std::string host(const std::string& relative) const { return root + "/" + relative; }
    void makeFolder(const std::string& relative) const {
        std::filesystem::create_directories(host(relative));
    }
    void makeFile(const std::string& relative, const std::string& content = "") const {
        std::ofstream(host(relative), std::ios::binary) << content;
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(host(relative), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string& relative) const {
        return std::filesystem::exists(host(relative));
    }

    TempFolder folder{"shell"};
    std::string root;
    std::filesystem::path oldCwd;
    std::string oldPath;
    platform::MachineConfig config;
};

// A field as stored: the text, a NUL, blanks up to the width.
inline std::string storedField(const std::string& text, size_t width) {
    std::string field = text;
    field += '\0';
    field.resize(width, ' ');
    return field;
}

// A 179-byte configuration image from the field texts in stored order (blank after the last).
inline std::string configImage(const std::vector<std::string>& texts) {
    std::string image;
    for (size_t i = 0; i < std::size(configFieldTable); ++i)
        image += storedField(i < texts.size() ? texts[i] : "", configFieldTable[i].width);
    return image;
}

// The text of a record field up to its NUL.
inline std::string text(const char* field, size_t width) {
    return std::string(field, strnlen(field, width));
}
