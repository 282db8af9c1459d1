// Drawing the text area. Only line feeds end rows and lines are never wrapped; the part of a line
// beyond the right edge is passed over with one search for its line feed. Lines on screen that
// are longer than the window move it away from the top line; the top line is kept as a file
// offset, so the next step finds it again. A UTF-8 file shows one character a cell, so that its
// columns (and the shift) count characters.
//
// A draw reads at most drawBudget bytes from the top line on, so that no key costs more than that
// however long the lines are (a sparse file of gigabytes is one line of NULs). Rows and columns
// beyond it stay blank until the view moves nearer.
#include "lister/screen.h"

#include "forms/engine/runner.h"
#include "lister/lister_data.h"
#include "lister/utf8.h"
#include "platform/pc/video.h"
#include "qmklist_forms.h"

namespace qmklist {

namespace {

constexpr uint8_t matchAttribute = 0xA0;
constexpr uint64_t drawBudget = 1 << 20;

uint16_t dataAreaWord(uint16_t offset) {
    return static_cast<uint16_t>(bios::dataAreaByte(offset) | bios::dataAreaByte(offset + 1) << 8);
}

// On a CGA a write outside the horizontal retrace shows as snow: wait for the retrace to begin.
// (Interrupts would be off from the wait to the write; nothing interrupts this machine.)
void waitRetrace() {
    const uint16_t status = static_cast<uint16_t>(lister.crtPort + 6);
    while (bios::readVideoPort(status) & 0x01) {
    }
    while (!(bios::readVideoPort(status) & 0x01)) {
    }
}

void putCell(int row, uint64_t lineColumn, uint8_t character, uint8_t attribute) {
    const ListerData& l = lister;
    if (lineColumn < l.horizontalShift || lineColumn - l.horizontalShift >= l.screenColumns) return;
    const uint64_t cell = static_cast<uint64_t>(row) * l.screenColumns + (lineColumn - l.horizontalShift);
    const uint64_t at = l.pageOffset + cell * 2;
    if (at + 1 >= static_cast<uint64_t>(bios::videoBytes)) return;
    if (l.snowCheck) waitRetrace();
    uint8_t* video = bios::videoMemory();
    video[at] = character;
    video[at + 1] = attribute;
}

void clearTextArea() {
    const ListerData& l = lister;
    uint8_t* video = bios::videoMemory();
    const uint32_t first = l.pageOffset + l.screenColumns * 2u;
    for (uint32_t at = first; at + 1 < first + l.areaBytes && at + 1 < bios::videoBytes; at += 2) {
        video[at] = ' ';
        video[at + 1] = l.textAttribute;
    }
}

// The UTF-8 character at the offset: its cell and its length in bytes. An invalid byte is one
// character that shows as the placeholder.
uint32_t utf8Character(FileWindow& w, uint64_t offset, int& cell) {
    uint8_t sequence[4];
    uint32_t count = 0;
    for (int b; count < 4 && (b = w.at(offset + count)) >= 0; ++count) sequence[count] = static_cast<uint8_t>(b);
    char32_t cp = 0;
    const uint32_t length = decodeUtf8(sequence, count, cp);
    cell = length == 0 ? placeholderCell : cellFor(cp);
    return length == 0 ? 1 : length;
}

bool inMatch(uint64_t offset) {
    return lister.matchStart != noPosition && offset >= lister.matchStart && offset <= lister.matchEnd;
}

}  // namespace

void showInPlace(bool (*form)(const FormRequest&)) { form({.showOnly = true, .drawInPlace = true}); }

bool takeScreenGeometry() {
    ListerData& l = lister;
    const uint8_t mode = bios::dataAreaByte(0x49);
    l.snowCheck = 1;
    if (mode == 7)
        l.snowCheck = 0;
    else if (mode > 3)
        return false;
    l.screenColumns = bios::dataAreaByte(0x4A);
    l.pageOffset = dataAreaWord(0x4E);
    l.crtPort = dataAreaWord(0x63);
    const uint8_t rowsMinusOne = bios::fontInformationRows();
    if (rowsMinusOne == 0) {
        l.textRows = 23;  // CGA, MDA: no font call, 25 rows
    } else {
        l.textRows = static_cast<uint16_t>(rowsMinusOne - 1);
        if (!(bios::dataAreaByte(0x87) & 0x04)) l.snowCheck = 0;
    }
    l.areaBytes = static_cast<uint16_t>(l.screenColumns * l.textRows * 2);
    return true;
}

void drawScreen() {
    ListerData& l = lister;
    FileWindow& w = l.window;
    if (w.at(l.topLine) < 0) showInPlace(runEndOfFileMessage);
    clearTextArea();

    const uint64_t rightEdge = static_cast<uint64_t>(l.horizontalShift) + l.screenColumns;
    const uint64_t limit = l.topLine + drawBudget;
    uint64_t offset = l.topLine;
    uint64_t column = 0;
    int row = 1;
    while (offset < limit) {
        const int c = w.at(offset);
        if (c < 0) break;
        if (c == '\n') {
            ++offset;
            column = 0;
            if (++row == l.textRows) break;
            continue;
        }
        uint32_t step = 1;
        if (c != '\r') {
            const uint8_t attribute = inMatch(offset) ? matchAttribute : l.textAttribute;
            int cell = c;
            if (l.utf8 && c >= 0x80) step = utf8Character(w, offset, cell);
            if (c == '\t') {
                do putCell(row, column++, ' ', attribute);
                while (column % 8 != 0);
            } else if (cell != noCell) {
                putCell(row, column++, static_cast<uint8_t>(cell), attribute);
            }
        }
        offset += step;
        if (column >= rightEdge) {
            offset = w.findForward(offset, '\n', limit);
            if (offset == noPosition) break;
        }
    }
}

}  // namespace qmklist
