// The host report: exact bytes for real trees with odd names and with moves, the page length,
// names shown safely, and the daily cron run that mails it.
#include <sys/stat.h>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include "platform/pc/detail/key_table.h"
#include "platform/terminal/headless.h"
#include "tracker/compare.h"
#include "tracker/determine.h"
#include "tracker/host_report.h"
#include "tracker/name_file.h"
#include "tracker/report.h"
#include "tracker_fixture.h"
#include "unattended_run.h"

namespace {

constexpr time_t may4 = 736511400;  // 1993-05-04 10:30:00 UTC

class HostReportTest : public FoldersOnETest {
protected:
    static constexpr const char* reference = "E:\\TRK\\PC1\\REF.QMK";
    static constexpr const char* second = "E:\\TRK\\PC1\\NOW.QMK";

    void configure(platform::MachineConfig& config) override {
        FoldersOnETest::configure(config);
        config.lpt1 = (eRoot / "LPT1.OUT").string();
    }
    void SetUp() override {
        FoldersOnETest::SetUp();
        unattendedRun = true;  // no directory view
        TrackerData& t = qmk.tracker;
        setField(t.pcNameField, "PC1");
        std::strcpy(t.referenceName, "REF.QMK");
        std::strcpy(qmk.shell.workPath, "E:\\RPT\\HOST.RPT");
    }
    static void scan() {
        Scan s;
        ASSERT_FALSE(scanDrives(s));
        finishTables();
    }
    static void save(const char* path) {
        std::strcpy(qmk.shell.workPath, path);
        ASSERT_TRUE(saveScan());
        std::strcpy(qmk.shell.workPath, "E:\\RPT\\HOST.RPT");
    }
    // The scan time of a saved tracker file, as its last write.
    void stamp(const std::string& file, time_t when) const {
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        utimensat(AT_FDCWD, (eRoot / "TRK/PC1" / file).c_str(), times, 0);
    }
    // The report text with D:'s host folder shown as /ROOT, whatever the temporary folder.
    std::string withRoot(std::string text) const {
        const std::string prefix = root.string();
        for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at))
            text.replace(at, prefix.size(), "/ROOT");
        return text;
    }

    // A tree of long, spaced, non-ASCII and non-UTF-8 names, and its changes.
    void makeTree() {
        makeFile("README.TXT", 5);
        makeFile("Meeting Minutes 2026.docx", 10);
        makeFile("caf\xc3\xa9.txt", 3);
        makeFile("bad\xff\xfe.bin", 4);
        makeFile("project notes/x.c", 20);
        makeFile("project notes/Kept File.txt", 1);
    }
    void changeTree() {
        makeFile("Meeting Minutes 2026.docx", 12345);
        setTime("caf\xc3\xa9.txt", may4 + 42);
        chmod((root / "bad\xff\xfe.bin").c_str(), 0444);
        fs::remove(root / "project notes/x.c");
        makeFile("a-very-long-file-name-that-goes-on-and-on-well-past-the-width-of-a-printed-page.txt", 1234567);
        makeFile("bell\x07 and back\\slash.txt", 1);
        makeFile("\xe6\x97\xa5\xe6\x9c\xac/\xe8\xa8\x98\xe9\x8c\xb2.log", 77);
    }
    // D: as it is now saved as the reference, with its scan stamped 1 May 1993 09:15:04.
    void saveReference() {
        scan();
        save(reference);
        releaseTables();
        stamp("REF.QMK", may4 - 3 * 86400 - 4496);
    }
    // The tables of the second tracker file, as the comparison of two files reads them.
    static void readSecond() {
        TrackerData& t = qmk.tracker;
        listCreate(t.directoryTable);
        listCreate(t.fileTable);
        TrackerFile file;
        ASSERT_TRUE(readTrackerDirectories(file, t.directoryTable, second) && readTrackerFiles(file, t.fileTable));
        closeTrackerFile(file);
    }
    // With `withMoves`, the moves of the report's sections are found first and told.
    std::string hostReport(const HostReportSide& referenceSide, const HostReportSide& currentSide,
                           bool withMoves = false) {
        TrackerData& t = qmk.tracker;
        listCreate(t.trackerDirectories);
        EXPECT_TRUE(readTrackerDirectories(referenceFile, t.trackerDirectories, reference));
        HostReportWriter writer;
        MoveTable moves;
        {
            const HostIdentity identity(*referenceSide.names, currentSide.names);
            if (withMoves) {
                const ConfigSwitches& o = qmk.shell.switches;
                EXPECT_TRUE(moves.build(referenceFile, o.reportModifiedOn, o.reportNewOn && o.reportMissingOn));
                writer.useMoves(&moves);
            }
            EXPECT_TRUE(writer.write(referenceFile, referenceSide, currentSide));
        }
        closeTrackerFile(referenceFile);
        listFree(t.trackerDirectories);
        return eText("RPT/HOST.RPT");
    }
};

// Both sides with their names: every file by its host path, two tracker files named with their
// scan times to the second. Without the reference's name file, its side goes by DOS path and
// the header says so; the scan in memory names its own files.
TEST_F(HostReportTest, TreesWithOddNamesAsFixtures) {
    makeTree();
    saveReference();
    changeTree();
    scan();
    save(second);
    releaseTables();
    stamp("NOW.QMK", may4 + 3723);
    readSecond();

    HostNames referenceNames, currentNames;
    ASSERT_EQ(referenceNames.load(reference), HostNames::Load::loaded);
    ASSERT_EQ(currentNames.load(second), HostNames::Load::loaded);
    HostReportSide referenceSide{"REF.QMK", 0, 0, &referenceNames}, currentSide{"NOW.QMK", 0, 0, &currentNames};
    ASSERT_TRUE(trackerFileStamp(reference, referenceSide.date, referenceSide.time));
    ASSERT_TRUE(trackerFileStamp(second, currentSide.date, currentSide.time));
    const std::string both = hostReport(referenceSide, currentSide);
    expectFixture(withRoot(both), "tracker/fixtures/host_names.rpt");
    EXPECT_NE(both.find("Compared:  REF.QMK, scanned 1993-05-01 09:15:04"), std::string::npos);
    EXPECT_NE(both.find("     with: NOW.QMK, scanned 1993-05-04 11:32:02"), std::string::npos);  // 2-s steps
    // Printed as it stands: its UTF-8 bytes unchanged, and the closing form feed.
    TrackerData& t = qmk.tracker;
    setField(t.reportField, "E:\\RPT\\HOST.RPT");
    printFile(0);
    EXPECT_EQ(eText("LPT1.OUT"), both + "\f");
    releaseTables();

    fs::remove(eRoot / "TRK/PC1/REF.QMN");
    HostNames none;
    ASSERT_EQ(none.load(reference), HostNames::Load::none);
    restartMachine();
    scan();
    HostReportSide withoutNames{"REF.QMK", referenceSide.date, referenceSide.time, &none};
    HostReportSide drive{"", 0, 0, nullptr};
    scanStamp(drive.date, drive.time);
    const std::string dos = hostReport(withoutNames, drive);
    expectFixture(withRoot(dos), "tracker/fixtures/host_dos_paths.rpt");
    EXPECT_NE(dos.find("REF.QMK has no host names: its files are shown by DOS path"), std::string::npos);
    EXPECT_NE(dos.find("     with: the drive scan, scanned 1993-05-04 10:30:00"), std::string::npos);
    releaseTables();
}

// A file moved to another folder is told on both sides, by the other side's host path, and so
// is each file of a folder moved whole; the totals count the moves and the files only touched
// apart. A side without host names gives the DOS path of a move's other end.
TEST_F(HostReportTest, MovesAndTouchedFilesAsFixture) {
    makeFile("docs/report.pdf", 300);
    makeFile("photos/a.jpg", 1000);
    makeFile("photos/b.jpg", 2000);
    makeFile("notes.txt", 5);
    makeFile("data.bin", 6);
    makeFile("old.log", 7);
    saveReference();
    fs::create_directories(root / "archive");
    fs::rename(root / "docs/report.pdf", root / "archive/report.pdf");
    fs::rename(root / "photos", root / "pictures");
    setTime("notes.txt", may4 + 60);
    makeFile("data.bin", 60);
    fs::remove(root / "old.log");
    makeFile("new.txt", 9);
    scan();
    save(second);
    releaseTables();
    stamp("NOW.QMK", may4 + 3723);
    readSecond();

    HostNames referenceNames, currentNames;
    ASSERT_EQ(referenceNames.load(reference), HostNames::Load::loaded);
    ASSERT_EQ(currentNames.load(second), HostNames::Load::loaded);
    HostReportSide referenceSide{"REF.QMK", 0, 0, &referenceNames}, currentSide{"NOW.QMK", 0, 0, &currentNames};
    ASSERT_TRUE(trackerFileStamp(reference, referenceSide.date, referenceSide.time));
    ASSERT_TRUE(trackerFileStamp(second, currentSide.date, currentSide.time));
    const std::string both = withRoot(hostReport(referenceSide, currentSide, true));
    expectFixture(both, "tracker/fixtures/host_moves.rpt");
    EXPECT_NE(both.find("\nTotals:    2 modified (1 only touched), 4 new, 4 missing\n"
                        "           (3 moved; 1 folder moved, 2 files)\n"),
              std::string::npos);
    EXPECT_NE(both.find("\n  notes.txt  (time only)\n"), std::string::npos);
    EXPECT_NE(both.find("\n  report.pdf  (moved from /ROOT/docs/report.pdf)\n"), std::string::npos);
    EXPECT_NE(both.find("\n  report.pdf  (moved to /ROOT/archive/report.pdf)\n"), std::string::npos);
    EXPECT_NE(both.find("\n  new.txt\n"), std::string::npos);
    EXPECT_NE(both.find("\n  old.log\n"), std::string::npos);
    // Without the table the same comparison tells no move and counts none.
    const std::string unmoved = withRoot(hostReport(referenceSide, currentSide));
    EXPECT_EQ(unmoved.find("moved"), std::string::npos);
    EXPECT_NE(unmoved.find("\nTotals:    2 modified (1 only touched), 4 new, 4 missing\n\n"), std::string::npos);
    releaseTables();

    fs::remove(eRoot / "TRK/PC1/REF.QMN");
    HostNames none;
    ASSERT_EQ(none.load(reference), HostNames::Load::none);
    restartMachine();
    scan();
    HostReportSide withoutNames{"REF.QMK", referenceSide.date, referenceSide.time, &none};
    HostReportSide drive{"", 0, 0, nullptr};
    scanStamp(drive.date, drive.time);
    const std::string dos = withRoot(hostReport(withoutNames, drive, true));
    EXPECT_NE(dos.find("\n  report.pdf  (moved from D:\\DOCS\\REPORT.PDF)\n"), std::string::npos) << dos;
    EXPECT_NE(dos.find("\n  REPORT.PDF  (moved to /ROOT/archive/report.pdf)\n"), std::string::npos) << dos;
    EXPECT_NE(dos.find("\n  A.JPG  (moved to /ROOT/pictures/a.jpg)\n"), std::string::npos) << dos;
    releaseTables();
}

// Names are UTF-8 on the page: what is not, and control characters, show as \xHH.
TEST(HostReportNames, OddBytesAreShownEscaped) {
    const struct {
        std::string_view bytes;
        bool host;
        std::string_view shown;
        size_t characters;
    } cases[] = {
        {"plain.txt", true, "plain.txt", 9},
        {"caf\xc3\xa9", true, "caf\xc3\xa9", 4},
        {"bad\xff\xfe", true, "bad\\xff\\xfe", 5},
        {"bell\x07\x1b[2J", true, "bell\\x07\\x1b[2J", 9},
        {"del\x7f", true, "del\\x7f", 4},
        {"c1\xc2\x9b", true, "c1\\xc2\\x9b", 4},           // a C1 control
        {"cut\xe6\x97", true, "cut\\xe6\\x97", 5},         // a sequence cut short
        {"\xed\xa0\x80", true, "\\xed\\xa0\\x80", 3},      // a surrogate
        {"\xc0\xaf", true, "\\xc0\\xaf", 2},               // an overlong slash
        {"a\\b", true, "a\\\\b", 3},
        {"C:\\ETC\\", false, "C:\\ETC\\", 7},
    };
    for (const auto& c : cases) {
        std::string out;
        std::vector<uint32_t> starts;
        appendShown(out, starts, c.bytes, c.host);
        EXPECT_EQ(out, c.shown) << c.bytes;
        EXPECT_EQ(starts.size(), c.characters) << c.bytes;
    }
}

// Counted from one form feed to the next, no page is longer than the page length, for every
// length, section set and entry form; every change is still written once, the header's totals
// are the entries, and an empty section says "none".
TEST_F(HostReportTest, NoPageIsLongerThanThePageLength) {
    std::vector<Entry> before, after;
    constexpr int perKind = 150;
    const std::string gone = "D:\\GONE\\ARCHIVED\\OLD-WORK\\PROJECTS\\FINISHED\\1993\\MAY\\";
    for (int i = 0; i < perKind; ++i) {
        const std::string n = std::to_string(1000 + i);
        before.push_back({"D:\\" + std::string(i < 75 ? "ONE" : "TWO") + "\\", "M" + n + ".TXT", 1});
        after.push_back({"D:\\" + std::string(i < 75 ? "ONE" : "TWO") + "\\", "M" + n + ".TXT", 2});
        // Each new file is a missing one moved, its other side's path long enough to wrap.
        before.push_back({gone, "G" + n + ".TXT", static_cast<uint32_t>(100 + i)});
        after.push_back({"D:\\", "N" + n + ".TXT", static_cast<uint32_t>(100 + i)});
    }
    buildTables(before);
    std::strcpy(qmk.shell.workPath, reference);
    ASSERT_TRUE(writeTrackerFile());
    releaseTables();
    buildTables(after);
    std::strcpy(qmk.shell.workPath, "E:\\RPT\\HOST.RPT");
    HostNames none;
    const HostReportSide referenceSide{"REF.QMK", 0, 0, &none}, currentSide{"NOW.QMK", 0, 0, &none};
    ConfigSwitches& options = qmk.shell.switches;
    struct Sections {
        bool modified, added, missing;
    };
    for (const Sections set : {Sections{true, true, true}, Sections{false, true, false}, Sections{true, false, true}})
        for (const bool detailed : {false, true})
            for (uint16_t length = 1; length <= 99; ++length) {
                options.reportModifiedOn = set.modified;
                options.reportNewOn = set.added;
                options.reportMissingOn = set.missing;
                options.detailModifiedOn = detailed;
                options.pageLength = length;
                const std::string text = hostReport(referenceSide, currentSide, true);
                const std::string where = " length " + std::to_string(length) + (detailed ? " detailed" : " brief") +
                                          " sections " + std::to_string(set.modified) + std::to_string(set.added) +
                                          std::to_string(set.missing);
                size_t start = 0;
                int pages = 0;
                std::map<char, int> entries;
                for (;; ++pages) {
                    const size_t end = std::min(text.find('\f', start), text.size());
                    const std::string page = text.substr(start, end - start);
                    ASSERT_LE(std::count(page.begin(), page.end(), '\n'), length) << "page " << pages << where;
                    ASSERT_TRUE(page.empty() || page.back() == '\n') << "page " << pages << where;
                    for (size_t at = 0, next; at < page.size(); at = next + 1) {
                        next = page.find('\n', at);
                        ASSERT_LE(next - at, HostReportWriter::width) << page.substr(at, next - at) << where;
                    }
                    const std::string lines = "\n" + page;
                    for (size_t at = lines.find("\n  "); at != std::string::npos; at = lines.find("\n  ", at + 1))
                        if (lines.compare(at + 8, 4, ".TXT") == 0 && std::isdigit(static_cast<unsigned char>(lines[at + 4])))
                            ++entries[lines[at + 3]];
                    if (end == text.size()) break;
                    start = end + 1;
                }
                EXPECT_EQ(entries['M'], set.modified ? perKind : 0) << where;
                EXPECT_EQ(entries['N'], set.added ? perKind : 0) << where;
                EXPECT_EQ(entries['G'], set.missing ? perKind : 0) << where;
                const std::string totals = std::string("Totals:    ") +
                                           (set.modified ? "150 modified" : "modified not compared") + ", " +
                                           (set.added ? "150 new" : "new not compared") + ", " +
                                           (set.missing ? "150 missing" : "missing not compared") +
                                           (set.added && set.missing ? " (150 moved)\n" : "\n");
                std::string flat = text;
                std::erase(flat, '\f');
                EXPECT_NE(flat.find(totals), std::string::npos) << where;
                EXPECT_EQ(flat.find("\nModified files: 150\n") != std::string::npos, set.modified) << where;
                EXPECT_EQ(flat.find("\nNew files: 150\n") != std::string::npos, set.added) << where;
                EXPECT_EQ(flat.find("\nMissing files: 150\n") != std::string::npos, set.missing) << where;
                if (length == 59 && set.added && set.missing) {
                    // The moves wrapped as any long line: the first line full, the rest indented.
                    EXPECT_NE(flat.find("\n  N1042.TXT  (moved from D:\\GONE\\ARCHIVED\\OLD-WORK\\PROJECTS\\FINISH"
                                        "ED\\1993\\MAY\\G1\n      042.TXT)\n"),
                              std::string::npos)
                        << where << text;
                    EXPECT_NE(flat.find("\n  G1042.TXT  (moved to D:\\N1042.TXT)\n"), std::string::npos) << where;
                }
            }
    // An empty section says so, on the page of the one before.
    options = ConfigSwitches{false, true, true, true, true, 59};
    releaseTables();
    buildTables(before);
    const std::string text = hostReport(referenceSide, currentSide);
    EXPECT_NE(text.find("\nNew files: 0\n\n  none\n\nMissing files: 0\n\n  none\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\f'), std::string::npos);
}

// The daily cron run with "/SCAN /QUIET /REPORT:- /HOST": a mail with every changed file by
// its host path, totals equal to its entries, no form feed, and the exit bits of the changes.
TEST_F(HostReportTest, TheCronMailNamesEveryChangeByHostPath) {
    unattendedRun = false;
    commandOptions.scanOption = commandOptions.quietOption = commandOptions.reportOption = 1;
    commandOptions.reportToConsole = commandOptions.hostOption = 1;
    makeTree();
    RunOutput o = runCaptured();
    ASSERT_EQ(unattendedResult, exitCode::done) << o.err;
    fs::rename(eRoot / "TRK/PC1/D930504.QMK", eRoot / "TRK/PC1/D930503.QMK");
    fs::rename(eRoot / "TRK/PC1/D930504.QMN", eRoot / "TRK/PC1/D930503.QMN");
    fs::rename(eRoot / "TRK/PC1/D930504.QMD", eRoot / "TRK/PC1/D930503.QMD");
    changeTree();
    fs::rename(root / "README.TXT", root / "project notes/README.TXT");
    restartMachine();
    o = runCaptured();
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(unattendedResult, exitCode::newFiles | exitCode::missingFiles | exitCode::modifiedFiles);
    EXPECT_EQ(o.out.find('\f'), std::string::npos);
    EXPECT_EQ(o.out.find('\r'), std::string::npos);

    // Each entry by the folder heading above it.
    const std::string r = root.string() + "/";
    std::set<std::string> listed;
    std::string folder, section;
    size_t at = 0;
    while (at < o.out.size()) {
        const size_t end = o.out.find('\n', at);
        const std::string line = o.out.substr(at, end - at);
        at = end + 1;
        if (line.find(" files: ") != std::string::npos) section = line.substr(0, 3);
        if (line.starts_with(r)) folder = line;
        else if (line.starts_with("  ") && !line.starts_with("   ") && line != "  none" && !folder.empty())
            listed.insert(section + " " + folder.substr(r.size()) + line.substr(2, line.find("  (") - 2));
    }
    const std::set<std::string> expected = {
        "Mod Meeting Minutes 2026.docx", "Mod caf\xc3\xa9.txt", "Mod bad\\xff\\xfe.bin",
        "New a-very-long-file-name-that-goes-on-and-on-well-past-the-width-of-a-printed-page.txt",
        "New bell\\x07 and back\\\\slash.txt", "New \xe6\x97\xa5\xe6\x9c\xac/\xe8\xa8\x98\xe9\x8c\xb2.log",
        "New project notes/README.TXT", "Mis project notes/x.c", "Mis README.TXT"};
    // The long name is wrapped: its first line holds the first 78 characters.
    std::set<std::string> found;
    for (const std::string& e : listed) found.insert(e.size() > 4 + 78 ? e.substr(0, 4 + 78) : e);
    std::set<std::string> wanted;
    for (const std::string& e : expected) wanted.insert(e.size() > 4 + 78 ? e.substr(0, 4 + 78) : e);
    EXPECT_EQ(found, wanted) << o.out;
    EXPECT_NE(o.out.find("Totals:    3 modified (1 only touched), 4 new, 2 missing (1 moved)\n"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("\n  README.TXT  (moved from " + r + "README.TXT)\n"), std::string::npos);
    EXPECT_NE(o.out.find("\n  README.TXT  (moved to " + r + "project notes/README.TXT)\n"), std::string::npos);
    const std::string summary =
        " QMK: 3 modified (1 only touched), 4 new, 2 missing (1 moved) in D930504.QMK since D930503.QMK (report above)\n";
    ASSERT_TRUE(o.out.ends_with(summary)) << o.out.substr(o.out.rfind("QMK:"));

    // QUILLMARK_REPORT=host: the determine dialog writes the same report for the same two files,
    // its move included.
    using namespace platform::keys;
    using platform::headless::pushKeys;
    unattendedRun = false;
    commandOptions = CommandOptions{};
    qmk.tracker = TrackerData{};
    setenv("QUILLMARK_REPORT", "host", 1);
    pushKeys({tabKey, tabKey, tabKey, asciiKey('N'), ctrlEnterKey});  // no scan
    pushKeys({specialKey(Special::down, 0), enterKey});                // reference: D930503
    pushKeys({enterKey});                                              // second: D930504
    pushKeys({enterKey});                                              // no printing
    determineChanges();
    unsetenv("QUILLMARK_REPORT");
    EXPECT_EQ(platform::headless::pendingKeys(), 0u);
    EXPECT_EQ(eText("RPT/HARDDRIV.RPT"), o.out.substr(0, o.out.size() - summary.size()));
}

}  // namespace
