// UTF-8 form text to the bytes of code page 437.
#include "cp437.h"

#include "platform/pc/cp437.h"

// Takes one character at a time: the lead byte tells how many continuation bytes follow, each of
// them adds six bits, and the glyph table turns the result into one output byte.
bool utf8ToCp437(std::string_view text, std::string& out, char32_t& bad) {
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t ch;
        size_t extra;
        if (lead < 0x80) { ch = lead; extra = 0; }
        else if ((lead & 0xE0) == 0xC0) { ch = lead & 0x1F; extra = 1; }
        else if ((lead & 0xF0) == 0xE0) { ch = lead & 0x0F; extra = 2; }
        else if ((lead & 0xF8) == 0xF0) { ch = lead & 0x07; extra = 3; }
        else { bad = 0xFFFFFFFF; return false; }
        // The last byte of the sequence, at i + extra, must lie within the text, so a character
        // cut off at the end is malformed.
        if (i + extra >= text.size()) { bad = 0xFFFFFFFF; return false; }
        for (size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) { bad = 0xFFFFFFFF; return false; }
            ch = (ch << 6) | (c & 0x3F);
        }
        i += extra + 1;
        uint8_t byte = 0;
        if (ch == 0 || !platform::cp437::fromGlyph(ch, byte)) { bad = ch; return false; }
        out.push_back(static_cast<char>(byte));
    }
    return true;
}
