// The search runs through the window a half at a time with a Boyer-Moore-Horspool scan over
// upper-cased bytes (a-z only). The text holds no line feed, so no match can cross one; the line
// that holds a match is found afterwards from the line feeds between the start and the match.
#include "lister/search.h"

#include <array>
#include <cstring>

#include "lister/lister_data.h"
#include "lister/screen.h"
#include "platform/ascii.h"
#include "qmklist_forms.h"

namespace qmklist {

namespace {

constexpr std::array<uint8_t, 256> upperTable = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = ascii::upper(static_cast<uint8_t>(c));
    return t;
}();

struct Pattern {
    const uint8_t* text;
    uint32_t length;
    std::array<uint32_t, 256> skip;

    Pattern(const uint8_t* upperText, uint32_t n) : text(upperText), length(n) {
        skip.fill(n);
        for (uint32_t i = 0; i + 1 < n; ++i) skip[text[i]] = n - 1 - i;
    }

    // Window position of the first match that lies wholly in [from, end), or end when none.
    uint32_t find(const uint8_t* bytes, uint32_t from, uint32_t end) const {
        const uint8_t last = text[length - 1];
        for (uint32_t at = from; end - at >= length;) {
            const uint8_t c = upperTable[bytes[at + length - 1]];
            if (c == last) {
                uint32_t k = 0;
                while (k + 1 < length && upperTable[bytes[at + k]] == text[k]) ++k;
                if (k + 1 == length) return at;
            }
            at += skip[c];
        }
        return end;
    }
};

// File offset of the first match at or after `from`, or noPosition at the end of the file.
uint64_t findText(FileWindow& w, uint64_t from, const Pattern& pattern) {
    uint64_t offset = from;
    for (;;) {
        if (!w.cover(offset)) return noPosition;
        const uint32_t start = static_cast<uint32_t>(offset - w.windowFileOffset);
        const uint32_t end = w.validEnd();
        const uint32_t at = pattern.find(w.bytes, start, end);
        if (at != end) return w.windowFileOffset + at;
        if (w.dataEnd != dataFull) return noPosition;
        // A match that begins in the last length - 1 bytes ends in the next half.
        const uint32_t resume = end - start >= pattern.length ? end - (pattern.length - 1) : start;
        offset = w.windowFileOffset + resume;
        w.moveForward();
    }
}

}  // namespace

void findNext() {
    ListerData& l = lister;
    FileWindow& w = l.window;
    showInPlace(runSearchingMessage);

    uint64_t start;
    if (l.matchStart != noPosition) {
        start = l.matchStart + 1;
    } else {
        // textRows lines above the line after the last one drawn: the line above the top line
        // when the screen is full.
        start = l.topLine;
        for (int n = 1; n < l.textRows; ++n)
            if (!w.lineDown(start)) {
                const uint64_t end = w.knownEnd();
                if (end != noPosition) start = end;
                break;
            }
        for (int n = 0; n < l.textRows; ++n)
            if (!w.lineUp(start)) break;
        l.searchLineStart = start;
    }

    uint8_t text[sizeof l.searchText.text + 1];
    std::memcpy(text, l.searchText.text, sizeof l.searchText.text);
    text[sizeof l.searchText.text] = 0;
    const uint32_t length = static_cast<uint32_t>(std::strlen(reinterpret_cast<char*>(text)));

    const uint64_t match = length == 0 ? noPosition : findText(w, start, Pattern(text, length));
    showInPlace(runBottomRow);
    if (match == noPosition) {
        l.matchStart = l.matchEnd = noPosition;
        showInPlace(runTextNotFoundMessage);
        return;
    }
    const uint64_t lineFeed = w.findBackward(match, '\n', start);
    if (lineFeed != noPosition) l.searchLineStart = lineFeed + 1;
    l.matchStart = match;
    l.matchEnd = match + length - 1;
    l.topLine = l.searchLineStart;
    showInPlace(runBlankMessage);
}

void searchCommand() {
    ListerData& l = lister;
    l.matchStart = l.matchEnd = noPosition;
    if (runFindWindow()) return;
    for (char& c : l.searchText.text) c = ascii::upper(c);
    findNext();
}

}  // namespace qmklist
