// Record lists: block layout, positioning, reading, searching, sorting, slots and misuse.
#include <algorithm>
#include <cstring>
#include <random>
#include "platform/host/parallel.h"
#include "runtime/list_chain.h"
#include "runtime_fixture.h"

namespace {

using RecordListTest = RuntimeTest;

// Copies the two bytes instead of casting the pointer, because with odd record sizes a word can
// lie at an odd address.
uint16_t word(const uint8_t* p) {
    uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}

TEST_F(RecordListTest, BlocksSplitWhereTheNextRecordWouldReachTheFillLimit) {
    struct Case {
        uint8_t recordSize;
        uint32_t perBlock;
    };
    // Counting the 2-byte link, the full blocks end at offsets 4642, 4682 and 4642. One more
    // record would end at 4722, 4706 and 4700. The split therefore has to come above 4682 and no
    // later than 4700, and the 58-byte case lands exactly on 4700.
    for (Case c : {Case{80, 58}, Case{24, 195}, Case{58, 80}}) {
        SCOPED_TRACE(c.recordSize);
        RecordList list = makeRecordList(c.recordSize, 10);
        fillList(list, c.perBlock);
        // A block filled to the last record that fits is still the only one; the next block is
        // taken when a further record arrives.
        EXPECT_EQ(list.currentBlock, list.firstBlock);
        listAppendRecord(list, numbered(c.perBlock + 1, c.recordSize).data());
        ASSERT_NE(list.currentBlock, list.firstBlock);
        EXPECT_EQ(listchain::nextOf(listAddress(list.firstBlock, 0)), list.currentBlock);
        EXPECT_EQ(listchain::nextOf(listAddress(list.currentBlock, 0)), 0u);
        // After an append the current position stands behind the new record, here the only one in
        // the second block.
        EXPECT_EQ(list.currentOffset, 2u + c.recordSize);
        EXPECT_EQ(list.recordCount, c.perBlock + 1);

        // First block: non-zero link, records back to back from offset 2, end mark after them.
        const uint8_t* first = listAddress(list.firstBlock, 0);
        EXPECT_NE(word(first), 0);
        EXPECT_EQ(std::memcmp(first + 2, numbered(1, c.recordSize).data(), c.recordSize), 0);
        // The mark closes each block, not just the list, so a reader that meets it must look at
        // the link to know whether more records follow.
        EXPECT_EQ(word(first + 2 + c.perBlock * c.recordSize), 0xFFFF);
        // Second block: link 0, the next record first, end mark after it.
        const uint8_t* second = listAddress(list.currentBlock, 0);
        EXPECT_EQ(word(second), 0);
        EXPECT_EQ(std::memcmp(second + 2, numbered(c.perBlock + 1, c.recordSize).data(),
                              c.recordSize), 0);
        EXPECT_EQ(word(second + 2 + c.recordSize), 0xFFFF);

        // Reading crosses the boundary without a gap; listGoTo finds the first record of block 2.
        listGoTo(list, 0);
        for (uint32_t n = 1; n <= c.perBlock + 1; ++n) ASSERT_EQ(nextNumber(list), n);
        // Zero stands for the end of the list here, which is why the numbered records start at 1.
        EXPECT_EQ(nextNumber(list), 0u);
        ASSERT_TRUE(listGoTo(list, c.perBlock + 1));
        EXPECT_EQ(nextNumber(list), c.perBlock + 1);
        listFree(list);
    }
}

TEST_F(RecordListTest, AppendFormsCopyTextPaddedAndRecordsExactly) {
    RecordList list = makeRecordList(8, 10);
    listCreate(list);
    // Text is cut or filled with spaces to the record size: the 11 characters lose their last
    // three, the empty text becomes eight spaces and Hi gets six.
    listAppendText(list, "ABCDEFGHIJK");
    listAppendText(list, "");
    listAppendText(list, "Hi");
    // The zero bytes in this record show that the copy goes by record size and does not stop at a
    // zero as it does for text.
    const uint8_t exact[8] = {0, 1, 0, 0xFE, 0, 0, 0, 7};
    listAppendRecord(list, exact);
    listAppendFar(list, exact);
    const uint8_t* base = listAddress(list.firstBlock, 2);
    EXPECT_EQ(std::memcmp(base, "ABCDEFGH        Hi      ", 24), 0);
    EXPECT_EQ(std::memcmp(base + 24, exact, 8), 0);
    EXPECT_EQ(std::memcmp(base + 32, exact, 8), 0);
    EXPECT_EQ(word(base + 40), 0xFFFF);
    EXPECT_EQ(list.recordCount, 5u);
    listFree(list);
}

// Runs listGoTo with the block index and again by walking the chain, and checks both agree.
struct GoToOutcome {
    bool result;
    Segment block;
    uint32_t offset;
    Segment topBlock;
    uint32_t topOffset;
    // Compares the result and both positions, so the two ways of moving must agree on the top of
    // the window as well as on the current record.
    bool operator==(const GoToOutcome&) const = default;
};

// Clears the top position first, so that a value left by an earlier call cannot make two outcomes
// look equal.
GoToOutcome goTo(RecordList& list, uint32_t n) {
    list.topBlock = 0;
    list.topOffset = 0;
    bool r = listGoTo(list, n);
    return {r, list.currentBlock, list.currentOffset, list.topBlock, list.topOffset};
}

TEST_F(RecordListTest, GoToGivesTheWalkResultAtAnyPosition) {
    // At 58 records a block this is 58 + 58 + 14, so records 58 and 59 lie on either side of the
    // first boundary and 117 opens the third block.
    const uint32_t k = 130;  // three blocks of 80-byte records
    RecordList list = makeRecordList(80, 10);
    fillList(list, k);
    struct Case {
        uint32_t n;
        bool result;
        uint32_t next;  // record listNext gives afterwards, 0 = end
    };
    // Record 0 acts like record 1. One past the last record is still a valid position, at the end,
    // while anything beyond fails and also leaves the list at its end. lastRecord returns false
    // too, but stands on the last record, so its result alone does not tell whether the move
    // worked.
    const Case cases[] = {
        {0, true, 1},       {1, true, 1},          {2, true, 2},        {58, true, 58},
        {59, true, 59},     {60, true, 60},        {117, true, 117},    {k, true, k},
        {k + 1, true, 0},   {k + 2, false, 0},     {100000, false, 0},  {lastRecord, false, k},
    };
    auto* index = listchain::indexOf(list);
    ASSERT_NE(index, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // With the flag set the target block is found through the index; with it cleared the same
        // call has to step along the links.
        index->uniform = true;
        GoToOutcome jumped = goTo(list, c.n);
        // matchNumber takes the requested number as it is, even for 100000 in a list of 130.
        EXPECT_EQ(matchNumber, c.n);
        index->uniform = false;
        GoToOutcome walked = goTo(list, c.n);
        EXPECT_EQ(jumped, walked);
        EXPECT_EQ(jumped.result, c.result);
        EXPECT_EQ(nextNumber(list), c.next);
    }
    index->uniform = true;
    listFree(list);
}

TEST_F(RecordListTest, EmptyListsReportEndAndStayAppendable) {
    RecordList list = makeRecordList(24, 10);
    EXPECT_FALSE(listGoTo(list, 1));  // not created: nothing to read, nothing to crash on
    EXPECT_EQ(listNext(list), nullptr);
    listCreate(list);
    // Record 0 fails here although it succeeds in a list with records, and every failed move
    // leaves the position where the first record will go.
    for (uint32_t n : {0u, 1u, 5u, lastRecord}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(listGoTo(list, n));
        EXPECT_EQ(list.currentBlock, list.firstBlock);
        EXPECT_EQ(list.currentOffset, 2u);
    }
    uint8_t buffer[24];
    // Starts at a value other than 0, so the check below shows that a failed search really writes
    // the column. matchNumber is preset to 7 for the same reason.
    uint8_t column = 9;
    EXPECT_EQ(listNext(list), nullptr);
    EXPECT_FALSE(listReadNext(list, buffer));
    matchNumber = 7;
    EXPECT_FALSE(listFind(list, "x", 0, 1));
    EXPECT_EQ(matchNumber, 0u);
    EXPECT_EQ(listFindNext(list, "x", 0xFF, 1, column), nullptr);
    EXPECT_EQ(column, 0);
    listAppendText(list, "ONE");
    // The append leaves the position behind the new record, so the list must be moved back before
    // it can be read.
    ASSERT_TRUE(listGoTo(list, 1));
    ASSERT_TRUE(listReadNext(list, buffer));
    EXPECT_EQ(std::memcmp(buffer, "ONE ", 4), 0);
    listFree(list);
}

TEST_F(RecordListTest, FindSearchesFromTheFirstRecordAtTheKeyOffset) {
    RecordList list = makeRecordList(24, 10);
    // A block holds 195 records of 24 bytes, so record 250 is the 55th of the second block.
    fillList(list, 300);  // crosses into the second block
    positionSet = 0;
    ASSERT_TRUE(listFind(list, "000250", 0, 6));
    EXPECT_EQ(matchNumber, 250u);
    EXPECT_EQ(positionSet, 1);
    // The position is left on the match, so the next read returns it. listFindNext differs: it
    // leaves the list behind its match.
    EXPECT_EQ(nextNumber(list), 250u);

    // The list stands at record 250 now. Finding 7 and not 257 shows that the search goes back to
    // the first record.
    ASSERT_TRUE(listFind(list, "7", 5, 1));  // first record whose number ends in 7
    EXPECT_EQ(matchNumber, 7u);

    EXPECT_FALSE(listFind(list, "000301", 0, 6));
    EXPECT_EQ(list.currentBlock, list.firstBlock);
    EXPECT_EQ(list.currentOffset, 2u);
    // A key that would run past the record's end never matches.
    EXPECT_FALSE(listFind(list, "aaaa", 22, 4));
    listFree(list);
}

TEST_F(RecordListTest, FindNextAnywhereHitsBothRecordEndsButNeverAcrossThem) {
    RecordList list = makeRecordList(10, 10);
    listCreate(list);
    listAppendText(list, "..........");
    listAppendText(list, "KEY.......");  // at column 0
    // Records lie back to back, so these two bytes and the Y that follows spell KEY in memory. A
    // plain scan over the block would take that for a match.
    listAppendText(list, "........KE");  // runs on into the next record: no hit
    listAppendText(list, "Y.........");
    listAppendText(list, ".......KEY");  // ends at the last byte
    listGoTo(list, 0);
    // listFindNext counts on from matchNumber, so the count must start at 0 for the result to be
    // the record's number.
    listBoxReset();
    uint8_t column = 0xEE;
    // An offset of FFh accepts the key at any column and returns the column found; other values
    // test that one column.
    uint8_t* hit = listFindNext(list, "KEY", 0xFF, 3, column);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(std::memcmp(hit, "KEY", 3), 0);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(matchNumber, 2u);
    // Current and top position stand right after the found record.
    EXPECT_EQ(list.currentOffset, 2u + 2 * 10);
    EXPECT_EQ(list.topOffset, list.currentOffset);

    hit = listFindNext(list, "KEY", 0xFF, 3, column);
    ASSERT_NE(hit, nullptr);
    // The returned pointer is the start of the record, not of the key; the key is at column 7 from
    // there.
    EXPECT_EQ(std::memcmp(hit, ".......KEY", 10), 0);
    EXPECT_EQ(column, 7);
    EXPECT_EQ(matchNumber, 5u);
    EXPECT_EQ(listFindNext(list, "KEY", 0xFF, 3, column), nullptr);

    // At a fixed offset, counting on from listGoTo's number.
    listGoTo(list, 2);
    // Record 2 has no KE at column 8 but record 3 does. The count goes on from the 2 that listGoTo
    // stored, so it ends at 4 although the match is record 3.
    hit = listFindNext(list, "KE", 8, 2, column);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(matchNumber, 2u + 2);  // records 2 and 3 looked at
    listFree(list);
}

// Copies each record, because listNext returns a pointer to the record's bytes in the list. The
// list is left at its end.
std::vector<std::vector<uint8_t>> contents(RecordList& list) {
    std::vector<std::vector<uint8_t>> out;
    listGoTo(list, 0);
    while (uint8_t* r = listNext(list)) out.emplace_back(r, r + list.recordSize);
    return out;
}

TEST_F(RecordListTest, SortOrdersRecordsAsUnsignedBytesInPlace) {
    // A fixed seed gives the same records on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // The scan's two record sizes and an odd one; with the block index and by stepping the chain
    // alone; a table small enough for one thread and one that four threads share. Few byte
    // values, so that records share long prefixes, and some records twice.
    platform::parallel::setThreadsAllowed(4);
    for (const int count : {3000, 70000})
        for (const uint8_t size : {uint8_t{24}, uint8_t{80}, uint8_t{7}})
            for (auto [descending, indexed] : {std::pair{false, true}, {true, true}, {false, false}, {true, false}}) {
                SCOPED_TRACE(std::to_string(count) + " records of " + std::to_string(size) + " bytes, case " +
                             std::to_string(descending + 2 * indexed));
                RecordList list = makeRecordList(size, 10);
                listCreate(list);
                std::vector<std::vector<uint8_t>> records;
                for (int i = 0; i < count; ++i) {
                    std::vector<uint8_t> r(size);
                    // The values are 0 to 3 and FCh to FFh. They lie on both sides of 80h, so a
                    // comparison of signed bytes would put them in the wrong order.
                    for (auto& b : r) b = static_cast<uint8_t>(random() % 4 + 0xFC * (random() % 2));
                    r[0] = static_cast<uint8_t>(random() % 3);  // never FFh FFh at the start
                    // The first copy is made at i = 9, when nine records exist, so the modulo
                    // never divides by zero.
                    if (i % 10 == 9) r = records[random() % records.size()];
                    records.push_back(r);
                    listAppendRecord(list, r.data());
                }
                // Remembers the end of the chain now, since the sort moves the current position
                // back to the first record.
                const Segment lastBlock = list.currentBlock;
                const uint32_t lastOffset = list.currentOffset;
                // The flag is cleared only around the sort, which forces it to do without the
                // index, and is set again before the list is read back.
                listchain::indexOf(list)->uniform = indexed;
                sortDescending = descending ? 1 : 0;
                listSort(list);
                listchain::indexOf(list)->uniform = true;
                // The descending request holds for one sort only and falls back to ascending, so
                // it must be set before each descending sort.
                EXPECT_EQ(sortDescending, 0);
                EXPECT_EQ(list.listFlags & sortedFlag, sortedFlag);
                EXPECT_EQ(list.currentBlock, list.firstBlock);
                EXPECT_EQ(list.currentOffset, 2u);
                const auto before = [size](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
                    return std::memcmp(a.data(), b.data(), size) < 0;
                };
                // Sorting through reverse iterators with the ascending comparison gives descending
                // order. Records that compare equal have identical bytes, so their order among
                // themselves cannot show.
                if (descending) std::sort(records.rbegin(), records.rend(), before);
                else std::sort(records.begin(), records.end(), before);
                EXPECT_EQ(contents(list), records);
                // Records were exchanged in place: the chain's shape is unchanged.
                auto* index = listchain::indexOf(list);
                EXPECT_EQ(index->blocks.back(), lastBlock);
                EXPECT_EQ(word(listAddress(lastBlock, lastOffset)), 0xFFFF);
                // Any append drops the sorted flag, as a record added at the end may be out of
                // order.
                listAppendText(list, "");
                EXPECT_EQ(list.listFlags & sortedFlag, 0);
                listFree(list);
            }
    platform::parallel::setThreadsAllowed(0);
}

TEST_F(RecordListTest, SortOfTinyListsAndLastByteDifferences) {
    struct Case {
        std::vector<std::string> in, out;
    };
    const Case cases[] = {
        {{}, {}},
        {{"b"}, {"b"}},
        {{"b", "a"}, {"a", "b"}},
        {{"xxxxb", "xxxxa", "xxxxc"}, {"xxxxa", "xxxxb", "xxxxc"}},
        {{"a", "a", "b", "a"}, {"a", "a", "a", "b"}},
    };
    for (const Case& c : cases) {
        RecordList list = makeRecordList(5, 10);
        listCreate(list);
        for (const auto& s : c.in) listAppendText(list, s.c_str());
        // Moves off the first record where the list is long enough, so that the offset check shows
        // the sort going back to the start even when nothing had to be exchanged.
        listGoTo(list, 2);
        listSort(list);
        EXPECT_EQ(list.listFlags & sortedFlag, sortedFlag);
        EXPECT_EQ(list.currentOffset, 2u);
        std::vector<std::string> got;
        for (auto& r : contents(list)) {
            std::string s(r.begin(), r.end());
            // Cuts the space padding. A text that fills all 5 bytes has no space, and find then
            // yields npos, which keeps the whole string.
            got.push_back(s.substr(0, s.find(' ')));
        }
        EXPECT_EQ(got, c.out);
        listFree(list);
    }
}

TEST_F(RecordListTest, BookmarksAndTheSavedSlotBringPositionsBack) {
    RecordList list = makeRecordList(24, 9);
    fillList(list, 200);
    listGoTo(list, 3);
    listMarkA(list);
    // Record 197 is in the second block, as the first holds 195, so a bookmark has to bring back
    // the block as well as the offset.
    listGoTo(list, 197);
    listMarkB(list);
    listGoTo(list, 50);
    listBackToA(list);
    EXPECT_EQ(nextNumber(list), 3u);
    listBackToB(list);
    EXPECT_EQ(nextNumber(list), 197u);

    listGoTo(list, 120);  // top := record 120
    list.windowCell = 322;
    boxRow = 4;
    listBox.boxReenter = 'Y';
    listBox.boxSelection = 124;
    // A plain copy of the fields for comparison. It names the same blocks as the list, so only the
    // list itself may be freed.
    const RecordList saved = list;
    listSaveSlot(list);
    // Saving also clears the row and the reenter flag for the next user of the box, but leaves the
    // selection standing.
    EXPECT_EQ(boxRow, 0u);
    EXPECT_EQ(listBox.boxReenter, 0);
    EXPECT_EQ(listBox.boxSelection, 124u);

    // Changes everything the slot should bring back, so that no check below can pass on a value
    // that was merely left in place.
    listGoTo(list, 5);
    list.windowCell = 0;
    listBoxReset();
    listRestoreSlot(list);
    EXPECT_EQ(list.windowCell, 322);
    EXPECT_EQ(list.topBlock, saved.topBlock);
    EXPECT_EQ(list.blockIndex, saved.blockIndex);
    // Besides the top of the window the current position returns to record 120.
    EXPECT_EQ(nextNumber(list), 120u);
    EXPECT_EQ(boxRow, 4u);
    EXPECT_EQ(listBox.boxReenter, 'Y');
    EXPECT_EQ(listBox.boxSelection, 124u);

    listBox.boxPositioned = 1;
    listBox.boxCursorCell = 99;
    listBoxReset();
    EXPECT_EQ(boxRow, 0u);
    EXPECT_EQ(listBox.boxPositioned, 0);
    EXPECT_EQ(listBox.boxCursorCell, 0);
    EXPECT_EQ(listBox.boxSelection, 0u);
    EXPECT_EQ(matchNumber, 0u);
    EXPECT_EQ(listBox.boxReenter, 'Y');  // left alone
    listFree(list);
}

TEST_F(RecordListTest, FreeReturnsEveryBlockAndTheListCanBeCreatedAgain) {
    const uint64_t before = dos::memoryInUse();
    RecordList list = makeRecordList(80, 18);
    fillList(list, 500);
    // At 58 records a block, eight blocks hold 464 and the remaining 36 need a ninth. Each block
    // takes 4800 bytes, however full it is.
    EXPECT_EQ(dos::memoryInUse() - before, 9u * 4800);
    listGoTo(list, 10);
    listFree(list);
    EXPECT_EQ(dos::memoryInUse(), before);
    EXPECT_EQ(list.firstBlock, 0u);
    EXPECT_EQ(list.currentBlock, 0u);
    EXPECT_EQ(list.currentOffset, 0u);
    EXPECT_EQ(list.recordCount, 0u);
    // The record size and row count survive the free, which is what lets listCreate run again
    // without setting the list up anew.
    EXPECT_EQ(list.recordSize, 80);
    EXPECT_EQ(list.visibleRows, 18);
    EXPECT_EQ(list.blockIndex, nullptr);

    listCreate(list);
    EXPECT_FALSE(listGoTo(list, 1));
    listAppendText(list, "again");
    EXPECT_EQ(list.recordCount, 1u);
    listFree(list);
    EXPECT_EQ(dos::memoryInUse(), before);
}

TEST_F(RecordListTest, MisuseAndRefusedMemoryAreFatal) {
    RecordList list = makeRecordList(24, 10);
    EXPECT_EQ(fatalOf([&] { listAppendText(list, "x"); }), FatalCondition::listNotCreated);
    // Freeing a list that was not created is fatal as well, with a condition of its own.
    EXPECT_EQ(fatalOf([&] { listFree(list); }), FatalCondition::listNotFreed);
    listCreate(list);
    EXPECT_EQ(fatalOf([&] { listCreate(list); }), FatalCondition::listCreatedTwice);
    // The next block cannot be had.
    for (int i = 0; i < 195; ++i) listAppendText(list, "r");
    dos::setMemoryLimit(dos::memoryInUse() + 100);
    EXPECT_EQ(fatalOf([&] { listAppendText(list, "r"); }), FatalCondition::memoryRefused);
    dos::setMemoryLimit(0);
    listFree(list);
}

}  // namespace
