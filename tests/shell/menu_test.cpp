// The main menu's passes, its exit confirmation, and the help and information screens.
#include "qmk_data/alerts.h"
#include "shell/help_screens.h"
#include "shell/main_menu.h"
#include "shell_fixture.h"

namespace {

using platform::headless::pendingKeys;
using platform::headless::pushKeys;

class MenuTest : public ShellTest {};

TEST_F(MenuTest, ExitConfirmation) {
    struct Case {
        const char* name;
        std::vector<uint16_t> keys;  // followed by one spare key
    };
    const Case cases[] = {
        {"Esc, Esc", {keys::esc, keys::esc}},
        {"Esc, y", {keys::esc, 'y'}},
        {"Enter on Exit, Y", {keys::enter, 'Y'}},
        {"Esc, N, then Esc, Esc", {keys::esc, 'N', keys::esc, keys::esc}},
        {"x, Enter, n, Esc, Y", {'x', keys::enter, 'n', keys::esc, 'Y'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        const std::string top = platform::headless::rowText(5);
        pushKeys(c.keys);
        pushKeys({'!'});
        mainMenu();
        EXPECT_EQ(pendingKeys(), 1u);
        EXPECT_EQ(platform::headless::rowText(5), top);  // the menu's screen came back
    }
}

TEST_F(MenuTest, HandlerAlertIsShownOnceThenDropped) {
    makeFolder("data/PC1");
    makeFile("data/PC1/D930504A.QMK", "tracker");
    start();
    std::memcpy(qmk.shell.config.scanDirectory, "D:\\DATA\\", 9);
    std::memcpy(qmk.shell.config.pcName, "PC1", 4);
    platform::faults::setReadOnlyFolder("D:\\DATA\\PC1\\", true);
    const std::string top = platform::headless::rowText(0);
    // E, then E Y in the erase list: the refused deletion closes the list with an alert; the
    // next pass of the menu shows it and takes it away with the menu.
    pushKeys({0x1265, keys::enter, 0x1245, 0x1559, keys::esc, keys::esc});
    mainMenu();
    EXPECT_TRUE(exists("data/PC1/D930504A.QMK"));
    EXPECT_EQ(pendingKeys(), 0u);
    EXPECT_EQ(qmk.shell.alertPending, 0);
    EXPECT_EQ(platform::headless::rowText(0), top);
}

TEST_F(MenuTest, NoticeIsDroppedAfterOnePass) {
    start();
    const std::string top = platform::headless::rowText(0);
    postMenuNotice(" Configuration File Has Been Saved.");
    pushKeys({keys::esc, keys::esc});
    mainMenu();
    EXPECT_EQ(qmk.shell.menuNoticePending, 0);
    EXPECT_EQ(platform::headless::rowText(0), top);
}

TEST_F(MenuTest, HelpPagesStopAtEsc) {
    struct Case {
        std::vector<uint16_t> keys;
        size_t left;
    };
    const Case cases[] = {
        {{keys::enter, keys::esc, 'a', 'b', 'c'}, 3},           // Esc on page 2
        {{'1', '2', '3', '4', '5', 'z'}, 1},                    // five pages
        {{keys::esc, 'a'}, 1},
    };
    for (const Case& c : cases) {
        start();
        const std::string middle = platform::headless::rowText(12);
        pushKeys(c.keys);
        showHelpPages();
        EXPECT_EQ(pendingKeys(), c.left);
        EXPECT_EQ(platform::headless::rowText(12), middle);
    }
}

TEST_F(MenuTest, InformationScreensStopAtEsc) {
    start();
    pushKeys({keys::esc, 'a'});
    showInformationScreens();
    EXPECT_EQ(pendingKeys(), 1u);
    pushKeys({'b'});
    showInformationScreens();
    EXPECT_EQ(pendingKeys(), 0u);
}

TEST_F(MenuTest, MenuEntriesReachTheirHandlers) {
    // C, D and E open their dialog or list (Esc), H shows the help pages (five keys), A the
    // information screens (two), F the dialog (Esc).
    start();
    makeFile("work/QMKLIST.COM");
    pushKeys({'c', keys::enter, keys::esc, 'd', keys::enter, keys::esc, 'e', keys::enter, keys::esc});
    pushKeys({'h', keys::enter, '1', '2', '3', '4', '5'});
    pushKeys({'a', keys::enter, '1', '2'});
    pushKeys({'f', keys::enter, keys::esc});
    pushKeys({keys::esc, keys::esc, '!'});
    mainMenu();
    EXPECT_EQ(pendingKeys(), 1u);
    EXPECT_TRUE(qmk.shell.configDialogUsed);
}

}  // namespace
