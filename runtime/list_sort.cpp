// listSort: records put in ascending (or descending) byte order in place, so that every block
// keeps its number of records and far pointers keep addressing the same slots. A comb sort where
// the chain must be walked; where it can be addressed, a radix sort in place with the same result.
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

// Ranges this small are put in order by insertion rather than split by their next byte.
constexpr uint32_t insertionLimit = 32;

// A list whose every block but the last is full: record numbers map to addresses by arithmetic,
// so the records are sorted where they lie, by their bytes from the first on (a radix sort that
// splits a range into 256 buckets by one byte, moves each record into its bucket along cycles
// with one record held aside, and goes on with the next byte in each bucket). It needs no memory
// beyond the bucket bounds of each byte. Equal records are equal bytes, so this ends in the one
// order that the comb sort ends in. `Size` is the record size when known when compiling (the
// scan's tables), so that addressing and moving records takes no calls; 0 for any other.
template <uint32_t Size>
void sortAddressable(const RecordList& list, const BlockIndex& index, bool descending) {
    const uint32_t size = Size != 0 ? Size : list.recordSize;
    const uint32_t per = recordsPerBlock(size);
    auto at = [&](uint32_t k) { return index.bases[k / per] + firstRecordOffset + (k % per) * size; };
    // Descending order is ascending order of the bytes' complements.
    const uint8_t flip = descending ? 0xFF : 0;
    auto before = [&](const uint8_t* a, const uint8_t* b, uint32_t from) {
        return descending ? recordLess(b + from, a + from, size - from) : recordLess(a + from, b + from, size - from);
    };
    uint8_t held[maxIndexSorted], other[maxIndexSorted];

    struct Range {
        uint32_t from, to, byte;  // records [from, to) agree on their bytes before `byte`
    };
    std::vector<Range> pending{{0, index.records, 0}};
    while (!pending.empty()) {
        Range r = pending.back();
        pending.pop_back();
        if (r.to - r.from <= insertionLimit) {
            for (uint32_t k = r.from + 1; k < r.to; ++k) {
                if (!before(at(k), at(k - 1), r.byte)) continue;
                std::memcpy(held, at(k), size);
                uint32_t j = k;
                for (; j > r.from && before(held, at(j - 1), r.byte); --j) std::memcpy(at(j), at(j - 1), size);
                std::memcpy(at(j), held, size);
            }
            continue;
        }
        // The bytes that every record of the range shares (a folder's path, a name's tail) take
        // no pass each: one look at each record finds where they end.
        const uint8_t* first = at(r.from);
        uint32_t shared = size;
        for (uint32_t k = r.from + 1; k < r.to && shared > r.byte; ++k) {
            const uint8_t* p = at(k);
            uint32_t d = r.byte;
            while (d < shared && p[d] == first[d]) ++d;
            shared = d;
        }
        if (shared == size) continue;  // equal records
        r.byte = shared;
        uint32_t count[256] = {};
        for (uint32_t k = r.from; k < r.to; ++k) ++count[at(k)[r.byte] ^ flip];
        uint32_t next[256], end[256];
        uint32_t position = r.from;
        for (unsigned b = 0; b < 256; ++b) {
            next[b] = position;
            position += count[b];
            end[b] = position;
        }
        for (unsigned b = 0; b < 256; ++b) {
            while (next[b] < end[b]) {
                uint8_t* home = at(next[b]);
                unsigned c = home[r.byte] ^ flip;
                if (c == b) {
                    ++next[b];
                    continue;
                }
                // Carry the record to its bucket, and the one found there on to its own, until
                // one that belongs here comes back.
                std::memcpy(held, home, size);
                do {
                    uint8_t* slot = at(next[c]++);
                    std::memcpy(other, slot, size);
                    std::memcpy(slot, held, size);
                    std::memcpy(held, other, size);
                    c = held[r.byte] ^ flip;
                } while (c != b);
                std::memcpy(home, held, size);
                ++next[b];
            }
        }
        if (r.byte + 1 == size) continue;
        for (unsigned b = 0; b < 256; ++b)
            if (count[b] > 1) pending.push_back(Range{end[b] - count[b], end[b], r.byte + 1});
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
