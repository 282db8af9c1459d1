// listSort: records put in ascending (or descending) byte order in place, so that every block
// keeps its number of records and far pointers keep addressing the same slots. A comb sort where
// the chain must be walked; where it can be addressed, a sort of record keys with the same result.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>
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

constexpr uint32_t maxIndexSorted = 256;  // record bytes held aside while moving records into place
static_assert(maxIndexSorted > std::numeric_limits<decltype(RecordList::recordSize)>::max(),
              "a record of any size fits the bytes held aside");

// Records compared as unsigned bytes, eight at a time: the first differing byte decides.
uint64_t bigEndianWord(const uint8_t* p) {
    uint64_t w = 0;
    for (int i = 0; i < 8; ++i) w = (w << 8) | p[i];
    return w;
}

bool recordLess(const uint8_t* a, const uint8_t* b, uint32_t size) {
    uint32_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const uint64_t x = bigEndianWord(a + i), y = bigEndianWord(b + i);
        if (x != y) return x < y;
    }
    for (; i < size; ++i)
        if (a[i] != b[i]) return a[i] < b[i];
    return false;
}

// A list whose every block but the last is full: record numbers map to addresses by arithmetic,
// so the records are put in order through a table of their first twelve bytes and their numbers
// (ties, rare, compare the rest in place), and then moved into place along the cycles of that
// order with one record held aside. Equal records are equal bytes, so this ends in the one order
// that the comb sort ends in. `Size` is the record size when known when compiling (the scan's
// tables), so that comparing and moving records takes no calls; 0 for any other.
template <uint32_t Size>
void sortAddressable(const RecordList& list, const BlockIndex& index, bool descending) {
    const uint32_t size = Size != 0 ? Size : list.recordSize;
    const uint32_t per = recordsPerBlock(size);
    const uint32_t n = index.records;
    auto at = [&](uint32_t k) { return index.bases[k / per] + firstRecordOffset + (k % per) * size; };
    struct Key {
        uint64_t head;
        uint32_t next;
        uint32_t number;
    };
    std::vector<Key> keys(n);
    for (uint32_t k = 0; k < n; ++k) {
        uint8_t first[12] = {};
        std::memcpy(first, at(k), std::min<uint32_t>(size, 12));
        keys[k] = Key{bigEndianWord(first), static_cast<uint32_t>(bigEndianWord(first + 4)), k};
    }
    auto less = [&](const Key& a, const Key& b) {
        if (a.head != b.head) return a.head < b.head;
        if (a.next != b.next) return a.next < b.next;
        return size > 12 && recordLess(at(a.number) + 12, at(b.number) + 12, size - 12);
    };
    if (descending)
        std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) { return less(b, a); });
    else
        std::sort(keys.begin(), keys.end(), less);
    // Position k takes the record now at keys[k].number; a finished position gets its own number.
    uint8_t held[maxIndexSorted];
    for (uint32_t k = 0; k < n; ++k) {
        if (keys[k].number == k) continue;
        std::memcpy(held, at(k), size);
        uint32_t j = k;
        while (keys[j].number != k) {
            const uint32_t from = keys[j].number;
            std::memcpy(at(j), at(from), size);
            keys[j].number = j;
            j = from;
        }
        std::memcpy(at(j), held, size);
        keys[j].number = j;
    }
}

}  // namespace

void listSort(RecordList& list) {
    const bool descending = sortDescending == 1;
    const uint32_t n = list.recordCount;
    const BlockIndex* index = indexOf(list);
    if (n >= 2 && list.firstBlock != 0 && index && index->uniform && list.recordSize != 0) {
        if (list.recordSize == 24) sortAddressable<24>(list, *index, descending);
        else if (list.recordSize == 80) sortAddressable<80>(list, *index, descending);
        else sortAddressable<0>(list, *index, descending);
    } else if (n >= 2 && list.firstBlock != 0) {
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
