// Video memory cells, the cursor, the blink switch, the mono conversion and the mouse pointer.
#include "forms/engine/engine.h"
#include "forms/engine/runner_state.h"
#include "platform/pc/mouse.h"
#include "platform/pc/video.h"

// Writes characters and attributes into text-mode video memory and keeps the cursor and mouse
// positions in step with it. Cell writes go through cellAt, so whatever falls off the screen is
// dropped and callers need not clip. findVideoSegment has to run before formAttribute can convert
// for a mono display, and resetMouse before mouseToCell has an effect; resetVideoServices undoes
// both.
bool monoDisplay = false;
uint16_t VideoSegment = 0;

void findVideoSegment() {
    if (VideoSegment != 0) return;  // found once, kept for the whole run of the program
    // Mode 7 is the monochrome text mode, whose memory lies at B000 instead of B800.
    monoDisplay = bios::videoMode() == 7;
    VideoSegment = monoDisplay ? 0xB000 : 0xB800;
}

namespace {
bool mouseFound = false;
}

void resetMouse() {
    mouseFound = mouse::reset();
    if (mouseFound) engine::mouseToCell(engine::runnerState.cursorColumn, engine::runnerState.cursorRow);
}

namespace engine {

uint8_t lastCursorColumn = 0, lastCursorRow = 0;

bool onScreen(int column, int row) {
    return column >= 0 && column < bios::screenColumns && row >= 0 && row < bios::screenRows;
}

uint8_t* cellAt(int column, int row) {
    if (!onScreen(column, row)) return nullptr;
    // Two bytes a cell, character then attribute: with 80 columns, column 5 of row 2 is at 2 * 160
    // + 10 = 330.
    return bios::videoMemory() + row * bios::screenColumns * 2 + column * 2;
}

void putChar(int column, int row, uint8_t character) {
    if (uint8_t* cell = cellAt(column, row)) cell[0] = character;
}

void putAttribute(int column, int row, uint8_t attribute) {
    if (uint8_t* cell = cellAt(column, row)) cell[1] = attribute;
}

void putCell(int column, int row, uint8_t character, uint8_t attribute) {
    if (uint8_t* cell = cellAt(column, row)) {
        cell[0] = character;
        cell[1] = attribute;
    }
}

uint8_t formAttribute(uint8_t attribute) {
    // Clears bits 6 and 7 and sets bits 2 and 3: 0xF0 becomes 0x3C, while 0x70 is below 0x80 and
    // stays.
    if (monoDisplay && attribute >= 0x80) return static_cast<uint8_t>((attribute & 0x3F) | 0x0C);
    return attribute;
}

void placeCursor(uint8_t column, uint8_t row) {
    runnerState.cursorColumn = column;
    runnerState.cursorRow = row;
    lastCursorColumn = column;
    lastCursorRow = row;
    bios::setCursor(runnerState.activePage, row, column);
}

void setInsertCursor(bool insert) {
    bios::setCursorShape(insert ? 2 : 6, 7);
}

void resetVideoServices() {
    monoDisplay = false;
    VideoSegment = 0;
    mouseFound = false;
    lastCursorColumn = lastCursorRow = 0;
    mouseColumn = mouseRow = -1;
    resetDiagnosticLine();
    resetKeyReader();
}

void setBrightBackgrounds() { bios::setBlink(false); }
void setBlinking() { bios::setBlink(true); }

bool mousePresent() { return mouseFound; }

int mouseColumn = -1, mouseRow = -1;

void mouseToCell(uint8_t column, uint8_t row) {
    if (!mouseFound) return;
    mouse::setPosition(static_cast<uint16_t>(column * 8), static_cast<uint16_t>(row * 8));
    // The remembered cell is held on the screen: with 80 columns, column 200 is kept as 79.
    mouseColumn = column < bios::screenColumns ? column : bios::screenColumns - 1;
    mouseRow = row < bios::screenRows ? row : bios::screenRows - 1;
}

}  // namespace engine
