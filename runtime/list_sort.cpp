// listSort: records put in ascending (or descending) byte order in place, so that every block
// keeps its number of records and far pointers keep addressing the same slots. A comb sort where
// the chain must be walked; where it can be addressed, a radix sort in place with the same result.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>
#include "platform/host/parallel.h"
#include "runtime/list_chain.h"
#include "runtime/record_list.h"
#include "runtime/record_order.h"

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

using recordorder::firstDifference;
using recordorder::recordLess;

// Ranges this small are put in order by insertion rather than split by their next byte.
constexpr uint32_t insertionLimit = 32;
// Tables this large are sorted on more than one thread: below it, starting threads costs
// about what it saves.
constexpr uint32_t parallelRecords = 16384;
// Ranges this large are split by their first byte on more than one thread too.
constexpr uint32_t parallelSplitRecords = 65536;

// A list whose every block but the last is full: record numbers map to addresses by arithmetic,
// so the records are sorted where they lie, by their bytes from the first on (a radix sort that
// splits a range into 256 buckets by one byte, moves each record into its bucket along cycles
// with one record held aside, and goes on with the next byte in each bucket). It needs no memory
// beyond the bucket bounds of each byte. Equal records are equal bytes, so this ends in the one
// order that the comb sort ends in. `Size` is the record size when known when compiling (the
// scan's tables), so that addressing and moving records takes no calls; 0 for any other.
template <uint32_t Size>
class AddressableSort {
public:
    struct Range {
        uint32_t from, to, byte;  // records [from, to) agree on their bytes before `byte`
        uint32_t records() const { return to - from; }
    };

    AddressableSort(const RecordList& list, const BlockIndex& index, bool descending)
        : size_(Size != 0 ? Size : list.recordSize), per_(recordsPerBlock(size_)), bases_(index.bases.data()),
          flip_(descending ? 0xFF : 0), descending_(descending) {}

    // Puts the range in order, keeping the ranges still to be split in `pending`.
    void sort(Range r, std::vector<Range>& pending) const {
        pending.push_back(r);
        while (!pending.empty()) {
            r = pending.back();
            pending.pop_back();
            split(r, pending);
        }
    }

    // Sorts a range by insertion when it is small; else splits it by its first byte that not
    // all its records share and adds the buckets of more than one record to `out`.
    void split(Range r, std::vector<Range>& out) const {
        if (r.records() <= insertionLimit) {
            insertionSort(r);
            return;
        }
        if (!skipShared(r)) return;
        Buckets k;
        countKeys(r, k.count);
        k.bound(r.from);
        BucketSlots slots(k);
        place(r.byte, k, slots);
        if (r.byte + 1 < size()) k.push(r, out);
    }

    // split for a large range, on up to `threads` threads (at most maxThreads): each counts a
    // part of the range, then moves records along cycles within its own share of every bucket
    // (its stripe), setting aside at the stripe's end those whose stripe of their own bucket is
    // full. The few set aside are then carried to their buckets on this thread.
    void splitParallel(Range r, std::vector<Range>& out, unsigned threads) const {
        if (!skipShared(r)) return;
        uint32_t partCount[platform::parallel::maxThreads][256] = {};
        auto part = [&](uint32_t from, uint32_t to, unsigned t) {
            return from + static_cast<uint32_t>(uint64_t{to - from} * t / threads);
        };
        platform::parallel::runJobs(threads, [&](size_t t, unsigned) {
            countKeys(Range{part(r.from, r.to, t), part(r.from, r.to, t + 1), r.byte}, partCount[t]);
        });
        Buckets k;
        for (unsigned t = 0; t < threads; ++t)
            for (unsigned b = 0; b < 256; ++b) k.count[b] += partCount[t][b];
        k.bound(r.from);
        StripeBounds head, tail, end;
        for (unsigned t = 0; t < threads; ++t)
            for (unsigned b = k.low; b <= k.high; ++b) {
                head[t][b] = part(k.start[b], k.end[b], t);
                tail[t][b] = end[t][b] = part(k.start[b], k.end[b], t + 1);
            }
        platform::parallel::runJobs(threads,
                                    [&](size_t t, unsigned) { placeInStripes(r.byte, k, head[t], tail[t]); });
        SetAsideSlots slots(k, tail, end, threads);
        place(r.byte, k, slots);
        if (r.byte + 1 < size()) k.push(r, out);
    }

private:
    // The buckets of a range by the value of one byte (its complement when descending).
    struct Buckets {
        uint32_t count[256] = {};
        uint32_t start[256], end[256];
        // The lowest and highest value found: only those between are looked at again, which in
        // a small range are a few of the 256.
        unsigned low = 0, high = 0;

        void bound(uint32_t from) {
            low = 0;
            while (count[low] == 0) ++low;
            high = 255;
            while (count[high] == 0) --high;
            for (unsigned b = low; b <= high; ++b) {
                start[b] = from;
                from += count[b];
                end[b] = from;
            }
        }
        // The buckets of more than one record, to be split by the byte after r.byte.
        void push(const Range& r, std::vector<Range>& out) const {
            for (unsigned b = low; b <= high; ++b)
                if (count[b] > 1) out.push_back(Range{start[b], end[b], r.byte + 1});
        }
    };

    // Moves r.byte on past the bytes that every record of the range shares (a folder's path, a
    // name's tail): one look at each record finds where they end. False for equal records.
    bool skipShared(Range& r) const {
        const uint8_t* first = at(r.from);
        uint32_t shared = size();
        for (uint32_t k = r.from + 1; k < r.to && shared > r.byte; ++k)
            shared = firstDifference(at(k), first, r.byte, shared);
        r.byte = shared;
        return shared != size();
    }

    unsigned key(const uint8_t* record, uint32_t byte) const { return record[byte] ^ flip_; }

    void countKeys(Range r, uint32_t* count) const {
        for (uint32_t k = r.from; k < r.to; ++k) ++count[key(at(k), r.byte)];
    }

    // The places of a range's records that are still to be filled, bucket by bucket: every
    // place of each bucket, from its start.
    struct BucketSlots {
        uint32_t next[256];
        const uint32_t* end;
        explicit BucketSlots(const Buckets& k) : end(k.end) {
            std::copy(k.start + k.low, k.start + k.high + 1, next + k.low);
        }
        bool left(unsigned b) const { return next[b] < end[b]; }
        uint32_t& at(unsigned b) { return next[b]; }
    };
    // The same after placeInStripes: the places set aside in each thread's stripe of a bucket.
    using StripeBounds = uint32_t[platform::parallel::maxThreads][256];
    struct SetAsideSlots {
        const StripeBounds &from, &to;
        const unsigned threads;
        unsigned stripe[256];
        uint32_t next[256];
        SetAsideSlots(const Buckets& k, const StripeBounds& from, const StripeBounds& to, unsigned threads)
            : from(from), to(to), threads(threads) {
            for (unsigned b = k.low; b <= k.high; ++b) {
                stripe[b] = 0;
                next[b] = from[0][b];
            }
        }
        bool left(unsigned b) {
            while (next[b] == to[stripe[b]][b]) {
                if (++stripe[b] == threads) return false;
                next[b] = from[stripe[b]][b];
            }
            return true;
        }
        // Only where left(b) holds: a record of b is found while a place of b is left.
        uint32_t& at(unsigned b) {
            left(b);
            return next[b];
        }
    };

    // Moves every record of `slots` into a place of its bucket along cycles with one record held
    // aside. Once every bucket but the last holds its own records, so does the last.
    template <class Slots>
    void place(uint32_t byte, const Buckets& k, Slots& slots) const {
        uint8_t held[maxIndexSorted], other[maxIndexSorted];
        for (unsigned b = k.low; b < k.high; ++b) {
            while (slots.left(b)) {
                uint8_t* home = at(slots.at(b));
                unsigned c = key(home, byte);
                if (c == b) {
                    ++slots.at(b);
                    continue;
                }
                // Carry the record to its bucket, and the one found there on to its own, until
                // one that belongs here comes back.
                std::memcpy(held, home, size());
                do {
                    uint8_t* slot = at(slots.at(c)++);
                    std::memcpy(other, slot, size());
                    std::memcpy(slot, held, size());
                    std::memcpy(held, other, size());
                    c = key(held, byte);
                } while (c != b);
                std::memcpy(home, held, size());
                ++slots.at(b);
            }
        }
    }

    // place within one thread's stripes [head, tail) of the buckets. A record whose own stripe
    // is full goes to the end of the stripe it was found in, which shrinks by it; so each stripe
    // ends as its bucket's records, then records of other buckets.
    void placeInStripes(uint32_t byte, const Buckets& k, uint32_t* head, uint32_t* tail) const {
        uint8_t held[maxIndexSorted], other[maxIndexSorted];
        for (unsigned b = k.low; b <= k.high; ++b) {
            while (head[b] < tail[b]) {
                uint8_t* home = at(head[b]);
                unsigned c = key(home, byte);
                if (c == b) {
                    ++head[b];
                    continue;
                }
                // `home` is free while a record is held.
                std::memcpy(held, home, size());
                for (;;) {
                    if (c == b) {
                        std::memcpy(home, held, size());
                        ++head[b];
                        break;
                    }
                    uint8_t* slot;
                    if (head[c] < tail[c]) {
                        slot = at(head[c]++);
                    } else {
                        slot = at(--tail[b]);
                        if (slot == home) {  // the last of this stripe: it stays set aside here
                            std::memcpy(home, held, size());
                            break;
                        }
                    }
                    std::memcpy(other, slot, size());
                    std::memcpy(slot, held, size());
                    std::memcpy(held, other, size());
                    c = key(held, byte);
                }
            }
        }
    }

    uint8_t* at(uint32_t k) const { return bases_[k / per()] + firstRecordOffset + (k % per()) * size(); }
    // Descending order is ascending order of the bytes' complements.
    bool before(const uint8_t* a, const uint8_t* b, uint32_t from) const {
        return descending_ ? recordLess(b, a, from, size()) : recordLess(a, b, from, size());
    }

    void insertionSort(Range r) const {
        uint8_t held[maxIndexSorted];
        for (uint32_t k = r.from + 1; k < r.to; ++k) {
            if (!before(at(k), at(k - 1), r.byte)) continue;
            std::memcpy(held, at(k), size());
            uint32_t j = k;
            for (; j > r.from && before(held, at(j - 1), r.byte); --j) std::memcpy(at(j), at(j - 1), size());
            std::memcpy(at(j), held, size());
        }
    }

    // Constants where the size is known when compiling.
    uint32_t size() const { return Size != 0 ? Size : size_; }
    uint32_t per() const { return Size != 0 ? recordsPerBlock(Size) : per_; }

    const uint32_t size_, per_;
    uint8_t* const* bases_;
    const uint8_t flip_;
    const bool descending_;
};

template <uint32_t Size>
void sortAddressable(const RecordList& list, const BlockIndex& index, bool descending) {
    using Sort = AddressableSort<Size>;
    using Range = typename Sort::Range;
    const Sort sorter(list, index, descending);
    const Range all{0, index.records, 0};
    const unsigned threads = platform::parallel::threadsAllowed();
    std::vector<Range> pending;
    if (threads == 1 || all.records() < parallelRecords) {
        sorter.sort(all, pending);
        return;
    }
    // A large table: split here until no range holds more than a share of the records, then
    // each range is sorted whole on whichever thread is free, the largest first.
    const uint32_t share = all.records() / (2 * threads);
    std::vector<Range> jobs;
    pending.push_back(all);
    while (!pending.empty()) {
        const Range r = pending.back();
        pending.pop_back();
        if (r.records() <= share) jobs.push_back(r);
        else if (r.records() >= parallelSplitRecords) sorter.splitParallel(r, pending, threads);
        else sorter.split(r, pending);
    }
    std::sort(jobs.begin(), jobs.end(), [](const Range& a, const Range& b) { return a.records() > b.records(); });
    std::array<std::vector<Range>, platform::parallel::maxThreads> stacks;
    for (std::vector<Range>& s : stacks) s.reserve(256);  // so that a worker seldom allocates
    platform::parallel::runJobs(jobs.size(),
                                [&](size_t job, unsigned worker) { sorter.sort(jobs[job], stacks[worker]); });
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
