// Patterns of QMK.EXC: the matcher as a table of patterns and host paths (the traps of
// gitignore-like exclusions among them), bad lines, the scan that neither enters nor records
// what they leave out, and comparisons whose reference still holds such files.
#include <cstring>
#include <fstream>
#include "platform/dos/folder_walk.h"
#include "tracker/compare.h"
#include "tracker/determine.h"
#include "tracker/exclusions.h"
#include "tracker/name_file.h"
#include "tracker_fixture.h"

namespace {

// Whether `path` is left out: a folder when it ends in "/", else a file.
bool leftOut(Exclusions& e, std::string path) {
    // The trailing slash only tells the test which question to ask. The matcher takes a folder
    // path without it, so "/var/cache/" goes to folderAt as "/var/cache", while "/var/cache" as
    // written is asked about as a file.
    if (!path.empty() && path.back() == '/') {
        path.pop_back();
        // Whatever else folderAt may answer counts here as kept; the table tells only left out
        // from not left out.
        return e.folderAt(path) == Exclusions::leftOut;
    }
    return e.excludesFile(path);
}

TEST(ExclusionsMatcher, PatternsTimesPaths) {
    struct Case {
        const char* patterns;
        std::vector<std::pair<const char*, bool>> paths;  // path, left out
    } cases[] = {
        // Anchored only where the line says: a slash before the end anchors at the host root.
        {"/var/cache/", {{"/var/cache/", true}, {"/var/cache/apt/x.deb", true}, {"/srv/var/cache/", false},
                         {"/var/cache", false}, {"/var/cachet/", false}}},
        {"var/log", {{"/var/log", true}, {"/var/log/", true}, {"/srv/var/log", false}}},
        {"build/", {{"/build/", true}, {"/home/me/build/", true}, {"/home/me/build/a.o", true}, {"/home/me/build", false},
                    {"/home/me/builds/", false}}},
        {"node_modules", {{"/a/node_modules/", true}, {"/a/node_modules", true}, {"/a/b/node_modules/x/y.js", true}}},
        // Globs are no regular expressions: "." is a dot, "*" one name's bytes.
        {"*.log", {{"/a.log", true}, {"/.log", true}, {"/alog", false}, {"/x/y/b.log", true}, {"/a.log.1", false}, {"/logs/", false}}},
        {"/a/*.c", {{"/a/m.c", true}, {"/a/b/m.c", false}, {"/m.c", false}}},
        {"?.txt", {{"/a.txt", true}, {"/ab.txt", false}, {"/.txt", false}}},
        {"[ab]x[!0-9]", {{"/ax_", true}, {"/bxz", true}, {"/cx_", false}, {"/ax5", false}}},
        {"[]a]z", {{"/]z", true}, {"/az", true}, {"/bz", false}}},
        // Leaving out /a/b/ keeps its siblings.
        {"/a/b/", {{"/a/b/f", true}, {"/a/c/f", false}, {"/a/bb/f", false}, {"/a/f", false}}},
        // "**" forms.
        {"/home/**/build/", {{"/home/build/", true}, {"/home/me/build/", true}, {"/home/me/p/q/build/x", true},
                             {"/srv/build/", false}, {"/home/me/build", false}}},
        {"**", {{"/a", true}, {"/a/b/", true}}},
        {"**/tmp", {{"/tmp", true}, {"/a/b/tmp/", true}, {"/a/tmpx", false}}},
        {"/srv/**", {{"/srv/", false}, {"/srv/a", true}, {"/srv/a/b/c", true}, {"/srvx/a", false}}},
        {"a/**/b", {{"/a/b", true}, {"/a/x/b", true}, {"/a/x/y/b", true}, {"/x/a/b", false}}},
        // "!" takes back; the last line that matches decides.
        {"*.log\n!keep.log", {{"/x/a.log", true}, {"/x/keep.log", false}}},
        {"!keep.log\n*.log", {{"/x/keep.log", true}}},
        {"/a/*\n!/a/b/", {{"/a/b/f", false}, {"/a/c", true}, {"/a/c/f", true}}},
        // A file cannot be taken back from a folder that is left out.
        {"/a/\n!/a/keep", {{"/a/keep", true}}},
        {"logs/\n!logs/", {{"/x/logs/a", false}}},
        // Escapes, trailing blanks, comments.
        {"\\#hash\n\\!bang\nsp\\ \nstar\\*", {{"/#hash", true}, {"/!bang", true}, {"/sp ", true}, {"/sp", false},
                                              {"/star*", true}, {"/starx", false}}},
        {"trail   \n# *.c\n\n   ", {{"/trail", true}, {"/trail ", false}, {"/m.c", false}}},
        {"a\\[b]", {{"/a[b]", true}, {"/ab", false}}},
    };
    // Each case starts from a new Exclusions, so no pattern carries over into the next one.
    for (const Case& c : cases) {
        Exclusions e;
        size_t line = 0;
        std::string why;
        // A pattern text that does not parse ends the whole test here, since asking about its
        // paths would then say nothing about matching.
        ASSERT_TRUE(e.parse(c.patterns, line, why)) << c.patterns << ": " << why;
        for (const auto& [path, expected] : c.paths)
            EXPECT_EQ(leftOut(e, path), expected) << "patterns \"" << c.patterns << "\", path " << path;
    }
}

TEST(ExclusionsMatcher, ABadLineIsNamedByItsNumber) {
    struct Case {
        // A std::string and not a char pointer, because one case holds a NUL byte in its middle
        // and needs its length given.
        std::string text;
        size_t line;
        const char* why;
    } cases[] = {
        {"ok\nfoo[bar\n", 2, "a [ is not closed by ]"},
        {"# c\n\nx\\", 3, "it ends in a lone \\"},
        {std::string("a\0b\n", 4), 1, "it holds a NUL byte"},
        {std::string(4096, 'a'), 1, "it is longer than 4,095 bytes"},
        {"/\n", 1, "it names no folder or file (the host root cannot be left out)"},
        {"!\n", 1, "it names no folder or file (the host root cannot be left out)"},
        {"a//b", 1, "it holds an empty folder name (//)"},
        {"/a/../b", 1, "a host path holds no . or .. folder"},
        {"[z-a]", 1, "the range z-a runs backwards"},
    };
    for (const Case& c : cases) {
        Exclusions e;
        size_t line = 0;
        std::string why;
        EXPECT_FALSE(e.parse(c.text, line, why)) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
        EXPECT_TRUE(e.empty());
    }
    std::string many;
    for (int i = 0; i <= 10000; ++i) many += "p" + std::to_string(i) + "\n";
    Exclusions e;
    size_t line = 0;
    std::string why;
    EXPECT_FALSE(e.parse(many, line, why));
    EXPECT_EQ(why, "the file holds more than 10,000 patterns");
    EXPECT_EQ(line, 10001u);
    // One byte over the limit, and nothing but blank lines: these hold no patterns, so neither the
    // pattern count nor a malformed line can be what refuses the text.
    EXPECT_FALSE(e.parse(std::string(maxExclusionsBytes + 1, '\n'), line, why));
    EXPECT_EQ(why, "the file is larger than 1 MiB");
}

class ExclusionsScanTest : public FoldersOnETest {
protected:
    void SetUp() override {
        FoldersOnETest::SetUp();
        unattendedRun = true;  // no directory view, and the patterns set here stay
    }
    // runExclusions outlives the test object, so it is emptied here; otherwise the patterns of one
    // test would leave files out of the next one's scan.
    void TearDown() override {
        runExclusions = Exclusions{};
        FoldersOnETest::TearDown();
    }
    // A failed ASSERT returns from this helper only. The test that called it goes on, but is
    // already marked as failed.
    void patterns(const std::string& text) {
        size_t line = 0;
        std::string why;
        ASSERT_TRUE(runExclusions.parse(text, line, why)) << why;
    }
    // scanDrives returns false when it succeeds. The tables are finished before any test looks at
    // them, and the test that scans must release them itself.
    static void scan() {
        Scan s;
        ASSERT_FALSE(scanDrives(s));
        finishTables();
    }
    // Turns fixed-width records into readable names: cut to the leading name field, byte 0x01
    // shown as a backslash, trailing blanks dropped. A field of blanks only gives an empty string,
    // because npos + 1 wraps to 0.
    static std::vector<std::string> names(RecordList& list, size_t width) {
        std::vector<std::string> out;
        for (std::string& r : records(list)) {
            r.resize(width);
            for (char& c : r)
                if (c == 0x01) c = '\\';
            out.push_back(r.substr(0, r.find_last_not_of(' ') + 1));
        }
        return out;
    }
};

TEST_F(ExclusionsScanTest, LeftOutFoldersAreNotEnteredAndLeftOutFilesNotRecorded) {
    // The sizes differ so that the byte total of KEEP tells which files were counted: 1 when only
    // A.TXT is, 3 if B.LOG were added as well.
    makeFile("KEEP/A.TXT", 1);
    makeFile("KEEP/B.LOG", 2);
    makeFile("SHUT/C.TXT", 3);
    makeFile("CACHE/D.TXT", 4);
    // Trying to read this folder would fail and be counted, so an unreadFolders of 0 below shows
    // that the scan never tried to enter it.
    platform::faults::setUnreadable("D:\\SHUT", true);
    const std::string r = fs::canonical(root).string();
    // Three forms at once: an anchored folder with its slash, an anchored name without one, and a
    // glob that reaches B.LOG one level down.
    patterns(r + "/SHUT/\n" + r + "/CACHE\n*.LOG\n");
    scan();
    EXPECT_EQ(qmk.tracker.unreadFolders, 0u);
    EXPECT_EQ(names(qmk.tracker.directoryTable, 60), (std::vector<std::string>{"D:\\", "D:\\KEEP\\"}));
    EXPECT_EQ(names(qmk.tracker.fileTable, 12), (std::vector<std::string>{"A.TXT"}));
    // KEEP's bytes are A.TXT's alone.
    EXPECT_EQ(records(qmk.tracker.directoryTable)[1].substr(74, 4), std::string("\x01\0\0\0", 4));
    releaseTables();
}

TEST_F(ExclusionsScanTest, ADriveWhoseFolderIsLeftOutHasNoEntries) {
    makeFile("A.TXT", 1);
    // The pattern names the very folder that drive D: stands for. The drive still keeps its root
    // record, but nothing below it is recorded.
    patterns(fs::canonical(root).string() + "/");
    scan();
    EXPECT_EQ(names(qmk.tracker.directoryTable, 60), (std::vector<std::string>{"D:\\"}));
    EXPECT_EQ(qmk.tracker.fileTable.recordCount, 0u);
    releaseTables();
}

// The interactive scan reads the file again; a bad line is said on the alert line, never
// passed over, and then nothing is left out.
TEST_F(ExclusionsScanTest, TheInteractiveScanSaysABadLineOnTheAlertLine) {
    unattendedRun = false;
    makeFile("A.LOG", 1);
    {
        std::ofstream(root / "QMK.EXC") << "*.LOG\n";
    }
    // The patterns are read from QMK.EXC in the folder of this configuration path. That folder is
    // also the one scanned, so QMK.EXC itself turns up among the files.
    setExclusionsConfig("D:\\QMK.CFG");
    scan();
    EXPECT_EQ(names(qmk.tracker.fileTable, 12), (std::vector<std::string>{"QMK.EXC"}));
    releaseTables();
    {
        std::ofstream(root / "QMK.EXC") << "*.LOG\n[oops\n";
    }
    // Nothing is set again between the two scans; the changed file takes effect because the scan
    // reads it anew.
    scan();
    EXPECT_EQ(alertText(), " Error! D:\\QMK.EXC line 2: a [ is not closed by ]; nothing is left out.");
    EXPECT_EQ(names(qmk.tracker.fileTable, 12), (std::vector<std::string>{"A.LOG", "QMK.EXC"}));
    releaseTables();
    // TearDown of this class resets only runExclusions, so the path is cleared here.
    setExclusionsConfig("");
}

// The reference was saved before the patterns existed and still holds what they leave out.
TEST_F(ExclusionsScanTest, WhatTheReferenceHoldsAndAPatternLeavesOutIsNoMissingFile) {
    static constexpr const char* reference = "E:\\TRK\\PC1\\REF.QMK";
    static constexpr const char* second = "E:\\TRK\\PC1\\NOW.QMK";
    makeFile("CACHE/APT/P.DEB", 1);
    makeFile("SRC/x.log", 2);
    makeFile("SRC/GONE.TXT", 3);
    makeFile("SRC/KEPT.TXT", 4);
    // No patterns are set yet, so the saved reference holds all four files.
    scan();
    std::strcpy(qmk.shell.workPath, reference);
    ASSERT_TRUE(saveScan());
    releaseTables();
    // The one real loss, which must be reported in every round. NEW.DEB below is the opposite:
    // new, but in a folder left out, so it must never be reported.
    fs::remove(root / "SRC/GONE.TXT");
    makeFile("CACHE/APT/NEW.DEB", 5);
    // The glob is in lower case like the host name x.log, while the record holds X.LOG. It can
    // match the reference's entry only by way of the host name.
    patterns(fs::canonical(root).string() + "/CACHE/\n*.log\n");

    // Where the current side comes from: the tables of the scan just made, or a second tracker
    // file read back. In the third round it is the scan again, but the reference has lost its
    // names file.
    enum class Current { scan, file, unnamed };
    for (const Current current : {Current::scan, Current::file, Current::unnamed}) {
        SCOPED_TRACE(static_cast<int>(current));
        TrackerData& t = qmk.tracker;
        restartMachine();
        // This has to be the last round, as the names file is not written again.
        if (current == Current::unnamed) fs::remove(eRoot / "TRK/PC1/REF.QMN");
        HostNames referenceNames, currentNames;
        // The result is not checked, because in the unnamed round there is no file to load.
        referenceNames.load(reference);
        TrackerFile file;
        listCreate(t.trackerDirectories);
        // The reference stays open after its directories are read; compareSection goes on reading
        // from it until it is closed below.
        ASSERT_TRUE(readTrackerDirectories(file, t.trackerDirectories, reference));
        scan();
        if (current == Current::file) {
            std::strcpy(qmk.shell.workPath, second);
            ASSERT_TRUE(saveScan());
            releaseTables();
            listCreate(t.directoryTable);
            listCreate(t.fileTable);
            TrackerFile now;
            // The order matters: directories first, then files, both from the same open file.
            ASSERT_TRUE(readTrackerDirectories(now, t.directoryTable, second) && readTrackerFiles(now, t.fileTable));
            closeTrackerFile(now);
            ASSERT_EQ(currentNames.load(second), HostNames::Load::loaded);
        }
        std::vector<std::string> seen;
        {
            // The identity is given the names tables to work with, and a null pointer when the
            // current side is a fresh scan. Its block ends before the lists are freed.
            const HostIdentity identity(referenceNames, current == Current::file ? &currentNames : nullptr);
            for (ChangeKind kind : {ChangeKind::modified, ChangeKind::newFile, ChangeKind::missing})
                EXPECT_TRUE(compareSection(file, kind, [&](const Change& c) {
                    // A missing file has no current record, so its name comes from the reference.
                    const FileRecord* r = c.currentFile ? c.currentFile : c.trackerFile;
                    // The kind's numeric value picks the letter, so renumbering ChangeKind would
                    // change the expected strings. The name keeps its 12 bytes, padding included,
                    // as in "XGONE.TXT    ".
                    seen.push_back("MNX"[static_cast<int>(c.kind)] + std::string(r->fileName, 12));
                }));
        }
        closeTrackerFile(file);
        listFree(t.trackerDirectories);
        releaseTables();
        // Without the reference's names the patterns cannot be told by host path on that side.
        const std::vector<std::string> expected =
            current == Current::unnamed ? std::vector<std::string>{"XGONE.TXT    ", "XP.DEB       ", "XX.LOG       "}
                                        : std::vector<std::string>{"XGONE.TXT    "};
        // KEPT.TXT is unchanged and so absent. In the unnamed round P.DEB and X.LOG count as
        // missing too, since the scan left them out but the reference still lists them.
        EXPECT_EQ(seen, expected);
    }
}

}  // namespace
