// UTF-8 text in the lister: which files are taken as UTF-8, how a character shows in one cell of
// the CP437 screen, and the bytes a search looks for.
#pragma once
#include <cstdint>

namespace qmklist {

// The cell of a code point without a CP437 glyph (an invalid byte shows as it too).
constexpr uint8_t placeholderCell = 0xFE;  // ■
// cellFor's answer for a combining mark: it takes no cell of its own.
constexpr int noCell = -1;

// True when the bytes are valid UTF-8 (a sequence cut by the end counts as valid) and hold at
// least one multi-byte sequence: ASCII alone looks the same either way.
bool looksUtf8(const uint8_t* bytes, uint32_t count);
// The length of the sequence that its first `count` bytes begin with (1 to 4), its code point in
// `cp`; 0 for an invalid or cut sequence.
uint32_t decodeUtf8(const uint8_t* bytes, uint32_t count, char32_t& cp);
// The CP437 byte a code point shows as, placeholderCell when the code page lacks it, noCell for
// a combining diacritical mark (U+0300-U+036F).
int cellFor(char32_t cp);

// The search text (CP437 bytes as typed, NUL-free) as UTF-8 in `text`, its Latin letters in
// upper case, and in `other` the byte that also matches each position: the lower-case form of an
// ASCII letter or of the second byte of a Latin-1 letter (C3h 80h-9Eh, lower case 20h further
// on), else the byte itself. Both hold 3 bytes for each character; returns the length.
uint32_t encodeSearchText(const uint8_t* cp437, uint32_t count, uint8_t* text, uint8_t* other);

}  // namespace qmklist
