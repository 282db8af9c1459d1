// Code page 437, the character set of the PC's text screen, and Unicode.
#pragma once
#include <cstdint>
#include <string>

namespace platform::cp437 {

// The Unicode code point a CP437 byte shows on screen (00h and FFh show as a blank).
char32_t toUnicode(uint8_t ch);
// Appends the UTF-8 form of a CP437 byte.
void appendUtf8(std::string& out, uint8_t ch);
// The CP437 byte for a code point typed on the terminal; false when the code page lacks it.
bool fromUnicode(char32_t cp, uint8_t& ch);
// The CP437 byte whose glyph is this code point, the PC's symbols of 01h-1Fh and 7Fh included
// (as texts of stored forms are written); false when the code page lacks it.
bool fromGlyph(char32_t cp, uint8_t& ch);

}  // namespace platform::cp437
