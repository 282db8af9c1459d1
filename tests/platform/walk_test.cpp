// Breadth-first walks through the DOS view: every folder hands out what a search of it alone
// hands out, whether worker threads read it ahead or not, and the walk sees what the programs
// change and what disappears behind their back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/detail/walk.h"
#include "platform/dos/dos.h"
#include "tests/platform/dos_fixture.h"

namespace {

struct Entry {
    std::string name;
    uint8_t attribute;
    uint16_t time, date;
    uint32_t size;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << e.name << " attr " << int{e.attribute} << " " << e.date << "/" << e.time << " " << e.size;
}

// Every entry of one folder ("." and ".." too), in find order.
std::vector<Entry> searchFolder(const std::string& folder, dos::FindData& data) {
    std::vector<Entry> out;
    for (uint16_t r = dos::findFirst((folder + "\\*.*").c_str(), 0x7F); r == dos::errNone; r = dos::findNext())
        out.push_back(Entry{data.name, data.attribute, data.time, data.date, data.size});
    return out;
}

// The scanner's walk from `top`: each folder searched whole, its subfolders queued at the end.
std::map<std::string, std::vector<Entry>> walkFrom(const std::string& top, std::vector<std::string>& order) {
    dos::FindData data{};
    dos::setDiskTransferArea(&data);
    std::map<std::string, std::vector<Entry>> seen;
    std::deque<std::string> queue{top};
    while (!queue.empty()) {
        const std::string folder = queue.front();
        queue.pop_front();
        order.push_back(folder);
        seen[folder] = searchFolder(folder, data);
        for (const Entry& e : seen[folder])
            if ((e.attribute & dos::attrDirectory) && e.name[0] != '.') queue.push_back(folder + "\\" + e.name);
    }
    return seen;
}

class WalkTest : public DosDriveTest {
protected:
    void TearDown() override {
        platform::walk::setReadAheadWorkers(defaultWorkers);
        DosDriveTest::TearDown();
    }
    const unsigned defaultWorkers = platform::walk::readAheadWorkers();

    // Three levels of folders with short, long, twin and hidden names, files of differing sizes
    // and times, a read-only folder and a link to a folder (a file to DOS).
    void buildTree() {
        for (int a = 0; a < 6; ++a) {
            const std::string top = a % 2 ? "Top Folder " + std::to_string(a) : "TOP" + std::to_string(a);
            for (int b = 0; b < 5; ++b) {
                const std::string mid = top + "/" + (b == 4 ? ".hidden" : "mid" + std::to_string(b));
                for (int c = 0; c < 3; ++c)
                    makeFile(mid + "/leaf" + std::to_string(c) + "/F" + std::to_string(c), std::string(c * 7, 'x'));
                makeFile(mid + "/a rather long file name.text", std::string(b, 'y'));
                makeFile(mid + "/README", "r");
                makeFile(mid + "/readme", "rr");
            }
            setTime(top, 600000000 + a * 86400 * 40);
        }
        chmod(host("TOP0/mid1").c_str(), 0555);
        symlink("TOP0", host("LINK").c_str());
    }
    void setTime(const std::string& relative, time_t when) const {
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        utimensat(AT_FDCWD, host(relative).c_str(), times, 0);
    }
};

TEST_F(WalkTest, EveryFolderShowsWhatASearchOfItAloneShows) {
    buildTree();
    for (const char* top : {"D:", "D:\\TOP2"}) {
        for (unsigned workers : {0u, 3u}) {
            SCOPED_TRACE(std::string(top) + " with " + std::to_string(workers) + " workers");
            platform::walk::setReadAheadWorkers(workers);
            start();
            std::vector<std::string> order;
            const auto walked = walkFrom(top, order);
            EXPECT_EQ(walked.size(), std::string(top) == "D:" ? 1u + 6 + 30 + 90 : 1u + 5 + 15);
            // Alone: the same folders in the reverse order, which no walk expects.
            start();
            dos::FindData data{};
            dos::setDiskTransferArea(&data);
            for (auto it = order.rbegin(); it != order.rend(); ++it)
                EXPECT_EQ(searchFolder(*it, data), walked.at(*it)) << *it;
        }
    }
}

// A plain fork, as any forking caller makes it, before the parent has workers and once it has
// them: the child walks with workers of its own and stops them. (It ends with _exit, since what
// the parent's threads own, their buffers, stays unreachable in the child.)
TEST_F(WalkTest, AForkedChildWalksWithItsOwnWorkersAndEnds) {
    buildTree();
    platform::walk::setReadAheadWorkers(3);
    start();
    GTEST_FLAG_SET(death_test_style, "fast");
    auto walkInChild = [] {
        std::vector<std::string> order;
        const bool whole = walkFrom("D:", order).size() == 127;
        platform::walk::setReadAheadWorkers(0);
        _exit(whole ? 0 : 1);
    };
    EXPECT_EXIT(walkInChild(), ::testing::ExitedWithCode(0), "");
    std::vector<std::string> order;
    EXPECT_EQ(walkFrom("D:", order).size(), 127u);
    EXPECT_EXIT(walkInChild(), ::testing::ExitedWithCode(0), "");
}

// The walk knows the next folder by its DOS names, which it keeps only where they are not the
// host name upper-cased: plain, lower-case and aliased names alike, and nothing else.
TEST_F(WalkTest, TheNextFolderIsKnownByItsDosNames) {
    platform::walk::setReadAheadWorkers(0);
    start();
    const platform::walk::Status folder{0, 0, 1, S_IFDIR | 0755, true, false};
    std::vector<platform::walk::Subfolder> found = {
        {"SUB", "SUB", folder}, {"lower", "LOWER", folder}, {"Long Name", "LO12AB~1", folder}, {"x.y", "X.Y", folder}};
    platform::walk::finished(3, {}, root, platform::walk::noNode, folder, found);
    std::string hostFolder;
    const std::vector<std::vector<std::string>> wrong = {{"SUB", "X"}, {"LONGNA~1"}, {"LOWE"}, {"lower"}};
    const std::pair<std::vector<std::string>, std::string> expected[] = {
        {{"SUB"}, "/SUB"}, {{"LOWER"}, "/lower"}, {{"LO12AB~1"}, "/Long Name"}, {{"X.Y"}, "/x.y"}};
    uint32_t node = 0;
    for (const auto& [comps, host] : expected) {
        for (const auto& other : wrong) EXPECT_EQ(platform::walk::expect(3, other, hostFolder), platform::walk::noNode);
        EXPECT_EQ(platform::walk::expect(2, comps, hostFolder), platform::walk::noNode);  // another drive
        EXPECT_EQ(platform::walk::expect(3, comps, hostFolder), node++) << comps[0];
        EXPECT_EQ(hostFolder, root + host);
    }
    platform::walk::reset();
}

// A walk gives back the names of the folders it has passed and keeps those of the folders below
// which it goes on: long names in a wide tree, more than one block of them, walked with and
// without workers.
TEST_F(WalkTest, AWideWalkKeepsTheNamesItStillNeeds) {
    for (int a = 0; a < 40; ++a)
        for (int b = 0; b < 40; ++b)
            makeFile("top folder number " + std::to_string(a) + "/a rather long subfolder name " + std::to_string(b) +
                     "/F" + std::to_string(b));
    for (unsigned workers : {0u, 3u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        platform::walk::setReadAheadWorkers(workers);
        start();
        std::vector<std::string> order;
        const auto walked = walkFrom("D:", order);
        ASSERT_EQ(walked.size(), 1u + 40 + 40 * 40);
        start();
        dos::FindData data{};
        dos::setDiskTransferArea(&data);
        for (auto it = order.rbegin(); it != order.rend(); ++it) ASSERT_EQ(searchFolder(*it, data), walked.at(*it)) << *it;
    }
}

// A program may end while its workers read ahead: they are stopped before what they use is
// destroyed at exit.
TEST_F(WalkTest, AProgramEndsCleanlyWhileItsWorkersReadAhead) {
    for (int i = 0; i < 300; ++i) makeFolder("F" + std::to_string(i));
    platform::walk::setReadAheadWorkers(3);
    start();
    GTEST_FLAG_SET(death_test_style, "fast");
    auto endMidWalk = [] {
        dos::FindData data{};
        dos::setDiskTransferArea(&data);
        searchFolder("D:", data);
        std::exit(0);
    };
    for (int run = 0; run < 20; ++run) EXPECT_EXIT(endMidWalk(), ::testing::ExitedWithCode(0), "") << run;
}

// Workers read with descriptor tables of their own: what the program had open when they started
// is not held open by them (a pipe it closes ends at once for its reader), and its record lock
// stays its own while they read and after they end.
TEST_F(WalkTest, TheProgramsDescriptorsAndLocksStayItsOwnWhileWorkersRead) {
    for (int i = 0; i < 20; ++i) makeFolder("F" + std::to_string(i) + "/G");
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC), 0);
    const int lockFile = open(host("QMK.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lockFile, 0);
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(lockFile, F_SETLK, &lock), 0);
    auto lockedForOthers = [&] {
        const pid_t child = fork();
        if (child == 0) {
            struct flock probe{};
            probe.l_type = F_WRLCK;
            probe.l_whence = SEEK_SET;
            _exit(fcntl(lockFile, F_GETLK, &probe) == 0 && probe.l_type == F_WRLCK && probe.l_pid == getppid() ? 0 : 1);
        }
        int status = 0;
        return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    auto threads = [] {
        const std::filesystem::directory_iterator tasks("/proc/self/task");
        return std::distance(begin(tasks), end(tasks));
    };

    platform::walk::setReadAheadWorkers(3);
    start();
    dos::FindData data{};
    dos::setDiskTransferArea(&data);
    // The workers start on its subfolders and stay until the walk ends; half of these are searched.
    std::vector<std::string> subfolders;
    for (const Entry& e : searchFolder("D:", data))
        if (e.attribute & dos::attrDirectory) subfolders.push_back(e.name);
    ASSERT_EQ(subfolders.size(), 20u);
    for (size_t i = 0; i < 10; ++i) searchFolder("D:\\" + subfolders[i], data);
    ASSERT_GE(threads(), 1 + 3);
    ::close(pipeEnds[1]);
    char byte;
    EXPECT_EQ(::read(pipeEnds[0], &byte, 1), 0);  // the end, not "try again"
    EXPECT_TRUE(lockedForOthers());

    std::vector<std::string> order;
    EXPECT_EQ(walkFrom("D:", order).size(), 1u + 20 + 20);
    EXPECT_TRUE(lockedForOthers());
    ::close(pipeEnds[0]);
    ::close(lockFile);
}

TEST_F(WalkTest, VanishedFoldersAndChangesOfTheProgramsAreSeen) {
    for (const char* name : {"A/B/OLD", "A/C/OLD", "A/D/OLD"}) makeFile(name);
    platform::walk::setReadAheadWorkers(0);  // a worker could read a folder before it goes
    start();
    dos::FindData data{};
    dos::setDiskTransferArea(&data);
    searchFolder("D:", data);
    std::vector<std::string> next;  // the folders the walk expects, in order
    for (const Entry& e : searchFolder("D:\\A", data))
        if (e.name[0] != '.') next.push_back(e.name);
    ASSERT_EQ(next.size(), 3u);
    auto names = [&](const std::string& folder) {
        std::multiset<std::string> out;
        for (const Entry& e : searchFolder("D:\\A\\" + folder, data)) out.insert(e.name);
        return out;
    };
    std::filesystem::remove_all(host("A/" + next[0]));
    EXPECT_EQ(dos::findFirst(("D:\\A\\" + next[0] + "\\*.*").c_str(), 0x7F), dos::errPathNotFound);
    EXPECT_EQ(names(next[1]), (std::multiset<std::string>{".", "..", "OLD"}));
    ASSERT_EQ(dos::makeDirectory(("D:\\A\\" + next[2] + "\\NEW").c_str()), dos::errNone);
    EXPECT_EQ(names(next[2]), (std::multiset<std::string>{".", "..", "OLD", "NEW"}));
}

}  // namespace
