// Thin DOS services: files, memory blocks, text-file reads, the timed pause and the fatal path.
#include <cstdio>
#include <cstring>
#include "platform/pc/clock.h"
#include "platform/terminal/headless.h"
#include "platform/pc/keyboard.h"
#include "runtime/dos_services.h"
#include "runtime_fixture.h"

namespace {

using DosServicesTest = RuntimeTest;

TEST_F(DosServicesTest, OpenAndCreateReportFailure) {
    uint16_t handle = 0;
    EXPECT_FALSE(fileOpenRead("C:\\MISSING.TXT", handle));
    // The folder is missing here, so the open fails on the path itself and not just on the file
    // name.
    EXPECT_FALSE(TextFile().textFileOpen("C:\\NOFOLDER\\X.TXT"));
    EXPECT_FALSE(fileCreate("C:\\NOFOLDER\\X.TXT", handle));
    writeHostFile("OLD.TXT", {'o', 'l', 'd'});
    ASSERT_TRUE(fileCreate("C:\\OLD.TXT", handle));  // an existing file is truncated
    fileClose(handle);
    EXPECT_TRUE(hostFile("OLD.TXT").empty());
    ASSERT_TRUE(fileOpenRead("C:\\OLD.TXT", handle));
    fileClose(handle);
}

TEST_F(DosServicesTest, MemoryRefusedEitherWayIsFatal) {
    // Blocks are counted in 16-byte units: 300 units take 300 * 16 = 4800 bytes, exactly what the
    // limit leaves, so even one further unit must be refused.
    dos::setMemoryLimit(dos::memoryInUse() + 4800);
    Segment block = memAlloc(300);
    EXPECT_NE(dos::farPointer(block), nullptr);
    EXPECT_EQ(fatalOf([] { memAlloc(1); }), FatalCondition::memoryRefused);
    memFree(block);
    // A second free of the same block ends in the same condition as a refused allocation.
    EXPECT_EQ(fatalOf([&] { memFree(block); }), FatalCondition::memoryRefused);
}

TEST_F(DosServicesTest, TextFileReadsOverwriteTheBufferAndNeverPassIt) {
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    writeHostFile("TEXT.TXT", bytes);
    TextFile text;
    text.textBufferSegment = memAlloc(4);  // 64 bytes
    ASSERT_TRUE(text.textFileOpen("C:\\TEXT.TXT"));
    ASSERT_TRUE(text.textFileRead(40));
    EXPECT_EQ(text.textBytesRead, 40u);
    // 60 of the 100 bytes are left, fewer than the 64 the buffer holds, so 60 arrive. They land at
    // the start of the buffer, over the first 40, which is why the comparison begins at file byte
    // 40.
    ASSERT_TRUE(text.textFileRead(1000));  // more than the buffer holds: cut to its size
    EXPECT_EQ(text.textBytesRead, 60u);
    EXPECT_EQ(std::memcmp(dos::farPointer(text.textBufferSegment), bytes.data() + 40, 60), 0);
    // Reading at the end of the file still succeeds. A caller has to recognise the end by
    // textBytesRead being 0, not by the result.
    ASSERT_TRUE(text.textFileRead(10));
    EXPECT_EQ(text.textBytesRead, 0u);
    text.textFileClose();
    memFree(text.textBufferSegment);
}

TEST_F(DosServicesTest, PauseEndsAfterItsTicksAKeyOrMidnight) {
    struct Case {
        uint32_t start;
        uint16_t pause;
        bool key;
        uint32_t readsAfterStart;  // tick reads after the first one (the clock steps 1 per read)
    };
    // The tick count starts again at 0 when it reaches this value, so a pause begun 5 ticks
    // earlier ends after 5 reads instead of 90.
    const uint32_t midnight = 1573040;
    const Case cases[] = {
        {1000, 0, false, 1},
        {1000, 90, false, 90},
        {65500, 90, false, 90},  // the low word wraps during the pause
        {1000, 90, true, 1},
        {midnight - 5, 90, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start + c.pause);
        platform::headless::clearKeys();
        platform::headless::setTicks(c.start);
        if (c.key) platform::headless::pushKeys({0x1C0D});
        waitTicksOrKey(c.pause);
        bool passed = false;
        // This read steps the clock too, hence the + 1 below. Adding midnight before the modulo
        // keeps the difference positive after a wrap: from midnight - 5 the value read is 1, and
        // (1 + 5) is 5 + 1.
        const uint32_t now = bios::ticks(passed);
        EXPECT_EQ((now + midnight - c.start) % midnight, c.readsAfterStart + 1);
        EXPECT_EQ(bios::keyAvailable(), c.key);  // the key stays in the buffer
    }
    platform::headless::clearKeys();
}

TEST_F(DosServicesTest, FatalShowsTheConditionAndEndsWithCodeZero) {
    setFatalHandler(nullptr);
    // The death test runs the call in a child process and matches its stderr, so the exit does not
    // end the test run.
    EXPECT_EXIT(fatal(FatalCondition::listCreatedTwice), ::testing::ExitedWithCode(0), "00042");
    // This handler simply returns, and the process must still end with code 0.
    setFatalHandler([](FatalCondition c) { std::fprintf(stderr, "handler %d\n", static_cast<int>(c)); });
    EXPECT_EXIT(fatal(FatalCondition::noTransferBuffer), ::testing::ExitedWithCode(0), "handler 4");
}

}  // namespace
