// UTF-8 decoding and the search text's case forms. The glyphs come from the platform's CP437
// table, read in the other direction.
#include "lister/utf8.h"

#include "platform/pc/cp437.h"

namespace qmklist {

namespace {

// Latin-1's letters with a case: upper case U+00C0-U+00DE, lower case 20h further on, the signs
// × and ÷ excepted.
bool latin1Lower(char32_t cp) { return cp >= 0xE0 && cp <= 0xFE && cp != 0xF7; }
bool latin1Upper(char32_t cp) { return cp >= 0xC0 && cp <= 0xDE && cp != 0xD7; }

}  // namespace

uint32_t decodeUtf8(const uint8_t* bytes, uint32_t count, char32_t& cp) {
    const uint8_t lead = bytes[0];
    uint32_t length;
    char32_t min;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, cp = lead & 0x07;
    } else {
        return 0;
    }
    if (count < length) return 0;
    for (uint32_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (bytes[i] & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF are not UTF-8.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    return length;
}

bool looksUtf8(const uint8_t* bytes, uint32_t count) {
    bool multiByte = false;
    for (uint32_t i = 0; i < count;) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        const uint32_t length = decodeUtf8(bytes + i, count - i, cp);
        if (length == 0) {
            // A sequence cut by the end of the bytes: valid when its bytes so far are.
            uint8_t whole[4] = {bytes[i], 0xBF, 0xBF, 0xBF};
            for (uint32_t k = 1; k < 4 && i + k < count; ++k) whole[k] = bytes[i + k];
            if (count - i >= 4 || decodeUtf8(whole, 4, cp) <= count - i) return false;
            break;
        }
        multiByte = true;
        i += length;
    }
    return multiByte;
}

int cellFor(char32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    if (cp >= 0x300 && cp <= 0x36F) return noCell;
    uint8_t ch = 0;
    return platform::cp437::fromGlyph(cp, ch) ? ch : placeholderCell;
}

uint32_t encodeSearchText(const uint8_t* cp437, uint32_t count, uint8_t* text, uint8_t* other) {
    uint32_t n = 0;
    auto put = [&](uint32_t byte, uint32_t alternative) {
        text[n] = static_cast<uint8_t>(byte);
        other[n++] = static_cast<uint8_t>(alternative);
    };
    for (uint32_t i = 0; i < count; ++i) {
        // Typed text: the bytes below 80h are themselves, not the PC's symbols.
        char32_t cp = cp437[i] < 0x80 ? cp437[i] : platform::cp437::toUnicode(cp437[i]);
        if (cp >= 'a' && cp <= 'z') cp -= 'a' - 'A';
        if (latin1Lower(cp)) cp -= 0x20;
        if (cp < 0x80) {
            put(cp, cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp);
        } else if (cp < 0x800) {
            put(0xC0 | cp >> 6, 0xC0 | cp >> 6);
            const uint32_t last = 0x80 | (cp & 0x3F);
            put(last, latin1Upper(cp) ? last + 0x20 : last);
        } else {
            put(0xE0 | cp >> 12, 0xE0 | cp >> 12);
            put(0x80 | ((cp >> 6) & 0x3F), 0x80 | ((cp >> 6) & 0x3F));
            put(0x80 | (cp & 0x3F), 0x80 | (cp & 0x3F));
        }
    }
    return n;
}

}  // namespace qmklist
