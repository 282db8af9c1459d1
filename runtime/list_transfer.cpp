// Whole lists to and from an open file: each record followed by CR LF, no header, no count.
// Both directions go through one large DOS buffer so that DOS is called once per buffer.
#include <algorithm>
#include <cstring>
#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/host/little_endian.h"
#include "runtime/dos_services.h"
#include "runtime/fatal.h"
#include "runtime/record_list.h"

namespace {

// Copies a record list to a file and back through a temporary DOS memory block that lives only for
// the call. Writing packs records and line ends into the block and flushes it when nearly full.
// Reading cuts each filled buffer into records, appends them, and carries the unfinished rest to
// the front of the next read. A read that fails leaves the records appended so far in the list.
constexpr uint32_t writeBufferParagraphs = 2000;  // 32,000 bytes
constexpr uint32_t writeBufferBytes = writeBufferParagraphs * 16;
constexpr uint32_t writeFlushAbove = 31900;
constexpr uint32_t readBufferParagraphs = 1000;  // 16,000 bytes
constexpr uint32_t readBufferBytes = readBufferParagraphs * 16;
constexpr uint32_t readChunk = 15800;

// The caller owns the block and must free it. The loops below leave by break, not return, so that
// the free is reached.
Segment transferBuffer(uint32_t paragraphs) {
    Segment segment = 0;
    if (dos::allocateMemory(paragraphs, segment) != dos::errNone)
        fatal(FatalCondition::noTransferBuffer);
    return segment;
}

// DOS can report success and yet write fewer bytes, as on a full disk, so the count is compared
// too.
bool writeAll(uint16_t handle, const uint8_t* data, uint32_t count) {
    uint32_t written = 0;
    return dos::writeFile(handle, data, count, written) == dos::errNone && written == count;
}

}  // namespace

// The list's own position drives the loop, so the caller's place is lost. An empty list writes
// nothing and succeeds.
bool listWriteToOpenFile(const ListTransfer& transfer) {
    if (!transfer.transferList) return false;
    RecordList& list = *transfer.transferList;
    const uint32_t size = list.recordSize;
    listGoTo(list, 0);
    Segment segment = transferBuffer(writeBufferParagraphs);
    uint8_t* buffer = dos::farPointer(segment, 0);

    bool ok = true;
    uint32_t fill = 0;
    while (uint8_t* record = listNext(list)) {
        // Only records longer than 98 bytes can meet a full buffer before the 31,900 mark.
        if (fill + size + 2 > writeBufferBytes) {
            ok = writeAll(transfer.transferHandle, buffer, fill);
            fill = 0;
            if (!ok) break;
        }
        std::memcpy(buffer + fill, record, size);
        buffer[fill + size] = 0x0D;
        buffer[fill + size + 1] = 0x0A;
        fill += size + 2;
        if (fill > writeFlushAbove) {
            ok = writeAll(transfer.transferHandle, buffer, fill);
            fill = 0;
            if (!ok) break;
        }
    }
    if (ok && fill != 0) ok = writeAll(transfer.transferHandle, buffer, fill);

    dos::freeMemory(segment);
    listGoTo(list, 0);
    return ok;
}

// The list must be created and stand at its end, since appends go to the current position.
// stopAtEndMark is reset before returning, so the caller sets 'Y' anew for each call.
bool listReadFromOpenFile(ListTransfer& transfer) {
    bool incomplete = false;
    bool readFailed = false;
    transfer.bytesConsumed = 0;
    if (!transfer.transferList) {
        transfer.stopAtEndMark = 0;
        return false;
    }
    RecordList& list = *transfer.transferList;
    const uint32_t recordBytes = list.recordSize + 2u;
    const bool stopAtMark = transfer.stopAtEndMark == 'Y';
    Segment segment = transferBuffer(readBufferParagraphs);
    uint8_t* buffer = dos::farPointer(segment, 0);

    uint32_t carried = 0;
    // The word after the last record taken was not yet in the buffer: test it after the next read.
    bool markPending = false;
    for (;;) {
        uint32_t got = 0;
        // The carried part is shorter than one record with its CR LF, so at most 256 bytes; room
        // is then 15,744 and the read ends exactly at the buffer's end.
        const uint32_t room = std::min(readChunk, readBufferBytes - carried);
        if (dos::readFile(transfer.transferHandle, buffer + carried, room, got) != dos::errNone) {
            readFailed = true;
            break;
        }
        const uint32_t readEnd = carried + got;
        if (readEnd == 0) break;
        if (markPending && readEnd >= 2 && getWord(buffer) == 0xFFFF) break;
        markPending = false;
        if (readEnd < recordBytes) {
            incomplete = true;
            break;
        }
        uint32_t take = 0;
        bool atMark = false;
        while (take + recordBytes <= readEnd) {
            // Tested only when another whole record is at hand: exactly recordLimit records
            // succeed, one more returns false. Zero means no limit.
            if (transfer.recordLimit != 0 && transfer.bytesConsumed / recordBytes == transfer.recordLimit) {
                incomplete = true;
                break;
            }
            listAppendFar(list, buffer + take);
            take += recordBytes;
            transfer.bytesConsumed += recordBytes;
            if (stopAtMark) {
                if (take + 2 > readEnd) {
                    markPending = true;
                } else if (getWord(buffer + take) == 0xFFFF) {
                    // bytesConsumed stops short of the mark, though the file position is already
                    // past it.
                    atMark = true;
                    break;
                }
            }
        }
        if (atMark || incomplete) break;
        // With 24-byte records, 15,800 bytes hold 607 records of 26 bytes (15,782), and 18 bytes
        // are carried.
        carried = readEnd - take;
        std::memmove(buffer, buffer + take, carried);
    }

    dos::freeMemory(segment);
    listGoTo(list, 0);
    transfer.stopAtEndMark = 0;
    return !incomplete && !readFailed;
}
