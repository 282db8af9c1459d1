// What the lister draws into video memory, and where a search puts the view.
#include <cstring>

#include "lister/screen.h"
#include "lister/search.h"
#include "lister/utf8.h"
#include "lister_fixture.h"
#include "platform/pc/video.h"

using qmklist::noPosition;

namespace {

// Each test writes a small file, draws it into the headless video memory and reads the screen back
// as text rows and attribute bytes. Tests then set the top line, shift, match or utf8 flag
// directly in the shared lister data and redraw, so a check sees the effect of that field alone.
// That data outlives a single show, so a test that shows several files has to reset it between
// them. Searches go through findNext, which reads the search text and moves the match and the top
// line.
class ViewTest : public ListerTest {
protected:
    // The file on screen as at start: top line at the start, no shift, no match.
    void show(const std::string& name, const std::string& content) {
        // Nothing here resets the top line, the shift or the match. That comes from the fixture's
        // start or from initListerData, so a second show in one test needs one of them first. The
        // attribute is set before the draw so that the tests know the plain colour, 0Bh.
        makeFile(name, content);
        openWindow(name).loadStart();
        ASSERT_TRUE(qmklist::takeScreenGeometry());
        lister.textAttribute = 0x0B;
        qmklist::drawScreen();
    }
    void redraw() { qmklist::drawScreen(); }
    std::string row(int r) const { return platform::headless::rowText(r); }
    uint8_t attribute(int r, int column) const {
        // A cell is two bytes, the character and then its attribute. With 80 columns, row 1 column
        // 8 has its attribute at (80 + 8) * 2 + 1 = 177.
        return bios::videoMemory()[(r * bios::screenColumns + column) * 2 + 1];
    }
    // Searches for the text (as the search window leaves it: upper case, NUL after it).
    void searchFor(const std::string& upperText) {
        // The field is filled to exactly 32 bytes, so the text may have at most 32 characters. A
        // text of the full 32 leaves no NUL behind it, which the case with 32 blanks relies on.
        std::string field = upperText + std::string(32 - upperText.size(), '\0');
        std::memcpy(lister.searchText.text, field.data(), 32);
        qmklist::findNext();
    }
};

// Takes at most 80 characters: a longer text would make the unsigned difference wrap and the
// string constructor throw.
std::string padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

}  // namespace

TEST_F(ViewTest, TabsCarriageReturnsLongLinesAndTheShift) {
    const std::string digits = "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789";
    // Tab stops lie 8 columns apart: the tab after "a" fills columns 1 to 7, while the one after
    // eight digits starts on a stop and fills columns 8 to 15. The carriage return takes no cell,
    // and the 100 digits are cut at 80.
    show("TEXT.TXT", "a\tb\r\n12345678\tX\n" + digits + "\ntail");
    EXPECT_EQ(row(1), padded("a       b"));
    EXPECT_EQ(row(2), padded("12345678        X"));
    EXPECT_EQ(row(3), digits.substr(0, 80));
    EXPECT_EQ(row(4), padded("tail"));
    EXPECT_EQ(row(5), padded(""));
    EXPECT_EQ(attribute(1, 0), 0x0B);
    EXPECT_EQ(attribute(23, 79), 0x0B);

    // Tab stops are counted from the start of the line and not from the edge of the screen. The
    // tab in row 2 still ends at column 16, which a shift of 8 shows as column 8.
    lister.horizontalShift = 8;
    redraw();
    EXPECT_EQ(row(1), padded("b"));
    EXPECT_EQ(row(2), padded("        X"));
    EXPECT_EQ(row(3), digits.substr(8, 80));
    EXPECT_EQ(row(4), padded(""));
}

TEST_F(ViewTest, BinaryBytesShowAsTheirGlyphs) {
    // The length is passed because the first byte is a NUL, which would otherwise end the string
    // at once. None of the seven bytes ends the line or is skipped.
    const std::string bytes("\x00\x01\x1b\x7f\x80\xff\x0c", 7);
    show("BIN.DAT", bytes + "\nnext");
    EXPECT_EQ(row(1), padded(bytes));
    EXPECT_EQ(row(2), padded("next"));
}

TEST_F(ViewTest, DrawsLinesOnRowsOneToTwentyTwo) {
    show("LINES.TXT", numberedLines(40));
    EXPECT_EQ(row(1), padded("line 0000"));
    EXPECT_EQ(row(22), padded("line 0021"));
    // The file has 40 lines, so row 23 is not blank for want of text: the lines stop at row 22
    // although textRows is 23.
    EXPECT_EQ(row(23), padded(""));
    EXPECT_EQ(lister.textRows, 23);
}

TEST_F(ViewTest, MatchIsHighlightedWithTheBlanksOfATab) {
    show("TAB.TXT", "a\tb c\n");
    // Both ends are byte offsets, and matchEnd is the last byte of the match, not the one after
    // it. The tab at offset 1 covers columns 1 to 7 and the b stands in column 8, so eight cells
    // change colour.
    lister.matchStart = 1;  // the tab and the b
    lister.matchEnd = 2;
    redraw();
    EXPECT_EQ(attribute(1, 0), 0x0B);
    for (int column = 1; column <= 8; ++column) EXPECT_EQ(attribute(1, column), 0xA0) << column;
    EXPECT_EQ(attribute(1, 9), 0x0B);
}

TEST_F(ViewTest, EndOfFileMessageWhenTheTopReachesTheEnd) {
    show("EMPTY.TXT", "");
    EXPECT_NE(row(24).find("End of file"), std::string::npos);
    EXPECT_EQ(row(1), padded(""));

    start();
    show("TWO.TXT", "one\ntwo\n");
    EXPECT_EQ(row(24).find("End of file"), std::string::npos);
    // The file is 8 bytes long, so offset 8 is the end itself, where line steps come to rest after
    // the final line feed.
    lister.topLine = 8;
    redraw();
    EXPECT_NE(row(24).find("End of file"), std::string::npos);
}

// A line longer than the window: the lines after it are drawn, and no row ever shows bytes from
// another part of the file.
TEST_F(ViewTest, LineLongerThanTheWindowKeepsThePlace) {
    // The long line starts at offset 6 and its line feed is at 40006, more than the 32 KiB window
    // can hold at once. Finding "after long" at 40007 therefore takes window moves in the middle
    // of a draw.
    show("LONG.TXT", "first\n" + std::string(40000, 'y') + "\nafter long\nthird\n");
    EXPECT_EQ(row(1), padded("first"));
    EXPECT_EQ(row(2), std::string(80, 'y'));
    EXPECT_EQ(row(3), padded("after long"));
    EXPECT_EQ(row(4), padded("third"));

    qmklist::FileWindow& w = lister.window;
    // The two steps take the top line from 0 to 6 and then to 40007.
    ASSERT_TRUE(w.lineDown(lister.topLine));
    ASSERT_TRUE(w.lineDown(lister.topLine));
    redraw();
    EXPECT_EQ(row(1), padded("after long"));
    EXPECT_EQ(row(2), padded("third"));

    ASSERT_TRUE(w.lineUp(lister.topLine));
    redraw();
    EXPECT_EQ(row(1), std::string(80, 'y'));
    // Of the 40,000 characters 40 are left after this shift. The lines below are far shorter than
    // the shift, so their rows must be blank.
    lister.horizontalShift = 39960;
    redraw();
    EXPECT_EQ(row(1), padded(std::string(40, 'y')));
    EXPECT_EQ(row(2), padded(""));
    EXPECT_EQ(row(3), padded(""));
    ASSERT_TRUE(w.lineUp(lister.topLine));
    lister.horizontalShift = 0;
    redraw();
    EXPECT_EQ(row(1), padded("first"));
}

// However long the lines, a draw reads at most 1 MiB from the top line: rows beyond stay blank
// until the view comes nearer.
TEST_F(ViewTest, DrawReadsAtMostOneMebibyte) {
    // The middle line is 2 MiB long, so its end lies beyond what one draw reads and "below" cannot
    // appear on row 3. The limit belongs to the draw: lineDown further down crosses the whole line
    // in one step.
    show("HUGE.TXT", "top\n" + std::string(2 << 20, 'y') + "\nbelow\n");
    EXPECT_EQ(row(1), padded("top"));
    EXPECT_EQ(row(2), std::string(80, 'y'));
    EXPECT_EQ(row(3), padded(""));
    ASSERT_TRUE(lister.window.lineDown(lister.topLine));
    ASSERT_TRUE(lister.window.lineDown(lister.topLine));
    redraw();
    EXPECT_EQ(row(1), padded("below"));
}

TEST_F(ViewTest, SearchRulesAndWhereTheViewGoes) {
    struct Case {
        const char* name;
        std::string content;
        uint64_t top;  // before the search
        const char* text;
        uint64_t match;  // noPosition: not found
        uint64_t topAfter;
    };
    // 8,000 lines of 10 bytes put the last line at 80000 and the word itself at 80004.
    const std::string farAway = numberedLines(8000) + "the needle here\n";  // 80,000 bytes on
    // The offsets are chosen to cross borders. After 32,762 x and "\nab" the needle covers 32765
    // to 32770, over the window's end at 32768. In the last case it covers 131068 to 131073, over
    // 128 KiB. With the top at 900 the match at 770 is 13 lines higher, so starting one line above
    // the top would miss it. The brackets [ and { differ by 20h just as letter cases do, but must
    // not match.
    const Case cases[] = {
        {"case is ignored", "xx\nfoo ABC bar\n", 0, "ABC", 7, 3},
        {"lower case in the file", "xx\nfoo abc bar\n", 0, "ABC", 7, 3},
        {"split across two lines", "xx ab\nc\n", 0, "ABC", noPosition, 0},
        {"a later start of an overlap", "xAAAB\n", 0, "AAB", 2, 0},
        {"in a later 16 KiB block", farAway, 0, "NEEDLE", 80004, 80000},
        {"across the end of the first window", std::string(32762, 'x') + "\nabneedle\n", 0, "NEEDLE", 32765,
         32763},
        {"from the line above the top", "needle 1\nx\nneedle 2\n", 9, "NEEDLE", 0, 0},
        {"near the end, from textRows lines up", numberedLines(100), 900, "LINE 0077", 770, 770},
        {"32 blanks before any search", "x\n" + std::string(40, ' ') + "\n", 0,
         "                                ", 2, 2},
        {"a tab is a tab", "a\tb\n", 0, "A B", noPosition, 0},
        {"only letters have two cases", "[x\n{x\n", 0, "{X", 3, 3},
        {"across the end of a piece the search reads", "a\n" + std::string(131066, 'x') + "needle\n", 0, "NEEDLE",
         131068, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the match, the top line and the search text of the case before; show leaves them
        // alone.
        initListerData();
        show("FIND.TXT", c.content);
        // Set after show, which needs the top at the start for its own draw.
        lister.topLine = c.top;
        searchFor(c.text);
        EXPECT_EQ(lister.matchStart, c.match);
        EXPECT_EQ(lister.topLine, c.topAfter);
        if (c.match != noPosition) {
            // The end is inclusive: ABC found at 7 ends at 9.
            EXPECT_EQ(lister.matchEnd, c.match + std::strlen(c.text) - 1);
            EXPECT_EQ(row(24).find("Text not found"), std::string::npos);
        } else {
            EXPECT_NE(row(24).find("Text not found"), std::string::npos);
        }
        // Every show opens another handle, so the one of this case is closed before the next case
        // writes the file again.
        platform::detail::closeAllFiles();
    }
}

TEST_F(ViewTest, FindNextStartsAfterTheFirstCharacterOfTheMatch) {
    // The line "aaaa" covers offsets 4 to 7 and "AA" starts at 9. Overlapping matches count, so
    // the searches give 4, 5, 6 and 9 and then nothing.
    show("AAAA.TXT", "one\naaaa\nAA\n");
    searchFor("AA");
    EXPECT_EQ(lister.matchStart, 4u);
    qmklist::findNext();
    EXPECT_EQ(lister.matchStart, 5u);
    qmklist::findNext();
    qmklist::findNext();
    EXPECT_EQ(lister.matchStart, 9u);
    EXPECT_EQ(lister.topLine, 9u);
    qmklist::findNext();
    EXPECT_EQ(lister.matchStart, noPosition);
    EXPECT_EQ(lister.topLine, 9u);  // an unsuccessful search leaves the view where it was
}


TEST_F(ViewTest, WhichBytesAreTakenAsUtf8) {
    struct Case {
        const char* name;
        std::string bytes;
        bool utf8;
    };
    // Plain ASCII gives false because nothing in it calls for UTF-8. The faulty samples also hold
    // a valid C3 A4, so their false comes from the bad bytes and not from a lack of sequences. A
    // sequence cut off at the end is accepted, since a sample may stop inside a character.
    const Case cases[] = {
        {"ASCII alone", "plain text\n", false},
        {"two, three and four bytes", "j\xc3\xb6rg \xe2\x82\xac \xf0\x9f\x98\x80", true},
        {"a sequence cut by the end of the sample", "\xc3\xa4 \xe2\x82", true},
        {"Latin-1", "j\xf6rg \xc3\xa4", false},
        {"a lone continuation byte", "\xc3\xa4\x80", false},
        {"overlong", "\xc3\xa4 \xc0\xaf", false},
        {"a surrogate", "\xc3\xa4 \xed\xa0\x80", false},
        {"beyond U+10FFFF", "\xc3\xa4 \xf4\x90\x80\x80", false},
        {"a lead byte before an ASCII byte", "\xc3\xa4 \xe2\x82x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The length goes with the bytes; the function gets no terminator to rely on.
        EXPECT_EQ(qmklist::looksUtf8(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                     static_cast<uint32_t>(c.bytes.size())),
                  c.utf8);
    }
}

// One character a cell through its CP437 glyph, ■ (FEh) where the screen has none; a combining
// mark takes no cell. Tabs, the shift and the long-line cut count characters.
TEST_F(ViewTest, Utf8ShowsOneCharacterACell) {
    const std::string text =
        "\xc3\x84nderungen j\xc3\xb6rg r\xc3\xa9sum\xc3\xa9\n"    // Änderungen jörg résumé
        "\xe2\x94\x80\xe2\x82\xac\xf0\x9f\x98\x80\xe6\x97\xa5|\n"  // ─ € 😀 日 (3, 3, 4, 3 bytes)
        "e\xcc\x81|\xff|\xc3|\n"                                   // e + U+0301, invalid bytes
        "\xc3\xa4\xc3\xb6\tx\n";
    std::string wide;
    // 100 characters in 200 bytes, so a cut or a shift that counted bytes would show up in row 5.
    for (int i = 0; i < 100; ++i) wide += "\xc3\xa9";
    show("U.TXT", text + wide + "|\nlast\n");
    // Set by hand, as show draws without choosing an encoding.
    lister.utf8 = 1;
    redraw();
    EXPECT_EQ(row(1), padded("\x8Enderungen j\x94rg r\x82sum\x82"));
    EXPECT_EQ(row(2), padded("\xc4\xfe\xfe\xfe|"));
    // Each invalid byte takes one cell. The C3 before the bar is a lead byte without its
    // continuation, and it must not swallow the bar.
    EXPECT_EQ(row(3), padded("e|\xfe|\xfe|"));
    // Two characters in four bytes stand before the tab, so it fills six cells up to column 8.
    EXPECT_EQ(row(4), padded("\x84\x94      x"));
    EXPECT_EQ(row(5), std::string(80, '\x82'));
    EXPECT_EQ(row(6), padded("last"));

    lister.horizontalShift = 24;
    redraw();
    // 100 characters less the 24 shifted out leave 76, and the bar after them comes into view.
    EXPECT_EQ(row(5), padded(std::string(76, '\x82') + "|"));
    lister.horizontalShift = 1;
    redraw();
    EXPECT_EQ(row(1), padded("nderungen j\x94rg r\x82sum\x82"));
    // A shift of 1 drops the first character with all three of its bytes.
    EXPECT_EQ(row(2), padded("\xfe\xfe\xfe|"));

    lister.utf8 = 0;  // the same bytes as CP437
    lister.horizontalShift = 0;
    redraw();
    EXPECT_EQ(row(1), padded("\xc3\x84nderungen j\xc3\xb6rg r\xc3\xa9sum\xc3\xa9"));
}

// In a UTF-8 file the text typed (CP437, as the keyboard delivers it) is looked for as UTF-8,
// either case of a Latin letter alike; the match is highlighted by characters.
TEST_F(ViewTest, Utf8SearchIgnoresTheCaseOfLatinLetters) {
    struct Case {
        const char* name;
        std::string content;
        const char* typed;  // upper-cased as the find window does (a-z only)
        uint64_t match;
        uint64_t length;  // of the match in bytes
    };
    // Typed 99h and 94h are Ö and ö, which UTF-8 writes as C3 96 and C3 B6. F6h is ÷, C3 B7: it
    // must pass over C3 97, which is 20h lower but no other case of it. 85h is à, C3 A0, so the
    // same second bytes behind C4 do not count. In the last case the match starts at 131068 and
    // only its final letter lies beyond 128 KiB.
    const Case cases[] = {
        {"upper case finds lower case", "xx\nj\xc3\xb6rg\n", "J\x99RG", 3, 5},
        {"lower case finds upper case", "xx\nJ\xc3\x96RG\n", "J\x94RG", 3, 5},
        {"accents", "R\xc3\xa9sum\xc3\xa9 r\xc3\xa9SUM\xc3\x89", "R\x82SUM\x90", 0, 8},
        {"a letter does not match another byte of its range", "\xc3\x97 \xc3\xb7", "\xf6", 3, 2},
        {"no case for the other lead bytes", "\xc4\x80\xc4\xa0", "\x85", noPosition, 2},
        {"a three-byte character", "ab \xe2\x94\x80\xe2\x94\x80", "\xc4\xc4", 3, 6},
        {"ASCII as before", "x\nNeedle\n", "NEEDLE", 2, 6},
        {"past blocks of sixteen, after a near miss", std::string(40, 'x') + "j\xc3\xb6rx J\xc3\x96rG\n", "J\x99RG", 46,
         5},
        {"across the end of a piece the search reads", "a\n" + std::string(131066, 'x') + "j\xc3\xb6rg\n", "J\x99RG",
         131068, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        initListerData();
        show("FIND.TXT", c.content);
        lister.utf8 = 1;
        searchFor(c.typed);
        EXPECT_EQ(lister.matchStart, c.match);
        if (c.match != noPosition) {
            // The length counts bytes, not characters: jörg at 3 has five and ends at 7.
            EXPECT_EQ(lister.matchEnd, c.match + c.length - 1);
        }
        platform::detail::closeAllFiles();
    }

    initListerData();
    show("HIGH.TXT", "J\xc3\x96RG j\xc3\xb6rg\n");
    lister.utf8 = 1;
    searchFor("J\x94RG");
    redraw();
    // The match is five bytes long but covers four cells, so the blank in column 4 must keep the
    // plain colour.
    for (int column = 0; column < 6; ++column)
        EXPECT_EQ(attribute(1, column), column < 4 ? 0xA0 : 0x0B) << column;
}
