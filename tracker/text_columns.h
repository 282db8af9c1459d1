// Filling columns of fixed-width lines: two-digit numbers and sizes with thousands commas.
#pragma once
#include <cstdint>

inline void putTwoDigits(char* out, unsigned value) {
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
}

// Right-aligned with its last digit at line[last], a comma between groups of three, no leading
// zeros; only the last nine digits of a longer number (at most 11 columns are written).
inline void putGroupedSize(char* line, int last, uint32_t size) {
    uint32_t value = size % 1000000000u;
    int column = last;
    int digits = 0;
    do {
        if (digits > 0 && digits % 3 == 0) line[column--] = ',';
        line[column--] = static_cast<char>('0' + value % 10);
        value /= 10;
        ++digits;
    } while (value != 0);
}
