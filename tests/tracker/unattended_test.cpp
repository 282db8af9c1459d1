// The unattended daily scan: one tracker file a day, retention, console lines.
#include <set>
#include "qmk/unattended.h"
#include "tracker_fixture.h"

namespace {

class UnattendedTest : public TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        setConfigText(qmk.shell.config.scanDirectory, "D:\\QMK");
        setConfigText(qmk.shell.config.pcName, "PC1");
        commandOptions.scanOption = 1;
    }
    std::set<std::string> trackerFiles() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(root / "QMK/PC1")) names.insert(e.path().filename().string());
        return names;
    }
    // Runs the scan and gives what it wrote to standard output.
    static std::string run() {
        unattendedRun = noScanDone = deleteFailed = false;
        ::testing::internal::CaptureStdout();
        runUnattended();
        return ::testing::internal::GetCapturedStdout();
    }
};

const char* older[] = {"D930420.QMK", "D930421.QMK", "D930422.QMK", "D930423.QMK", "D930424.QMK"};

TEST_F(UnattendedTest, KeepsTheNewestFilesTodaysIncluded) {
    struct Case {
        uint16_t keepCount;
        std::set<std::string> left;
    } cases[] = {
        {0, {"D930504.QMK"}},
        {1, {"D930504.QMK"}},
        {3, {"D930504.QMK", "D930424.QMK", "D930423.QMK"}},
        {7, {"D930504.QMK", "D930420.QMK", "D930421.QMK", "D930422.QMK", "D930423.QMK", "D930424.QMK"}},
    };
    for (const Case& c : cases) {
        fs::remove_all(root / "QMK");
        for (const char* name : older) makeFile(std::string("QMK/PC1/") + name, 10);
        makeFile("DATA/A.TXT", 3);
        restartMachine();
        commandOptions.keepCount = c.keepCount;
        commandOptions.quietOption = 1;
        EXPECT_EQ(run(), "");
        EXPECT_EQ(trackerFiles(), c.left) << c.keepCount;
        EXPECT_FALSE(noScanDone);
    }
    // Today's file holds the scan: four folders, A.TXT and the five older tracker files.
    EXPECT_EQ(hostBytes("QMK/PC1/D930504.QMK").size(), 4u * 82 + 2 + 6u * 26);
}

TEST_F(UnattendedTest, ASecondRunTheSameDayScansNothing) {
    makeFile("QMK/PC1/D930504A.QMK", 10);  // an interactive scan of today does not count
    commandOptions.quietOption = 0;
    EXPECT_EQ(run(), "");
    EXPECT_TRUE(fs::exists(root / "QMK/PC1/D930504.QMK"));
    const auto firstBytes = hostBytes("QMK/PC1/D930504.QMK");
    makeFile("NEW.TXT", 1);

    EXPECT_EQ(run(), "QMK: No Drive Scan Performed. Drives already scanned today. \r\n");
    EXPECT_TRUE(noScanDone);
    EXPECT_EQ(hostBytes("QMK/PC1/D930504.QMK"), firstBytes);
    commandOptions.quietOption = 1;
    EXPECT_EQ(run(), "");  // quiet leaves the line out
}

TEST_F(UnattendedTest, AMissingFolderThatIsNotCreatedMeansNoScan) {
    // Without input the offer to create the folder is answered with Esc.
    EXPECT_EQ(run(), "QMK: No Drive Scan Performed. Drives already scanned today. \r\n");
    EXPECT_TRUE(noScanDone);
    EXPECT_FALSE(fs::exists(root / "QMK"));
}

TEST_F(UnattendedTest, AFileThatCannotBeDeletedIsReportedEvenWhenQuiet) {
    for (const char* name : older) makeFile(std::string("QMK/PC1/") + name, 10);
    commandOptions.keepCount = 2;
    commandOptions.quietOption = 1;
    platform::faults::setReadOnlyFolder("D:\\QMK\\PC1\\D930420.QMK", true);
    EXPECT_EQ(run(), " Warning: QMK unable to delete old tracker file\r\n");
    EXPECT_TRUE(deleteFailed);
    EXPECT_EQ(trackerFiles(), (std::set<std::string>{"D930420.QMK", "D930424.QMK", "D930504.QMK"}));
}

TEST_F(UnattendedTest, ATrackerFileThatCannotBeWrittenIsReportedEvenWhenQuiet) {
    makeFile("QMK/PC1/D930420.QMK", 10);
    commandOptions.quietOption = 1;
    platform::faults::limitWrites("D:\\QMK\\PC1\\", 50);  // the disk fills during the save
    EXPECT_EQ(run(), " Warning: QMK unable to write the new tracker file\r\n");
    EXPECT_TRUE(saveFailed);
    EXPECT_EQ(trackerFiles(), std::set<std::string>{"D930420.QMK"});
}

}  // namespace
