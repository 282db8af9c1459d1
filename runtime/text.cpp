// Blank-padded fields, NUL-terminated texts and words (a word ends at the first blank or NUL).
#include "runtime/text.h"
#include <algorithm>
#include <cstring>
#include "platform/host/ascii.h"

namespace {
// NUL counts as well as blank, so the word loops built on this test also stop at the end of a
// terminated text.
bool endsWord(char c) { return c == ' ' || c == 0; }
using ascii::upper;
}  // namespace

void fillBlanks(char* address, uint32_t count) { std::memset(address, ' ', count); }

void blankLine(char* address) { fillBlanks(address, 80); }

void blankText(char* text) {
    for (; *text != 0; ++text) *text = ' ';
}

void copyText(const char*& source, char*& destination) {
    while (*source != 0) *destination++ = *source++;
}

void copyWord(const char*& source, char*& destination) {
    while (!endsWord(*source)) *destination++ = *source++;
}

// The loop tests the byte it has just stored, so the NUL is copied too, unlike in copyText; the
// destination needs room for it.
void copyFarText(const char* source, char* destination) {
    while ((*destination++ = *source++) != 0) {
    }
}

void copyFarWord(const char* source, char* destination) {
    while (!endsWord(*source)) *destination++ = *source++;
}


bool textEqual(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

void upcaseWord(char* text) {
    for (; !endsWord(*text); ++text) *text = upper(*text);
}

void upcaseText(char* text) {
    for (; *text != 0; ++text) *text = upper(*text);
}

// Clears bit 20h in the caller's own character, so 'y' (79h) becomes 'Y' (59h). Other input is
// changed as well: a blank becomes 0.
bool isYes(char* character) {
    *character = static_cast<char>(*character & ~0x20);
    return *character == 'Y';
}

void endAtBlank(char* text) {
    for (; *text != 0; ++text) {
        if (*text == ' ') {
            *text = 0;
            return;
        }
    }
}

// The NUL lands on the last character of the first word, so whatever follows that word is cut off
// too: "AB CD" becomes "A".
void dropLastChar(char* text) {
    char* end = text;
    while (!endsWord(*end)) ++end;
    if (end != text) end[-1] = 0;  // an empty word has no last character
}

char* skipWord(char* address) {
    int i = 0;
    while (i < 60 && !endsWord(address[i])) ++i;
    return address + i;
}

char* skipToNul(char* address) {
    int i = 0;
    while (i < 120 && address[i] != 0) ++i;
    return address + i;
}

std::string fieldWord(const char* text, size_t width) {
    size_t n = 0;
    while (n < width && !endsWord(text[n])) ++n;
    return std::string(text, n);
}

// Blanks go in first and the value over them, so "AB" in width 4 leaves two blanks behind it. No
// NUL is written: read the field back by its width, as fieldWord does.
void setFieldText(char* text, size_t width, const std::string& value) {
    std::memset(text, ' ', width);
    std::memcpy(text, value.data(), std::min(value.size(), width));
}

void copyToBuffer(char* destination, size_t capacity, const std::string& text) {
    if (capacity == 0) return;
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(destination, text.data(), n);
    destination[n] = 0;
}

// An empty path becomes "\", the root, so a caller to whom blank means "missing" must test for
// that first.
std::string withBackslash(std::string path) {
    if (path.empty() || path.back() != '\\') path += '\\';
    return path;
}

std::string printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return text;
}
