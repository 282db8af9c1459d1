// The search reads the file in large pieces into a buffer of its own, past the window, with a
// Boyer-Moore-Horspool scan that takes either case of a letter at each position of the text (a-z;
// in a UTF-8 file the Latin-1 letters too, by the second byte of their sequence), and moves the
// window once, to the match. The text holds no line feed, so no match can cross one; the line
// that holds a match is found afterwards from the line feeds between the start and the match.
#include "lister/search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>

#include "lister/lister_data.h"
#include "lister/screen.h"
#include "lister/utf8.h"
#include "platform/host/ascii.h"
#include "platform/dos/dos.h"
#include "qmklist_forms.h"

namespace qmklist {

namespace {

// The buffer a search reads into: large pieces, few reads, and still within the cache.
constexpr uint32_t pieceBytes = 128 * 1024;

struct Pattern {
    // UTF-8 takes up to 3 bytes for each character typed.
    static constexpr uint32_t maxLength = 3 * sizeof lister.searchText.text;
    static_assert(maxLength <= std::numeric_limits<uint8_t>::max());

    // The bytes looked for, and at each position the other byte that matches there too (the
    // other case of a letter; the same byte where there is none).
    const uint8_t* text;
    const uint8_t* other;
    uint32_t length;
    // How far the scan moves on each byte it meets at the text's last position: 0 for the two
    // bytes that match there, which then need a look at the rest.
    std::array<uint8_t, 256> skip;
    uint32_t afterMismatch;  // the move once that look failed
    // A text in UTF-8 with letters beyond ASCII is found by its first and last bytes, sixteen
    // starts at a time: lead bytes such as C3h are frequent in such files and stand near the
    // text's end, so that the move by one byte would often be one.
    bool byEnds = false;

    Pattern(const uint8_t* bytes, const uint8_t* otherBytes, uint32_t n) : text(bytes), other(otherBytes), length(n) {
        skip.fill(static_cast<uint8_t>(n));
        for (uint32_t i = 0; i + 1 < n; ++i) setSkip(i, n - 1 - i);
        afterMismatch = std::min(skip[text[n - 1]], skip[other[n - 1]]);
        setSkip(n - 1, 0);
        byEnds = std::any_of(text, text + n, [](uint8_t b) { return b >= 0x80; });
    }

    void setSkip(uint32_t i, uint32_t by) {
        skip[text[i]] = static_cast<uint8_t>(by);
        skip[other[i]] = static_cast<uint8_t>(by);
    }

    bool matchesAt(const uint8_t* bytes) const {
        for (uint32_t k = 0; k < length; ++k)
            if (bytes[k] != text[k] && bytes[k] != other[k]) return false;
        return true;
    }

    // Position of the first match that lies wholly in [from, end), or end when none.
    uint32_t find(const uint8_t* bytes, uint32_t from, uint32_t end) const {
        if (end < from || end - from < length) return end;
        if (byEnds) return findByEnds(bytes, from, end);
        const uint32_t lastStart = end - length;
        const uint8_t* lastBytes = bytes + length - 1;
        uint32_t at = from;
        for (;;) {
            for (uint32_t by; (by = skip[lastBytes[at]]) != 0;) {
                at += by;
                if (at > lastStart) return end;
            }
            uint32_t k = 0;
            while (k + 1 < length && (bytes[at + k] == text[k] || bytes[at + k] == other[k])) ++k;
            if (k + 1 == length) return at;
            at += afterMismatch;
            if (at > lastStart) return end;
        }
    }

    uint32_t findByEnds(const uint8_t* bytes, uint32_t from, uint32_t end) const {
        using Bytes16 = uint8_t __attribute__((vector_size(16)));
        const auto load = [](const uint8_t* p) {
            Bytes16 v;
            std::memcpy(&v, p, sizeof v);
            return v;
        };
        const auto all = [](uint8_t b) { return Bytes16{} + b; };
        const Bytes16 first = all(text[0]), firstOther = all(other[0]);
        const Bytes16 last = all(text[length - 1]), lastOther = all(other[length - 1]);
        uint32_t at = from;
        for (; at + 16 + length - 1 <= end; at += 16) {
            const Bytes16 starts = load(bytes + at), ends = load(bytes + at + length - 1);
            const auto hits = ((starts == first) | (starts == firstOther)) & ((ends == last) | (ends == lastOther));
            uint64_t halves[2];
            std::memcpy(halves, &hits, sizeof halves);
            if ((halves[0] | halves[1]) == 0) continue;
            for (uint32_t i = 0; i < 16; ++i)
                if (matchesAt(bytes + at + i)) return at + i;
        }
        for (; at + length <= end; ++at)
            if (matchesAt(bytes + at)) return at;
        return end;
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

    uint8_t typed[sizeof l.searchText.text + 1];
    std::memcpy(typed, l.searchText.text, sizeof l.searchText.text);
    typed[sizeof l.searchText.text] = 0;
    uint32_t length = static_cast<uint32_t>(std::strlen(reinterpret_cast<char*>(typed)));
    uint8_t text[Pattern::maxLength], other[Pattern::maxLength];
    if (l.utf8) {
        length = encodeSearchText(typed, length, text, other);
    } else {
        for (uint32_t i = 0; i < length; ++i) {
            text[i] = typed[i];
            other[i] = typed[i] >= 'A' && typed[i] <= 'Z' ? static_cast<uint8_t>(typed[i] + ('a' - 'A')) : typed[i];
        }
    }

    const uint64_t match = length == 0 ? noPosition : findText(w, start, Pattern(text, other, length));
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
