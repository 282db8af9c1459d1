// "/SCAN /REPORT": today's tracker file against the one before it, the report the determine
// dialog writes for the same two files, the summary line, the exit bits and the failures.
#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include <set>
#include "platform/pc/detail/key_table.h"
#include "platform/terminal/headless.h"
#include "qmk_data/exit_codes.h"
#include "qmk/unattended.h"
#include "tracker/determine.h"
#include "tracker_fixture.h"
#include "unattended_run.h"

namespace {

using platform::headless::pendingKeys;
using platform::headless::pushKeys;
using namespace platform::keys;

class UnattendedReportTest : public FoldersOnETest {
protected:
    void SetUp() override {
        FoldersOnETest::SetUp();
        commandOptions.scanOption = 1;
        commandOptions.quietOption = 1;
        commandOptions.reportOption = 1;
        makeFile("DOS/FORMAT.COM", 100);
        makeFile("DOS/README.TXT", 5);
        makeFile("AUTOEXEC.BAT", 30);
        makeFile("SAME.TXT", 1);
    }

    using Output = RunOutput;
    static Output run() { return runCaptured(); }
    // Yesterday's scan: today's run, its files renamed D930503; then the disks change (one
    // file modified, one changed in its attributes only, one removed, one added).
    void scanYesterdayThenChange() {
        const Output first = run();
        ASSERT_EQ(first.out, " QMK: no tracker file before D930504.QMK in E:\\TRK\\PC1\\, so no report was written.\n");
        ASSERT_EQ(unattendedResult, exitCode::done);
        ASSERT_FALSE(fs::exists(eRoot / "RPT/HARDDRIV.RPT"));
        fs::rename(eRoot / "TRK/PC1/D930504.QMK", eRoot / "TRK/PC1/D930503.QMK");
        fs::rename(eRoot / "TRK/PC1/D930504.QMN", eRoot / "TRK/PC1/D930503.QMN");
        fs::rename(eRoot / "TRK/PC1/D930504.QMD", eRoot / "TRK/PC1/D930503.QMD");
        makeFile("DOS/FORMAT.COM", 120);
        chmod((root / "DOS/README.TXT").c_str(), 0444);
        fs::remove(root / "AUTOEXEC.BAT");
        makeFile("ADDED.TXT", 12);
        restartMachine();
    }
    // The files of a folder of E:, the run lock's file left out.
    std::set<std::string> files(const std::string& folder) const {
        std::set<std::string> names;
        // The details files go with their tracker files as the name files do, tested apart.
        for (const auto& e : fs::directory_iterator(eRoot / folder))
            if (e.path().extension() != ".QMD") names.insert(e.path().filename().string());
        names.erase(runLockFile);
        return names;
    }
    // The report as the determine dialog writes it for D930503 (reference) and D930504 (second).
    std::string dialogReport() {
        const std::string kept = eText("RPT/HARDDRIV.RPT");
        fs::remove(eRoot / "RPT/HARDDRIV.RPT");
        unattendedRun = false;
        commandOptions = CommandOptions{};
        qmk.tracker = TrackerData{};
        pushKeys({tabKey, tabKey, tabKey, asciiKey('N'), ctrlEnterKey});  // no scan
        pushKeys({specialKey(Special::down, 0), enterKey});                // reference: D930503
        pushKeys({enterKey});                                              // second: D930504
        pushKeys({enterKey});                                              // no printing
        determineChanges();
        EXPECT_EQ(pendingKeys(), 0u);
        std::string report = eText("RPT/HARDDRIV.RPT");
        std::ofstream(eRoot / "RPT/HARDDRIV.RPT", std::ios::binary) << kept;
        return report;
    }
};

TEST_F(UnattendedReportTest, TheReportIsTheDialogsForTheSameTwoFiles) {
    scanYesterdayThenChange();
    const Output o = run();
    EXPECT_EQ(o.out, " QMK: 2 modified, 1 new, 1 missing in D930504.QMK since D930503.QMK (report in "
                     "E:\\RPT\\HARDDRIV.RPT)\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(unattendedResult, 7);
    const std::string report = eText("RPT/HARDDRIV.RPT");
    EXPECT_NE(report.find("FORMAT.COM     D:\\DOS\\"), std::string::npos);
    EXPECT_EQ(files("RPT"), std::set<std::string>{"HARDDRIV.RPT"});  // no temporary file left
    EXPECT_EQ(report, dialogReport());
}

TEST_F(UnattendedReportTest, ToStandardOutputWithLineFeedsAndNoFormFeeds) {
    scanYesterdayThenChange();
    run();
    const std::string file = eText("RPT/HARDDRIV.RPT");
    std::string expected;
    for (char c : file)
        if (c != '\r' && c != '\f') expected += c;
    ASSERT_NE(expected.size(), file.size());

    // The same day again: today's file is compared once more, and the line says why.
    commandOptions.reportToConsole = 1;
    commandOptions.quietOption = 0;
    const Output o = run();
    EXPECT_EQ(o.out, expected + " QMK: Drives already scanned today; 2 modified, 1 new, 1 missing in D930504.QMK "
                                "since D930503.QMK (report above)\n");
    EXPECT_EQ(unattendedResult, 7);
    EXPECT_EQ(eText("RPT/HARDDRIV.RPT"), file);
}

// The report, the moves and the change list of one run take the changes of one comparison: a
// file whose mode alone changed is modified in the change list, which compares details, and in
// no section of the classic report, which keeps to the records; a file grown is in both.
TEST_F(UnattendedReportTest, AChangeOfModeAloneIsListedButNotReported) {
    chmod((root / "SAME.TXT").c_str(), 0644);
    run();
    for (const char* extension : {".QMK", ".QMN", ".QMD"})
        fs::rename(eRoot / (std::string("TRK/PC1/D930504") + extension), eRoot / (std::string("TRK/PC1/D930503") + extension));
    chmod((root / "SAME.TXT").c_str(), 0600);  // still the owner's to write: the same attributes
    makeFile("DOS/FORMAT.COM", 120);
    restartMachine();
    commandOptions.changesOption = 1;
    std::strcpy(commandOptions.changesFile, "E:\\RPT\\C.JSN");
    const Output o = run();
    EXPECT_EQ(o.err, "");
    const std::string report = eText("RPT/HARDDRIV.RPT");
    EXPECT_NE(report.find("FORMAT.COM     D:\\DOS\\"), std::string::npos);
    EXPECT_EQ(report.find("SAME.TXT"), std::string::npos);
    const std::string list = eText("RPT/C.JSN");
    const size_t same = list.find("SAME.TXT");
    ASSERT_NE(same, std::string::npos);
    const std::string line = list.substr(list.rfind('\n', same) + 1, list.find('\n', same) - list.rfind('\n', same) - 1);
    EXPECT_NE(line.find(R"("change":"modified")"), std::string::npos) << line;
    EXPECT_NE(line.find(R"("what":["mode"]})"), std::string::npos) << line;
    EXPECT_NE(list.find("FORMAT.COM"), std::string::npos);
}

TEST_F(UnattendedReportTest, ExitBitsNameTheKindsOfChange) {
    const struct {
        const char* what;
        std::function<void()> change;
        uint8_t bits;
    } cases[] = {
        {"nothing changed", [] {}, 0},
        {"a new file", [&] { makeFile("NEW.TXT", 1); }, 1},
        {"a missing file", [&] { fs::remove(root / "SAME.TXT"); }, 2},
        {"a modified file", [&] { makeFile("SAME.TXT", 2); }, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(eRoot / "TRK/PC1");
        fs::create_directories(eRoot / "TRK/PC1");
        fs::remove(root / "NEW.TXT");
        makeFile("SAME.TXT", 1);
        restartMachine();
        run();
        fs::rename(eRoot / "TRK/PC1/D930504.QMK", eRoot / "TRK/PC1/D930503.QMK");
        c.change();
        restartMachine();
        run();
        EXPECT_EQ(unattendedResult, c.bits);
    }
}

// The newest earlier file by name; it is compared before the retention deletes it.
TEST_F(UnattendedReportTest, ComparesWithTheFileListedAfterTodaysBeforePruning) {
    run();
    const std::string today = eText("TRK/PC1/D930504.QMK");
    for (const char* name : {"BASE.QMK", "D930501.QMK", "D930503.QMK", "D930503A.QMK"})
        std::ofstream(eRoot / "TRK/PC1" / name, std::ios::binary) << today;
    fs::remove(eRoot / "TRK/PC1/D930504.QMK");
    makeFile("NEW.TXT", 1);
    restartMachine();
    commandOptions.keepCount = 1;
    const Output o = run();
    EXPECT_EQ(o.out, " QMK: 0 modified, 1 new, 0 missing in D930504.QMK since D930503A.QMK (report in "
                     "E:\\RPT\\HARDDRIV.RPT)\n");
    EXPECT_EQ(files("TRK/PC1"), (std::set<std::string>{"D930504.QMK", "D930504.QMN", "D930504.QMS"}));
}

TEST_F(UnattendedReportTest, AFailedReportKeepsTheOldOneAndSaysWhy) {
    scanYesterdayThenChange();
    const std::string yesterday = eText("TRK/PC1/D930503.QMK");
    const size_t fileTable = 82 * 2 + 2;  // D:\ and D:\DOS\, the end mark
    auto plant = [&](const std::string& bytes) {
        std::ofstream(eRoot / "TRK/PC1/D930503.QMK", std::ios::binary) << bytes;
    };
    // A planted file is no longer the one its name and details files were made for.
    const std::string foreign = "QMK: Warning: the name file E:\\TRK\\PC1\\D930503.QMN belongs to another scan; the "
                                "files of D930503.QMK are matched and named by DOS path.\n"
                                "QMK: Warning: the details file E:\\TRK\\PC1\\D930503.QMD belongs to another scan; modes, "
                                "owners and link targets of D930503.QMK are not compared.\n";
    const struct {
        const char* what;
        std::function<void()> fault;
        std::string line;
    } cases[] = {
        {"report folder read-only", [] { platform::faults::setReadOnlyFolder("E:\\RPT\\", true); },
         "QMK: The report file E:\\RPT\\HARDDRIV.RPT could not be written; the old report is kept.\n"},
        {"disk fills", [] { platform::faults::limitWrites("E:\\RPT\\", 100); },
         "QMK: The report file E:\\RPT\\HARDDRIV.RPT could not be written; the old report is kept.\n"},
        {"report folder gone", [&] { fs::remove_all(eRoot / "RPT"); },
         "QMK: The report folder E:\\RPT\\ does not exist; no report written.\n"},
        {"earlier file damaged",
         [&] { std::ofstream(eRoot / "TRK/PC1/D930503.QMK", std::ios::binary) << std::string(50, 'x'); },
         "QMK: The tracker file E:\\TRK\\PC1\\D930503.QMK is damaged in its folder table (byte 0); no report "
         "written.\n"},
        {"earlier file names no folder",
         [&] {
             std::string bytes = yesterday;
             bytes[fileTable + 12] = bytes[fileTable + 13] = '\xFF';
             plant(bytes);
         },
         foreign + "QMK: The tracker file E:\\TRK\\PC1\\D930503.QMK is damaged at file record 1 (byte 166): it names no "
         "folder; no report written.\n"},
        {"earlier file cut after its end mark and a byte", [&] { plant(yesterday.substr(0, fileTable + 1)); },
         foreign + "QMK: The tracker file E:\\TRK\\PC1\\D930503.QMK is cut off inside file record 1 (byte 166); no report "
         "written.\n"},
    };
    commandOptions.keepCount = 1;  // the retention would take yesterday's file
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(eRoot / "TRK/PC1/D930504.QMK");
        std::ofstream(eRoot / "TRK/PC1/D930503.QMK", std::ios::binary) << yesterday;
        fs::create_directories(eRoot / "RPT");
        std::ofstream(eRoot / "RPT/HARDDRIV.RPT") << "old";
        restartMachine();
        c.fault();
        const bool kept = fs::exists(eRoot / "RPT");
        const Output o = run();
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.line);
        EXPECT_EQ(unattendedResult, exitCode::noReport);
        if (kept) {
            EXPECT_EQ(eText("RPT/HARDDRIV.RPT"), "old");
            EXPECT_EQ(files("RPT"), std::set<std::string>{"HARDDRIV.RPT"});
        }
        EXPECT_TRUE(fs::exists(eRoot / "TRK/PC1/D930504.QMK"));  // today's scan is saved all the same
        EXPECT_TRUE(fs::exists(eRoot / "TRK/PC1/D930503.QMK"));  // kept for a later report
    }
}

// "/REPORT:- >/dev/full", or to a reader that has quit ("| head -1"): a report that never
// reached anyone was not made, and the run says so rather than dying of SIGPIPE.
TEST_F(UnattendedReportTest, AReportThatStandardOutputRefusesWasNotMade) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);
    const struct {
        const char* what;
        int fd;
    } targets[] = {{"full disk", open("/dev/full", O_WRONLY | O_CLOEXEC)}, {"reader gone", pipeEnds[1]}};
    scanYesterdayThenChange();
    commandOptions.reportToConsole = 1;
    commandOptions.keepCount = 1;
    for (const auto& target : targets) {
        SCOPED_TRACE(target.what);
        ASSERT_GE(target.fd, 0);
        fs::remove(eRoot / "TRK/PC1/D930504.QMK");
        const int saved = dup(STDOUT_FILENO);
        dup2(target.fd, STDOUT_FILENO);
        ::testing::internal::CaptureStderr();
        unattendedRun = noScanDone = deleteFailed = false;
        runUnattended();
        const std::string err = ::testing::internal::GetCapturedStderr();
        dup2(saved, STDOUT_FILENO);
        close(saved);
        close(target.fd);
        EXPECT_EQ(err, "QMK: The report could not be written to standard output.\n");
        EXPECT_EQ(unattendedResult, exitCode::noReport);
        EXPECT_EQ(files("TRK/PC1"), (std::set<std::string>{"D930503.QMK", "D930503.QMN", "D930504.QMK", "D930504.QMN", "D930504.QMS"}));
        restartMachine();
    }
}

// Runs started together: the second waits for the first's lock and then compares today's file
// that the first saved, as a run later that day would.
TEST_F(UnattendedReportTest, ASecondRunWaitsForTheFirstAndComparesWhatItSaved) {
    scanYesterdayThenChange();
    run();
    const std::string saved = eText("TRK/PC1/D930504.QMK");
    fs::remove(eRoot / "TRK/PC1/D930504.QMK");
    makeFile("LATER.TXT", 1);  // not in the first run's scan
    restartMachine();
    const fs::path today = eRoot / "TRK/PC1/D930504.QMK";
    OtherRun first((eRoot / "TRK/PC1" / runLockFile).string(), 300,
                   [&] { std::ofstream(today, std::ios::binary) << saved; });
    ASSERT_TRUE(first.holding());
    const Output o = run();
    EXPECT_EQ(o.err, "QMK: Another run holds E:\\TRK\\PC1\\QMK.LCK; waiting for it up to 10 minutes.\n");
    EXPECT_EQ(o.out, " QMK: Drives already scanned today; 2 modified, 1 new, 1 missing in D930504.QMK since "
                     "D930503.QMK (report in E:\\RPT\\HARDDRIV.RPT)\n");
    EXPECT_EQ(unattendedResult, 7);
    EXPECT_EQ(eText("TRK/PC1/D930504.QMK"), saved);
}

// "/SINCE:NAME": the named file is the reference instead of the one before today's, and the
// retention never deletes it; without "/SCAN" the newest file is compared with it.
TEST_F(UnattendedReportTest, SinceComparesWithTheNamedFileWhichTheRetentionKeeps) {
    scanYesterdayThenChange();
    fs::copy_file(eRoot / "TRK/PC1/D930503.QMK", eRoot / "TRK/PC1/BASE.QMK");
    fs::copy_file(eRoot / "TRK/PC1/D930503.QMN", eRoot / "TRK/PC1/BASE.QMN");
    fs::copy_file(eRoot / "TRK/PC1/D930503.QMD", eRoot / "TRK/PC1/BASE.QMD");
    std::ofstream(eRoot / "TRK/PC1/D930503.QMK", std::ios::binary) << eText("TRK/PC1/BASE.QMK");
    makeFile("LATER.TXT", 1);  // in today's scan only
    // D930503 would be compared with, and pruned: the baseline takes its place as reference.
    restartMachine();
    commandOptions.keepCount = 1;
    std::strcpy(commandOptions.sinceName, "BASE.QMK");
    commandOptions.sinceOption = 1;
    Output o = run();
    EXPECT_EQ(o.out, " QMK: 2 modified, 2 new, 1 missing in D930504.QMK since BASE.QMK (report in E:\\RPT\\HARDDRIV.RPT)\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(files("TRK/PC1"), (std::set<std::string>{"BASE.QMK", "BASE.QMN", "D930504.QMK", "D930504.QMN", "D930504.QMS"}));

    // No scan: the newest file, today's, against the baseline; nothing scanned or saved.
    makeFile("UNSEEN.TXT", 1);
    restartMachine();
    commandOptions.scanOption = 0;
    o = run();
    EXPECT_EQ(o.out, " QMK: 2 modified, 2 new, 1 missing in D930504.QMK since BASE.QMK (report in E:\\RPT\\HARDDRIV.RPT)\n");
    EXPECT_EQ(unattendedResult, 7);
    EXPECT_EQ(files("TRK/PC1"), (std::set<std::string>{"BASE.QMK", "BASE.QMN", "D930504.QMK", "D930504.QMN", "D930504.QMS"}));
}

// Details damaged on both sides are said for each: a comparison without them is no comparison of
// modes and owners, and nothing else would tell.
TEST_F(UnattendedReportTest, DetailsDamagedOnBothSidesAreEachSaid) {
    scanYesterdayThenChange();
    run();
    for (const char* name : {"TRK/PC1/D930503.QMD", "TRK/PC1/D930504.QMD"}) {
        std::fstream details(eRoot / name, std::ios::binary | std::ios::in | std::ios::out);
        details.seekp(60);
        details.put('\x5A');
    }
    restartMachine();
    commandOptions.scanOption = 0;
    std::strcpy(commandOptions.sinceName, "D930503.QMK");
    commandOptions.sinceOption = 1;
    const Output o = run();
    EXPECT_EQ(o.err, "QMK: Warning: the details file E:\\TRK\\PC1\\D930503.QMD is damaged; modes, owners and link "
                     "targets of D930503.QMK are not compared.\n"
                     "QMK: Warning: the details file E:\\TRK\\PC1\\D930504.QMD is damaged; modes, owners and link "
                     "targets of D930504.QMK are not compared.\n");
    EXPECT_EQ(unattendedResult, 7);
}

// The baseline is never the file compared with it, which would report no change: without
// "/SCAN" a baseline whose name sorts first is passed over for the newest scan, and a baseline
// that is today's file, or the only file, makes no report.
TEST_F(UnattendedReportTest, TheBaselineIsNeverComparedWithItself) {
    scanYesterdayThenChange();
    fs::rename(eRoot / "TRK/PC1/D930503.QMK", eRoot / "TRK/PC1/SAFE.QMK");
    restartMachine();
    std::strcpy(commandOptions.sinceName, "SAFE.QMK");
    commandOptions.sinceOption = 1;
    Output o = run();
    EXPECT_EQ(o.out, " QMK: 2 modified, 1 new, 1 missing in D930504.QMK since SAFE.QMK (report in E:\\RPT\\HARDDRIV.RPT)\n");

    restartMachine();
    commandOptions.scanOption = 0;
    std::strcpy(commandOptions.sinceName, "SAFE.QMK");
    commandOptions.sinceOption = 1;
    o = run();
    EXPECT_EQ(o.out, " QMK: 2 modified, 1 new, 1 missing in D930504.QMK since SAFE.QMK (report in E:\\RPT\\HARDDRIV.RPT)\n");
    EXPECT_EQ(unattendedResult, 7);

    const struct {
        const char* what;
        bool scan;
        const char* baseline;
        const char* line;
    } cases[] = {
        {"today's file, just scanned", true, "D930504.QMK",
         "QMK: The baseline tracker file E:\\TRK\\PC1\\D930504.QMK is the one to compare with it; no report written.\n"},
        {"the only file", false, "SAFE.QMK",
         "QMK: The tracker folder E:\\TRK\\PC1\\ holds no tracker file but the baseline SAFE.QMK; no report written.\n"},
        {"no file at all", false, "SAFE.QMK",
         "QMK: The baseline tracker file E:\\TRK\\PC1\\SAFE.QMK does not exist; no report written.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(eRoot / "TRK/PC1/D930504.QMK");
        if (std::string(c.what) == "no file at all") fs::remove(eRoot / "TRK/PC1/SAFE.QMK");
        fs::remove(eRoot / "RPT/HARDDRIV.RPT");
        restartMachine();
        commandOptions.scanOption = c.scan;
        std::strcpy(commandOptions.sinceName, c.baseline);
        commandOptions.sinceOption = 1;
        o = run();
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.line);
        EXPECT_EQ(unattendedResult, exitCode::noReport);
        EXPECT_FALSE(fs::exists(eRoot / "RPT/HARDDRIV.RPT"));
    }
}

// A baseline that is not there, or cannot be read, is a failure: never a report against another
// file.
TEST_F(UnattendedReportTest, ABaselineThatIsMissingOrDamagedMakesNoReport) {
    scanYesterdayThenChange();
    const struct {
        const char* what;
        std::function<void()> plant;
        const char* line;
    } cases[] = {
        {"missing", [] {}, "QMK: The baseline tracker file E:\\TRK\\PC1\\BASE.QMK does not exist; no report written.\n"},
        {"cut off", [&] { makeFile("../" + eRoot.filename().string() + "/TRK/PC1/BASE.QMK", 100); },
         "QMK: The tracker file E:\\TRK\\PC1\\BASE.QMK "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(eRoot / "TRK/PC1/BASE.QMK");
        fs::remove(eRoot / "RPT/HARDDRIV.RPT");
        c.plant();
        restartMachine();
        std::strcpy(commandOptions.sinceName, "BASE.QMK");
        commandOptions.sinceOption = 1;
        const Output o = run();
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err.rfind(c.line, 0), 0u) << o.err;
        EXPECT_EQ(unattendedResult, exitCode::noReport);
        EXPECT_FALSE(fs::exists(eRoot / "RPT/HARDDRIV.RPT"));
    }
}

}  // namespace
