// QMKLIST on the headless machine: a temporary host folder mapped as drive D:, files written
// there, and the lister's data in its start-up state.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "forms/engine/engine.h"
#include "lister/lister_data.h"
#include "platform/dos/dos.h"
#include "platform/terminal/headless.h"
#include "platform/pc/keyboard.h"
#include "platform/dos/detail/internal.h"
#include "platform/machine.h"
#include "tests/support/keys.h"
#include "tests/support/temp_folder.h"

class ListerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = folder.path().string();
        config.drives = {{'C', "/", platform::DriveKind::fixed}, {'D', root, platform::DriveKind::fixed}};
        start();
    }
    void TearDown() override { platform::detail::closeAllFiles(); }

    // The machine afresh, with the command tail, and the lister's data as at start.
    void start(const std::string& tail = "") {
        platform::startHeadless(config, tail);
        resetEngine();
        initListerData();
    }

    std::string host(const std::string& name) const { return root + "/" + name; }
    void makeFile(const std::string& name, const std::string& content) const {
        std::ofstream(host(name), std::ios::binary) << content;
    }
    // Opens D:\NAME for the lister's window, nothing loaded yet.
    qmklist::FileWindow& openWindow(const std::string& name) {
        uint16_t handle = 0;
        EXPECT_EQ(dos::openFile(("D:\\" + name).c_str(), 0, handle), dos::errNone);
        lister.window.attach(handle);
        return lister.window;
    }

    TempFolder folder{"lister"};
    std::string root;
    platform::MachineConfig config;
};

// Lines "line 0000\n", "line 0001\n", ... (10 bytes each), so that offsets are easy to name.
inline std::string numberedLines(int count) {
    std::string text;
    char line[24];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "line %04d\n", i);
        text += line;
    }
    return text;
}
