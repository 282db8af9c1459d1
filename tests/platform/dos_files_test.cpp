// DOS file handles on host files: create, read, write, seek, delete, rename, and their errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_process.h"
#include "tests/platform/dos_fixture.h"

namespace {

using FileTest = DosDriveTest;

// Writes the whole string and returns the DOS error. The count must equal the length only when the
// write succeeds; after an error it is compared with itself, which leaves it to the caller.
uint16_t writeText(uint16_t h, const std::string& s) {
    uint32_t written = 0;
    const uint16_t r = dos::writeFile(h, s.data(), static_cast<uint32_t>(s.size()), written);
    EXPECT_EQ(written, r == dos::errNone ? s.size() : written);
    return r;
}

TEST_F(FileTest, CreateWriteSeekReadRoundTrip) {
    start();
    uint16_t h = 0;
    ASSERT_EQ(dos::createFile("D:\\QMK.CFG", 0, h), dos::errNone);
    // DOS keeps handles 0 to 4 for the standard devices, so the first file gets 5 or more.
    EXPECT_GE(h, 5);
    ASSERT_EQ(writeText(h, "hello, world"), dos::errNone);
    uint32_t at = 0;
    // Origin 0 counts from the start. The text is 12 bytes long, and offset 7 is the "w" of
    // "world".
    ASSERT_EQ(dos::seekFile(h, 0, 7, at), dos::errNone);
    EXPECT_EQ(at, 7u);
    char buffer[16] = {};
    uint32_t got = 0;
    // Sixteen bytes are asked for and five are left: a short read is no error, and neither is the
    // read of 0 bytes that follows at the end.
    ASSERT_EQ(dos::readFile(h, buffer, sizeof buffer, got), dos::errNone);
    EXPECT_EQ(std::string(buffer, got), "world");
    ASSERT_EQ(dos::readFile(h, buffer, sizeof buffer, got), dos::errNone);
    EXPECT_EQ(got, 0u);  // end of file
    // Origin 2 counts from the end, so 12 - 5 gives 7 again. Origin 3 does not exist.
    ASSERT_EQ(dos::seekFile(h, 2, -5, at), dos::errNone);
    EXPECT_EQ(at, 7u);
    EXPECT_EQ(dos::seekFile(h, 3, 0, at), dos::errInvalidFunction);
    ASSERT_EQ(dos::closeFile(h), dos::errNone);
    // A closed handle is no longer valid, and a second close has to say so.
    EXPECT_EQ(dos::closeFile(h), dos::errInvalidHandle);
    EXPECT_EQ(read("QMK.CFG"), "hello, world");  // exactly the DOS name asked for
}

TEST_F(FileTest, CreateTruncatesAndKeepsTheHostNameOfAnExistingFile) {
    makeFile("readme.md", "old contents");
    start();
    uint16_t h = 0;
    // The path differs from the host name in case and in its slash, yet must find the same file.
    // Making README.MD beside it would leave two host files wanting one DOS name.
    ASSERT_EQ(dos::createFile("d:/Readme.Md", 0, h), dos::errNone);
    ASSERT_EQ(writeText(h, "new"), dos::errNone);
    dos::closeFile(h);
    EXPECT_EQ(read("readme.md"), "new");
    EXPECT_FALSE(exists("README.MD"));
}

TEST_F(FileTest, RelativePathsFollowTheCurrentFolder) {
    makeFile("SUB/DEEP/F.TXT", "x");
    start();
    // This number counts from 0 for A:, while currentDirectory() takes 0 for the current drive and
    // counts from 1, so D: is 3 here and 4 further down.
    EXPECT_EQ(dos::currentDrive(), 3);  // D:, from the host working directory
    ASSERT_EQ(dos::changeDirectory("SUB"), dos::errNone);
    // The 64 bytes DOS asks for. The text holds neither the drive nor a leading backslash, so a
    // root gives an empty string.
    char cwd[64];
    ASSERT_EQ(dos::currentDirectory(0, cwd), dos::errNone);
    EXPECT_STREQ(cwd, "SUB");
    uint16_t h = 0;
    ASSERT_EQ(dos::openFile("deep\\f.txt", 0, h), dos::errNone);
    dos::closeFile(h);
    // From SUB this goes up to the root, down into SUB, stays there for the single dot, and ends
    // at the same file as the open before.
    ASSERT_EQ(dos::openFile("..\\SUB\\.\\DEEP\\F.TXT", 0, h), dos::errNone);
    dos::closeFile(h);
    ASSERT_EQ(dos::makeDirectory("NEW"), dos::errNone);
    EXPECT_TRUE(exists("SUB/NEW"));
    ASSERT_EQ(dos::changeDirectory("\\"), dos::errNone);
    ASSERT_EQ(dos::currentDirectory(4, cwd), dos::errNone);
    EXPECT_STREQ(cwd, "");
}

TEST_F(FileTest, ErrorCodes) {
    makeFile("FILE.TXT", "x");
    makeFolder("DIR");
    start();
    uint16_t h = 0;
    // A missing last name gives errFileNotFound; anything wrong in the folders before it gives
    // errPathNotFound. That includes a ".." at the root, which has no folder above it.
    struct Case {
        const char* path;
        uint16_t open;
    } cases[] = {
        {"D:\\MISSING.TXT", dos::errFileNotFound},
        {"D:\\NODIR\\FILE.TXT", dos::errPathNotFound},
        {"D:\\FILE.TXT\\X", dos::errPathNotFound},  // a file is no folder
        {"D:\\DIR", dos::errAccessDenied},          // a folder cannot be opened as a file
        {"Q:\\FILE.TXT", dos::errInvalidDrive},
        {"D:\\..\\FILE.TXT", dos::errPathNotFound},
    };
    for (const Case& c : cases) EXPECT_EQ(dos::openFile(c.path, 0, h), c.open) << c.path;
    // The access modes are 0, 1 and 2 for reading, writing and both, so 7 is refused although the
    // file exists.
    EXPECT_EQ(dos::openFile("D:\\FILE.TXT", 7, h), dos::errInvalidAccess);
    EXPECT_EQ(dos::deleteFile("D:\\MISSING.TXT"), dos::errFileNotFound);
    EXPECT_EQ(dos::deleteFile("D:\\DIR"), dos::errAccessDenied);
    EXPECT_EQ(dos::makeDirectory("D:\\DIR"), dos::errAccessDenied);
    EXPECT_EQ(dos::makeDirectory("D:\\NODIR\\X"), dos::errPathNotFound);
    EXPECT_EQ(dos::changeDirectory("D:\\FILE.TXT"), dos::errPathNotFound);
    EXPECT_EQ(dos::createFile("D:\\DIR", 0, h), dos::errAccessDenied);
    // A final backslash names a folder: no file is made under its last name.
    EXPECT_EQ(dos::createFile("D:\\NEWDIR\\", 0, h), dos::errPathNotFound);
    EXPECT_EQ(dos::createFile("D:\\DIR\\", 0, h), dos::errPathNotFound);
    EXPECT_FALSE(exists("NEWDIR"));
    uint32_t got = 0;
    // The handle is checked even when no bytes are asked for, which is why the null buffer does
    // not matter.
    EXPECT_EQ(dos::readFile(77, nullptr, 0, got), dos::errInvalidHandle);
}

TEST_F(FileTest, ReadOnlyFilesRefuseDeleteCreateAndWriteAccess) {
    makeFile("RO.TXT", "keep");
    // A host file without write permission is read-only to DOS. The host lets its owner delete it
    // all the same, because that depends on the folder, so the refusal below has to come from the
    // DOS layer.
    chmod(host("RO.TXT").c_str(), 0444);
    start();
    uint16_t h = 0;
    EXPECT_EQ(dos::deleteFile("D:\\RO.TXT"), dos::errAccessDenied);
    EXPECT_EQ(dos::createFile("D:\\RO.TXT", 0, h), dos::errAccessDenied);
    // Mode 2 asks for reading and writing; reading alone, with mode 0, is still granted.
    EXPECT_EQ(dos::openFile("D:\\RO.TXT", 2, h), dos::errAccessDenied);
    ASSERT_EQ(dos::openFile("D:\\RO.TXT", 0, h), dos::errNone);
    dos::closeFile(h);
    EXPECT_EQ(read("RO.TXT"), "keep");
    // A file created with the read-only attribute is written through its handle, then refused.
    ASSERT_EQ(dos::createFile("D:\\NEWRO.TXT", dos::attrReadOnly, h), dos::errNone);
    // The attribute bars later opens for writing and deletes, but not the handle that came from
    // the create.
    EXPECT_EQ(writeText(h, "once"), dos::errNone);
    dos::closeFile(h);
    EXPECT_EQ(dos::deleteFile("D:\\NEWRO.TXT"), dos::errAccessDenied);
}

TEST_F(FileTest, DeleteAndRenameReplacingTheOldFile) {
    makeFile("OLD.QMK", "old");
    makeFile("NEW.TMP", "new");
    start();
    // DOS itself refuses to rename onto an existing name; here the new file takes the place of the
    // old one in a single call.
    ASSERT_EQ(dos::renameFile("D:\\NEW.TMP", "D:\\OLD.QMK"), dos::errNone);
    EXPECT_EQ(read("OLD.QMK"), "new");
    EXPECT_FALSE(exists("NEW.TMP"));
    ASSERT_EQ(dos::renameFile("D:\\OLD.QMK", "D:\\MOVED.QMK"), dos::errNone);
    EXPECT_EQ(read("MOVED.QMK"), "new");
    // A rename cannot move a file between drives. The source must stay as it was, since the delete
    // below still needs it.
    EXPECT_EQ(dos::renameFile("D:\\MOVED.QMK", "C:\\TMP\\X.QMK"), dos::errNotSameDevice);
    EXPECT_EQ(dos::renameFile("D:\\GONE.QMK", "D:\\X.QMK"), dos::errFileNotFound);
    ASSERT_EQ(dos::deleteFile("D:\\MOVED.QMK"), dos::errNone);
    EXPECT_FALSE(exists("MOVED.QMK"));
}

// After a delete the other names of the folder still lead where they did, and a name that a
// deleted twin held goes to the twin that is left, as a fresh read of the folder gives it.
TEST_F(FileTest, NamesAfterADeleteAreThoseOfTheFolderAsItIsNow) {
    // Five siblings, D930101 to D930105, so that each delete leaves others whose names must go on
    // working.
    for (int i = 1; i <= 5; ++i) makeFile("PLAIN/D93010" + std::to_string(i) + ".QMK", std::to_string(i));
    makeFile("TWINS/README.QMK", "upper");
    makeFile("TWINS/readme.qmk", "lower");
    makeFile("TWINS/OTHER.QMK", "other");
    start();
    for (int i = 1; i <= 4; ++i) {
        const std::string name = "D:\\PLAIN\\D93010" + std::to_string(i) + ".QMK";
        ASSERT_EQ(dos::deleteFile(name.c_str()), dos::errNone);
        // Opening the name straight after its delete shows that no remembered entry still leads to
        // the file.
        uint16_t h = 0;
        EXPECT_EQ(dos::openFile(name.c_str(), 0, h), dos::errFileNotFound) << name;
    }
    uint16_t h = 0;
    ASSERT_EQ(dos::openFile("D:\\PLAIN\\D930105.QMK", 0, h), dos::errNone);
    dos::closeFile(h);
    dos::FindData data{};
    dos::setDiskTransferArea(&data);
    // Four of five are gone, so the search gives one name and then ends.
    ASSERT_EQ(dos::findFirst("D:\\PLAIN\\*.QMK", dos::searchAll), dos::errNone);
    EXPECT_STREQ(data.name, "D930105.QMK");
    EXPECT_EQ(dos::findNext(), dos::errNoMoreFiles);

    // Both twins would be README.QMK in DOS. The one spelled that way on the host keeps the name,
    // and the lower case one is reached by an alias.
    const std::string alias = "D:\\TWINS\\" + platform::names::aliasName("readme.qmk", 1);
    ASSERT_EQ(dos::openFile(alias.c_str(), 0, h), dos::errNone);
    dos::closeFile(h);
    ASSERT_EQ(dos::deleteFile("D:\\TWINS\\README.QMK"), dos::errNone);
    // With its twin gone, readme.qmk no longer needs the alias: the alias stops working, and
    // README.QMK now opens the file that holds "lower".
    EXPECT_EQ(dos::openFile(alias.c_str(), 0, h), dos::errFileNotFound);
    ASSERT_EQ(dos::openFile("D:\\TWINS\\README.QMK", 0, h), dos::errNone);
    // Zeroed and read one byte short of its size, so the text always ends in a null for the
    // comparison.
    char text[8] = {};
    uint32_t got = 0;
    ASSERT_EQ(dos::readFile(h, text, sizeof text - 1, got), dos::errNone);
    EXPECT_STREQ(text, "lower");
    dos::closeFile(h);
    // After the names have changed hands, an unrelated delete in the same folder must still remove
    // the right file.
    ASSERT_EQ(dos::deleteFile("D:\\TWINS\\OTHER.QMK"), dos::errNone);
    EXPECT_EQ(dos::openFile("D:\\TWINS\\OTHER.QMK", 0, h), dos::errFileNotFound);
}

// What the programs create is for the user alone, whatever the umask lets through.
TEST_F(FileTest, CreatedFilesAreTheUsersAlone) {
    start();
    // A mask of 0 takes away no permission bits, so the modes read below are exactly those the
    // creates asked for. The mask belongs to the whole process, hence it is put back.
    const mode_t oldMask = ::umask(0);
    uint16_t h = 0;
    ASSERT_EQ(dos::createFile("D:\\NEW.RPT", 0, h), dos::errNone);
    dos::closeFile(h);
    ASSERT_EQ(dos::createFile("D:\\KEPT.RPT", dos::attrReadOnly, h), dos::errNone);
    dos::closeFile(h);
    ASSERT_EQ(dos::openOrCreateFile("D:\\QMK.LCK", h), dos::errNone);
    dos::closeFile(h);
    ::umask(oldMask);
    // Read and write for the owner is 0600; the read-only attribute leaves 0400.
    const struct {
        const char* name;
        mode_t mode;
    } cases[] = {{"NEW.RPT", 0600}, {"KEPT.RPT", 0400}, {"QMK.LCK", 0600}};
    for (const auto& c : cases) {
        struct stat st;
        ASSERT_EQ(::stat(host(c.name).c_str(), &st), 0);
        // Drops the file type but keeps every permission and special bit, so a stray one would
        // fail the comparison.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    }
}

TEST_F(FileTest, HandlesRunOutAndCloseAllFreesThem) {
    makeFile("F.TXT", "x");
    start();
    // Each open overwrites h, so the earlier handles cannot be closed one by one; only
    // closeAllFiles() can give them back.
    uint16_t h = 0, r = dos::errNone;
    int opened = 0;
    while ((r = dos::openFile("D:\\F.TXT", 0, h)) == dos::errNone) ++opened;
    EXPECT_EQ(r, dos::errTooManyOpenFiles);
    EXPECT_GT(opened, 15);
    platform::detail::closeAllFiles();
    EXPECT_EQ(dos::openFile("D:\\F.TXT", 0, h), dos::errNone);
}

// What others may plant in a shared folder: only regular files open, a FIFO never blocks, and a
// link is refused unless links may be followed, and then only to a regular file.
TEST_F(FileTest, RegularFileOpensRefuseAllButRegularFiles) {
    makeFile("GOOD.QMK", "data");
    makeFolder("DIR.QMK");
    // Nothing ever writes to this FIFO, so an open that waits for a writer would hang the test
    // instead of failing it.
    ASSERT_EQ(mkfifo(host("FIFO.QMK").c_str(), 0600), 0);
    ASSERT_EQ(symlink(host("GOOD.QMK").c_str(), host("LINK.QMK").c_str()), 0);
    // A link whose target is a device: it must be refused even where links are followed, since the
    // target is what counts.
    ASSERT_EQ(symlink("/dev/zero", host("ZERO.QMK").c_str()), 0);
    start();
    // Every path that opens leads to GOOD.QMK, directly or through LINK.QMK, so one expected text
    // serves all successes.
    const struct {
        const char* path;
        bool followLinks;
        uint16_t result;
    } cases[] = {
        {"D:\\GOOD.QMK", false, dos::errNone},         {"D:\\LINK.QMK", true, dos::errNone},
        {"D:\\LINK.QMK", false, dos::errAccessDenied}, {"D:\\ZERO.QMK", true, dos::errAccessDenied},
        {"D:\\ZERO.QMK", false, dos::errAccessDenied}, {"D:\\FIFO.QMK", true, dos::errAccessDenied},
        {"D:\\DIR.QMK", true, dos::errAccessDenied},   {"D:\\NONE.QMK", true, dos::errFileNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.followLinks ? " following links" : ""));
        uint16_t h = 0;
        ASSERT_EQ(dos::openRegularFile(c.path, c.followLinks, h), c.result);
        // A refused open gives no handle to read or close.
        if (c.result != dos::errNone) continue;
        char buffer[8] = {};
        uint32_t got = 0;
        EXPECT_EQ(dos::readFile(h, buffer, sizeof buffer, got), dos::errNone);
        EXPECT_EQ(std::string(buffer, got), "data");
        dos::closeFile(h);
    }
}

// DOS ends console lines with CR LF; the host streams get LF alone, also when the CR and the
// LF come in separate writes. A CR without LF stays.
TEST_F(FileTest, ConsoleLinesReachTheHostWithLineFeeds) {
    start();
    // A CR at the end of a write has to wait until the next byte is known: "a\r" followed by
    // "\nb\r\n" gives "a\nb\n", while "x\r" followed by "y" keeps its CR.
    const struct {
        std::vector<std::string> writes;
        std::string seen;
    } cases[] = {
        {{"one\r\n"}, "one\n"},
        {{"a\r", "\nb\r\n"}, "a\nb\n"},
        {{"50%\r60%"}, "50%\r60%"},
        {{"x\r", "y"}, "x\ry"},
        {{"end\r"}, "end\r"},
    };
    // Both streams go through all cases, as each has to translate line ends.
    for (uint16_t handle : {dos::stdoutHandle, dos::stderrHandle}) {
        for (const auto& c : cases) {
            handle == dos::stdoutHandle ? testing::internal::CaptureStdout() : testing::internal::CaptureStderr();
            for (const std::string& w : c.writes) {
                uint32_t written = 0;
                EXPECT_EQ(dos::writeFile(handle, w.data(), static_cast<uint32_t>(w.size()), written), dos::errNone);
                // The count is that of the bytes handed in, not of those sent on: "one\r\n"
                // reports 5 although the host sees 4.
                EXPECT_EQ(written, w.size());
            }
            // Lets out a CR still waiting for its LF. Without this the case "end\r" would lose its
            // last byte, and the CR could turn up in the next case.
            platform::detail::flushConsole();
            const std::string seen = handle == dos::stdoutHandle ? testing::internal::GetCapturedStdout()
                                                                  : testing::internal::GetCapturedStderr();
            EXPECT_EQ(seen, c.seen) << handle << " " << c.writes[0];
        }
    }
    testing::internal::CaptureStdout();
    // The string ends at the dollar sign, which is not printed, and its line end is translated in
    // the same way.
    dos::writeString("via 09h\r\n$");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "via 09h\n");
}

}  // namespace
