// The BIOS key words of a US PC keyboard, as data: (scan code << 8) | character.
#pragma once
#include <cstdint>
#include "platform/pc/keyboard.h"

namespace platform::keys {

// Modifier bits of a decoded key (the xterm modifier parameter minus one).
enum : uint8_t { modShift = 1, modAlt = 2, modCtrl = 4 };

// Special keys that have no ASCII character.
enum class Special : uint8_t {
    up, down, left, right, home, end, pageUp, pageDown, insert, del,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    keypadMinus, keypadPlus, keypadFive, keypadStar, keypadSlash, keypadEnter,
    shiftTab,
};

// The key word of an ASCII byte as typed (control characters included); 0 for bytes above 7Fh.
uint16_t asciiKey(uint8_t ch);
// The key word of an ASCII key with modifiers (Alt gives character 0; Ctrl gives the control
// character where the keyboard has one). 0 when the keyboard makes no key word for it.
uint16_t asciiKey(uint8_t ch, uint8_t mods);
// The key word of a special key with modifiers; 0 when there is none.
uint16_t specialKey(Special key, uint8_t mods);

}  // namespace platform::keys
