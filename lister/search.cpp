// The search reads the file in large pieces into a buffer of its own, past the window, with a
// Boyer-Moore-Horspool scan over bytes folded to upper case (a-z only), and moves the window once,
// to the match. The text holds no line feed, so no match can cross one; the line that holds a
// match is found afterwards from the line feeds between the start and the match.
#include "lister/search.h"

#include <array>
#include <cstring>
#include <limits>
#include <memory>

#include "lister/lister_data.h"
#include "lister/screen.h"
#include "platform/host/ascii.h"
#include "platform/dos/dos.h"
#include "qmklist_forms.h"

namespace qmklist {

namespace {

constexpr std::array<uint8_t, 256> upperTable = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = ascii::upper(static_cast<uint8_t>(c));
    return t;
}();

// The buffer a search reads into: large pieces, few reads, and still within the cache.
constexpr uint32_t pieceBytes = 128 * 1024;

struct Pattern {
    static constexpr uint32_t maxLength = sizeof lister.searchText.text;
    static_assert(maxLength <= std::numeric_limits<uint8_t>::max());

    const uint8_t* text;  // upper case
    uint32_t length;
    // How far the scan moves on each byte it meets at the text's last position, by the raw byte
    // (both cases of a letter alike): 0 for the text's last byte, whose case then needs a look.
    std::array<uint8_t, 256> skip;
    uint32_t afterMismatch;  // the move once that look failed

    Pattern(const uint8_t* upperText, uint32_t n) : text(upperText), length(n) {
        skip.fill(static_cast<uint8_t>(n));
        for (uint32_t i = 0; i + 1 < n; ++i) setSkip(text[i], n - 1 - i);
        afterMismatch = skip[text[n - 1]];
        setSkip(text[n - 1], 0);
    }

    void setSkip(uint8_t upper, uint32_t by) {
        skip[upper] = static_cast<uint8_t>(by);
        if (upper >= 'A' && upper <= 'Z') skip[upper + ('a' - 'A')] = static_cast<uint8_t>(by);
    }

    // Position of the first match that lies wholly in [from, end), or end when none.
    uint32_t find(const uint8_t* bytes, uint32_t from, uint32_t end) const {
        if (end < from || end - from < length) return end;
        const uint32_t lastStart = end - length;
        const uint8_t* lastBytes = bytes + length - 1;
        uint32_t at = from;
        for (;;) {
            for (uint32_t by; (by = skip[lastBytes[at]]) != 0;) {
                at += by;
                if (at > lastStart) return end;
            }
            uint32_t k = 0;
            while (k + 1 < length && upperTable[bytes[at + k]] == text[k]) ++k;
            if (k + 1 == length) return at;
            at += afterMismatch;
            if (at > lastStart) return end;
        }
    }
};

// File offset of the first match at or after `from`, or noPosition at the end of the file (or at
// a read error, which the window counts as the end as well). The last length - 1 bytes of each
// piece are kept before the next, for a match that begins in them.
uint64_t findText(FileWindow& w, uint64_t from, const Pattern& pattern) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[pieceBytes]);
    if (!buffer) return noPosition;
    uint64_t position = 0;
    if (dos::seekFile(w.handle, 0, static_cast<int64_t>(from), position) != dos::errNone) return noPosition;
    uint64_t base = from;  // file offset of buffer[0]
    uint32_t kept = 0;
    for (;;) {
        uint32_t got = 0;
        if (dos::readFile(w.handle, buffer.get() + kept, pieceBytes - kept, got) != dos::errNone) got = 0;
        const uint32_t filled = kept + got;
        const uint32_t at = pattern.find(buffer.get(), 0, filled);
        if (at != filled) return base + at;
        if (got == 0) return noPosition;
        kept = std::min(filled, pattern.length - 1);
        std::memmove(buffer.get(), buffer.get() + filled - kept, kept);
        base += filled - kept;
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
