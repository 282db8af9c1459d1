// BIOS video calls: cursor, cursor shape, blink switch, colour registers, display combination.
#include "platform/pc/detail/pc_state.h"
#include "platform/pc/video.h"

namespace bios {

using platform::detail::dacRegisters;
using platform::detail::videoState;

void setCursorShape(uint8_t startLine, uint8_t endLine) {
    videoState().cursorStart = startLine;
    videoState().cursorEnd = endLine;
}

void cursorShape(uint8_t& startLine, uint8_t& endLine) {
    startLine = videoState().cursorStart;
    endLine = videoState().cursorEnd;
}

// One display page: the page number is accepted and ignored.
void setCursor(uint8_t, uint8_t row, uint8_t column) {
    videoState().cursorRow = row;
    videoState().cursorColumn = column;
}

void readCursor(uint8_t, uint8_t& row, uint8_t& column) {
    row = videoState().cursorRow;
    column = videoState().cursorColumn;
}

void setBlink(bool blinking) { videoState().blink = blinking; }

bool blinkEnabled() { return videoState().blink; }

// Registers past the last one are ignored, as the DAC index stops there.
void loadColourRegisters(uint8_t first, uint8_t count, const uint8_t* rgb) {
    for (int i = 0; i < count && first + i < dacRegisters; ++i)
        for (int c = 0; c < 3; ++c) videoState().dac[first + i][c] = rgb[i * 3 + c] & 63;
}

void readColourRegisters(uint8_t first, uint8_t count, uint8_t* rgb) {
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            rgb[i * 3 + c] = first + i < dacRegisters ? videoState().dac[first + i][c] : 0;
}

void displayCombination(uint8_t& al, uint8_t& bl) {
    al = 0x1A;
    bl = videoState().mode == 7 ? 0x07 : 0x08;  // VGA with analogue mono / colour display
}

bool colourPageStateAnswered() { return true; }

// The screen always has 25 rows; the font call only confirms it.
void loadFont8x16() {}

uint8_t fontInformationRows() { return screenRows - 1; }

uint8_t readVideoPort(uint16_t port) {
    static bool retrace = false;
    if (port != 0x3DA && port != 0x3BA) return 0xFF;
    retrace = !retrace;
    return retrace ? 0x09 : 0x00;
}

}  // namespace bios
