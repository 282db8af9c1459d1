// Turns video memory into terminal output: only the cells that changed since the last flush,
// cursor moves only where needed, colour codes only when the colour changes.
#pragma once
#include <cstdint>
#include <string>
#include "platform/pc/video.h"

namespace platform::detail {

enum class ColourMode {
    ansi16,      // the 16 SGR colours in IBM order
    trueColour,  // 24-bit colours from the palette registers
    mono,        // monochrome display: plain, bold, dim, underline, reverse
};

class TerminalWriter {
public:
    explicit TerminalWriter(ColourMode mode) : mode_(mode) {}

    // The next render repaints the whole screen and sends the cursor again (after a resize, a
    // child, a stop: the terminal's cursor was shown and reset meanwhile).
    void invalidate() {
        full_ = true;
        cursorVisible_ = cursorShape_ = -1;
    }
    // Appends what brings the terminal from what was last sent to video memory as it is now.
    void render(std::string& out);
    // The request to enlarge a terminal of columns x rows, wrapped and centred, nothing drawn
    // past its edges; the cursor is hidden until the next render, which repaints everything.
    void renderTooSmall(std::string& out, int columns, int rows);
    // The last screen for the normal terminal at the end: rows 0-23 as lines, then row 24
    // without its trailing blanks, so the shell prompt lands on the bottom row (on a fresh
    // line below it when the bottom row is not blank).
    void renderFinal(std::string& out);

    ColourMode mode() const { return mode_; }

private:
    struct Style {
        bool valid = false;
        bool bold = false, dim = false, underline = false, reverse = false, blink = false;
        uint32_t fg = 0, bg = 0;  // colour index (ansi16) or 0xRRGGBB (trueColour)
        bool operator==(const Style&) const = default;
    };

    Style styleOf(uint8_t attribute, bool& invisible) const;
    void setStyle(std::string& out, const Style& next);
    void putCell(std::string& out, int offset);
    void moveTo(std::string& out, int row, int column);
    void renderCursor(std::string& out, bool cellsWritten);
    bool paletteChanged();

    ColourMode mode_;
    bool full_ = true;
    uint8_t last_[bios::videoBytes] = {};
    Style style_;                      // what the terminal has now
    int row_ = -1, column_ = -1;       // terminal cursor; -1 = unknown
    bool blink_ = true;
    uint32_t palette_[16] = {};
    int cursorVisible_ = -1, cursorShape_ = -1;
    int cursorRow_ = -1, cursorColumn_ = -1;
};

}  // namespace platform::detail
