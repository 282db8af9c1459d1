// The critical-error pop-up, the diagnostic line and the fatal pop-ups.
#include "engine_fixture.h"
#include "library_forms.h"
#include "platform/pc/critical_error.h"
#include "platform/dos/dos.h"
#include "runtime/fatal.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace platform::headless;

// Checks how disk and printer errors become a message and a Retry or Cancel answer, then the
// diagnostic line and a fatal pop-up. Two tables of cases drive the message builder and the
// critical-error handler; the remaining tests run whole forms on the headless machine and compare
// screen cells and the shared testData. Keys are queued before the call that will read them. The
// installed handler and the injected drive fault are shared state that a test has to put back.
struct MessageCase {
    const char* name;
    uint8_t code, drive;
    bool device;
    std::string text;
};

class CriticalMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(CriticalMessage, InWordsWithTheDrive) {
    // The message fills exactly 45 cells, padded with blanks and without a terminating zero. Byte
    // 45 is a guard: it must still hold '#' after the call.
    char out[46];
    out[45] = '#';
    criticalErrorMessage(GetParam().code, GetParam().drive, out, GetParam().device);
    std::string expected = GetParam().text;
    expected.resize(45, ' ');
    EXPECT_EQ(std::string(out, 45), expected);
    EXPECT_EQ(out[45], '#');
}

// The same number means a drive or a port depending on the device flag: 1 is drive B or LPT2.
// Drive numbers count from A, so 25 gives Z, and 200 has no letter and gives '?'. Code 2 has
// different words for a disk and a printer.
INSTANTIATE_TEST_SUITE_P(
    Codes, CriticalMessage,
    ::testing::Values(MessageCase{"notReadyA", 2, 0, false, "Not Ready (Is Door Open?) Drive A:"},
                      MessageCase{"writeProtectedC", 0, 2, false, "Write Protected Disk. Drive C:"},
                      // A printer port has no drive: its errors are its own and name the port.
                      MessageCase{"noPaper", 9, 0, true, "No Paper In Printer LPT1"},
                      MessageCase{"printerNotReady", 2, 1, true, "Printer Not Ready on LPT2"},
                      MessageCase{"badCommand", 3, 1, false, "DOS Indicated Bad Command Entered"},
                      MessageCase{"generalD", 12, 3, false, "General Error Drive D:"},
                      MessageCase{"printerWriteError", 10, 1, true, "Printer Write Error on LPT2"},
                      MessageCase{"printerOtherError", 12, 0, true, "Printer Error on LPT1"},
                      MessageCase{"aboveFifteen", 40, 25, false, "Unknown Disk Error on Drive Z:"},
                      MessageCase{"driveOutOfRange", 2, 200, false, "Not Ready (Is Door Open?) Drive ?:"}),
    [](const auto& info) { return std::string(info.param.name); });

struct AnswerCase {
    const char* name;
    std::vector<uint16_t> keys;
    uint8_t answer;
};

class CriticalAnswer : public EngineTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(CriticalAnswer, RetryOrFail) {
    pushKeys(GetParam().keys);
    EXPECT_EQ(criticalErrorHandler(0, dos::critical::notReady, false), GetParam().answer);
    // The message stays in the library data after the pop-up has closed, so it can be checked
    // here; 34 is its length without the padding.
    EXPECT_EQ(text(testData.lib.criticalMessage.text, 34), "Not Ready (Is Door Open?) Drive A:");
}

// Retry is the first entry, so Enter alone picks it and Down moves to Cancel. Leaving without a
// choice must answer fail, not retry.
INSTANTIATE_TEST_SUITE_P(
    Keys, CriticalAnswer,
    ::testing::Values(AnswerCase{"enterRetries", {keys::enter}, dos::criticalRetry},
                      AnswerCase{"downEnterFails", {keys::down, keys::enter}, dos::criticalFail},
                      AnswerCase{"escFails", {keys::esc}, dos::criticalFail},
                      AnswerCase{"letterCThenEnterFails", {'c', keys::enter}, dos::criticalFail},
                      AnswerCase{"ctrlEnterChoosesNothing", {keys::ctrlEnter}, dos::criticalFail}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, CriticalErrorOverAProgressWindowLeavesItAsItWas) {
    fillPattern();
    const Screen before = screen();
    std::memcpy(testData.status.text, "working   ", 10);
    runForm(formStatus(), {.showOnly = true});
    const Screen progress = screen();

    pushKeys({keys::enter});
    EXPECT_EQ(criticalErrorHandler(2, dos::critical::writeFault, false), dos::criticalRetry);
    // The pop-up must put back the progress window's cells, not the pattern beneath it.
    EXPECT_EQ(screen(), progress);

    std::memcpy(testData.status.text, "more      ", 10);
    runForm(formStatus(), {.showOnly = true});
    EXPECT_EQ(engine::runnerState.saveIndex, 1);  // still the one kept window
    // Takes the progress window off; the pattern returns only if the pop-up left the window's
    // saved cells alone.
    runForm(formStatus(), {.forceRestore = true});
    EXPECT_EQ(screen(), before);
}

TEST_F(EngineTest, InstalledHandlerAnswersTheFailingDosCall) {
    const TempFolder dir("engine-critical");
    platform::MachineConfig config;
    config.drives.push_back({'E', dir.path().string(), platform::DriveKind::fixed});
    platform::startHeadless(config);
    installCriticalErrorHandler();
    // The fault lasts until clearAll, so a Retry would meet it again; Cancel is what lets openFile
    // return with an error.
    platform::faults::setDriveNotReady('E', true);
    pushKeys({keys::down, keys::enter});  // Cancel
    uint16_t handle = 0;
    EXPECT_NE(dos::openFile("E:\\X.TXT", 0, handle), 0);
    EXPECT_EQ(text(testData.lib.criticalMessage.text, 34), "Not Ready (Is Door Open?) Drive E:");
    platform::faults::clearAll();
    dos::setCriticalErrorHandler(nullptr);
}

TEST_F(EngineTest, DiagnosticLineShowsCursorAndFormAndRestoresTheBottomRow) {
    fillPattern();
    const std::string bottom = rowText(24);
    // Row 24 starts at byte 24 * 160 = 3840. All 160 bytes are compared, so attributes must come
    // back as well as characters.
    const auto bottomCells = [] { return std::string(reinterpret_cast<const char*>(bios::videoMemory()) + 24 * 160, 160); };
    const std::string before = bottomCells();
    // On, then a key read shows it, then the run ends with it still on.
    pushKeys({keys::ctrlMinus, keys::esc});
    runForm(formMenu());
    EXPECT_TRUE(engine::diagnosticLineOn());
    EXPECT_EQ(text(testData.lib.diagColumn.text, 2), "12");
    EXPECT_EQ(text(testData.lib.diagRow.text, 2), "06");
    EXPECT_EQ(text(testData.lib.diagFormId.text, 5), "90001");
    EXPECT_NE(rowText(24), bottom);
    EXPECT_EQ(engine::runnerState.saveIndex, 0);  // the line is no open window

    // The line stayed on between the two runs; the same key now turns it off and must bring back
    // the row as it was before the first run.
    pushKeys({keys::ctrlMinus, keys::esc});
    runForm(formMenu());
    EXPECT_FALSE(engine::diagnosticLineOn());
    EXPECT_EQ(bottomCells(), before);
}

// EXPECT_EXIT runs the block in a child process, so the machine, engine and pop-ups are set up
// inside it and fatal can end that process without ending the test run.
TEST(FatalPopUp, ShowsItsFormThenEndsWithExitCodeZero) {
    EXPECT_EXIT(
        {
            platform::startHeadless(platform::MachineConfig{});
            resetEngine();
            setProgramData(&testData);
            installFatalPopups();
            fatal(FatalCondition::listNotCreated);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
