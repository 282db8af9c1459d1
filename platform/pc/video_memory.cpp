// Text-mode video memory and the BIOS data area values that describe it.
#include <cstring>
#include "platform/pc/detail/pc_state.h"
#include "platform/pc/video.h"

namespace platform::detail {

VideoState& videoState() {
    static VideoState state{};
    return state;
}

void defaultDacColour(int reg, uint8_t rgb[3]) {
    // rgbRGB: bits 2/1/0 are the two-thirds red/green/blue, bits 5/4/3 the one-third ones.
    rgb[0] = static_cast<uint8_t>(((reg >> 2) & 1) * 42 + ((reg >> 5) & 1) * 21);
    rgb[1] = static_cast<uint8_t>(((reg >> 1) & 1) * 42 + ((reg >> 4) & 1) * 21);
    rgb[2] = static_cast<uint8_t>((reg & 1) * 42 + ((reg >> 3) & 1) * 21);
}

void resetVideo(uint8_t mode) {
    VideoState& v = videoState();
    for (int i = 0; i < bios::videoBytes; i += 2) {
        v.memory[i] = ' ';
        v.memory[i + 1] = 0x07;
    }
    v.mode = mode;
    v.cursorRow = 0;
    v.cursorColumn = 0;
    v.cursorStart = 6;
    v.cursorEnd = 7;
    v.blink = true;
    for (int r = 0; r < dacRegisters; ++r) defaultDacColour(r, v.dac[r]);
}

void colourOf(int index, uint8_t rgb[3]) {
    const uint8_t* dac = videoState().dac[egaPaletteMap[index & 15]];
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>((dac[i] & 63) * 255 / 63);
}

}  // namespace platform::detail

namespace bios {

using platform::detail::videoState;

uint8_t* videoMemory() { return videoState().memory; }

uint16_t videoSegment() { return videoState().mode == 7 ? 0xB000 : 0xB800; }

uint8_t videoMode() { return videoState().mode; }

uint8_t activePage() { return 0; }

uint8_t dataAreaByte(uint16_t offset) {
    const bool mono = videoState().mode == 7;
    switch (offset) {
    case 0x49: return videoState().mode;
    case 0x4A: return screenColumns;
    case 0x4C: return 0x00;                // page size 4096 (low byte)
    case 0x4D: return 0x10;
    case 0x62: return 0;                   // active page
    case 0x63: return mono ? 0xB4 : 0xD4;  // CRT controller at 3B4h / 3D4h
    case 0x64: return 0x03;
    case 0x84: return screenRows - 1;
    case 0x85: return 16;                  // character height
    case 0x87: return 0x60;                // video control: no cursor emulation quirks
    case 0x88: return 0x09;                // switches of a VGA on a colour display
    default: return 0;                     // 4Bh, 4Eh, 4Fh, 86h and the rest are zero
    }
}

}  // namespace bios
