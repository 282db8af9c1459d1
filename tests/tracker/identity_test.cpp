// A file is its host path: scans of real trees in which a neighbour comes or goes and moves an
// untouched file's 8.3 name (an upper-case twin takes a plain name, colliding aliases are
// numbered in byte order), compared with the scan in memory and with a second tracker file.
#include <cstring>
#include "tracker/compare.h"
#include "tracker/determine.h"
#include "tracker/name_file.h"
#include "tracker_fixture.h"

namespace {

constexpr auto M = ChangeKind::modified;
constexpr auto N = ChangeKind::newFile;
constexpr auto X = ChangeKind::missing;

// A change as the host sees it: the file's host path below D:'s folder and its sizes before
// ("was", from the reference) and now (0 where a side has none).
struct Seen {
    ChangeKind kind;
    std::string path;
    uint32_t was = 0;
    uint32_t now = 0;
    bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& s, std::ostream* os) {
    *os << "MNX"[static_cast<int>(s.kind)] << " " << s.path << " was " << s.was << " now " << s.now;
}

// What the merge handed out, kept past the merge.
struct Handed {
    ChangeKind kind;
    FileRecord current{}, tracker{};
    uint32_t currentNumber, trackerNumber;
};

enum class Current { scan, file };

class IdentityTest : public FoldersOnETest {
protected:
    static constexpr const char* reference = "E:\\TRK\\PC1\\REF.QMK";
    static constexpr const char* second = "E:\\TRK\\PC1\\NOW.QMK";
    static constexpr const char* kept = "E:\\TRK\\PC1\\KEPT.QMK";  // the reference's names, for naming

    void SetUp() override {
        FoldersOnETest::SetUp();
        unattendedRun = true;  // no directory view
    }
    void makeFiles(const std::vector<std::pair<std::string, size_t>>& files) {
        for (const auto& [path, size] : files) makeFile(path, size);
    }
    static void scan() {
        Scan s;
        ASSERT_FALSE(scanDrives(s));
        finishTables();
    }
    static void save(const char* path) {
        std::strcpy(qmk.shell.workPath, path);
        ASSERT_TRUE(saveScan());
    }
    // D: now, saved as the reference (and its copy KEPT, which keeps its names for naming).
    void saveReference() {
        scan();
        save(reference);
        releaseTables();
        fs::copy_file(eRoot / "TRK/PC1/REF.QMK", eRoot / "TRK/PC1/KEPT.QMK");
        fs::copy_file(eRoot / "TRK/PC1/REF.QMN", eRoot / "TRK/PC1/KEPT.QMN");
        fs::copy_file(eRoot / "TRK/PC1/REF.QMD", eRoot / "TRK/PC1/KEPT.QMD");
    }

    // The changes from the reference to D: now, every section, by host path; `byHost` says
    // whether the files were matched by host path.
    std::vector<Seen> compare(Current current, bool& byHost) {
        TrackerData& t = qmk.tracker;
        restartMachine();
        HostNames referenceNames, currentNames;
        referenceNames.load(reference);
        listCreate(t.trackerDirectories);
        EXPECT_TRUE(readTrackerDirectories(referenceFile, t.trackerDirectories, reference));
        scan();
        if (current == Current::file) {
            save(second);
            releaseTables();
            listCreate(t.directoryTable);
            listCreate(t.fileTable);
            TrackerFile file;
            EXPECT_TRUE(readTrackerDirectories(file, t.directoryTable, second) && readTrackerFiles(file, t.fileTable));
            closeTrackerFile(file);
            EXPECT_EQ(currentNames.load(second), HostNames::Load::loaded);
        }
        std::vector<Handed> handed;
        {
            const HostIdentity identity(referenceNames, current == Current::file ? &currentNames : nullptr);
            byHost = identity.byHostPath();
            for (ChangeKind kind : {M, N, X})
                EXPECT_TRUE(compareSection(referenceFile, kind, [&](const Change& c) {
                    Handed h{c.kind, {}, {}, c.currentNumber, c.trackerNumber};
                    if (c.currentFile != nullptr) h.current = *c.currentFile;
                    if (c.trackerFile != nullptr) h.tracker = *c.trackerFile;
                    handed.push_back(h);
                }));
        }
        closeTrackerFile(referenceFile);
        listFree(t.trackerDirectories);
        if (current == Current::scan) {
            save(second);
            EXPECT_EQ(currentNames.load(second), HostNames::Load::loaded);
        }
        releaseTables();

        HostNames naming;
        EXPECT_EQ(naming.load(kept), HostNames::Load::loaded);
        const std::string prefix = root.string() + "/";
        auto pathOf = [&](const HostNames& names, uint32_t index, const FileRecord& file) {
            std::string path;
            EXPECT_TRUE(names.filePath(index, getWord(file.dirNumber), file.fileName, path));
            return path.substr(0, prefix.size()) == prefix ? path.substr(prefix.size()) : path;
        };
        std::vector<Seen> seen;
        for (const Handed& h : handed) {
            const bool isNew = h.kind == N;
            seen.push_back({h.kind,
                            h.kind == X ? pathOf(naming, h.trackerNumber, h.tracker)
                                        : pathOf(currentNames, h.currentNumber, h.current),
                            isNew ? 0 : getLong(h.tracker.fileSize), h.kind == X ? 0 : getLong(h.current.fileSize)});
        }
        return seen;
    }
};

TEST_F(IdentityTest, NeighboursThatMoveANameChangeNothingButThemselves) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, size_t>> before;
        std::function<void()> change;
        std::vector<Seen> expected;  // in the order of the sections
    } cases[] = {
        {"an upper-case twin appears and takes the plain name",
         {{"Lock", 1}},
         [&] { makeFile("LOCK", 2); },
         {{N, "LOCK", 0, 2}}},
        {"the twin leaves and gives the plain name back",
         {{"Lock", 1}, {"LOCK", 2}},
         [&] { fs::remove(root / "LOCK"); },
         {{X, "LOCK", 2, 0}}},
        {"a colliding alias comes first in byte order",
         {{"man/page_94.1.gz", 3}},
         [&] { makeFile("man/page_400.1.gz", 4); },
         {{N, "man/page_400.1.gz", 0, 4}}},
        {"the alias before it leaves",
         {{"man/page_94.1.gz", 3}, {"man/page_400.1.gz", 4}},
         [&] { fs::remove(root / "man/page_400.1.gz"); },
         {{X, "man/page_400.1.gz", 4, 0}}},
        {"both at once, the displaced files modified too",
         {{"Lock", 1}, {"man/page_94.1.gz", 3}},
         [&] {
             makeFile("Lock", 5);
             makeFile("LOCK", 2);
             makeFile("man/page_94.1.gz", 6);
             makeFile("man/page_400.1.gz", 4);
         },
         {{M, "Lock", 1, 5}, {M, "man/page_94.1.gz", 3, 6}, {N, "LOCK", 0, 2}, {N, "man/page_400.1.gz", 0, 4}}},
        {"a folder's alias shifts under its files",
         {{"doc/libdemo645-dev/copyright", 7}, {"doc/libdemo645-dev/changelog.gz", 8}},
         [&] {
             makeFile("doc/libdemo422-dev/copyright", 9);
             makeFile("doc/libdemo422-dev/changelog.gz", 10);
         },
         {{N, "doc/libdemo422-dev/changelog.gz", 0, 10}, {N, "doc/libdemo422-dev/copyright", 0, 9}}},
        {"the folder before it leaves",
         {{"doc/libdemo645-dev/copyright", 7}, {"doc/libdemo422-dev/copyright", 9}},
         [&] { fs::remove_all(root / "doc/libdemo422-dev"); },
         {{X, "doc/libdemo422-dev/copyright", 9, 0}}},
        {"an upper-case twin of a folder takes its plain name",
         {{"Docs/a.txt", 1}},
         [&] { makeFile("DOCS/a.txt", 2); },
         {{N, "DOCS/a.txt", 0, 2}}},
        {"the same host name in two folders, a twin beside one of them",
         {{"a/Lock", 1}, {"b/Lock", 2}},
         [&] {
             makeFile("a/LOCK", 3);
             makeFile("b/Lock", 4);
         },
         {{M, "b/Lock", 2, 4}, {N, "a/LOCK", 0, 3}}},
        {"a twin beside one of 300 files of one name, past the 256th folder",
         [] {
             std::vector<std::pair<std::string, size_t>> files;
             for (int i = 0; i < 300; ++i) files.emplace_back("f" + std::to_string(1000 + i) + "/Lock", 1);
             return files;
         }(),
         [&] {
             makeFile("f1299/LOCK", 2);
             makeFile("f1000/Lock", 3);
         },
         {{M, "f1000/Lock", 1, 3}, {N, "f1299/LOCK", 0, 2}}},
        {"a file moved to the other folder",
         {{"a/Lock", 1}, {"b/x", 2}},
         [&] { fs::rename(root / "a/Lock", root / "b/Lock"); },
         {{N, "b/Lock", 0, 1}, {X, "a/Lock", 1, 0}}},
    };
    for (const Current current : {Current::scan, Current::file}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (current == Current::scan ? ", scan in memory" : ", two tracker files"));
            fs::remove_all(root);
            fs::create_directories(root);
            fs::remove_all(eRoot / "TRK/PC1");
            fs::create_directories(eRoot / "TRK/PC1");
            restartMachine();
            makeFiles(c.before);
            saveReference();
            c.change();
            bool byHost = false;
            EXPECT_EQ(compare(current, byHost), c.expected);
            EXPECT_TRUE(byHost);
        }
    }
}

// A reference without names (a tracker file from before name files, or one whose name file
// belongs to another scan) is matched by DOS path, as the 8.3 names alone allow.
TEST_F(IdentityTest, ASideWithoutNamesIsMatchedByDosPath) {
    for (const char* why : {"no name file", "another scan's"}) {
        SCOPED_TRACE(why);
        fs::remove_all(root);
        fs::create_directories(root);
        fs::remove_all(eRoot / "TRK/PC1");
        fs::create_directories(eRoot / "TRK/PC1");
        restartMachine();
        makeFile("Lock", 1);
        saveReference();
        if (std::strcmp(why, "no name file") == 0) {
            fs::remove(eRoot / "TRK/PC1/REF.QMN");
        } else {
            std::string bytes = eText("TRK/PC1/REF.QMN");
            bytes[20] ^= 1;  // the tracker file's hash
            std::ofstream(eRoot / "TRK/PC1/REF.QMN", std::ios::binary) << bytes;
        }
        makeFile("LOCK", 2);
        bool byHost = true;
        // The plain name LOCK was Lock's: by DOS path Lock is the one modified, under its new alias new.
        EXPECT_EQ(compare(Current::file, byHost), (std::vector<Seen>{{M, "LOCK", 1, 2}, {N, "Lock", 0, 1}}));
        EXPECT_FALSE(byHost);
    }
}

}  // namespace
