// BIOS keyboard (INT 16h) fed by the backend's input: key words are (scan code << 8) | character
// as a US PC keyboard makes them.
#pragma once
#include <cstdint>

// The key words, characters and scan codes that the programs name, one spelling for all layers.
namespace platform::keys {

// Whole key words.
enum : uint16_t {
    enterKey = 0x1C0D,
    ctrlEnterKey = 0x1C0A,  // also Ctrl+J, which every terminal can send
    escKey = 0x011B,
    tabKey = 0x0F09,
    upKey = 0x4800,  // Up and Down as the mouse makes them (the cursor pad's have character E0h)
    downKey = 0x5000,
    ctrlCKey = 0x2E03,
    ctrlZKey = 0x2C1A,
    altAloneKey = 0xFFFF,  // Alt pressed and let go with no other key
};

// Characters (the low byte), matched whatever the scan code.
enum : uint8_t {
    backspaceChar = 0x08,
    enterChar = 0x0D,
    ctrlEnterChar = 0x0A,
    escChar = 0x1B,
    ctrlMinusChar = 0x1F,
};

// Scan codes (the high byte), matched whatever the character.
enum : uint8_t {
    escScan = 0x01,
    equalsScan = 0x0D,  // = on a US keyboard
    tabScan = 0x0F,
    eScan = 0x12,
    f1Scan = 0x3B,
    homeScan = 0x47,
    upScan = 0x48,
    pageUpScan = 0x49,
    greyMinusScan = 0x4A,
    leftScan = 0x4B,
    keypadFiveScan = 0x4C,
    rightScan = 0x4D,
    greyPlusScan = 0x4E,
    endScan = 0x4F,
    downScan = 0x50,
    pageDownScan = 0x51,
    insertScan = 0x52,
    deleteScan = 0x53,
};

constexpr uint8_t characterOf(uint16_t key) { return static_cast<uint8_t>(key & 0xFF); }
constexpr uint8_t scanOf(uint16_t key) { return static_cast<uint8_t>(key >> 8); }

}  // namespace platform::keys

namespace bios {

// 01h: true when a key word is waiting (it stays in the buffer).
bool keyAvailable();
// 01h with its answer: the key word waiting first (it stays in the buffer), 0 when none.
uint16_t peekKey();
// 00h: waits for and removes the next key word. With no input that can ever come
// (no terminal, script exhausted) it returns Esc (011Bh).
uint16_t readKey();
// 02h shift state: bit 0 right shift, 1 left shift, 2 Ctrl, 3 Alt.
uint8_t shiftState();

// Flushes the screen and waits up to timeoutMs for input (keys or mouse reports), for readers
// that poll more than the keyboard (the engine's key reader also watches the mouse). False when
// no input can ever come (no terminal), so that a poll loop can stop.
bool waitInput(int timeoutMs);

}  // namespace bios

namespace dos {
// 08h: character input without echo; an extended key gives 0, then its scan code on the next call.
uint8_t readCharNoEcho();
}  // namespace dos
