// listSort: a comb sort over whole records, exchanging record contents in place so that every
// block keeps its number of records and far pointers keep addressing the same slots.
#include <algorithm>
#include <cstring>
#include "runtime/list_chain.h"
#include "runtime/record_list.h"

using namespace listchain;

namespace {

// One pass at a gap; true when anything was exchanged.
bool combPass(const RecordList& list, uint32_t gap, bool descending) {
    const uint32_t size = list.recordSize;
    Cursor i = cursorAt(list.firstBlock, firstRecordOffset);
    Cursor j = i;
    for (uint32_t s = 0; s < gap; ++s) {
        if (!j.normalise()) return false;
        j.offset += size;
    }
    bool exchanged = false;
    while (j.normalise()) {
        i.normalise();
        uint8_t* a = i.record();
        uint8_t* b = j.record();
        int order = std::memcmp(a, b, size);
        if (descending ? order < 0 : order > 0) {
            std::swap_ranges(a, a + size, b);
            exchanged = true;
        }
        i.offset += size;
        j.offset += size;
    }
    return exchanged;
}

// The gap-1 passes repeated until nothing moves end in the one sorted order (equal records are
// equal bytes), which an insertion pass reaches in time proportional to the disorder left rather
// than to passes times records: the shrinking gaps can leave a few records far from home, and
// each gap-1 pass moves such a record one place only.
void insertionFinish(const RecordList& list, const BlockIndex& index, bool descending) {
    const uint32_t size = list.recordSize;
    const uint32_t per = recordsPerBlock(size);
    auto at = [&](uint32_t k) { return index.bases[k / per] + firstRecordOffset + (k % per) * size; };
    auto outOfOrder = [&](const uint8_t* a, const uint8_t* b) {
        int order = std::memcmp(a, b, size);
        return descending ? order < 0 : order > 0;
    };
    uint8_t held[256];
    for (uint32_t k = 1; k < index.records; ++k) {
        if (!outOfOrder(at(k - 1), at(k))) continue;
        std::memcpy(held, at(k), size);
        uint32_t j = k;
        for (; j > 0 && outOfOrder(at(j - 1), held); --j) std::memcpy(at(j), at(j - 1), size);
        std::memcpy(at(j), held, size);
    }
}

}  // namespace

void listSort(RecordList& list) {
    const bool descending = sortDescending == 1;
    const uint32_t n = list.recordCount;
    if (n >= 2 && list.firstBlock != 0) {
        uint32_t gap = n / 2;
        bool exchanged = false;
        const BlockIndex* index = indexOf(list);
        const bool addressable = index && index->uniform && list.recordSize != 0;
        for (;;) {
            if (gap == 1 && addressable) {
                insertionFinish(list, *index, descending);
                break;
            }
            if (combPass(list, gap, descending)) exchanged = true;
            if (gap > 1) {
                gap -= gap / 4 + 1;
                continue;
            }
            if (!exchanged) break;
            exchanged = false;
        }
    }
    list.listFlags |= sortedFlag;
    if (list.firstBlock != 0) {
        list.currentBlock = list.firstBlock;
        list.currentOffset = firstRecordOffset;
    }
    sortDescending = 0;
}
