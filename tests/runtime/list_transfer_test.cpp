// Whole lists to and from files: the file image, cut files, the end mark between two lists,
// and writes that come up short.
#include <cstring>
#include "platform/pc/critical_error.h"
#include "platform/dos/dos.h"
#include "runtime/dos_services.h"
#include "runtime_fixture.h"

namespace {

using ListTransferTest = RuntimeTest;

// Builds the bytes expected in a file: each record followed by two line-end bytes, so one record
// takes size + 2. lineEnd must point to at least two bytes, as exactly two are copied.
std::vector<uint8_t> imageOf(uint32_t first, uint32_t count, uint32_t size, const char* lineEnd = "\r\n") {
    std::vector<uint8_t> out;
    for (uint32_t n = first; n < first + count; ++n) {
        auto r = numbered(n, size);
        out.insert(out.end(), r.begin(), r.end());
        out.insert(out.end(), lineEnd, lineEnd + 2);
    }
    return out;
}

bool writeList(RecordList& list, const char* path) {
    ListTransfer transfer{0, &list};
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. The handle stays with the caller, who closes it after the transfer.
    EXPECT_TRUE(fileCreate(path, transfer.transferHandle));
    bool ok = listWriteToOpenFile(transfer);
    fileClose(transfer.transferHandle);
    return ok;
}

// Reads the file into the list through the transfer (stopAtEndMark as the caller set it).
bool readList(RecordList& list, const char* path, ListTransfer& transfer) {
    // The list must not own blocks yet, since creating a list twice is fatal.
    listCreate(list);
    EXPECT_TRUE(fileOpenRead(path, transfer.transferHandle));
    transfer.transferList = &list;
    bool ok = listReadFromOpenFile(transfer);
    fileClose(transfer.transferHandle);
    return ok;
}

bool readList(RecordList& list, const char* path) {
    ListTransfer transfer;
    return readList(list, path, transfer);
}

TEST_F(ListTransferTest, ThousandRecordsOf80BytesMakeTheirExactImage) {
    RecordList list = makeRecordList(80, 10);
    fillList(list, 1000);
    // Moves away from the first record, to show that writing covers the whole list whatever the
    // current position is.
    listGoTo(list, 500);
    // A record takes 82 bytes in the file. 389 of them make 31,898, still below the mark, and the
    // 390th brings the fill to 31,980, which goes out. After two such writes 220 records remain,
    // 220 * 82 = 18,040 bytes.
    platform::faults::recordWrites();
    ASSERT_TRUE(writeList(list, "C:\\LIST.DAT"));
    // The buffer goes out whenever its fill passes 31,900 bytes: three DOS writes in all.
    EXPECT_EQ(platform::faults::recordedWrites(), (std::vector<uint32_t>{31980, 31980, 18040}));
    platform::faults::clearAll();
    EXPECT_EQ(hostFile("LIST.DAT"), imageOf(1, 1000, 80));
    // Rewound to the first record afterwards.
    EXPECT_EQ(list.currentBlock, list.firstBlock);
    // Offset 2 is the first record, just behind the two-byte link that opens a block.
    EXPECT_EQ(list.currentOffset, 2u);

    RecordList back = makeRecordList(80, 10);
    ListTransfer read;
    ASSERT_TRUE(readList(back, "C:\\LIST.DAT", read));
    EXPECT_EQ(back.recordCount, 1000u);
    // The line ends count as consumed: 1000 * (80 + 2).
    EXPECT_EQ(read.bytesConsumed, 82000u);
    // There is no listGoTo before this loop, so it also shows that reading leaves the list at its
    // first record.
    for (uint32_t n = 1; n <= 1000; ++n) ASSERT_EQ(nextNumber(back), n);
    listFree(list);
    listFree(back);
}

TEST_F(ListTransferTest, AnyRecordSizeRoundTripsWithinTheBuffers) {
    // Records past 98 bytes can meet the end of the write buffer, past 198 the end of the read one.
    for (uint8_t size : {uint8_t{6}, uint8_t{99}, uint8_t{198}, uint8_t{199}, uint8_t{255}}) {
        SCOPED_TRACE(size);
        RecordList list = makeRecordList(size, 10);
        fillList(list, 700);
        ASSERT_TRUE(writeList(list, "C:\\BIG.DAT"));
        EXPECT_EQ(hostFile("BIG.DAT"), imageOf(1, 700, size));
        RecordList back = makeRecordList(size, 10);
        ASSERT_TRUE(readList(back, "C:\\BIG.DAT"));
        EXPECT_EQ(back.recordCount, 700u);
        for (uint32_t n = 1; n <= 700; ++n) ASSERT_EQ(nextNumber(back), n);
        listFree(list);
        listFree(back);
    }
}

TEST_F(ListTransferTest, EmptyListAndEmptyFile) {
    RecordList list = makeRecordList(24, 10);
    listCreate(list);
    ASSERT_TRUE(writeList(list, "C:\\EMPTY.DAT"));
    // An empty list leaves a file of no bytes; no end mark is written for it.
    EXPECT_TRUE(hostFile("EMPTY.DAT").empty());
    RecordList back = makeRecordList(24, 10);
    ListTransfer read;
    // An empty file is a success with no records, unlike a file that stops inside a record.
    EXPECT_TRUE(readList(back, "C:\\EMPTY.DAT", read));
    EXPECT_EQ(back.recordCount, 0u);
    EXPECT_EQ(read.bytesConsumed, 0u);
    listFree(list);
    listFree(back);
}

TEST_F(ListTransferTest, CutFilesKeepEveryWholeRecordThenFail) {
    struct Case {
        uint32_t records;
        uint32_t extra;  // bytes of a further, cut record
    };
    // 615 records of 26 bytes cross the first 15,800-byte read.
    for (Case c : {Case{0, 10}, Case{10, 13}, Case{10, 25}, Case{615, 1}}) {
        SCOPED_TRACE(c.records);
        // The 608th record spans bytes 15,782 to 15,808, so in the last case a whole record has to
        // be joined from two reads before the cut one is met.
        auto image = imageOf(1, c.records, 24);
        auto cut = imageOf(c.records + 1, 1, 24);
        // With 25 extra bytes the 24 data bytes and the first line-end byte are there and only the
        // last byte is missing. That still counts as a cut record and is not kept.
        image.insert(image.end(), cut.begin(), cut.begin() + c.extra);
        writeHostFile("CUT.DAT", image);
        RecordList list = makeRecordList(24, 10);
        ListTransfer read;
        EXPECT_FALSE(readList(list, "C:\\CUT.DAT", read));
        EXPECT_EQ(list.recordCount, c.records);
        // Only whole records are counted, so the bytes of the cut one are left out.
        EXPECT_EQ(read.bytesConsumed, c.records * 26);
        listFree(list);
    }
}

TEST_F(ListTransferTest, LineEndBytesAreNotChecked) {
    // The two bytes behind a record are passed over by count, so XY serves as well as a carriage
    // return and line feed.
    writeHostFile("ODD.DAT", imageOf(1, 3, 24, "XY"));
    RecordList list = makeRecordList(24, 10);
    EXPECT_TRUE(readList(list, "C:\\ODD.DAT"));
    EXPECT_EQ(list.recordCount, 3u);
    EXPECT_EQ(nextNumber(list), 1u);
    listFree(list);
}

TEST_F(ListTransferTest, EndMarkStopsTheFirstOfTwoListsInOneFile) {
    struct Case {
        uint8_t recordSize;
        uint32_t recordsOfA;  // the mark may fall wholly or half beyond the first read
    };
    // With 15,800-byte reads the mark starts at byte 78 for the first case, at 200 * 79 = 15,800
    // for the second (wholly in the next read), at 259 * 61 = 15,799 for the third (one byte on
    // each side) and at 26,000 for the last, well inside the second read.
    for (Case c : {Case{24, 3}, Case{77, 200}, Case{59, 259}, Case{24, 1000}}) {
        SCOPED_TRACE(c.recordsOfA);
        auto image = imageOf(1, c.recordsOfA, c.recordSize);
        // The mark is two FFh bytes with no line end of its own, standing where the next record
        // would begin.
        image.push_back(0xFF);
        image.push_back(0xFF);
        // Numbering from 5001 makes a record of the second list recognisable if it were read into
        // the first.
        auto b = imageOf(5001, 2, c.recordSize);
        image.insert(image.end(), b.begin(), b.end());
        writeHostFile("TWO.DAT", image);

        RecordList a = makeRecordList(c.recordSize, 10);
        ListTransfer first{0, nullptr, 'Y'};
        ASSERT_TRUE(readList(a, "C:\\TWO.DAT", first));
        // The request to stop is used up by the read, so it has to be set again before another
        // list is read the same way.
        EXPECT_EQ(first.stopAtEndMark, 0);
        EXPECT_EQ(a.recordCount, c.recordsOfA);
        // The mark itself is not included in the count, so the second list begins 2 bytes further
        // on.
        EXPECT_EQ(first.bytesConsumed, c.recordsOfA * (c.recordSize + 2u));

        // The second list follows the mark.
        RecordList second = makeRecordList(c.recordSize, 10);
        listCreate(second);
        ListTransfer rest{0, &second};
        ASSERT_TRUE(fileOpenRead("C:\\TWO.DAT", rest.transferHandle));
        uint32_t at = 0;
        // The position is taken from the start of the file, since the file was closed and opened
        // again after the first list.
        dos::seekFile(rest.transferHandle, 0, first.bytesConsumed + 2, at);
        EXPECT_TRUE(listReadFromOpenFile(rest));
        fileClose(rest.transferHandle);
        EXPECT_EQ(second.recordCount, 2u);
        EXPECT_EQ(nextNumber(second), 5001u);
        listFree(a);
        listFree(second);
    }
}

TEST_F(ListTransferTest, ShortWriteIsReported) {
    RecordList list = makeRecordList(24, 10);
    fillList(list, 100);
    // The list needs 100 * 26 = 2600 bytes, so the write stops at 1000. The part that fitted stays
    // in the file and the result alone tells that it is incomplete.
    platform::faults::limitWrites("C:\\FULL.DAT", 1000);
    EXPECT_FALSE(writeList(list, "C:\\FULL.DAT"));
    EXPECT_EQ(hostFile("FULL.DAT").size(), 1000u);
    listFree(list);
}

TEST_F(ListTransferTest, NoTransferBufferIsFatal) {
    RecordList list = makeRecordList(24, 10);
    fillList(list, 1);
    ListTransfer transfer{0, &list};
    // 1000 bytes are too few for the transfer buffer in either direction. The transfer keeps
    // handle 0 because no file is opened for this test.
    dos::setMemoryLimit(dos::memoryInUse() + 1000);
    EXPECT_EQ(fatalOf([&] { listWriteToOpenFile(transfer); }), FatalCondition::noTransferBuffer);
    EXPECT_EQ(fatalOf([&] { listReadFromOpenFile(transfer); }), FatalCondition::noTransferBuffer);
    dos::setMemoryLimit(0);
    listFree(list);
}

}  // namespace
