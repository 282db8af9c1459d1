// The name file: its bytes for a tree of long, odd, non-UTF-8 and case-twin names, the order of
// the stored records, and a reader that takes only the name file of its own tracker file.
#include <cstring>
#include "tracker/name_file.h"
#include "tracker_fixture.h"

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
    // The host path of every file record of D:\T.QMK, by its name file, sorted.
    static std::vector<std::string> storedPaths() {
        HostNames names;
        EXPECT_EQ(names.load("D:\\T.QMK"), HostNames::Load::loaded);
        std::vector<std::string> paths;
        TrackerFile file;
        listCreate(qmk.tracker.trackerDirectories);
        EXPECT_TRUE(readTrackerDirectories(file, qmk.tracker.trackerDirectories, "D:\\T.QMK"));
        EXPECT_TRUE(seekFileTable(file));
        uint8_t line[fileLineSize];
        uint32_t count = 0;
        for (uint32_t index = 0; readTrackerRecord(file, line, count) && count == fileLineSize; ++index) {
            const auto* record = reinterpret_cast<const FileRecord*>(line);
            std::string path;
            names.filePath(index, getWord(record->dirNumber), record->fileName, path);
            paths.push_back(path);
        }
        closeTrackerFile(file);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    std::string nameFileBytes() const {
        std::string bytes = readHostFile(root / "T.QMN");
        const std::string host = root.string();
        for (size_t at = bytes.find(host); at != std::string::npos; at = bytes.find(host, at))
            bytes.replace(at, host.size(), "$ROOT");
        return bytes;
    }
};

TEST_F(NameFileTest, BytesOfATreeOfOddNames) {
    makeTree();
    scanAndSave();
    // Header: magic, version 1, 3 folders, 13 files, the tracker file's hash, 11 names (README.TXT
    // and NOTES.TXT are their own 8.3 names); then the folders in stored order and the names in
    // the stored order of their records.
    expectFixture(nameFileBytes(), "tracker/fixtures/odd_names.qmn");

    const std::string r = root.string();
    const std::vector<std::string> expected = {
        r + "/.hidden", r + "/Makefile", r + "/Meeting Minutes 2026.docx", r + "/NOTES.TXT", r + "/Notes.txt",
        r + "/README.TXT", r + "/WXYZ~wxyz.md", r + "/bad\xff\xfe.bin", r + "/caf\xc3\xa9.txt", r + "/project-notes/Sub/a",
        r + "/project-notes/odd name;&$\x01.sh", r + "/project-notes/x.c", r + "/readme.md",
    };
    EXPECT_EQ(storedPaths(), expected);

    // The file holds little beside the names: a NUL and a skip byte each, and the header.
    const uint64_t held = 3 * r.size() + std::strlen("/project-notes/project-notes/Sub") +
                          std::strlen(".hiddenMakefileMeeting Minutes 2026.docxNotes.txtWXYZ~wxyz.mdbad\xff\xfe.bin"
                                      "caf\xc3\xa9.txtaodd name;&$\x01.shx.creadme.md");
    EXPECT_LE(fs::file_size(root / "T.QMN"), held * 3 / 2);
}

TEST_F(NameFileTest, NamesOfFoldersWhoseFilesInterleave) {
    // Three folders of long names of every length up to 255, with bytes that pack in six bits and
    // bytes that do not, and short names that are their own 8.3 names: in the stored order the
    // folders' files take turns, and the names fill more than one block of the scan and more than
    // one piece of the file.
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
    scanAndSave();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(storedPaths(), expected);
    // Packed in at least six bits a byte, the names held more than the 64 KiB of a block.
    EXPECT_GT(fs::file_size(root / "T.QMN"), 96u << 10);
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
    auto loadOf = [&](const std::string& bytes) {
        writeBytes("T.QMN", std::vector<uint8_t>(bytes.begin(), bytes.end()));
        restartMachine();
        HostNames names;
        return names.load("D:\\T.QMK");
    };
    ASSERT_EQ(loadOf(sound), HostNames::Load::loaded);
    // Every cut of the file.
    for (size_t n = 0; n < sound.size(); ++n)
        ASSERT_EQ(loadOf(sound.substr(0, n)), HostNames::Load::damaged) << "cut at " << n;
    const size_t lastName = sound.rfind("readme.md");
    ASSERT_NE(lastName, std::string::npos);
    struct Case {
        const char* what;
        size_t at;
        std::string bytes;  // replaces as many bytes at `at`
    };
    const Case cases[] = {
        {"magic", 0, "X"},
        {"version", 8, std::string("\2", 1)},
        {"a slash in a name", lastName, "re/dme.md"},
        {"a name of dots", lastName, std::string("..\0", 3)},
        {"more names than files", 28, std::string("\x0D", 1)},
        {"a skip past the last file", lastName - 1, std::string("\x7F", 1)},
        {"a folder that is not absolute", 32, "x"},
    };
    for (const Case& c : cases) {
        std::string bytes = sound;
        bytes.replace(c.at, c.bytes.size(), c.bytes);
        EXPECT_EQ(loadOf(bytes), HostNames::Load::damaged) << c.what;
    }
    EXPECT_EQ(loadOf(sound + "x"), HostNames::Load::damaged) << "a byte after the last entry";
    std::string counts = sound;
    counts[12] = 4;
    EXPECT_EQ(loadOf(counts), HostNames::Load::foreign) << "another directory count";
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

}  // namespace
