// UTF-8 text to the bytes of the PC's code page 437.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Decodes UTF-8 and converts each character to the CP437 byte that shows it (the platform's
// glyph table; control characters have none: 01h-1Fh and 7Fh stand for their glyphs). On failure returns false and sets `bad` to the
// offending character (0xFFFFFFFF for malformed UTF-8).
bool utf8ToCp437(std::string_view text, std::string& out, char32_t& bad);
