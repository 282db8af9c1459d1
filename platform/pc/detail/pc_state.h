// State of the PC half of the machine: video adapter, keyboard buffer, mouse. One instance per
// process; startHeadless resets it so that tests start from a known machine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include "platform/pc/video.h"

namespace platform::detail {

constexpr int dacRegisters = 64;
// Colour index (attribute nibble) to DAC register, as the EGA-compatible palette maps it.
constexpr uint8_t egaPaletteMap[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

struct VideoState {
    uint8_t memory[bios::videoBytes];
    uint8_t mode = 3;
    uint8_t cursorRow = 0, cursorColumn = 0;
    uint8_t cursorStart = 6, cursorEnd = 7;
    bool blink = true;
    uint8_t dac[dacRegisters][3];
};

VideoState& videoState();
// Blanks with attribute 07h, cursor home with the underline shape, blinking on, EGA colours.
void resetVideo(uint8_t mode);
// The standard EGA colour of a DAC register (rgbRGB bits), components 0-63.
void defaultDacColour(int reg, uint8_t rgb[3]);
// RGB (0-255) that a colour index shows through the palette registers.
void colourOf(int index, uint8_t rgb[3]);

// The BIOS keyboard buffer. Keys from the terminal beyond `limit` are dropped as a full BIOS
// buffer does; scripted keys are not limited.
struct KeyboardState {
    std::deque<uint16_t> keys;
    std::deque<uint8_t> shiftStates;  // scripted shift states, one per read
    int pendingScan = -1;             // second byte of an extended key for DOS 08h
};
KeyboardState& keyboardState();
void resetKeyboard();
// Adds a key word from the input decoder (drops it when the buffer holds `limit` keys).
void queueKey(uint16_t key, size_t limit = 64);

struct MouseEvent {
    uint16_t buttons;
    uint16_t x, y;
};
struct MouseState {
    bool present = false;
    uint16_t buttons = 0;
    uint16_t x = 0, y = 0;
    bool scripted = false;             // headless: events come from a queue, clicks release
    bool pressReported = false;
    // Buttons pressed since the last state call, and where: a click whose press and release
    // arrive in one read is still seen as a press, at the cell it was made on.
    uint16_t pressed = 0;
    uint16_t pressX = 0, pressY = 0;
    std::deque<MouseEvent> events;
};
MouseState& mouseState();
void resetMouse(bool present, bool scripted);
// A terminal mouse report: cell (0-based) and the buttons now held.
void mouseReport(uint16_t buttons, int column, int row);

// The clock: scripted (tests) or the host's local time. Without a terminal, pauses need not be
// waited out: a read that finds the same tick as the last one moves the clock on by one.
constexpr uint32_t ticksPerDay = 0x1800B0;
void useScriptedClock(uint32_t ticks);
void useHostClock(bool skipPauses);
struct ScriptedClock {
    uint32_t ticks = 0;
    uint32_t autoStep = 1;
    bool midnight = false;
};
ScriptedClock& scriptedClock();
// Adds ticks to the scripted clock, wrapping at midnight (which sets the flag).
void advanceScriptedClock(uint32_t ticks);

}  // namespace platform::detail

namespace platform {
struct MachineConfig;
}

namespace platform::detail {
// Printer sinks of LPT1 and LPT2 from the configuration (printer.cpp).
void configurePrinters(const MachineConfig& config);
void closePrinters();
// Ends the print jobs in progress (a command then sees the end of its input).
void endPrintJobs();
// Video mode of the host terminal: 7 when colours are off (NO_COLOR) or unknown.
uint8_t hostVideoMode();
}  // namespace platform::detail
