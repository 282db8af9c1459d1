// The scanner and the finished tables: breadth-first walk, records byte for byte, sort orders,
// drive choice, Esc, critical errors and long paths.
#include <cstring>
#include "forms/engine/engine.h"
#include "platform/pc/critical_error.h"
#include "platform/dos/folder_walk.h"
#include "platform/pc/keyboard.h"
#include "runtime/dos_services.h"
#include "tracker/scanner.h"
#include "tracker_fixture.h"

namespace {

// The default stamps in fileLine; the byte comparisons below hold only while the fixture's
// makeFile gives its files this same date and time. Both are stored low byte first.
constexpr uint16_t date930504 = dosDate(1993, 5, 4);
constexpr uint16_t time1030 = dosTime(10, 30);

// Builds the expected 82 bytes of a classic directory line: an 80-byte record and CR LF. The path
// starts at 0, the scan number is a word at 66 and the folder's byte total a long at 74, both low
// byte first; the rest stays blank. The path must end before byte 66, or the number overwrites it.
std::string dirLine(const std::string& path, uint16_t scan, uint32_t bytes) {
    std::string line(80, ' ');
    line.replace(0, path.size(), path);
    line[66] = static_cast<char>(scan & 0xFF);
    line[67] = static_cast<char>(scan >> 8);
    // Lowest byte first: a total of 34 becomes 22 00 00 00 at bytes 74 to 77.
    for (int i = 0; i < 4; ++i) line[74 + i] = static_cast<char>(bytes >> (8 * i));
    return line + "\r\n";
}

// Builds the expected 26 bytes of a classic file line: name at 0, folder number at 12, attributes
// at 14, time at 15, date at 17 and size at 19, then a blank at 23 and CR LF. The name must fit in
// 12 characters, since the folder number is written right behind it.
std::string fileLine(const std::string& name, uint16_t dir, uint8_t attr, uint32_t size,
                     uint16_t time = time1030, uint16_t date = date930504) {
    std::string line(24, ' ');
    line.replace(0, name.size(), name);
    line[12] = static_cast<char>(dir & 0xFF);
    line[13] = static_cast<char>(dir >> 8);
    line[14] = static_cast<char>(attr);
    line[15] = static_cast<char>(time & 0xFF);
    line[16] = static_cast<char>(time >> 8);
    line[17] = static_cast<char>(date & 0xFF);
    line[18] = static_cast<char>(date >> 8);
    for (int i = 0; i < 4; ++i) line[19 + i] = static_cast<char>(size >> (8 * i));
    return line + "\r\n";
}

// Names of the folders of a DOS directory in the order find first/next gives them (the order
// of the host's directory, which the walk follows).
std::vector<std::string> foldersInFindOrder(const std::string& directory) {
    std::vector<std::string> names;
    dos::FindData data;
    dos::setDiskTransferArea(&data);
    // Attribute 10h makes the search return folders as well as ordinary files, so each hit is
    // still tested for the folder bit. The test on the first character drops "." and "..", and
    // with them any folder whose name starts with a dot.
    for (uint16_t rc = dos::findFirst((directory + "*.*").c_str(), 0x10); rc == 0; rc = dos::findNext())
        if ((data.attribute & 0x10) && data.name[0] != '.') names.emplace_back(data.name);
    // The transfer area points at the local data, so it has to be taken back before this function
    // returns.
    dos::setDiskTransferArea(nullptr);
    return names;
}

using ScanTest = TrackerTest;

// The size in the name adds up as 3 directory lines of 82 bytes, the 2-byte separator and 10 file
// lines of 26: 246 + 2 + 260 = 508.
TEST_F(ScanTest, ThreeFoldersAndTenFilesMakeA508ByteTrackerFile) {
    Scan scan;
    const char* files[][2] = {{"A.TXT", ""}, {"B.TXT", ""}, {"C.COM", ""}, {"D.TXT", "A-B/"},
                              {"E", "A-B/"}, {"F.DAT", "A-B/"}, {"G.TXT", "A/"}, {"H.TXT", "A/"},
                              {"I.TXT", "A/"}, {"J.TXT", "A/"}};
    // File i is i + 1 bytes long, which fixes the folder totals expected below: 1+2+3 = 6 for the
    // root, 4+5+6 = 15 for A-B and 7+8+9+10 = 34 for A.
    for (size_t i = 0; i < 10; ++i) makeFile(std::string(files[i][1]) + files[i][0], i + 1);

    ASSERT_FALSE(scanDrives(scan));
    finishTables();
    std::strcpy(qmk.shell.workPath, "D:\\T.QMK");
    ASSERT_TRUE(writeTrackerFile());

    // Scan numbers follow the walk (D:\ is 2, then its folders in find order); the sorted
    // table puts A-B before A.
    const std::vector<std::string> order = foldersInFindOrder("D:\\");
    ASSERT_EQ(order.size(), 2u);
    // The two folders share scan numbers 3 and 4 in an order that depends on the host, so the
    // number is looked up here and A-B gets the other one as 7 - scanA.
    const uint16_t scanA = order[0] == "A" ? 3 : 4;
    std::string expected = dirLine("D:\\", 2, 6) + dirLine("D:\\A-B\\", static_cast<uint16_t>(7 - scanA), 15) +
                           dirLine("D:\\A\\", scanA, 34);
    expected += "\xFF\xFF";
    // File records name their folder by its place in the sorted table, counted from 1, and not by
    // its scan number: 1 is the root, 2 is A-B and 3 is A.
    const uint16_t dirOf[10] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 3};
    for (size_t i = 0; i < 10; ++i) expected += fileLine(files[i][0], dirOf[i], 0x20, static_cast<uint32_t>(i + 1));
    const std::vector<uint8_t> bytes = hostBytes("T.QMK");
    ASSERT_EQ(bytes.size(), 508u);
    EXPECT_EQ(bytes[246], 0xFF);
    EXPECT_EQ(bytes[247], 0xFF);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);

    // Reading it back stops the directory table at the separator.
    listCreate(qmk.tracker.trackerDirectories);
    ASSERT_TRUE(readTrackerDirectories(referenceFile, qmk.tracker.trackerDirectories, "D:\\T.QMK"));
    EXPECT_EQ(qmk.tracker.trackerDirectories.recordCount, 3u);
    // Reading ends in front of the separator: 3 lines of 82 bytes are consumed, and the FF FF at
    // 246 and 247 is not counted.
    EXPECT_EQ(referenceFile.transfer.bytesConsumed, 246u);
    // The reader still stands at the separator, so it has to be moved to the file table before a
    // file record can be read.
    ASSERT_TRUE(seekFileTable(referenceFile));
    uint8_t line[26];
    uint32_t count = 0;
    ASSERT_TRUE(readTrackerRecord(referenceFile, line, count));
    // The count includes the CR LF, so the line buffer must hold 26 bytes and not just the 24 of
    // the record.
    EXPECT_EQ(count, 26u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(line), 26), fileLine("A.TXT", 1, 0x20, 1));

    // After saving, the records shown by the directory view are plain paths.
    saveScan();
    // The path takes 7 characters and 73 blanks fill the 80-byte record, so the scan number and
    // byte total that the file needed are gone from the table in memory.
    EXPECT_EQ(records(qmk.tracker.directoryTable)[1], std::string("D:\\A-B\\") + std::string(73, ' '));
}

TEST_F(ScanTest, DirectoriesSortByBytesAndFilesNameTheirSortedDirectory) {
    Scan scan;
    makeFile("A/B/SAME.TXT", 1);
    makeFile("A-B/SAME.TXT", 2);
    makeFile("A/SAME.TXT", 3);
    makeDir("Z");
    ASSERT_FALSE(scanDrives(scan));
    finishTables();
    std::vector<std::string> paths;
    for (const std::string& r : records(qmk.tracker.directoryTable)) paths.push_back(r.substr(0, r.find(' ')));
    EXPECT_EQ(paths, (std::vector<std::string>{"D:\\", "D:\\A-B\\", "D:\\A\\", "D:\\A\\B\\", "D:\\Z\\"}));
    // Same names stay separate records, ordered by their dirNumber bytes.
    std::vector<std::pair<uint16_t, uint32_t>> files;
    for (const std::string& r : records(qmk.tracker.fileTable)) {
        auto* f = reinterpret_cast<const FileRecord*>(r.data());
        files.emplace_back(getWord(f->dirNumber), getLong(f->fileSize));
    }
    // Each pair is folder number and size: the 2-byte file is in A-B (2), the 3-byte one in A (3)
    // and the 1-byte one in A\B (4).
    EXPECT_EQ(files, (std::vector<std::pair<uint16_t, uint32_t>>{{2, 2}, {3, 3}, {4, 1}}));
}

TEST_F(ScanTest, WhatARootHoldsAndWhatIsLeftOut) {
    Scan scan;
    // An empty root: one record, scan number 2, no files.
    ASSERT_FALSE(scanDrives(scan));
    finishTables();
    ASSERT_EQ(records(qmk.tracker.directoryTable).size(), 1u);
    // Records in a list carry no CR LF, so the last two bytes of the expected line are cut off.
    EXPECT_EQ(records(qmk.tracker.directoryTable)[0], dirLine("D:\\", 2, 0).substr(0, 80));
    EXPECT_EQ(qmk.tracker.fileTable.recordCount, 0u);
    // The first scan's tables are released before the second scan, whose record counts are checked
    // from scratch.
    listFree(qmk.tracker.directoryTable);
    listFree(qmk.tracker.fileTable);

    // Read-only files carry 21h; hidden (dot) folders are walked; "." and ".." are not files.
    makeFile("RO.TXT", 5);
    // With no write permission left, the file shows the read-only bit 01h on top of the archive
    // bit 20h, which gives the 21h expected below.
    fs::permissions(root / "RO.TXT", fs::perms::owner_read | fs::perms::group_read);
    makeFile(".hidden/IN.TXT", 7);
    ASSERT_FALSE(scanDrives(scan));
    finishTables();
    EXPECT_EQ(qmk.tracker.directoryTable.recordCount, 2u);
    std::vector<std::string> names;
    uint8_t roAttributes = 0;
    for (const std::string& r : records(qmk.tracker.fileTable)) {
        names.push_back(r.substr(0, 12));
        if (r.compare(0, 6, "RO.TXT") == 0) roAttributes = static_cast<uint8_t>(r[14]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"IN.TXT      ", "RO.TXT      "}));
    EXPECT_EQ(roAttributes, 0x21);
    // The root's total is 5, from RO.TXT alone: a folder counts its own files and not the 7 bytes
    // in the folder below it.
    EXPECT_EQ(getLong(reinterpret_cast<DirectoryRecord*>(listNext(qmk.tracker.directoryTable))->dirBytes), 5u);
}

TEST_F(ScanTest, EscWaitingBeforeTheScanEndsItAtOnce) {
    Scan scan;
    makeFile("A.TXT", 1);
    // Queued before the scan starts, as a BIOS key word: scan code 01h in the high byte, character
    // 1Bh in the low byte.
    platform::headless::pushKeys({0x011B});
    EXPECT_TRUE(scanDrives(scan));
    EXPECT_TRUE(escapePressed);
    // Not even the root is recorded when the scan is ended this early.
    EXPECT_EQ(qmk.tracker.directoryTable.recordCount, 0u);
    EXPECT_EQ(platform::headless::pendingKeys(), 1u);  // the key stays waiting
    platform::headless::clearKeys();
}

TEST_F(ScanTest, LongPathsAreRecordedInSixtyCharactersAndStillWalked) {
    Scan scan;
    // With "D:\" in front this makes 3 + 7 * 9 = 66 characters, six more than a record keeps.
    const std::string deep = "LEVELONE/LEVELTWO/LEVELTRE/LEVELFOR/LEVELFIV/LEVELSIX/LEVELSEV/";
    makeFile(deep + "DEEPEST.TXT", 9);
    makeFile(deep + "NEXT/INNER.TXT", 4);
    ASSERT_FALSE(scanDrives(scan));
    finishTables();
    std::vector<std::string> paths;
    for (const std::string& r : records(qmk.tracker.directoryTable)) {
        // The scan numbers here run from 2 to 10 and the byte totals are 0, 4 and 9, so no
        // legitimate field of these records contains a 01 byte.
        EXPECT_EQ(r.find('\x01'), std::string::npos);
        paths.push_back(r.substr(0, 60));
    }
    const std::string full = "D:\\LEVELONE\\LEVELTWO\\LEVELTRE\\LEVELFOR\\LEVELFIV\\LEVELSIX\\LEVELSEV\\";
    const std::string shortened = recordedPath(full);
    // The short form is 12 characters, "D:\~" and eight more, followed by the last five folders
    // with their backslashes, 46 characters. Keeping LEVELTWO too would make 67, over the limit of
    // 60.
    EXPECT_EQ(shortened.size(), 58u);
    EXPECT_EQ(shortened.substr(0, 4), "D:\\~");
    EXPECT_EQ(shortened.substr(12), "\\LEVELTRE\\LEVELFOR\\LEVELFIV\\LEVELSIX\\LEVELSEV\\");
    // Pads to the 60 characters cut from each record above. The argument must not be longer than
    // 60, because the subtraction is unsigned and would wrap.
    auto padded = [](std::string p) { return p + std::string(60 - p.size(), ' '); };
    EXPECT_NE(std::find(paths.begin(), paths.end(), padded(shortened)), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), padded(recordedPath(full + "NEXT\\"))), paths.end());
    EXPECT_EQ(qmk.tracker.fileTable.recordCount, 2u);  // both deep files found

    // The form is fixed by the path alone and tells different paths apart.
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {"C:\\", "C:\\"},
        {"C:\\DOS\\UTIL\\", "C:\\DOS\\UTIL\\"},
        {std::string("C:\\") + std::string(56, 'A') + "\\", ""},  // 60 exactly: kept
    };
    cases[2].expected = cases[2].path;
    for (const Case& c : cases) EXPECT_EQ(recordedPath(c.path), c.expected) << c.path;
    EXPECT_EQ(recordedPath(full), shortened);
    // The two paths differ only in their first folder, which the short form drops, so the
    // difference has to show in the characters after the "~".
    EXPECT_NE(recordedPath(full), recordedPath("D:\\LEVELONX\\LEVELTWO\\LEVELTRE\\LEVELFOR\\LEVELFIV\\LEVELSIX\\LEVELSEV\\"));
    // The last path has one folder name of 200 characters, so the limit must hold even where no
    // whole folder name fits.
    for (const std::string& p : {full, full + "NEXT\\", "C:\\" + std::string(200, 'B') + "\\"})
        EXPECT_LE(recordedPath(p).size(), 60u);
}

// Without lists only the fixed drive C: is chosen; the removable and remote drives have to be
// asked for, and the exclusion list can take C: away again. All drives share one host folder,
// since only the choice is tested and nothing is scanned.
TEST_F(ScanTest, DriveChoiceFollowsIncludeAndExcludeLists) {
    platform::MachineConfig config;
    config.drives = {{'A', root.string(), platform::DriveKind::removable},
                     {'C', root.string(), platform::DriveKind::fixed},
                     {'D', root.string(), platform::DriveKind::removable},
                     {'E', root.string(), platform::DriveKind::remote},
                     {'Z', root.string(), platform::DriveKind::substitute}};
    platform::startHeadless(config);
    struct Case {
        const char* include;
        const char* exclude;
        const char* chosen;
    } cases[] = {
        {"", "", "C"},
        {"ADE", "", "ACDE"},
        {"", "C", ""},
        {"AC", "AC", "A"},  // the exclusion list does not apply to A: and B:
        {"B", "", "BC"},    // asked for; a drive that is not there fails its search later
        {"CZ", "", "C"},    // the programs' own drive is no disk
    };
    for (const Case& c : cases) {
        setConfigText(qmk.shell.config.includeDrives, c.include);
        setConfigText(qmk.shell.config.excludeDrives, c.exclude);
        std::string chosen;
        // Every letter is asked, including those with no drive configured, which is how B: can
        // turn up in a result.
        for (char letter = 'A'; letter <= 'Z'; ++letter)
            if (driveChosen(letter)) chosen += letter;
        EXPECT_EQ(chosen, c.chosen) << c.include << " / " << c.exclude;
    }
}

TEST_F(ScanTest, ADriveThatIsNotReadyGoesThroughThePopUpAndCancelSkipsIt) {
    Scan scan;
    makeFile("A.TXT", 1);
    installCriticalErrorHandler();
    platform::faults::setDriveNotReady('D', true);
    // Both keys have to wait in the queue beforehand, because the pop-up opens and reads them
    // inside scanDrives.
    platform::headless::pushKeys({0x5000, 0x1C0D});  // Down to "Cancel", Enter
    // Cancel gives up the drive and not the scan, so the result is false, unlike after Esc, and
    // the tables simply stay empty.
    EXPECT_FALSE(scanDrives(scan));
    EXPECT_EQ(platform::headless::pendingKeys(), 0u);  // the pop-up took the answer
    EXPECT_EQ(qmk.tracker.directoryTable.recordCount, 0u);
    dos::setCriticalErrorHandler(nullptr);
}

TEST_F(ScanTest, ReadAheadLeavesEveryRecordAsAOneThreadScanMakesIt) {
    Scan scan;
    // Makes 8 * 8 * 4 = 256 files whose sizes all differ, from 0 to 773, because a, b and f each
    // fill a decimal digit of their own. A record that lands in the wrong place therefore shows in
    // the comparison.
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b)
            for (int f = 0; f < 4; ++f)
                makeFile("F" + std::to_string(a) + "/a long folder name " + std::to_string(b) + "/file " +
                             std::to_string(f) + ".data",
                         a * 100 + b * 10 + f, 736511400 + (a * 64 + b) * 86400 * 3 + f);
    const unsigned defaultWorkers = dos::FolderWalk::readAheadWorkers();
    std::vector<std::string> tables[2];
    // Zero workers gives the reference tables in tables[0]; the run with three workers fills
    // tables[1].
    for (unsigned workers : {0u, 3u}) {
        dos::FolderWalk::setReadAheadWorkers(workers);
        restartMachine();
        ASSERT_FALSE(scanDrives(scan));
        finishTables();
        std::vector<std::string>& out = tables[workers ? 1 : 0];
        out = records(qmk.tracker.directoryTable);
        for (std::string& r : records(qmk.tracker.fileTable)) out.push_back(std::move(r));
        listFree(qmk.tracker.directoryTable);
        listFree(qmk.tracker.fileTable);
    }
    dos::FolderWalk::setReadAheadWorkers(defaultWorkers);
    // The root, 8 outer folders, 64 inner folders and 256 files make 329 records. Without this
    // check two equally incomplete scans would compare as equal.
    EXPECT_EQ(tables[0].size(), 1u + 8 + 64 + 256);
    EXPECT_EQ(tables[0], tables[1]);
}

TEST_F(ScanTest, AFolderThatCannotBeReadKeepsWhatWasFound) {
    Scan scan;
    makeFile("OPEN/A.TXT", 1);
    makeFile("SHUT/B.TXT", 2);
    platform::faults::setUnreadable("D:\\SHUT", true);
    ASSERT_FALSE(scanDrives(scan));
    EXPECT_EQ(qmk.tracker.unreadFolders, 1u);
    EXPECT_EQ(alertText(), " 1 folder could not be read in full; its entries were left out.");
    finishTables();
    // The root, OPEN and SHUT: the unreadable folder keeps its own directory record, and only what
    // it holds is missing.
    EXPECT_EQ(qmk.tracker.directoryTable.recordCount, 3u);
    ASSERT_EQ(qmk.tracker.fileTable.recordCount, 1u);
    EXPECT_EQ(records(qmk.tracker.fileTable)[0].substr(0, 5), "A.TXT");
}

}  // namespace

namespace {

// Lowers the classic limit for a test, so that a few folders make a wide tree.
struct ClassicLimit {
    // The limit is a global, so the guard has to exist before the scan starts and stay alive for
    // as long as the lowered limit is wanted.
    explicit ClassicLimit(uint32_t limit) { classicDirectoryLimit = limit; }
    // Runs on an early return from a failed ASSERT too. It sets the standard limit and not the
    // previous one, so these guards must not be nested.
    ~ClassicLimit() { classicDirectoryLimit = maxDirectories; }
};

// A wide directory line keeps the classic 82 bytes and puts the high word of the scan number into
// the blanks at 68 and 69. Scan number 70001 (11171h) becomes 71 11 at 66 and 01 00 at 68.
std::string wideDirLine(const std::string& path, uint32_t scan, uint32_t bytes) {
    std::string line = dirLine(path, static_cast<uint16_t>(scan), bytes);
    line[68] = static_cast<char>((scan >> 16) & 0xFF);
    line[69] = static_cast<char>(scan >> 24);
    return line;
}

// A wide file line is 28 bytes: the high word of the folder number goes in after the 24 classic
// record bytes and before the CR LF, while the low word keeps its place at 12.
std::string wideFileLine(const std::string& name, uint32_t dir, uint8_t attr, uint32_t size) {
    std::string line = fileLine(name, static_cast<uint16_t>(dir), attr, size);
    line.insert(24, {static_cast<char>((dir >> 16) & 0xFF), static_cast<char>(dir >> 24)});
    return line;
}

// Builds the line that opens a wide file, as long as a directory line: FF FF and "QMK WIDE" in
// bytes 0 to 9, the version at 10, the folder count d at 12 and the file count f at 16, both low
// byte first, then blanks and CR LF.
std::string wideMarkLine(uint32_t d, uint32_t f) {
    std::string line(82, ' ');
    line.replace(0, 10, "\xFF\xFFQMK WIDE");
    // The zero bytes are made by count, since a string literal of zeros would be taken as empty.
    // They clear byte 11 behind the version as well.
    line.replace(10, 10, std::string(10, '\0'));
    line[10] = 1;  // version
    line.replace(80, 2, "\r\n");
    for (int i = 0; i < 4; ++i) {
        line[12 + i] = static_cast<char>(d >> (8 * i));
        line[16 + i] = static_cast<char>(f >> (8 * i));
    }
    return line;
}

using ScanWideTest = TrackerTest;

// The tree of the 508-byte file, past a classic limit lowered to 2: every folder and file is
// recorded, the file is the wide variant byte for byte, it reads back and the user is told.
TEST_F(ScanWideTest, PastTheClassicLimitTheWholeTreeIsSavedAsAWideFile) {
    const char* files[][2] = {{"A.TXT", ""}, {"B.TXT", ""}, {"C.COM", ""}, {"D.TXT", "A-B/"},
                              {"E", "A-B/"}, {"F.DAT", "A-B/"}, {"G.TXT", "A/"}, {"H.TXT", "A/"},
                              {"I.TXT", "A/"}, {"J.TXT", "A/"}};
    for (size_t i = 0; i < 10; ++i) makeFile(std::string(files[i][1]) + files[i][0], i + 1);
    // Three folders against a limit of 2 are enough to make the scan go wide.
    const ClassicLimit limit(2);
    Scan scan;
    ASSERT_FALSE(scanDrives(scan));
    // Going past the limit is not announced during the scan; the notice comes with the save.
    EXPECT_EQ(alertText(), "");
    finishTables();
    std::strcpy(qmk.shell.workPath, "D:\\W.QMK");
    ASSERT_TRUE(saveScan());
    EXPECT_EQ(alertText(), " Saved as a wide tracker file (3 folders).");

    const std::vector<std::string> order = foldersInFindOrder("D:\\");
    ASSERT_EQ(order.size(), 2u);
    const uint32_t scanA = order[0] == "A" ? 3 : 4;
    std::string expected = wideMarkLine(3, 10) + wideDirLine("D:\\", 2, 6) +
                           wideDirLine("D:\\A-B\\", 7 - scanA, 15) + wideDirLine("D:\\A\\", scanA, 34) + "\xFF\xFF";
    const uint32_t dirOf[10] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 3};
    for (size_t i = 0; i < 10; ++i) expected += wideFileLine(files[i][0], dirOf[i], 0x20, static_cast<uint32_t>(i + 1));
    const std::vector<uint8_t> bytes = hostBytes("W.QMK");
    // 84 is the opening line of 82 bytes plus the 2-byte separator; with 246 for the folders and
    // 280 for the files the total is 610.
    ASSERT_EQ(bytes.size(), 84u + 82 * 3 + 28 * 10);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);

    // Read back whole, as the second file of a comparison is.
    releaseTables();
    TrackerData& t = qmk.tracker;
    listCreate(t.directoryTable);
    listCreate(t.fileTable);
    TrackerFile file;
    // This call opens the file and finds its format and counts; readTrackerFiles then carries on
    // with the same TrackerFile, so the order matters and the close comes last.
    ASSERT_TRUE(readTrackerDirectories(file, t.directoryTable, "D:\\W.QMK"));
    EXPECT_EQ(file.format, TrackerFormat::wide);
    EXPECT_EQ(file.directories, 3u);
    // The file table begins after the opening line, three directory lines and the separator, at
    // byte 330.
    EXPECT_EQ(fileTableStart(file), 84u + 82 * 3);
    ASSERT_TRUE(readTrackerFiles(file, t.fileTable));
    closeTrackerFile(file);
    EXPECT_EQ(formatOf(t.fileTable), TrackerFormat::wide);
    const std::vector<std::string> read = records(t.fileTable);
    ASSERT_EQ(read.size(), 10u);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(read[i] + "\r\n", wideFileLine(files[i][0], dirOf[i], 0x20, i + 1));
}

// The classic limit itself is the last tree saved classic: the file is the classic one, and no
// notice is given.
TEST_F(ScanWideTest, AtTheClassicLimitTheFileStaysClassic) {
    makeFile("A/X.TXT", 1);
    makeFile("B/Y.TXT", 2);
    // The root, A and B make exactly 3 folders, so the limit is reached but not passed.
    const ClassicLimit limit(3);
    Scan scan;
    ASSERT_FALSE(scanDrives(scan));
    finishTables();
    EXPECT_EQ(formatOf(qmk.tracker.fileTable), TrackerFormat::classic);
    std::strcpy(qmk.shell.workPath, "D:\\C.QMK");
    ASSERT_TRUE(saveScan());
    EXPECT_EQ(alertText(), "");
    // 246 + 2 + 52 = 300 bytes, with no opening line and 26-byte file lines.
    EXPECT_EQ(hostBytes("C.QMK").size(), 82u * 3 + 2 + 26 * 2);
}

// A real tree of more folders than the classic format numbers: all are recorded, with file
// records naming folders past 65,535 by their high word. A minute or two of making folders.
using SlowScanTest = TrackerTest;
TEST_F(SlowScanTest, MoreThan65534FoldersAreAllRecordedInAWideFile) {
    // With the root this makes 70,001 folders, so the last folder's number no longer fits in 16
    // bits.
    constexpr uint32_t folders = 70000;
    char name[16];
    for (uint32_t i = 0; i < folders; ++i) {
        std::snprintf(name, sizeof name, "D%05u", static_cast<unsigned>(i));
        fs::create_directory(root / name);
    }
    makeFile("D69999/LAST.TXT", 1);
    makeFile("D00000/FIRST.TXT", 2);
    restartMachine();
    commandOptions.quietOption = 1;
    Scan scan;
    ASSERT_FALSE(scanDrives(scan));
    finishTables();
    TrackerData& t = qmk.tracker;
    ASSERT_EQ(t.directoryTable.recordCount, folders + 1);
    ASSERT_EQ(formatOf(t.fileTable), TrackerFormat::wide);
    const std::vector<std::string> files = records(t.fileTable);
    ASSERT_EQ(files.size(), 2u);
    // Sorted folders: D:\ first, then D00000 ... D69999.
    EXPECT_EQ(files[0].substr(0, 9), "FIRST.TXT");
    // The root is number 1, so D00000 is 2 and its high word is zero.
    EXPECT_EQ(recordDirNumber(*reinterpret_cast<const FileRecord*>(files[0].data()), TrackerFormat::wide), 2u);
    EXPECT_EQ(files[1].substr(0, 8), "LAST.TXT");
    // D69999 is folder 70001, stored as low word 4465 and high word 1; reading the low word alone
    // would name a different folder.
    EXPECT_EQ(recordDirNumber(*reinterpret_cast<const FileRecord*>(files[1].data()), TrackerFormat::wide), folders + 1);
    std::strcpy(qmk.shell.workPath, "D:\\BIG.QMK");
    unattendedRun = true;
    ASSERT_TRUE(saveScan());
    // The total is 84 + 5,740,082 + 56 = 5,740,222 bytes, so one lost or doubled record would show
    // in the size.
    EXPECT_EQ(fs::file_size(root / "BIG.QMK"), 84u + 82u * (folders + 1) + 28u * 2);
}

}  // namespace
