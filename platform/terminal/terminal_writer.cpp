// Changed-cell rendering of video memory with SGR colours and UTF-8 glyphs.
#include "platform/terminal/detail/terminal_writer.h"
#include <cstdio>
#include <cstring>
#include <vector>
#include "platform/pc/cp437.h"
#include "platform/pc/detail/pc_state.h"

namespace platform::detail {
namespace {

// BIOS colour order is blue, green, red in bits 0-2; SGR's is red, green, blue.
constexpr int sgrColour(uint32_t ibm) {
    return static_cast<int>((ibm & 2) | ((ibm & 1) << 2) | ((ibm & 4) >> 2));
}

void appendNumber(std::string& out, unsigned n) {
    char digits[12];
    const int len = std::snprintf(digits, sizeof digits, "%u", n);
    out.append(digits, static_cast<size_t>(len));
}

void appendParam(std::string& params, unsigned n) {
    if (!params.empty()) params += ';';
    appendNumber(params, n);
}

void appendRgb(std::string& params, unsigned selector, uint32_t rgb) {
    appendParam(params, selector);
    appendParam(params, 2);
    appendParam(params, (rgb >> 16) & 0xFF);
    appendParam(params, (rgb >> 8) & 0xFF);
    appendParam(params, rgb & 0xFF);
}

uint32_t paletteRgb(int index) {
    uint8_t rgb[3];
    colourOf(index, rgb);
    return static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
}

bool blankGlyph(uint8_t ch) { return ch == ' ' || ch == 0 || ch == 0xFF; }

// The enlarge request in lines of at most `columns` characters; the sizes are never broken
// apart, and only a terminal narrower than its longest word sees words cut.
std::vector<std::string> requestLines(int columns, int rows) {
    const std::string words[] = {
        "Please", "make", "the", "terminal", "at", "least",
        std::to_string(bios::screenColumns) + " x " + std::to_string(bios::screenRows),
        "(it", "is", std::to_string(columns) + " x " + std::to_string(rows) + ")."};
    const auto width = static_cast<size_t>(columns);
    std::vector<std::string> lines(1);
    for (const std::string& word : words) {
        std::string& line = lines.back();
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.emplace_back(word);
        } else {
            if (!line.empty()) line += ' ';
            line += word;
        }
    }
    for (std::string& line : lines)
        if (line.size() > width) line.resize(width);
    if (lines.size() > static_cast<size_t>(rows)) lines.resize(static_cast<size_t>(rows));
    return lines;
}

}  // namespace

TerminalWriter::Style TerminalWriter::styleOf(uint8_t attribute, bool& invisible) const {
    Style s;
    s.valid = true;
    invisible = false;
    const bool blinking = videoState().blink;
    if (mode_ == ColourMode::mono) {
        // What a colour tells on screen, told without colour: dark text on a lit background
        // (bars, the current field) and the red, green, magenta and brown of alerts, notices
        // and error pop-ups reversed; the dark grey of shadows dim; light cyan on blue, the
        // colour of the dialogs' fields, and MDA's own blue on black underlined; white, grey
        // and cyan (labels, frames, lists, listed text) plain, bright white on black as bold;
        // any other colour (titles, values) bold.
        const int fg = attribute & 0x0F, bg = (attribute >> 4) & 7;
        const bool alertBackground = bg == 2 || bg == 4 || bg == 5 || bg == 6;
        s.blink = blinking && (attribute & 0x80) != 0;
        if (bg == 7 || alertBackground || (bg != 0 && (fg & 7) == 0)) {
            s.reverse = true;
        } else if (fg == 0) {
            invisible = true;
        } else if (fg == 8) {
            s.dim = true;
        } else if ((bg == 1 && (fg & 7) == 3) || (bg == 0 && (fg & 7) == 1)) {
            s.underline = true;
        } else if ((fg & 7) == 7 || (fg & 7) == 3) {
            s.bold = fg == 15 && bg == 0;
        } else {
            s.bold = true;
        }
        return s;
    }
    const uint32_t fg = attribute & 15;
    const uint32_t bg = blinking ? (attribute >> 4) & 7 : attribute >> 4;
    s.blink = blinking && (attribute & 0x80) != 0;
    if (mode_ == ColourMode::trueColour) {
        s.fg = paletteRgb(static_cast<int>(fg));
        s.bg = paletteRgb(static_cast<int>(bg));
    } else {
        s.fg = fg;
        s.bg = bg;
    }
    return s;
}

void TerminalWriter::setStyle(std::string& out, const Style& next) {
    if (style_ == next) return;
    std::string params;
    const bool all = !style_.valid;
    if (all) params.push_back('0');
    if (mode_ == ColourMode::mono) {
        // 22 ends bold and dim together.
        if (!all && ((style_.bold && !next.bold) || (style_.dim && !next.dim))) {
            appendParam(params, 22);
            style_.bold = style_.dim = false;
        }
        if (next.bold && !style_.bold) appendParam(params, 1);
        if (next.dim && !style_.dim) appendParam(params, 2);
        if (all ? next.underline : next.underline != style_.underline)
            appendParam(params, next.underline ? 4 : 24);
        if (all ? next.reverse : next.reverse != style_.reverse)
            appendParam(params, next.reverse ? 7 : 27);
    } else if (mode_ == ColourMode::trueColour) {
        if (all || next.fg != style_.fg) appendRgb(params, 38, next.fg);
        if (all || next.bg != style_.bg) appendRgb(params, 48, next.bg);
    } else {
        if (all || next.fg != style_.fg)
            appendParam(params, static_cast<unsigned>((next.fg < 8 ? 30 : 90) + sgrColour(next.fg & 7)));
        if (all || next.bg != style_.bg)
            appendParam(params, static_cast<unsigned>((next.bg < 8 ? 40 : 100) + sgrColour(next.bg & 7)));
    }
    if (all ? next.blink : next.blink != style_.blink) appendParam(params, next.blink ? 5 : 25);
    out += "\x1b[";
    out += params;
    out += 'm';
    style_ = next;
}

void TerminalWriter::putCell(std::string& out, int offset) {
    const uint8_t* cell = videoState().memory + offset;
    bool invisible = false;
    setStyle(out, styleOf(cell[1], invisible));
    cp437::appendUtf8(out, invisible ? ' ' : cell[0]);
    const int column = (offset / 2) % bios::screenColumns;
    // After the last column the terminal waits to wrap: where the cursor is, is not known.
    column_ = column + 1 < bios::screenColumns ? column + 1 : -1;
}

void TerminalWriter::moveTo(std::string& out, int row, int column) {
    if (row_ == row && column_ == column) return;
    out += "\x1b[";
    appendNumber(out, static_cast<unsigned>(row + 1));
    out += ';';
    appendNumber(out, static_cast<unsigned>(column + 1));
    out += 'H';
    row_ = row;
    column_ = column;
}

bool TerminalWriter::paletteChanged() {
    bool changed = false;
    for (int i = 0; i < 16; ++i) {
        const uint32_t rgb = paletteRgb(i);
        if (rgb != palette_[i]) changed = true;
        palette_[i] = rgb;
    }
    return changed;
}

void TerminalWriter::render(std::string& out) {
    const VideoState& v = videoState();
    bool full = full_;
    if (v.blink != blink_) full = true;
    blink_ = v.blink;
    if (mode_ == ColourMode::trueColour && paletteChanged()) full = true;
    if (full) {
        out += "\x1b[0m\x1b[H\x1b[2J";
        style_ = Style{};
        row_ = 0;
        column_ = 0;
        cursorRow_ = -1;
    }
    bool written = false;
    constexpr int rowBytes = bios::screenColumns * 2;
    for (int y = 0; y < bios::screenRows; ++y) {
        const uint8_t* now = v.memory + y * rowBytes;
        const uint8_t* was = last_ + y * rowBytes;
        if (!full && std::memcmp(now, was, rowBytes) == 0) continue;
        for (int x = 0; x < bios::screenColumns; ++x) {
            if (!full && now[x * 2] == was[x * 2] && now[x * 2 + 1] == was[x * 2 + 1]) continue;
            // A short gap of unchanged cells is cheaper to send again than to jump over.
            if (row_ == y && column_ >= 0 && column_ < x && x - column_ <= 4) {
                for (int g = column_; g < x; ++g) putCell(out, (y * bios::screenColumns + g) * 2);
            } else {
                moveTo(out, y, x);
            }
            putCell(out, (y * bios::screenColumns + x) * 2);
            row_ = column_ < 0 ? -1 : y;
            written = true;
        }
    }
    std::memcpy(last_, v.memory, sizeof last_);
    full_ = false;
    renderCursor(out, written);
}

void TerminalWriter::renderCursor(std::string& out, bool cellsWritten) {
    const VideoState& v = videoState();
    const bool visible = (v.cursorStart & 0x20) == 0 && v.cursorRow < bios::screenRows &&
                         v.cursorColumn < bios::screenColumns;
    if (visible) {
        // Underline for the normal shape, a block for the tall insert shape; both blink.
        const int shape = v.cursorStart >= 5 ? 3 : 1;
        if (shape != cursorShape_) {
            out += "\x1b[";
            appendNumber(out, static_cast<unsigned>(shape));
            out += " q";
            cursorShape_ = shape;
        }
        if (cellsWritten || cursorRow_ != v.cursorRow || cursorColumn_ != v.cursorColumn) {
            moveTo(out, v.cursorRow, v.cursorColumn);
            cursorRow_ = v.cursorRow;
            cursorColumn_ = v.cursorColumn;
        }
    }
    if (static_cast<int>(visible) != cursorVisible_) {
        out += visible ? "\x1b[?25h" : "\x1b[?25l";
        cursorVisible_ = visible;
    }
}

void TerminalWriter::renderTooSmall(std::string& out, int columns, int rows) {
    out += "\x1b[0m\x1b[H\x1b[2J\x1b[?25l";
    row_ = column_ = -1;
    if (columns > 0 && rows > 0) {
        const std::vector<std::string> lines = requestLines(columns, rows);
        const int top = (rows - static_cast<int>(lines.size())) / 2;
        for (size_t i = 0; i < lines.size(); ++i) {
            const int left = (columns - static_cast<int>(lines[i].size())) / 2;
            moveTo(out, top + static_cast<int>(i), left);
            out += lines[i];
        }
    }
    style_ = Style{};
    row_ = column_ = -1;
    cursorVisible_ = 0;  // the next render shows it again where the screen wants it
    full_ = true;
}

void TerminalWriter::renderFinal(std::string& out) {
    const VideoState& v = videoState();
    out += "\x1b[0m\x1b[H\x1b[2J";
    style_ = Style{};
    for (int y = 0; y < bios::screenRows; ++y) {
        int end = bios::screenColumns;
        if (y == bios::screenRows - 1)
            while (end > 0 && blankGlyph(v.memory[(y * bios::screenColumns + end - 1) * 2])) --end;
        for (int x = 0; x < end; ++x) putCell(out, (y * bios::screenColumns + x) * 2);
        out += "\x1b[0m";
        style_ = Style{};
        // The prompt starts a line of its own, below a bottom row that is not blank.
        if (y < bios::screenRows - 1 || end > 0) out += "\r\n";
    }
    out += "\x1b[0 q\x1b[?25h";
    row_ = column_ = -1;
    full_ = true;
}

}  // namespace platform::detail
