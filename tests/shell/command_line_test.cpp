// The command line: every word one of qmk's switches with the value it takes, switches that
// need the run they change, and the whole line read however long it is.
#include "qmk_data/exit_codes.h"
#include "platform/dos/dos_process.h"
#include "shell_fixture.h"

namespace {

struct TailCase {
    const char* tail;
    uint8_t help, scan, quiet, files;
    uint16_t keepCount;
    uint8_t report = 0, reportToConsole = 0;
};

class CommandLineTest : public ShellTest {};

TEST_F(CommandLineTest, RecognisesOptionsInEitherCaseAndAnyOrder) {
    const TailCase cases[] = {
        {"", 0, 0, 0, 0, 7},
        {" /scan /quiet", 0, 1, 1, 0, 7},
        {"/QUIET /FILES:12 /SCAN", 0, 1, 1, 1, 12},
        {"/? /SCAN", 1, 1, 0, 0, 7},
        {"/SCAN /files:364", 0, 1, 0, 1, 364},
        {"/SCAN /FILES:007", 0, 1, 0, 1, 7},
        {"/SCAN /FILES:1", 0, 1, 0, 1, 1},
        {"/report /scan", 0, 1, 0, 0, 7, 1, 0},
        {"/SCAN /QUIET /REPORT:-", 0, 1, 1, 0, 7, 1, 1},
        {"/REPORT:- /FILES:3 /SCAN ", 0, 1, 0, 1, 3, 1, 1},
        {"/rescan /QUIET /FILES:3 /REPORT", 0, 1, 1, 1, 3, 1, 0},  // a scan, as /SCAN
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.tail);
        start(c.tail);
        parseCommandTail();
        checkOutputs();
        EXPECT_EQ(commandOptions.helpOption, c.help);
        EXPECT_EQ(commandOptions.scanOption, c.scan);
        EXPECT_EQ(commandOptions.quietOption, c.quiet);
        EXPECT_EQ(commandOptions.filesOption, c.files);
        EXPECT_EQ(commandOptions.keepCount, c.keepCount);
        EXPECT_EQ(commandOptions.reportOption, c.report);
        EXPECT_EQ(commandOptions.reportToConsole, c.reportToConsole);
    }
}

// A word the run would not act on would leave it going as if the word were absent: refused,
// with its line, before anything is shown, scanned or deleted.
TEST_F(CommandLineTest, EveryWordThatWouldNotBeActedOnEndsTheProgram) {
    const struct {
        const char* tail;
        const char* line;  // the stderr line after "QMK: ", as a regular expression
    } cases[] = {
        {"/SCAN /REPROT", "Unknown switch /REPROT [(]qmk knows /[?], /SCAN, /RESCAN, /QUIET, /FILES:n, /REPORT, /HOST, /HASH, /CHANGES:FILE, "
                          "/SINCE:NAME, /EXCLUDED, /FLEET:FILE and /STALE:N[)]; nothing was done[.]\n$"},
        {"/SCAN /FILES:1 /X\x1B", "Unknown switch /X[?] "},
        {"/SCANNER", "Unknown switch /SCANNER "},
        {"/REPORTS:- /SCAN", "Unknown switch /REPORTS:- "},
        {"SCAN", "Unknown argument SCAN "},
        {"-SCAN", "Unknown argument -SCAN "},
        {"--bogus", "Unknown argument --bogus "},
        {"-h", "Unknown argument -h "},
        {"/scan x.txt", "Unknown argument x[.]txt "},
        {"/SCAN:xyz", "The switch /SCAN:xyz is refused: /SCAN takes no value; nothing"},
        {"/SCAN /QUIET:1", "The switch /QUIET:1 is refused: /QUIET takes no value"},
        {"/?:x", "The switch /[?]:x is refused: /[?] takes no value"},
        {"/SCAN /REPORT:x", "The switch /REPORT:x is refused: /REPORT takes no value but -"},
        {"/SCAN /REPORT:", "The switch /REPORT: is refused"},
        {"/SCAN  /FILES:1", "The switch /FILES:1 follows two blanks and would not be read"},
        {"/QUIET  /SCAN", "The switch /SCAN follows two blanks"},
        {"/SCAN  x", "The argument x follows two blanks"},
        {"/FILES:3 /SCAN /FILES:1", "The switch /FILES:1 repeats /FILES:3"},
        {"/SCAN /scan", "The switch /scan repeats /SCAN"},
        {"/SCAN /RESCAN", "/SCAN and /RESCAN cannot go together"},
        {"/rescan /QUIET /scan", "/SCAN and /RESCAN cannot go together"},
        {"/RESCAN /RESCAN", "The switch /RESCAN repeats /RESCAN"},
        {"/RESCAN:x", "The switch /RESCAN:x is refused: /RESCAN takes no value"},
        {"/SCAN /CHANGES", "The switch /CHANGES needs the file after it"},
        {"/SCAN /CHANGES:", "The switch /CHANGES needs the file after it"},
        {"/SINCE:D2612-01 /REPORT", "/SINCE:D2612-01 names no tracker file"},
        {"/SINCE:D26120101 /REPORT", "/SINCE:D26120101 names no tracker file"},
        {"/SINCE /REPORT", "/SINCE names no tracker file"},
        {"/SCAN /REPORT:- /CHANGES:-", "/REPORT:- and /CHANGES:- cannot both write to standard output"},
        {"/SCAN /HOST:x /REPORT", "The switch /HOST:x is refused: /HOST takes no value"},
        {"/SCAN /HOST", "/HOST needs /REPORT"},
        {"/SCAN /CHANGES:- /HOST", "/HOST needs /REPORT"},
        {"/HOST", "/HOST needs /REPORT"},
        {"/HASH", "/HASH needs /SCAN or /RESCAN"},
        {"/REPORT /HASH", "/HASH needs /SCAN or /RESCAN"},
        // Switches that change an unattended run, without one.
        {"/CHANGES:-", "/CHANGES needs /SCAN, or /SINCE:NAME"},
        {"/REPORT", "/REPORT needs /SCAN, or /SINCE:NAME"},
        {"/REPORT:-", "/REPORT needs /SCAN"},
        {"/SINCE:D261201", "/SINCE:NAME needs /SCAN, /REPORT or /CHANGES"},
        {"/QUIET", "/QUIET needs /SCAN, or /SINCE:NAME with /REPORT or /CHANGES"},
        {"/QUIET /FILES:14", "/FILES:n needs /SCAN"},
        {"/SINCE:D261201 /REPORT /FILES:3", "/FILES:n needs /SCAN"},
        // The dry run saves and compares nothing.
        {"/EXCLUDED:x", "The switch /EXCLUDED:x is refused: /EXCLUDED takes no value"},
        {"/EXCLUDED /SCAN", "/EXCLUDED goes with no other switch but /QUIET"},
        {"/EXCLUDED /SINCE:D261201 /REPORT", "/EXCLUDED goes with no other switch but /QUIET"},
        {"/EXCLUDED /FILES:3", "/EXCLUDED goes with no other switch but /QUIET"},
        // The overview scans, compares and saves nothing.
        {"/FLEET /SCAN", "/FLEET goes with no other switch but /QUIET and /STALE:N"},
        {"/FLEET:- /RESCAN", "/FLEET goes with no other switch but /QUIET and /STALE:N"},
        {"/FLEET /REPORT", "/FLEET goes with no other switch but /QUIET and /STALE:N"},
        {"/FLEET /CHANGES:-", "/FLEET goes with no other switch but /QUIET and /STALE:N"},
        {"/SINCE:D261201 /FLEET", "/FLEET goes with no other switch but /QUIET and /STALE:N"},
        {"/FLEET: ", "The switch /FLEET: is refused: /FLEET needs - or the file after the colon"},
        {"/STALE:3", "/STALE:N needs /FLEET"},
        {"/FLEET /STALE:0", "/STALE:0 is not a whole number of days from 1 to 3650"},
        {"/FLEET /STALE:2x", "/STALE:2x is not a whole number of days from 1 to 3650"},
        {"/FLEET /STALE", "/STALE is not a whole number of days from 1 to 3650"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        start(c.tail);
        EXPECT_EXIT(checkCommandLine(), testing::ExitedWithCode(exitCode::badCommandLine),
                    std::string("^QMK: ") + c.line);
    }
}

// Anything but a whole number from 1 to 364 would keep another number of files than was asked
// for. 65,901 would wrap to 365 and 65,900 to 364 in 16 bits: neither may slip through.
TEST_F(CommandLineTest, AKeepCountThatIsNoWholeNumberFrom1To364EndsTheProgram) {
    for (const char* given : {":365", ":1000", ":65900", ":65901", ":99999999999", ":abc", ":-1", ":3X5", ":", ":1,5",
                              ":0", ":00", ""}) {
        SCOPED_TRACE(given);
        start(std::string("/SCAN /FILES") + given);
        EXPECT_EXIT(parseCommandTail(), testing::ExitedWithCode(exitCode::badCommandLine),
                    "^QMK: /FILES" + std::string(given) + " is not a whole number of tracker files from 1 to 364; "
                    "nothing was done.\n$");
    }
}

// The line is read whole, not cut where the prefix of a DOS program ends (126 characters): a
// switch past that is honoured, a typo there refused, and the change list keeps its name.
TEST_F(CommandLineTest, ALineLongerThanTheProgramPrefixIsReadWhole) {
    const std::string file = "/tmp/" + std::string(150, 'x') + ".jsonl";
    start("/SCAN /QUIET /CHANGES:" + file + " /FILES:14");
    parseCommandTail();
    EXPECT_EQ(dos::programPrefix().tailLength, 126);
    EXPECT_EQ(commandOptions.keepCount, 14);
    EXPECT_STREQ(commandOptions.changesFile, file.c_str());
    start("/SCAN /QUIET /CHANGES:" + file + " /FILES:14 /REPROT");
    EXPECT_EXIT(parseCommandTail(), testing::ExitedWithCode(exitCode::badCommandLine), "^QMK: Unknown switch /REPROT ");
    start("/SCAN /CHANGES:/" + std::string(sizeof commandOptions.changesFile, 'x'));
    EXPECT_EXIT(parseCommandTail(), testing::ExitedWithCode(exitCode::badCommandLine), "^QMK: The file of /CHANGES is too long");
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
        {"/SINCE:D261201A.qmk /CHANGES:e:\\Out\\C.JSN", "e:\\Out\\C.JSN", 0, "D261201A.QMK"},
        {"/SCAN /CHANGES:a:b:c", "a:b:c", 0, ""},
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

TEST_F(CommandLineTest, HelpWinsOverScan) {
    start("/? /SCAN /QUIET");
    // Five help pages take five keys; the scan would have opened the configure dialog.
    platform::headless::pushKeys({keys::enter, keys::enter, keys::enter, keys::enter, keys::enter, 'q'});
    EXPECT_TRUE(checkCommandLine());
    EXPECT_EQ(platform::headless::pendingKeys(), 1u);
    EXPECT_FALSE(exists("work/QMK.CFG"));
}

TEST_F(CommandLineTest, EmptyTailRunsInteractively) {
    start("");
    EXPECT_FALSE(checkCommandLine());
    start("   ");
    EXPECT_FALSE(checkCommandLine());
}

}  // namespace
