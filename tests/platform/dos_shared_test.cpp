// Entries of a folder that others may write, as the host has them, and whether others can change
// the way to a folder or a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_shared.h"
#include "tests/platform/dos_fixture.h"

namespace {

using SharedFolderTest = DosDriveTest;

// Owner and group given to entries that have to belong to someone else. Only the superuser can
// chown to it, so the cases that use it are skipped, or expect the running user as owner, when the
// tests run without root.
constexpr uid_t nobody = 65534;

TEST_F(SharedFolderTest, OnlyRegularFilesUnderTheirOwnNameArePlain) {
    makeFile("D930101.QMK", "a tracker file");
    makeFile("readme.qmk", "seen as README.QMK");
    makeFile("Project Notes.qmkx", "seen through an alias");
    makeFile("backup.QMK_old", "seen through an alias");
    makeFile("TARGET.TXT", "x");
    // The link points at a regular file, so a check that followed links would take this entry for
    // a plain one.
    symlink("TARGET.TXT", host("D930102.QMK").c_str());
    makeFolder("D930103.QMK");
    // A FIFO opened for reading normally blocks until a writer comes, so a check that simply
    // opened the entry could hang here.
    mkfifo(host("D930104.QMK").c_str(), 0644);
    start();

    std::map<std::string, bool> plain;
    // The search writes its results into this buffer, so it has to be set as the transfer area
    // before findFirst, and the name is used before findNext replaces it.
    dos::FindData data{};
    dos::setDiskTransferArea(&data);
    for (uint16_t r = dos::findFirst("D:\\*.QMK", dos::searchAll); r == dos::errNone; r = dos::findNext())
        plain[data.name] = dos::isPlainFile((std::string("D:\\") + data.name).c_str());
    // Seven names match: the plain file, the link, the folder, the FIFO and three files known to
    // DOS by a changed name; TARGET.TXT does not. The count also keeps the loop below from passing
    // on an empty map, and would show two aliases falling on one key.
    ASSERT_EQ(plain.size(), 7u);
    // README.QMK is an ordinary file too, but its host name is readme.qmk, so it must answer false
    // like the aliases.
    for (const auto& [name, isPlain] : plain) EXPECT_EQ(isPlain, name == "D930101.QMK") << name;
    EXPECT_FALSE(dos::isPlainFile("D:\\D930109.QMK"));  // missing
    EXPECT_FALSE(dos::isPlainFile("D:\\"));
}

// Whose regular file an entry is, and which folders others may have put entries in.
TEST_F(SharedFolderTest, OwnersOfEntriesAndFoldersOthersMayWriteInto) {
    const bool root = ::geteuid() == 0;
    makeFile("OWN/MINE.QMK", "x");
    makeFile("OWN/TARGET.TXT", "x");
    symlink("TARGET.TXT", host("OWN/LINK.QMK").c_str());
    makeFolder("OWN/DIR.QMK");
    mkfifo(host("OWN/FIFO.QMK").c_str(), 0600);
    makeFile("OWN/THEIRS.QMK", "x");
    if (root) {
        ASSERT_EQ(::chown(host("OWN/THEIRS.QMK").c_str(), nobody, nobody), 0);
    }
    // The modes come from chmod after creation, because the umask could take bits from a mode
    // given at creation.
    for (const char* f : {"STICKY", "GROUP", "CLOSED", "GIVEN"}) makeFolder(f);
    ::chmod(host("STICKY").c_str(), 01777);
    ::chmod(host("GROUP").c_str(), 0770);
    ::chmod(host("CLOSED").c_str(), 0755);
    if (root) {
        ASSERT_EQ(::chown(host("GIVEN").c_str(), nobody, nobody), 0);
    }
    ::chmod(host("GIVEN").c_str(), 0755);
    start();

    using dos::FileOwner;
    // Only a regular file has an owner to report, so the link, the folder, the FIFO and the
    // missing name answer none. Without root the chown above did not happen, and THEIRS.QMK is
    // still ours.
    const std::map<std::string, FileOwner> owners{
        {"MINE.QMK", FileOwner::ours}, {"LINK.QMK", FileOwner::none},     {"DIR.QMK", FileOwner::none},
        {"FIFO.QMK", FileOwner::none}, {"MISSING.QMK", FileOwner::none},
        {"THEIRS.QMK", root ? FileOwner::theirs : FileOwner::ours},
    };
    for (const auto& [name, owner] : owners)
        EXPECT_EQ(dos::regularFileOwner(("D:\\OWN\\" + name).c_str()), owner) << name;

    // The sticky bit stops others from removing entries, not from adding them, so STICKY counts as
    // open. GIVEN has mode 0755, yet its owner may write into it, which makes it open once it
    // really belongs to another user. Folders are asked about with and without the closing
    // backslash.
    const std::map<std::string, bool> open{
        {"D:\\STICKY\\", true}, {"D:\\GROUP", true}, {"D:\\CLOSED\\", false},
        {"D:\\GIVEN\\", root}, {"D:\\MISSING\\", false},
    };
    for (const auto& [folder, others] : open) EXPECT_EQ(dos::othersMayPlant(folder.c_str()), others) << folder;
}

// Whose word a file of another user's folder is: the folder owner's only where no one else can
// write the folder; the running user's and the superuser's always; links and others' never.
TEST_F(SharedFolderTest, AFolderOwnersFilesAreTheirsOnlyWhereNoOneElseCanWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give files to another user";
    for (const char* folder : {"CLOSED", "OPEN", "STICKY"}) {
        const std::string f = folder;
        makeFile(f + "/OWNERS.QMS", "x");
        makeFile(f + "/ROOTS.QMS", "x");
        makeFile(f + "/OTHERS.QMS", "x");
        symlink("OWNERS.QMS", host(f + "/LINK.QMS").c_str());
        // The folder and OWNERS.QMS go to one user and OTHERS.QMS to a third, while ROOTS.QMS
        // stays with the superuser who made it.
        ASSERT_EQ(::chown(host(f).c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chown(host(f + "/OWNERS.QMS").c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chown(host(f + "/OTHERS.QMS").c_str(), 4711, 4711), 0);
    }
    ::chmod(host("CLOSED").c_str(), 0750);
    ::chmod(host("OPEN").c_str(), 0777);
    ::chmod(host("STICKY").c_str(), 01777);
    start();
    // OWNERS.QMS tells the folders apart: it is taken in CLOSED, where mode 0750 lets the group
    // read but not write, and refused in OPEN and STICKY. ROOTS.QMS is taken in each of them.
    const std::map<std::string, bool> taken{
        {"CLOSED\\OWNERS.QMS", true}, {"CLOSED\\ROOTS.QMS", true}, {"CLOSED\\OTHERS.QMS", false},
        {"CLOSED\\LINK.QMS", false},  {"OPEN\\OWNERS.QMS", false}, {"OPEN\\ROOTS.QMS", true},
        {"OPEN\\OTHERS.QMS", false},  {"STICKY\\OWNERS.QMS", false}, {"STICKY\\ROOTS.QMS", true},
    };
    for (const auto& [name, word] : taken) {
        const std::string path = "D:\\" + name;
        EXPECT_EQ(dos::ownersFile(path.c_str()), word) << name;
        uint16_t handle = 0;
        // A file that does not open has no handle to ask about, so it is checked by path alone.
        if (dos::openRegularFile(path.c_str(), false, handle) != dos::errNone) continue;
        // The answer for the open handle must agree with the one for the path. The folder is the
        // path up to its last backslash: D:\CLOSED\OWNERS.QMS gives D:\CLOSED.
        EXPECT_EQ(dos::ownersOpenFile(handle, path.substr(0, path.rfind('\\')).c_str()), word) << name;
        dos::closeFile(handle);
    }
}

TEST_F(SharedFolderTest, FoldersOthersCanChangeAreNamedFromTheRootDown) {
    const bool root = ::geteuid() == 0;  // only the superuser can give a folder away
    const struct {
        const char* what;
        // Builds the case's tree, after the folders of the case before it have been removed.
        std::function<void()> plant;
        const char* folder;       // DOS folder asked about
        const char* changeable;   // host path below the drive named, or nullptr
        // Set where the case rests on a chown that fails without root and would leave the entry
        // the user's own.
        bool needsRoot;
    } cases[] = {
        {"own folders", [this] { makeFolder("SCAN/PC1"); }, "D:\\SCAN\\PC1\\", nullptr, false},
        {"world-writable", [this] {
             // PC1 itself is closed, but whoever can write SCAN can rename PC1 away and put
             // another in its place, so SCAN is the one named.
             makeFolder("SCAN/PC1");
             chmod(host("SCAN").c_str(), 0777);
         }, "D:\\SCAN\\PC1\\", "SCAN", false},
        {"group-writable", [this] {
             makeFolder("SCAN/PC1");
             chmod(host("SCAN/PC1").c_str(), 0775);
         }, "D:\\SCAN\\PC1", "SCAN/PC1", false},
        {"sticky like /tmp", [this] {
             // In a sticky folder others can add entries but cannot rename or remove the user's
             // PC1, so the way to it holds.
             makeFolder("SCAN/PC1");
             chmod(host("SCAN").c_str(), 01777);
         }, "D:\\SCAN\\PC1\\", nullptr, false},
        {"missing part below a sound folder", [this] { makeFolder("SCAN"); },
         "D:\\SCAN\\PC1\\NEW\\", nullptr, false},
        {"missing part below an open folder", [this] {
             // PC1 does not exist yet, and anyone who can write SCAN could create it first.
             makeFolder("SCAN");
             chmod(host("SCAN").c_str(), 0777);
         }, "D:\\SCAN\\PC1\\", "SCAN", false},
        {"link to an open place", [this] {
             // The way goes on through the link's target, so the open folder is found on that side
             // and not under SCAN.
             makeFolder("SCAN");
             makeFolder("OPEN/REAL");
             chmod(host("OPEN").c_str(), 0777);
             symlink(host("OPEN/REAL").c_str(), host("SCAN/PC1").c_str());
         }, "D:\\SCAN\\PC1\\", "OPEN", false},
        {"relative link to a sound place", [this] {
             makeFolder("SCAN");
             makeFolder("REAL");
             // A relative target counts from the folder that holds the link, so this one leads to
             // REAL beside SCAN.
             symlink("../REAL", host("SCAN/PC1").c_str());
         }, "D:\\SCAN\\PC1\\", nullptr, false},
        {"folder of another user", [this] {
             makeFolder("SCAN/PC1");
             chown(host("SCAN/PC1").c_str(), nobody, nobody);
         }, "D:\\SCAN\\PC1\\", "SCAN/PC1", true},
        {"link of another user in a sticky folder", [this] {
             makeFolder("SCAN");
             makeFolder("REAL");
             chmod(host("SCAN").c_str(), 01777);
             symlink(host("REAL").c_str(), host("SCAN/PC1").c_str());
             // lchown gives away the link itself, where chown would follow it and give away REAL.
             // The sticky bit does not bind an entry's owner, who can still replace the link.
             lchown(host("SCAN/PC1").c_str(), nobody, nobody);
         }, "D:\\SCAN\\PC1\\", "SCAN/PC1", true},
        {"own file", [this] { makeFile("SCAN/QMK.CFG", "x"); }, "D:\\SCAN\\QMK.CFG", nullptr, false},
        {"file writable by all", [this] {
             makeFile("SCAN/QMK.CFG", "x");
             chmod(host("SCAN/QMK.CFG").c_str(), 0666);
         }, "D:\\SCAN\\QMK.CFG", "SCAN/QMK.CFG", false},
        {"file of another user", [this] {
             makeFile("SCAN/QMK.CFG", "x");
             chown(host("SCAN/QMK.CFG").c_str(), nobody, nobody);
         }, "D:\\SCAN\\QMK.CFG", "SCAN/QMK.CFG", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) continue;
        // Modes and owners set by an earlier case would otherwise carry over; remove_all takes a
        // missing folder as no error.
        std::filesystem::remove_all(host("SCAN"));
        std::filesystem::remove_all(host("OPEN"));
        std::filesystem::remove_all(host("REAL"));
        c.plant();
        start();
        // The placeholder shows that the call clears the string when there is nothing to name,
        // since the expected value is then empty.
        std::string where = "?";
        EXPECT_EQ(dos::othersCanChange(c.folder, where), c.changeable != nullptr);
        EXPECT_EQ(where, c.changeable ? host(c.changeable) : "");
    }
}

}  // namespace
