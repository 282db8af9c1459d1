// Shared set-up of the engine tests: a fresh headless machine, the engine as at program start,
// the test data as the program's data, and helpers to look at the screen.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine_test_forms.h"
#include "forms/engine/engine.h"
#include "forms/engine/runner.h"
#include "forms/engine/runner_state.h"
#include "tests/engine/forms/test_data.h"
#include "platform/terminal/headless.h"
#include "platform/machine.h"
#include "platform/pc/video.h"
#include "runtime/dos_services.h"
#include "runtime/record_list.h"
#include "tests/support/keys.h"

using Screen = std::vector<uint8_t>;

// SetUp starts a machine, resets the engine and makes testData the program's data, so a test can
// set and read the very buffers its forms edit. A test usually pushes its keys first, runs a form,
// then checks testData or the screen. The screen helpers read video memory, which holds two bytes
// a cell, the character and then its attribute. testData and the engine's state live outside the
// fixture object and outlast a test, which is why SetUp resets them each time.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MachineConfig config;
        platform::startHeadless(config);
        resetEngine();
        // This clears the whole structure, so it must come before the initField calls and the new
        // list.
        testData = TestData{};
        initField(testData.menuChoice);
        initField(testData.listChoice);
        initField(testData.name);
        initField(testData.lines);
        initField(testData.answer);
        initField(testData.option);
        initField(testData.required);
        initField(testData.status);
        initField(testData.count);
        initField(testData.small);
        testData.list = makeRecordList(10, 9);
        setProgramData(&testData);
        positionSet = 0;
        listBoxReset();
        listBox.boxReenter = 0;
    }
    void TearDown() override {
        // A test that never created the list has no block to free.
        if (testData.list.firstBlock != 0) listFree(testData.list);
    }

    // Every cell different, so that a restore that is off by one cell shows.
    static void fillPattern(int seed = 0) {
        uint8_t* video = bios::videoMemory();
        for (int i = 0; i < bios::screenColumns * bios::screenRows; ++i) {
            video[i * 2] = static_cast<uint8_t>('!' + (i + seed) % 90);
            // Characters repeat after 90 cells but attributes do not: cell 0 has attribute 0, cell
            // 90 has 630 % 256 = 118.
            video[i * 2 + 1] = static_cast<uint8_t>((i * 7 + seed) % 256);
        }
    }
    static Screen screen() {
        const uint8_t* video = bios::videoMemory();
        // A copy, so it can be compared with the screen after later drawing.
        return Screen(video, video + bios::videoBytes);
    }
    static uint8_t charAt(int column, int row) { return bios::videoMemory()[(row * 80 + column) * 2]; }
    static uint8_t attrAt(int column, int row) { return bios::videoMemory()[(row * 80 + column) * 2 + 1]; }
    static std::string textAt(int column, int row, int width) {
        return platform::headless::rowText(row).substr(column, width);
    }
    // Takes the full width, keeping any NUL and the blanks after it.
    static std::string text(const char* field, size_t width) { return std::string(field, width); }

    // Records count from 1, as "Rec 01". If names are given, there must be at least count of them.
    void fillList(int count, const std::vector<std::string>& names = {}) {
        listCreate(testData.list);
        for (int i = 1; i <= count; ++i) {
            std::string record = names.empty() ? "Rec " + std::string(i < 10 ? "0" : "") + std::to_string(i)
                                               : names[i - 1];
            listAppendText(testData.list, record.c_str());
        }
    }
};
