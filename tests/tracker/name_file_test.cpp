// The name file: its bytes for a tree of long, odd, non-UTF-8 and case-twin names, the order of
// the stored records, and a reader that takes only the name file of its own tracker file.
#include <sys/stat.h>
#include <cstring>
#include <set>
#include "tracker/name_file.h"
#include "tracker/tracker_files.h"
#include "tracker_fixture.h"
#include "unattended_run.h"

namespace {

class NameFileTest : public TrackerTest {
protected:
    // One folder per level, so that scan numbers (and with them the tracker file's bytes) do not
    // depend on the order in which the host lists a folder.
    void makeTree() {
        const char* files[] = {
            "Meeting Minutes 2026.docx", "README.TXT", "readme.md", "Makefile", "caf\xc3\xa9.txt",
            "bad\xff\xfe.bin", "WXYZ~wxyz.md", "Notes.txt", "NOTES.TXT", ".hidden", "project-notes/x.c",
            "project-notes/odd name;&$\x01.sh", "project-notes/Sub/a",
        };
        size_t size = 1;
        for (const char* f : files) makeFile(f, size++);
    }
    // Scans D:, finishes the tables and saves them as D:\T.QMK with its name file.
    void scanAndSave() {
        Scan scan;
        ASSERT_FALSE(scanDrives(scan));
        finishTables();
        unattendedRun = true;  // no directory view
        std::strcpy(qmk.shell.workPath, "D:\\T.QMK");
        ASSERT_TRUE(saveScan());
        releaseTables();
    }
    // The host path of every file record of D:\T.QMK, by its name file, sorted. The names are
    // asked for in stored order, and then again backwards and in a scattered order, which must
    // give each record the same path. `meanwhile` runs after the load.
    static std::vector<std::string> storedPaths(const std::function<void()>& meanwhile = [] {}) {
        HostNames names;
        EXPECT_EQ(names.load("D:\\T.QMK"), HostNames::Load::loaded);
        meanwhile();
        TrackerFile file;
        listCreate(qmk.tracker.trackerDirectories);
        EXPECT_TRUE(readTrackerDirectories(file, qmk.tracker.trackerDirectories, "D:\\T.QMK"));
        EXPECT_TRUE(seekFileTable(file));
        std::vector<FileRecord> records;
        uint8_t line[fileLineSize];
        uint32_t count = 0;
        while (readTrackerRecord(file, line, count) && count == fileLineSize)
            records.push_back(*reinterpret_cast<const FileRecord*>(line));
        closeTrackerFile(file);
        listFree(qmk.tracker.trackerDirectories);
        auto pathOf = [&](uint32_t index) {
            std::string path;
            names.filePath(index, getWord(records[index].dirNumber), records[index].fileName, path);
            return path;
        };
        std::vector<std::string> paths;
        for (uint32_t index = 0; index < records.size(); ++index) paths.push_back(pathOf(index));
        const auto n = static_cast<uint32_t>(records.size());
        for (uint32_t index = n; index-- > 0;) EXPECT_EQ(pathOf(index), paths[index]) << "backwards, record " << index;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t index = static_cast<uint32_t>((uint64_t{k} * 7919 + 13) % n);
            EXPECT_EQ(pathOf(index), paths[index]) << "scattered, record " << index;
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    // The bytes of D:\T.QMN with the scanned root as "$ROOT" and, as it depends on the root, the
    // checksum as 0.
    std::string nameFileBytes() const {
        std::string bytes = readHostFile(root / "T.QMN");
        EXPECT_EQ(checksumOf(bytes), bytes.substr(40, 8));
        bytes.replace(40, 8, 8, '\0');
        const std::string host = root.string();
        for (size_t at = bytes.find(host); at != std::string::npos; at = bytes.find(host, at))
            bytes.replace(at, host.size(), "$ROOT");
        return bytes;
    }
    // A fixture with "$ROOT" as the scanned root.
    std::string fixtureBytes(const std::string& relative) const {
        std::string bytes = readHostFile(fs::path(std::getenv("QM_SOURCE_DIR")) / "tests" / relative);
        for (size_t at = bytes.find("$ROOT"); at != std::string::npos; at = bytes.find("$ROOT", at))
            bytes.replace(at, 5, root.string());
        return bytes;
    }
    // Version 3's hash, little-endian: the bytes as 64-bit words (the last filled with zeros),
    // each taken as h = rotl((h ^ w) * 9E3779B97F4A7C15h, 31), then the length and a final mix.
    static std::string wordHash(std::string bytes) {
        const uint64_t length = bytes.size();
        bytes.resize((bytes.size() + 7) / 8 * 8, '\0');
        uint64_t h = 0x243F6A8885A308D3ull;
        for (size_t at = 0; at < bytes.size(); at += 8) {
            uint64_t w = 0;
            for (int i = 7; i >= 0; --i) w = w << 8 | static_cast<uint8_t>(bytes[at + i]);
            h = (h ^ w) * 0x9E3779B97F4A7C15ull;
            h = h << 31 | h >> 33;
        }
        h ^= length;
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        std::string out;
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(h >> (8 * i)));
        return out;
    }
    // The checksum: the hash of the bytes after the header, then of the header's first 40;
    // version 3's word hash, version 2's FNV-1a 64.
    static std::string checksumOf(const std::string& bytes, bool version2 = false) {
        const std::string all = bytes.substr(48) + bytes.substr(0, 40);
        if (!version2) return wordHash(all);
        uint64_t h = 14695981039346656037ull;
        for (const char c : all) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
        std::string out;
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(h >> (8 * i)));
        return out;
    }
    static std::string withChecksum(std::string bytes, bool version2 = false) {
        return bytes.replace(40, 8, checksumOf(bytes, version2));
    }
    HostNames::Load loadOf(const std::string& bytes) {
        writeBytes("T.QMN", std::vector<uint8_t>(bytes.begin(), bytes.end()));
        restartMachine();
        HostNames names;
        return names.load("D:\\T.QMK");
    }
    // The sorted host paths of the tree that makeTree makes.
    std::vector<std::string> treePaths() const {
        const std::string r = root.string();
        return {
            r + "/.hidden", r + "/Makefile", r + "/Meeting Minutes 2026.docx", r + "/NOTES.TXT", r + "/Notes.txt",
            r + "/README.TXT", r + "/WXYZ~wxyz.md", r + "/bad\xff\xfe.bin", r + "/caf\xc3\xa9.txt", r + "/project-notes/Sub/a",
            r + "/project-notes/odd name;&$\x01.sh", r + "/project-notes/x.c", r + "/readme.md",
        };
    }
};

TEST_F(NameFileTest, BytesOfATreeOfOddNames) {
    makeTree();
    scanAndSave();
    // Header: magic, version 5, 3 folders, 13 files, the tracker file's hash, 11 names (README.TXT
    // and NOTES.TXT are their own 8.3 names), the hash of its folder table; then the folders in
    // stored order (the root's path; project-notes and Sub each in the folder before it) and the
    // names in the stored order of their records, each less what its 8.3 name gives: the start
    // ("M" of "MEETIN~1.DOC") and the extension ("doc" of "docx").
    expectFixture(nameFileBytes(), "tracker/fixtures/odd_names.qmn");
    const std::string tracker = readHostFile(root / "T.QMK"), names = readHostFile(root / "T.QMN");
    EXPECT_EQ(names.substr(names.size() - 2), "\xA7\xB0") << "x.c of X.C, the last entry";
    // The binding and the folder table's hash are the word hash of the tracker file's bytes and
    // of its first 3 lines and FFh FFh.
    EXPECT_EQ(names.substr(20, 8), wordHash(tracker));
    EXPECT_EQ(names.substr(32, 8), wordHash(tracker.substr(0, 82 * 3 + 2)));
    EXPECT_EQ(storedPaths(), treePaths());

    // The names coded, each folder a number and its name: less than the names' own bytes.
    const uint64_t held = 48 + 3 + 2 + 11 + root.string().size() + std::strlen("project-notesSub") +
                          std::strlen(".hiddenMakefileMeeting Minutes 2026.docxNotes.txtWXYZ~wxyz.mdbad\xff\xfe.bin"
                                      "caf\xc3\xa9.txtaodd name;&$\x01.shx.creadme.md");
    EXPECT_LE(fs::file_size(root / "T.QMN"), held);
}

// A folder's parent as a directory record, or as a level above the folder before it.
TEST_F(NameFileTest, AFolderEntryNamesItsParentEitherWay) {
    makeTree();
    scanAndSave();
    const std::string sound = readHostFile(root / "T.QMN");
    const size_t sub = 48 + 1 + root.string().size() + 1 + 9;
    ASSERT_EQ(sound.substr(sub, 3), "\xD6\x81\xE8");  // Sub, in the folder before it
    std::string bytes = sound;
    // In directory record 2.
    ASSERT_EQ(loadOf(withChecksum(bytes.replace(sub, 3, "\x35\xA0\x7A"))), HostNames::Load::loaded);
    EXPECT_EQ(storedPaths(), treePaths());
    // In the folder a level above the folder before it: the root.
    bytes = sound;
    ASSERT_EQ(loadOf(withChecksum(bytes.replace(sub, 3, "\xA5\xA0\x7A"))), HostNames::Load::loaded);
    std::vector<std::string> paths = treePaths();
    std::replace(paths.begin(), paths.end(), root.string() + "/project-notes/Sub/a", root.string() + "/Sub/a");
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(storedPaths(), paths);
}

// Written by the fourth version, whose entries each began at a byte, with a number.
TEST_F(NameFileTest, AVersion4NameFileIsStillRead) {
    makeTree();
    scanAndSave();
    const std::string v4 = fixtureBytes("tracker/fixtures/odd_names_v4.qmn");
    ASSERT_EQ(loadOf(withChecksum(v4)), HostNames::Load::loaded);
    EXPECT_EQ(storedPaths(), treePaths());
    uint32_t records = 0, named = 0;
    EXPECT_FALSE(HostNames::trackerCut("D:\\T.QMK", 3, 13, records, named));
}

// Written by the third version, which kept every extension.
TEST_F(NameFileTest, AVersion3NameFileIsStillRead) {
    makeTree();
    scanAndSave();
    const std::string v3 = fixtureBytes("tracker/fixtures/odd_names_v3.qmn");
    ASSERT_EQ(loadOf(withChecksum(v3)), HostNames::Load::loaded);
    EXPECT_EQ(storedPaths(), treePaths());
    // Its names read as version 4's would lose the bit after each end.
    std::string v4 = v3;
    v4[8] = 4;
    EXPECT_EQ(loadOf(withChecksum(v4)), HostNames::Load::damaged);
}

// Written by the second version, which bound and checked by FNV-1a 64.
TEST_F(NameFileTest, AVersion2NameFileIsStillRead) {
    makeTree();
    scanAndSave();
    const std::string v2 = fixtureBytes("tracker/fixtures/odd_names_v2.qmn");
    ASSERT_EQ(loadOf(withChecksum(v2, true)), HostNames::Load::loaded);
    EXPECT_EQ(storedPaths(), treePaths());
    uint32_t records = 0, named = 0;
    EXPECT_FALSE(HostNames::trackerCut("D:\\T.QMK", 3, 13, records, named));
    // Its checksum and binding are FNV-1a's; the word hash's are not taken for them.
    EXPECT_EQ(loadOf(withChecksum(v2)), HostNames::Load::damaged);
    std::string v3 = v2;
    v3[8] = 3;
    EXPECT_EQ(loadOf(withChecksum(v3)), HostNames::Load::foreign);
}

// Written by the first version, before folders were numbered and names coded.
TEST_F(NameFileTest, AVersion1NameFileIsStillRead) {
    makeTree();
    scanAndSave();
    const std::string v1 = fixtureBytes("tracker/fixtures/odd_names_v1.qmn");
    ASSERT_EQ(loadOf(v1), HostNames::Load::loaded);
    EXPECT_EQ(storedPaths(), treePaths());
}

TEST_F(NameFileTest, NamesOfFoldersWhoseFilesInterleave) {
    // Three folders of long names of every length up to 255, with bytes that pack in six bits and
    // bytes that do not, and short names that are their own 8.3 names: in the stored order the
    // folders' files take turns, and the names fill more than one block of the scan and more than
    // one piece of the file. The last folder's names end in the extension of their 8.3 names, in
    // lower case, as it stands or in neither.
    const std::string bytes = "abcdefghijklmnopqrstuvwxyz0123456789.-_ ABCDEFGHIJKLMNOPQRSTUVWXYZ~;&\x01\xc3\xa9\xff";
    std::vector<std::string> expected;
    size_t size = 1;
    for (const std::string folder : {"one", "Two", "three-and-more"}) {
        for (size_t i = 0; i < 400; ++i) {
            std::string name = std::to_string(i);
            const size_t length = i % 4 == 0 ? name.size() : 1 + (i * 37 + folder.size() * 11) % 255;
            for (size_t k = name.size(); k < length; ++k) name.push_back(bytes[(i + k * 7) % bytes.size()]);
            makeFile(folder + "/" + name, size++);
            expected.push_back(root.string() + "/" + folder + "/" + name);
        }
    }
    for (size_t i = 0; i < 400; ++i) {
        const char* extensions[] = {".txt", ".JPG", ".Doc", ".tar.gz", ".a", ".7Z"};
        const char* starts[] = {"photo-of-day-", "Photo of day ", "PHOTOGRAPH-"};
        const std::string name = starts[i % 3] + std::to_string(i) + extensions[i / 3 % std::size(extensions)];
        makeFile("ext/" + name, size++);
        expected.push_back(root.string() + "/ext/" + name);
    }
    scanAndSave();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(storedPaths(), expected);
    // A file renamed over the name file while it is read changes nothing of what is read.
    EXPECT_EQ(storedPaths([&] {
                  writeBytes("NEW.QMN", std::vector<uint8_t>(fs::file_size(root / "T.QMN"), 0x55));
                  fs::rename(root / "NEW.QMN", root / "T.QMN");
              }),
              expected);
    // The names went out in more than one piece of 64 KiB (held packed, they filled more than a
    // block of as many).
    EXPECT_GT(fs::file_size(root / "T.QMN"), 64u << 10);
}

TEST_F(NameFileTest, ANameFileOfAnotherScanIsIgnored) {
    makeTree();
    scanAndSave();
    fs::copy_file(root / "T.QMN", root / "OLD.QMN");
    fs::copy_file(root / "T.QMK", root / "OLD.QMK");
    fs::rename(root / "Makefile", root / "GNUmakefile");  // same counts, another scan
    restartMachine();
    scanAndSave();
    fs::copy_file(root / "OLD.QMN", root / "T.QMN", fs::copy_options::overwrite_existing);
    HostNames names;
    EXPECT_EQ(names.load("D:\\T.QMK"), HostNames::Load::foreign);
    EXPECT_FALSE(names.loaded());
    EXPECT_EQ(names.load("D:\\OLD.QMK"), HostNames::Load::loaded);
    fs::remove(root / "T.QMN");
    EXPECT_EQ(names.load("D:\\T.QMK"), HostNames::Load::none);
}

TEST_F(NameFileTest, ADamagedNameFileIsNeverTaken) {
    makeTree();
    scanAndSave();
    const std::string sound = readHostFile(root / "T.QMN");
    ASSERT_EQ(loadOf(sound), HostNames::Load::loaded);
    // Every cut of the file.
    for (size_t n = 0; n < sound.size(); ++n)
        ASSERT_EQ(loadOf(sound.substr(0, n)), HostNames::Load::damaged) << "cut at " << n;
    // Entries that break the format under a checksum that matches them. The folders: the root
    // (40h, its path, NUL), project-notes in the folder before it, whose 8.3 name gives "pr", Sub
    // in the folder before it, "S" as it stands; then the first file entry, "a" of "A".
    const size_t notes = 48 + 1 + root.string().size() + 1, sub = notes + 9, files = sub + 3;
    ASSERT_EQ(sound.substr(notes, 9), "\xD9\xC9\x20\xA7\xB6\xBA\x64\x97\x40");
    ASSERT_EQ(sound.substr(sub, 3), "\xD6\x81\xE8");
    ASSERT_EQ(sound.substr(files, 2), "\xA7\xA0");
    struct Case {
        const char* what;
        size_t at, length;  // the bytes replaced
        std::string bytes;
    };
    const Case cases[] = {
        {"more names than files", 28, 1, std::string("\x0E", 1)},
        {"a folder inside itself", notes, 9, "\x36\x72\x48\x29\xED\xAE\x99\x25\xD0"},
        {"two folders inside each other", notes, 9, "\x11\x9C\x92\x0A\x7B\x6B\xA6\x49\x74"},
        {"a folder in a folder past the last", sub, 3, "\x15\x68\x1E\x80"},
        {"a folder two levels above the root's", sub, 3, "\xB5\xA0\x7A"},
        {"a folder in a folder of no known path", 48, notes - 48, std::string("\x40\0", 2)},
        {"a root that is not absolute", 49, 1, "x"},
        {"a root's byte with bits after its parent", 48, 1, "\x41"},
        {"a slash in a name", sub, 3, "\xD7\xE5\xE1\xE8"},
        {"more of the 8.3 name than it has", sub, 3, "\xCB\xE8"},
        {"a slash in a file's name", files, 2, std::string("\xA7\xE5\xFD\x00", 4)},
        {"a NUL in a file's name", files, 2, std::string("\xA7\xE0\x1D\x00", 4)},
        {"a skip past the last file", files, 2, "\x1C\x9E\x80"},
        {"more bytes shared than the name before has", files, 2, "\xA2\xE8"},
        {"more of the 8.3 name than any has", files, 2, "\x8E\x7A"},
        {"bits after an entry's end", sound.size() - 1, 1, "\xB1"},
    };
    for (const Case& c : cases) {
        std::string bytes = sound;
        bytes.replace(c.at, c.length, c.bytes);
        EXPECT_EQ(loadOf(withChecksum(bytes)), HostNames::Load::damaged) << c.what;
    }
    EXPECT_EQ(loadOf(withChecksum(sound + "x")), HostNames::Load::damaged) << "a byte after the last entry";
    std::string counts = sound;
    counts[12] = 4;
    EXPECT_EQ(loadOf(withChecksum(counts)), HostNames::Load::foreign) << "another directory count";
    // The folder may be shared: a link to a sound name file, or a pipe (whose read would wait for
    // a writer), is never read.
    writeBytes("SOUND.QMN", std::vector<uint8_t>(sound.begin(), sound.end()));
    fs::remove(root / "T.QMN");
    fs::create_symlink(root / "SOUND.QMN", root / "T.QMN");
    restartMachine();
    HostNames names;
    EXPECT_EQ(names.load("D:\\T.QMK"), HostNames::Load::damaged) << "a link";
    fs::remove(root / "T.QMN");
    ASSERT_EQ(mkfifo((root / "T.QMN").c_str(), 0644), 0);
    restartMachine();
    EXPECT_EQ(names.load("D:\\T.QMK"), HostNames::Load::damaged) << "a pipe";
}

// No byte of a name file can change unseen: its header, its folders and its names, each bit of
// a byte in turn, at 100 places spread over the file.
TEST_F(NameFileTest, EveryFlippedBitIsFound) {
    makeTree();
    scanAndSave();
    const std::string sound = readHostFile(root / "T.QMN");
    ASSERT_EQ(loadOf(sound), HostNames::Load::loaded);
    uint32_t found = 0;
    for (size_t i = 0; i < 100; ++i) {
        std::string bytes = sound;
        const size_t at = i * (sound.size() - 1) / 99;
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << (i % 8)));
        const HostNames::Load load = loadOf(bytes);
        EXPECT_EQ(load, HostNames::Load::damaged) << "bit " << i % 8 << " of byte " << at;
        found += load == HostNames::Load::damaged;
    }
    EXPECT_EQ(found, 100u);
}

// The first version's damage, which no checksum finds: its entries are checked as they are read.
TEST_F(NameFileTest, ADamagedVersion1NameFileIsNeverTaken) {
    makeTree();
    scanAndSave();
    const std::string sound = fixtureBytes("tracker/fixtures/odd_names_v1.qmn");
    ASSERT_EQ(loadOf(sound), HostNames::Load::loaded);
    for (size_t n = 0; n < sound.size(); ++n)
        ASSERT_EQ(loadOf(sound.substr(0, n)), HostNames::Load::damaged) << "cut at " << n;
    const size_t lastName = sound.rfind("readme.md");
    ASSERT_NE(lastName, std::string::npos);
    const struct {
        const char* what;
        size_t at;
        std::string bytes;
    } cases[] = {
        {"magic", 0, "X"},
        {"version", 8, std::string("\3", 1)},
        {"a slash in a name", lastName, "re/dme.md"},
        {"a name of dots", lastName, std::string("..\0", 3)},
        {"more names than files", 28, std::string("\x0D", 1)},
        {"a skip past the last file", lastName - 1, std::string("\x7F", 1)},
        {"a folder that is not absolute", 32, "x"},
    };
    for (const auto& c : cases) {
        std::string bytes = sound;
        bytes.replace(c.at, c.bytes.size(), c.bytes);
        EXPECT_EQ(loadOf(bytes), HostNames::Load::damaged) << c.what;
    }
    EXPECT_EQ(loadOf(sound + "x"), HostNames::Load::damaged) << "a byte after the last entry";
    std::string counts = sound;
    counts[12] = 4;
    EXPECT_EQ(loadOf(counts), HostNames::Load::foreign) << "another directory count";
}

// A tracker file cut at the end of a record reads as a sound one of fewer files; its name file
// says what it lost, and reading it stops as at any damage. A name file of a later save beside
// an older tracker file of fewer files (a save killed between its renames) says nothing of the
// kind, nor does a tracker file without a name file.
TEST_F(NameFileTest, ATrackerFileCutAtARecordsEndIsDamaged) {
    makeTree();
    scanAndSave();
    const std::string whole = readHostFile(root / "T.QMK");
    const size_t fileTable = 82 * 3 + 2;
    auto readBack = [&](TrackerStop& stop) {
        restartMachine();
        std::memset(qmk.shell.alertText.text, ' ', sizeof qmk.shell.alertText.text);
        TrackerFile file;
        listCreate(qmk.tracker.trackerDirectories);
        const bool read = readTrackerDirectories(file, qmk.tracker.trackerDirectories, "D:\\T.QMK");
        closeTrackerFile(file);
        listFree(qmk.tracker.trackerDirectories);
        stop = file.stop;
        return read;
    };
    TrackerStop stop;
    for (const size_t kept : {0, 1, 12}) {
        SCOPED_TRACE(kept);
        const std::string cut = whole.substr(0, fileTable + 26 * kept);
        writeBytes("T.QMK", std::vector<uint8_t>(cut.begin(), cut.end()));
        uint32_t records = 0, named = 0;
        EXPECT_TRUE(HostNames::trackerCut("D:\\T.QMK", 3, kept, records, named));
        EXPECT_EQ(records, kept);
        EXPECT_EQ(named, 13u);
        EXPECT_FALSE(readBack(stop));
        EXPECT_EQ(alertText(), " Error: Dos Could not Read File.");
        EXPECT_EQ(stop.fault, TrackerFault::lostRecords);
        EXPECT_EQ(describeStop(stop), "is cut off before file record " + std::to_string(kept + 1) + " (byte " +
                                          std::to_string(fileTable + 26 * kept) + "): its name file counts more");
    }
    writeBytes("T.QMK", std::vector<uint8_t>(whole.begin(), whole.end()));
    EXPECT_TRUE(readBack(stop));

    // An older scan of one file less.
    fs::rename(root / "T.QMK", root / "OLD.QMK");
    fs::rename(root / "T.QMN", root / "OLD.QMN");
    makeFile("One more.txt", 40);
    restartMachine();
    scanAndSave();
    fs::copy_file(root / "T.QMN", root / "OLD.QMN", fs::copy_options::overwrite_existing);
    uint32_t records = 0, named = 0;
    EXPECT_FALSE(HostNames::trackerCut("D:\\OLD.QMK", 3, 13, records, named));
    HostNames names;
    EXPECT_EQ(names.load("D:\\OLD.QMK"), HostNames::Load::foreign);
    fs::remove(root / "OLD.QMN");
    const std::string cut = whole.substr(0, fileTable + 26);
    writeBytes("T.QMK", std::vector<uint8_t>(cut.begin(), cut.end()));
    fs::remove(root / "T.QMN");
    EXPECT_TRUE(readBack(stop)) << "no name file";
}

// Whichever write of a save fails, the tracker file and its name file stay the old pair, or
// both are the new one: never a new tracker file without its names.
TEST_F(NameFileTest, ASaveThatFailsKeepsTheOldPair) {
    makeTree();
    scanAndSave();
    const std::string oldTracker = readHostFile(root / "T.QMK"), oldNames = readHostFile(root / "T.QMN");
    makeFile("One more.txt", 40);
    for (bool ioError : {false, true}) {
        for (uint32_t k = 1;; ++k) {
            SCOPED_TRACE(std::string(ioError ? "write fault at write " : "short write ") + std::to_string(k));
            ASSERT_LT(k, 10u) << "the save never succeeded";
            writeBytes("T.QMK", std::vector<uint8_t>(oldTracker.begin(), oldTracker.end()));
            writeBytes("T.QMN", std::vector<uint8_t>(oldNames.begin(), oldNames.end()));
            restartMachine();
            Scan scan;
            ASSERT_FALSE(scanDrives(scan));
            finishTables();
            unattendedRun = true;
            std::strcpy(qmk.shell.workPath, "D:\\T.QMK");
            platform::faults::clearAll();
            platform::faults::failWrite("D:\\", k, ioError);
            const bool saved = saveScan();
            platform::faults::clearAll();
            releaseTables();
            std::set<std::string> names;
            for (const auto& e : fs::directory_iterator(root))
                if (e.path().extension() == ".QMK" || e.path().extension() == ".QMN" || e.path().extension() == ".tmp")
                    names.insert(e.path().filename().string());
            if (saved) {
                // A name file that could not be written leaves the new tracker file without one.
                EXPECT_NE(readHostFile(root / "T.QMK"), oldTracker);
                const bool named = names.erase("T.QMN") == 1;
                EXPECT_EQ(names, std::set<std::string>{"T.QMK"});
                if (!named) continue;
                HostNames loaded;
                EXPECT_EQ(loaded.load("D:\\T.QMK"), HostNames::Load::loaded);
                break;
            }
            EXPECT_EQ(names, (std::set<std::string>{"T.QMK", "T.QMN"}));
            EXPECT_EQ(readHostFile(root / "T.QMK"), oldTracker);
            EXPECT_EQ(readHostFile(root / "T.QMN"), oldNames);
        }
    }
}

// A name file beside no tracker file is what a save killed between its renames left; one beside
// its tracker file, or held by a save under way, stays.
TEST_F(NameFileTest, ANameFileAloneIsRemoved) {
    makeTree();
    scanAndSave();
    fs::copy_file(root / "T.QMN", root / "GONE.QMN");
    fs::create_directory(root / "DIR.QMN");
    uint16_t held = 0, tracker = 0;
    ASSERT_EQ(dos::createReplacement("D:\\HELD.QMN", held), dos::errNone);
    ASSERT_EQ(dos::createReplacement("D:\\HELD.QMK", tracker), dos::errNone);
    removeOrphanCompanions("D:\\");
    EXPECT_FALSE(fs::exists(root / "GONE.QMN"));
    EXPECT_TRUE(fs::exists(root / "T.QMN"));
    EXPECT_TRUE(fs::is_directory(root / "DIR.QMN"));
    EXPECT_EQ(dos::commitReplacements(held, tracker), dos::errNone);
    EXPECT_TRUE(fs::exists(root / "HELD.QMN"));
    EXPECT_TRUE(fs::exists(root / "HELD.QMK"));

    // The second refused at its rename (its target made read-only): the first goes again.
    ASSERT_EQ(dos::createReplacement("D:\\HELD.QMN", held), dos::errNone);
    ASSERT_EQ(dos::createReplacement("D:\\HELD.QMK", tracker), dos::errNone);
    fs::permissions(root / "HELD.QMK", fs::perms::owner_read);
    EXPECT_NE(dos::commitReplacements(held, tracker), dos::errNone);
    EXPECT_FALSE(fs::exists(root / "HELD.QMN"));
    EXPECT_TRUE(fs::exists(root / "HELD.QMK"));
    for (const auto& e : fs::directory_iterator(root)) EXPECT_NE(e.path().extension(), ".tmp");
}

class NameFileRunTest : public FoldersOnETest {};

// The daily run whose earlier tracker file lost its last records: no report of them as new, but
// the failure said and exit code 20. Without its name file the same file is compared as ever.
TEST_F(NameFileRunTest, ACutEarlierTrackerFileEndsTheComparison) {
    commandOptions.scanOption = 1;
    commandOptions.quietOption = 1;
    commandOptions.reportOption = 1;
    makeFile("A.TXT", 1);
    makeFile("B.TXT", 2);
    runCaptured();
    ASSERT_EQ(unattendedResult, exitCode::done);
    const fs::path folder = eRoot / "TRK/PC1";
    fs::rename(folder / "D930504.QMK", folder / "D930503.QMK");
    fs::rename(folder / "D930504.QMN", folder / "D930503.QMN");
    fs::rename(folder / "D930504.QMD", folder / "D930503.QMD");
    fs::resize_file(folder / "D930503.QMK", 82 + 2 + 26);  // D:\, the end mark, A.TXT
    restartMachine();
    RunOutput o = runCaptured();
    EXPECT_EQ(o.err, "QMK: The tracker file E:\\TRK\\PC1\\D930503.QMK is cut off before file record 2 (byte 110): "
                     "its name file counts more; no report written.\n");
    EXPECT_EQ(unattendedResult, exitCode::noReport);

    fs::remove(folder / "D930503.QMN");
    fs::remove(folder / "D930504.QMK");
    restartMachine();
    o = runCaptured();
    EXPECT_EQ(o.out, " QMK: 0 modified, 1 new, 0 missing in D930504.QMK since D930503.QMK (report in E:\\RPT\\HARDDRIV.RPT)\n");
}

}  // namespace
