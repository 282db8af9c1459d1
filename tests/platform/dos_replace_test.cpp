// Replacements: a file written under a random temporary name beside its target and renamed over
// it when committed; whatever else happens, the target stays as it was and no temporary file
// is left.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "platform/terminal/detail/terminal.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_process.h"
#include "tests/platform/dos_fixture.h"

namespace {

namespace fs = std::filesystem;

class ReplaceTest : public DosDriveTest {
protected:
    // Names in a folder of D:, links and folders included.
    std::set<std::string> names(const std::string& relative = "") const {
        std::set<std::string> found;
        for (const auto& e : fs::directory_iterator(host(relative))) found.insert(e.path().filename().string());
        return found;
    }
    std::set<std::string> temporaryNames(const std::string& relative = "") const {
        static const std::regex pattern(R"(\.qmk-[0-9a-f]{16}\.tmp)");
        std::set<std::string> found;
        for (const std::string& n : names(relative))
            if (std::regex_match(n, pattern)) found.insert(n);
        return found;
    }
    uint16_t write(uint16_t handle, const std::string& text) {
        uint32_t written = 0;
        const uint16_t r = dos::writeFile(handle, text.data(), static_cast<uint32_t>(text.size()), written);
        EXPECT_EQ(written, text.size());
        return r;
    }
    // A replacement of `target` holding `text`, not committed.
    uint16_t replacement(const char* target, const std::string& text) {
        uint16_t handle = 0;
        EXPECT_EQ(dos::createReplacement(target, handle), dos::errNone);
        EXPECT_EQ(write(handle, text), dos::errNone);
        return handle;
    }
};

TEST_F(ReplaceTest, TheTargetChangesOnlyWhenTheReplacementIsCommitted) {
    makeFile("TRK/OLD.QMK", "old");
    start();
    // Two at once, and a third after them, in one folder.
    const uint16_t a = replacement("D:\\TRK\\OLD.QMK", "new");
    const uint16_t b = replacement("D:\\TRK\\NEW.QMK", "first");
    EXPECT_EQ(read("TRK/OLD.QMK"), "old");
    EXPECT_EQ(temporaryNames("TRK").size(), 2u);
    EXPECT_EQ(dos::commitReplacement(a), dos::errNone);
    EXPECT_EQ(dos::commitReplacement(b), dos::errNone);
    EXPECT_EQ(dos::commitReplacement(b), dos::errInvalidHandle);
    const uint16_t c = replacement("D:\\TRK\\NEW.QMK", "second");
    EXPECT_EQ(dos::commitReplacement(c), dos::errNone);
    EXPECT_EQ(read("TRK/OLD.QMK"), "new");
    EXPECT_EQ(read("TRK/NEW.QMK"), "second");  // the DOS name asked for
    EXPECT_EQ(names("TRK"), (std::set<std::string>{"NEW.QMK", "OLD.QMK"}));

    // Closed without a commit: gone, the target as it was.
    dos::closeFile(replacement("D:\\TRK\\OLD.QMK", "dropped"));
    EXPECT_EQ(read("TRK/OLD.QMK"), "new");
    EXPECT_EQ(names("TRK"), (std::set<std::string>{"NEW.QMK", "OLD.QMK"}));
}

// A link planted under the target's name, wherever it points, is replaced by the file itself.
// A new file is the user's alone; one that replaces the user's own file keeps its group and the
// group's modes (sharing that an administrator chose), never any for others; one that replaces
// another user's file or a link takes nothing from it.
TEST_F(ReplaceTest, ModesAreTheUsersAloneOrThoseOfTheUsersFileReplaced) {
    const bool root = ::geteuid() == 0;  // only the superuser can give a file away
    makeFile("SHARED.RPT", "old");
    ::chmod(host("SHARED.RPT").c_str(), 0640);
    makeFile("OPEN.RPT", "old");  // as files were made before they were private
    ::chmod(host("OPEN.RPT").c_str(), 0664);
    makeFile("TARGET.TXT", "x");
    ::chmod(host("TARGET.TXT").c_str(), 0644);
    fs::create_symlink("TARGET.TXT", host("LINKED.RPT"));
    makeFile("THEIRS.RPT", "old");
    ::chmod(host("THEIRS.RPT").c_str(), 0644);
    const gid_t group = root ? 1 : ::getegid();  // root may take any group; others their own
    if (root) {
        ASSERT_EQ(::chown(host("SHARED.RPT").c_str(), static_cast<uid_t>(-1), group), 0);
        ASSERT_EQ(::chown(host("THEIRS.RPT").c_str(), 65534, 65534), 0);
    }
    start();
    const mode_t oldMask = ::umask(0);
    const struct {
        const char* target;
        mode_t mode;
        bool skipUnlessRoot;
    } cases[] = {
        {"NEW.RPT", 0600, false},
        {"SHARED.RPT", 0640, false},
        {"OPEN.RPT", 0660, false},
        {"LINKED.RPT", 0600, false},
        {"THEIRS.RPT", 0600, true},
    };
    for (const auto& c : cases) {
        if (c.skipUnlessRoot && !root) continue;
        const uint16_t h = replacement(("D:\\" + std::string(c.target)).c_str(), "new");
        ASSERT_EQ(dos::commitReplacement(h), dos::errNone) << c.target;
        struct stat st;
        ASSERT_EQ(::lstat(host(c.target).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.target;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.target;
        EXPECT_EQ(st.st_uid, ::geteuid()) << c.target;
        if (std::string(c.target) == "SHARED.RPT") {
            EXPECT_EQ(st.st_gid, group);
        }
    }
    ::umask(oldMask);
    struct stat target;
    ASSERT_EQ(::stat(host("TARGET.TXT").c_str(), &target), 0);
    EXPECT_EQ(target.st_mode & 07777, 0644u);
}

TEST_F(ReplaceTest, APlantedLinkIsReplacedAndNeverFollowed) {
    makeFile("SECRET", "secret");
    makeFolder("ELSEWHERE");
    makeFolder("RPT");
    for (const char* pointee : {"../SECRET", "../ELSEWHERE", "../MISSING"}) {
        SCOPED_TRACE(pointee);
        fs::remove(host("RPT/HARDDRIV.RPT"));
        fs::create_symlink(pointee, host("RPT/HARDDRIV.RPT"));
        start();
        EXPECT_EQ(dos::commitReplacement(replacement("D:\\RPT\\HARDDRIV.RPT", "report")), dos::errNone);
        EXPECT_FALSE(fs::is_symlink(host("RPT/HARDDRIV.RPT")));
        EXPECT_EQ(read("RPT/HARDDRIV.RPT"), "report");
        EXPECT_EQ(read("SECRET"), "secret");
        EXPECT_TRUE(fs::is_empty(host("ELSEWHERE")));
        EXPECT_FALSE(exists("MISSING"));
    }
}

TEST_F(ReplaceTest, RefusedAsACreateOverTheTargetWouldBe) {
    makeFile("RO.QMK", "keep");
    chmod(host("RO.QMK").c_str(), 0444);
    makeFolder("DIR.QMK");
    makeFolder("LOCKED");
    const struct {
        const char* target;
        uint16_t error;
    } cases[] = {
        {"D:\\GONE\\X.QMK", dos::errPathNotFound},
        {"D:\\RO.QMK", dos::errAccessDenied},
        {"D:\\DIR.QMK", dos::errAccessDenied},
        {"D:\\LOCKED\\X.QMK", dos::errAccessDenied},  // a folder where nothing may be created
        {"D:\\X.QMK\\", dos::errPathNotFound},
    };
    start();
    platform::faults::setReadOnlyFolder("D:\\LOCKED", true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        uint16_t handle = 0;
        EXPECT_EQ(dos::createReplacement(c.target, handle), c.error);
    }
    EXPECT_EQ(read("RO.QMK"), "keep");
    EXPECT_TRUE(temporaryNames().empty());
    EXPECT_TRUE(fs::is_empty(host("LOCKED")));
    // Made read-only while being written: the old file stays, the temporary file goes.
    makeFile("LATE.QMK", "late");
    const uint16_t h = replacement("D:\\LATE.QMK", "new");
    chmod(host("LATE.QMK").c_str(), 0444);
    EXPECT_EQ(dos::commitReplacement(h), dos::errAccessDenied);
    EXPECT_EQ(read("LATE.QMK"), "late");
    EXPECT_TRUE(temporaryNames().empty());
}

// Only what a killed run of this user left is removed: a file of the pattern that no open file
// holds locked. Whatever else carries (or nearly carries) the name stays untouched.
TEST_F(ReplaceTest, OnlyStaleTemporaryFilesOfThisUserAreRemoved) {
    makeFile("OUTSIDE", "outside");
    const std::string stale = ".qmk-0123456789abcdef.tmp";
    const std::string live = ".qmk-1111111111111111.tmp";
    const std::string link = ".qmk-2222222222222222.tmp";
    const std::string folder = ".qmk-3333333333333333.tmp";
    const std::string others = ".qmk-4444444444444444.tmp";
    const std::set<std::string> lookalikes = {".qmk-0123456789ABCDEF.tmp", ".qmk-0123456789abcde.tmp",
                                              ".qmk-0123456789abcdef.tmp.bak", "qmk-0123456789abcdef.tmp",
                                              "QMKCFG.TMP"};
    for (const std::string& n : lookalikes) makeFile("TRK/" + n, "x");
    makeFile("TRK/" + stale, "stale");
    makeFile("TRK/" + live, "live");
    fs::create_symlink("../OUTSIDE", host("TRK/" + link));
    makeFolder("TRK/" + folder);
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        makeFile("TRK/" + others, "another user's");
        ASSERT_EQ(chown(host("TRK/" + others).c_str(), 65534, 65534), 0);
    }
    // Another run writing its file: it holds the lock.
    const int liveFd = open(host("TRK/" + live).c_str(), O_RDWR);
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(flock(liveFd, LOCK_EX), 0);
    start();
    EXPECT_EQ(dos::commitReplacement(replacement("D:\\TRK\\D930504A.QMK", "new")), dos::errNone);
    close(liveFd);

    std::set<std::string> kept = lookalikes;
    kept.insert({"D930504A.QMK", live, link, folder});
    if (asRoot) kept.insert(others);
    EXPECT_EQ(names("TRK"), kept);
    EXPECT_EQ(read("OUTSIDE"), "outside");
}

// A signal that ends the run, or its end by exit, takes its unfinished temporary files with it;
// a forked child's end leaves its parent's alone.
TEST_F(ReplaceTest, EveryEndOfTheRunRemovesItsTemporaryFiles) {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this test's folder
    makeFile("OLD.QMK", "old");
    start();
    const auto writeAndEnd = [this](int sig) {
        platform::detail::installEndSignals();
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        replacement("D:\\OLD.QMK", "half");
        replacement("D:\\NEW.QMK", "half");
        if (sig == 0) dos::exitProgram(3);
        std::raise(sig);
    };
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(strsignal(sig));
        EXPECT_EXIT(writeAndEnd(sig), testing::KilledBySignal(sig), "");
        EXPECT_EQ(names(), (std::set<std::string>{"OLD.QMK"}));
    }
    EXPECT_EXIT(writeAndEnd(0), testing::ExitedWithCode(3), "");
    EXPECT_EQ(names(), (std::set<std::string>{"OLD.QMK"}));

    const uint16_t h = replacement("D:\\OLD.QMK", "new");
    const pid_t child = fork();
    if (child == 0) {
        platform::detail::closeAllFiles();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_EQ(dos::commitReplacement(h), dos::errNone);
    EXPECT_EQ(read("OLD.QMK"), "new");
}

}  // namespace
