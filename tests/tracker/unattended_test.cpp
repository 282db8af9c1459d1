// The unattended daily scan: one tracker file a day, retention only after a safe save, and a
// line and an exit code for every run that did nothing.
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <set>
#include "qmk_data/exit_codes.h"
#include "qmk/unattended.h"
#include "tracker_fixture.h"
#include "unattended_run.h"

namespace {

// Drives whole unattended runs over a scratch folder, `root`, which the program sees as drive D:,
// and judges them from outside. A test plants older tracker files, sets commandOptions and the
// configuration, and calls run(); it then compares the captured output, unattendedResult and the
// names left in the PC folder. Options, configuration and platform faults are shared state that a
// run reads, so they must be in place before run(). Tables of cases that run the scan rebuild the
// folder and call restartMachine() first, while the configuration tests call
// unattendedConfigurationUsable() directly.
class UnattendedTest : public TrackerTest {
protected:
    // The base class goes first, since the lines after it write into the configuration of a
    // machine that is already set up.
    void SetUp() override {
        TrackerTest::SetUp();
        setConfigText(qmk.shell.config.scanDirectory, "D:\\QMK");
        setConfigText(qmk.shell.config.pcName, "PC1");
        commandOptions.scanOption = 1;
        // Quiet is the default here, so whatever a test still finds in the output is something
        // that quiet does not suppress.
        commandOptions.quietOption = 1;
    }
    // E: a removable drive whose host folder is not there.
    void configure(platform::MachineConfig& config) override {
        config.drives.push_back({'E', (root / "GONE").string(), platform::DriveKind::removable});
    }
    // What the PC folder holds besides the run lock's file, which stays, and the companion files.
    std::set<std::string> trackerFiles() const {
        // Companion files are filtered out by extension instead of picking *.QMK, so a leftover
        // temporary file or a planted name shows up in the set and fails the comparison. The PC
        // folder must exist, because directory_iterator throws otherwise.
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(root / "QMK/PC1"))
            if (e.path().extension() != ".QMN" && e.path().extension() != ".QMS" &&
                e.path().extension() != ".QMD") names.insert(e.path().filename().string());
        names.erase(runLockFile);
        return names;
    }
    std::set<std::string> nameFiles() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(root / "QMK/PC1"))
            if (e.path().extension() == ".QMN") names.insert(e.path().filename().string());
        return names;
    }
    // Every tracker file of the start has its name file.
    static std::set<std::string> nameFilesOf(const std::set<std::string>& trackerFiles) {
        // Swaps the last three characters: "D930420.QMK" gives "D930420.QMN". Names passed in must
        // therefore end in a three-letter extension.
        std::set<std::string> names;
        for (const std::string& file : trackerFiles) names.insert(file.substr(0, file.size() - 3) + "QMN");
        return names;
    }
    using Output = RunOutput;
    static Output run() { return runCaptured(); }
    // Makes five tracker files and their five name files, all dated before today's D930504. The PC
    // folder comes into being with them, which a run needs in order to scan at all.
    void makeOlder() {
        for (const std::string& name : nameFilesOf(allOlder)) makeFile("QMK/PC1/" + name, 10);
        for (const char* name : older) makeFile(std::string("QMK/PC1/") + name, 10);
    }
    // Year, month and day have fixed widths, so the order of the names is the order of the dates:
    // D930420 is the oldest and D930424 the newest.
    static constexpr const char* older[] = {"D930420.QMK", "D930421.QMK", "D930422.QMK", "D930423.QMK",
                                            "D930424.QMK"};
    // The expected set wherever a run must delete nothing. As it holds no D930504.QMK, equality
    // also proves that no file of today was left behind.
    const std::set<std::string> allOlder{std::begin(older), std::end(older)};
};

// With a count of 1 the file just written stays and D930504A.QMK goes, although its name sorts
// later; a count of 0 gives the same result. With 3, today's two files leave room for one older
// file, D930424.QMK. With 7, all five older files fit beside them.
TEST_F(UnattendedTest, KeepsTheNewestFilesTodaysIncluded) {
    struct Case {
        uint16_t keepCount;
        std::set<std::string> left;
    } cases[] = {
        {0, {"D930504.QMK"}},
        {1, {"D930504.QMK"}},
        // An interactive scan of today has the newest name of all: it counts among the kept.
        {3, {"D930504.QMK", "D930504A.QMK", "D930424.QMK"}},
        {7, {"D930504.QMK", "D930504A.QMK", "D930420.QMK", "D930421.QMK", "D930422.QMK", "D930423.QMK",
             "D930424.QMK"}},
    };
    for (const Case& c : cases) {
        // The case before left a D930504.QMK, which would end the next run as already scanned.
        fs::remove_all(root / "QMK");
        makeOlder();
        makeFile("QMK/PC1/D930504A.QMK", 10);
        // The interactive scan's tracker file needs its name file too, or the comparison of name
        // files would fail in the cases that keep it.
        makeFile("QMK/PC1/D930504A.QMN", 10);
        // DATA is the fourth folder of the size check at the end, after the root, QMK and PC1.
        // A.TXT, six tracker files, six name files and the lock file add up to its 14 files.
        makeFile("DATA/A.TXT", 3);
        restartMachine();
        commandOptions.keepCount = c.keepCount;
        const Output o = run();
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(trackerFiles(), c.left) << c.keepCount;
        // A name file goes with its tracker file, and is never listed as one.
        EXPECT_EQ(nameFiles(), nameFilesOf(c.left)) << c.keepCount;
        EXPECT_EQ(unattendedResult, exitCode::done);
    }
    // Today's file holds the scan: four folders, A.TXT, the six tracker files of the start with
    // their name files, and the lock file.
    EXPECT_EQ(hostBytes("QMK/PC1/D930504.QMK").size(), 4u * 82 + 2 + 14u * 26);
    // trackerFiles() hides the lock file, so its staying after the run needs a check of its own.
    EXPECT_TRUE(fs::is_regular_file(root / "QMK/PC1" / runLockFile));
}

// The planted entries fail for two reasons: three have names of the wrong form, and two have
// well-formed names but are a link and a FIFO.
TEST_F(UnattendedTest, RetentionDeletesOnlyFilesItCouldHaveWritten) {
    makeOlder();
    // Names that list as *.QMK in the DOS view but are no tracker file of the program's.
    const std::set<std::string> planted{"Project Notes.qmkx", "backup.QMK_old", "readme.qmk", "D930425.QMK",
                                        "D930426.QMK"};
    // The other two planted names are left out here because they are made below as a link and a
    // FIFO.
    for (const char* name : {"Project Notes.qmkx", "backup.QMK_old", "readme.qmk"})
        makeFile(std::string("QMK/PC1/") + name, 10);
    makeFile("KEEP.TXT", 3);
    // The link and the FIFO carry later dates than D930424.QMK. If either counted among the two
    // kept, D930424.QMK would be deleted and the comparison would fail.
    fs::create_symlink(root / "KEEP.TXT", root / "QMK/PC1/D930425.QMK");
    ASSERT_EQ(mkfifo((root / "QMK/PC1/D930426.QMK").c_str(), 0644), 0);
    commandOptions.keepCount = 2;
    const Output o = run();
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    // The newest of the program's own files is kept beside today's; the planted ones do not count.
    std::set<std::string> left = planted;
    left.insert({"D930424.QMK", "D930504.QMK"});
    EXPECT_EQ(trackerFiles(), left);
    // The link's target still has its three bytes, so nothing was deleted or emptied through the
    // link.
    EXPECT_EQ(hostBytes("KEEP.TXT").size(), 3u);
}

TEST_F(UnattendedTest, ASecondRunTheSameDayScansNothing) {
    // Without the PC folder the first run would end with the tracker folder error and write no
    // file for the second one to find.
    makeDir("QMK/PC1");
    commandOptions.quietOption = 0;
    EXPECT_EQ(run().out, "");
    const auto firstBytes = hostBytes("QMK/PC1/D930504.QMK");
    // A second scan would take in this file and change the tracker file, so equal bytes below show
    // that nothing was scanned or rewritten.
    makeFile("NEW.TXT", 1);

    const Output o = run();
    EXPECT_EQ(o.out, "QMK: No Drive Scan Performed. Drives already scanned today. \n");
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(noScanDone);
    // A day that is already scanned counts as success; noScanDone is what tells this run from one
    // that scanned.
    EXPECT_EQ(unattendedResult, exitCode::done);
    EXPECT_EQ(hostBytes("QMK/PC1/D930504.QMK"), firstBytes);
    // What a run killed while it wrote a file beside today's left goes all the same.
    makeFile("QMK/PC1/.qmk-0123456789abcdef.tmp", 10);
    commandOptions.quietOption = 1;
    EXPECT_EQ(run().out, "");  // quiet leaves the line out
    // The planted .tmp file has an extension that trackerFiles() does not filter out, so this
    // equality proves its removal.
    EXPECT_EQ(trackerFiles(), std::set<std::string>{"D930504.QMK"});
}

// Each fault hits the PC folder in a different way, yet message, exit code and remaining files
// must be the same for all three.
TEST_F(UnattendedTest, AFailedSaveDeletesNothing) {
    const struct {
        const char* name;
        // A plain function pointer is enough because these lambdas capture nothing; the tables
        // that use `root` need std::function.
        void (*fault)();
    } cases[] = {
        {"disk fills", [] { platform::faults::limitWrites("D:\\QMK\\PC1\\", 50); }},
        {"write fault", [] { platform::faults::failWrite("D:\\QMK\\PC1\\", 2, true); }},
        {"folder read-only", [] { platform::faults::setReadOnlyFolder("D:\\QMK\\PC1\\", true); }},
    };
    // If retention ran in spite of the failed save, a count of 1 would cost all five older files.
    commandOptions.keepCount = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root / "QMK");
        makeOlder();
        restartMachine();
        // The fault is set last, after the folder is rebuilt and the machine restarted, so that it
        // is in force for the run itself.
        c.fault();
        const Output o = run();
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "QMK: Today's tracker file D:\\QMK\\PC1\\D930504.QMK could not be written; no old "
                         "tracker file deleted.\n");
        EXPECT_EQ(unattendedResult, exitCode::saveFailed);
        // Equality also rules out a partly written D930504.QMK or a temporary file left by the
        // broken save.
        EXPECT_EQ(trackerFiles(), allOlder);
    }
}

TEST_F(UnattendedTest, TheMemoryLimitEndsTheRunWithItsCodeAndDeletesNothing) {
    makeOlder();
    // Four hundred names are there to exhaust the 12 KB limit set below while the run is under
    // way.
    for (int i = 0; i < 400; ++i) makeFile("DATA/F" + std::to_string(i) + ".TXT", 1);
    commandOptions.keepCount = 1;
    setFatalHandler(nullptr);
    setFatalExitCode(exitCode::fatal);
    dos::setMemoryLimit(12 * 1024);
    // EXPECT_EXIT executes the run in a child process and checks its exit code and its stderr.
    // Handler, exit code and memory limit must be set before it, as the child starts from the
    // parent's settings.
    EXPECT_EXIT(runUnattended(), testing::ExitedWithCode(exitCode::fatal), "fatal error");
    // The exit happened in the child, so the parent still carries the fatal exit code and puts it
    // back itself.
    setFatalExitCode(0);
    // The file system is shared with the child, so a deletion made there would be seen here.
    EXPECT_EQ(trackerFiles(), allOlder);
}

// Two failures share one exit code and differ in their message: first the folder is not there,
// then it exists but cannot be read.
TEST_F(UnattendedTest, TrackerFolderFailuresAreNamedEvenWhenQuiet) {
    // Without input the offer to create the missing folder is answered with Esc.
    Output o = run();
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "QMK: Tracker folder D:\\QMK\\PC1\\ does not exist; no drive scan performed.\n");
    EXPECT_EQ(unattendedResult, exitCode::trackerFolder);
    // A failed run does not raise noScanDone, unlike the second run of a day that is already
    // scanned.
    EXPECT_FALSE(noScanDone);
    // Not even the scan directory may be created when the offer is declined.
    EXPECT_FALSE(fs::exists(root / "QMK"));

    makeOlder();
    platform::faults::setUnreadable("D:\\QMK\\PC1", true);
    o = run();
    EXPECT_EQ(o.err, "QMK: Tracker folder D:\\QMK\\PC1\\ cannot be read; no drive scan performed.\n");
    EXPECT_EQ(unattendedResult, exitCode::trackerFolder);
    // The unreadable folder is a fault simulated in the platform layer, so the test can still list
    // the host folder directly.
    EXPECT_EQ(trackerFiles(), allOlder);
}

// Another user swaps the PC folder for a link to a root-only folder, or could at any time: root's
// run writes nothing and deletes nothing there.
TEST_F(UnattendedTest, AsRootFoldersOthersCanChangeAreLeftUntouched) {
    // Apart from the rule being one for root, the chown calls below need root's rights as well.
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser is refused these folders";
    constexpr uid_t nobody = 65534;
    // The common tail of all four messages; each case puts the host path of the offending folder
    // in front of it.
    const std::string changeable = " is theirs or open to them); run as root, no drive scan performed.\n";
    const struct {
        const char* what;
        std::function<void()> plant;
        std::string line;
    } cases[] = {
        {"scan directory writable by all", [&] { chmod((root / "QMK").c_str(), 0777); },
         "QMK: Other users can change the tracker folder D:\\QMK\\PC1\\ (" + (root / "QMK").string() + changeable},
        {"PC folder of another user", [&] { chown((root / "QMK/PC1").c_str(), nobody, nobody); },
         "QMK: Other users can change the tracker folder D:\\QMK\\PC1\\ (" + (root / "QMK/PC1").string() +
             changeable},
        {"PC folder swapped for another user's link to a root-only folder",
         [&] {
             // The sticky bit lets anyone create entries but not remove those of others. The
             // expected line names PC1 and not QMK, so the scan directory is accepted in this
             // state and the link's owner is what stops the run.
             chmod((root / "QMK").c_str(), 01777);
             fs::rename(root / "QMK/PC1", root / "SAFE");
             fs::create_symlink(root / "SAFE", root / "QMK/PC1");
             // lchown changes the link itself; chown would follow it and give SAFE away, leaving
             // the link in root's hands.
             lchown((root / "QMK/PC1").c_str(), nobody, nobody);
         },
         "QMK: Other users can change the tracker folder D:\\QMK\\PC1\\ (" + (root / "QMK/PC1").string() +
             changeable},
        {"report folder writable by its group",
         [&] {
             // The report folder comes into play through this option, while the tracker folder
             // itself is left in order.
             commandOptions.reportOption = 1;
             setConfigText(qmk.shell.config.reportPath, "D:\\RPT");
             makeDir("RPT");
             // Write permission for the group is enough to be refused; others have none here.
             chmod((root / "RPT").c_str(), 0775);
         },
         "QMK: Other users can change the report folder D:\\RPT\\ (" + (root / "RPT").string() + changeable},
    };
    commandOptions.keepCount = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // SAFE and RPT are leftovers of single cases. SAFE must go in particular, because the
        // choice of the folder to list depends on whether it exists.
        for (const char* folder : {"QMK", "SAFE", "RPT"}) fs::remove_all(root / folder);
        makeOlder();
        // Reset before plant(), which may switch the option on again for its own case.
        commandOptions.reportOption = 0;
        c.plant();
        restartMachine();
        const Output o = run();
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.line);
        EXPECT_EQ(unattendedResult, exitCode::trackerFolder);
        // In the swapped case the older files were moved to SAFE, the folder the link points to.
        const fs::path folder = fs::is_directory(root / "SAFE") ? root / "SAFE" : root / "QMK/PC1";
        std::set<std::string> left;
        // Lists everything unfiltered, since trackerFiles() would hide a lock file that the run
        // had made.
        for (const auto& e : fs::directory_iterator(folder)) left.insert(e.path().filename().string());
        // No lock file, no tracker file, nothing deleted.
        std::set<std::string> before = allOlder;
        before.merge(nameFilesOf(allOlder));
        EXPECT_EQ(left, before);
    }
}

// Waiting is announced on stderr when it begins and again when it is given up, even with the quiet
// option on.
TEST_F(UnattendedTest, ALockHeldPastTheWaitEndsTheRunWithItsOwnCode) {
    makeOlder();
    commandOptions.keepCount = 1;
    setLockWait(1);
    OtherRun other((root / "QMK/PC1" / runLockFile).string(), 60'000);
    // If the other run did not hold the lock, this one would scan and prune, and the checks below
    // would fail for the wrong reason.
    ASSERT_TRUE(other.holding());
    const Output o = run();
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err,
              "QMK: Another run holds D:\\QMK\\PC1\\QMK.LCK; waiting for it up to 1 second.\n"
              "QMK: Another run still holds D:\\QMK\\PC1\\QMK.LCK after 1 second; no drive scan performed.\n");
    EXPECT_EQ(unattendedResult, exitCode::locked);
    EXPECT_EQ(trackerFiles(), allOlder);
}

// The exit code is that of a held lock, but the message differs and no waiting line comes before
// it.
TEST_F(UnattendedTest, ALockFileThatIsNoRegularFileIsNeitherFollowedNorWaitedOn) {
    commandOptions.keepCount = 1;
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a link", [&] { fs::create_symlink(root / "KEEP.TXT", root / "QMK/PC1/QMK.LCK"); }},
        {"a FIFO", [&] { mkfifo((root / "QMK/PC1/QMK.LCK").c_str(), 0600); }},
        {"a folder", [&] { makeDir("QMK/PC1/QMK.LCK"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "QMK");
        makeOlder();
        // The target of the link case; a run that opened the lock file through the link and
        // truncated it would change the three bytes checked at the end.
        makeFile("KEEP.TXT", 3);
        c.plant();
        restartMachine();
        const Output o = run();
        EXPECT_EQ(o.err, "QMK: The lock file D:\\QMK\\PC1\\QMK.LCK cannot be used (not a regular file of this "
                         "user); no drive scan performed.\n");
        EXPECT_EQ(unattendedResult, exitCode::locked);
        // The planted lock entry does not disturb this comparison, because trackerFiles() erases
        // its name whatever kind of entry it is.
        EXPECT_EQ(trackerFiles(), allOlder);
        EXPECT_EQ(hostBytes("KEEP.TXT").size(), 3u);
    }
}

TEST_F(UnattendedTest, AFileThatCannotBeDeletedIsReportedEvenWhenQuiet) {
    makeOlder();
    commandOptions.keepCount = 2;
    // Given a file's path, the fault makes that one entry undeletable. With a count of 2 the files
    // D930420 to D930423 are due; the first stays and the other three still go, so one failure
    // does not end the pruning.
    platform::faults::setReadOnlyFolder("D:\\QMK\\PC1\\D930420.QMK", true);
    EXPECT_EQ(run().out, " Warning: QMK unable to delete old tracker file\n");
    EXPECT_TRUE(deleteFailed);
    EXPECT_EQ(unattendedResult, exitCode::done);  // today's file is there
    EXPECT_EQ(trackerFiles(), (std::set<std::string>{"D930420.QMK", "D930424.QMK", "D930504.QMK"}));
}

TEST_F(UnattendedTest, DrivesThatCannotBeScannedAreLeftOutAndNoDriveMeansNoFile) {
    makeOlder();
    makeFile("DATA/SUB/A.TXT", 1);
    // Drive E: is included beside D:, which is still scanned, as the warning about the unreadable
    // folder SUB on it shows.
    setConfigText(qmk.shell.config.includeDrives, "E");
    platform::faults::setUnreadable("D:\\DATA\\SUB", true);
    Output o = run();
    EXPECT_EQ(o.out,
              "QMK: Warning: drive E: is not ready; it was left out of the scan.\n"
              "QMK: Warning: 1 folder could not be read in full; its entries were left out.\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(unattendedResult, exitCode::done);

    // With today's file in place the second run would end as already scanned and never get to
    // choosing drives.
    fs::remove(root / "QMK/PC1/D930504.QMK");
    restartMachine();
    // Excluding D: leaves E: alone, which is not ready, so no drive remains. The warning about SUB
    // disappears with D:.
    setConfigText(qmk.shell.config.excludeDrives, "D");
    // The count would delete all the older files if the run pruned without having written today's.
    commandOptions.keepCount = 1;
    o = run();
    EXPECT_EQ(o.out, "QMK: Warning: drive E: is not ready; it was left out of the scan.\n");
    EXPECT_EQ(o.err, "QMK: No drive could be scanned; no tracker file written.\n");
    EXPECT_EQ(unattendedResult, exitCode::noDrive);
    EXPECT_EQ(trackerFiles(), allOlder);
}

// Out-of-range values do not stop the run; each is named on stderr with what is used instead.
TEST_F(UnattendedTest, OutOfRangeConfigurationValuesAreSaidOnStderr) {
    makeDir("QMK/PC1");
    // The path serves the messages here; the record is filled in by hand and no configuration file
    // is made.
    std::strcpy(configFilePath, "D:\\WORK\\QMK.CFG");
    ConfigRecord& c = qmk.shell.config;
    setConfigText(c.scanDirectory, "D:\\QMK\\");
    setConfigText(c.linesPerPage, "ZZ");
    setConfigText(c.reportNew, "Q");
    // Must follow the setConfigText calls, as it collects the faulty fields from the record as it
    // stands.
    configOutOfRange = outOfRangeFields(c);
    unattendedResult = exitCode::done;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(unattendedConfigurationUsable(ConfigLoad::loaded));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "QMK: Warning: D:\\WORK\\QMK.CFG: linesPerPage is \"ZZ\", not 1 to 99; 59 is used.\n"
              "QMK: Warning: D:\\WORK\\QMK.CFG: reportNew is \"Q\", not Y or N; N is used.\n");
    EXPECT_EQ(unattendedResult, exitCode::done);
    // The list outlives the test, so it is emptied to keep its warnings out of later ones.
    configOutOfRange.clear();
}

TEST_F(UnattendedTest, AnUnusableConfigurationStopsTheRunWithItsCause) {
    makeDir("QMK/PC1");
    std::strcpy(configFilePath, "D:\\WORK\\QMK.CFG");
    const struct {
        ConfigLoad loaded;
        const char* scanDirectory;
        // Null stands for a usable configuration, which must also print nothing.
        const char* line;  // the start of the stderr line
        // Cases that leave the name out get PC1. The accepted "PC.1" has no folder on the disk, so
        // this check judges the form of the name and not whether the folder exists.
        const char* pcName = "PC1";
    } cases[] = {
        {ConfigLoad::loaded, "D:\\QMK\\", nullptr},
        {ConfigLoad::saved, "D:\\QMK\\", nullptr},
        {ConfigLoad::notFound, "D:\\QMK\\", "QMK: No QMK.CFG found in D:\\; no drive scan performed.\n"},
        {ConfigLoad::unreadable, "D:\\QMK\\", "QMK: D:\\WORK\\QMK.CFG cannot be read as a regular file; no drive scan performed.\n"},
        {ConfigLoad::wrongSize, "D:\\QMK\\",
         "QMK: D:\\WORK\\QMK.CFG is not 179 bytes long; no drive scan performed.\n"},
        {ConfigLoad::loaded, "D:\\NONE\\",
         "QMK: The scan directory \"D:\\NONE\\\" of D:\\WORK\\QMK.CFG does not exist; no drive scan performed.\n"},
        {ConfigLoad::loaded, "\x01\x7F",
         "QMK: The scan directory \"??\" of D:\\WORK\\QMK.CFG does not exist; no drive scan performed.\n"},
        {ConfigLoad::loaded, "X:\\QMK\\",
         "QMK: The scan directory X:\\QMK\\ of D:\\WORK\\QMK.CFG is on drive X:, which QUILLMARK_DRIVES does "
         "not map; no drive scan performed.\n"},
        // The PC name would put the tracker folder, and what the retention deletes, elsewhere.
        {ConfigLoad::loaded, "D:\\QMK\\", nullptr, ""},
        {ConfigLoad::loaded, "D:\\QMK\\", nullptr, "PC.1"},
        {ConfigLoad::loaded, "D:\\QMK\\",
         "QMK: The PC name \"..\" of D:\\WORK\\QMK.CFG is no folder name of its own; no drive scan performed.\n", ".."},
        {ConfigLoad::loaded, "D:\\QMK\\", "QMK: The PC name \".\" of", "."},
        {ConfigLoad::loaded, "D:\\QMK\\", "QMK: The PC name \"..\\WORK\" of", "..\\WORK"},
        {ConfigLoad::loaded, "D:\\QMK\\", "QMK: The PC name \"A/B\" of", "A/B"},
        {ConfigLoad::loaded, "D:\\QMK\\", "QMK: The PC name \"C:\" of", "C:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scanDirectory) + " " + c.pcName);
        setConfigText(qmk.shell.config.scanDirectory, c.scanDirectory);
        setConfigText(qmk.shell.config.pcName, c.pcName);
        unattendedResult = exitCode::done;
        ::testing::internal::CaptureStderr();
        const bool usable = unattendedConfigurationUsable(c.loaded);
        const std::string said = ::testing::internal::GetCapturedStderr();
        // With a line given, just the start of the output is compared, so a case may stop in the
        // middle of the message. Without one, the whole output must be empty.
        EXPECT_EQ(c.line ? said.substr(0, std::strlen(c.line)) : said, c.line ? c.line : "");
        EXPECT_EQ(usable, c.line == nullptr);
        EXPECT_EQ(unattendedResult, c.line ? exitCode::noConfiguration : exitCode::done);
    }
}

// Whoever can rewrite QMK.CFG chooses the folders that root's run writes in and prunes: such a
// file is no usable configuration for root.
TEST_F(UnattendedTest, AsRootAConfigurationOthersCanChangeIsNotUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser is refused such a file";
    makeDir("QMK/PC1");
    makeDir("WORK");
    // The content does not matter, since the load result is passed in as loaded; what counts is
    // the owner and the mode of the file.
    std::ofstream(root / "WORK/QMK.CFG") << "x";
    std::strcpy(configFilePath, "D:\\WORK\\QMK.CFG");
    setConfigText(qmk.shell.config.scanDirectory, "D:\\QMK\\");
    // Writable by the owner alone, by the group as well, and by others as well: the first is
    // accepted, the other two are refused.
    for (const mode_t mode : {0644, 0664, 0646}) {
        // The trace prints the mode in decimal: 420 for 0644, 436 for 0664 and 422 for 0646.
        SCOPED_TRACE(mode);
        chmod((root / "WORK/QMK.CFG").c_str(), mode);
        unattendedResult = exitCode::done;
        ::testing::internal::CaptureStderr();
        const bool usable = unattendedConfigurationUsable(ConfigLoad::loaded);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(usable, mode == 0644);
        EXPECT_EQ(err, mode == 0644 ? ""
                                    : "QMK: Other users can change D:\\WORK\\QMK.CFG (" +
                                          (root / "WORK/QMK.CFG").string() +
                                          " is theirs or open to them); run as root, no drive scan performed.\n");
        EXPECT_EQ(unattendedResult, mode == 0644 ? exitCode::done : exitCode::noConfiguration);
    }
}

}  // namespace

namespace {

// "/RESCAN": a second scan the same day under the next free name, compared with the scan before
// it; when every name of the day is taken, nothing is scanned.
TEST_F(UnattendedTest, ARescanSavesUnderTheNextNameAndComparesWithTheScanBefore) {
    makeDir("QMK/PC1");
    commandOptions.reportOption = 0;
    EXPECT_EQ(run().err, "");
    commandOptions.rescanOption = 1;
    commandOptions.changesOption = 1;
    commandOptions.changesToConsole = 1;
    // The fifth new file of the second scan, beside the four that the first scan wrote.
    makeFile("INSTALL.LOG", 3);
    restartMachine();
    Output o = run();
    // The PC folder lies on the scanned drive: the first scan's tracker, name, details and
    // summary files are new in the second.
    EXPECT_EQ(o.err.substr(0, o.err.find(" (")),
              " QMK: 0 modified, 5 new, 0 missing in D930504A.QMK since D930504.QMK");
    EXPECT_NE(o.out.find(R"({"change":"new","path":")" + (root / "INSTALL.LOG").string()), std::string::npos);
    EXPECT_EQ(unattendedResult, exitCode::newFiles);
    EXPECT_FALSE(noScanDone);
    // The third scan of the day compares with the second.
    restartMachine();
    o = run();
    // Four new files and not five: the second scan's own four, as INSTALL.LOG was already in that
    // scan.
    EXPECT_EQ(o.err.substr(0, o.err.find(" (")),
              " QMK: 0 modified, 4 new, 0 missing in D930504B.QMK since D930504A.QMK");
    EXPECT_EQ(trackerFiles(), (std::set<std::string>{"D930504.QMK", "D930504A.QMK", "D930504B.QMK"}));

    // C to Z are 24 names; with the plain name, A and B the day's 27 names are all taken.
    for (char letter = 'C'; letter <= 'Z'; ++letter) makeFile(std::string("QMK/PC1/D930504") + letter + ".QMK", 10);
    restartMachine();
    o = run();
    EXPECT_EQ(o.err, "QMK: Today's names D930504.QMK to D930504Z.QMK in D:\\QMK\\PC1\\ are all taken; "
                     "no drive scan performed.\n");
    EXPECT_EQ(unattendedResult, exitCode::trackerFolder);
    EXPECT_EQ(trackerFiles().size(), 27u);
}

}  // namespace
