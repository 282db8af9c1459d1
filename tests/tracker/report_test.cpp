// The change report: exact bytes, entries, paging, failures; printing on the printer ports.
#include <unistd.h>
#include <cstring>
#include "forms/engine/engine.h"
#include "platform/pc/critical_error.h"
#include "platform/terminal/headless.h"
#include "tracker/report.h"
#include "tracker/scanner.h"
#include "tracker_fixture.h"

namespace {

class ReportTest : public TrackerTest {
protected:
    void configure(platform::MachineConfig& config) override {
        config.lpt1 = (root / "LPT1.OUT").string();
        config.lpt2 = lpt2;
    }
    std::string lpt2;  // none

    ReportWriter writer;

    // A comparison of these two states, ready for its report to D:\R.RPT.
    void prepare(const std::vector<Entry>& reference, const std::vector<Entry>& current) {
        TrackerData& t = qmk.tracker;
        openReference(reference);
        buildTables(current);
        setField(t.pcNameField, "PC1");
        std::strcpy(t.referenceName, "D930501A.QMK");
        std::strcpy(t.referenceDate, "93/05/01");
        std::strcpy(t.referenceTime, "09:15");
        std::strcpy(qmk.shell.workPath, "D:\\R.RPT");
    }
    // That comparison's report.
    std::string report(const std::vector<Entry>& reference, const std::vector<Entry>& current) {
        prepare(reference, current);
        EXPECT_TRUE(writer.write(referenceFile));
        closeTrackerFile(referenceFile);
        const std::vector<uint8_t> bytes = hostBytes("R.RPT");
        return {bytes.begin(), bytes.end()};
    }

    // Only CR LF ends a line, so a form feed stays in its line and makes it one character longer.
    // "A\r\n\r\nB" gives "A", "" and "B", and a final CR LF adds no empty line.
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find("\r\n", at);
            if (end == std::string::npos) end = text.size();
            out.push_back(text.substr(at, end - at));
            // Without a final CR LF this steps past the end: for "ab", end is 2 and at becomes 4,
            // which the loop condition still stops.
            at = end + 2;
        }
        return out;
    }
};

// Given as both states, these entries yield no changes. README.TXT is the second file record of
// the reference, which the test of a stopped comparison counts on.
const std::vector<Entry> disk = {{"D:\\DOS\\", "FORMAT.COM", 100}, {"D:\\", "README.TXT", 5}};

TEST_F(ReportTest, NoChangesGiveThreePagesOfHeadersAndHeadings) {
    const std::string text = report(disk, disk);
    expectFixture(text, "tracker/fixtures/no_changes.rpt");
    EXPECT_EQ(text.substr(0, 2), "\r\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2);
    EXPECT_EQ(writer.reportedTotal(), 0u);
}

TEST_F(ReportTest, EntriesBriefAndDetailed) {
    const std::vector<Entry> before = {{"D:\\", "SIZES.DAT", 0, 0x21, dosTime(23, 59, 58), dosDate(2001, 12, 31)},
                                       {"D:\\", "GONE.TXT", 7}};
    const std::vector<Entry> after = {{"D:\\", "SIZES.DAT", 123456789, 0x27, dosTime(0, 1), dosDate(1980, 1, 1)},
                                      {"D:\\NEWDIR\\", "FRESH.EXE", 1234}};
    std::vector<std::string> l = lines(report(before, after));
    const std::string dashes(80, '-');
    auto at = [&](const std::string& line, int column, const std::string& text) {
        return line.substr(static_cast<size_t>(column), text.size()) == text;
    };
    // Modified: separator, name line, current and recorded state.
    auto modified = std::find_if(l.begin(), l.end(), [](const std::string& s) { return s.find(" Modified: ") == 2; });
    ASSERT_NE(modified, l.end());
    EXPECT_EQ(*modified, "--" + std::string(" Modified: ") + std::string(67, '-'));
    EXPECT_EQ(modified[1], std::string(13, ' ') + "SIZES.DAT   " + "   D:\\" + std::string(49, ' '));
    const std::string current = modified[2];
    const std::string was = modified[3];
    EXPECT_TRUE(at(current, 26, "Current:"));
    EXPECT_TRUE(at(current, 37, "80/01/01  00:01  ASHR 123,456,789"));
    EXPECT_EQ(current.rfind('9'), 69u);
    EXPECT_EQ(current.find("123,"), 59u);  // a nine-digit size begins in column 59
    EXPECT_TRUE(at(was, 26, "    Was:"));
    EXPECT_TRUE(at(was, 37, "01/12/31  23:59  A  R"));
    EXPECT_EQ(was[69], '0');
    EXPECT_EQ(was.find_last_not_of(' '), 69u);
    // New and Missing: three lines each.
    auto fresh = std::find_if(l.begin(), l.end(), [](const std::string& s) { return s.find("FRESH.EXE") == 13; });
    ASSERT_NE(fresh, l.end());
    EXPECT_TRUE(at(fresh[-1], 2, " New File: "));
    EXPECT_TRUE(at(*fresh, 28, "D:\\NEWDIR\\"));
    EXPECT_TRUE(at(fresh[1], 26, "Current:"));
    auto gone = std::find_if(l.begin(), l.end(), [](const std::string& s) { return s.find("GONE.TXT") == 13; });
    ASSERT_NE(gone, l.end());
    EXPECT_TRUE(at(gone[-1], 2, "  Missing: "));
    EXPECT_TRUE(at(gone[1], 26, "    Was:"));
    EXPECT_EQ(writer.reportedTotal(), 3u);
    for (const std::string& line : l) EXPECT_TRUE(line.empty() || line.size() == 80 || line.size() == 81) << line;

    // Brief entries are the name line alone; program files only drops the text file.
    listFree(qmk.tracker.directoryTable);
    listFree(qmk.tracker.fileTable);
    listFree(qmk.tracker.trackerDirectories);
    qmk.shell.switches.detailModifiedOn = false;
    qmk.tracker.programFilesOnly = true;
    l = lines(report(before, after));
    EXPECT_EQ(std::count_if(l.begin(), l.end(), [](const std::string& s) { return s.find(" Modified: ") == 2; }), 0);
    EXPECT_EQ(std::count_if(l.begin(), l.end(), [](const std::string& s) {
                  return s.size() == 80 && s.compare(0, 13, std::string(13, ' ')) == 0 && s[13] != ' ';
              }),
              1);
    EXPECT_EQ(writer.reportedTotal(), 1u);
}

TEST_F(ReportTest, LongPathsAreCutAtTheLastColumn) {
    const std::string path = "D:\\" + std::string(8, 'A') + "\\" + std::string(8, 'B') + "\\" + std::string(8, 'C') +
                             "\\" + std::string(8, 'D') + "\\" + std::string(8, 'E') + "\\" + std::string(8, 'F') + "\\";
    // The path has 3 + 6 * 9 = 57 characters, but from column 28 only 80 - 28 = 52 fit. A shorter
    // path would not reach the cut.
    ASSERT_GT(path.size(), 52u);
    qmk.shell.switches.detailModifiedOn = false;
    const std::vector<std::string> l = lines(report({}, {{path, "X.TXT", 1}}));
    auto entry = std::find_if(l.begin(), l.end(), [](const std::string& s) { return s.find("X.TXT") == 13; });
    ASSERT_NE(entry, l.end());
    EXPECT_EQ(entry->size(), 80u);
    EXPECT_EQ(entry->substr(28), path.substr(0, 52));
}

TEST_F(ReportTest, PagesBreakAtThePageLength) {
    qmk.shell.switches.detailModifiedOn = false;
    qmk.shell.switches.pageLength = 11;
    // With the other two sections off, the form feeds counted below come from the New section
    // alone.
    qmk.shell.switches.reportModifiedOn = false;
    qmk.shell.switches.reportMissingOn = false;
    const std::string text = report({}, {{"D:\\", "A", 1}, {"D:\\", "B", 1}, {"D:\\", "C", 1}});
    // The first entry starts a new page at once, so every entry has a page of its own.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 3);
    const std::vector<std::string> l = lines(text);
    int entries = 0;
    for (size_t i = 0; i < l.size(); ++i) {
        if (l[i].size() == 80 && l[i].compare(0, 13, std::string(13, ' ')) == 0 && l[i][13] != ' ') {
            ++entries;
            // The heading two lines above each entry shows that it is repeated on every page an
            // entry starts.
            EXPECT_EQ(l[i - 2].substr(0, 34), " =======> New Files <============ ");
        }
    }
    EXPECT_EQ(entries, 3);
    // One page without entries and three with one each make four pages, hence three form feeds and
    // a last page number of 4.
    EXPECT_NE(text.find("- 0004 -"), std::string::npos);
}

// Counted from one form feed to the next, no page is longer than the page length, for every
// length, section and entry form; a length too short for the header and one entry gets pages
// of exactly those. Every change is still written, once.
TEST_F(ReportTest, NoPageIsLongerThanThePageLength) {
    std::vector<Entry> before, after;
    constexpr int perKind = 200;  // enough to fill a second page of the longest brief pages
    for (int i = 0; i < perKind; ++i) {
        const std::string n = std::to_string(1000 + i);
        before.push_back({"D:\\", "M" + n + ".TXT", 1});
        after.push_back({"D:\\", "M" + n + ".TXT", 2});
        before.push_back({"D:\\", "G" + n + ".TXT", 1});
        after.push_back({"D:\\", "N" + n + ".TXT", 1});
    }
    prepare(before, after);
    TrackerData& t = qmk.tracker;
    ConfigSwitches& options = qmk.shell.switches;
    struct Sections {
        bool modified, added, missing;
    };
    // Each section's pages come out alike whatever else is on; the file's first page has one line
    // more (the empty line it begins with).
    const Sections sets[] = {{true, true, true}, {false, true, false}, {false, false, true}};
    const std::pair<std::string, int> headings[] = {
        {" =======> Modified Files <======= ", 4}, {" =======> New Files <============ ", 3},
        {" =======> Missing Files <======== ", 3}};
    for (const Sections& set : sets)
        for (const bool detailed : {false, true})
            for (uint16_t length = 1; length <= 99; ++length) {
                options.reportModifiedOn = set.modified;
                options.reportNewOn = set.added;
                options.reportMissingOn = set.missing;
                options.detailModifiedOn = detailed;
                options.pageLength = length;
                closeTrackerFile(referenceFile);
                listFree(t.trackerDirectories);
                listCreate(t.trackerDirectories);
                ASSERT_TRUE(readTrackerDirectories(referenceFile, t.trackerDirectories, "D:\\REF.QMK"));
                ASSERT_TRUE(writer.write(referenceFile));
                const std::vector<uint8_t> bytes = hostBytes("R.RPT");
                const std::string text(bytes.begin(), bytes.end());
                const std::string where = " length " + std::to_string(length) + (detailed ? " detailed" : " brief") +
                                          " sections " + std::to_string(set.modified) +
                                          std::to_string(set.added) + std::to_string(set.missing);
                int entries = 0;
                size_t start = 0;
                for (int page = 0; start <= text.size(); ++page) {
                    size_t end = text.find('\f', start);
                    if (end == std::string::npos) end = text.size();
                    const std::vector<std::string> l = lines(text.substr(start, end - start));
                    int entryLines = 0;
                    for (const auto& [heading, detailLines] : headings)
                        for (const std::string& line : l)
                            if (line.compare(0, heading.size(), heading) == 0) entryLines = detailed ? detailLines : 1;
                    ASSERT_NE(entryLines, 0) << "page " << page << where;
                    const int onPage = static_cast<int>(std::count_if(l.begin(), l.end(), [](const std::string& s) {
                        return s.size() == 80 && s.compare(0, 13, std::string(13, ' ')) == 0 && s[13] != ' ';
                    }));
                    const size_t header = page == 0 ? 9 : 8;  // up to the heading's empty line, and the closing one
                    EXPECT_LE(l.size(), std::max<size_t>(length, header + static_cast<size_t>(entryLines)))
                        << "page " << page << where;
                    if (l.size() > length) {
                        EXPECT_EQ(onPage, 1) << "page " << page << where;
                    }
                    entries += onPage;
                    start = end + 1;
                }
                EXPECT_EQ(entries, perKind * (set.modified + set.added + set.missing)) << where;
                EXPECT_EQ(writer.reportedTotal(), static_cast<uint32_t>(entries)) << where;
            }
}

TEST_F(ReportTest, AllSectionsOffGiveAnEmptyFile) {
    qmk.shell.switches.reportModifiedOn = qmk.shell.switches.reportNewOn = qmk.shell.switches.reportMissingOn = false;
    // Compared with an empty state both files of disk are missing, so the empty text is due to the
    // switches and not to a lack of changes.
    EXPECT_EQ(report(disk, {}), "");
}

// A report of a comparison that the reference cut short says so in every section it cut, and a
// replaced report of it never takes the old one's place.
TEST_F(ReportTest, AStoppedComparisonSaysWhereInEachSectionAndReplacesNothing) {
    TrackerData& t = qmk.tracker;
    prepare(disk, disk);
    closeTrackerFile(referenceFile);
    std::vector<uint8_t> bytes = hostBytes("REF.QMK");
    putWord(&bytes[82 * 2 + 2 + 26 + 12], 0xFFFF);  // README.TXT, the second record, names no folder
    writeBytes("REF.QMK", bytes);
    auto reopen = [&] {
        listFree(t.trackerDirectories);
        listCreate(t.trackerDirectories);
        ASSERT_TRUE(readTrackerDirectories(referenceFile, t.trackerDirectories, "D:\\REF.QMK"));
    };
    reopen();
    EXPECT_TRUE(writer.write(referenceFile));
    closeTrackerFile(referenceFile);
    const std::vector<uint8_t> written = hostBytes("R.RPT");
    const std::vector<std::string> l = lines({written.begin(), written.end()});
    const std::string stopped = " *** Comparison stopped at file record 2 of D930501A.QMK: damaged ***";
    EXPECT_EQ(std::count(l.begin(), l.end(), stopped + std::string(80 - stopped.size(), ' ')), 3);
    // The current README.TXT is not "new": the merge never got past the damage.
    EXPECT_EQ(std::count_if(l.begin(), l.end(), [](const std::string& s) { return s.find("README.TXT") != s.npos; }), 0);

    writeBytes("OLD.RPT", {'o', 'l', 'd'});
    reopen();
    std::strcpy(qmk.shell.workPath, "D:\\OLD.RPT");
    qmk.shell.alertPending = 0;
    EXPECT_FALSE(writer.write(referenceFile, ReportTarget::replaceFile));
    EXPECT_EQ(hostBytes("OLD.RPT"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(qmk.shell.alertPending, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 3);  // no temporary file
}

TEST_F(ReportTest, AReportThatCannotBeCreatedIsRefused) {
    openReference(disk);
    buildTables(disk);
    std::strcpy(qmk.shell.workPath, "D:\\NOFOLDER\\R.RPT");
    EXPECT_FALSE(writer.write(referenceFile));
    EXPECT_EQ(alertText(), " Error! Can't create report file. Try a different report drive.");
}

TEST_F(ReportTest, AReportThatCannotBeWrittenEndsTheProgramWithCode8) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    openReference(disk);
    buildTables(disk);
    std::strcpy(qmk.shell.workPath, "D:\\R.RPT");
    platform::faults::limitWrites("D:\\R.RPT", 10);
    EXPECT_EXIT(writer.write(referenceFile), ::testing::ExitedWithCode(8), "");
}

TEST_F(ReportTest, PrintingSendsTheFileAndAFormFeed) {
    setField(qmk.tracker.reportField, "D:\\R.RPT");
    struct Case {
        std::vector<uint8_t> file;
        std::vector<uint8_t> printed;
    } cases[] = {
        {{}, {0x0C}},
        {{'a', '\r', '\n'}, {'a', '\r', '\n', 0x0C}},
    };
    for (const Case& c : cases) {
        writeBytes("R.RPT", c.file);
        // The port file is removed and the machine restarted for each case, so the bytes compared
        // are those of one print. The empty file shows that the form feed is sent even when there
        // is no text.
        fs::remove(root / "LPT1.OUT");
        restartMachine();
        printFile(0);
        EXPECT_EQ(hostBytes("LPT1.OUT"), c.printed);
    }
    // The menu prints on the chosen port and comes back until the user continues.
    fs::remove(root / "LPT1.OUT");
    restartMachine();
    // Down and Enter print on LPT1, then Up and Enter leave the menu. R.RPT still holds the last
    // case above, and one copy of it in the output shows that the second Enter did not print
    // again.
    platform::headless::pushKeys({0x5000, 0x1C0D, 0x4800, 0x1C0D});
    printReport();
    EXPECT_EQ(hostBytes("LPT1.OUT"), (std::vector<uint8_t>{'a', '\r', '\n', 0x0C}));
}

TEST_F(ReportTest, PrintingProblemsShowTheirNotice) {
    // Each notice waits for a key; a taken key shows that it was on the screen.
    setField(qmk.tracker.reportField, "D:\\NONE.RPT");
    platform::headless::pushKeys({0x1C0D});
    printFile(0);
    EXPECT_EQ(platform::headless::pendingKeys(), 0u);

    writeBytes("R.RPT", {'a', 'b'});
    setField(qmk.tracker.reportField, "D:\\R.RPT");
    platform::headless::pushKeys({0x1C0D});
    printFile(1);  // no LPT2 on this PC
    EXPECT_EQ(platform::headless::pendingKeys(), 0u);
    EXPECT_EQ(dos::memoryInUse(), 0u);  // the print buffer is given back

    // LPT2 into a folder that is not there: the port is not ready, and says so by its name;
    // Cancel (Esc) there, then the printer's notice.
    lpt2 = (root / "NONE" / "LPT2.OUT").string();
    restartMachine();
    installCriticalErrorHandler();
    platform::headless::pushKeys({0x011B, 0x1C0D});
    printFile(1);
    dos::setCriticalErrorHandler(nullptr);
    EXPECT_EQ(platform::headless::pendingKeys(), 0u);
    const std::string message(qmk.lib.criticalMessage.text, sizeof qmk.lib.criticalMessage.text);
    EXPECT_EQ(message.substr(0, message.find_last_not_of(' ') + 1), "Printer Not Ready on LPT2");
}

}  // namespace
