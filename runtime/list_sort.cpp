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

}  // namespace

void listSort(RecordList& list) {
    const bool descending = sortDescending == 1;
    const uint32_t n = list.recordCount;
    if (n >= 2 && list.firstBlock != 0) {
        uint32_t gap = n / 2;
        bool exchanged = false;
        for (;;) {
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
