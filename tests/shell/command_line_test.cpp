// The command tail: option recognition, the keep count and its limit.
#include "shell_fixture.h"

namespace {

struct TailCase {
    const char* tail;
    uint8_t help, scan, quiet, files;
    uint16_t keepCount;
    uint8_t report = 0, reportToConsole = 0;
};

class CommandLineTest : public ShellTest {};

TEST_F(CommandLineTest, RecognisesOptionsAtWordStarts) {
    const TailCase cases[] = {
        {"", 0, 0, 0, 0, 7},
        {" /scan /quiet", 0, 1, 1, 0, 7},
        {"/QUIET /FILES:12 /SCAN", 0, 1, 1, 1, 12},
        {"/SCAN  /QUIET", 0, 1, 0, 0, 7},  // a second blank ends the search
        {"/? /SCAN", 1, 1, 0, 0, 7},
        {"/SCANNER", 0, 1, 0, 0, 7},
        {"/files:364", 0, 0, 0, 1, 364},
        {"/FILES:3X5", 0, 0, 0, 1, 3},
        {"/FILES:", 0, 0, 0, 1, 0},
        {"/FILES:0 /SCAN", 0, 1, 0, 1, 0},
        {"X/SCAN", 0, 0, 0, 0, 7},
        {"/report /scan", 0, 1, 0, 0, 7, 1, 0},
        {"/SCAN /QUIET /REPORT:-", 0, 1, 1, 0, 7, 1, 1},
        {"/REPORT:- /FILES:3 /SCAN", 0, 1, 0, 1, 3, 1, 1},
        {"/REPORTS:-", 0, 0, 0, 0, 7, 1, 0},  // the prefix is /REPORT, then "S:-" is no "-"
        {"/REPORT:", 0, 0, 0, 0, 7, 1, 0},
        {"/SCAN  /REPORT:-", 0, 1, 0, 0, 7, 0, 0},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.tail);
        start(c.tail);
        parseCommandTail();
        EXPECT_EQ(commandOptions.helpOption, c.help);
        EXPECT_EQ(commandOptions.scanOption, c.scan);
        EXPECT_EQ(commandOptions.quietOption, c.quiet);
        EXPECT_EQ(commandOptions.filesOption, c.files);
        EXPECT_EQ(commandOptions.keepCount, c.keepCount);
        EXPECT_EQ(commandOptions.reportOption, c.report);
        EXPECT_EQ(commandOptions.reportToConsole, c.reportToConsole);
    }
}

TEST_F(CommandLineTest, TailIsCopiedUpperCasedAndEnded) {
    start("/scan x");
    parseCommandTail();
    const char* copied = commandTail;
    while (*copied == ' ') ++copied;
    EXPECT_STREQ(copied, "/SCAN X");
    // Everything after the NUL stays blank.
    size_t end = std::strlen(commandTail);
    for (size_t i = end + 1; i < sizeof commandTail; ++i) ASSERT_EQ(commandTail[i], ' ') << i;
}

TEST_F(CommandLineTest, LongTailStaysInsideItsBuffer) {
    start(std::string(126, 'A'));
    parseCommandTail();
    EXPECT_EQ(commandOptions.scanOption, 0);
    start("/FILES:" + std::string(119, '1'));
    // Only the first eleven characters are digits of the count: far above the limit.
    EXPECT_EXIT(parseCommandTail(), testing::ExitedWithCode(0), "");
}

TEST_F(CommandLineTest, CountsFromTheLimitUpEndTheProgram) {
    // 65,901 would wrap to 365 and 65,900 to 364 in 16 bits: neither may slip through.
    for (const char* tail : {"/FILES:365", "/FILES:1000", "/FILES:65900", "/FILES:99999999999"}) {
        SCOPED_TRACE(tail);
        start(tail);
        EXPECT_EXIT(parseCommandTail(), testing::ExitedWithCode(0), "");
    }
}

TEST_F(CommandLineTest, HelpWinsOverScan) {
    start("/? /SCAN");
    // Five help pages take five keys; the scan would have opened the configure dialog.
    platform::headless::pushKeys({keys::enter, keys::enter, keys::enter, keys::enter, keys::enter, 'q'});
    EXPECT_TRUE(checkCommandLine());
    EXPECT_EQ(platform::headless::pendingKeys(), 1u);
    EXPECT_FALSE(exists("work/QMK.CFG"));
}

TEST_F(CommandLineTest, EmptyTailRunsInteractively) {
    start("");
    EXPECT_FALSE(checkCommandLine());
}

}  // namespace
