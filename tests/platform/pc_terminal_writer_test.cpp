// The terminal writer's exact output: changed cells only, colour codes, mono, 24-bit colour,
// the cursor, and CP437 glyphs as UTF-8.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "platform/pc/cp437.h"
#include "platform/terminal/detail/terminal_writer.h"
#include "platform/terminal/headless.h"
#include "platform/machine.h"
#include "platform/pc/video.h"

namespace {

using platform::detail::ColourMode;
using platform::detail::TerminalWriter;

void putCell(int row, int column, uint8_t ch, uint8_t attribute) {
    uint8_t* cell = bios::videoMemory() + (row * bios::screenColumns + column) * 2;
    cell[0] = ch;
    cell[1] = attribute;
}

class TerminalWriterTest : public ::testing::Test {
protected:
    void SetUp() override { platform::startHeadless(platform::MachineConfig{}); }

    // Renders the first full screen and answers the output of the next render.
    std::string afterFirst(TerminalWriter& w, void (*change)()) {
        std::string first;
        w.render(first);
        change();
        std::string out;
        w.render(out);
        return out;
    }
};

TEST_F(TerminalWriterTest, FirstFlushPaintsEveryCell) {
    TerminalWriter w(ColourMode::ansi16);
    std::string out;
    w.render(out);
    // Clear, one colour code, 25 rows of 80 blanks with a cursor move before each row but the
    // first, then the underline cursor at the top left.
    std::string expected = "\x1b[0m\x1b[H\x1b[2J\x1b[0;37;40m";
    for (int row = 0; row < 25; ++row) {
        if (row > 0) expected += "\x1b[" + std::to_string(row + 1) + ";1H";
        expected += std::string(80, ' ');
    }
    expected += "\x1b[3 q\x1b[1;1H\x1b[?25h";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(out.size(), 2198u);
}

TEST_F(TerminalWriterTest, SecondFlushSendsOnlyTheChangedCell) {
    TerminalWriter w(ColourMode::ansi16);
    const std::string out = afterFirst(w, [] { putCell(5, 10, 'A', 0x1E); });
    // Move, yellow on blue (IBM blue 1 is SGR 4, yellow 14 is bright SGR 3), the glyph, cursor back.
    EXPECT_EQ(out, "\x1b[6;11H\x1b[93;44mA\x1b[1;1H");
    EXPECT_EQ(out.size(), 22u);
    std::string none;
    w.render(none);
    EXPECT_EQ(none, "");
}

TEST_F(TerminalWriterTest, ShortGapsAreResentLongGapsJumped) {
    TerminalWriter w(ColourMode::ansi16);
    const std::string out = afterFirst(w, [] {
        putCell(2, 10, 'a', 0x07);
        putCell(2, 13, 'b', 0x07);
        putCell(2, 40, 'c', 0x07);
    });
    EXPECT_EQ(out, "\x1b[3;11Ha  b\x1b[3;41Hc\x1b[1;1H");
}

TEST_F(TerminalWriterTest, ColourCodesOnlyForWhatChanges) {
    TerminalWriter w(ColourMode::ansi16);
    const std::string out = afterFirst(w, [] {
        putCell(1, 0, 'x', 0x4F);  // white on red: both codes, once
        putCell(1, 1, 'y', 0x4F);
        putCell(1, 2, 'z', 0x41);  // blue on red: the foreground alone
    });
    EXPECT_EQ(out, "\x1b[2;1H\x1b[97;41mxy\x1b[34mz\x1b[1;1H");
}

TEST_F(TerminalWriterTest, BitSevenIsBrightBackgroundOrBlink) {
    {
        TerminalWriter w(ColourMode::ansi16);
        const std::string out = afterFirst(w, [] { putCell(1, 0, 'x', 0x9F); });
        EXPECT_EQ(out, "\x1b[2;1H\x1b[97;44;5mx\x1b[1;1H");
    }
    {
        TerminalWriter w(ColourMode::ansi16);
        const std::string out = afterFirst(w, [] {
            bios::setBlink(false);
            putCell(0, 0, 'x', 0x9F);
        });
        // Switching the blink bit repaints the screen; the cell has a bright blue background.
        EXPECT_EQ(out.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
        EXPECT_NE(out.find("\x1b[0;97;104mx"), std::string::npos);
    }
}

TEST_F(TerminalWriterTest, TrueColourFollowsThePaletteRegisters) {
    TerminalWriter w(ColourMode::trueColour);
    const std::string out = afterFirst(w, [] { putCell(1, 0, 'x', 0x1E); });
    // Yellow is register 62 (63,63,21), blue register 1 (0,0,42), scaled to 0-255.
    EXPECT_EQ(out, "\x1b[2;1H\x1b[38;2;255;255;85;48;2;0;0;170mx\x1b[1;1H");

    // Loading a register changes what every cell of that colour shows: a full repaint.
    const uint8_t red[3] = {63, 0, 0};
    bios::loadColourRegisters(1, 1, red);
    std::string repaint;
    w.render(repaint);
    EXPECT_EQ(repaint.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
    EXPECT_NE(repaint.find("48;2;255;0;0mx"), std::string::npos);
}

TEST_F(TerminalWriterTest, MonoKeepsShadowsFieldsBarsAndLabelsApart) {
    TerminalWriter w(ColourMode::mono);
    const std::string out = afterFirst(w, [] {
        putCell(3, 0, 'a', 0x07);   // normal
        putCell(3, 1, 'b', 0x0F);   // bright
        putCell(3, 2, 'c', 0x01);   // underline
        putCell(3, 3, 'd', 0x70);   // reverse: a bar, the current field
        putCell(3, 4, 'e', 0x00);   // invisible
        putCell(3, 5, 'f', 0x08);   // a shadow: dim
        putCell(3, 6, 'g', 0x1B);   // a field: underline
        putCell(3, 7, 'h', 0x1F);   // a label: plain
        putCell(3, 8, 'i', 0x1E);   // a title: bold
        putCell(3, 9, 'j', 0x30);   // dark on a lit background: reverse
        putCell(3, 10, 'k', 0x0B);  // listed text, menu entries: plain
        putCell(3, 11, 'l', 0x4F);  // the alert line, an error pop-up: reverse
        putCell(3, 12, 'm', 0x0B);
        putCell(3, 13, 'n', 0x2F);  // a notice: reverse
        putCell(3, 14, 'o', 0x6E);  // the critical-error pop-up: reverse
    });
    EXPECT_EQ(out, "\x1b[4;1Ha\x1b[1mb\x1b[22;4mc\x1b[24;7md\x1b[27m \x1b[2mf\x1b[22;4mg\x1b[24mh"
                   "\x1b[1mi\x1b[22;7mj\x1b[27mk\x1b[7ml\x1b[27mm\x1b[7mno\x1b[1;1H");
}

TEST_F(TerminalWriterTest, CursorMovesShapesAndHides) {
    TerminalWriter w(ColourMode::ansi16);
    std::string out = afterFirst(w, [] { bios::setCursor(0, 10, 20); });
    EXPECT_EQ(out, "\x1b[11;21H");
    out = afterFirst(w, [] { bios::setCursorShape(2, 7); });
    EXPECT_EQ(out, "\x1b[1 q");
    out = afterFirst(w, [] { bios::setCursorShape(0x20, 0); });
    EXPECT_EQ(out, "\x1b[?25l");
    out = afterFirst(w, [] { putCell(0, 0, 'q', 0x07); });
    EXPECT_EQ(out, "\x1b[1;1Hq");  // hidden: no move back
    // The cursor cell itself changing needs no move at all.
    out = afterFirst(w, [] {
        bios::setCursorShape(6, 7);
        bios::setCursor(0, 0, 1);
    });
    out = afterFirst(w, [] { putCell(0, 1, 'r', 0x07); });
    EXPECT_EQ(out, "r\x1b[1;2H");
}

TEST_F(TerminalWriterTest, FinalScreenLeavesTheBottomRowForThePrompt) {
    TerminalWriter w(ColourMode::ansi16);
    putCell(0, 0, 'T', 0x1F);
    std::string out;
    w.renderFinal(out);
    EXPECT_EQ(out.rfind("\x1b[0m\x1b[H\x1b[2J\x1b[0;97;44mT", 0), 0u);
    // Rows 0-23 as lines; the blank bottom row is left to the prompt, the cursor visible on it.
    const std::string blankTail = std::string(80, ' ') + "\x1b[0m\r\n\x1b[0m\x1b[0 q\x1b[?25h";
    EXPECT_EQ(out.substr(out.size() - blankTail.size()), blankTail);

    // A bottom row with text (a fatal stop's screen) stops after its last non-blank cell and
    // the prompt goes to a fresh line under it.
    putCell(24, 0, '>', 0x07);
    out.clear();
    w.renderFinal(out);
    const std::string textTail = "\r\n\x1b[0;37;40m>\x1b[0m\r\n\x1b[0 q\x1b[?25h";
    EXPECT_EQ(out.substr(out.size() - textTail.size()), textTail);
}

// The request as drawn: (row, column, text) of each line placed with a cursor move.
struct RequestLine {
    int row, column;
    std::string text;
};

std::vector<RequestLine> requestLines(const std::string& out) {
    std::vector<RequestLine> lines;
    size_t at = 0;
    while ((at = out.find("\x1b[", at)) != std::string::npos) {
        int row = 0, column = 0, used = 0;
        if (std::sscanf(out.c_str() + at, "\x1b[%d;%dH%n", &row, &column, &used) == 2 && used > 0) {
            const size_t text = at + static_cast<size_t>(used);
            const size_t next = out.find('\x1b', text);
            lines.push_back({row - 1, column - 1, out.substr(text, next - text)});
            at = next == std::string::npos ? out.size() : next;
        } else {
            at += 2;
        }
    }
    return lines;
}

TEST_F(TerminalWriterTest, EnlargeRequestIsWholeAndCentredInsideTheTerminal) {
    const struct {
        int columns, rows;
        bool whole;
    } cases[] = {{79, 25, true}, {40, 10, true}, {20, 5, true}, {12, 3, false}, {1, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
        TerminalWriter w(ColourMode::ansi16);
        std::string out;
        w.renderTooSmall(out, c.columns, c.rows);
        EXPECT_EQ(out.rfind("\x1b[0m\x1b[H\x1b[2J\x1b[?25l", 0), 0u);
        const std::vector<RequestLine> lines = requestLines(out);
        ASSERT_FALSE(lines.empty());
        std::string joined;
        for (const RequestLine& line : lines) {
            EXPECT_GE(line.column, 0);
            EXPECT_LE(line.column + static_cast<int>(line.text.size()), c.columns) << line.text;
            EXPECT_LT(line.row, c.rows);
            joined += (joined.empty() ? "" : " ") + line.text;
        }
        if (c.whole) {
            const std::string size = std::to_string(c.columns) + " x " + std::to_string(c.rows);
            EXPECT_EQ(joined, "Please make the terminal at least 80 x 25 (it is " + size + ").");
            // Centred: as many rows above the text as below it, give or take one.
            const int below = c.rows - lines.back().row - 1;
            EXPECT_LE(std::abs(lines.front().row - below), 1);
        }
    }
}

TEST_F(TerminalWriterTest, CursorAndScreenComeBackAfterTheEnlargeRequest) {
    TerminalWriter w(ColourMode::ansi16);
    bios::setCursor(0, 5, 7);
    std::string out;
    w.render(out);
    out.clear();
    w.renderTooSmall(out, 40, 10);
    out.clear();
    w.render(out);
    // The whole screen again, then the cursor placed and shown: the request had hidden it.
    EXPECT_EQ(out.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
    EXPECT_NE(out.find("\x1b[25;1H" + std::string(80, ' ')), std::string::npos);
    const std::string tail = "\x1b[6;8H\x1b[?25h";
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST(Cp437, GlyphsAsUtf8) {
    const struct {
        uint8_t ch;
        const char* utf8;
    } cases[] = {
        {'A', "A"},         {0x00, " "},        {0xFF, " "},        {0x01, "\u263A"},
        {0x7F, "\u2302"},   {0xB0, "\u2591"},   {0xC9, "\u2554"},   {0xCD, "\u2550"},
        {0xDB, "\u2588"},   {0xE1, "\u00DF"},   {0x9E, "\u20A7"},   {0xFE, "\u25A0"},
    };
    for (const auto& c : cases) {
        std::string out;
        platform::cp437::appendUtf8(out, c.ch);
        EXPECT_EQ(out, c.utf8) << int(c.ch);
    }
    // Every character from 80h up is typed back as itself.
    for (int ch = 0x80; ch < 0xFF; ++ch) {
        uint8_t back = 0;
        ASSERT_TRUE(platform::cp437::fromUnicode(platform::cp437::toUnicode(static_cast<uint8_t>(ch)), back));
        EXPECT_EQ(back, ch);
    }
}

}  // namespace
