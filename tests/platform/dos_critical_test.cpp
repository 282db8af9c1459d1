// Critical errors: drives not ready, read and write faults through the handler, short writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/critical_error.h"
#include "platform/dos/dos.h"
#include "tests/platform/dos_fixture.h"

namespace {

// One call as the handler received it. Drives count from 0 for A:, so D: arrives as 3 and E: as 4.
// The code is 2 where a drive is not ready, 10 for a write fault and 11 for a read fault.
struct Call {
    uint8_t drive, code;
    bool device;
};

// A scripted INT 24h handler: records each call and answers from a script (then Fail).
struct Script {
    // Tests read the length of this list as the number of attempts that ended in a critical error.
    std::vector<Call> calls;
    std::vector<uint8_t> answers;
    // Runs inside the handler with the number of calls so far, this one included. As a plain
    // function pointer it takes only lambdas without captures.
    void (*onCall)(size_t) = nullptr;
};
// Shared by the tests and the handler, since a plain function has no other way to reach the
// fixture's state.
Script script;

// The call is recorded first, so the hook already sees it counted, and the answer is picked last.
// With two answers scripted, the third call has i = 2 and gets Fail, so a script that is too short
// ends the retries.
uint8_t scriptedHandler(uint8_t drive, uint8_t code, bool device) {
    script.calls.push_back({drive, code, device});
    if (script.onCall) script.onCall(script.calls.size());
    const size_t i = script.calls.size() - 1;
    return i < script.answers.size() ? script.answers[i] : uint8_t{dos::criticalFail};
}

class CriticalTest : public DosDriveTest {
protected:
    // Without the reset, calls and answers from the test before would spoil the counts.
    void SetUp() override {
        DosDriveTest::SetUp();
        script = Script{};
    }
    // Kept out of SetUp so that a test can also see what happens with no handler.
    void install() { dos::setCriticalErrorHandler(scriptedHandler); }
};

TEST_F(CriticalTest, NotReadyDriveAsksTheHandlerRetryRepeatsFailGivesAnError) {
    makeFile("F.TXT", "x");
    start();
    install();
    platform::faults::setDriveNotReady('D', true);
    // Each Retry leads to another failing attempt and so to another call: two Retries and one Fail
    // make three.
    script.answers = {dos::criticalRetry, dos::criticalRetry, dos::criticalFail};
    uint16_t h = 0;
    EXPECT_EQ(dos::openFile("D:\\F.TXT", 0, h), dos::errNotReady);
    ASSERT_EQ(script.calls.size(), 3u);
    EXPECT_EQ(script.calls[0].drive, 3);
    EXPECT_EQ(script.calls[0].code, 2);
    EXPECT_FALSE(script.calls[0].device);

    // The drive comes back while the handler is up: Retry then succeeds.
    script = Script{};
    script.answers = {dos::criticalRetry};
    // The hook runs before the handler returns Retry, so the attempt that follows already finds
    // the drive ready and one call is enough.
    script.onCall = [](size_t) { platform::faults::setDriveNotReady('D', false); };
    dos::FindData data{};
    dos::setDiskTransferArea(&data);
    EXPECT_EQ(dos::findFirst("D:\\*.*", 0x7F), dos::errNone);
    EXPECT_EQ(script.calls.size(), 1u);
    // Other drives never asked.
    EXPECT_EQ(dos::findFirst("C:\\*.*", 0x16), dos::errNone);
    EXPECT_EQ(script.calls.size(), 1u);
}

TEST_F(CriticalTest, MissingHostFolderIsADriveNotReady) {
    // Static so that the hook below can use it without a capture. It is assigned on the next line,
    // not initialized, so that it follows the root of the current run.
    static std::string missing;
    missing = root + "/later";
    // E: is mapped although its folder does not exist, which makes it a drive that is not ready
    // and not an invalid one.
    config.drives.push_back({'E', missing, platform::DriveKind::removable});
    start();
    // Without a handler the call fails at once.
    dos::FindData data{};
    dos::setDiskTransferArea(&data);
    EXPECT_EQ(dos::findFirst("E:\\*.*", 0x7F), dos::errNotReady);
    install();
    uint16_t h = 0;
    // The script is empty here, so the first call is answered with Fail.
    EXPECT_EQ(dos::createFile("E:\\NEW.TXT", 0, h), dos::errNotReady);
    ASSERT_EQ(script.calls.size(), 1u);
    EXPECT_EQ(script.calls[0].drive, 4);
    EXPECT_EQ(script.calls[0].code, 2);
    // The disk is put in while the pop-up is shown.
    script = Script{};
    script.answers = {dos::criticalRetry};
    script.onCall = [](size_t) { std::filesystem::create_directory(missing); };
    ASSERT_EQ(dos::createFile("E:\\NEW.TXT", 0, h), dos::errNone);
    dos::closeFile(h);
    EXPECT_TRUE(exists("later/NEW.TXT"));
}

TEST_F(CriticalTest, ShortWritesReportTheTrueCount) {
    start();
    uint16_t h = 0;
    ASSERT_EQ(dos::createFile("D:\\OUT.QMK", 0, h), dos::errNone);
    // The limit is given in lower case for a file created in upper case and must still apply. It
    // counts over all writes: of the first 25 bytes 10 go out, of the next 25 none.
    platform::faults::limitWrites("d:\\out.qmk", 10);
    const std::string data(25, 'x');
    // A start value that no write here can give, so a count left unset shows up.
    uint32_t written = 99;
    EXPECT_EQ(dos::writeFile(h, data.data(), 25, written), dos::errNone);
    EXPECT_EQ(written, 10u);
    // A short write is no error, so a caller learns of it only by comparing the counts.
    EXPECT_EQ(dos::writeFile(h, data.data(), 25, written), dos::errNone);
    EXPECT_EQ(written, 0u);
    dos::closeFile(h);
    EXPECT_EQ(read("OUT.QMK").size(), 10u);
    // Other files are not limited.
    ASSERT_EQ(dos::createFile("D:\\OTHER", 0, h), dos::errNone);
    EXPECT_EQ(dos::writeFile(h, data.data(), 25, written), dos::errNone);
    EXPECT_EQ(written, 25u);
}

TEST_F(CriticalTest, FullHostDiskComesUpShortWithoutAnError) {
    struct stat st;
    if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full";
    config.drives.push_back({'E', "/dev", platform::DriveKind::fixed});
    start();
    uint16_t h = 0;
    // Mode 1 opens for writing only. The host device accepts the open and then fails every write
    // for lack of space.
    ASSERT_EQ(dos::openFile("E:\\FULL", 1, h), dos::errNone);
    uint32_t written = 99;
    EXPECT_EQ(dos::writeFile(h, "abc", 3, written), dos::errNone);
    EXPECT_EQ(written, 0u);
}

TEST_F(CriticalTest, InjectedWriteFaultGoesThroughTheHandler) {
    start();
    install();
    uint16_t h = 0;
    ASSERT_EQ(dos::createFile("D:\\OUT.RPT", 0, h), dos::errNone);
    // With the third argument true, running into the limit is a write fault and not a short count.
    // The path names the whole drive, so it covers the file created above.
    platform::faults::limitWrites("D:\\", 4, true);
    script.answers = {dos::criticalRetry, dos::criticalFail};
    uint32_t written = 99;
    // Four of the eight bytes go out before the fault. Retry meets the same limit, Fail ends the
    // call, and the count still tells of the four bytes written.
    EXPECT_EQ(dos::writeFile(h, "abcdefgh", 8, written), dos::errWriteFault);
    EXPECT_EQ(written, 4u);
    ASSERT_EQ(script.calls.size(), 2u);
    EXPECT_EQ(script.calls[0].code, 10);
    EXPECT_EQ(script.calls[0].drive, 3);
    dos::closeFile(h);
    EXPECT_EQ(read("OUT.RPT"), "abcd");
}

TEST_F(CriticalTest, FolderReadErrorAsksTheHandlerAsAReadFault) {
    makeFile("SUB/A.TXT", "a");
    start();
    install();
    dos::FindData data{};
    dos::setDiskTransferArea(&data);
    // Fail: the search fails with a read fault.
    platform::faults::setReadFault("D:\\SUB", true);
    // No answer is scripted, so the single call gets Fail.
    EXPECT_EQ(dos::findFirst("D:\\SUB\\*.*", 0x27), dos::errReadFault);
    ASSERT_EQ(script.calls.size(), 1u);
    EXPECT_EQ(script.calls[0].drive, 3);
    EXPECT_EQ(script.calls[0].code, 11);
    // Retry after the fault has gone reads the folder again.
    script = Script{};
    script.answers = {dos::criticalRetry};
    script.onCall = [](size_t) { platform::faults::setReadFault("D:\\SUB", false); };
    ASSERT_EQ(dos::findFirst("D:\\SUB\\*.*", 0x27), dos::errNone);
    EXPECT_STREQ(data.name, "A.TXT");
    EXPECT_EQ(script.calls.size(), 1u);
}

TEST_F(CriticalTest, UnreadableAndReadOnlyFolders) {
    makeFile("LOCKED/A.TXT", "a");
    makeFile("RO/KEEP.TXT", "keep");
    start();
    platform::faults::setUnreadable("D:\\LOCKED", true);
    // Fault paths may be written with slashes and in lower case; the calls below use the DOS
    // spelling.
    platform::faults::setReadOnlyFolder("d:/ro", true);
    dos::FindData data{};
    dos::setDiskTransferArea(&data);
    EXPECT_EQ(dos::findFirst("D:\\LOCKED\\*.*", 0x7F), dos::errAccessDenied);
    EXPECT_EQ(dos::findFirst("D:\\*.*", 0x7F), dos::errNone);  // its parent still lists
    uint16_t h = 0;
    EXPECT_EQ(dos::createFile("D:\\RO\\NEW.TXT", 0, h), dos::errAccessDenied);
    // Creating over an existing file would empty it, so the refusal has to come before the file is
    // touched; its contents are checked below.
    EXPECT_EQ(dos::createFile("D:\\RO\\KEEP.TXT", 0, h), dos::errAccessDenied);
    EXPECT_EQ(dos::deleteFile("D:\\RO\\KEEP.TXT"), dos::errAccessDenied);
    EXPECT_EQ(dos::makeDirectory("D:\\RO\\SUB"), dos::errAccessDenied);
    EXPECT_EQ(read("RO/KEEP.TXT"), "keep");
    EXPECT_FALSE(exists("RO/NEW.TXT"));
    ASSERT_EQ(dos::openFile("D:\\RO\\KEEP.TXT", 0, h), dos::errNone);  // reading is fine
    // Both faults end at once, without a new start.
    platform::faults::clearAll();
    EXPECT_EQ(dos::findFirst("D:\\LOCKED\\*.*", 0x7F), dos::errNone);
    EXPECT_EQ(dos::deleteFile("D:\\RO\\KEEP.TXT"), dos::errNone);
}

}  // namespace
