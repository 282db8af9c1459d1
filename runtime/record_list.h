// Record lists: fixed-size records in a chain of 4,800-byte DOS memory blocks, described by a
// static descriptor. Counts, record numbers and block handles are wide: a list holds millions.
#pragma once
#include <cstdint>
#include "platform/dos/dos_memory.h"

using dos::Segment;

constexpr uint32_t listBlockParagraphs = 300;  // 4,800 bytes
constexpr uint32_t listBlockFillLimit = 4700;
constexpr uint32_t lastRecord = 0xFFFFFFFEu;   // listGoTo: the last record
constexpr uint8_t sortedFlag = 0x01;

struct ListPosition {
    Segment block = 0;
    uint32_t offset = 0;
};

// Descriptor; fields 7-12 belong to the list box of the form engine.
struct RecordList {
    uint8_t recordSize;
    uint8_t listFlags;
    Segment firstBlock;
    Segment currentBlock;
    uint32_t currentOffset;
    uint32_t recordCount;
    uint16_t visibleRows;
    uint16_t columnCount;
    uint16_t columnGap;
    uint16_t windowCell;
    uint16_t cursorCell;
    uint16_t currentColumn;
    Segment topBlock;
    uint32_t topOffset;
    void* blockIndex;  // the list's block index (runtime-owned), nullptr until created
};

// Constant-initialised descriptor: record size and list-box rows preset, all else 0.
constexpr RecordList makeRecordList(uint8_t recordSize, uint16_t visibleRows) {
    return RecordList{recordSize, 0, 0, 0, 0, 0, visibleRows, 0, 0, 0, 0, 0, 0, 0, nullptr};
}

struct ListBoxState {
    uint32_t boxRow;
    uint8_t boxPositioned;
    uint8_t boxCursorSaved;
    uint16_t boxCursorCell;
    uint32_t boxSelection;
    uint8_t boxReenter;
    uint32_t matchNumber;
};

// Shared by all lists.
extern uint8_t positionSet;
extern uint8_t sortDescending;
extern ListBoxState listBox;   // boxRow, boxSelection, matchNumber ... of the current list box
extern uint32_t& matchNumber;  // = listBox.matchNumber
extern uint32_t& boxRow;       // = listBox.boxRow

void listCreate(RecordList& list);
void listAppendText(RecordList& list, const char* text);
void listAppendRecord(RecordList& list, const void* record);
void listAppendFar(RecordList& list, const uint8_t* record);
bool listGoTo(RecordList& list, uint32_t n);
uint8_t* listNext(RecordList& list);  // nullptr = end
bool listReadNext(RecordList& list, void* buffer);
bool listFind(RecordList& list, const void* key, uint8_t keyOffset, uint8_t keyLength);
// keyOffset 0xFF = anywhere in the record; hitColumn receives the column of the hit.
uint8_t* listFindNext(RecordList& list, const void* key, uint8_t keyOffset, uint8_t keyLength,
                      uint8_t& hitColumn);
void listSort(RecordList& list);
void listFree(RecordList& list);
// listFree for a list that may hold no blocks (listFree of an empty list is fatal).
void releaseList(RecordList& list);
void listMarkA(RecordList& list);
void listMarkB(RecordList& list);
void listBackToA(RecordList& list);
void listBackToB(RecordList& list);
void listSaveSlot(RecordList& list);
void listRestoreSlot(RecordList& list);
void listBoxReset();

// Host address of a position (the far pointer of the record there).
uint8_t* listAddress(Segment block, uint32_t offset);
// Host address of the record that the last append put at the end of the list, found without
// a block lookup.
uint8_t* listLastAppended(const RecordList& list);
