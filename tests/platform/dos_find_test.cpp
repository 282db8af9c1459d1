// Find first/next on host folders: DOS names, attribute masks, errors, dates and times, sizes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "platform/dos/detail/dos_time.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_process.h"
#include "tests/platform/dos_fixture.h"

namespace {

// What a search reports for one entry, apart from the name, which is the key of the map that
// list() returns.
struct Found {
    uint8_t attribute;
    uint16_t time, date;
    uint32_t size;
};

class FindTest : public DosDriveTest {
protected:
    // The small tree of odd names the DOS view must cope with.
    void buildTree() {
        // Already a valid DOS name in capitals, so it is listed as it stands; its five bytes are
        // checked as the size.
        makeFile("README.TXT", "12345");
        makeFile("CMakeLists.txt", "cmake");
        // This name and the next differ only in case and neither is in capitals, so neither may
        // claim README.MD: both appear under aliases.
        makeFile("readme.md", "lower");
        makeFile("Readme.MD", "twin");
        makeFile(".hidden", "h");
        // A space, a letter outside ASCII and a second dot follow, each of which keeps a host name
        // from being used as its DOS name.
        makeFile("My Documents/letter.doc", "dear");
        makeFile("café.txt", "x");
        makeFile("archive.tar.gz", "gz");
        makeFolder("EMPTY");
        makeFolder("SUB");
        makeFile("SUB/INNER.C", "int");
        symlink("..", host("SUB/LOOP").c_str());           // a link loop: listed, never followed
        // The target does not exist. The link must be listed nevertheless, which works only if it
        // is not followed.
        symlink("/nonexistent", host("DANGLING").c_str());
        // Neither a file nor a folder; the tests expect it with the system attribute.
        mkfifo(host("PIPE").c_str(), 0644);
    }

    // Runs a search to its end and returns the entries by DOS name, so no test depends on the
    // order of the folder. Anything but errNoMoreFiles at the end is a failure. The transfer area
    // is a local of this call, so a caller that searches on its own afterwards must set another
    // area first.
    std::map<std::string, Found> list(const char* pattern, uint16_t mask, uint16_t* error = nullptr) {
        std::map<std::string, Found> out;
        dos::FindData data{};
        dos::setDiskTransferArea(&data);
        uint16_t r = dos::findFirst(pattern, mask);
        // Taken before the loop, which overwrites r: the caller gets the result of findFirst(),
        // not the end of the list.
        if (error) *error = r;
        for (; r == dos::errNone; r = dos::findNext()) out[data.name] = {data.attribute, data.time, data.date, data.size};
        EXPECT_EQ(r, dos::errNoMoreFiles);
        return out;
    }

    // Leaves only the keys, for tests that care which entries appear and not what they hold.
    static std::set<std::string> names(const std::map<std::string, Found>& m) {
        std::set<std::string> s;
        for (const auto& [n, f] : m) s.insert(n);
        return s;
    }
};

TEST_F(FindTest, RootListingShowsEveryEntryUnderItsDosName) {
    buildTree();
    start();
    // The mask includes the hidden, system and directory bits, so no entry is left out for its
    // attribute.
    const auto all = list("D:\\*.*", 0x7F);
    // Aliases are computed and not spelled out, so the test does not depend on their form. Names
    // that are already short and in capitals stand as they are.
    const std::set<std::string> expected = {
        "README.TXT", platform::names::aliasName("CMakeLists.txt", 1), platform::names::aliasName("readme.md", 1),
        platform::names::aliasName("Readme.MD", 1), platform::names::aliasName(".hidden", 1),
        platform::names::aliasName("My Documents", 1), platform::names::aliasName("café.txt", 1),
        platform::names::aliasName("archive.tar.gz", 1), "EMPTY", "SUB", "DANGLING", "PIPE"};
    EXPECT_EQ(names(all), expected);  // no "." or ".." at a drive root
    EXPECT_EQ(all.at("README.TXT").attribute, dos::attrArchive);
    EXPECT_EQ(all.at("README.TXT").size, 5u);
    EXPECT_EQ(all.at("SUB").attribute, dos::attrDirectory);
    EXPECT_EQ(all.at("SUB").size, 0u);
    // A leading dot on the host makes a file hidden in DOS.
    EXPECT_EQ(all.at(platform::names::aliasName(".hidden", 1)).attribute, dos::attrHidden | dos::attrArchive);
    EXPECT_EQ(all.at("DANGLING").attribute, dos::attrArchive);  // a link is a file, never followed
    EXPECT_EQ(all.at("PIPE").attribute, dos::attrSystem);
}

TEST_F(FindTest, AttributeMaskSemantics) {
    buildTree();
    // Makes README.TXT read-only, to show that such a file is found even when the mask does not
    // ask for it.
    chmod(host("README.TXT").c_str(), 0444);
    start();
    const std::string hidden = platform::names::aliasName(".hidden", 1);
    // Bit 0x02 adds hidden entries, 0x04 system entries and 0x10 folders; 0x16 is the three
    // together. The read-only bit 0x01 and the archive bit 0x20 add nothing, because files with
    // these attributes match anyway.
    const struct {
        uint16_t mask;
        bool dirs, hidden, system;
    } cases[] = {
        {0x00, false, false, false}, {0x01, false, false, false}, {0x02, false, true, false},
        {0x04, false, false, true},  {0x10, true, false, false},  {0x16, true, true, true},
        {0x20, false, false, false},
    };
    for (const auto& c : cases) {
        const auto found = list("D:\\*.*", c.mask);
        EXPECT_TRUE(found.count("README.TXT")) << c.mask;  // normal and read-only files always match
        // The entry reports all its attributes whatever the mask was, here 0x01 and 0x20 together.
        EXPECT_EQ(found.at("README.TXT").attribute, dos::attrReadOnly | dos::attrArchive);
        EXPECT_EQ(found.count("SUB") == 1, c.dirs) << c.mask;
        EXPECT_EQ(found.count(hidden) == 1, c.hidden) << c.mask;
        EXPECT_EQ(found.count("PIPE") == 1, c.system) << c.mask;
    }
    uint16_t error = 0;
    EXPECT_TRUE(list("D:\\*.*", dos::attrVolume, &error).empty());  // no volume labels
    EXPECT_EQ(error, dos::errNoMoreFiles);
}

TEST_F(FindTest, SubfolderHasDotEntriesAndWildcardsUseTheShortName) {
    buildTree();
    start();
    auto sub = list("D:\\SUB\\*.*", 0x7F);
    EXPECT_EQ(names(sub), (std::set<std::string>{".", "..", "INNER.C", "LOOP"}));
    EXPECT_EQ(sub.at(".").attribute, dos::attrDirectory);
    EXPECT_EQ(sub.at("..").attribute, dos::attrDirectory);
    // The link points to a folder but counts as a file, so it also appears below, where the mask
    // leaves folders out.
    EXPECT_EQ(sub.at("LOOP").attribute, dos::attrArchive);
    // "*.*" without the directory bit gives neither dot entry.
    EXPECT_EQ(names(list("D:\\SUB\\*.*", 0)), (std::set<std::string>{"INNER.C", "LOOP"}));
    // The pattern is compared with the DOS name, whose extension is in capitals, so host files
    // ending in .txt match too.
    EXPECT_EQ(names(list("D:\\*.TXT", 0)),
              (std::set<std::string>{"README.TXT", platform::names::aliasName("CMakeLists.txt", 1),
                                     platform::names::aliasName("café.txt", 1)}));
    // The twins readme.md and Readme.MD do not match, since their aliases are no longer plain
    // README.
    EXPECT_EQ(names(list("d:/readme.*", 0)), (std::set<std::string>{"README.TXT"}));
    // A folder reached through its alias, in any case.
    const std::string docs = "D:\\" + platform::names::aliasName("My Documents", 1) + "\\*.DOC";
    EXPECT_EQ(names(list(docs.c_str(), 0)), (std::set<std::string>{"LETTER.DOC"}));
    // Lowers the whole pattern, alias and extension included; the result must be the same.
    std::string lower = docs;
    for (char& c : lower) c = static_cast<char>(tolower(c));
    EXPECT_EQ(names(list(lower.c_str(), 0)), (std::set<std::string>{"LETTER.DOC"}));
}

TEST_F(FindTest, ErrorCodes) {
    buildTree();
    start();
    dos::FindData data{};
    dos::setDiskTransferArea(&data);
    // A subfolder has its two dot entries even when empty, but neither matches *.QMK. In the next
    // search they match the pattern, and the missing directory bit leaves them out.
    EXPECT_EQ(dos::findFirst("D:\\EMPTY\\*.QMK", 0x7F), dos::errNoMoreFiles);
    EXPECT_EQ(dos::findFirst("D:\\EMPTY\\*.*", 0), dos::errNoMoreFiles);
    EXPECT_EQ(dos::findFirst("D:\\NOWHERE\\*.*", 0x7F), dos::errPathNotFound);
    EXPECT_EQ(dos::findFirst("D:\\README.TXT\\*.*", 0x7F), dos::errPathNotFound);
    // LOOP leads back to the drive's root. Listing it does not follow the link, but naming it as a
    // folder in a path does.
    EXPECT_EQ(dos::findFirst("D:\\SUB\\LOOP\\*.*", 0x7F), dos::errNone);  // a path follows links
    EXPECT_EQ(dos::findFirst("Q:\\*.*", 0x7F), dos::errInvalidDrive);
    // A name that is missing from an existing folder is the end of a search, not errFileNotFound
    // as it would be for an open.
    EXPECT_EQ(dos::findFirst("D:\\NOSUCH.TXT", 0x7F), dos::errNoMoreFiles);
    // A find next after the end, or with a find data block that no search filled.
    EXPECT_EQ(dos::findFirst("D:\\README.TXT", 0), dos::errNone);
    EXPECT_EQ(dos::findNext(), dos::errNoMoreFiles);
    EXPECT_EQ(dos::findNext(), dos::errNoMoreFiles);
    // A zeroed block belongs to no search, and findNext() has to notice that instead of going on
    // with the last one.
    dos::FindData blank{};
    dos::setDiskTransferArea(&blank);
    EXPECT_EQ(dos::findNext(), dos::errNoMoreFiles);
}

TEST_F(FindTest, SearchesInTwoAreasRunSideBySide) {
    makeFile("A/ONE", "");
    makeFile("A/TWO", "");
    makeFile("B/THREE", "");
    start();
    // Each search is tied to its own block. The inner one starts and runs to its end between the
    // first and second result of the outer one, which must not lose its place.
    dos::FindData outer{}, inner{};
    dos::setDiskTransferArea(&outer);
    ASSERT_EQ(dos::findFirst("D:\\A\\*.*", 0), dos::errNone);
    std::set<std::string> a{outer.name}, b;
    dos::setDiskTransferArea(&inner);
    ASSERT_EQ(dos::findFirst("D:\\B\\*.*", 0), dos::errNone);
    b.insert(inner.name);
    EXPECT_EQ(dos::findNext(), dos::errNoMoreFiles);
    // Setting the first area again is all it takes to go on with its search.
    dos::setDiskTransferArea(&outer);
    ASSERT_EQ(dos::findNext(), dos::errNone);
    a.insert(outer.name);
    EXPECT_EQ(a, (std::set<std::string>{"ONE", "TWO"}));
    EXPECT_EQ(b, (std::set<std::string>{"THREE"}));
}

TEST_F(FindTest, DatesAndTimesArePackedInLocalTimeAndClamped) {
    // The expected values are written in UTC, so the zone is fixed before anything is started.
    setenv("TZ", "UTC", 1);
    tzset();
    // A date holds the years since 1980 from bit 9, the month from bit 5 and the day; a time holds
    // hours from bit 11, minutes from bit 5 and half the seconds. For 2020-12-20 that is 20480 +
    // 384 + 20 = 20884, and 14:24:03 gives 28672 + 768 + 1 = 29441, losing the odd second. Times
    // out of range become the first or the last one that fits.
    const struct {
        time_t when;
        uint16_t date, time;
    } cases[] = {
        {315532800, (0 << 9) | (1 << 5) | 1, 0},                                      // 1980-01-01 00:00:00
        {1608474243, (40 << 9) | (12 << 5) | 20, (14 << 11) | (24 << 5) | (3 / 2)},   // 2020-12-20 14:24:03
        {100, (0 << 9) | (1 << 5) | 1, 0},                                             // before 1980
        {4354819200 + 86400 * 400, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},  // after 2107
    };
    int i = 0;
    for (const auto& c : cases) {
        const std::string name = "F" + std::to_string(i++);
        makeFile(name, "");
        // Access and modification time, in that order. They are set after the file is made,
        // because making it sets them to the present.
        const struct timeval tv[2] = {{c.when, 0}, {c.when, 0}};
        ASSERT_EQ(utimes(host(name).c_str(), tv), 0);
    }
    start();
    const auto found = list("D:\\F*", 0);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Found& f = found.at("F" + std::to_string(k));
        EXPECT_EQ(f.date, cases[k].date) << k;
        EXPECT_EQ(f.time, cases[k].time) << k;
    }
    // The zone belongs to the process, so later tests would inherit it.
    unsetenv("TZ");
    tzset();
}

TEST_F(FindTest, LocalTimeAgreesWithTheHostAcrossTimeZoneChanges) {
    if (access("/usr/share/zoneinfo/Europe/Berlin", R_OK) != 0) GTEST_SKIP() << "no time zone data";
    // 2021-03-28 01:59:59 .. 03:00:00 Berlin (summer time starts), then winter again.
    const time_t times[] = {1616893199, 1616893200, 1616893201, 1635641999, 1635642000, 1635645600, 946684799};
    makeFolder("T");
    for (size_t k = 0; k < std::size(times); ++k) {
        const std::string name = "T/F" + std::to_string(k);
        makeFile(name, "");
        const struct timeval tv[2] = {{times[k], 0}, {times[k], 0}};
        ASSERT_EQ(utimes(host(name).c_str(), tv), 0);
    }
    for (const char* zone : {"Europe/Berlin", "America/St_Johns", "UTC"}) {
        setenv("TZ", zone, 1);
        tzset();
        // Started anew after each change of zone, while the files and their host times stay the
        // same.
        start();
        const auto found = list("D:\\T\\F*", 0);
        for (size_t k = 0; k < std::size(times); ++k) {
            struct tm tm {};
            localtime_r(&times[k], &tm);
            const Found& f = found.at("F" + std::to_string(k));
            // The host counts years from 1900 and months from 0, so 1980 is 80 and January needs
            // one added.
            EXPECT_EQ(f.date, ((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday) << zone << " " << k;
            EXPECT_EQ(f.time, (tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2)) << zone << " " << k;
        }
    }
    unsetenv("TZ");
    tzset();
}

// The remembered offsets against libc across the range, in zones with summer time, half-hour
// shifts, a skipped day (Apia, 2011) and none; at every change found also the seconds around it.
// Times far outside the range clamp without asking.
TEST(DosTime, PackedTimesAgreeWithTheHostEverywhere) {
    if (access("/usr/share/zoneinfo/Pacific/Apia", R_OK) != 0) GTEST_SKIP() << "no time zone data";
    // Works out the wanted values from libc alone, so that the packing is checked against an
    // independent result.
    auto expected = [](time_t t, uint16_t& date, uint16_t& time) {
        struct tm tm {};
        // Where the year does not fit, libc gives no fields at all, and the sign of t decides
        // which end of the range applies.
        const bool known = localtime_r(&t, &tm) != nullptr;  // not for years beyond an int
        if (known ? tm.tm_year < 80 : t < 0) {
            date = (0 << 9) | (1 << 5) | 1;
            time = 0;
            return;
        }
        // 207 stands for 2107, the last year that seven bits counted from 1980 can hold. The last
        // time is 23:59:58, since 29 stands for 58 seconds.
        if (known ? tm.tm_year > 207 : t > 0) {
            date = (127 << 9) | (12 << 5) | 31;
            time = (23 << 11) | (59 << 5) | 29;
            return;
        }
        date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
        time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    };
    for (const char* zone : {"Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe", "Pacific/Apia", "UTC"}) {
        setenv("TZ", zone, 1);
        tzset();
        // Has to follow every change of zone; offsets remembered for the zone before would give
        // wrong times.
        platform::dostime::noteTimeZone();
        // A failed ASSERT leaves only this lambda, so the loops go on to the next time.
        auto check = [&](time_t t) {
            uint16_t date = 0, time = 0, wantDate = 0, wantTime = 0;
            platform::dostime::packHostTime(t, date, time);
            expected(t, wantDate, wantTime);
            ASSERT_EQ(date, wantDate) << zone << " " << t;
            ASSERT_EQ(time, wantTime) << zone << " " << t;
        };
        long lastOffset = 0;
        // Runs from three days before 1980 to three days after 2107, so both clamps are crossed. A
        // step of 40009 seconds is a little over 11 hours and does not divide a day, so the time
        // of day keeps shifting.
        for (time_t t = 315532800 - 86400 * 3, previous = t; t < 4354819200 + 86400 * 3; previous = t, t += 40009) {
            struct tm tm {};
            localtime_r(&t, &tm);
            // On the first step there is no earlier offset to compare with, hence the test against
            // previous.
            if (t != previous && tm.tm_gmtoff != lastOffset) {
                time_t before = previous, after = t;  // the change lies between
                // Halves the gap while before keeps the old offset and after has another one. At
                // the end they are one second apart, and after is the first second past the
                // change; a step of 40009 takes about 16 rounds.
                while (after - before > 1) {
                    const time_t mid = before + (after - before) / 2;
                    struct tm m {};
                    localtime_r(&mid, &m);
                    (m.tm_gmtoff == lastOffset ? before : after) = mid;
                }
                // Two seconds on each side of the change, where an offset that starts one second
                // early or late would show.
                for (time_t near = after - 2; near <= after + 1; ++near) check(near);
            }
            lastOffset = tm.tm_gmtoff;
            check(t);
        }
        // The two extremes lie beyond the years libc can express, while -1 and 0 are ordinary
        // times before 1980.
        for (time_t far : {std::numeric_limits<time_t>::min(), time_t{-1}, time_t{0}, std::numeric_limits<time_t>::max()})
            check(far);
    }
    unsetenv("TZ");
    tzset();
    // Drops what was noted for the last zone of the loop, so that later tests work with the zone
    // now in force.
    platform::dostime::noteTimeZone();
}

TEST_F(FindTest, SizesSaturateAt32Bits) {
    makeFile("BIG", "");
    // The size is 4 GiB and 5 bytes. Cut to 32 bits it would read as 5, so a large file would pass
    // for a tiny one.
    ASSERT_EQ(truncate(host("BIG").c_str(), 0x100000005LL), 0);  // sparse
    start();
    EXPECT_EQ(list("D:\\BIG", 0).at("BIG").size, 0xFFFFFFFFu);
}

TEST_F(FindTest, NamesCreatedOutsideAreSeenByTheNextSearch) {
    makeFile("FIRST", "");
    start();
    // This first search gives the DOS layer the chance to remember the folder before it is changed
    // from outside.
    EXPECT_EQ(names(list("D:\\*.*", 0)), (std::set<std::string>{"FIRST"}));
    makeFile("second", "");
    std::filesystem::remove(host("FIRST"));
    // There is no new start in between: the search itself has to notice the new file and the
    // missing one.
    EXPECT_EQ(names(list("D:\\*.*", 0)), (std::set<std::string>{"SECOND"}));
    uint16_t h = 0;
    // Opens must agree with what the search has just shown.
    EXPECT_EQ(dos::openFile("D:\\SECOND", 0, h), dos::errNone);
    EXPECT_EQ(dos::openFile("D:\\FIRST", 0, h), dos::errFileNotFound);
}

TEST_F(FindTest, FoldersRenamedOutsideAreFoundUnderTheirNewHostName) {
    makeFile("data/deep/F.TXT", "");
    start();
    EXPECT_EQ(names(list("D:\\DATA\\DEEP\\*.*", 0)), (std::set<std::string>{"F.TXT"}));
    // A remembered host path would now lead nowhere on a host that tells upper from lower case, so
    // the folder has to be looked up again.
    std::filesystem::rename(host("data"), host("Data"));  // the same DOS name, another host name
    EXPECT_EQ(names(list("D:\\DATA\\DEEP\\*.*", 0)), (std::set<std::string>{"F.TXT"}));
    uint16_t h = 0;
    EXPECT_EQ(dos::openFile("D:\\DATA\\DEEP\\F.TXT", 0, h), dos::errNone);
    // No host folder is left that gives DATA, so the path itself fails and the search does not
    // merely come up empty.
    std::filesystem::rename(host("Data"), host("gone"));
    dos::FindData data{};
    dos::setDiskTransferArea(&data);
    EXPECT_EQ(dos::findFirst("D:\\DATA\\DEEP\\*.*", 0), dos::errPathNotFound);
}

TEST_F(FindTest, IoctlAnswersByDriveKind) {
    // Both drives share one host folder, so only their kind can make the answers differ.
    config.drives.push_back({'E', root, platform::DriveKind::removable});
    config.drives.push_back({'F', root, platform::DriveKind::remote});
    start();
    // Neither of the two possible answers, so a call that succeeds without setting it is noticed.
    uint16_t answer = 7;
    // Drives count from 1 for A: here, and 0 is the current one. The answer is 1 for a fixed drive
    // and 0 for a removable one.
    EXPECT_EQ(dos::ioctlRemovable(3, answer), dos::errNone);  // C: fixed
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(dos::ioctlRemovable(5, answer), dos::errNone);  // E: removable
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(dos::ioctlRemovable(6, answer), dos::errInvalidDrive);  // F: remote
    EXPECT_EQ(dos::ioctlRemovable(1, answer), dos::errInvalidDrive);  // A: unmapped
    EXPECT_EQ(dos::ioctlRemovable(0, answer), dos::errNone);  // the current drive, D:
    EXPECT_EQ(answer, 1);
}

TEST_F(FindTest, KernelPseudoFileSystemsAreLeftOut) {
    struct stat st;
    if (stat("/proc/self", &st) != 0) GTEST_SKIP() << "no /proc here";
    start();
    const auto root = list("C:\\*.*", 0x16);
    EXPECT_FALSE(root.count("PROC"));
    EXPECT_FALSE(root.count("SYS"));
    // Shows that the list really is the host's root, so the names missing above were left out on
    // purpose.
    EXPECT_TRUE(root.count("USR"));
    dos::FindData data{};
    dos::setDiskTransferArea(&data);
    // Leaving an entry out of the list is not enough: a path that names it must fail as well.
    EXPECT_EQ(dos::findFirst("C:\\PROC\\*.*", 0x16), dos::errPathNotFound);
}

// devtmpfs answers statfs as tmpfs does: the mount table tells it, also where a drive reaches it
// through a link rather than by its mount point.
TEST_F(FindTest, PseudoFileSystemsStayOutBehindALinkedRoot) {
    // Each line holds the mount point between spaces and, after a lone dash, the type of the file
    // system; both must match on the same line.
    std::ifstream mounts("/proc/self/mountinfo");
    bool devtmpfs = false;
    for (std::string line; std::getline(mounts, line);)
        if (line.find(" /dev ") != std::string::npos && line.find(" - devtmpfs ") != std::string::npos) devtmpfs = true;
    if (!devtmpfs) GTEST_SKIP() << "/dev is no devtmpfs here";
    // Through this link the folder is reached as top/dev, so comparing its path with the mount
    // point /dev as text would miss it.
    std::filesystem::create_directory_symlink("/", root + "/top");
    config.drives.push_back({'E', root + "/top", platform::DriveKind::fixed});
    start();
    const auto top = list("E:\\*.*", 0x16);
    EXPECT_TRUE(top.count("USR"));
    EXPECT_FALSE(top.count("DEV"));
    EXPECT_FALSE(top.count("PROC"));
}

// Below a drive's root a search goes through no link that another user could have made (one may
// stand in for a folder swapped while it is looked up, leading where that user may not look),
// wherever on the path it stands, and through the running user's own; a drive's root may be a
// link of anyone's.
TEST_F(FindTest, ASearchGoesThroughNoLinkAnotherUserCouldHaveMade) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user takes the superuser";
    // Any user other than the one running the test would do; no such account has to exist for the
    // change of owner.
    constexpr uid_t nobody = 65534;
    makeFile("SECRET/ROOTFILE.TXT", "private");
    makeFile("SECRET/IN/ROOTFILE.TXT", "private");
    // Only the owner may look inside, and the test runs as that owner. ROOTFILE.TXT would
    // therefore show up if a link were followed.
    chmod(host("SECRET").c_str(), 0700);
    makeFolder("SHARED");
    for (const char* link : {"THEIRS", "SHARED/THEIRS", "MINE"}) ASSERT_EQ(symlink(host("SECRET").c_str(), host(link).c_str()), 0);
    // Changes the owner of the link itself; chown() would follow it and give away SECRET instead.
    // MINE keeps the running user as its owner.
    for (const char* link : {"THEIRS", "SHARED/THEIRS"}) ASSERT_EQ(lchown(host(link).c_str(), nobody, nobody), 0);
    // The same foreign link as on D:, but as the root of a drive, where it has to be followed.
    config.drives.push_back({'E', host("THEIRS"), platform::DriveKind::fixed});
    start();
    // The foreign link is tried as the last folder, in the middle of a path and below another
    // folder, then the user's own link and the drive root in the same way.
    const struct {
        const char* pattern;
        uint16_t error;
    } cases[] = {
        {"D:\\THEIRS\\*.*", dos::errPathNotFound},       {"D:\\THEIRS\\IN\\*.*", dos::errPathNotFound},
        {"D:\\SHARED\\THEIRS\\*.*", dos::errPathNotFound}, {"D:\\MINE\\*.*", dos::errNone},
        {"D:\\MINE\\IN\\*.*", dos::errNone},            {"E:\\*.*", dos::errNone},
        {"E:\\IN\\*.*", dos::errNone},
    };
    for (const auto& c : cases) {
        dos::FindData data{};
        dos::setDiskTransferArea(&data);
        std::set<std::string> found;
        uint16_t r = dos::findFirst(c.pattern, dos::attrDirectory);
        EXPECT_EQ(r, c.error) << c.pattern;
        for (; r == dos::errNone; r = dos::findNext()) found.insert(data.name);
        // Looks at the entries as well as the error, so a refused search must not have given the
        // file away.
        EXPECT_EQ(found.count("ROOTFILE.TXT"), c.error == dos::errNone ? 1u : 0u) << c.pattern;
    }
}

}  // namespace
