// Change detection: the merge of the current tables with the streamed reference tracker file.
#include <cstdio>
#include <cstring>
#include "tracker/compare.h"
#include "tracker/scanner.h"
#include "tracker_fixture.h"

namespace {

struct Found {
    ChangeKind kind;
    std::string name;
    std::string dir;
    bool operator==(const Found&) const = default;
};
void PrintTo(const Found& f, std::ostream* os) { *os << static_cast<int>(f.kind) << " " << f.name << " " << f.dir; }
// Filled by collect, which has no other place to put its results; whoever runs a comparison clears
// it first.
std::vector<Found> found;

// Record fields have a fixed width and are padded with blanks, so the text ends at the first
// blank; a field without one is kept whole.
std::string trimmed(const char* text, size_t n) {
    std::string s(text, n);
    return s.substr(0, s.find(' '));
}

// A new file has only a current record and a missing one only a tracker record, so the side is
// chosen by kind. A modified file has both; its name comes from the tracker record and its folder
// from the current tables.
void collect(const Change& c) {
    const FileRecord* file = c.kind == ChangeKind::newFile ? c.currentFile : c.trackerFile;
    const DirectoryRecord* dir = c.kind == ChangeKind::missing ? c.trackerDirectory : c.currentDirectory;
    found.push_back({c.kind, trimmed(file->fileName, 12), trimmed(dir->dirPath, 60)});
}

// One pass for each kind, in this order, so expected lists name modified files first, then new
// ones, then missing ones.
std::vector<Found> compareAll() {
    found.clear();
    for (ChangeKind kind : {ChangeKind::modified, ChangeKind::newFile, ChangeKind::missing})
        compareSection(referenceFile, kind, collect);
    return found;
}

using CompareTest = TrackerTest;
constexpr auto M = ChangeKind::modified;
constexpr auto N = ChangeKind::newFile;
constexpr auto X = ChangeKind::missing;

// A move has no kind of its own: it shows as a new file in one folder and a missing one in the
// other. Within a kind the expected order is by file name, not by folder. ZZZZ.NEW sorts after
// ZZZ.LOG, so it is still left over when the reference has run out.
TEST_F(CompareTest, ChangesOfEachKind) {
    const std::vector<Entry> before = {
        {"D:\\DOS\\", "FORMAT.COM", 100}, {"D:\\DOS\\", "README.TXT", 5, 0x20},
        {"D:\\", "AUTOEXEC.BAT", 30},     {"D:\\OLD\\", "MOVED.DAT", 7},
        {"D:\\", "ZZZ.LOG", 1},
    };
    struct Case {
        const char* what;
        std::vector<Entry> after;
        bool compareAttributes;
        std::vector<Found> expected;
    } cases[] = {
        {"identical", before, true, {}},
        {"size", {{"D:\\DOS\\", "FORMAT.COM", 101}, before[1], before[2], before[3], before[4]}, true,
         {{M, "FORMAT.COM", "D:\\DOS\\"}}},
        {"time", {before[0], before[1], {"D:\\", "AUTOEXEC.BAT", 30, 0x20, dosTime(11, 0)}, before[3], before[4]},
         true, {{M, "AUTOEXEC.BAT", "D:\\"}}},
        {"attribute only, compared", {before[0], {"D:\\DOS\\", "README.TXT", 5, 0x21}, before[2], before[3], before[4]},
         true, {{M, "README.TXT", "D:\\DOS\\"}}},
        {"attribute only, not compared", {before[0], {"D:\\DOS\\", "README.TXT", 5, 0x21}, before[2], before[3], before[4]},
         false, {}},
        {"moved", {before[0], before[1], before[2], {"D:\\NEW\\", "MOVED.DAT", 7}, before[4]}, true,
         {{N, "MOVED.DAT", "D:\\NEW\\"}, {X, "MOVED.DAT", "D:\\OLD\\"}}},
        {"names after every other", {before[0], before[1], before[2], before[3], {"D:\\", "ZZZZ.NEW", 1}}, true,
         {{N, "ZZZZ.NEW", "D:\\"}, {X, "ZZZ.LOG", "D:\\"}}},
        {"empty current side", {}, true,
         {{X, "AUTOEXEC.BAT", "D:\\"}, {X, "FORMAT.COM", "D:\\DOS\\"}, {X, "MOVED.DAT", "D:\\OLD\\"},
          {X, "README.TXT", "D:\\DOS\\"}, {X, "ZZZ.LOG", "D:\\"}}},
    };
    for (const Case& c : cases) {
        openReference(before);
        buildTables(c.after);
        qmk.shell.switches.compareAttributesOn = c.compareAttributes;
        EXPECT_EQ(compareAll(), c.expected) << c.what;
        closeTrackerFile(referenceFile);
        // The next case fills these lists again, so they are given back together with the
        // reference file.
        for (RecordList* l : {&qmk.tracker.directoryTable, &qmk.tracker.fileTable, &qmk.tracker.trackerDirectories})
            listFree(*l);
    }
}

TEST_F(CompareTest, SameNamesAreMatchedByPathNotByDirectoryNumber) {
    // The reference holds an extra folder, so the same folders have other numbers there.
    openReference({{"D:\\A\\", "SAME.TXT", 1}, {"D:\\B\\", "SAME.TXT", 2}, {"D:\\C\\", "SAME.TXT", 3}});
    buildTables({{"D:\\B\\", "SAME.TXT", 2}, {"D:\\C\\", "SAME.TXT", 30}});
    EXPECT_EQ(compareAll(), (std::vector<Found>{{M, "SAME.TXT", "D:\\C\\"}, {X, "SAME.TXT", "D:\\A\\"}}));
}

TEST_F(CompareTest, SameNamesInMoreThan255FoldersAreMatchedInPathOrder) {
    // Stored order puts the low byte of dirNumber first, so with 300 folders a group of
    // same-name records is not in path order; one folder more in front shifts every number.
    std::vector<Entry> before, after = {{"D:\\A000\\", ""}};
    // Three digits with leading zeros make the text order of the paths equal to their numeric
    // order. Number 256 is stored as the bytes 00 01 and so comes before number 1, stored as 01
    // 00. Only folder 150 differs, with size 11 against 10, so a wrong pairing would show as extra
    // changes.
    for (int i = 1; i <= 300; ++i) {
        char dir[16];
        std::snprintf(dir, sizeof dir, "D:\\F%03d\\", i);
        before.push_back({dir, "README.TXT", 10});
        after.push_back({dir, "README.TXT", i == 150 ? 11u : 10u});
    }
    openReference(before);
    buildTables(after);
    EXPECT_EQ(compareAll(), (std::vector<Found>{{M, "README.TXT", "D:\\F150\\"}}));
}

// The merge goes as far as the damage and says where it stopped; nothing after it is reported.
TEST_F(CompareTest, DamageInTheReferenceStopsTheMergeWhereItIs) {
    const std::vector<Entry> disk = {{"D:\\", "A.TXT", 1}, {"D:\\", "B.TXT", 2}};
    openReference(disk);
    closeTrackerFile(referenceFile);
    const std::vector<uint8_t> good = hostBytes("REF.QMK");
    // A folder record takes 82 bytes and the end mark 2, so file records start at offset 84. Each
    // takes 26 bytes with dirNumber at byte 12, which puts B.TXT's record at 110 and its folder
    // number at 122.
    const size_t table = 82 * 1 + 2;  // one folder, the end mark
    auto cut = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(size)); };
    auto namingFolder = [&](uint16_t number) {
        std::vector<uint8_t> bytes = good;
        putWord(&bytes[table + 26 + 12], number);  // B.TXT's dirNumber
        return bytes;
    };
    // The expected stop counts file records from 1 and gives the offset where the damaged record
    // starts, not that of the bad byte: a wrong number at 122 is told as record 2, offset 110.
    // Records before it are still reported.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<Found> missing;
        TrackerStop stop;
    } cases[] = {
        {"sound", good, {{X, "A.TXT", "D:\\"}, {X, "B.TXT", "D:\\"}}, {}},
        {"folder number FFFFh", namingFolder(0xFFFF), {{X, "A.TXT", "D:\\"}},
         {TrackerFault::badRecord, 2, table + 26}},
        {"folder number 0", namingFolder(0), {{X, "A.TXT", "D:\\"}}, {TrackerFault::badRecord, 2, table + 26}},
        {"cut after the end mark and a byte", cut(table + 1), {}, {TrackerFault::cutOff, 1, table}},
        {"cut inside the last record", cut(good.size() - 1), {{X, "A.TXT", "D:\\"}},
         {TrackerFault::cutOff, 2, table + 26}},
    };
    // With nothing on the current side, each reference record that can be read comes out as
    // missing.
    buildTables({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes("REF.QMK", c.bytes);
        listFree(qmk.tracker.trackerDirectories);
        listCreate(qmk.tracker.trackerDirectories);
        // The damage lies behind the folder table, so this read must succeed in every case and
        // leave the fault for the merge to find.
        ASSERT_TRUE(readTrackerDirectories(referenceFile, qmk.tracker.trackerDirectories, "D:\\REF.QMK"));
        // Every section goes again from the start and stops at the same record.
        for (int section = 0; section < 2; ++section) {
            found.clear();
            // The result is true only when the merge reached the end without a fault.
            EXPECT_EQ(compareSection(referenceFile, X, collect), c.stop.fault == TrackerFault::none);
            EXPECT_EQ(found, c.missing);
            EXPECT_EQ(referenceFile.stop.fault, c.stop.fault);
            EXPECT_EQ(referenceFile.stop.fileRecord, c.stop.fileRecord);
            EXPECT_EQ(referenceFile.stop.offset, c.stop.offset);
        }
        closeTrackerFile(referenceFile);
    }
}

// Both files would be missing without the flag, so an empty result shows that no section got as
// far as its first report.
TEST_F(CompareTest, EscStopsTheMergeAtItsNextStep) {
    openReference({{"D:\\", "A.TXT", 1}, {"D:\\", "B.TXT", 2}});
    buildTables({});
    escapePressed = true;
    EXPECT_TRUE(compareAll().empty());
    escapePressed = false;
}

// Names are 12 characters wide, padded with blanks. BIN and COMMAND hold an extension's letters
// without a dot, X.CO has only part of one, and ABCDEFGH.EXE fills the field with no blank behind
// it.
TEST_F(CompareTest, ProgramFilesAreKnownByTheirExtension) {
    struct Case {
        const char* name;
        bool program;
    } cases[] = {{"FORMAT.COM  ", true}, {"SETUP.EXE   ", true}, {"DRIVER.BIN  ", true},
                 {"OVERLAY.OVL ", true}, {"README.TXT  ", false}, {"BIN         ", false},
                 {"X.CO        ", false}, {"ABCDEFGH.EXE", true}, {"COMMAND     ", false}};
    for (const Case& c : cases) EXPECT_EQ(isProgramFile(c.name), c.program) << c.name;
}

}  // namespace
