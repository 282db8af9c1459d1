// The command tail: option recognition, the keep count and its limit.
#include "qmk_data/exit_codes.h"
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
        {"/FILES:007", 0, 0, 0, 1, 7},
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
    // Far above the limit, and refused as that.
    EXPECT_EXIT(parseCommandTail(), testing::ExitedWithCode(exitCode::badCommandLine), "below 365");
}

// Anything but a whole number below 365 would keep another number of files than was asked for:
// refused before anything is scanned or deleted. 65,901 would wrap to 365 and 65,900 to 364 in
// 16 bits: neither may slip through.
TEST_F(CommandLineTest, AKeepCountThatIsNoWholeNumberBelow365EndsTheProgram) {
    for (const char* given : {"365", "1000", "65900", "65901", "99999999999", "ABC", "-1", "3X5", "", "1,5"}) {
        SCOPED_TRACE(given);
        start(std::string("/SCAN /FILES:") + given);
        EXPECT_EXIT(parseCommandTail(), testing::ExitedWithCode(exitCode::badCommandLine),
                    "^QMK: /FILES:" + std::string(given) + " is not a whole number of tracker files below 365; "
                    "nothing was done.\n$");
    }
}

// A switch the search does not take would leave the run going as if it were absent.
TEST_F(CommandLineTest, SwitchesThatWouldNotBeReadEndTheProgram) {
    const struct {
        const char* tail;
        const char* line;  // the start of the stderr line, as a regular expression; nullptr: accepted
    } cases[] = {
        {"/SCAN /QUIET /FILES:3 /REPORT:-", nullptr},
        {"/SCANNER /REPORTS", nullptr},  // options are prefixes of their words
        {"/scan x.txt", nullptr},        // not a switch
        {"", nullptr},
        {"/SCAN /REPROT", "Unknown switch /REPROT [(]qmk knows /[?], /SCAN, /QUIET, /FILES:n, /REPORT, /CHANGES:FILE and "
                          "/SINCE:NAME[)]; nothing"},
        {"/SCAN /FILES:1 /X\x1B", "Unknown switch /X[?] "},
        {"/SCAN  /FILES:1", "The switch /FILES:1 follows two blanks and would not be read"},
        {"/QUIET  /SCAN", "The switch /SCAN follows two blanks and would not be read"},
        {"/FILES:3 /SCAN /FILES:1", "The switch /FILES:1 repeats /FILES:3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        start(c.tail);
        parseCommandTail();
        if (c.line == nullptr) {
            checkSwitchWords();
            continue;
        }
        EXPECT_EXIT(checkSwitchWords(), testing::ExitedWithCode(exitCode::badCommandLine),
                    std::string("^QMK: ") + c.line);
    }
}

// The change list's file is taken as typed (a host path keeps its case); the baseline is a
// tracker file's name.
TEST_F(CommandLineTest, TheChangeListAndTheBaselineAsGiven) {
    const struct {
        const char* tail;
        const char* file;
        uint8_t toConsole;
        const char* since;
    } cases[] = {
        {"/SCAN /CHANGES:/tmp/Out.jsonl", "/tmp/Out.jsonl", 0, ""},
        {"/scan /changes:-", "", 1, ""},
        {"/SINCE:d261201a /REPORT", "", 0, "D261201A.QMK"},
        {"/SINCE:D261201A.QMK /CHANGES:e:\\Out\\C.JSN", "e:\\Out\\C.JSN", 0, "D261201A.QMK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        start(c.tail);
        parseCommandTail();
        EXPECT_STREQ(commandOptions.changesFile, c.file);
        EXPECT_EQ(commandOptions.changesToConsole, c.toConsole);
        EXPECT_STREQ(commandOptions.sinceName, c.since);
    }
}

TEST_F(CommandLineTest, ChangeListsAndBaselinesThatCannotBeAreRefused) {
    const struct {
        const char* tail;
        const char* line;
    } cases[] = {
        {"/SCAN /CHANGES", "The switch /CHANGES needs the file after it"},
        {"/SCAN /CHANGES:", "The switch /CHANGES needs the file after it"},
        {"/SINCE:D2612-01 /REPORT", "/SINCE:D2612-01 names no tracker file"},
        {"/SINCE:D26120101 /REPORT", "/SINCE:D26120101 names no tracker file"},
        {"/SCAN /REPORT:- /CHANGES:-", "/REPORT:- and /CHANGES:- cannot both write to standard output"},
        {"/CHANGES:-", "/CHANGES needs /SCAN, or /SINCE:NAME"},
        {"/SINCE:D261201", "/SINCE:NAME needs /SCAN, /REPORT or /CHANGES"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        start(c.tail);
        EXPECT_EXIT(checkCommandLine(), testing::ExitedWithCode(exitCode::badCommandLine),
                    std::string("^QMK: ") + c.line);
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
