// Create and determine from their dialogs, driven by keys: the whole road of a comparison, the
// dialog checks with their alerts and cursor, and every way out giving the tables back.
#include <sys/stat.h>
#include <cstring>
#include <functional>
#include "platform/pc/critical_error.h"
#include "platform/terminal/headless.h"
#include "platform/pc/detail/key_table.h"
#include "runtime/dos_services.h"
#include "runtime/text.h"
#include "tracker/determine.h"
#include "tracker/report.h"
#include "tracker/scanner.h"
#include "tracker_fixture.h"

namespace {

using platform::headless::pendingKeys;
using platform::headless::pushKeys;
using platform::headless::pushText;

using namespace platform::keys;
constexpr uint16_t esc = escKey, enter = enterKey, ctrlEnter = ctrlEnterKey, tab = tabKey;
const uint16_t del = specialKey(Special::del, 0), down = specialKey(Special::down, 0);
uint16_t k(char c) { return platform::keys::asciiKey(static_cast<uint8_t>(c)); }

std::string shownReport;  // workPath when the report was handed to the lister
std::string alertAtView;
bool recordView() {
    shownReport = qmk.shell.workPath;
    return true;
}

// E: also takes the printer output.
class DetermineTest : public FoldersOnETest {
protected:
    void configure(platform::MachineConfig& config) override {
        FoldersOnETest::configure(config);
        config.lpt1 = (eRoot / "LPT1.OUT").string();
        config.lpt2 = "";
    }
    void SetUp() override {
        FoldersOnETest::SetUp();
        shownReport.clear();
        viewReportHook = recordView;
        makeFile("DOS/FORMAT.COM", 100);
        makeFile("DOS/README.TXT", 5);
        makeFile("AUTOEXEC.BAT", 30);
        makeFile("OLD/MOVED.DAT", 7);
        makeFile("SAME.TXT", 1);
        freeHandle = nextHandle();
    }
    void TearDown() override {
        viewReportHook = nullptr;
        FoldersOnETest::TearDown();
    }

    // Keys that empty a field of this width and type the text into it.
    static void retype(size_t width, const std::string& text) {
        pushKeys(std::vector<uint16_t>(width, del));
        pushText(text);
    }
    // A tracker file of the drives as they are now, through the create dialog, dated `when`.
    void createReference(const std::string& name, time_t when = 736511400 /* 1993-05-04 10:30 */) {
        pushKeys({tab, tab});
        retype(9, name);
        pushKeys({ctrlEnter, enter});  // the dialog, then the directory view
        createTrackerFile();
        const fs::path file = eRoot / "TRK" / "PC1" / (name + ".QMK");
        ASSERT_TRUE(fs::exists(file));
        setHostTime(file, when);
    }
    static void setHostTime(const fs::path& file, time_t when) {
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
    // Modified (size), attributes only, deleted, moved to another folder, added.
    void changeFiles() {
        makeFile("DOS/FORMAT.COM", 120);
        chmod((root / "DOS/README.TXT").c_str(), 0444);
        fs::remove(root / "AUTOEXEC.BAT");
        fs::create_directories(root / "NEW");
        fs::rename(root / "OLD/MOVED.DAT", root / "NEW/MOVED.DAT");
        makeFile("ADDED.TXT", 12);
    }
    // The handle DOS gives the next file opened: the same as at the start while no file is left open.
    static uint16_t nextHandle() {
        uint16_t handle = 0;
        EXPECT_TRUE(fileOpenRead("D:\\SAME.TXT", handle));
        fileClose(handle);
        return handle;
    }
    uint16_t freeHandle = 0;
    // Nothing of the operation is left: no table, no open tracker file.
    void expectReleased() const {
        const TrackerData& t = qmk.tracker;
        EXPECT_EQ(t.directoryTable.firstBlock, 0u);
        EXPECT_EQ(t.fileTable.firstBlock, 0u);
        EXPECT_EQ(t.trackerDirectories.firstBlock, 0u);
        EXPECT_EQ(t.trackerList.firstBlock, 0u);
        EXPECT_EQ(nextHandle(), freeHandle);
    }
    // Names of the entries of one report section, in report order.
    static std::vector<std::string> section(const std::string& report, const std::string& label) {
        std::vector<std::string> names;
        size_t at = 0;
        while ((at = report.find("\r\n", at)) != std::string::npos) {
            at += 2;
            if (report.compare(at, 2 + label.size(), "--" + label) != 0) continue;
            const size_t line = report.find("\r\n", at) + 2;
            std::string name = report.substr(line + 13, 12);
            names.push_back(name.substr(0, name.find(' ')) + " " +
                            report.substr(line + 28, report.find(' ', line + 28) - line - 28));
        }
        return names;
    }
};

TEST_F(DetermineTest, FreshScanReportsSavesShowsAndPrintsTheChanges) {
    createReference("REF");
    expectReleased();
    // The reference is compared from another folder; the scan is still saved in the configured one.
    fs::create_directories(eRoot / "OTHER" / "PC1");
    fs::copy_file(eRoot / "TRK/PC1/REF.QMK", eRoot / "OTHER/PC1/REF.QMK");
    setHostTime(eRoot / "OTHER/PC1/REF.QMK", 736511400);
    setField(qmk.tracker.folderField, "E:\\OTHER");
    changeFiles();

    pushKeys({tab, tab, tab, tab});
    pushText("Y");                     // save the scan, under the default name
    pushKeys({ctrlEnter, enter});      // the dialog; REF.QMK in the chooser
    pushKeys({enter});                 // the directory view of the saved scan
    pushKeys({down, enter, esc});      // print on LPT1, then continue without printing
    determineChanges();
    EXPECT_EQ(pendingKeys(), 0u);
    expectReleased();

    const std::string report = eText("RPT/HARDDRIV.RPT");
    expectFixture(report, "tracker/fixtures/determine_scan.rpt");
    EXPECT_EQ(section(report, " Modified: "), (std::vector<std::string>{"FORMAT.COM D:\\DOS\\", "README.TXT D:\\DOS\\"}));
    EXPECT_EQ(section(report, " New File: "), (std::vector<std::string>{"ADDED.TXT D:\\", "MOVED.DAT D:\\NEW\\"}));
    EXPECT_EQ(section(report, "  Missing: "), (std::vector<std::string>{"AUTOEXEC.BAT D:\\", "MOVED.DAT D:\\OLD\\"}));
    EXPECT_EQ(eText("LPT1.OUT"), report + "\f");  // the printing ends with a form feed
    EXPECT_EQ(shownReport, "E:\\RPT\\HARDDRIV.RPT");
    EXPECT_TRUE(fs::exists(eRoot / "TRK/PC1/D930504A.QMK"));
    EXPECT_FALSE(fs::exists(eRoot / "OTHER/PC1/D930504A.QMK"));
}

TEST_F(DetermineTest, TwoTrackerFilesAreComparedWithoutAScanOrASave) {
    createReference("FIRST");
    changeFiles();
    createReference("SECOND", 736675500 /* 1993-05-06 08:05 */);
    platform::headless::setDateTime(1993, 5, 9, 12, 0);

    pushKeys({tab, tab, tab});
    pushText("NY");                    // no scan, and "save" (which a two-file comparison ignores)
    pushKeys({ctrlEnter});
    pushKeys({down, enter});           // reference: FIRST.QMK (below SECOND.QMK)
    pushKeys({enter});                 // second: SECOND.QMK
    pushKeys({enter});                 // no printing (an Esc waiting now would stop the report)
    determineChanges();
    EXPECT_EQ(pendingKeys(), 0u);
    expectReleased();

    const std::string report = eText("RPT/HARDDRIV.RPT");
    EXPECT_EQ(section(report, " Modified: ").size(), 2u);
    EXPECT_EQ(section(report, " New File: ").size(), 2u);
    EXPECT_EQ(section(report, "  Missing: ").size(), 2u);
    // "As Of" is the second file's time of writing, the tracker date the reference's.
    const std::string asOf = report.substr(report.find("As Of:"), 78);
    EXPECT_EQ(asOf.substr(7, 17), "05/06/93 at 08:05");
    EXPECT_EQ(asOf.substr(60, 17), "05/04/93 at 10:30");
    EXPECT_FALSE(fs::exists(eRoot / "TRK/PC1/D930509A.QMK"));
    EXPECT_EQ(shownReport, "E:\\RPT\\HARDDRIV.RPT");
}

// A file is its host path: an upper-case twin that takes an untouched file's plain name is the
// one new file, against the scan and against a second tracker file. A reference without its
// names is matched by DOS path, and the alert line says so.
TEST_F(DetermineTest, FilesAreMatchedByHostPathWhereBothSidesKnowTheirNames) {
    makeFile("Lock", 1);
    createReference("FIRST");
    makeFile("LOCK", 2);
    createReference("SECOND", 736675500 /* 1993-05-06 08:05 */);
    const std::string warning = " Warning: no host names for a tracker file; files matched by DOS path.";
    const struct {
        const char* what;
        std::vector<uint16_t> keys;
        bool names;
        std::vector<std::string> modified, added;
    } cases[] = {
        {"against the scan", {ctrlEnter, down, enter, enter}, true, {}, {"LOCK D:\\"}},
        {"against a second file", {tab, tab, tab, k('N'), ctrlEnter, down, enter, enter, enter}, true, {}, {"LOCK D:\\"}},
        {"a reference without names", {ctrlEnter, down, enter, enter}, false, {"LOCK D:\\"}, {"LO5CD6~1 D:\\"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.names) fs::remove(eRoot / "TRK/PC1/FIRST.QMN");
        fs::remove(eRoot / "RPT/HARDDRIV.RPT");
        std::memset(qmk.shell.alertText.text, ' ', sizeof qmk.shell.alertText.text);
        qmk.shell.alertPending = 0;
        pushKeys(c.keys);
        determineChanges();
        EXPECT_EQ(pendingKeys(), 0u);
        expectReleased();
        const std::string report = eText("RPT/HARDDRIV.RPT");
        EXPECT_EQ(section(report, " Modified: "), c.modified);
        EXPECT_EQ(section(report, " New File: "), c.added);
        EXPECT_EQ(section(report, "  Missing: "), std::vector<std::string>{});
        EXPECT_EQ(alertText(), c.names ? "" : warning);
    }
}

// Each check posts its alert and shows its dialog again, with the cursor on the field to mend:
// the mending keys land in that field and the operation goes on (here to Esc in the chooser).
TEST_F(DetermineTest, DialogChecksPostTheirAlertAndPutTheCursorOnTheFieldToMend) {
    struct Case {
        const char* what;
        void (*operation)();
        std::function<void()> prepare;
        std::vector<uint16_t> keys;
        const char* alert;
        std::function<void()> expect;
    };
    auto keys = [](std::initializer_list<std::vector<uint16_t>> parts) {
        std::vector<uint16_t> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    auto typed = [](size_t width, const std::string& text) {
        std::vector<uint16_t> out(width, del);
        for (char c : text) out.push_back(k(c));
        return out;
    };
    TrackerData& t = qmk.tracker;
    const Case cases[] = {
        // A refused name puts the cursor on the name field: the new name goes there, and the
        // scan is saved under it (Enter leaves the directory view).
        {"create: name with a dash, mended in the name field", createTrackerFile, [] {},
         keys({{tab, tab}, typed(9, "D9305-04"), {ctrlEnter}, typed(9, "Z1"), {ctrlEnter, enter}}),
         " Error - Filename can only contain A-Z or 0-9. Correct and Retry.",
         [&] {
             EXPECT_TRUE(fs::exists(eRoot / "TRK/PC1/Z1.QMK"));
             EXPECT_EQ(fieldWord(t.createFolderField.text, 33), "E:\\TRK\\");
         }},
        // The ninth character fills the dialog's last field, which completes the dialog.
        {"create: nine letters, mended in the name field", createTrackerFile, [] {},
         keys({{tab, tab}, typed(9, "ABCDEFGHI"), typed(9, "Z2"), {ctrlEnter, enter}}),
         " Error - Filename can have at most 8 characters. Correct and Retry.",
         [&] {
             EXPECT_TRUE(fs::exists(eRoot / "TRK/PC1/Z2.QMK"));
             EXPECT_FALSE(fs::exists(eRoot / "TRK/PC1/ABCDEFGH.QMK"));
         }},
        {"create: nine letters in a folder not yet made: refused before the folder is offered",
         createTrackerFile, [] { setConfigText(qmk.shell.config.scanDirectory, "E:\\NONE\\"); },
         keys({{tab, tab}, typed(9, "ABCDEFGHI"), {esc}}),
         " Error - Filename can have at most 8 characters. Correct and Retry.",
         [&] { EXPECT_FALSE(fs::exists(eRoot / "NONE")); }},
        {"create: today's file exists, not replaced", createTrackerFile,
         [&] { std::ofstream(eRoot / "TRK/PC1/D930504A.QMK") << "old"; }, keys({{ctrlEnter, k('N'), esc}}),
         " Enter a Different Scan File Name.", [&] { EXPECT_EQ(eText("TRK/PC1/D930504A.QMK"), "old"); }},
        {"create: folder missing, not created", createTrackerFile,
         [] { setConfigText(qmk.shell.config.scanDirectory, "E:\\NONE\\"); }, keys({{ctrlEnter, k('N'), esc}}),
         " Enter a Different Scan Directory or PC Name and Retry.",
         [&] { EXPECT_FALSE(fs::exists(eRoot / "NONE")); }},
        {"determine: tracker folder missing, mended in field 1", determineChanges,
         [&] { setField(t.folderField, "E:\\NONE"); }, keys({{ctrlEnter}, typed(38, "E:\\TRK"), {ctrlEnter, esc}}),
         " Error - Scan Directory / PC Name Not Found.",
         [&] {
             EXPECT_EQ(fieldWord(t.folderField.text, 38), "E:\\TRK");
             EXPECT_FALSE(fs::exists(eRoot / "NONE"));  // not even offered
         }},
        {"determine: report folder missing, mended in field 3", determineChanges,
         [&] { setField(t.reportField, "E:\\NOPE\\R.RPT"); },
         keys({{ctrlEnter}, typed(38, "E:\\RPT\\R.RPT"), {ctrlEnter, esc}}),
         " Path Not Found. Enter an Existing Report Path.",
         [&] { EXPECT_EQ(fieldWord(t.reportField.text, 38), "E:\\RPT\\R.RPT"); }},
        {"determine: report exists, not replaced, mended in field 3", determineChanges,
         [&] { std::ofstream(eRoot / "RPT/HARDDRIV.RPT") << "old"; },
         keys({{ctrlEnter, k('N')}, typed(38, "E:\\RPT\\NEW.RPT"), {ctrlEnter, esc}}), " Re-enter Report Filename.",
         [&] {
             EXPECT_EQ(fieldWord(t.reportField.text, 38), "E:\\RPT\\NEW.RPT");
             EXPECT_EQ(eText("RPT/HARDDRIV.RPT"), "old");
         }},
        {"determine: save name refused, mended in the name field", determineChanges, [] {},
         keys({{tab, tab, tab, tab, k('Y'), tab}, typed(9, "D9305-04"), {ctrlEnter}, typed(9, "Z3"), {ctrlEnter, esc}}),
         " Error - Filename can only contain A-Z or 0-9. Correct and Retry.",
         [&] {
             EXPECT_EQ(fieldWord(t.saveNameField.text, 9), "Z3");
             EXPECT_EQ(t.saveScanField.text[0], 'Y');
         }},
        // The name is checked before the report's replacement is asked: the Y answers the
        // question only once the name is mended.
        {"determine: nine-letter save name refused before the report question", determineChanges,
         [&] { std::ofstream(eRoot / "RPT/HARDDRIV.RPT") << "old"; },
         keys({{tab, tab, tab, tab, k('Y'), tab}, typed(9, "ABCDEFGHI"), typed(9, "Z4"), {ctrlEnter, k('Y'), esc}}),
         " Error - Filename can have at most 8 characters. Correct and Retry.",
         [&] {
             EXPECT_EQ(fieldWord(t.saveNameField.text, 9), "Z4");
             EXPECT_EQ(eText("RPT/HARDDRIV.RPT"), "old");  // Esc in the chooser: no report yet
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t = TrackerData{};
        setConfigText(qmk.shell.config.scanDirectory, "E:\\TRK\\");
        fs::remove(eRoot / "TRK/PC1/D930504A.QMK");
        fs::remove(eRoot / "RPT/HARDDRIV.RPT");
        std::memset(qmk.shell.alertText.text, ' ', sizeof qmk.shell.alertText.text);
        c.prepare();
        pushKeys(c.keys);
        c.operation();
        EXPECT_EQ(pendingKeys(), 0u);
        EXPECT_EQ(alertText(), c.alert);
        c.expect();
        expectReleased();
    }
}

// Esc puts back every field of the dialog as the operation opened it, whatever was typed or
// refused meanwhile, so a cancelled value never drives the next run; values of a dialog that
// went through stay for the next time.
TEST_F(DetermineTest, EscLeavesTheDialogAsItOpened) {
    TrackerData& t = qmk.tracker;
    auto word = [](const auto& field) { return fieldWord(field.text, sizeof field.text); };
    pushKeys({tab, k('q'), esc});
    determineChanges();
    EXPECT_EQ(word(t.pcNameField), "PC1");
    pushKeys({ctrlEnter, esc});  // goes through to the chooser
    determineChanges();
    EXPECT_EQ(alertText(), "");

    retype(38, "E:\\NONE");
    pushKeys({ctrlEnter, tab, k('Y'), esc});  // refused, then more typed, then Esc
    determineChanges();
    EXPECT_EQ(alertText(), " Error - Scan Directory / PC Name Not Found.");
    EXPECT_EQ(word(t.folderField), "E:\\TRK\\");
    EXPECT_EQ(word(t.pcNameField), "PC1");

    pushKeys({tab, tab});
    retype(38, "E:\\RPT\\MINE.RPT");
    pushKeys({ctrlEnter, esc});
    determineChanges();
    EXPECT_EQ(word(t.reportField), "E:\\RPT\\MINE.RPT");

    retype(33, "E:\\ELSEWHERE");
    pushKeys({tab});
    retype(8, "PC9");
    pushKeys({esc});
    createTrackerFile();
    EXPECT_EQ(word(t.createFolderField), "E:\\TRK\\");
    EXPECT_EQ(word(t.createPcNameField), "PC1");
    EXPECT_EQ(pendingKeys(), 0u);
    expectReleased();
}

// An aborted report never takes the report's name: the earlier report (or none) stays.
TEST_F(DetermineTest, EscDuringTheScanOrTheReportStopsWithItsAlert) {
    createReference("REF");
    changeFiles();
    createReference("LATER");
    struct Case {
        const char* what;
        void (*operation)();
        const char* earlierReport;  // nullptr: no report file before
        std::vector<uint16_t> keys;  // ending in the Esc that the scan or the report sees
        const char* alert;
    } cases[] = {
        {"create", createTrackerFile, nullptr, {tab, tab, k('X'), ctrlEnter, esc},
         " Escape used during scan. Procedure Terminated."},
        {"determine scan", determineChanges, nullptr, {ctrlEnter, enter, esc},
         " Escape used during scan. Procedure Terminated."},
        {"determine report", determineChanges, nullptr, {tab, tab, tab, k('N'), ctrlEnter, enter, down, enter, esc},
         " Escape Key use Detected. Report creation aborted."},
        {"determine report over an earlier one", determineChanges, "AN EARLIER REPORT\r\n",
         {tab, tab, tab, k('N'), ctrlEnter, k('Y'), enter, down, enter, esc},
         " Escape Key use Detected. Report creation aborted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(eRoot / "RPT/HARDDRIV.RPT");
        if (c.earlierReport) std::ofstream(eRoot / "RPT/HARDDRIV.RPT", std::ios::binary) << c.earlierReport;
        shownReport.clear();
        pushKeys(c.keys);
        c.operation();
        EXPECT_EQ(alertText(), c.alert);
        if (c.earlierReport)
            EXPECT_EQ(eText("RPT/HARDDRIV.RPT"), c.earlierReport);
        else
            EXPECT_FALSE(fs::exists(eRoot / "RPT/HARDDRIV.RPT"));
        EXPECT_EQ(std::distance(fs::directory_iterator(eRoot / "RPT"), fs::directory_iterator()),
                  c.earlierReport ? 1 : 0);
        EXPECT_TRUE(shownReport.empty());  // neither shown nor printed
        EXPECT_FALSE(fs::exists(eRoot / "TRK/PC1/X930504A.QMK"));
        expectReleased();
        platform::headless::clearKeys();  // the Esc the scan saw stays waiting
    }
}

// Folders that a scan could not read are counted on the alert line after create and determine
// and below a fresh scan's report; a report of two files says nothing of an earlier scan.
TEST_F(DetermineTest, FoldersThatCouldNotBeReadAreCountedOnTheAlertLineAndInTheReport) {
    platform::faults::setUnreadable("D:\\DOS", true);
    platform::faults::setUnreadable("D:\\OLD", true);
    const std::string counted = "2 folders could not be read in full; their entries were left out.";
    createReference("REF");
    EXPECT_EQ(alertText(), " " + counted);
    createReference("LATER");

    std::memset(qmk.shell.alertText.text, ' ', sizeof qmk.shell.alertText.text);
    pushKeys({ctrlEnter, enter, enter});  // the dialog, the chooser, no printing
    determineChanges();
    EXPECT_EQ(pendingKeys(), 0u);
    EXPECT_EQ(alertText(), " " + counted);
    std::string note = " Note: " + counted;
    note.resize(80, ' ');
    const std::string scanReport = eText("RPT/HARDDRIV.RPT");
    ASSERT_GT(scanReport.size(), note.size() + 4);
    EXPECT_EQ(scanReport.substr(scanReport.size() - note.size() - 4), "\r\n" + note + "\r\n");

    fs::remove(eRoot / "RPT/HARDDRIV.RPT");
    pushKeys({tab, tab, tab, k('N'), ctrlEnter, enter, down, enter, enter});  // REF against LATER
    determineChanges();
    EXPECT_EQ(pendingKeys(), 0u);
    EXPECT_EQ(eText("RPT/HARDDRIV.RPT").find("Note:"), std::string::npos);
    expectReleased();
}

TEST_F(DetermineTest, DamagedTrackerFilesEndTheOperationWithTheReadAlert) {
    createReference("GOOD");
    // Only the separator (a scan that found no drive), and a directory table cut short.
    std::ofstream(eRoot / "TRK/PC1/EMPTY.QMK", std::ios::binary) << "\xFF\xFF";
    std::ofstream(eRoot / "TRK/PC1/CUT.QMK", std::ios::binary) << std::string(50, 'x');
    // Scans of one time: the name orders them.
    for (const char* name : {"GOOD.QMK", "EMPTY.QMK", "CUT.QMK"})
        fs::last_write_time(eRoot / "TRK/PC1" / name, fs::last_write_time(eRoot / "TRK/PC1/GOOD.QMK"));
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;  // chooser lines: GOOD, EMPTY, CUT
    } cases[] = {
        {"reference only a separator", {ctrlEnter, down, enter}},
        {"reference cut", {ctrlEnter, down, down, enter}},
        {"second file cut", {tab, tab, tab, k('N'), ctrlEnter, enter, down, down, enter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(qmk.shell.alertText.text, ' ', sizeof qmk.shell.alertText.text);
        pushKeys(c.keys);
        determineChanges();
        EXPECT_EQ(pendingKeys(), 0u);
        EXPECT_EQ(alertText(), " Error: Dos Could not Read File.");
        EXPECT_FALSE(fs::exists(eRoot / "RPT/HARDDRIV.RPT"));
        expectReleased();
    }
}

// Another user of the report folder planted the report's name as a link to a file of this one:
// replacing the report replaces the link, and the file it pointed to stays as it was.
TEST_F(DetermineTest, AReportNamedByAPlantedLinkReplacesTheLinkItself) {
    createReference("REF");
    changeFiles();
    std::ofstream(eRoot / "SECRET", std::ios::binary) << "secret";
    fs::create_symlink("../SECRET", eRoot / "RPT/HARDDRIV.RPT");
    pushKeys({ctrlEnter, k('Y'), enter, enter});  // the dialog, replace the report, the chooser, no printing
    determineChanges();
    EXPECT_EQ(pendingKeys(), 0u);
    EXPECT_EQ(eText("SECRET"), "secret");
    EXPECT_FALSE(fs::is_symlink(eRoot / "RPT/HARDDRIV.RPT"));
    EXPECT_EQ(section(eText("RPT/HARDDRIV.RPT"), "  Missing: "),
              (std::vector<std::string>{"AUTOEXEC.BAT D:\\", "MOVED.DAT D:\\OLD\\"}));
    EXPECT_EQ(shownReport, "E:\\RPT\\HARDDRIV.RPT");
}

// Damage late in the reference: the report says where the comparison stopped, and the alert
// waits for a key before the report is shown or printed, then stays for the menu.
TEST_F(DetermineTest, AStoppedComparisonIsToldBeforeTheReportIsShown) {
    createReference("REF");
    std::string bytes = eText("TRK/PC1/REF.QMK");
    const size_t fileTable = 82 * 3 + 2;  // D:\ D:\DOS\ D:\OLD\ and the end mark
    bytes[fileTable + 26 * 2 + 12] = bytes[fileTable + 26 * 2 + 13] = '\xFF';  // record 3 names no folder
    std::ofstream(eRoot / "TRK/PC1/REF.QMK", std::ios::binary) << bytes;
    viewReportHook = [] {
        alertAtView = alertText();
        return true;
    };
    pushKeys({ctrlEnter, enter});  // the dialog, the chooser
    pushKeys({enter});             // the alert
    pushKeys({esc});               // no printing
    determineChanges();
    EXPECT_EQ(pendingKeys(), 0u);
    EXPECT_EQ(alertAtView, " Error: Tracker File Damaged; comparison stopped at file record 3.");
    EXPECT_EQ(qmk.shell.alertPending, 1);
    const std::string report = eText("RPT/HARDDRIV.RPT");
    EXPECT_NE(report.find(" *** Comparison stopped at file record 3 of REF.QMK: damaged ***"), std::string::npos);
    expectReleased();
}

// The scan is still saved; the earlier report left in the file is neither shown nor printed as
// if it were this one.
TEST_F(DetermineTest, AReportThatCannotBeCreatedIsNoticedAndTheScanStillSaved) {
    createReference("REF");
    std::ofstream(eRoot / "RPT/HARDDRIV.RPT", std::ios::binary) << "AN EARLIER REPORT\r\n";
    platform::faults::setReadOnlyFolder("E:\\RPT\\", true);
    pushKeys({tab, tab, tab, tab, k('Y'), ctrlEnter});
    pushKeys({k('Y')});  // replace the existing report
    pushKeys({enter});   // the chooser
    pushKeys({enter});   // the no-report notice
    pushKeys({enter});   // the directory view of the saved scan
    pushKeys({enter});   // left for a print choice, which must not come
    determineChanges();
    EXPECT_EQ(pendingKeys(), 1u);
    EXPECT_EQ(alertText(), " Error! Can't create report file. Try a different report drive.");
    EXPECT_TRUE(fs::exists(eRoot / "TRK/PC1/D930504A.QMK"));
    EXPECT_EQ(shownReport, "");
    EXPECT_EQ(eText("RPT/HARDDRIV.RPT"), "AN EARLIER REPORT\r\n");
    expectReleased();
}

TEST_F(DetermineTest, DialogFieldsKeepTheLastEntriesUntilTheConfigureDialogIsUsed) {
    TrackerData& t = qmk.tracker;
    auto text = [](const auto& field) { return std::string(field.text, sizeof field.text); };
    pushKeys({esc});
    determineChanges();
    EXPECT_EQ(fieldWord(t.folderField.text, 38), "E:\\TRK\\");
    EXPECT_EQ(fieldWord(t.pcNameField.text, 8), "PC1");
    EXPECT_EQ(fieldWord(t.reportField.text, 38), "E:\\RPT\\HARDDRIV.RPT");

    // What the user typed stays; the choices and the save name start afresh every time.
    setField(t.folderField, "E:\\MINE");
    setField(t.reportField, "MY.RPT");
    setField(t.scanNowField, "N");
    setField(t.saveNameField, "KEEP");
    pushKeys({esc});
    determineChanges();
    EXPECT_EQ(fieldWord(t.folderField.text, 38), "E:\\MINE");
    EXPECT_EQ(fieldWord(t.reportField.text, 38), "MY.RPT");
    EXPECT_EQ(text(t.scanNowField) + text(t.programFilesField) + text(t.saveScanField), "YNN");
    EXPECT_EQ(fieldWord(t.saveNameField.text, 9), "D930504A");

    setField(t.createFolderField, "E:\\MINE");
    setField(t.createNameField, "KEEP");
    pushKeys({esc});
    createTrackerFile();
    EXPECT_EQ(fieldWord(t.createFolderField.text, 33), "E:\\MINE");
    EXPECT_EQ(fieldWord(t.createNameField.text, 9), "D930504A");

    qmk.shell.configDialogUsed = true;
    pushKeys({esc, esc});
    determineChanges();
    createTrackerFile();
    EXPECT_EQ(fieldWord(t.folderField.text, 38), "E:\\TRK\\");
    EXPECT_EQ(fieldWord(t.reportField.text, 38), "E:\\RPT\\HARDDRIV.RPT");
    EXPECT_EQ(fieldWord(t.createFolderField.text, 33), "E:\\TRK\\");
}

}  // namespace
