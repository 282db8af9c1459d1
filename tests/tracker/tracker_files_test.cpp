// Tracker files: names and folders, safe saving, reading damaged files, listing and choosing.
#include <unistd.h>
#include <cstring>
#include <set>
#include "platform/pc/critical_error.h"
#include "qmk_forms.h"
#include "runtime/dos_services.h"
#include "tracker/determine.h"
#include "tracker/scanner.h"
#include "tracker_fixture.h"

namespace {

using TrackerFilesTest = TrackerTest;

// Finished tables of one directory and one file, for saving.
void smallTables() {
    // Each record is first filled with blanks, so the bytes not set below stay blank, as in a
    // saved file. The file's folder number 1 refers to the single directory record: numbers start
    // at 1, and 0 is refused on reading. The tables stay in qmk.tracker, where writeTrackerFile
    // finds them.
    TrackerData& t = qmk.tracker;
    listCreate(t.directoryTable);
    listCreate(t.fileTable);
    DirectoryRecord d;
    std::memset(&d, ' ', sizeof d);
    std::memcpy(d.dirPath, "D:\\", 3);
    putWord(d.scanNumber, 2);
    putLong(d.dirBytes, 3);
    listAppendRecord(t.directoryTable, &d);
    FileRecord f;
    std::memset(&f, ' ', sizeof f);
    std::memcpy(f.fileName, "A.TXT", 5);
    putWord(f.dirNumber, 1);
    f.fileAttributes = 0x20;
    putWord(f.fileTime, 0);
    putWord(f.fileDate, 0x21);
    putLong(f.fileSize, 3);
    listAppendRecord(t.fileTable, &f);
}

// Builds by hand the 110 bytes that a classic file of one folder and one file takes: an 80-byte
// folder record with its line end (0 to 81), the mark FFh FFh (82 and 83), then a 24-byte file
// record with its line end (84 to 109). The damage test cuts and patches at these offsets, so a
// change here moves them.
std::vector<uint8_t> validFile() {
    std::string d(80, ' ');
    d.replace(0, 3, "D:\\");
    std::string f(24, ' ');
    f.replace(0, 5, "A.TXT");
    // The folder number is a word, low byte first. Both bytes must be set: a blank left in the
    // high byte would make it 2001h, far past a table of one folder.
    f[12] = 1;
    f[13] = 0;
    std::string all = d + "\r\n\xFF\xFF" + f + "\r\n";
    return {all.begin(), all.end()};
}

TEST_F(TrackerFilesTest, TrackerNamesAreCheckedAndCompleted) {
    makeDir("QMK/PC1");
    const char* const badCharacter = " Error - Filename can only contain A-Z or 0-9. Correct and Retry.";
    const char* const tooLong = " Error - Filename can have at most 8 characters. Correct and Retry.";
    struct Case {
        const char* name;
        const char* folder;
        // Doubles as the expected result: a row with a path must be accepted with exactly that
        // path, and a row with "" must be refused.
        const char* path;  // "": refused with the alert
        const char* alert;
    } cases[] = {
        {"d930504b ", "D:\\QMK", "D:\\QMK\\PC1\\D930504B.QMK", ""},
        {"D9305-04 ", "D:\\QMK", "", badCharacter},
        {"         ", "D:\\QMK", "", badCharacter},
        {"ABCDEFGH ", "D:\\QMK", "D:\\QMK\\PC1\\ABCDEFGH.QMK", ""},
        {"abcdefghi", "D:\\QMK", "", tooLong},  // DOS would save it as ABCDEFGH
        {"ABCDEFGH-", "D:\\QMK", "", badCharacter},
        // The name is refused before its folder is offered or made.
        {"ABCDEFGHI", "D:\\NEW", "", tooLong},
    };
    for (const Case& c : cases) {
        char name[9];
        // The name is a field of nine characters padded with blanks, without a closing zero, so
        // exactly nine bytes are copied and the literal's zero is left out.
        std::memcpy(name, c.name, 9);
        char result[pathCapacity] = {};
        qmk.shell.alertPending = 0;
        // The answer is queued for every row, also where no question should come. If a refused
        // name did reach the folder question, the y would create D:\NEW and the check after the
        // loop would catch it.
        platform::headless::pushKeys({0x1579, 0x1C0D});  // y to a create-folder question
        EXPECT_EQ(checkTrackerName(c.folder, "PC1", name, 9, result), *c.path != 0) << c.name;
        // Keys that no question took must not answer one in the next row.
        platform::headless::clearKeys();
        if (*c.path) {
            EXPECT_STREQ(result, c.path);
            EXPECT_FALSE(qmk.shell.alertPending);
        } else {
            EXPECT_EQ(alertText(), c.alert) << c.name;
        }
    }
    EXPECT_FALSE(fs::exists(root / "NEW"));
    char name[9];
    defaultTrackerName(name, 9, true);
    // The length is given because the field has no closing zero. With the flag set the name is the
    // letter D, the six date digits and an A; without it the place of the A stays blank.
    EXPECT_EQ(std::string(name, 9), "D930504A ");
    defaultTrackerName(name, 9, false);
    EXPECT_EQ(std::string(name, 9), "D930504  ");
}

TEST_F(TrackerFilesTest, AnExistingFileIsRefusedUnlessReplacingIsConfirmed) {
    // Ten bytes are too few for a tracker file, but here it only matters that the name is taken.
    makeFile("QMK/PC1/D930504A.QMK", 10);
    char result[pathCapacity];
    struct Case {
        bool unattended;
        std::vector<uint16_t> keys;
        bool accepted;
        const char* alert;
    } cases[] = {
        {true, {}, false, ""},                                        // no question, no alert
        {false, {0x1C0D}, false, " Enter a Different Scan File Name."},  // the default N
        {false, {0x011B}, false, " Enter a Different Scan File Name."},
        {false, {0x1559, 0x1C0D}, true, ""},                          // Y
    };
    for (const Case& c : cases) {
        // A global that outlives the test; the last row leaves it false again.
        unattendedRun = c.unattended;
        qmk.shell.alertPending = 0;
        platform::headless::pushKeys(c.keys);
        char name[9] = {'D', '9', '3', '0', '5', '0', '4', 'A', ' '};
        // The folder and PC name end in a backslash here and have none in the test above;
        // checkTrackerName takes both forms.
        EXPECT_EQ(checkTrackerName("D:\\QMK\\", "PC1\\", name, 9, result), c.accepted);
        // A refusal and an alert are separate results: the unattended row is refused silently, so
        // the alert flag is compared with the row's text and not with c.accepted.
        EXPECT_EQ(qmk.shell.alertPending != 0, *c.alert != 0);
        if (*c.alert) {
            EXPECT_EQ(alertText(), c.alert);
        }
        platform::headless::clearKeys();
    }
}

TEST_F(TrackerFilesTest, AMissingFolderIsCreatedOnlyWhenTheUserAgrees) {
    char path[pathCapacity];
    // The path is given in small letters because ensureFolder rewrites the caller's buffer in
    // capitals, even when the folder is then not made. The buffer must therefore be writable,
    // which is also why the drive paths below are arrays and not literals.
    std::strcpy(path, "d:\\qmk\\new\\pc1\\");
    EXPECT_FALSE(ensureFolder(path, 70));  // Esc: no
    EXPECT_STREQ(path, "D:\\QMK\\NEW\\PC1\\");
    // Looks at the topmost missing folder, so that a refusal which had already made part of the
    // path would show.
    EXPECT_FALSE(fs::exists(root / "QMK"));

    qmk.tracker.noCreateOffer = true;  // no question at all, and the switch is used up
    EXPECT_FALSE(ensureFolder(path, 70));
    EXPECT_FALSE(qmk.tracker.noCreateOffer);
    char existing[] = "D:\\";
    qmk.tracker.noCreateOffer = true;  // used up by a folder that exists too
    EXPECT_TRUE(ensureFolder(existing, 70));
    EXPECT_FALSE(qmk.tracker.noCreateOffer);

    platform::headless::pushKeys({0x1579, 0x1C0D});  // y
    // One yes creates the three missing levels QMK, NEW and PC1 together.
    EXPECT_TRUE(ensureFolder(path, 70));
    EXPECT_TRUE(fs::is_directory(root / "QMK/NEW/PC1"));
    char drive[] = "D:\\";
    // A bare drive root counts as an existing folder.
    EXPECT_TRUE(folderExists(drive, 70));

    platform::faults::setReadOnlyFolder("D:\\RO", true);
    makeDir("RO");
    // D:\RO itself exists, so the failure comes from making SUB inside it.
    EXPECT_FALSE(createFolders("D:\\RO\\SUB"));
    EXPECT_EQ(alertText(), " Error! Bad Dir Name or Not Enough Space. Cancelled Operation.");

    // In a name check the folder's own alert gives way to the name check's.
    char name[9] = {'A', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    char result[pathCapacity];
    // No key is queued, so the offer to create the folder is declined.
    EXPECT_FALSE(checkTrackerName("D:\\NONE", "PC", name, 9, result));
    EXPECT_EQ(alertText(), " Enter a Different Scan Directory or PC Name and Retry.");
}

// As root the dialogs write nothing where another user can plant a link or swap the folder.
TEST_F(TrackerFilesTest, AsRootFoldersOthersCanChangeAreRefusedWithAnAlert) {
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser is refused these folders";
    makeDir("QMK");
    makeDir("RPT");
    // The mode is set with chmod after the folder is made, because chmod, unlike the mode given to
    // mkdir, is not cut down by the umask.
    chmod((root / "QMK").c_str(), 0777);
    char name[9] = {'A', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    char result[pathCapacity];
    // PC1 does not exist yet, so it is the open parent QMK that decides; the alert still names the
    // full folder that was asked for.
    EXPECT_FALSE(checkTrackerName("D:\\QMK", "PC1", name, 9, result));
    EXPECT_EQ(alertText(), " Error! Other users can change D:\\QMK\\PC1\\; not used as root.");
    EXPECT_FALSE(fs::exists(root / "QMK/PC1"));  // not even made there

    // Write permission for others is enough for a refusal: 0757 gives the group none.
    chmod((root / "RPT").c_str(), 0757);
    // The report field is blank-padded text, so it is cleared to blanks first and then gets the 19
    // characters of the path without a closing zero.
    std::memset(qmk.tracker.reportField.text, ' ', sizeof qmk.tracker.reportField.text);
    std::memcpy(qmk.tracker.reportField.text, "D:\\RPT\\HARDDRIV.RPT", 19);
    EXPECT_FALSE(checkReportFile());
    EXPECT_EQ(alertText(), " Error! Other users can change D:\\RPT\\; not used as root.");
    chmod((root / "RPT").c_str(), 01777);  // sticky, as /tmp: others cannot replace root's files
    EXPECT_TRUE(checkReportFile());
}

TEST_F(TrackerFilesTest, AFailedSaveKeepsTheOldFileWhole) {
    // The old file and the one smallTables leads to are both 110 bytes long, but the old one has
    // blanks where the new one has numbers, such as the scan number and the file size. Comparing
    // the bytes therefore shows an overwrite that the length would hide.
    const std::vector<uint8_t> old = validFile();
    writeBytes("T.QMK", old);
    std::strcpy(qmk.shell.workPath, "D:\\T.QMK");
    smallTables();

    // The new file needs 110 bytes, so the limit is met inside the file record that begins at 84,
    // after the folder table and the mark have been written.
    platform::faults::limitWrites("D:\\", 100);  // the disk fills after 100 bytes
    EXPECT_FALSE(writeTrackerFile());
    EXPECT_EQ(alertText(), " Error: Dos Could not Write Output File. Tracker file not saved.");
    EXPECT_EQ(hostBytes("T.QMK"), old);
    // Counts the entries of the whole folder: T.QMK alone may be there, so whatever a failed save
    // wrote under another name has to be gone too.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);  // no leftovers
    // The write limit is lifted before the next fault is set, so that the second failure has one
    // cause, the read-only folder, and gives the alert for opening and not the one for writing.
    platform::faults::clearAll();

    platform::faults::setReadOnlyFolder("D:\\", true);
    EXPECT_FALSE(writeTrackerFile());
    EXPECT_EQ(alertText(), " Error: Dos Could not Open Output File.");
    EXPECT_EQ(hostBytes("T.QMK"), old);
    platform::faults::clearAll();

    // The tables are not rebuilt between the three saves, so a failed save has to leave them
    // usable for another try.
    EXPECT_TRUE(writeTrackerFile());  // replaces the old file
    EXPECT_EQ(hostBytes("T.QMK").size(), 82u + 2 + 26);
}

TEST_F(TrackerFilesTest, DamagedFilesAreRefusedWithTheirAlert) {
    const std::vector<uint8_t> good = validFile();
    std::vector<uint8_t> random(1000);
    uint32_t seed = 12345;
    // A generator with a fixed seed gives the same bytes in every run, so a failure can be
    // repeated. The product wraps modulo 2^32, and the byte is taken from bit 16 upward because
    // the low bits of such a generator repeat after short periods.
    for (uint8_t& b : random) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    // A copy of the good file with the word at `at` replaced.
    auto with = [&](size_t at, uint8_t low, uint8_t high) {
        // Works on a copy, so each row has a single fault. at() throws for an offset past the end,
        // where [] would write outside the vector.
        std::vector<uint8_t> out = good;
        out.at(at) = low;
        out.at(at + 1) = high;
        return out;
    };
    // Reading has two steps, and a row says how far it gets. Faults before or in the mark stop the
    // folder step: FFh FFh at offset 0 is the mark itself, which leaves no folders. Faults from 84
    // on are met by the file step. The folder number is at 84 + 12 = 96; with one folder in the
    // table, both 0 and 2 are out of range.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool directoriesRead;
        bool filesRead;
    } cases[] = {
        {"good", good, true, true},
        {"empty", {}, false, false},
        {"separator only", {0xFF, 0xFF}, false, false},
        {"cut in a directory record", std::vector<uint8_t>(good.begin(), good.begin() + 50), false, false},
        {"no separator", std::vector<uint8_t>(good.begin(), good.begin() + 82), false, false},
        {"cut in a file record", std::vector<uint8_t>(good.begin(), good.end() - 5), true, false},
        {"random bytes", random, false, false},
        {"directory record starting FFh FFh", with(0, 0xFF, 0xFF), false, false},
        {"file record starting FFh FFh", with(84, 0xFF, 0xFF), true, false},
        {"dirNumber past the table", with(84 + 12, 2, 0), true, false},
        {"dirNumber 0", with(84 + 12, 0, 0), true, false},
    };
    for (const Case& c : cases) {
        writeBytes("BAD.QMK", c.bytes);
        TrackerData& t = qmk.tracker;
        listCreate(t.trackerDirectories);
        qmk.shell.alertPending = 0;
        // On success the file stays open, placed for readTrackerFiles, which continues with the
        // same handle; on failure it is already closed when the call returns.
        const bool directories = readTrackerDirectories(referenceFile, t.trackerDirectories, "D:\\BAD.QMK");
        EXPECT_EQ(directories, c.directoriesRead) << c.what;
        if (directories) {
            listCreate(t.fileTable);
            // The file step runs only after the folder step has succeeded, since it checks folder
            // numbers against the number of folders read.
            EXPECT_EQ(readTrackerFiles(referenceFile, t.fileTable), c.filesRead) << c.what;
            if (!c.filesRead) {
                EXPECT_EQ(alertText(), " Error: Dos Could not Read File.") << c.what;
            }
            listFree(t.fileTable);
        } else {
            EXPECT_EQ(alertText(), " Error: Dos Could not Read File.") << c.what;
            EXPECT_FALSE(referenceFile.open) << c.what;
        }
        // Called after either outcome, so it has to accept a file that a failed read has closed
        // already.
        closeTrackerFile(referenceFile);
        listFree(t.trackerDirectories);
    }
    listCreate(qmk.tracker.trackerDirectories);
    // A file that is not there gets the alert for opening; the damaged ones above were opened and
    // get the alert for reading.
    EXPECT_FALSE(readTrackerDirectories(referenceFile, qmk.tracker.trackerDirectories, "D:\\NONE.QMK"));
    EXPECT_EQ(alertText(), " Error: Dos Could not Open Input File.");
}

// What another user of a shared folder can plant under a tracker file's name: nothing blocks,
// nothing is read without bound, and each is a stop that says why.
TEST_F(TrackerFilesTest, PlantedFilesAreRefusedWithinWhatATrackerFileHolds) {
    writeBytes("GOOD.QMK", validFile());
    // Opening a FIFO for reading normally waits until somebody opens it for writing. Nobody does
    // here, so a plain open would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((root / "FIFO.QMK").c_str(), 0600), 0);
    // /dev/zero never ends, so a reader that waits for the end of the file would not stop.
    fs::create_symlink("/dev/zero", root / "ZERO.QMK");
    // The link leads to a valid file, so it can only be refused for being a link and not for its
    // contents.
    fs::create_symlink(root / "GOOD.QMK", root / "LINK.QMK");
    // The temporary stream closes at the end of the statement, so the file exists, with its one
    // byte written, before it is resized. Growing it that way leaves a hole on most file systems
    // and takes hardly any disk space.
    std::ofstream(root / "SPARSE.QMK").put(' ');
    fs::resize_file(root / "SPARSE.QMK", maxTrackerFileSize + 1);
    // Blank folder records past the 65,534 a tracker file can have, and no end mark.
    std::ofstream(root / "BLANKS.QMK").put(' ');
    // One record more than the table may hold. The expected stop is directoryLineSize *
    // maxDirectories, the offset at which that extra record begins.
    fs::resize_file(root / "BLANKS.QMK", uint64_t{directoryLineSize} * (maxDirectories + 1));
    const struct {
        const char* name;
        TrackerFault fault;
        uint64_t offset;
        const char* alert;
    } cases[] = {
        {"FIFO", TrackerFault::notOpened, 0, " Error: Dos Could not Open Input File."},
        {"ZERO", TrackerFault::notOpened, 0, " Error: Dos Could not Open Input File."},
        {"LINK", TrackerFault::notOpened, 0, " Error: Dos Could not Open Input File."},
        {"SPARSE", TrackerFault::tooLarge, maxTrackerFileSize + 1, " Error: Dos Could not Read File."},
        {"BLANKS", TrackerFault::folderTable, uint64_t{directoryLineSize} * maxDirectories,
         " Error: Dos Could not Read File."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listCreate(qmk.tracker.trackerDirectories);
        EXPECT_FALSE(readTrackerDirectories(referenceFile, qmk.tracker.trackerDirectories,
                                            ("D:\\" + std::string(c.name) + ".QMK").c_str()));
        // The stop is still readable after the failed read has closed the file. Its offset is 0
        // when nothing was opened, the file's size when it is too large, and otherwise the place
        // of the record at fault.
        EXPECT_EQ(referenceFile.stop.fault, c.fault);
        EXPECT_EQ(referenceFile.stop.offset, c.offset);
        EXPECT_EQ(alertText(), c.alert);
        EXPECT_FALSE(referenceFile.open);
        listFree(qmk.tracker.trackerDirectories);
    }
}

// The view after a save lists folders by path, so each row begins with its drive: a drive
// letter goes to that drive's first folder, and a letter after the last drive leaves the bar.
TEST_F(TrackerFilesTest, TheSavedFoldersViewGoesToADriveByItsLetter) {
    struct Case {
        uint16_t key;
        const char* chosen;
    } cases[] = {{'e', "E:\\ "}, {'u', "D:\\ "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        buildTables({{"D:\\DOS\\", "A.COM"}, {"E:\\", "B.TXT"}, {"E:\\UTIL\\", "C.EXE"}});
        listSort(qmk.tracker.directoryTable);
        std::strcpy(qmk.shell.workPath, "D:\\NEW.QMK");
        // The letter moves the bar, then Enter takes the row under it. The letter u has no drive
        // here, so the bar is still on the first row, D:\.
        platform::headless::pushKeys({c.key, 0x1C0D});
        EXPECT_TRUE(saveScan());
        EXPECT_EQ(std::string(qmk.tracker.directoryChoice.text, 10).substr(0, std::strlen(c.chosen)), c.chosen);
        // The next row builds its tables anew, so these are released first.
        releaseTables();
    }
}

TEST_F(TrackerFilesTest, ListingIsNewestFirstWithFixedColumns) {
    // The name says May 1 but the file's time is May 2, and the entry has to show May 2: the date
    // column comes from the file and not from its name.
    makeFile("QMK/PC1/D930501A.QMK", 1234567, 736345800);  // 1993-05-02 12:30
    // An empty file is listed too, so the listing goes by name and does not ask whether the
    // contents can be read.
    makeFile("QMK/PC1/D930504A.QMK", 0);
    makeFile("QMK/PC1/D930504.QMK", 999999999);
    makeFile("QMK/PC1/NOTES.TXT", 1);
    listCreate(qmk.tracker.trackerList);
    listTrackerFiles(qmk.tracker.trackerList, "D:\\QMK\\PC1\\");
    EXPECT_FALSE(qmk.tracker.noTrackerFiles);
    const std::vector<std::string> entries = records(qmk.tracker.trackerList);
    ASSERT_EQ(entries.size(), 3u);
    // Builds the expected row: name from column 2, date from 18, time from 28, and the size
    // right-aligned to end in column 48. A size of "0" thus stands in column 48 alone, and the
    // nine characters of "1,234,567" begin in column 40.
    auto entry = [](std::string name, std::string date, std::string time, std::string size) {
        std::string e(trackerEntrySize, ' ');
        e.replace(2, name.size(), name);
        e.replace(18, 8, date);
        e.replace(28, 5, time);
        e.replace(49 - size.size(), size.size(), size);
        return e;
    };
    // D930504A and D930504 have the same time, so the names decide, the higher first: at the
    // eighth character "A" sorts above ".".
    EXPECT_EQ(entries[0], entry("D930504A.QMK", "93/05/04", "10:30", "0"));
    EXPECT_EQ(entries[1], entry("D930504.QMK", "93/05/04", "10:30", "999,999,999"));
    EXPECT_EQ(entries[2], entry("D930501A.QMK", "93/05/02", "12:30", "1,234,567"));
    EXPECT_EQ(entries[1].find("999,"), 38u);  // a nine-digit size begins in column 38
    listFree(qmk.tracker.trackerList);

    makeDir("EMPTY");
    listCreate(qmk.tracker.trackerList);
    listTrackerFiles(qmk.tracker.trackerList, "D:\\EMPTY\\");
    EXPECT_TRUE(qmk.tracker.noTrackerFiles);
    // The list of an empty folder is not empty: it holds one row with a notice, padded to the
    // entry size. Code that takes an entry has to look at noTrackerFiles, not at the number of
    // rows.
    EXPECT_EQ(records(qmk.tracker.trackerList),
              std::vector<std::string>{std::string(noTrackerFilesText) + std::string(24, ' ')});
}

// By the time the scan was saved, to the 2 seconds that a DOS time holds; the name decides
// only among equal times.
TEST_F(TrackerFilesTest, ListingIsByTheTimeOfEachScan) {
    const time_t at1030 = 736511400;  // 1993-05-04 10:30:00
    const struct {
        const char* name;
        time_t when;
    } files[] = {
        {"SAFE.QMK", 736200000},         // 1993-04-30: oldest, whatever its name
        {"D930504A.QMK", at1030 - 120},  // saved before D930504 the same day
        {"D930504.QMK", at1030},
        {"D930503.QMK", at1030},         // the same time as D930504: the name decides
        {"D930504C.QMK", at1030 + 2},    // the same minute, one DOS time step later
    };
    for (const auto& f : files) makeFile(std::string("QMK/PC1/") + f.name, 10, f.when);
    listCreate(qmk.tracker.trackerList);
    listTrackerFiles(qmk.tracker.trackerList, "D:\\QMK\\PC1\\");
    std::vector<std::string> order;
    for (const std::string& entry : records(qmk.tracker.trackerList))
        order.push_back(listedFileName(reinterpret_cast<const uint8_t*>(entry.data())));
    listFree(qmk.tracker.trackerList);
    // Sorted by name alone, from high to low, SAFE would come first and D930504A would stand
    // before D930504, so this order can only come from the times.
    EXPECT_EQ(order, (std::vector<std::string>{"D930504C.QMK", "D930504.QMK", "D930503.QMK", "D930504A.QMK", "SAFE.QMK"}));
}

// In a folder others may write, what another user put there is no tracker file: not listed,
// not deleted, its name file left beside the user's own tracker file.
TEST_F(TrackerFilesTest, InASharedFolderOnlyTheUsersOwnFilesAreTaken) {
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another user";
    makeFile("QMK/PC1/D930503.QMK", 10, 736400000);
    makeFile("QMK/PC1/D930503.QMN", 10, 736400000);
    makeFile("QMK/PC1/D930502.QMK", 10, 736300000);
    makeFile("QMK/PC1/D930502.QMN", 10, 736300000);
    makeFile("QMK/PC1/D930505.QMK", 10);  // the newest scan, but nobody's
    // The newest scan now belongs to another user. It would head the list if the owner were not
    // looked at.
    ASSERT_EQ(chown((root / "QMK/PC1/D930505.QMK").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((root / "QMK/PC1/D930503.QMN").c_str(), 65534, 65534), 0);
    chmod((root / "QMK/PC1").c_str(), 01777);
    restartMachine();
    listCreate(qmk.tracker.trackerList);
    listTrackerFiles(qmk.tracker.trackerList, "D:\\QMK\\PC1\\");
    std::vector<std::string> order;
    for (const std::string& entry : records(qmk.tracker.trackerList))
        order.push_back(listedFileName(reinterpret_cast<const uint8_t*>(entry.data())));
    listFree(qmk.tracker.trackerList);
    EXPECT_EQ(order, (std::vector<std::string>{"D930503.QMK", "D930502.QMK"}));
    EXPECT_EQ(alertText(), " Warning: Files of other users in this folder are not listed.");

    EXPECT_FALSE(removeTrackerFile("D:\\QMK\\PC1\\D930505.QMK"));
    // D930503.QMK and D930502.QMK are both deleted, as the set below shows, so the 1 returned is
    // not the number of deletions; it matches the one tracker file that stays.
    EXPECT_EQ(removeTrackerFiles("D:\\QMK\\PC1\\", {"D930505.QMK", "D930503.QMK", "D930502.QMK"}), 1u);
    // A directory iterator gives its entries in no fixed order; the set makes them comparable.
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(root / "QMK/PC1")) left.insert(e.path().filename().string());
    // D930502.QMN went together with its tracker file. D930503.QMN has another owner and stays,
    // although the tracker file it belonged to is gone.
    EXPECT_EQ(left, (std::set<std::string>{"D930505.QMK", "D930503.QMN"}));
}

TEST_F(TrackerFilesTest, ChoosingGivesThePathDateAndTimeOfThePickedFile) {
    makeFile("QMK/PC1/D930501A.QMK", 10, 736345800);
    makeFile("QMK/PC1/D930504A.QMK", 10);
    setField(qmk.tracker.folderField, "D:\\QMK");
    setField(qmk.tracker.pcNameField, "PC1");
    // Room for "yy/mm/dd" and "hh:mm", each with its closing zero.
    char date[9], time[6];
    platform::headless::pushKeys({0x5000, 0x1C0D});  // the second (older) entry
    ASSERT_TRUE(chooseTrackerFile(qmk.tracker.trackerList, date, time, pickWithForm(runCompareWithChooser)));
    EXPECT_STREQ(qmk.tracker.trackerPath, "D:\\QMK\\PC1\\D930501A.QMK");
    EXPECT_STREQ(qmk.tracker.chosenTrackerName, "D930501A.QMK");
    EXPECT_STREQ(date, "93/05/02");
    EXPECT_STREQ(time, "12:30");
    EXPECT_EQ(qmk.tracker.trackerList.firstBlock, 0u);  // released

    // Esc
    EXPECT_FALSE(chooseTrackerFile(qmk.tracker.trackerList, date, time, pickWithForm(runCompareWithChooser)));

    // Any chooser picks from the listed files by number; none is Esc.
    auto pick = [](std::optional<uint32_t> number) {
        // The number is captured by value because the inner function is called after pick has
        // returned.
        return [number](RecordList& list) {
            EXPECT_EQ(&list, &qmk.tracker.trackerList);
            return number;
        };
    };
    // Numbers start at 1 and follow the listing, newest first: 1 is D930504A. There are two files,
    // so 3 is refused like Esc, with the list released as well.
    ASSERT_TRUE(chooseTrackerFile(qmk.tracker.trackerList, date, time, pick(1)));
    EXPECT_STREQ(qmk.tracker.chosenTrackerName, "D930504A.QMK");
    EXPECT_FALSE(chooseTrackerFile(qmk.tracker.trackerList, date, time, pick(3)));  // past the end
    EXPECT_FALSE(chooseTrackerFile(qmk.tracker.trackerList, date, time, pick(std::nullopt)));
    EXPECT_EQ(qmk.tracker.trackerList.firstBlock, 0u);

    makeDir("QMK/PC2");
    setField(qmk.tracker.pcNameField, "PC2");
    // Enter on the list of an empty folder falls on the notice row and must not count as a choice.
    platform::headless::pushKeys({0x1C0D});
    EXPECT_FALSE(chooseTrackerFile(qmk.tracker.trackerList, date, time,
                                   pickWithForm(runSecondTrackerChooser)));  // none there
    EXPECT_EQ(qmk.tracker.trackerList.firstBlock, 0u);
    platform::headless::clearKeys();
}

}  // namespace

// The wide variant: its mark, its bounds and its folder numbers, and comparisons across formats.
#include "runtime/text.h"
#include "tracker/compare.h"
#include "tracker/name_file.h"

namespace {

// Lowers classicDirectoryLimit so that a scan of a few folders gets the wide format, which would
// otherwise take more folders than maxDirectories. With the limit at 2, three folders are enough.
class WideTrackerTest : public FoldersOnETest {
protected:
    // The limit is a global. A failed ASSERT leaves scanWithLimit before its last line, so the
    // limit is put back here too, or later tests would run with the low one.
    void TearDown() override {
        classicDirectoryLimit = maxDirectories;
        FoldersOnETest::TearDown();
    }

    // Scans D: with the classic limit at `limit`, finished.
    void scanWithLimit(uint32_t limit) {
        classicDirectoryLimit = limit;
        Scan scan;
        setConfigText(qmk.shell.config.includeDrives, "");
        ASSERT_FALSE(scanDrives(scan));
        // The limit has to stay low until the tables are finished. It is back at its normal value
        // when saveWithLimit saves, and the file is still wide, so the format goes with the tables
        // and is not chosen anew by the save.
        finishTables();
        classicDirectoryLimit = maxDirectories;
    }
    // Saves a scan of D: with the classic limit at `limit` as E:\TRK\name.
    void saveWithLimit(uint32_t limit, const std::string& name) {
        scanWithLimit(limit);
        copyToBuffer(qmk.shell.workPath, sizeof qmk.shell.workPath, "E:\\TRK\\" + name);
        // Unattended, the save puts no question that would need keys.
        unattendedRun = true;
        ASSERT_TRUE(saveScan());
        unattendedRun = false;
        releaseTables();
    }
};

// A wide file of two folders and two files, the second naming folder 2.
std::vector<uint8_t> wideFile(uint32_t markFiles = 2) {
    // The mark is a line of 82 bytes, as long as a folder line. Bytes 0 to 9 are FFh FFh and the
    // text, 10 holds the version, 12 the number of folders and 16 the number of files, low byte
    // first. markFiles goes into one byte and must stay below 256; a value other than 2 makes a
    // mark that contradicts the records.
    std::string mark(82, ' ');
    // A hex escape takes in every hex digit that follows it. It ends here because Q is none; a
    // text starting with A to F would need a separate literal.
    mark.replace(0, 10, "\xFF\xFFQMK WIDE");
    mark.replace(10, 10, std::string(10, '\0'));
    mark[10] = 1;
    mark[12] = 2;
    mark[16] = static_cast<char>(markFiles);
    mark.replace(80, 2, "\r\n");
    std::string all = mark;
    for (const char* path : {"D:\\", "D:\\A\\"}) {
        std::string d(80, ' ');
        d.replace(0, std::strlen(path), path);
        all += d + "\r\n";
    }
    all += "\xFF\xFF";
    for (uint8_t folder : {1, 2}) {
        std::string f(26, ' ');
        f.replace(0, 5, folder == 1 ? "A.TXT" : "B.TXT");
        f.replace(12, 2, std::string{static_cast<char>(folder), '\0'});
        f.replace(24, 2, std::string(2, '\0'));
        all += f + "\r\n";
    }
    return {all.begin(), all.end()};
}

TEST_F(WideTrackerTest, AWideFileIsReadOnlyWhenItHoldsWhatItsMarkSays) {
    const std::vector<uint8_t> good = wideFile();
    ASSERT_EQ(good.size(), 84u + 82 * 2 + 28 * 2);
    // The mark ends at 82, the two folder lines at 246 and the separator at 248, where the first
    // file record begins; the second begins at 276.
    const size_t second = 84 + 82 * 2 + 28;  // the second file record
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> out = good;
        out.at(at) = value;
        return out;
    };
    std::vector<uint8_t> longer = good;
    longer.push_back(' ');
    const std::vector<uint8_t> markOnly(good.begin(), good.begin() + 82);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        TrackerFault fault;
        // For a wrong size this is the file's real length and not the length the mark calls for: a
        // mark of three files asks for 332 bytes, but the stop is at 304. For a bad record it is
        // the start of that record.
        uint64_t offset;
    } cases[] = {
        {"good", good, TrackerFault::none, 0},
        {"another version", with(10, 2), TrackerFault::folderTable, 0},
        {"another magic", with(2, 'q'), TrackerFault::folderTable, 0},
        {"no folders in the mark", with(12, 0), TrackerFault::folderTable, 0},
        {"a mark with no line end", with(81, ' '), TrackerFault::folderTable, 0},
        {"only the mark", markOnly, TrackerFault::wrongSize, 82},
        {"a byte more", longer, TrackerFault::wrongSize, good.size() + 1},
        {"cut by a record", std::vector<uint8_t>(good.begin(), good.end() - 28), TrackerFault::wrongSize, good.size() - 28},
        {"more records in the mark", wideFile(3), TrackerFault::wrongSize, good.size()},
        {"folder 3 of 2", with(second + 12, 3), TrackerFault::badRecord, second},
        // Its low word names folder 2; the high word makes it 65,538, which no folder is.
        {"a high word", with(second + 24, 1), TrackerFault::badRecord, second},
    };
    TrackerData& t = qmk.tracker;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes("W.QMK", c.bytes);
        listCreate(t.trackerDirectories);
        // A new object for each row, so the stop checked at the end cannot come from an earlier
        // row.
        TrackerFile file;
        if (readTrackerDirectories(file, t.trackerDirectories, "D:\\W.QMK")) {
            EXPECT_EQ(file.format, TrackerFormat::wide);
            // Read whole, and streamed.
            listCreate(t.fileTable);
            EXPECT_EQ(readTrackerFiles(file, t.fileTable), c.fault == TrackerFault::none);
            listFree(t.fileTable);
            if (c.fault == TrackerFault::none) {
                uint8_t line[wideFileLineSize];
                // The full read above has used up the records, so the file is set back to the
                // first one before they are streamed.
                ASSERT_TRUE(seekFileTable(file));
                EXPECT_EQ(readCheckedRecord(file, line), RecordRead::record);
                EXPECT_EQ(recordDirNumber(*reinterpret_cast<FileRecord*>(line), TrackerFormat::wide), 1u);
                EXPECT_EQ(readCheckedRecord(file, line), RecordRead::record);
                EXPECT_EQ(recordDirNumber(*reinterpret_cast<FileRecord*>(line), TrackerFormat::wide), 2u);
                // The end after the last record is a normal result: the stop checked below must
                // still be none.
                EXPECT_EQ(readCheckedRecord(file, line), RecordRead::end);
            }
        } else {
            EXPECT_EQ(alertText(), " Error: Dos Could not Read File.");
        }
        EXPECT_EQ(file.stop.fault, c.fault);
        EXPECT_EQ(file.stop.offset, c.offset);
        closeTrackerFile(file);
        listFree(t.trackerDirectories);
    }
}

// A folder number is an index into its own file's folder table: a classic and a wide side, in
// either order, compare as two classic ones do, though the same folder has other numbers.
TEST_F(WideTrackerTest, ClassicAndWideSidesCompareInEitherOrder) {
    const struct {
        const char* what;
        uint32_t referenceLimit, currentLimit;
    } cases[] = {
        {"classic reference, wide scan", maxDirectories, 2},
        {"wide reference, classic scan", 2, maxDirectories},
        {"both wide", 2, 2},
    };
    TrackerData& t = qmk.tracker;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from the same folders. The reference lies on E:, outside this root, and
        // is saved anew below.
        fs::remove_all(root);
        makeFile("B/SAME.TXT", 1);
        makeFile("C/SAME.TXT", 2);
        makeFile("C/OLD.TXT", 3);
        makeFile("D/KEEP.TXT", 4);
        restartMachine();
        saveWithLimit(c.referenceLimit, "REF.QMK");
        // A folder before the others shifts their numbers.
        makeFile("A/NEW.TXT", 5);
        // Same size, one hour later: the time alone makes it modified. B\SAME.TXT has the same
        // name and is unchanged, so it would show up if files were matched without their folder.
        makeFile("C/SAME.TXT", 2, 736511400 + 3600);
        fs::remove(root / "C/OLD.TXT");
        restartMachine();
        scanWithLimit(c.currentLimit);
        listCreate(t.trackerDirectories);
        ASSERT_TRUE(readTrackerDirectories(referenceFile, t.trackerDirectories, "E:\\TRK\\REF.QMK"));
        EXPECT_EQ(referenceFile.format, c.referenceLimit == 2 ? TrackerFormat::wide : TrackerFormat::classic);
        EXPECT_EQ(formatOf(t.fileTable), c.currentLimit == 2 ? TrackerFormat::wide : TrackerFormat::classic);
        std::vector<std::string> found;
        for (ChangeKind kind : {ChangeKind::modified, ChangeKind::newFile, ChangeKind::missing})
            ASSERT_TRUE(compareSection(referenceFile, kind, [&](const Change& change) {
                // A missing file has no current side, so its folder and name come from the tracker
                // file.
                const bool current = change.currentFile != nullptr;
                const DirectoryRecord* d = current ? change.currentDirectory : change.trackerDirectory;
                const FileRecord* f = current ? change.currentFile : change.trackerFile;
                ASSERT_NE(d, nullptr);
                // The kind is used as an index into "MNX", which relies on modified, newFile and
                // missing having the values 0, 1 and 2. Path and name are padded with blanks and
                // have no closing zero; strcspn finds their end because the ones used here are
                // shorter than their fields.
                found.push_back(std::string(1, "MNX"[static_cast<int>(kind)]) + " " +
                                std::string(d->dirPath, std::strcspn(d->dirPath, " ")) +
                                std::string(f->fileName, std::strcspn(f->fileName, " ")));
            }));
        EXPECT_EQ(found, (std::vector<std::string>{"M D:\\C\\SAME.TXT", "N D:\\A\\NEW.TXT", "X D:\\C\\OLD.TXT"}));
        closeTrackerFile(referenceFile);
        listFree(t.trackerDirectories);
        releaseTables();
    }
}

// The name file of a wide tracker file belongs to it: host paths come back by wide numbers.
TEST_F(WideTrackerTest, AWideFileKeepsItsHostNames) {
    makeFile("Long Folder/Mixed Case Name.txt", 1);
    makeFile("Long Folder/Other/X.TXT", 1);
    restartMachine();
    // The drive root, Long Folder and Other make three folders, one above the limit of 2.
    saveWithLimit(2, "W.QMK");
    ASSERT_EQ(eText("TRK/W.QMK").substr(0, 10), "\xFF\xFFQMK WIDE");
    HostNames names;
    ASSERT_EQ(names.load("E:\\TRK\\W.QMK"), HostNames::Load::loaded);
    TrackerData& t = qmk.tracker;
    listCreate(t.trackerDirectories);
    ASSERT_TRUE(readTrackerDirectories(referenceFile, t.trackerDirectories, "E:\\TRK\\W.QMK"));
    // Goes straight to the file records, which are then read one at a time without a table in
    // memory.
    ASSERT_TRUE(seekFileTable(referenceFile));
    std::vector<std::string> paths;
    uint8_t line[wideFileLineSize];
    std::string path;
    // The index counts file records from 0 in file order, while folder numbers start at 1. The
    // name file is looked up by both, so no record may be skipped without counting it.
    for (uint32_t index = 0; readCheckedRecord(referenceFile, line) == RecordRead::record; ++index) {
        const auto* record = reinterpret_cast<const FileRecord*>(line);
        ASSERT_TRUE(names.filePath(index, recordDirNumber(*record, TrackerFormat::wide), record->fileName, path));
        // Cuts off the test's own root folder, leaving a path that starts with "/".
        paths.push_back(path.substr(root.string().size()));
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/Long Folder/Mixed Case Name.txt", "/Long Folder/Other/X.TXT"}));
}

}  // namespace
