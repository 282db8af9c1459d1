// Inside the record lists: block layout, stepping along the chain, and the per-list block index
// that lets listGoTo jump instead of walking. Not for use outside runtime/.
#pragma once
#include <cstdint>
#include <vector>
#include "platform/host/little_endian.h"
#include "runtime/record_list.h"

namespace listchain {

constexpr uint32_t firstRecordOffset = 2;  // after the link word
constexpr uint16_t endMark = 0xFFFF;
constexpr uint32_t blockBytes = listBlockParagraphs * 16;
// Block handles are wider than the 16-bit link word, so the full handle of the next block and
// the block's place in the chain live in the block's unused tail (records end by byte 4,701).
constexpr uint32_t ordinalOffset = blockBytes - 8;
constexpr uint32_t nextHandleOffset = blockBytes - 4;

// Link word and tail of a block: link word 0 in the last block, non-zero before another.
inline Segment nextOf(const uint8_t* base) {
    return getWord(base) == 0 ? 0 : getLong(base + nextHandleOffset);
}
inline void linkTo(uint8_t* base, Segment next) {
    uint16_t link = static_cast<uint16_t>(next);
    putWord(base, next == 0 ? 0 : (link == 0 ? 1 : link));
    putLong(base + nextHandleOffset, next);
}
inline uint32_t ordinalOf(const uint8_t* base) { return getLong(base + ordinalOffset); }

// Records per block: the record's end must stay below the fill limit.
constexpr uint32_t recordsPerBlock(uint32_t recordSize) {
    return recordSize == 0 ? 0 : (listBlockFillLimit - 1 - firstRecordOffset) / recordSize;
}

// The blocks of a list in chain order. `uniform` holds while every append went to the tail, so
// every block but the last holds recordsPerBlock records and numbers map to positions by
// arithmetic; an append anywhere else clears it and listGoTo walks as the chain says.
struct BlockIndex {
    std::vector<Segment> blocks;
    std::vector<uint8_t*> bases;
    uint32_t records = 0;        // records in the chain while uniform
    uint32_t tailOffset = firstRecordOffset;  // end mark of the last block while uniform
    bool uniform = true;
    // The block the list's position was last in and its address, so that reading along a list
    // looks a block up once, not once per record.
    Segment recentBlock = 0;
    uint8_t* recentBase = nullptr;
};

inline BlockIndex* indexOf(const RecordList& list) {
    return static_cast<BlockIndex*>(list.blockIndex);
}

// A position being stepped along the chain, with the host address of its block cached.
struct Cursor {
    Segment block = 0;
    uint32_t offset = 0;
    uint8_t* base = nullptr;

    // Moves a position standing on a non-final end mark on to the next block's first record.
    // False at the end of the list.
    bool normalise() {
        while (getWord(base + offset) == endMark) {
            Segment next = nextOf(base);
            if (next == 0) return false;
            block = next;
            base = listAddress(block, 0);
            offset = firstRecordOffset;
        }
        return true;
    }
    uint8_t* record() const { return base + offset; }
};

inline Cursor cursorAt(Segment block, uint32_t offset) {
    return Cursor{block, offset, listAddress(block, 0)};
}

// The same for a position of `list`, through the block it was last in.
inline Cursor cursorAt(const RecordList& list, Segment block, uint32_t offset) {
    const BlockIndex* index = indexOf(list);
    if (index && block != 0 && block == index->recentBlock) return Cursor{block, offset, index->recentBase};
    return cursorAt(block, offset);
}

}  // namespace listchain
