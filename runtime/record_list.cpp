// Record lists: create, append, positioning, reading, searching, freeing, bookmarks and the
// saved slot.
#include "runtime/record_list.h"
#include <cstring>
#include "platform/dos/dos_memory.h"
#include "runtime/dos_services.h"
#include "runtime/fatal.h"
#include "runtime/list_chain.h"

using namespace listchain;

// Keeps records in linked memory blocks and moves one current position through them. That position
// serves reading and appending alike, so a list must stand at its end before an append and be
// rewound before a read from the start. An end mark follows the last record, and a cursor's
// normalise reports whether a record is there. Beside the chain, an index holds the blocks and
// their addresses; while it is uniform, listGoTo computes a place instead of walking. The match
// number, box state, bookmarks and saved slot are shared by all lists.
uint8_t positionSet = 0;
uint8_t sortDescending = 0;
ListBoxState listBox{};
// These two are references into listBox, so copying or restoring the whole struct changes them as
// well.
uint32_t& matchNumber = listBox.matchNumber;
uint32_t& boxRow = listBox.boxRow;

namespace {

ListPosition bookmarkA, bookmarkB;
RecordList savedList{};
ListBoxState savedBox{};

// Block and base are stored as a pair. Appends and bookmarks move the position without coming
// here, so recentBlock can differ from currentBlock and must be compared before recentBase is
// used.
void storeCurrent(RecordList& list, const Cursor& c) {
    list.currentBlock = c.block;
    list.currentOffset = c.offset;
    if (BlockIndex* index = indexOf(list)) {
        index->recentBlock = c.block;
        index->recentBase = c.base;
    }
}

// A fresh block: link 0, its place in the chain, and an end mark where its first record goes.
Segment newBlock(uint32_t ordinal) {
    Segment block = memAlloc(listBlockParagraphs);
    uint8_t* base = listAddress(block, 0);
    linkTo(base, 0);
    putLong(base + ordinalOffset, ordinal);
    // The mark makes a block without records a valid end of the list.
    putWord(base + firstRecordOffset, endMark);
    return block;
}

// Writes at the current position. Anywhere but the tail, this replaces what stands there and the
// new end mark cuts off the records behind it.
void append(RecordList& list, const uint8_t* source, bool text) {
    if (list.currentBlock == 0) fatal(FatalCondition::listNotCreated);
    BlockIndex* index = indexOf(list);
    const uint32_t size = list.recordSize;
    // Decided before a new block may be added: after that the position has moved, but the append
    // still counts as one at the tail.
    bool atTail = index && index->uniform && list.currentBlock == index->blocks.back() &&
                  list.currentOffset == index->tailOffset;

    // The limit leaves room for the end mark. An 80-byte record at offset 4,619 still fits; at
    // 4,620 the sum reaches 4,700 and a new block is taken.
    if (list.currentOffset + size >= listBlockFillLimit) {
        uint8_t* full = listAddress(list.currentBlock, 0);
        Segment block = newBlock(ordinalOf(full) + 1);
        // When an earlier block is relinked, its old successors drop out of the chain; the index
        // still holds them for listFree.
        linkTo(full, block);
        putWord(full + list.currentOffset, endMark);
        list.currentBlock = block;
        list.currentOffset = firstRecordOffset;
        if (index) {
            index->blocks.push_back(block);
            index->bases.push_back(listAddress(block, 0));
        }
    }

    // At the tail the block's address is the index's last one: no lookup per record.
    uint8_t* target = (atTail ? index->bases.back() : listAddress(list.currentBlock, 0)) + list.currentOffset;
    // Text is cut at the record size or padded with blanks, and no terminator is stored: "ABC" in
    // a 10-byte record gets seven blanks.
    if (text) {
        uint32_t i = 0;
        for (; i < size && source[i] != 0; ++i) target[i] = source[i];
        std::memset(target + i, ' ', size - i);
    } else {
        // Most records appended are a scan's file (24 bytes) and folder (80) records: a copy of
        // a size known here is a few moves, where one of any size starts slowly.
        if (size == 24) std::memcpy(target, source, 24);
        else if (size == 80) std::memcpy(target, source, 80);
        else std::memcpy(target, source, size);
    }
    putWord(target + size, endMark);
    list.currentOffset += size;
    list.recordCount += 1;
    // The new record may be out of order, so the list no longer counts as sorted.
    list.listFlags &= static_cast<uint8_t>(~sortedFlag);

    if (index) {
        if (atTail) {
            index->records += 1;
            index->tailOffset = list.currentOffset;
        } else {
            // From here on record numbers can't be turned into block and offset, so listGoTo walks
            // the chain.
            index->uniform = false;
        }
    }
}

bool usable(const RecordList& list) { return list.firstBlock != 0 && list.currentBlock != 0; }

bool keyMatches(const uint8_t* record, uint32_t recordSize, const void* key, uint32_t offset,
                uint32_t length) {
    // A key that would reach past the record never matches: it would read the next record.
    return offset + length <= recordSize && std::memcmp(record + offset, key, length) == 0;
}

}  // namespace

uint8_t* listAddress(Segment block, uint32_t offset) { return dos::farPointer(block, offset); }

// Valid only straight after an append, because it steps back one record from the current position.
uint8_t* listLastAppended(const RecordList& list) {
    const BlockIndex* index = indexOf(list);
    uint8_t* base = index && list.currentBlock == index->blocks.back() ? index->bases.back()
                                                                      : listAddress(list.currentBlock, 0);
    return base + list.currentOffset - list.recordSize;
}

// Needs a descriptor with currentBlock 0, either fresh or emptied by listFree. The list owns the
// index allocated here until listFree deletes it.
void listCreate(RecordList& list) {
    if (list.currentBlock != 0) fatal(FatalCondition::listCreatedTwice);
    list.recordCount = 0;
    Segment block = newBlock(0);
    list.firstBlock = block;
    list.currentBlock = block;
    list.currentOffset = firstRecordOffset;
    auto* index = new BlockIndex;
    index->blocks.push_back(block);
    index->bases.push_back(listAddress(block, 0));
    list.blockIndex = index;
}

void listAppendText(RecordList& list, const char* text) {
    append(list, reinterpret_cast<const uint8_t*>(text), true);
}
void listAppendRecord(RecordList& list, const void* record) {
    append(list, static_cast<const uint8_t*>(record), false);
}
void listAppendFar(RecordList& list, const uint8_t* record) { append(list, record, false); }

// Numbers start at 1, and 0 also means the first record. With 10 records, 11 gives the tail and
// true, while 12 gives the tail and false. lastRecord stands on the last record yet returns false,
// so its result does not tell whether a record is there.
bool listGoTo(RecordList& list, uint32_t n) {
    matchNumber = n;
    if (!usable(list)) return false;
    const uint32_t size = list.recordSize;
    Cursor c = cursorAt(list.firstBlock, firstRecordOffset);

    if (n >= 2) {
        const uint32_t steps = n - 1;
        const BlockIndex* index = indexOf(list);
        bool reachedEnd = false;
        if (index && index->uniform && size != 0) {
            const uint32_t per = recordsPerBlock(size);
            const uint32_t records = index->records;
            if (steps <= records) {
                // With 3 records per block, n = 5 gives k = 3: block 1, one record in. For n = 4
                // the place is the end of block 0, and the next read's normalise moves on.
                uint32_t k = steps - 1;  // the last record stepped over
                c = Cursor{index->blocks[k / per], firstRecordOffset + (k % per + 1) * size,
                           index->bases[k / per]};
            } else {
                reachedEnd = true;
                if (n == lastRecord && records > 0) {
                    uint32_t k = records - 1;
                    c = Cursor{index->blocks[k / per], firstRecordOffset + (k % per) * size,
                               index->bases[k / per]};
                } else {
                    c = Cursor{index->blocks.back(), index->tailOffset, index->bases.back()};
                }
            }
        } else {
            // normalise fails only after the last record has been passed, so the place before each
            // step is kept for lastRecord.
            Cursor remembered{};
            bool haveRemembered = false;
            for (uint32_t s = 0; s < steps; ++s) {
                if (!c.normalise()) {
                    reachedEnd = true;
                    if (n == lastRecord && haveRemembered) c = remembered;
                    break;
                }
                remembered = c;
                haveRemembered = true;
                c.offset += size;
            }
        }
        storeCurrent(list, c);
        if (reachedEnd) return false;
    } else {
        storeCurrent(list, c);
    }
    list.topBlock = list.currentBlock;
    list.topOffset = list.currentOffset;
    if (list.recordCount == 0) return false;
    positionSet = 1;
    return true;
}

// Returns a pointer into the list's own block, not a copy, and leaves the position behind that
// record. At the end the position stays put, so an append may follow.
uint8_t* listNext(RecordList& list) {
    if (!usable(list) || list.recordCount == 0) return nullptr;
    Cursor c = cursorAt(list, list.currentBlock, list.currentOffset);
    if (!c.normalise()) return nullptr;
    uint8_t* record = c.record();
    c.offset += list.recordSize;
    storeCurrent(list, c);
    positionSet = 1;
    return record;
}

bool listReadNext(RecordList& list, void* buffer) {
    if (!usable(list)) return false;
    Cursor c = cursorAt(list, list.currentBlock, list.currentOffset);
    if (!c.normalise()) return false;
    std::memcpy(buffer, c.record(), list.recordSize);
    c.offset += list.recordSize;
    storeCurrent(list, c);
    return true;
}

// Searches from the start and stays on the hit, so listNext returns that same record. matchNumber
// is its number from 1; after a miss the position is the first record.
bool listFind(RecordList& list, const void* key, uint8_t keyOffset, uint8_t keyLength) {
    matchNumber = 0;
    if (!usable(list) || list.recordCount == 0) return false;
    Cursor c = cursorAt(list.firstBlock, firstRecordOffset);
    storeCurrent(list, c);
    while (c.normalise()) {
        matchNumber += 1;
        if (keyMatches(c.record(), list.recordSize, key, keyOffset, keyLength)) {
            storeCurrent(list, c);
            positionSet = 1;
            return true;
        }
        c.offset += list.recordSize;
    }
    return false;
}

// Goes on from the current position and stops behind the hit, so repeated calls find successive
// hits and matchNumber counts on. A miss leaves the position alone but not the count. hitColumn is
// 0 for a miss too; only the pointer tells them apart.
uint8_t* listFindNext(RecordList& list, const void* key, uint8_t keyOffset, uint8_t keyLength,
                      uint8_t& hitColumn) {
    hitColumn = 0;
    if (!usable(list) || list.recordCount == 0) return nullptr;
    const uint32_t size = list.recordSize;
    Cursor c = cursorAt(list, list.currentBlock, list.currentOffset);
    while (c.normalise()) {
        matchNumber += 1;
        uint8_t* record = c.record();
        bool hit = false;
        uint32_t column = 0;
        if (keyOffset == 0xFF) {
            // A 4-byte key in a 24-byte record is tried at columns 0 to 20; a key longer than the
            // record is never compared.
            for (uint32_t col = 0; col + keyLength <= size; ++col) {
                if (std::memcmp(record + col, key, keyLength) == 0) {
                    hit = true;
                    column = col;
                    break;
                }
            }
        } else {
            hit = keyMatches(record, size, key, keyOffset, keyLength);
        }
        c.offset += size;
        if (hit) {
            storeCurrent(list, c);
            list.topBlock = c.block;
            list.topOffset = c.offset;
            positionSet = 1;
            hitColumn = static_cast<uint8_t>(column);
            return record;
        }
    }
    return nullptr;
}

void listFree(RecordList& list) {
    if (list.firstBlock == 0) fatal(FatalCondition::listNotFreed);
    if (BlockIndex* index = indexOf(list)) {
        // Every block the list ever took, so that none is lost even if the chain was cut.
        for (Segment block : index->blocks)
            if (dos::freeMemory(block) != 0) fatal(FatalCondition::listNotFreed);
        delete index;
        list.blockIndex = nullptr;
    } else {
        for (Segment block = list.firstBlock; block != 0;) {
            // The link lies inside the block, so it is read before the block is freed.
            Segment next = nextOf(listAddress(block, 0));
            if (dos::freeMemory(block) != 0) fatal(FatalCondition::listNotFreed);
            block = next;
        }
    }
    list.firstBlock = 0;
    list.currentBlock = 0;
    list.currentOffset = 0;
    list.recordCount = 0;
}

void releaseList(RecordList& list) {
    if (list.firstBlock != 0) listFree(list);
}

// There is one pair of bookmarks for all lists: go back only with the list that was marked, while
// it still holds its blocks. matchNumber is not kept.
void listMarkA(RecordList& list) { bookmarkA = {list.currentBlock, list.currentOffset}; }
void listMarkB(RecordList& list) { bookmarkB = {list.currentBlock, list.currentOffset}; }
void listBackToA(RecordList& list) {
    list.currentBlock = bookmarkA.block;
    list.currentOffset = bookmarkA.offset;
}
void listBackToB(RecordList& list) {
    list.currentBlock = bookmarkB.block;
    list.currentOffset = bookmarkB.offset;
}

// There is a single slot, so a second save replaces the first.
void listSaveSlot(RecordList& list) {
    savedList = list;
    savedBox = listBox;
    listBox.boxRow = 0;
    listBox.boxReenter = 0;
}

void listRestoreSlot(RecordList& list) {
    // The block index belongs to the live list, never to a copy of its descriptor.
    void* index = list.blockIndex;
    // The saved descriptor brings back old block handles and the old count, so the list must not
    // be freed or extended between save and restore.
    list = savedList;
    list.blockIndex = index;
    // Reading resumes at the saved top position, where one was set, not at the saved current one.
    if (list.topBlock != 0) {
        list.currentBlock = list.topBlock;
        list.currentOffset = list.topOffset;
    }
    listBox = savedBox;
}

// boxReenter keeps its value here; listSaveSlot is what clears it.
void listBoxReset() {
    listBox.boxRow = 0;
    listBox.boxPositioned = 0;
    listBox.boxCursorSaved = 0;
    listBox.boxCursorCell = 0;
    listBox.boxSelection = 0;
    listBox.matchNumber = 0;
}
