// DOS memory blocks: distinct segments, freed ones never handed out again, and the memory limit.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"

namespace {

// Checks the block calls by their results: sizes in bytes for requests in 16-byte paragraphs,
// pointers into a block, and the bytes in use against a limit. The limit outlives a single test,
// so TearDown sets it back to 0 and the next test does not inherit it.
struct MemoryTest : ::testing::Test {
    void TearDown() override { dos::setMemoryLimit(0); }
};

TEST_F(MemoryTest, BlocksAreDistinctHandlesOfParagraphs) {
    dos::Segment a = 0, b = 0;
    ASSERT_EQ(dos::allocateMemory(300, a), dos::errNone);
    ASSERT_EQ(dos::allocateMemory(1, b), dos::errNone);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(dos::blockSize(a), 4800u);
    EXPECT_EQ(dos::blockSize(b), 16u);
    // The whole block is usable and blocks do not overlap.
    std::memset(dos::farPointer(a), 0xAA, 4800);
    // Filling the second block after the first lets the next check show that the last byte of the
    // first was not overwritten.
    std::memset(dos::farPointer(b), 0x55, 16);
    EXPECT_EQ(*dos::farPointer(a, 4799), 0xAA);
    // An offset equal to the size still gives the one-past-the-end pointer; only 4801 is refused.
    EXPECT_EQ(dos::farPointer(a, 4800), dos::farPointer(a) + 4800);
    EXPECT_EQ(dos::farPointer(a, 4801), nullptr);
    EXPECT_EQ(dos::freeMemory(a), dos::errNone);
    EXPECT_EQ(dos::freeMemory(b), dos::errNone);
}

TEST_F(MemoryTest, FreedSegmentIsUnknownAndNeverHandedOutAgain) {
    dos::Segment a = 0, b = 0;
    ASSERT_EQ(dos::allocateMemory(10, a), dos::errNone);
    ASSERT_EQ(dos::freeMemory(a), dos::errNone);
    EXPECT_EQ(dos::freeMemory(a), dos::errInvalidBlock);
    EXPECT_EQ(dos::freeMemory(0), dos::errInvalidBlock);
    EXPECT_EQ(dos::farPointer(a), nullptr);
    EXPECT_EQ(dos::blockSize(a), 0u);
    ASSERT_EQ(dos::allocateMemory(10, b), dos::errNone);
    EXPECT_NE(b, a);
    dos::freeMemory(b);
}

TEST_F(MemoryTest, LimitRefusesWhatWouldPassItAndFreeingGivesRoomBack) {
    // Blocks may already be in use here, so the limit and the expected totals are counted from
    // this base.
    const uint64_t base = dos::memoryInUse();
    dos::setMemoryLimit(base + 64000);
    dos::Segment a = 0, b = 0, c = 0;
    ASSERT_EQ(dos::allocateMemory(3000, a), dos::errNone);  // 48,000 bytes
    EXPECT_EQ(dos::memoryInUse(), base + 48000);
    // 48,000 + 32,000 bytes would pass 64,000. The refused call leaves `b` at 0.
    EXPECT_EQ(dos::allocateMemory(2000, b), dos::errInsufficientMemory);
    EXPECT_EQ(b, 0u);
    // In 32 bits the size would be 0xFFFFFFF0, and adding 48,000 would wrap to 47,984, which seems
    // to fit under the limit.
    EXPECT_EQ(dos::allocateMemory(0xFFFFFFFFu, c), dos::errInsufficientMemory);  // no overflow of the count
    ASSERT_EQ(dos::allocateMemory(1000, b), dos::errNone);  // exactly up to the limit
    EXPECT_EQ(dos::allocateMemory(1, c), dos::errInsufficientMemory);
    dos::freeMemory(a);
    // With `a` freed, 16,000 bytes remain in use, so 32,000 more fit.
    EXPECT_EQ(dos::allocateMemory(2000, c), dos::errNone);
    dos::freeMemory(b);
    dos::freeMemory(c);
    EXPECT_EQ(dos::memoryInUse(), base);
}

}  // namespace
