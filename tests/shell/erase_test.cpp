// The erase list: which keys erase, which leave, and what a refused deletion does. The list
// holds D930503A, D930502A and D930501A, newest first.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/pc/critical_error.h"
#include "platform/terminal/headless.h"
#include "platform/pc/detail/key_table.h"
#include "shell/erase.h"
#include "shell_fixture.h"

namespace {

using platform::headless::pendingKeys;
using platform::headless::pushKeys;

const uint16_t down = platform::keys::specialKey(platform::keys::Special::down, 0);
uint16_t k(char c) { return platform::keys::asciiKey(static_cast<uint8_t>(c)); }

class EraseTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        makeFolder("data/PC1");
        start();
        setConfig(qmk.shell.config.scanDirectory, "D:\\DATA\\");
        setConfig(qmk.shell.config.pcName, "PC1");
    }
    template <size_t N>
    static void setConfig(char (&field)[N], const std::string& value) {
        std::memset(field, ' ', N);
        std::memcpy(field, value.c_str(), value.size() + 1);
    }
    void makeTrackerFiles() {
        for (const char* name : {"D930501A", "D930502A", "D930503A"}) {
            makeFile(std::string("data/PC1/") + name + ".QMK", "tracker");
            makeFile(std::string("data/PC1/") + name + ".QMN", "names");
        }
    }
    // The tracker files left; each must have kept its name file, and lost it with itself.
    std::string left() const {
        std::string names;
        for (const char* name : {"D930501A", "D930502A", "D930503A"}) {
            const bool kept = exists(std::string("data/PC1/") + name + ".QMK");
            if (kept) names += std::string(name) + " ";
            if (exists(std::string("data/PC1/") + name + ".QMN") != kept) names += std::string("(name file of ") + name + ") ";
        }
        return names;
    }
    static std::string alert() {
        const std::string a(qmk.shell.alertText.text, sizeof qmk.shell.alertText.text);
        return qmk.shell.alertPending ? a.substr(0, a.find_last_not_of(' ') + 1) : "";
    }
};

TEST_F(EraseTest, KeysOfTheList) {
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        std::string left;
    } cases[] = {
        // E on a row already marked does nothing; the bar stays on the row it was on.
        {"E Y twice on one row, then on the next", {k('E'), k('Y'), k('e'), k('Y'), down, k('E'), k('y'), k('=')}, "D930501A "},
        // Only Y or y erases; Enter neither erases nor leaves; Esc leaves.
        {"N, Esc, Enter keep; y erases", {k('E'), k('N'), k('E'), keys::esc, keys::enter, down, k('e'), k('y'), keys::esc},
         "D930501A D930503A "},
        {"Esc at once", {keys::esc}, "D930501A D930502A D930503A "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeTrackerFiles();
        const std::string before = platform::headless::rowText(12);
        pushKeys(c.keys);
        eraseTrackerFiles();
        EXPECT_EQ(pendingKeys(), 0u);
        EXPECT_EQ(left(), c.left);
        EXPECT_EQ(alert(), "");
        EXPECT_EQ(platform::headless::rowText(12), before);  // the list window is closed
        EXPECT_EQ(qmk.tracker.trackerList.firstBlock, 0u);
    }
}

// The list goes by the time each scan was saved, not by name: the first row is the newest scan.
TEST_F(EraseTest, TheFirstRowIsTheNewestScan) {
    makeTrackerFiles();
    const time_t saved[] = {736511400, 736400000, 736300000};  // D930501A newest, D930503A oldest
    const char* names[] = {"D930501A", "D930502A", "D930503A"};
    for (int i = 0; i < 3; ++i) {
        const struct timespec times[2] = {{saved[i], 0}, {saved[i], 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, host(std::string("data/PC1/") + names[i] + ".QMK").c_str(), times, 0), 0);
    }
    pushKeys({k('E'), k('Y'), keys::esc});
    eraseTrackerFiles();
    EXPECT_EQ(pendingKeys(), 0u);
    EXPECT_EQ(left(), "D930502A D930503A ");
}

TEST_F(EraseTest, ARefusedDeletionClosesTheListWithTheAlert) {
    makeTrackerFiles();
    platform::faults::setReadOnlyFolder("D:\\DATA\\PC1\\", true);
    pushKeys({down, k('E'), k('Y'), k('!')});
    eraseTrackerFiles();
    EXPECT_EQ(pendingKeys(), 1u);
    EXPECT_EQ(alert(), " Error! Dos Reported an Error Deleting File.");
    EXPECT_EQ(left(), "D930501A D930502A D930503A ");
    EXPECT_EQ(qmk.tracker.trackerList.firstBlock, 0u);
}

TEST_F(EraseTest, AsRootAFolderOthersCanChangeIsNotErasedFrom) {
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser is refused the folder";
    makeTrackerFiles();
    chmod(host("data/PC1").c_str(), 0777);
    pushKeys({down, k('E'), k('Y'), k('!')});
    eraseTrackerFiles();
    EXPECT_EQ(pendingKeys(), 1u);
    EXPECT_EQ(alert(), " Error! Other users can change D:\\DATA\\PC1\\; not used as root.");
    EXPECT_EQ(left(), "D930501A D930502A D930503A ");
}

TEST_F(EraseTest, AnEmptyFolderHasNothingToErase) {
    pushKeys({k('E'), k('Y'), k('='), k('!')});
    eraseTrackerFiles();
    EXPECT_EQ(pendingKeys(), 1u);
    EXPECT_EQ(alert(), "");
    // The list showed the configured PC's folder, which the determine dialog now offers.
    EXPECT_EQ(std::string(qmk.shell.trackerFolderPath), "D:\\DATA\\PC1\\");
    EXPECT_EQ(std::string(qmk.tracker.pcNameField.text, 3), "PC1");
}

}  // namespace
