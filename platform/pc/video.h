// BIOS video (INT 10h) and text-mode video memory: 80 x 25 cells of (character, attribute).
#pragma once
#include <cstdint>

namespace bios {

constexpr int screenColumns = 80;
constexpr int screenRows = 25;
constexpr int videoBytes = screenColumns * screenRows * 2;

// Video memory at B800h (colour) or B000h (mode 7): written and read directly.
uint8_t* videoMemory();
// Segment value that the BIOS data area implies: 0xB000 in mode 7, else 0xB800.
uint16_t videoSegment();

// 0Fh: video mode (3 colour text, 7 monochrome text), columns, active page.
uint8_t videoMode();
uint8_t activePage();

// BIOS data area bytes at 0040:offset that the programs read: 49h mode, 4Ah columns (word low),
// 4Eh page offset (word low), 63h CRT port (word low), 84h rows minus one, 87h video control.
uint8_t dataAreaByte(uint16_t offset);

// 01h / 02h / 03h
void setCursorShape(uint8_t startLine, uint8_t endLine);
void cursorShape(uint8_t& startLine, uint8_t& endLine);
void setCursor(uint8_t page, uint8_t row, uint8_t column);
void readCursor(uint8_t page, uint8_t& row, uint8_t& column);

// 1003h: true = the attribute's bit 7 blinks, false = it selects bright backgrounds.
void setBlink(bool blinking);
bool blinkEnabled();

// 1012h / 1017h: colour registers (0-63 of the DAC in EGA mapping), 3 bytes (0-63) each.
void loadColourRegisters(uint8_t first, uint8_t count, const uint8_t* rgb);
void readColourRegisters(uint8_t first, uint8_t count, uint8_t* rgb);

// 1A00h display combination: AL (1Ah when supported) and BL (08h = VGA with analogue colour).
void displayCombination(uint8_t& al, uint8_t& bl);
// 101Ah read colour page state: answered (true) on a VGA.
bool colourPageStateAnswered();
// 1114h load the 8x16 font: 25 text rows.
void loadFont8x16();
// 1130h font information (BH = 0): DL, the rows on screen minus one.
uint8_t fontInformationRows();

// IN from a CRT controller port. The status register (CRT base + 6: 3DAh, 3BAh) has its
// horizontal retrace bit 0 set at every second read, so retrace waits end; other ports read FFh.
uint8_t readVideoPort(uint16_t port);

}  // namespace bios
