// Summary files and the fleet overview: the summary's bytes, its save beside the tracker file and
// its going with it, and the overview of PC folders that are stale, damaged, busy, planted or empty.
#include <unistd.h>
#include <cstring>
#include <set>
#include "tracker/fleet.h"
#include "tracker/scan_summary.h"
#include "tracker_fixture.h"

namespace {

using FleetTest = TrackerTest;

constexpr FleetClock now{1993, 5, 4, 10, 30, 0};
constexpr time_t may4 = 736511400;  // 1993-05-04 10:30 UTC
constexpr time_t day = 86400;

ScanSummary sample() {
    ScanSummary s;
    s.year = 1993, s.month = 5, s.day = 4, s.hour = 9, s.minute = 15, s.second = 42;
    s.compared = true;
    s.folders = 2, s.files = 3;
    s.trackerSize = trackerFileSize(TrackerFormat::classic, 2, 3);
    s.unreadFolders = 1, s.patterns = 4;
    s.modified = 5, s.touched = 1, s.newFiles = 6, s.missing = 7, s.moved = 2;
    setBaseline(s, "D930503.QMK");
    return s;
}

TEST_F(FleetTest, ASummaryHasItsExactBytesAndOnlySoundOnesAreRead) {
    uint8_t bytes[summarySize];
    encodeSummary(sample(), bytes);
    const uint8_t expected[summarySize] = {
        'Q', 'M', 'K', 'S', 'U', 'M', 'R', 'Y', 1, 0, 1, 0, 0xC9, 0x07, 5, 4, 9, 15, 42, 0,  // magic .. time
        2, 0, 0, 0, 3, 0, 0, 0, 244, 0, 0, 0, 0, 0, 0, 0,                                      // d, f, size 82*2+2+26*3
        1, 0, 0, 0, 4, 0, 0, 0,                                                                // unread, patterns
        5, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0,                            // changes
        'D', '9', '3', '0', '5', '0', '3', '.', 'Q', 'M', 'K', 0,                              // baseline
        bytes[76], bytes[77], bytes[78], bytes[79]};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + summarySize), std::vector<uint8_t>(expected, expected + summarySize));
    // FNV-1a 32 of bytes 0-75.
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < 76; ++i) h = (h ^ bytes[i]) * 16777619u;
    EXPECT_EQ(bytes[76] | bytes[77] << 8 | bytes[78] << 16 | static_cast<uint32_t>(bytes[79]) << 24, h);

    ScanSummary read;
    ASSERT_TRUE(decodeSummary(bytes, summarySize, read));
    EXPECT_STREQ(read.baseline, "D930503.QMK");
    EXPECT_EQ(read.trackerSize, 244u);
    EXPECT_EQ(read.moved, 2u);
    EXPECT_EQ(read.second, 42);

    EXPECT_FALSE(decodeSummary(bytes, summarySize - 1, read));
    for (size_t at : {0u, 8u, 10u, 14u, 24u, 60u, 75u, 79u}) {
        uint8_t damaged[summarySize];
        std::memcpy(damaged, bytes, summarySize);
        damaged[at] ^= 0x40;
        EXPECT_FALSE(decodeSummary(damaged, summarySize, read)) << "byte " << at;
    }
    // Sound checksums over what no save writes: a month 13, bytes after the baseline's NUL.
    for (size_t at : {14u, 75u}) {
        ScanSummary s = sample();
        setBaseline(s, "B.QMK");
        uint8_t odd[summarySize];
        encodeSummary(s, odd);
        odd[at] = 13;
        uint32_t c = 2166136261u;
        for (size_t i = 0; i < 76; ++i) c = (c ^ odd[i]) * 16777619u;
        for (int i = 0; i < 4; ++i) odd[76 + i] = static_cast<uint8_t>(c >> (8 * i));
        EXPECT_FALSE(decodeSummary(odd, summarySize, read)) << "byte " << at;
    }
}

TEST_F(FleetTest, TheSummaryIsSavedWithItsTrackerFileAndGoesWithIt) {
    makeDir("TRK/PC1");
    buildTables({{"D:\\", "A.TXT", 3}, {"D:\\DOS\\", "B.COM", 9}, {"D:\\DOS\\", "C.EXE", 9}});
    std::strcpy(qmk.shell.workPath, "D:\\TRK\\PC1\\D930504.QMK");
    unattendedRun = true;
    ASSERT_TRUE(saveScan());
    releaseTables();
    const std::vector<uint8_t> bytes = hostBytes("TRK/PC1/D930504.QMS");
    ScanSummary s;
    ASSERT_TRUE(decodeSummary(bytes.data(), bytes.size(), s));
    EXPECT_EQ(s.folders, 2u);
    EXPECT_EQ(s.files, 3u);
    EXPECT_EQ(s.trackerSize, fs::file_size(root / "TRK/PC1/D930504.QMK"));
    EXPECT_EQ((std::vector<int>{s.year, s.month, s.day, s.hour, s.minute}), (std::vector<int>{1993, 5, 4, 10, 30}));
    EXPECT_FALSE(s.compared);
    EXPECT_EQ(fs::status(root / "TRK/PC1/D930504.QMS").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // An orphan goes; the retention takes every companion with its tracker file.
    makeFile("TRK/PC1/D930501.QMS", 80);
    removeOrphanCompanions("D:\\TRK\\PC1\\");
    EXPECT_FALSE(fs::exists(root / "TRK/PC1/D930501.QMS"));
    EXPECT_TRUE(fs::exists(root / "TRK/PC1/D930504.QMS"));
    restartMachine();
    EXPECT_EQ(removeTrackerFiles("D:\\TRK\\PC1\\", {"D930504.QMK"}), 0u);
    EXPECT_TRUE(fs::is_empty(root / "TRK/PC1"));
}

// A scan directory of PC folders made byte by byte.
class FleetFolders : public FleetTest {
protected:
    // A classic tracker file of d folders and f files, last written at `when`.
    void tracker(const std::string& relative, uint32_t d, uint32_t f, time_t when) {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < d; ++i) {
            std::string line(80, ' ');
            line.replace(0, 3, "D:\\");
            line += "\r\n";
            bytes.insert(bytes.end(), line.begin(), line.end());
        }
        bytes.push_back(0xFF);
        bytes.push_back(0xFF);
        bytes.resize(bytes.size() + 26u * f, ' ');
        writeBytes(relative, bytes);
        setTime(relative, when);
    }
    // Its summary, bound to it unless `size` says otherwise.
    void summary(const std::string& relative, ScanSummary s, time_t when) {
        uint8_t bytes[summarySize];
        if (s.trackerSize == 0) s.trackerSize = trackerFileSize(TrackerFormat::classic, s.folders, s.files);
        encodeSummary(s, bytes);
        writeBytes(relative, std::vector<uint8_t>(bytes, bytes + summarySize));
        setTime(relative, when);
    }
    static ScanSummary scanAt(time_t when, uint32_t d, uint32_t f, uint32_t changes) {
        ScanSummary s;
        struct tm t;
        gmtime_r(&when, &t);
        s.year = static_cast<uint16_t>(t.tm_year + 1900);
        s.month = static_cast<uint8_t>(t.tm_mon + 1);
        s.day = static_cast<uint8_t>(t.tm_mday);
        s.hour = static_cast<uint8_t>(t.tm_hour);
        s.minute = static_cast<uint8_t>(t.tm_min);
        s.folders = d, s.files = f;
        s.compared = true;
        s.newFiles = changes;
        setBaseline(s, "D930501.QMK");
        return s;
    }
    // A PC folder with one scan of d folders and f files and its summary.
    void pc(const std::string& name, const std::string& stem, time_t when, uint32_t d, uint32_t f, uint32_t changes) {
        tracker("TRK/" + name + "/" + stem + ".QMK", d, f, when);
        summary("TRK/" + name + "/" + stem + ".QMS", scanAt(when, d, f, changes), when);
    }
    std::deque<PcOverview> read() {
        restartMachine();
        std::deque<PcOverview> pcs;
        EXPECT_TRUE(readFleet("D:\\TRK\\", now, 2, pcs));
        return pcs;
    }
    static std::string line(const std::deque<PcOverview>& pcs, const std::string& name) {
        for (const PcOverview& p : pcs)
            if (p.pc == name) return fleetJsonLine(p);
        return "none";
    }
};

TEST_F(FleetFolders, EachPcFolderIsShownFromItsNewestSummaryChangesFirst) {
    pc("QUIET", "D930504", may4 - 3600, 2, 5, 0);
    pc("BUSY", "D930503", may4 - day, 3, 7, 4);
    tracker("TRK/BUSY/D930502.QMK", 3, 6, may4 - 2 * day);  // older scans are not read
    pc("OLD", "D930420", may4 - 14 * day, 1, 1, 0);
    pc("BROKEN", "D930504", may4 - 60, 2, 4, 1);
    std::vector<uint8_t> bytes = hostBytes("TRK/BROKEN/D930504.QMS");
    bytes[30] ^= 1;
    writeBytes("TRK/BROKEN/D930504.QMS", bytes);
    tracker("TRK/NOSUMM/D930504.QMK", 4, 9, may4 - 120);
    tracker("TRK/CUT/D930504.QMK", 4, 9, may4 - 120);
    fs::resize_file(root / "TRK/CUT/D930504.QMK", 82 * 4 + 2 + 26 * 9 - 5);
    setTime("TRK/CUT/D930504.QMK", may4 - 120);
    makeDir("TRK/EMPTY");
    makeFile("TRK/README.TXT", 3);  // no folder, no PC

    const std::deque<PcOverview> pcs = read();
    std::vector<std::string> order;
    for (const PcOverview& p : pcs) order.emplace_back(p.pc);
    EXPECT_EQ(order, (std::vector<std::string>{"BUSY", "BROKEN", "CUT", "NOSUMM", "QUIET", "OLD", "EMPTY"}));
    // BROKEN's summary is damaged: it is "changed" no more, and stands among the unchanged by time.
    EXPECT_EQ(line(pcs, "BUSY"),
              R"({"pc":"BUSY","last_scan":"1993-05-03T10:30:00","age_days":1,"tracker_file":"D930503.QMK","folders":3,)"
              R"("files":7,"modified":0,"touched":0,"new":4,"missing":0,"moved":0,"since":"D930501.QMK",)"
              R"("unread_folders":0,"exclusion_patterns":0,"stale":false,"problems":[]})");
    EXPECT_EQ(line(pcs, "OLD").find(R"("age_days":14,)") != std::string::npos &&
                  line(pcs, "OLD").find(R"("stale":true,"problems":["stale"]})") != std::string::npos,
              true)
        << line(pcs, "OLD");
    EXPECT_EQ(line(pcs, "BROKEN"),
              R"({"pc":"BROKEN","last_scan":"1993-05-04T10:29:00","age_days":0,"tracker_file":"D930504.QMK","folders":2,)"
              R"("files":4,"modified":null,"touched":null,"new":null,"missing":null,"moved":null,"since":null,)"
              R"("unread_folders":null,"exclusion_patterns":null,"stale":false,"problems":["no_summary","damaged"]})");
    EXPECT_NE(line(pcs, "NOSUMM").find(R"("folders":4,"files":9,)"), std::string::npos) << line(pcs, "NOSUMM");
    EXPECT_NE(line(pcs, "NOSUMM").find(R"("problems":["no_summary"]})"), std::string::npos);
    EXPECT_NE(line(pcs, "CUT").find(R"("problems":["no_summary","damaged"]})"), std::string::npos) << line(pcs, "CUT");
    EXPECT_EQ(line(pcs, "EMPTY"),
              R"({"pc":"EMPTY","last_scan":null,"age_days":null,"tracker_file":null,"folders":0,"files":0,"modified":null,)"
              R"("touched":null,"new":null,"missing":null,"moved":null,"since":null,"unread_folders":null,)"
              R"("exclusion_patterns":null,"stale":true,"problems":["no_scan"]})");
    EXPECT_EQ(fleetTextLine(pcs[0]),
              "BUSY         1993-05-03 10:30:00     1        3          7         0        4        0        0  ");
}

// A PC that saves while its folder is read is shown as before or as after its save, never as
// the summary of one save with the tracker file of another.
TEST_F(FleetFolders, APcSavingWhileItIsReadIsShownBeforeOrAfter) {
    struct Case {
        const char* what;
        bool trackerToo;  // the save got as far as its tracker file
        uint32_t files;   // the files shown
        bool summaryShown;
    };
    for (const Case& c : {Case{"summary and tracker file replaced", true, 8, true},
                          Case{"only the summary replaced so far", false, 5, false}}) {
        fs::remove_all(root / "TRK");
        pc("PC1", "D930504", may4 - 3600, 2, 5, 0);
        int calls = 0;
        fleetReadHook = [&](const std::string&) {
            if (calls++ != 0) return;
            // The same name saved again: summary first, then the tracker file, each by a rename.
            summary("TRK/PC1/D930504.QMS", scanAt(may4 - 60, 2, 8, 3), may4 - 60);
            if (c.trackerToo) tracker("TRK/PC1/D930504.QMK", 2, 8, may4 - 60);
        };
        const std::deque<PcOverview> pcs = read();
        fleetReadHook = nullptr;
        ASSERT_EQ(pcs.size(), 1u) << c.what;
        EXPECT_EQ(pcs[0].summary.files, c.files) << c.what;
        EXPECT_EQ((pcs[0].problems & fleetProblem::noSummary) == 0, c.summaryShown) << c.what;
        EXPECT_EQ(pcs[0].changed(), c.summaryShown) << c.what;
        EXPECT_GE(calls, 2) << c.what;
    }
}

TEST_F(FleetFolders, FilesOfAnotherUserInASharedPcFolderAreNamedAndNotTaken) {
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another user";
    pc("PC1", "D930503", may4 - day, 2, 5, 1);
    pc("PC1", "D930504", may4 - 60, 9, 99, 50);  // newer, but nobody's
    for (const char* file : {"TRK/PC1/D930504.QMK", "TRK/PC1/D930504.QMS"})
        ASSERT_EQ(chown((root / file).c_str(), 65534, 65534), 0);
    chmod((root / "TRK/PC1").c_str(), 01777);
    // PC2 and PC3 are folders of nobody's own, with nobody's files: the word of the PC that scans as
    // nobody where only nobody can write the folder (PC2), planted where all may (PC3).
    for (const char* name : {"PC2", "PC3"}) {
        pc(name, "D930504", may4 - 60, 1, 1, 0);
        for (const char* file : {"", "/D930504.QMK", "/D930504.QMS"})
            ASSERT_EQ(chown((root / "TRK" / (name + std::string(file))).c_str(), 65534, 65534), 0);
    }
    chmod((root / "TRK/PC2").c_str(), 0755);
    chmod((root / "TRK/PC3").c_str(), 0777);
    const std::deque<PcOverview> pcs = read();
    ASSERT_EQ(pcs.size(), 3u);
    EXPECT_STREQ(pcs[0].pc, "PC1");
    EXPECT_EQ(pcs[0].summary.files, 5u);
    EXPECT_EQ(pcs[0].problems, fleetProblem::planted);
    EXPECT_STREQ(pcs[1].pc, "PC2");
    EXPECT_EQ(pcs[1].problems, 0);
    EXPECT_EQ(pcs[1].summary.files, 1u);
    EXPECT_STREQ(pcs[2].pc, "PC3");
    EXPECT_EQ(pcs[2].problems, fleetProblem::planted | fleetProblem::noScan);
}

}  // namespace
