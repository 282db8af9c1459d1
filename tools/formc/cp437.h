// UTF-8 text to the bytes of the PC's code page 437.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The CP437 byte that shows this Unicode character, if there is one. Control characters have
// none: 01h-1Fh and 7Fh stand for their graphic glyphs (U+263A ..., U+2302).
std::optional<uint8_t> cp437Byte(char32_t ch);

// Decodes UTF-8 and converts each character. On failure returns false and sets `bad` to the
// offending character (0xFFFFFFFF for malformed UTF-8).
bool utf8ToCp437(std::string_view text, std::string& out, char32_t& bad);
