// The alert line, the menu notice, field copies and the date-time stamp.
#include "forms/engine/runner.h"
#include "qmk_data/alerts.h"
#include "shell_fixture.h"

namespace {

class AlertsTest : public ShellTest {};

// Takes all 78 characters whatever they hold, so remains of an earlier message would show in the
// comparison.
std::string alertText() { return std::string(qmk.shell.alertText.text, 78); }

TEST_F(AlertsTest, ShortAlertAfterLongOneLeavesNothingBehind) {
    start();
    postAlert(" Error! Can't create report file. Try a different report drive.");
    postAlert(" Re-enter Report Filename.");
    // The message has 26 characters, and 52 blanks fill the line to 78. The longer first message
    // would show through if the padding were missing.
    EXPECT_EQ(alertText(), std::string(" Re-enter Report Filename.").append(52, ' '));
    EXPECT_EQ(qmk.shell.alertText.terminator, 0);
    EXPECT_EQ(qmk.shell.alertPending, 1);
    // A message longer than the line is cut at its end.
    postAlert(std::string(100, 'x').c_str());
    // Of the 100 characters the last 22 are dropped, and the terminator behind the text must still
    // be 0.
    EXPECT_EQ(alertText(), std::string(78, 'x'));
    EXPECT_EQ(qmk.shell.alertText.terminator, 0);
}

TEST_F(AlertsTest, AlertLineShowsOnTopRowAndGoesAway) {
    start();
    // Kept so that the last check can prove that hiding brings back what the alert covered.
    const std::string before = platform::headless::rowText(0);
    postAlert(" Error! Dos Reported an Error Deleting File.");
    showAlertLine();
    // One blank column, the 44 characters of the message and one blank after it make 46.
    EXPECT_EQ(platform::headless::rowText(0).substr(0, 46),
              "  Error! Dos Reported an Error Deleting File. ");
    EXPECT_TRUE(hideAlertLine(true));
    EXPECT_FALSE(hideAlertLine(false));
    EXPECT_EQ(qmk.shell.alertPending, 0);
    EXPECT_EQ(platform::headless::rowText(0), before);
}

TEST_F(AlertsTest, NothingPendingShowsNothing) {
    start();
    const std::string before = platform::headless::rowText(0);
    showAlertLine();
    // True is expected here although no alert was posted, so the result does not tell whether one
    // was showing.
    EXPECT_TRUE(hideAlertLine(true));
    EXPECT_EQ(platform::headless::rowText(0), before);
}

TEST_F(AlertsTest, MenuNoticeIsBlankPadded) {
    start();
    postMenuNotice(" Configuration File Has Been Saved.");
    // 35 characters and 42 blanks make 77, one less than the alert line holds.
    EXPECT_EQ(std::string(qmk.shell.menuNoticeText.text, 77),
              std::string(" Configuration File Has Been Saved.").append(42, ' '));
    EXPECT_EQ(qmk.shell.menuNoticePending, 1);
}

TEST_F(AlertsTest, CopyToFieldPadsCutsAndUpcasesOnce) {
    start();
    struct Case {
        const char* source;
        int width;
        bool upcase;
        const char* field;   // the width characters written
        const char* source_after;
    };
    const Case cases[] = {
        {"abc", 6, false, "abc   ", "abc"},
        {"", 4, false, "    ", ""},
        {"abcdefgh", 5, false, "abcde", "abcdefgh"},
        {"c:\\dir x", 9, true, "C:\\DIR X ", "C:\\DIR X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // A writable copy, because an upcasing copy also changes its source, as the last case
        // expects.
        char source[16] = {};
        std::strcpy(source, c.source);
        char field[16];
        // The filler makes a write at field[width] visible.
        std::memset(field, '#', sizeof field);
        qmk.shell.upcaseNextCopy = c.upcase;
        copyToField(field, source, c.width);
        EXPECT_EQ(std::string(field, static_cast<size_t>(c.width)), c.field);
        EXPECT_EQ(field[c.width], '#');  // no terminator written
        EXPECT_STREQ(source, c.source_after);
        // The request lasts for one copy, so each pass sets it anew.
        EXPECT_EQ(qmk.shell.upcaseNextCopy, 0);
    }
    // Exactly as wide as the copy, with no room for a terminator.
    char field[4];
    copyFarToField(field, "ab", 4);
    EXPECT_EQ(std::string(field, 4), "ab  ");
}

TEST_F(AlertsTest, StampIsYearMonthDayHourColonMinute) {
    start();
    EXPECT_STREQ(qmk.shell.nowStamp, "12345612:34");
    platform::headless::setDateTime(1993, 5, 4, 9, 5);
    stampNow();
    // Every part takes two digits: 1993, 5, 4, 9, 5 gives 93 05 04 09:05.
    EXPECT_STREQ(qmk.shell.nowStamp, "93050409:05");
    platform::headless::setDateTime(2000, 12, 31, 23, 59);
    stampNow();
    EXPECT_STREQ(qmk.shell.nowStamp, "00123123:59");
    platform::headless::setDateTime(0, 0, 0, 0, 0);
}

}  // namespace
