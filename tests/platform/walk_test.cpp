// The folder walk: folders handed out in the order queued, each as a search of it alone gives
// it, whether worker threads read it ahead or not; a folder that cannot be read, or that was
// swapped since it was listed, is counted and the walk goes on; the walk sees what the programs
// change, and its workers leave the program's descriptors, locks, forks and exit alone.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_process.h"
#include "platform/dos/folder_walk.h"
#include "tests/platform/dos_fixture.h"

namespace {

using Walk = dos::FolderWalk;

// An entry as the find data shows it.
struct Found {
    std::string name;
    uint8_t attribute;
    uint16_t time, date;
    uint32_t size;
    bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& e) {
    return out << e.name << " attr " << int{e.attribute} << " " << e.date << "/" << e.time << " " << e.size;
}

// A folder as the walk handed it out.
struct Walked {
    std::string dos;  // its DOS path, as the walker queued it
    std::string host;
    uint16_t error;
    bool complete;
    std::vector<Found> entries;
    std::vector<std::string> hostNames;
    bool operator==(const Walked&) const = default;
};

// Every entry of one folder but "." and "..", in find order.
std::vector<Found> searchFolder(const std::string& dosFolder) {
    dos::FindData data{};
    dos::setDiskTransferArea(&data);
    std::vector<Found> out;
    for (uint16_t r = dos::findFirst((dosFolder + "*.*").c_str(), 0x7F); r == dos::errNone; r = dos::findNext())
        if (data.name[0] != '.') out.push_back(Found{data.name, data.attribute, data.time, data.date, data.size});
    dos::setDiskTransferArea(nullptr);
    return out;
}

Walked walked(const std::string& dos, const Walk::Folder& f) {
    Walked w{dos, f.hostPath, f.error, f.complete, {}, {}};
    for (const Walk::Entry& e : f.entries) {
        w.entries.push_back(Found{std::string(e.dosName), e.attribute, e.time, e.date, e.size});
        w.hostNames.emplace_back(e.hostName);
    }
    return w;
}

// A walk from the DOS folders `tops` (ending in a backslash) that queues, of each folder
// handed out, the subfolders `pick` chooses in the order it gives (by default all, as the scanner
// does); the folders in the order handed out.
std::vector<Walked> walkFrom(const std::vector<std::string>& tops, uint32_t* unread = nullptr,
                             const std::function<std::vector<size_t>(size_t)>& pick = {}) {
    Walk walk;
    std::deque<std::string> queued;
    for (const std::string& top : tops) {
        walk.queue(top);
        queued.push_back(top);
    }
    std::vector<Walked> out;
    while (const Walk::Folder* f = walk.next()) {
        EXPECT_FALSE(queued.empty());
        if (queued.empty()) break;
        out.push_back(walked(queued.front(), *f));
        queued.pop_front();
        std::vector<size_t> subfolders;
        for (size_t i = 0; i < f->entries.size(); ++i)
            if (f->entries[i].attribute & dos::attrDirectory) subfolders.push_back(i);
        std::vector<size_t> order(subfolders.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        if (pick) order = pick(subfolders.size());
        for (size_t i : order) {
            const Walk::Entry& e = f->entries[subfolders[i]];
            walk.queueSubfolder(e);
            queued.push_back(out.back().dos + std::string(e.dosName) + "\\");
        }
    }
    EXPECT_TRUE(queued.empty());
    if (unread) *unread = walk.unreadFolders();
    return out;
}

class WalkTest : public DosDriveTest {
protected:
    void TearDown() override {
        Walk::setReadAheadWorkers(defaultWorkers);
        DosDriveTest::TearDown();
    }
    const unsigned defaultWorkers = Walk::readAheadWorkers();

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

// Each folder holds what find first/next gives for it searched alone (here in the reverse
// order, long after the walk), each entry under its host name; with workers or without, the
// walk is the same. The mount points of the host's pseudo file systems stay out of a folder as
// they do of its search.
TEST_F(WalkTest, EveryFolderIsHandedOutAsASearchOfItAloneGivesIt) {
    buildTree();
    struct Case {
        std::string top;
        size_t folders;
    } cases[] = {{"D:\\", 1 + 6 + 30 + 90}, {"D:\\TOP2\\", 1 + 5 + 15}};
    for (const Case& c : cases) {
        std::vector<Walked> walks[2];
        for (unsigned workers : {0u, 3u}) {
            SCOPED_TRACE(c.top + " with " + std::to_string(workers) + " workers");
            Walk::setReadAheadWorkers(workers);
            start();
            uint32_t unread = 99;
            std::vector<Walked>& walk = walks[workers ? 1 : 0];
            walk = walkFrom({c.top}, &unread);
            EXPECT_EQ(walk.size(), c.folders);
            EXPECT_EQ(unread, 0u);
            start();
            for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
                EXPECT_EQ(it->error, dos::errNone);
                EXPECT_TRUE(it->complete);
                EXPECT_EQ(it->host, dos::hostPath(it->dos.c_str())) << it->dos;
                EXPECT_EQ(it->entries, searchFolder(it->dos)) << it->dos;
                for (size_t i = 0; i < it->entries.size(); ++i)
                    EXPECT_EQ(dos::hostPath((it->dos + it->entries[i].name).c_str()), it->host + "/" + it->hostNames[i]);
            }
        }
        EXPECT_EQ(walks[0], walks[1]) << c.top;
    }
    // The host's root as C:, and reached through a link as E:, where the mount table does not
    // name the mount points.
    std::filesystem::create_directory_symlink("/", root + "/top");
    config.drives.push_back({'E', root + "/top", platform::DriveKind::fixed});
    start();
    for (const char* top : {"C:\\", "E:\\"}) {
        const std::vector<Walked> alone = walkFrom({top}, nullptr, [](size_t) { return std::vector<size_t>{}; });
        ASSERT_EQ(alone.size(), 1u);
        EXPECT_EQ(alone[0].entries, searchFolder(top)) << top;
        for (const Found& e : alone[0].entries) EXPECT_NE(e.name, "PROC") << top;
    }
}

// Folders come out in the order they were queued, whatever that order is: subfolders in any
// order or left out, several tops, a top queued while the walk goes on.
TEST_F(WalkTest, FoldersAreHandedOutInTheOrderQueued) {
    for (const char* f : {"A/A1/X", "A/a long second/X", "A/A3/deeper/X", "B/B1/X", "B/b2/X", "Long C/C1/X"})
        makeFile(f, "x");
    struct Case {
        const char* name;
        std::vector<std::string> tops;
        std::string topLater;  // queued once the first folder is handed out
        std::function<std::vector<size_t>(size_t)> pick;
    } cases[] = {
        {"breadth-first", {"D:\\"}, "", {}},
        {"subfolders last first",
         {"D:\\"},
         "",
         [](size_t n) {
             std::vector<size_t> v;
             for (size_t i = n; i-- > 0;) v.push_back(i);
             return v;
         }},
        {"every other subfolder",
         {"D:\\"},
         "",
         [](size_t n) {
             std::vector<size_t> v;
             for (size_t i = 0; i < n; i += 2) v.push_back(i);
             return v;
         }},
        {"two tops", {"D:\\B\\", "D:\\A\\"}, "", {}},
        {"a top queued on the way", {"D:\\A\\"}, "D:\\B\\", {}},
        {"the same top twice", {"D:\\B\\", "D:\\B\\"}, "", {}},
    };
    for (const Case& c : cases) {
        for (unsigned workers : {0u, 3u}) {
            SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(workers) + " workers");
            Walk::setReadAheadWorkers(workers);
            start();
            Walk walk;
            // The folders queued, by host path, in the order queued.
            std::deque<std::string> expected;
            for (const std::string& top : c.tops) {
                walk.queue(top);
                expected.push_back(dos::hostPath(top.c_str()));
            }
            size_t handedOut = 0;
            while (const Walk::Folder* f = walk.next()) {
                ASSERT_FALSE(expected.empty());
                EXPECT_EQ(f->hostPath, expected.front());
                EXPECT_EQ(f->error, dos::errNone);
                expected.pop_front();
                if (++handedOut == 1 && !c.topLater.empty()) {
                    walk.queue(c.topLater);
                    expected.push_back(dos::hostPath(c.topLater.c_str()));
                }
                std::vector<const Walk::Entry*> subfolders;
                for (const Walk::Entry& e : f->entries)
                    if (e.attribute & dos::attrDirectory) subfolders.push_back(&e);
                std::vector<size_t> order;
                for (size_t i = 0; i < subfolders.size(); ++i) order.push_back(i);
                if (c.pick) order = c.pick(subfolders.size());
                for (size_t i : order) {
                    walk.queueSubfolder(*subfolders[i]);
                    expected.push_back(f->hostPath + "/" + std::string(subfolders[i]->hostName));
                }
                // A file is no folder to queue.
                for (const Walk::Entry& e : f->entries)
                    if (!(e.attribute & dos::attrDirectory)) walk.queueSubfolder(e);
            }
            EXPECT_TRUE(expected.empty());
            EXPECT_GE(handedOut, 2u);
            EXPECT_EQ(walk.unreadFolders(), 0u);
        }
    }
}

// The critical-error handler's calls, and its answers (then Fail).
struct Handler {
    unsigned calls = 0;
    std::vector<uint8_t> answers;
    std::function<void()> onCall;
};
Handler handler;

uint8_t scriptedHandler(uint8_t, uint8_t, bool) {
    const unsigned i = handler.calls++;
    if (handler.onCall) handler.onCall();
    return i < handler.answers.size() ? handler.answers[i] : uint8_t{dos::criticalFail};
}

// A folder that cannot be read is handed out with find first's error and no entries (after the
// handler was asked where find first asks it), counted, and the walk goes on with the folders
// after it; one whose read fault goes away on Retry is read in full. The fault comes just
// before the folder's turn, when workers may have read it already.
TEST_F(WalkTest, AFolderThatCannotBeReadIsCountedAndTheWalkGoesOn) {
    for (const char* f : {"A/A1/F", "A/F", "Long Name/Sub/F", "Long Name/F", "lower/Sub/F", "lower/F", "Z/F"})
        makeFile(f, "x");
    struct Case {
        const char* name;
        const char* failing;  // host name below D:, or a DOS top that does not exist
        std::function<void(const std::string& dos)> fault;
        std::vector<uint8_t> answers;
        uint16_t error;
        unsigned calls;
    } cases[] = {
        {"unreadable", "A", [](const std::string& d) { platform::faults::setUnreadable(d, true); }, {},
         dos::errAccessDenied, 0},
        {"unreadable by its alias", "Long Name", [](const std::string& d) { platform::faults::setUnreadable(d, true); },
         {}, dos::errAccessDenied, 0},
        {"unreadable, a lower-case name", "lower",
         [](const std::string& d) { platform::faults::setUnreadable(d, true); }, {}, dos::errAccessDenied, 0},
        {"read fault, Fail", "A", [](const std::string& d) { platform::faults::setReadFault(d, true); }, {},
         dos::errReadFault, 1},
        {"read fault, Retry mends it", "Long Name",
         [](const std::string& d) {
             platform::faults::setReadFault(d, true);
             handler.onCall = [d] { platform::faults::setReadFault(d, false); };
         },
         {dos::criticalRetry}, dos::errNone, 1},
        {"drive not ready, Retry twice, Fail", "lower", [](const std::string&) { platform::faults::setDriveNotReady('D', true); },
         {dos::criticalRetry, dos::criticalRetry}, dos::errNotReady, 3},
        {"a top that is not there", "D:\\NOPE\\", {}, {}, dos::errPathNotFound, 0},
    };
    for (const Case& c : cases) {
        for (unsigned workers : {0u, 3u}) {
            SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(workers) + " workers");
            Walk::setReadAheadWorkers(workers);
            start();
            dos::setCriticalErrorHandler(scriptedHandler);
            handler = Handler{};
            const bool top = c.failing[1] == ':';
            const std::string failing = top ? c.failing : dos::dosPathOf(host(c.failing)) + "\\";
            Walk walk;
            if (top) walk.queue(c.failing);
            walk.queue("D:\\");
            std::deque<std::string> queued;
            if (top) queued.push_back(c.failing);
            queued.push_back("D:\\");
            std::vector<Walked> out;
            for (;;) {
                const bool turn = !queued.empty() && queued.front() == failing;
                if (turn && c.fault) c.fault(failing);
                if (turn) handler.answers = c.answers;
                const Walk::Folder* f = walk.next();
                if (turn) platform::faults::clearAll();
                if (!f) break;
                out.push_back(walked(queued.front(), *f));
                queued.pop_front();
                for (const Walk::Entry& e : f->entries)
                    if (e.attribute & dos::attrDirectory) {
                        walk.queueSubfolder(e);
                        queued.push_back(out.back().dos + std::string(e.dosName) + "\\");
                    }
            }
            EXPECT_EQ(handler.calls, c.calls);
            EXPECT_EQ(walk.unreadFolders(), c.error == dos::errNone ? 0u : 1u);
            // Every folder but the failing one (and what lies below it) is there in full.
            std::set<std::string> seen;
            for (const Walked& w : out) {
                seen.insert(w.dos);
                EXPECT_TRUE(w.complete);
                if (w.dos == failing) {
                    EXPECT_EQ(w.error, c.error);
                    EXPECT_EQ(w.entries.empty(), c.error != dos::errNone);
                } else {
                    EXPECT_EQ(w.error, dos::errNone) << w.dos;
                    EXPECT_FALSE(w.entries.empty()) << w.dos;
                }
            }
            EXPECT_TRUE(seen.count(failing));
            EXPECT_TRUE(seen.count(dos::dosPathOf(host("Z")) + "\\"));
            EXPECT_EQ(seen.size(), (c.error == dos::errNone || top ? 8u : 7u) + (top ? 1 : 0));
            dos::setCriticalErrorHandler(nullptr);
        }
    }
}

// A plain fork, as any forking caller makes it, before the parent has workers and while it has
// them: the child walks with workers of its own and stops them. (It ends with _exit, since what
// the parent's threads own, their buffers, stays unreachable in the child.)
TEST_F(WalkTest, AForkedChildWalksWithItsOwnWorkersAndEnds) {
    buildTree();
    Walk::setReadAheadWorkers(3);
    start();
    GTEST_FLAG_SET(death_test_style, "fast");
    auto walkInChild = [] {
        const bool whole = walkFrom({"D:\\"}).size() == 127;
        _exit(whole ? 0 : 1);
    };
    EXPECT_EXIT(walkInChild(), ::testing::ExitedWithCode(0), "");
    Walk walk;
    walk.queue("D:\\");
    const Walk::Folder* f = walk.next();
    ASSERT_NE(f, nullptr);
    for (const Walk::Entry& e : f->entries)
        if (e.attribute & dos::attrDirectory) walk.queueSubfolder(e);
    ASSERT_NE(walk.next(), nullptr);  // the workers read the others
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's allocator has no fork handlers (the C library's has): a child
    // forked while a worker allocates could wait for ever on a lock that worker held.
    EXPECT_EXIT(walkInChild(), ::testing::ExitedWithCode(0), "");
#endif
    EXPECT_EQ(walkFrom({"D:\\"}).size(), 127u);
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
        Walk::setReadAheadWorkers(workers);
        start();
        const std::vector<Walked> walk = walkFrom({"D:\\"});
        ASSERT_EQ(walk.size(), 1u + 40 + 40 * 40);
        start();
        for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
            ASSERT_EQ(it->host, dos::hostPath(it->dos.c_str()));
            ASSERT_EQ(it->entries, searchFolder(it->dos)) << it->dos;
        }
    }
}

// A program may end while its workers read ahead: they are stopped before what they use is
// destroyed at exit.
TEST_F(WalkTest, AProgramEndsCleanlyWhileItsWorkersReadAhead) {
    for (int i = 0; i < 300; ++i) makeFolder("F" + std::to_string(i));
    Walk::setReadAheadWorkers(3);
    start();
    GTEST_FLAG_SET(death_test_style, "fast");
    auto endMidWalk = [] {
        Walk walk;
        walk.queue("D:\\");
        const Walk::Folder* f = walk.next();
        if (f)
            for (const Walk::Entry& e : f->entries) walk.queueSubfolder(e);
        walk.next();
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

    Walk::setReadAheadWorkers(3);
    start();
    {
        // The workers start on the root's subfolders and stay while the walk has folders; half
        // of them are handed out.
        Walk walk;
        walk.queue("D:\\");
        const Walk::Folder* f = walk.next();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->entries.size(), 21u);
        for (const Walk::Entry& e : f->entries) walk.queueSubfolder(e);
        for (int i = 0; i < 10; ++i) ASSERT_NE(walk.next(), nullptr);
        ASSERT_GE(threads(), 1 + 3);
        ::close(pipeEnds[1]);
        char byte;
        EXPECT_EQ(::read(pipeEnds[0], &byte, 1), 0);  // the end, not "try again"
        EXPECT_TRUE(lockedForOthers());
    }
    EXPECT_EQ(walkFrom({"D:\\"}).size(), 1u + 20 + 20);
    EXPECT_TRUE(lockedForOthers());
    ::close(pipeEnds[0]);
    ::close(lockFile);
}

// What disappears behind the walk's back is found missing when its turn comes (here with no
// worker, which could read it before it goes); what the programs change is seen, even where a
// worker read the folder before.
TEST_F(WalkTest, VanishedFoldersAndChangesOfTheProgramsAreSeen) {
    for (unsigned workers : {0u, 3u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        std::filesystem::remove_all(host("A"));
        for (const char* name : {"A/B/OLD", "A/C/OLD", "A/D/OLD"}) makeFile(name);
        Walk::setReadAheadWorkers(workers);
        start();
        Walk walk;
        walk.queue("D:\\A\\");
        const Walk::Folder* f = walk.next();
        ASSERT_NE(f, nullptr);
        std::vector<std::string> next;  // the folders queued, in order
        for (const Walk::Entry& e : f->entries) {
            walk.queueSubfolder(e);
            next.emplace_back(e.dosName);
        }
        ASSERT_EQ(next.size(), 3u);
        auto names = [&](const Walk::Folder* folder) {
            std::multiset<std::string> out;
            for (const Walk::Entry& e : folder->entries) out.emplace(e.dosName);
            return out;
        };
        if (workers == 0) std::filesystem::remove_all(host("A/" + next[0]));
        f = walk.next();
        ASSERT_NE(f, nullptr);
        if (workers == 0) {
            EXPECT_EQ(f->error, dos::errPathNotFound);
            EXPECT_TRUE(f->entries.empty());
        }
        f = walk.next();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(names(f), (std::multiset<std::string>{"OLD"}));
        ASSERT_EQ(dos::makeDirectory(("D:\\A\\" + next[2] + "\\NEW").c_str()), dos::errNone);
        f = walk.next();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(names(f), (std::multiset<std::string>{"OLD", "NEW"}));
        EXPECT_EQ(walk.next(), nullptr);
        EXPECT_EQ(walk.unreadFolders(), workers == 0 ? 1u : 0u);
    }
}

// Names that only the folder standing in for a swapped one holds.
bool holdsForeignNames(const Walk::Folder& f) {
    for (const Walk::Entry& e : f.entries)
        if (e.hostName == "ROOTFILE.TXT" || e.hostName == "OTHER.TXT") return true;
    return false;
}

// A folder swapped, after its parent was listed, for a link to a private folder or for another
// folder is handed out unread and counted, and nothing of what stands in its place is seen,
// also where the folder swapped lies above the one whose turn it is; the walk goes on with the
// folders after it. The swap comes before the folder is queued, so that no worker has read it.
TEST_F(WalkTest, AFolderSwappedSinceItWasListedIsNeverFollowed) {
    struct Case {
        const char* name;
        bool forLink;       // NOB\SUB swapped for a link to SECRET, or for OTHER itself
        bool afterListing;  // once it was handed out, before its own subfolder's turn
    } cases[] = {
        {"for a link", true, false},
        {"for another folder", false, false},
        {"above the folder, for a link", true, true},
        {"above the folder, for another folder", false, true},
    };
    for (const Case& c : cases) {
        for (unsigned workers : {0u, 3u}) {
            SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(workers) + " workers");
            std::filesystem::remove_all(root);
            std::filesystem::create_directory(root);
            makeFile("NOB/SUB/F.TXT", "f");
            makeFile("NOB/SUB/DEEP/G.TXT", "g");
            makeFile("NOB/TAIL/T.TXT", "t");
            makeFile("SECRET/ROOTFILE.TXT", "private");
            makeFile("SECRET/DEEP/ROOTFILE.TXT", "private");
            makeFile("OTHER/OTHER.TXT", "other");
            makeFile("OTHER/DEEP/OTHER.TXT", "other");
            chmod(host("SECRET").c_str(), 0700);
            auto swap = [&] {
                const std::string at = host("NOB/SUB");
                std::filesystem::rename(at, host("ASIDE"));
                if (c.forLink) std::filesystem::create_directory_symlink(host("SECRET"), at);
                else std::filesystem::rename(host("OTHER"), at);
            };
            Walk::setReadAheadWorkers(workers);
            start();
            Walk walk;
            walk.queue("D:\\NOB\\");
            std::deque<std::string> queued{"D:\\NOB\\"};
            std::set<std::string> unread;
            std::map<std::string, size_t> entries;  // of the folders read
            while (const Walk::Folder* f = walk.next()) {
                const std::string dos = queued.front();
                queued.pop_front();
                EXPECT_FALSE(holdsForeignNames(*f)) << dos;
                if (f->error != dos::errNone) {
                    EXPECT_EQ(f->error, dos::errPathNotFound) << dos;
                    EXPECT_TRUE(f->entries.empty()) << dos;
                    unread.insert(dos);
                } else {
                    entries[dos] = f->entries.size();
                }
                if (dos == (c.afterListing ? "D:\\NOB\\SUB\\" : "D:\\NOB\\")) swap();
                for (const Walk::Entry& e : f->entries)
                    if (e.attribute & dos::attrDirectory) {
                        walk.queueSubfolder(e);
                        queued.push_back(dos + std::string(e.dosName) + "\\");
                    }
            }
            const std::string expected = c.afterListing ? "D:\\NOB\\SUB\\DEEP\\" : "D:\\NOB\\SUB\\";
            EXPECT_EQ(unread, std::set<std::string>{expected});
            EXPECT_EQ(walk.unreadFolders(), 1u);
            EXPECT_EQ(entries["D:\\NOB\\TAIL\\"], 1u);  // the folder after it
        }
    }
}

// A tree deeper than the folders a reader keeps open on its way down is walked in full.
TEST_F(WalkTest, ADeepTreeIsWalkedInFull) {
    constexpr int depth = 45;
    std::string path;
    for (int level = 0; level < depth; ++level) {
        path += "L/";
        makeFile(path + "F");
        makeFile(path + "LEAF" + std::to_string(level) + "/F");
    }
    for (unsigned workers : {0u, 3u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        Walk::setReadAheadWorkers(workers);
        start();
        uint32_t unread = 99;
        const std::vector<Walked> walk = walkFrom({"D:\\"}, &unread);
        EXPECT_EQ(walk.size(), 1u + 2 * depth);
        EXPECT_EQ(unread, 0u);
        for (size_t i = 1; i < walk.size(); ++i) {
            EXPECT_EQ(walk[i].error, dos::errNone) << walk[i].host;
            const bool inner = walk[i].host.ends_with("/L");  // F, LEAF and the next L but in the last
            EXPECT_EQ(walk[i].entries.size(), inner ? 2u + std::filesystem::exists(walk[i].host + "/L") : 1u)
                << walk[i].host;
        }
    }
}

}  // namespace
