// Decimal digits of binary numbers and back, left-aligned numbers and thousands separators.
#include <cstring>
#include "runtime/text.h"

// Converts between unsigned binary numbers and decimal text. Digits are written backwards from a
// pointer to the last position, while parsing runs forwards to a blank or zero byte. shortToText
// turns the zero-padded digits into a left-aligned number, and insertThousands regroups a number
// in place, keeping its right end where it was.
char* shortToDigits(uint16_t value, int count, char* lastDigit) {
    return longToDigits(value, count, lastDigit);
}

// Writes exactly count digits, with leading zeros, and drops higher ones: 1234 in 3 places gives
// 234. The result points just before the first digit written.
char* longToDigits(uint32_t value, int count, char* lastDigit) {
    char* p = lastDigit;
    for (int i = 0; i < count; ++i) {
        *p-- = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return p;
}

uint16_t textToShort(const char* text) {
    return static_cast<uint16_t>(textToLong(text));  // the low 16 bits of the same sum
}

uint32_t textToLong(const char* text) {
    uint32_t value = 0;
    for (const char* p = text; *p != ' ' && *p != 0; ++p)
        value = value * 10u + static_cast<uint32_t>(static_cast<unsigned char>(*p) - '0');
    return value;
}

void shortToText(uint16_t magnitude, int width, char* field, bool& negative) {
    if (width > 0) {
        shortToDigits(magnitude, width, field + width - 1);
        // Each turn drops one leading zero and adds a blank at the end: 42 in width 5 goes from
        // "00042" to "42   ". Stopping at one digit keeps a plain 0 visible.
        for (int digits = width; digits > 1 && field[0] == '0'; --digits) {
            std::memmove(field, field + 1, static_cast<size_t>(width - 1));
            field[width - 1] = ' ';
        }
        if (negative) {
            std::memmove(field + 1, field, static_cast<size_t>(width - 1));
            field[0] = '-';
        }
    }
    negative = false;
}

void insertThousands(char* field) {
    int end = 0;  // the terminating blank
    while (field[end] != ' ' && field[end] != 0) ++end;
    if (end == 0) return;
    int first = 0;
    while (first < end - 1 && field[first] == '0') field[first++] = ' ';
    const int digits = end - first;
    // 1234567 has 7 digits and needs 2 separators, so it is grouped only if the number ends at
    // column 10 or later.
    const int separators = (digits - 1) / 3;
    // A field without room for the separators and one leading blank keeps its digits ungrouped.
    if (separators == 0 || digits + separators + 1 > end) return;
    char grouped[64];
    if (digits + separators > static_cast<int>(sizeof grouped)) return;
    int g = digits + separators;
    for (int d = 0; d < digits; ++d) {
        if (d > 0 && d % 3 == 0) grouped[--g] = ',';
        grouped[--g] = field[end - 1 - d];
    }
    const int start = end - (digits + separators);
    std::memset(field, ' ', static_cast<size_t>(start));
    std::memcpy(field + start, grouped, static_cast<size_t>(digits + separators));
}
