// The order of records: their bytes compared as unsigned bytes from the first on (memcmp's
// order), eight bytes at a look. The record sort and the name file's per-folder order share it.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

namespace recordorder {

// The first byte in [from, to) where two records differ (`to` if none).
inline uint32_t firstDifference(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t to) {
    auto differing = [&](uint32_t i) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        return x ^ y;
    };
    // The byte of the lowest address among those that differ.
    auto lowest = [](uint64_t d) {
        const int bits = std::endian::native == std::endian::little ? std::countr_zero(d) : std::countl_zero(d);
        return static_cast<uint32_t>(bits) / 8;
    };
    if (to - from < 8) {
        for (uint32_t i = from; i < to; ++i)
            if (a[i] != b[i]) return i;
        return to;
    }
    for (uint32_t i = from; i + 8 <= to; i += 8)
        if (const uint64_t d = differing(i)) return i + lowest(d);
    // The last bytes, as the eight that end at `to`: the bytes before them are equal.
    if (const uint64_t d = differing(to - 8)) return to - 8 + lowest(d);
    return to;
}

// Records compared from byte `from` on: the first differing byte decides.
inline bool recordLess(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t size) {
    const uint32_t d = firstDifference(a, b, from, size);
    return d < size && a[d] < b[d];
}

}  // namespace recordorder
