// The runner: request flags, save and restore, toggle and status windows, placement, shadows,
// the save stack's limits, palette and blink.
#include "engine_fixture.h"
#include "platform/pc/clock.h"

// The one definition of the object that test_data.h declares extern. The test forms read and write
// it, so a test sets the fields it depends on before it runs a form.
TestData testData;

namespace {

using namespace platform::headless;

struct FlagCase {
    const char* name;
    // Copied into the global formRequest just before the run.
    FormRequest request;
    std::vector<uint16_t> keys;
    bool cancelled;
    // False means that the form must still be visible after the run, not merely that restoring is
    // optional.
    bool screenRestored;
    // 0 when the run took the waiting key, 1 when it returned without reading it.
    size_t keysLeft;
};

class RunnerFlags : public EngineTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(RunnerFlags, MessageFormUnderEachRequest) {
    const FlagCase& c = GetParam();
    fillPattern();
    const Screen before = screen();
    pushKeys(c.keys);
    EXPECT_EQ(runForm(formMessage(), c.request), c.cancelled);
    EXPECT_EQ(screen() == before, c.screenRestored);
    EXPECT_EQ(pendingKeys(), c.keysLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, RunnerFlags,
    ::testing::Values(FlagCase{"plainAnyKey", {}, {'x'}, false, true, 0},
                      FlagCase{"plainEsc", {}, {keys::esc}, true, true, 0},
                      FlagCase{"altAloneIsNoEsc", {}, {0xFFFF}, false, true, 0},
                      FlagCase{"showOnlyWaitsForNothing", {.showOnly = true}, {'x'}, false, true, 1},
                      FlagCase{"drawInPlaceStays", {.showOnly = true, .drawInPlace = true}, {'x'}, false, false,
                               1},
                      FlagCase{"openOnlyStays", {.openOnly = true}, {'x'}, false, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, KeyOfAFormWithoutItemsIsInLastKey) {
    pushKeys({0x2D00});  // Alt+X
    EXPECT_FALSE(runForm(formMessage()));
    EXPECT_EQ(lastKey, 0x2D00);
}

// 0x08 is the Alt bit of the BIOS shift state. Pressed and then released with no key between, it
// ends the wait as 0xFFFF. In the second half a key arrives while Alt is still down, and that key
// must be reported instead.
TEST_F(EngineTest, AltAloneIsKeyFFFFAndAltWithAKeyIsThatKey) {
    pushShiftStates({0x08, 0x08, 0x00});
    EXPECT_FALSE(runForm(formMessage()));
    EXPECT_EQ(lastKey, 0xFFFF);

    pushShiftStates({0x08, 0x08});
    pushKeys({0x2D00});
    runForm(formMessage());
    EXPECT_EQ(lastKey, 0x2D00);
}

TEST_F(EngineTest, WindowShadowAndTextArePaintedExactly) {
    fillPattern();
    const Screen before = screen();
    runForm(formMessage(), {.openOnly = true});  // 30,10 20x3, attribute 4Fh, shadow
    for (int y = 10; y < 13; ++y)
        for (int x = 30; x < 50; ++x) EXPECT_EQ(attrAt(x, y), 0x4F) << x << "," << y;
    EXPECT_EQ(charAt(30, 10), 0xDA);  // the frame's corner
    EXPECT_EQ(charAt(31, 11), ' ');
    // Shadow: two cells right of rows 11-13, the row below from two columns right; only the
    // attribute changes.
    for (int y = 11; y <= 13; ++y)
        for (int x : {50, 51}) {
            EXPECT_EQ(attrAt(x, y), 0x08);
            EXPECT_EQ(charAt(x, y), before[(y * 80 + x) * 2]);
        }
    for (int x = 32; x < 52; ++x) EXPECT_EQ(attrAt(x, 13), 0x08) << x;
    EXPECT_EQ(attrAt(31, 13), before[(13 * 80 + 31) * 2 + 1]);
    EXPECT_EQ(attrAt(50, 10), before[(10 * 80 + 50) * 2 + 1]);
    EXPECT_EQ(attrAt(52, 11), before[(11 * 80 + 52) * 2 + 1]);

    runForm(formMessage(), {.closeOnly = true});
    EXPECT_EQ(screen(), before);
}

TEST_F(EngineTest, ShadowAtTheScreenEdgeIsClipped) {
    fillPattern();
    const Screen before = screen();
    runForm(formEdge(), {.openOnly = true});  // 72,20 7x4
    for (int y = 21; y <= 24; ++y) EXPECT_EQ(attrAt(79, y), 0x08) << y;
    for (int x = 74; x < 80; ++x) EXPECT_EQ(attrAt(x, 24), 0x08) << x;
    EXPECT_EQ(engine::saveStart[1], 8 * 5 * 2);  // 9 columns clipped to 8, 5 rows
    runForm(formEdge(), {.closeOnly = true});
    EXPECT_EQ(screen(), before);
}

struct RectangleCase {
    const char* name;
    // Holds the function and not its result, so the form is fetched when the test runs and not
    // while the table of cases is built.
    uint8_t* (*form)();
    int bytes;
};

class SavedRectangle : public EngineTest, public ::testing::WithParamInterface<RectangleCase> {};

TEST_P(SavedRectangle, CoversWindowAndShadowWithinTheScreen) {
    fillPattern();
    const Screen before = screen();
    runForm(GetParam().form(), {.openOnly = true});
    EXPECT_EQ(engine::saveStart[1], GetParam().bytes);
    runForm(GetParam().form(), {.closeOnly = true});
    EXPECT_EQ(screen(), before);
}

// The message window is 20 by 3; two shadow columns and one shadow row make it 22 by 4, or 176
// bytes. A full screen takes 4000 bytes and has no room for a shadow. The pop-up placed at the
// cursor also takes all 4000, whatever its own size.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, SavedRectangle,
    ::testing::Values(RectangleCase{"message", formMessage, 22 * 4 * 2},
                      RectangleCase{"fullScreen", formFull, 80 * 25 * 2},
                      RectangleCase{"bottomRow", formBottom, 80 * 1 * 2},
                      // 78 wide at column 1: the shadow's first column is on screen and saved
                      RectangleCase{"wide78", formWide, 79 * 4 * 2},
                      RectangleCase{"atCursorSavesAll", formPopup, 80 * 25 * 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, ToggleWindowStaysUntilItsSecondRun) {
    fillPattern();
    const Screen before = screen();
    EXPECT_FALSE(runForm(formToggle(), {.showOnly = true}));
    const Screen shown = screen();
    EXPECT_NE(shown, before);
    EXPECT_EQ(attrAt(30, 8), 0x4F);

    // A window opened and closed over it leaves it as it was.
    pushKeys({'x'});
    runForm(formMessage());
    EXPECT_EQ(screen(), shown);

    pushKeys({'x'});
    EXPECT_TRUE(runForm(formToggle()));  // closes it: no drawing, no key
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(pendingKeys(), 1u);
}

TEST_F(EngineTest, StatusWindowIsKeptRefreshedAndClosedByForceRestore) {
    fillPattern();
    const Screen before = screen();
    std::memcpy(testData.status.text, "first     ", 10);
    runForm(formStatus(), {.showOnly = true});
    EXPECT_TRUE(engine::keptStatusWindow);
    EXPECT_EQ(textAt(22, 11, 10), "first     ");
    EXPECT_EQ(engine::runnerState.saveIndex, 1);

    std::memcpy(testData.status.text, "second    ", 10);
    runForm(formStatus(), {.showOnly = true});
    EXPECT_EQ(textAt(22, 11, 10), "second    ");
    EXPECT_EQ(engine::runnerState.saveIndex, 1);  // drawn over the kept window, no new save

    // A different status form goes over it without a save and without its own colours.
    runForm(formStatus2(), {.showOnly = true});
    EXPECT_EQ(engine::runnerState.saveIndex, 1);
    EXPECT_EQ(attrAt(21, 11), 0x1F);

    runForm(formStatus(), {.forceRestore = true});
    EXPECT_FALSE(engine::keptStatusWindow);
    EXPECT_EQ(screen(), before);
}

TEST_F(EngineTest, ClosingAToggleStatusWindowEndsTheKeptWindow) {
    fillPattern();
    const Screen before = screen();
    runForm(formNotice(), {.showOnly = true});
    EXPECT_TRUE(engine::keptStatusWindow);
    runForm(formNotice());  // closes it
    EXPECT_FALSE(engine::keptStatusWindow);
    EXPECT_EQ(screen(), before);

    // So the next status window is saved and painted as a window of its own.
    runForm(formStatus(), {.showOnly = true});
    EXPECT_EQ(engine::runnerState.saveIndex, 1);
    EXPECT_EQ(attrAt(21, 11), 0x1F);
    runForm(formStatus(), {.forceRestore = true});
    EXPECT_EQ(screen(), before);
}

TEST_F(EngineTest, StatusWindowWithWaitKeyAfterStaysAfterTheKey) {
    fillPattern();
    const Screen before = screen();
    pushKeys({'x'});
    EXPECT_FALSE(runForm(formStatus(), {.waitKeyAfter = true}));
    EXPECT_EQ(lastKey, 'x');
    EXPECT_TRUE(engine::keptStatusWindow);
    EXPECT_NE(screen(), before);

    // A plain window between two runs of the status form does not make it save twice.
    pushKeys({'x'});
    runForm(formMessage());
    EXPECT_FALSE(engine::keptStatusWindow);
    runForm(formStatus());
    EXPECT_EQ(engine::runnerState.saveIndex, 1);

    runForm(formStatus(), {.forceRestore = true});
    EXPECT_EQ(screen(), before);
}

TEST_F(EngineTest, AtCursorPopUpIsPlacedByteWiseFromTheCursor) {
    fillPattern();
    const Screen before = screen();
    engine::placeCursor(40, 12);
    runForm(formPopup(), {.openOnly = true});  // stored at (1, 255)
    EXPECT_EQ(charAt(41, 11), 0xDA);
    EXPECT_EQ(attrAt(41, 11), 0x4F);
    EXPECT_EQ(attrAt(40, 11), before[(11 * 80 + 40) * 2 + 1]);
    runForm(formPopup(), {.closeOnly = true});
    EXPECT_EQ(screen(), before);
    // The stored position is put back after the run.
    EXPECT_EQ(formPopup()[8], 1);
    EXPECT_EQ(formPopup()[9], 255);

    // On the top row the pop-up falls above the screen: nothing is drawn, nothing breaks.
    engine::placeCursor(0, 0);
    pushKeys({'x'});
    runForm(formPopup(), {.openOnly = true});
    EXPECT_EQ(screen(), before);
}

TEST_F(EngineTest, SaveRefusedWhenTheStackIsFullRestoresNothingForIt) {
    // Five full screens fit in 20,480 bytes; the sixth save is refused.
    std::vector<Screen> under;
    for (int k = 0; k < 6; ++k) {
        fillPattern(k);
        under.push_back(screen());
        runForm(formFull(), {.openOnly = true});
    }
    EXPECT_EQ(engine::runnerState.saveIndex, 5);
    const Screen top = screen();
    runForm(formFull(), {.closeOnly = true});
    EXPECT_EQ(screen(), top);  // the refused one
    for (int k = 4; k >= 0; --k) {
        runForm(formFull(), {.closeOnly = true});
        EXPECT_EQ(screen(), under[k]) << k;
    }
}

TEST_F(EngineTest, AtMostNineteenRectanglesAndTwentyOpenWindows) {
    std::vector<std::string> bottom;
    for (int k = 0; k < 22; ++k) {
        fillPattern(k);
        bottom.push_back(rowText(24));
        runForm(formBottom(), {.openOnly = true});
    }
    EXPECT_EQ(engine::runnerState.saveIndex, 19);
    EXPECT_EQ(engine::runnerState.openCount, 20);
    const std::string top = rowText(24);
    for (int k = 21; k >= 19; --k) {  // two beyond the id list, one beyond the stack
        runForm(formBottom(), {.closeOnly = true});
        EXPECT_EQ(rowText(24), top) << k;
    }
    for (int k = 18; k >= 0; --k) {
        runForm(formBottom(), {.closeOnly = true});
        EXPECT_EQ(rowText(24), bottom[k]) << k;
    }
}

TEST_F(EngineTest, PaletteIsSwappedInWhileShownAndBackAfter) {
    uint8_t before[3], shown[3], after[3];
    bios::readColourRegisters(1, 1, before);
    uint8_t* f = formPalette();
    const std::vector<uint8_t> block(f + 23, f + 23 + 48);
    runForm(f, {.showOnly = true});
    bios::readColourRegisters(1, 1, shown);
    EXPECT_EQ(std::vector<uint8_t>(shown, shown + 3), (std::vector<uint8_t>{0, 5, 29}));
    uint8_t brown[3];
    bios::readColourRegisters(20, 1, brown);
    EXPECT_EQ(std::vector<uint8_t>(brown, brown + 3), (std::vector<uint8_t>{33, 16, 0}));
    runForm(f);  // closes the toggle window
    bios::readColourRegisters(1, 1, after);
    EXPECT_EQ(std::vector<uint8_t>(after, after + 3), std::vector<uint8_t>(before, before + 3));
    EXPECT_EQ(std::vector<uint8_t>(f + 23, f + 23 + 48), block);
}

TEST_F(EngineTest, PaletteStaysOnAMonoDisplay) {
    setVideoMode(7);
    uint8_t before[3], shown[3];
    bios::readColourRegisters(1, 1, before);
    runForm(formPalette(), {.showOnly = true});
    bios::readColourRegisters(1, 1, shown);
    EXPECT_EQ(std::vector<uint8_t>(shown, shown + 3), std::vector<uint8_t>(before, before + 3));
    runForm(formPalette());
}

TEST_F(EngineTest, BlinkSwitchFirstRunResetBlinkAndBlinkingForms) {
    runForm(formMessage(), {.showOnly = true});
    EXPECT_FALSE(bios::blinkEnabled());  // the first run selects bright backgrounds

    bios::setBlink(true);  // as an outside program might leave it
    runForm(formMessage(), {.showOnly = true});
    EXPECT_TRUE(bios::blinkEnabled());
    runForm(formMessage(), {.showOnly = true, .resetBlink = true});
    EXPECT_FALSE(bios::blinkEnabled());

    runForm(formBlink(), {.showOnly = true});
    EXPECT_FALSE(bios::blinkEnabled());  // back to bright backgrounds after the form
}

TEST_F(EngineTest, MonoDisplayConvertsFormAttributes) {
    setVideoMode(7);
    runForm(formBlink(), {.showOnly = true, .drawInPlace = true});  // attribute 9Fh
    EXPECT_TRUE(monoDisplay);
    EXPECT_EQ(VideoSegment, 0xB000);
    EXPECT_EQ(attrAt(0, 0), 0x1F);
    // 4Fh is below 80h: as it is; the shadow stays 08h
    runForm(formMessage(), {.showOnly = true, .drawInPlace = true});
    EXPECT_EQ(attrAt(30, 10), 0x4F);
    EXPECT_EQ(attrAt(50, 11), 0x08);
}

TEST_F(EngineTest, ColourDisplayKeepsAttributes) {
    runForm(formBlink(), {.showOnly = true, .drawInPlace = true});
    EXPECT_FALSE(monoDisplay);
    EXPECT_EQ(VideoSegment, 0xB800);
    EXPECT_EQ(attrAt(0, 0), 0x9F);
}

TEST_F(EngineTest, PauseWaitsAndLeavesTheKey) {
    bool midnight = false;
    setTicks(1000);
    runForm(formMessage(), {.showOnly = true, .pauseTicks = 20});
    EXPECT_GE(bios::ticks(midnight), 1020u);

    // The pause was that run's alone: the next run does not wait.
    const uint32_t after = bios::ticks(midnight);
    runForm(formMessage(), {.showOnly = true});
    EXPECT_LT(bios::ticks(midnight), after + 20);

    setTicks(1000);
    pushKeys({'x'});
    runForm(formMessage(), {.showOnly = true, .pauseTicks = 20});
    EXPECT_LT(bios::ticks(midnight), 1020u);
    EXPECT_EQ(pendingKeys(), 1u);
}

}  // namespace
